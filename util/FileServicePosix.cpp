// Whole-file writes on POSIX: open/mkstemp, write, fsync, rename, fsync of the folder.
#include "util/FileService.h"

#include "util/FileServiceSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace fileservice {

// The file a chain of symbolic links finally names (relative links are taken from the link's
// folder); the path itself when it is no link. Empty for a loop of links.
std::string resolveLinks(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::vector<char> link(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = readlink(current.c_str(), link.data(), link.size());
        if (n <= 0 || std::size_t(n) >= link.size()) return std::string();
        const std::string next(link.data(), std::size_t(n));
        current = next[0] == '/' ? next : folderOf(current) + next;
    }
    errno = ELOOP;
    return std::string();
}

// A plain file, or nothing, may be replaced; folders, pipes and devices may not.
bool replaceable(const std::string& path, struct stat& st, bool& exists) {
    exists = stat(path.c_str(), &st) == 0;
    if (!exists || S_ISREG(st.st_mode)) return true;
    if (S_ISDIR(st.st_mode)) errno = EISDIR;
    else refusal = NOT_A_FILE;
    return false;
}

mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// A fresh temporary beside the target, with the target's permissions and, where we may, its
// owner and group; a new file gets newFilePermissions less the umask.
int createTemporary(const std::string& target, unsigned newFilePermissions, std::string& temporary) {
    struct stat st;
    bool exists = false;
    if (!replaceable(target, st, exists)) return -1;
    temporary = temporaryPattern(target, 'X');
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    if (exists) {
        if (fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, uid_t(-1), st.st_gid) != 0) {
            // Not ours to give away: the new file belongs to us, as any rewrite by us would.
        }
        fchmod(fd, st.st_mode & 07777);
    } else {
        fchmod(fd, mode_t(newFilePermissions) & ~currentUmask() & 07777);
    }
    return fd;
}

// The target itself, emptied; refused without blocking when it is a pipe or device.
int openInPlace(const std::string& target, unsigned newFilePermissions) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, mode_t(newFilePermissions));
    if (fd < 0) {
        if (errno == ENXIO) refusal = NOT_A_FILE;  // a pipe nobody reads
        return -1;
    }
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!regular || ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        if (!regular) refusal = NOT_A_FILE;
        errno = error;
        return -1;
    }
    return fd;
}

bool writeHandle(std::intptr_t fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t written = ::write(int(fd), data, n);
        if (written < 0 && errno == EINTR) continue;
        if (written == 0) errno = ENOSPC;  // nothing taken and no error: the device is full
        if (written <= 0) return false;
        data += written;
        n -= std::size_t(written);
    }
    return true;
}

bool syncHandle(std::intptr_t fd) { return fsync(int(fd)) == 0; }
bool closeHandle(std::intptr_t fd) { return ::close(int(fd)) == 0; }
void removeFile(const std::string& path) { ::unlink(path.c_str()); }

bool replaceTarget(const std::string& temporary, const std::string& target) {
    return std::rename(temporary.c_str(), target.c_str()) == 0;
}

std::string systemReason() { return std::strerror(errno); }

// A rename is durable once the folder holding it is.
void syncFolderOf(const std::string& path) {
    const std::string folder = folderOf(path);
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    ::close(fd);
}

bool chooseTarget(const char* path, OutputMode mode, std::string& target, std::string& reason) {
    target = mode == OUTPUT_CREATE_NEW ? std::string(path) : resolveLinks(path);
    if (!target.empty()) return true;
    reason = errno == ELOOP ? takeReason() : "a symbolic link that can't be read";
    return false;
}

std::intptr_t openOutput(const std::string& target, OutputMode mode, unsigned newFilePermissions, std::string& written,
                         bool& nameTaken) {
    int fd = -1;
    if (mode == OUTPUT_REPLACE) {
        fd = createTemporary(target, newFilePermissions, written);
    } else if (mode == OUTPUT_CREATE_NEW) {
        written = target;
        fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(newFilePermissions));
        nameTaken = fd < 0 && errno == EEXIST;
    } else {
        written = target;
        fd = openInPlace(target, newFilePermissions);
    }
    return fd < 0 ? -1 : std::intptr_t(fd);  // -1: no handle
}

}  // namespace fileservice

using namespace fileservice;

int removeLeftoverTemporaries(const char* target) {
    if (!target || !*target) return 0;
    const std::string path = resolveLinks(target);
    if (path.empty()) return 0;
    const std::string folder = folderOf(path), name = nameOf(path);
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (const dirent* entry = readdir(dir))
        if (isTemporaryOf(entry->d_name, name) && ::unlink((folder + entry->d_name).c_str()) == 0) ++removed;
    closedir(dir);
    return removed;
}
