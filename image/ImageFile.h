// File access for the image readers: a picture file is read whole through the reading service
// and parsed from memory through a bounded ByteCursor, so a short file is a failure and never
// leaves bytes unset. The writers use the framework's OutputFile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image/Image.h"
#include "util/ByteCursor.h"   // every reader steps through its bytes with it
#include "util/FileRead.h"
#include "util/FileService.h"  // OutputFile: every image writer writes through it

// The largest picture file read: twice the largest pixel block (run-length codes can double it)
// and room for headers.
constexpr std::uint64_t IMAGE_FILE_MAX_BYTES = 2 * std::uint64_t(IMAGE_MAX_BYTES) + (1u << 20);

// Reads the file at path whole and hands its bytes to one of img's memory readers; img is reset
// first and stays reset when the file can't be read.
template <typename MemoryReader>
bool readImagePath(Image& img, const char* path, MemoryReader reader) {
    img.reset();
    std::vector<std::uint8_t> bytes;
    if (!readWholeFile(path, bytes, IMAGE_FILE_MAX_BYTES)) return false;
    return reader(bytes.data(), bytes.size());
}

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
