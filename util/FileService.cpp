// Whole-file writes on POSIX and Win32: temporary beside the target, flush to disk, rename;
// exclusive creation; writing in place. The one file outside platform/ with operating-system calls.
#include "util/FileService.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

FileStepHook stepHook = nullptr;

// Why the last step of this thread failed where the system gives no error code of its own (a
// pipe where a file was expected); empty otherwise, when the system's code says it.
thread_local std::string refusal;

constexpr char NOT_A_FILE[] = "not a regular file (a pipe, device or socket)";

// The reason of the last OutputFile of this thread that failed (lastOutputFailure).
thread_local std::string lastFailure;

// The system's text for the last error of this thread (each system below has its own).
std::string systemReason();

// Why the step that just failed did: the refusal, if one was noted, else the system's text.
std::string takeReason() {
    std::string reason = refusal.empty() ? systemReason() : refusal;
    refusal.clear();
    return reason;
}

constexpr std::size_t BUFFER_BYTES = 64 * 1024;
constexpr char TEMPORARY_MARK[] = ".tmp-";
constexpr std::size_t TEMPORARY_SUFFIX = 6;  // characters after the mark

// Tells the test hook which step comes next.
void step(FileStep next) {
    if (stepHook) stepHook(next);
}

// The folder part of a path ("" for a bare name) and the name part.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The longest file name the systems we run on accept (NAME_MAX, and NTFS's 255 characters).
constexpr std::size_t LONGEST_NAME = 255;

// What a temporary of the file called `name` is named before its mark and suffix: the name itself,
// or, where that would not fit, its start and a hash of the whole, so that every name that fits
// as a target has a temporary that fits too and two long names seldom share one.
std::string temporaryStem(const std::string& name) {
    const std::size_t room = LONGEST_NAME - (sizeof TEMPORARY_MARK - 1) - TEMPORARY_SUFFIX;
    if (name.size() <= room) return name;
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    static const char hex[] = "0123456789abcdef";
    std::string tail = "~";
    for (int shift = 60; shift >= 0; shift -= 4) tail += hex[(hash >> shift) & 15];
    return name.substr(0, room - tail.size()) + tail;
}

// Whether a folder entry is one of our temporaries for the file called `name`.
bool isTemporaryOf(const std::string& entry, const std::string& name) {
    const std::string prefix = temporaryStem(name) + TEMPORARY_MARK;
    return entry.size() == prefix.size() + TEMPORARY_SUFFIX && entry.compare(0, prefix.size(), prefix) == 0;
}

// The temporary's name pattern beside `target`, ending in the suffix's six characters of `fill`.
std::string temporaryPattern(const std::string& target, char fill) {
    return folderOf(target) + temporaryStem(nameOf(target)) + TEMPORARY_MARK + std::string(TEMPORARY_SUFFIX, fill);
}

}  // namespace

#ifdef _WIN32

// ---------------------------------------------------------------------------------------------
// Win32: CreateFile, WriteFile, FlushFileBuffers, ReplaceFile / MoveFileEx.

namespace {

HANDLE asHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// The file a symbolic link (or junction) finally names; the path itself for anything else. Empty
// for a link whose target is missing: Win32 names a link's target only once it exists, and the
// link must not be replaced by a plain file.
std::string resolveLinks(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::string();
    char final[MAX_PATH * 2];
    const DWORD n = GetFinalPathNameByHandleA(h, final, sizeof final, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(h);
    if (n == 0 || n >= sizeof final) return std::string();
    std::string resolved(final, n);
    if (resolved.compare(0, 4, "\\\\?\\") == 0 && resolved.compare(4, 4, "UNC\\") != 0) resolved.erase(0, 4);
    return resolved;
}

// A plain file, or nothing, may be replaced; folders and devices may not.
bool replaceable(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Six letters and digits that make a temporary's name unlikely to be taken.
std::string temporarySuffix(unsigned attempt) {
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned long long seed = (unsigned long long)GetCurrentProcessId() * 2654435761u + GetTickCount64() + attempt * 40503u;
    std::string suffix;
    for (std::size_t i = 0; i < TEMPORARY_SUFFIX; ++i, seed /= 36) suffix += digits[seed % 36];
    return suffix;
}

HANDLE createNew(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A fresh temporary beside the target, named after it.
HANDLE createTemporary(const std::string& target, std::string& temporary) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temporary = temporaryPattern(target, 'X');
        temporary.replace(temporary.size() - TEMPORARY_SUFFIX, TEMPORARY_SUFFIX, temporarySuffix(attempt));
        HANDLE h = createNew(temporary);
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return h;
    }
    return INVALID_HANDLE_VALUE;
}

// The target opened for writing and emptied, keeping its attributes and security (no CREATE_ALWAYS).
HANDLE openInPlace(const std::string& target) {
    HANDLE h = CreateFileA(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE && (GetFileType(h) != FILE_TYPE_DISK || !SetEndOfFile(h))) {
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

bool writeHandle(std::intptr_t h, const char* data, std::size_t n) {
    while (n > 0) {
        const DWORD chunk = DWORD(n > (1u << 30) ? (1u << 30) : n);
        DWORD written = 0;
        if (!WriteFile(asHandle(h), data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        n -= written;
    }
    return true;
}

bool syncHandle(std::intptr_t h) { return FlushFileBuffers(asHandle(h)) != 0; }
bool closeHandle(std::intptr_t h) { return CloseHandle(asHandle(h)) != 0; }
void removeFile(const std::string& path) { DeleteFileA(path.c_str()); }

// ReplaceFile keeps the replaced file's security; its attributes (hidden, system, ...) are given to
// the new file first, as not every implementation carries them over. A target that does not exist
// yet is reached with a plain move.
bool replaceTarget(const std::string& temporary, const std::string& target) {
    const DWORD attributes = GetFileAttributesA(target.c_str());
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kept))
        SetFileAttributesA(temporary.c_str(), attributes & kept);
    if (ReplaceFileA(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return true;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return false;
    return MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// The system's text for the thread's last error, without its closing full stop and line break.
std::string systemReason() {
    const DWORD code = GetLastError();
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.' || text[n - 1] == ' ')) --n;
    if (n == 0) return "system error " + std::to_string(code);
    return std::string(text, n);
}

// MOVEFILE_WRITE_THROUGH and the journal already make the rename durable.
void syncFolderOf(const std::string&) {}

}  // namespace

int removeLeftoverTemporaries(const char* target) {
    if (!target || !*target) return 0;
    const std::string path = resolveLinks(target), folder = folderOf(path), name = nameOf(path);
    if (path.empty()) return 0;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + temporaryStem(name) + TEMPORARY_MARK + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    int removed = 0;
    do {
        if (isTemporaryOf(found.cFileName, name) && DeleteFileA((folder + found.cFileName).c_str())) ++removed;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return removed;
}

bool OutputFile::open(const char* path, OutputMode mode, unsigned) {
    if (isOpen() || !path || !*path) return false;
    mode_ = mode;
    failed_ = nameTaken_ = false;
    reason_.clear();
    target_ = mode == OUTPUT_CREATE_NEW ? std::string(path) : resolveLinks(path);
    if (target_.empty()) {
        lastFailure = reason_ = "a symbolic link whose target can't be reached";
        return false;
    }
    if (mode != OUTPUT_CREATE_NEW && !replaceable(target_)) {
        lastFailure = reason_ = "Is a directory";
        return false;
    }
    step(FILE_STEP_CREATE);
    HANDLE h = INVALID_HANDLE_VALUE;
    if (mode == OUTPUT_REPLACE) {
        h = createTemporary(target_, written_);
    } else if (mode == OUTPUT_CREATE_NEW) {
        written_ = target_;
        h = createNew(target_);
        nameTaken_ = h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS;
    } else {
        written_ = target_;
        h = openInPlace(target_);
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    if (!isOpen()) lastFailure = reason_ = takeReason();
    return isOpen();
}

#else

// ---------------------------------------------------------------------------------------------
// POSIX: open/mkstemp, write, fsync, rename, fsync of the folder.

namespace {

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

}  // namespace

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

bool OutputFile::open(const char* path, OutputMode mode, unsigned newFilePermissions) {
    if (isOpen() || !path || !*path) return false;
    mode_ = mode;
    failed_ = nameTaken_ = false;
    // An exclusive file is created at the name itself: a link there means the name is taken.
    reason_.clear();
    target_ = mode == OUTPUT_CREATE_NEW ? std::string(path) : resolveLinks(path);
    if (target_.empty()) {
        lastFailure = reason_ = errno == ELOOP ? takeReason() : "a symbolic link that can't be read";
        return false;
    }
    step(FILE_STEP_CREATE);
    int fd = -1;
    if (mode == OUTPUT_REPLACE) {
        fd = createTemporary(target_, newFilePermissions, written_);
    } else if (mode == OUTPUT_CREATE_NEW) {
        written_ = target_;
        fd = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(newFilePermissions));
        nameTaken_ = fd < 0 && errno == EEXIST;
    } else {
        written_ = target_;
        fd = openInPlace(target_, newFilePermissions);
    }
    handle_ = fd < 0 ? NO_HANDLE : std::intptr_t(fd);
    if (!isOpen()) lastFailure = reason_ = takeReason();
    return isOpen();
}

#endif

// ---------------------------------------------------------------------------------------------
// Shared by both systems.

void setFileStepHook(FileStepHook hook) { stepHook = hook; }

OutputFile::~OutputFile() {
    if (!isOpen()) return;
    if (mode_ == OUTPUT_IN_PLACE) {
        finish();
        return;
    }
    discard();
}

bool OutputFile::open(const char* path, bool exclusive) {
    return open(path, exclusive ? OUTPUT_CREATE_NEW : OUTPUT_REPLACE);
}

bool OutputFile::writeOut(const char* data, std::size_t n) {
    step(FILE_STEP_WRITE);
    if (!writeHandle(handle_, data, n)) fail(takeReason());
    return !failed_;
}

bool OutputFile::write(const void* source, std::size_t n) {
    if (!isOpen() || failed_) return false;
    const char* bytes = static_cast<const char*>(source);
    if (buffer_.size() + n <= BUFFER_BYTES) {
        buffer_.insert(buffer_.end(), bytes, bytes + n);
        return true;
    }
    // Large pieces go straight through once what is buffered has gone before them.
    return flush() && writeOut(bytes, n);
}

void OutputFile::fail(const std::string& reason) {
    failed_ = true;
    if (reason_.empty()) lastFailure = reason_ = reason;
}

const std::string& lastOutputFailure() { return lastFailure; }
void clearOutputFailure() { lastFailure.clear(); }

bool OutputFile::writeText(const char* text) { return text && write(text, std::strlen(text)); }

bool OutputFile::flush() {
    if (!isOpen() || failed_) return false;
    if (buffer_.empty()) return true;
    const bool ok = writeOut(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
}

// Closes and removes the file being written (an unfinished replacement or exclusive file).
void OutputFile::discard() {
    closeHandle(handle_);
    handle_ = NO_HANDLE;
    buffer_.clear();
    removeFile(written_);
}

bool OutputFile::finish() {
    if (!isOpen()) return false;
    if (!flush()) failed_ = true;
    if (!failed_ && mode_ != OUTPUT_IN_PLACE) {
        step(FILE_STEP_SYNC);
        if (!syncHandle(handle_)) fail(takeReason());
    }
    if (failed_ && mode_ != OUTPUT_IN_PLACE) {
        discard();
        return false;
    }
    step(FILE_STEP_CLOSE);
    const bool closed = closeHandle(handle_);
    if (!closed) fail(takeReason());
    handle_ = NO_HANDLE;
    if (mode_ == OUTPUT_IN_PLACE) return closed && !failed_;
    if (!closed) {
        removeFile(written_);
        return false;
    }
    if (mode_ == OUTPUT_CREATE_NEW) return true;
    step(FILE_STEP_RENAME);
    if (!replaceTarget(written_, target_)) {
        fail(takeReason());
        removeFile(written_);
        return false;
    }
    step(FILE_STEP_SYNC_FOLDER);
    syncFolderOf(target_);
    return true;
}
