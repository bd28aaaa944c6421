// Bounded file access for the image readers: every read is checked against the bytes the file
// really holds, so a short file is a failure and never leaves bytes unset. The writers use the
// framework's OutputFile.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "util/FileService.h"  // OutputFile: every image writer writes through it

class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool open(const char* path);
    // Reads exactly n bytes or fails (and reads nothing further).
    bool read(void* destination, int64_t n);
    // Moves forward by n bytes; fails if that passes the end.
    bool skip(int64_t n);
    // Moves to an absolute position no further than the end.
    bool seek(int64_t position);
    // Reads everything from the current position to the end; false also when there is no memory
    // for it.
    bool readRest(std::vector<uint8_t>& out);
    // Reads at most n bytes from the current position (fewer where the file ends first).
    bool readUpTo(std::vector<uint8_t>& out, int64_t n);
    int64_t remaining() const { return size_ - position_; }
    int64_t position() const { return position_; }

private:
    FILE* file_ = nullptr;
    int64_t size_ = 0;
    int64_t position_ = 0;
};

// Resizes a reader's buffer to n bytes; false, instead of an exception, when the memory is not there.
bool resizeBuffer(std::vector<uint8_t>& buffer, size_t n);

inline uint16_t readLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t readLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void writeLe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void writeLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
