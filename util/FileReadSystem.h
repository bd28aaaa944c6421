// The operating-system half of the reading service (FileReadPosix.cpp or FileReadWin32.cpp, chosen
// by the build): open without blocking, refuse anything but a regular file, read to the end.
#pragma once

#include "util/FileRead.h"

// Where a read puts the bytes: the caller's byte vector or string, read into directly so the
// bytes are never copied from one to the other.
class ReadBuffer {
public:
    explicit ReadBuffer(std::vector<std::uint8_t>& bytes) : bytes_(&bytes) {}
    explicit ReadBuffer(std::string& text) : text_(&text) {}
    // Resizes to n bytes (new ones zero); false, changing nothing, when the memory is not there.
    bool resize(std::size_t n);
    std::uint8_t* data() {
        return bytes_ ? bytes_->data() : reinterpret_cast<std::uint8_t*>(text_->data());
    }

private:
    std::vector<std::uint8_t>* bytes_ = nullptr;
    std::string* text_ = nullptr;
};

// The whole file into bytes (already empty); sizeKnown, when set, runs between the size and the read.
ReadStatus readFileFromSystem(const char* path, ReadBuffer bytes, std::uint64_t maxBytes, ReadSizeHook sizeKnown);

// Grows bytes to n, or false when the memory is not there.
bool growReadBuffer(ReadBuffer& bytes, std::uint64_t n);
// A byte read past the buffer's end (the file holds more than its size said): the buffer grows
// (doubling, never past maxBytes) and keeps it at filled; READ_TOO_LARGE past maxBytes.
ReadStatus keepBeyondSize(ReadBuffer& bytes, std::uint64_t& filled, std::uint64_t& capacity,
                          std::uint64_t maxBytes, std::uint8_t byte);
