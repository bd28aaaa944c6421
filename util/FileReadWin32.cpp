// The reading service on Win32: CreateFile (which never waits on a pipe: it connects or fails),
// GetFileType before the first read so that nothing but a disk file is read from, then ReadFile to
// the end of the file. Windows' error codes are given as the errno values of the same meaning, so
// a message reads the same on every system.
#include "util/FileReadSystem.h"

#include <cerrno>
#include <windows.h>

namespace {

struct FileHandle {
    HANDLE h;
    ~FileHandle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

ReadStatus lastSystemFailure() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return ReadStatus{READ_SYSTEM, ENOENT};
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return ReadStatus{READ_SYSTEM, EACCES};
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ReadStatus{READ_NO_MEMORY, ENOMEM};
    default: return ReadStatus{READ_SYSTEM, EIO};
    }
}

}  // namespace

ReadStatus readFileFromSystem(const char* path, ReadBuffer bytes, std::uint64_t maxBytes, ReadSizeHook sizeKnown) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ReadStatus{READ_FOLDER, EISDIR};
    FileHandle file{CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_PIPE_BUSY) return ReadStatus{READ_NOT_REGULAR, 0};  // a pipe, taken
        return lastSystemFailure();
    }
    if (GetFileType(file.h) != FILE_TYPE_DISK) return ReadStatus{READ_NOT_REGULAR, 0};
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.h, &size)) return lastSystemFailure();
    if (size.QuadPart < 0 || std::uint64_t(size.QuadPart) > maxBytes) return ReadStatus{READ_TOO_LARGE, EFBIG};
    if (sizeKnown) sizeKnown(path);
    std::uint64_t filled = 0, capacity = std::uint64_t(size.QuadPart);
    if (!growReadBuffer(bytes, capacity)) return ReadStatus{READ_NO_MEMORY, ENOMEM};
    while (true) {
        if (filled == capacity) {
            std::uint8_t probe;  // one byte more tells whether the file goes on
            DWORD got = 0;
            if (!ReadFile(file.h, &probe, 1, &got, nullptr)) return lastSystemFailure();
            if (got == 0) break;
            const ReadStatus kept = keepBeyondSize(bytes, filled, capacity, maxBytes, probe);
            if (!kept) return kept;
            continue;
        }
        const std::uint64_t left = capacity - filled;
        const DWORD want = DWORD(left < (1u << 30) ? left : (1u << 30));
        DWORD got = 0;
        if (!ReadFile(file.h, bytes.data() + filled, want, &got, nullptr)) return lastSystemFailure();
        if (got == 0) break;
        filled += got;
    }
    if (filled < std::uint64_t(size.QuadPart)) return ReadStatus{READ_SHORT, EIO};
    bytes.resize(std::size_t(filled));  // smaller: never fails
    return ReadStatus{};
}
