// Files for the command-line tools: reasons, standard input and output.
#include "tools/ToolFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

// Turns failed file access into readable reasons and carries standard input and output through
// files in a temporary folder. A tool takes a path from ScratchFolder, then either
// saveStandardInput fills it before the picture is read, or sendToStandardOutput copies it out
// once written. The folder goes with its object, which must therefore outlive both steps.
std::string whyUnreadable(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) return std::strerror(errno);
    // Opening a folder for reading can succeed on Linux, so fopen alone would not refuse it.
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return std::strerror(errno);
    std::fclose(f);
    return std::string();
}

std::string writeFailureReason(int error) { return error ? std::string(": ") + std::strerror(error) : std::string(); }

ScratchFolder::ScratchFolder() {
    std::error_code e;
    const std::filesystem::path base = std::filesystem::temp_directory_path(e);
    if (e) return;
#ifdef _WIN32
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path p = base / ("velmo-" + std::to_string(seed()));
        // A name already taken returns false without an error, so the next number is tried.
        if (std::filesystem::create_directory(p, e) && !e) {
            path_ = p.string();
            return;
        }
    }
#else
    std::string pattern = (base / "velmo-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;  // private to us (0700)
#endif
}

ScratchFolder::~ScratchFolder() {
    if (path_.empty()) return;
    std::error_code e;
    std::filesystem::remove_all(path_, e);
}

// Without a folder path_ is empty and "stdin" stays a bare relative name, so check ok() first.
std::string ScratchFolder::file(const char* name) const { return (std::filesystem::path(path_) / name).string(); }

bool saveStandardInput(const std::string& path) {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    char buffer[65536];
    size_t n;
    bool ok = true;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) ok = std::fwrite(buffer, 1, n, out) == n;
    // fread returns 0 at the end and on an error alike.
    if (std::ferror(stdin)) ok = false;
    // Closing flushes the last bytes, so a full disk may show only here.
    return std::fclose(out) == 0 && ok;
}

bool sendToStandardOutput(const std::string& path) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return false;
    char buffer[65536];
    size_t n;
    bool ok = true;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) ok = std::fwrite(buffer, 1, n, stdout) == n;
    ok = ok && !std::ferror(in);
    std::fclose(in);
    return std::fflush(stdout) == 0 && ok;
}
