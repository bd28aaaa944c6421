// The input of a fuzz target as a file that lives in memory only (a memfd), reached by path through
// /proc/self/fd: the code under test opens it like any file, each input replaces its contents, and
// nothing is ever left in a folder, not even after a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

class MemoryFile {
public:
    MemoryFile() : fd_(memfd_create("velmo-fuzz-input", 0)), path_("/proc/self/fd/" + std::to_string(fd_)) {}
    ~MemoryFile() {
        if (fd_ >= 0) close(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Replaces the contents with the bytes; the path to open, or null if the file can't hold them.
    const char* replace(const uint8_t* data, size_t size) {
        if (fd_ < 0 || ftruncate(fd_, 0) != 0) return nullptr;
        size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd_, data + done, size - done, off_t(done));
            if (n <= 0) return nullptr;
            done += size_t(n);
        }
        return path_.c_str();
    }

private:
    int fd_;
    std::string path_;
};
