// Bounded file access for the image readers.
#include "image/ImageFile.h"

#include <cstdio>
#include <cstdint>
#include <new>
#include <stdexcept>

// Reads a regular file within the size measured when it was opened. open must succeed before
// anything else; read, skip and seek then keep position_ in step with the stream and refuse to
// pass size_. The handle is closed only here, also after an open that failed half way.
InputFile::~InputFile() {
    if (file_) std::fclose(file_);
}

bool InputFile::open(const char* path) {
    if (!path) return false;
    file_ = std::fopen(path, "rb");
    if (!file_) return false;
    if (!isRegularFile(file_)) return false;  // no directories, pipes, devices
    if (std::fseek(file_, 0, SEEK_END) != 0) return false;
    long end = std::ftell(file_);
    if (end < 0 || std::fseek(file_, 0, SEEK_SET) != 0) return false;
    size_ = end;
    position_ = 0;
    return true;
}

bool InputFile::read(void* destination, int64_t n) {
    if (!file_ || n < 0 || n > remaining()) return false;
    // Returns before fread, since an empty vector's data() may be null.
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
    // Asking for more than is left is no error: the buffer simply comes out shorter.
    if (n > remaining()) n = remaining();
    if (n < 0 || uint64_t(n) > SIZE_MAX || !resizeBuffer(out, size_t(n))) return false;
    return read(out.data(), int64_t(out.size()));
}

bool resizeBuffer(std::vector<uint8_t>& buffer, size_t n) {
    // Turns a failed allocation into false, so the readers need no exception handling for it.
    try {
        buffer.resize(n);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}
