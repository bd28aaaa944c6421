// PCX pictures: a 128-byte header, run-length data, and for 8-bit palette pictures the byte 0x0C
// followed by a 768-byte R, G, B palette at the end of the file. Two kinds: 8 bits x 1 plane and
// 8 bits x 3 planes.
#include "image/Image.h"
#include "image/ImageFile.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint8 PALETTE_MARKER = 0x0C;

// Expands runs into out until it is full; false if the data ends first.
bool decodePcxRuns(const uint8* in, size_t inSize, std::vector<uint8>& out) {
    size_t src = 0, dst = 0;
    while (dst < out.size()) {
        if (src >= inSize) return false;
        uint8 b = in[src++];
        size_t count = 1;
        if (b >= 192) {
            count = b - 192;
            if (src >= inSize) return false;
            b = in[src++];
        }
        if (count > out.size() - dst) count = out.size() - dst;  // the picture is full: the rest is dropped
        std::memset(&out[dst], b, count);
        dst += count;
    }
    return true;
}

}  // namespace

bool Image::readPcx(const char* path) {
    return readImagePath(*this, path, [&](const uint8* bytes, size_t n) { return readPcx(bytes, n); });
}

bool Image::readPcx(const uint8* fileBytes, size_t fileSize) {
    reset();
    ByteCursor in(fileBytes, fileSize);
    uint8 h[128];
    std::vector<uint8> data;
    if (!in.read(h, 128) || !in.readRest(data)) return false;
    const int bits = h[3], planes = h[65], lineBytes = readLe16(h + 66);
    const int w = readLe16(h + 8) + 1, ht = readLe16(h + 10) + 1;
    if (bits != 8 || (planes != 1 && planes != 3) || lineBytes < w) return false;
    if (checkedImageBytes(RGB8, w, ht, 1, 1) < 0) return false;

    // The palette of a one-plane picture sits in the last 768 bytes behind its marker byte 0x0C; the
    // runs end before the marker. A file cut short or without the marker has no palette to trust.
    size_t runBytes = data.size();
    if (planes == 1) {
        if (runBytes < 769 || data[runBytes - 769] != PALETTE_MARKER) return false;
        runBytes -= 769;
    }
    // Each two bytes of data give at most 63 values: refuse sizes the data cannot fill, and plane
    // lines (padding included) larger than any image may be.
    const size_t values = size_t(ht) * lineBytes * planes;
    if (values > runBytes * 32 + 63 || int64_t(values) > IMAGE_MAX_BYTES) return false;
    std::vector<uint8> lines;
    if (!resizeBuffer(lines, values) || !decodePcxRuns(data.data(), runBytes, lines)) return false;

    if (!allocate(RGB8, w, ht, 1, 1)) {
        reset();
        return false;
    }
    const uint8* palette = data.data() + data.size() - 768;
    for (int y = 0; y < ht; ++y) {
        uint8* d = pixels + size_t(y) * w * 3;
        const uint8* line = &lines[size_t(y) * lineBytes * planes];
        if (planes == 1) {
            for (int x = 0; x < w; ++x) std::memcpy(d + x * 3, palette + line[x] * 3, 3);
        } else {
            for (int c = 0; c < 3; ++c)
                for (int x = 0; x < w; ++x) d[x * 3 + c] = line[size_t(c) * lineBytes + x];
        }
    }
    return true;
}
