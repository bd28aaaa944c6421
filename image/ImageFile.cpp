// Bounded file access for the image readers and writers.
#include "image/ImageFile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// A new file that must not exist yet, opened for binary writing; null if it exists or can't be made.
FILE* createExclusive(const char* path) {
#ifdef _WIN32
    const int fd = _open(path, _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    FILE* file = _fdopen(fd, "wb");
    if (!file) _close(fd);
    return file;
#else
    return std::fopen(path, "wbx");
#endif
}

// A fresh temporary file beside `path` (same folder, so the final rename stays on one volume).
FILE* createTemporaryBeside(const std::string& path, std::string& temporary) {
#ifdef _WIN32
    for (unsigned attempt = 0; attempt < 100; attempt++) {
        temporary = path + ".tmp" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(attempt);
        if (FILE* file = createExclusive(temporary.c_str())) return file;
    }
    return nullptr;
#else
    temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        std::remove(temporary.c_str());
        return nullptr;
    }
    // mkstemp creates the file for its owner only; a written picture gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return file;
#endif
}

// Puts `from` in place of `to` in one step, replacing an existing `to`.
bool replaceFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

}  // namespace

InputFile::~InputFile() {
    if (file_) std::fclose(file_);
}

bool InputFile::open(const char* path) {
    if (!path) return false;
    file_ = std::fopen(path, "rb");
    if (!file_) return false;
    struct stat st;
    if (fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) return false;  // no directories, pipes, devices
    if (std::fseek(file_, 0, SEEK_END) != 0) return false;
    long end = std::ftell(file_);
    if (end < 0 || std::fseek(file_, 0, SEEK_SET) != 0) return false;
    size_ = end;
    position_ = 0;
    return true;
}

bool InputFile::read(void* destination, int64_t n) {
    if (!file_ || n < 0 || n > remaining()) return false;
    if (n == 0) return true;
    if (std::fread(destination, 1, size_t(n), file_) != size_t(n)) {
        position_ = size_;  // the file changed under us: nothing more is trusted
        return false;
    }
    position_ += n;
    return true;
}

bool InputFile::skip(int64_t n) {
    if (n < 0 || n > remaining()) return false;
    return seek(position_ + n);
}

bool InputFile::seek(int64_t position) {
    if (!file_ || position < 0 || position > size_) return false;
    if (std::fseek(file_, long(position), SEEK_SET) != 0) return false;
    position_ = position;
    return true;
}

bool InputFile::readRest(std::vector<uint8_t>& out) { return readUpTo(out, remaining()); }

bool InputFile::readUpTo(std::vector<uint8_t>& out, int64_t n) {
    if (n > remaining()) n = remaining();
    if (n < 0 || uint64_t(n) > SIZE_MAX || !resizeBuffer(out, size_t(n))) return false;
    return read(out.data(), int64_t(out.size()));
}

bool resizeBuffer(std::vector<uint8_t>& buffer, size_t n) {
    try {
        buffer.resize(n);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

OutputFile::~OutputFile() {
    if (file_) {
        std::fclose(file_);
        std::remove(written_.c_str());
    }
}

bool OutputFile::open(const char* path, bool exclusive) {
    if (!path || !*path) return false;
    path_ = path;
    if (exclusive) {
        written_ = path_;
        file_ = createExclusive(path);
        return file_ != nullptr;
    }
    file_ = createTemporaryBeside(path_, written_);
    return file_ != nullptr;
}

bool OutputFile::write(const void* source, size_t n) {
    if (!file_ || failed_) return false;
    if (n && std::fwrite(source, 1, n, file_) != n) failed_ = true;
    return !failed_;
}

bool OutputFile::finish() {
    if (!file_) return false;
    if (std::fflush(file_) != 0) failed_ = true;
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    if (!failed_ && written_ != path_ && !replaceFile(written_, path_)) failed_ = true;
    if (failed_) std::remove(written_.c_str());
    return !failed_;
}
