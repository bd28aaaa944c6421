#include "app/KeptFiles.h"

#include "app/CacheFile.h"
#include "platform/Platform.h"

#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// The folder the settings of a key path ("SOFTWARE\\Velmo") are written in; empty when the
// platform has no folder for them (no home) or keeps them elsewhere (the Windows registry).
std::string settingsFolder(const char* keyPath, bool& noHome) {
    noHome = false;
    if (PATH_SEPARATOR != '/') return std::string();
    const std::string root = registryFolder();
    if (root.empty()) {
        noHome = true;
        return std::string();
    }
    std::string folder = root + "/" + keyPath;
    folder.resize(folder.find_last_of('\\') == std::string::npos ? folder.size() : folder.find_last_of('\\'));
    for (char& c : folder)
        if (c == '\\') c = '/';
    return folder;
}

std::string part(const char* what, const std::string& folder, const std::string& refusal) {
    return std::string(what) + " (looked in \"" + folder + "\": " + refusal + ")";
}

}  // namespace

std::string folderRefusal(const std::string& folder) {
    std::error_code error;
    fs::path at = folder.empty() ? fs::path(".") : fs::path(folder);
    // The nearest part of the path that exists: the folder itself, or the parent it would be made in.
    while (!fs::exists(fs::symlink_status(at, error)) && at.has_parent_path() && at.parent_path() != at)
        at = at.parent_path();
    const std::string shown = at.string();
    if (!fs::is_directory(at, error)) return "\"" + shown + "\" is not a folder";
    if (!isFolderWritable(shown.c_str())) return "\"" + shown + "\" is not writable";
    return std::string();
}

std::string unkeptFilesWarning(const char* settingsKeyPath) {
    std::string parts;
    bool noHome = false;
    const std::string settings = settingsFolder(settingsKeyPath, noHome);
    if (noHome)
        parts = "the settings (neither XDG_CONFIG_HOME nor HOME is set)";
    else if (!settings.empty())
        if (const std::string refusal = folderRefusal(settings); !refusal.empty())
            parts = part("the settings", settings, refusal);

    std::string caches = cacheFilePath("Benchmark.xls");
    const std::size_t slash = caches.find_last_of("/\\");
    if (slash == std::string::npos) {
        char cwd[4096];
        caches = getCurrentDirectory(cwd, sizeof cwd) ? cwd : ".";
    } else {
        caches.resize(slash);
    }
    if (const std::string refusal = folderRefusal(caches); !refusal.empty())
        parts += (parts.empty() ? "" : " nor ") + part("the caches and the benchmark log", caches, refusal);
    return parts.empty() ? std::string() : "can't keep " + parts;
}
