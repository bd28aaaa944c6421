// The reading service on POSIX: open(O_NONBLOCK) so that a FIFO without a writer can't hold the
// open, fstat before the first read so that nothing but a regular file is read from, then read()
// to the end of the file.
#include "util/FileReadSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes the descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

ReadStatus systemFailure(int error) { return ReadStatus{READ_SYSTEM, error}; }

// Reads until the end of the file. The buffer holds the size fstat gave; it grows only if the file
// holds more (a file that grew, or one under /proc that reports 0), never past maxBytes.
ReadStatus readToEnd(int fd, ReadBuffer& bytes, std::uint64_t size, std::uint64_t maxBytes) {
    std::uint64_t filled = 0, capacity = size;
    if (!growReadBuffer(bytes, capacity)) return ReadStatus{READ_NO_MEMORY, ENOMEM};
    while (true) {
        if (filled == capacity) {
            std::uint8_t probe;  // one byte more tells whether the file goes on
            const ssize_t n = ::read(fd, &probe, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return systemFailure(errno);
            if (n == 0) break;
            const ReadStatus kept = keepBeyondSize(bytes, filled, capacity, maxBytes, probe);
            if (!kept) return kept;
            continue;
        }
        const std::uint64_t want = capacity - filled < (1u << 30) ? capacity - filled : (1u << 30);
        const ssize_t n = ::read(fd, bytes.data() + filled, std::size_t(want));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return systemFailure(errno);
        if (n == 0) break;
        filled += std::uint64_t(n);
    }
    if (filled < size) return ReadStatus{READ_SHORT, EIO};
    bytes.resize(std::size_t(filled));  // smaller: never fails
    return ReadStatus{};
}

}  // namespace

ReadStatus readFileFromSystem(const char* path, ReadBuffer bytes, std::uint64_t maxBytes, ReadSizeHook sizeKnown) {
    Descriptor file{::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (file.fd < 0) return systemFailure(errno);
    struct stat st;
    if (fstat(file.fd, &st) != 0) return systemFailure(errno);
    if (S_ISDIR(st.st_mode)) return ReadStatus{READ_FOLDER, EISDIR};
    if (!S_ISREG(st.st_mode)) return ReadStatus{READ_NOT_REGULAR, 0};
    if (st.st_size < 0 || std::uint64_t(st.st_size) > maxBytes) return ReadStatus{READ_TOO_LARGE, EFBIG};
    // A regular file never blocks, but the descriptor keeps no flag it does not need.
    ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
    if (sizeKnown) sizeKnown(path);
    return readToEnd(file.fd, bytes, std::uint64_t(st.st_size), maxBytes);
}
