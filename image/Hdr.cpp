// Radiance HDR pictures: an ASCII header with "-Y height +X width", then RGBE scanlines, either
// flat or run-length encoded channel by channel.
#include "image/Image.h"
#include "image/ImageFile.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Finds needle in the first n bytes of text, from position start; -1 if absent.
int find(const char* text, int n, int start, const char* needle) {
    const int m = int(std::strlen(needle));
    for (int i = start; i + m <= n; ++i)
        if (std::memcmp(text + i, needle, m) == 0) return i;
    return -1;
}

// Reads the decimal number at text[pos]; the position of the first non-digit goes to end.
bool parseNumber(const char* text, int n, int pos, int& value, int& end) {
    int64_t v = 0;
    int i = pos;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
        v = v * 10 + (text[i] - '0');
        if (v > 0x7FFFFFFF) return false;
        ++i;
    }
    if (i == pos || v < 1) return false;
    value = int(v);
    end = i;
    return true;
}

// Decodes one run-length scanline of width pixels from data[pos...] into row; pos moves past it.
bool decodeScanline(const std::vector<uint8>& data, size_t& pos, uint8* row, int width) {
    if (data.size() - pos < 4 || data[pos] != 2 || data[pos + 1] != 2 ||
        ((data[pos + 2] << 8) | data[pos + 3]) != width)
        return false;
    pos += 4;
    for (int c = 0; c < 4; ++c) {
        int x = 0;
        while (x < width) {
            if (pos >= data.size()) return false;
            int count = data[pos++];
            const bool run = count > 128;
            if (run) count -= 128;
            if (count == 0 || count > width - x) return false;  // a zero count or a run past the row
            if (run) {
                if (pos >= data.size()) return false;
                const uint8 v = data[pos++];
                for (int i = 0; i < count; ++i) row[(x + i) * 4 + c] = v;
            } else {
                if (data.size() - pos < size_t(count)) return false;
                for (int i = 0; i < count; ++i) row[(x + i) * 4 + c] = data[pos + i];
                pos += size_t(count);
            }
            x += count;
        }
    }
    return true;
}

}  // namespace

bool Image::readHdr(const char* path) {
    return readImagePath(*this, path, [&](const uint8* bytes, size_t n) { return readHdr(bytes, n); });
}

bool Image::readHdr(const uint8* fileBytes, size_t fileSize) {
    reset();
    ByteCursor in(fileBytes, fileSize);
    char header[256] = {};
    const int got = int(in.remaining() < 256 ? in.remaining() : 256);
    if (!in.read(header, got)) return false;
    header[255] = 0;
    const int n = got < 255 ? got : 255;

    // The usual orientation only: rows top to bottom ("-Y"), pixels left to right ("+X").
    int w = 0, h = 0, end = 0;
    const int y = find(header, n, 0, "-Y ");
    if (y < 0 || !parseNumber(header, n, y + 3, h, end)) return false;
    const int x = find(header, n, end, "+X ");
    if (x < 0 || !parseNumber(header, n, x + 3, w, end) || end >= n) return false;
    const int64_t bytes = checkedImageBytes(RGBE8, w, h, 1, 1);
    if (bytes < 0) return false;

    // Bytes past what the pixels can use are never read: the flat pixels, or run-length scanlines
    // at their longest (every value a run of one: two bytes).
    const int64_t encodedMost = int64_t(h) * (4 + 8 * int64_t(w));
    std::vector<uint8> data;
    if (!in.seek(end + 1) || !in.readUpTo(data, bytes > encodedMost ? bytes : encodedMost)) return false;
    width = w;
    height = h;
    depth = levelCount = 1;
    format = RGBE8;

    const bool encoded = w >= 8 && w <= 0x7FFF && data.size() >= 2 && data[0] == 2 && data[1] == 2;
    if (!encoded) {
        if (int64_t(data.size()) < bytes) {  // a flat file must hold every pixel
            reset();
            return false;
        }
        if (!allocate(RGBE8, w, h, 1, 1)) {
            reset();
            return false;
        }
        std::memcpy(pixels, data.data(), size_t(bytes));
        return true;
    }
    // Each encoded scanline costs at least 4 + 4 * 2 bytes per 127 pixels: refuse absurd heights
    // before allocating for them.
    if (int64_t(data.size()) < int64_t(h) * 12) {
        reset();
        return false;
    }
    if (!allocate(RGBE8, w, h, 1, 1)) {
        reset();
        return false;
    }
    size_t pos = 0;
    for (int row = 0; row < h; ++row)
        if (!decodeScanline(data, pos, pixels + int64_t(row) * w * 4, w)) {
            reset();
            return false;
        }
    return true;
}
