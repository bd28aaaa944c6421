// Process services: module path, working directory, processor pinning, the desktop and cache
// folders. The performance counter is the running backend's clock (platform/emulation/Platform.cpp).
#include "platform/posix/DesktopFolder.h"
#include "platform/Platform.h"
#include "platform/posix/ThreadAffinity.h"
#include "util/FileRead.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::size_t copyOut(const std::string& text, char* buffer, std::size_t size) {
    if (!buffer || text.empty() || text.size() + 1 > size) return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return text.size();
}

// A small regular file, through the reading service: a FIFO or device in its place is refused.
bool readSmallFile(const std::string& path, std::string& text) {
    return bool(readWholeFile(path.c_str(), text, 1u << 20));  // no user-dirs.dirs is this big
}

}  // namespace

std::size_t getModuleFileName(char* buffer, std::size_t size) {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || std::size_t(n) >= sizeof path) return 0;
    return copyOut(std::string(path, std::size_t(n)), buffer, size);
}

std::size_t getCurrentDirectory(char* buffer, std::size_t size) {
    char path[4096];
    if (!getcwd(path, sizeof path)) return 0;
    return copyOut(path, buffer, size);
}

bool setCurrentDirectory(const char* path) { return path && chdir(path) == 0; }

namespace {

// The mask the thread had before its first pinning: what threads started for the program get.
cpu_set_t maskBeforePinning;
bool pinnedOnce = false;

}  // namespace

#ifdef __EMSCRIPTEN__
// A page runs on the browser's one main thread: nothing to pin.
bool pinThreadToFirstProcessor() { return false; }
bool lowerThreadPriority() { return false; }
DriverThreadsUnpinned::DriverThreadsUnpinned() {
    (void)pinned_;
    (void)restore_;
    (void)maskBeforePinning;
    (void)pinnedOnce;
}
DriverThreadsUnpinned::~DriverThreadsUnpinned() {}
#else
bool lowerThreadPriority() {
    // On Linux a nice value belongs to a thread (setpriority with its id): ten steps below the
    // program's own, which leaves it about a tenth of a processor where the others want one.
    const id_t thread = id_t(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0) return false;
    return setpriority(PRIO_PROCESS, thread, std::min(current + 10, 19)) == 0;
}

bool pinThreadToFirstProcessor() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
    if (!pinnedOnce) {
        maskBeforePinning = allowed;
        pinnedOnce = true;
    }
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        return sched_setaffinity(0, sizeof one, &one) == 0;
    }
    return false;
}

DriverThreadsUnpinned::DriverThreadsUnpinned() {
    if (!pinnedOnce || sched_getaffinity(0, sizeof pinned_, &pinned_) != 0) return;
    if (CPU_EQUAL(&pinned_, &maskBeforePinning)) return;
    restore_ = sched_setaffinity(0, sizeof maskBeforePinning, &maskBeforePinning) == 0;
}

DriverThreadsUnpinned::~DriverThreadsUnpinned() {
    if (restore_) sched_setaffinity(0, sizeof pinned_, &pinned_);
}
#endif

std::size_t getDesktopFolder(char* buffer, std::size_t size) {
    DesktopFolderInputs in;
    if (const char* home = std::getenv("HOME")) in.home = home;
    if (const char* config = std::getenv("XDG_CONFIG_HOME")) in.configHome = config;
    std::string dirsFile = userDirsFilePath(in);
    if (!dirsFile.empty()) in.hasUserDirs = readSmallFile(dirsFile, in.userDirs);
    std::string path = chooseDesktopFolder(in, [](const std::string& dir) {
        struct stat st;
        return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    });
    return copyOut(path, buffer, size);
}

std::size_t getUserCacheFolder(char* buffer, std::size_t size) {
    const char* home = std::getenv("HOME");
    const char* cacheHome = std::getenv("XDG_CACHE_HOME");
    return copyOut(chooseCacheFolder(home ? home : "", cacheHome ? cacheHome : ""), buffer, size);
}

bool isFolderWritable(const char* path) {
    // access() checks with the real user's rights and reports a read-only mount (EROFS) too.
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode) && access(path, W_OK | X_OK) == 0;
}

bool createFolders(const char* path) {
    if (!path || !*path) return false;
    auto isFolder = [](const std::string& p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    const std::string folder = path;
    // Each parent in turn, from the top; one that exists already (or appeared meanwhile) is fine,
    // whatever error mkdir gave for it (EEXIST, or EROFS/EACCES on a parent we may not write).
    for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && !isFolder(part)) return false;
        if (at == std::string::npos) break;
    }
    return isFolder(folder);
}
