/*
 * Settles where a file that can be made again lives, and reports when it can't be written.
 * cacheFilePath probes the working directory and the user's cache folder, passes the findings to
 * chooseCacheFilePath, which touches no disk itself, and creates the folder of the answer.
 * writeCacheFile runs the caller's writer on a path and turns failure into a warning and a false
 * result.
 */
#include "app/CacheFile.h"

#include "platform/Platform.h"
#include "util/FileService.h"

#include <cstdio>
#include <set>

bool isInstalledTree() {
    std::FILE* marker = std::fopen(INSTALLED_TREE_MARKER, "rb");
    if (marker) std::fclose(marker);
    return marker != nullptr;
}

std::string chooseCacheFilePath(const char* fileName, bool programFolderWritable, const std::string& userCacheFolder,
                                bool installedTree) {
    if (userCacheFolder.empty()) return installedTree ? std::string() : std::string(fileName);
    if (programFolderWritable && !installedTree) return fileName;
    std::string path = userCacheFolder;
    if (path.back() != PATH_SEPARATOR && path.back() != '/') path += PATH_SEPARATOR;
    return path + "velmo" + PATH_SEPARATOR + fileName;
}

std::string cacheFilePath(const char* fileName) {
    const bool installed = isInstalledTree();
    const bool writable = !installed && isFolderWritable(".");
    char folder[4096];
    std::string userCacheFolder;
    // With a writable build folder the lookup is skipped; the string stays empty and the choice
    // falls to the bare name.
    if (!writable && getUserCacheFolder(folder, sizeof folder) > 0) userCacheFolder = folder;
    std::string path = chooseCacheFilePath(fileName, writable, userCacheFolder, installed);
    // Cutting the name and its separator leaves the folder: "/c/velmo/a.dds" (14 characters) less
    // 5 and 1 gives "/c/velmo".
    if (!path.empty() && path != fileName) {
        // The folder the file goes to, made before the first read so that the write after a
        // bake has somewhere to go.
        createFolders(path.substr(0, path.size() - std::string(fileName).size() - 1).c_str());
    }
    return path;
}

bool writeCacheFile(const std::string& path, const std::function<bool(const char*)>& write) {
    // Cleared first, so that a reason left by an earlier write isn't reported for this one.
    clearOutputFailure();
    if (write(path.c_str())) return true;
    static std::set<std::string> warned;  // one warning per place and run, restarts included
    if (warned.insert(path).second) {
        const std::string& reason = lastOutputFailure();
        std::fprintf(stderr, "Warning: couldn't write the cache \"%s\": %s; it is made again at the next start\n",
                     path.c_str(), reason.empty() ? "the volume can't be stored as DDS" : reason.c_str());
    }
    return false;
}
