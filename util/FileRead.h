// The one place where files are read: every reader of the framework (pictures and the caches made
// of them, maps, shader and font files, the settings files, user-dirs.dirs) takes a file's whole
// contents from readWholeFile and parses the bytes in memory, so folders, pipes, devices, oversized
// and shrinking files are refused the same way everywhere, at once and with the system's reason.
// The writing half is util/FileService.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Why a read failed.
enum ReadFailure {
    READ_OK,
    READ_SYSTEM,       // the operating system refused to open or read: systemError says why
    READ_FOLDER,       // a folder stands where the file should be
    READ_NOT_REGULAR,  // a pipe, a device or a socket: refused before anything is read from it
    READ_TOO_LARGE,    // more bytes than the caller's limit
    READ_SHORT,        // fewer bytes than the file's size said: it shrank while it was read
    READ_NO_MEMORY,
};

struct ReadStatus {
    ReadFailure failure = READ_OK;
    int systemError = 0;  // an errno value (ENOENT, EACCES, EISDIR, ...) where the system gave one

    bool ok() const { return failure == READ_OK; }
    explicit operator bool() const { return ok(); }
    // The reason in a user's words, for "Couldn't read \"FILE\": REASON": the system's own text
    // ("No such file or directory", "Is a directory", "Permission denied") or ours.
    std::string reason() const;
};

// Reads the whole regular file at path into bytes (emptied first, and left empty on failure). The
// file is opened without blocking and checked before any byte is read, so a FIFO or a device in
// its place is refused at once; a file that ends before its size or grows past maxBytes fails.
ReadStatus readWholeFile(const char* path, std::vector<std::uint8_t>& bytes, std::uint64_t maxBytes);
ReadStatus readWholeFile(const char* path, std::string& text, std::uint64_t maxBytes);

// A test hook called once the file is open and its size known, before its bytes are read: a test
// can shrink or grow the file at that moment. Null removes it.
using ReadSizeHook = void (*)(const char* path);
void setReadSizeHook(ReadSizeHook hook);
