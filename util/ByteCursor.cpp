// The bounded byte cursor of the file readers.
#include "util/ByteCursor.h"

#include <cstring>
#include <new>
#include <stdexcept>

// The checks come before any move, so position_ stays within 0..size_; comparing n with what is
// left also avoids the overflow that position_ + n could have.
bool ByteCursor::read(void* destination, std::int64_t n) {
    if (n < 0 || n > remaining()) return false;
    // memcpy needs valid pointers even for zero bytes, and an empty vector's data() or a default
    // cursor's data_ may be null.
    if (n == 0) return true;
    std::memcpy(destination, data_ + position_, std::size_t(n));
    position_ += n;
    return true;
}

bool ByteCursor::skip(std::int64_t n) {
    if (n < 0 || n > remaining()) return false;
    position_ += n;
    return true;
}

bool ByteCursor::seek(std::int64_t position) {
    if (position < 0 || position > size_) return false;
    position_ = position;
    return true;
}

bool ByteCursor::readRest(std::vector<std::uint8_t>& out) { return readUpTo(out, remaining()); }

bool ByteCursor::readUpTo(std::vector<std::uint8_t>& out, std::int64_t n) {
    if (n > remaining()) n = remaining();
    // With 10 bytes left, a request for 64 has become 10 here and succeeds.
    if (n < 0 || !resizeBuffer(out, std::size_t(n))) return false;
    return read(out.data(), std::int64_t(out.size()));
}

bool resizeBuffer(std::vector<std::uint8_t>& buffer, std::size_t n) {
    try {
        buffer.resize(n);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}
