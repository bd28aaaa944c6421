// A bounded cursor over bytes in memory, the one way the file readers step through a file's
// contents: every read is checked against the bytes that are there, so a truncated file is a
// failure and never leaves a byte of the result unset (stb_image's context, in our terms).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ByteCursor {
public:
    ByteCursor() = default;
    // The cursor reads data[0, size); the bytes must outlive it.
    ByteCursor(const void* data, std::size_t size)
        : data_(static_cast<const std::uint8_t*>(data)), size_(std::int64_t(size)) {}

    // Copies exactly n bytes and moves past them, or fails without moving.
    bool read(void* destination, std::int64_t n);
    // Moves forward by n bytes; fails if that passes the end.
    bool skip(std::int64_t n);
    // Moves to an absolute position no further than the end.
    bool seek(std::int64_t position);
    // Copies everything from the position to the end; false also when there is no memory for it.
    bool readRest(std::vector<std::uint8_t>& out);
    // Copies at most n bytes from the position (fewer where the bytes end first).
    bool readUpTo(std::vector<std::uint8_t>& out, std::int64_t n);

    std::int64_t remaining() const { return size_ - position_; }
    std::int64_t position() const { return position_; }
    std::int64_t size() const { return size_; }
    // The unread bytes: remaining() of them.
    const std::uint8_t* here() const { return data_ + position_; }

private:
    const std::uint8_t* data_ = nullptr;
    std::int64_t size_ = 0;
    std::int64_t position_ = 0;
};

// Resizes a reader's buffer to n bytes; false, instead of an exception, when the memory is not there.
bool resizeBuffer(std::vector<std::uint8_t>& buffer, std::size_t n);
