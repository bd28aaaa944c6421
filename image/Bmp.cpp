// BMP pictures: file header and information header, an 8-bit colour table or none, then rows
// padded to 4 bytes, bottom row first (top first when the height is negative).
#include "image/Image.h"
#include "image/ImageFile.h"

#include <cstring>
#include <vector>

bool Image::readBmp(const char* path) {
    return readImagePath(*this, path, [&](const uint8* bytes, size_t n) { return readBmp(bytes, n); });
}

bool Image::readBmp(const uint8* fileBytes, size_t fileSize) {
    reset();
    ByteCursor in(fileBytes, fileSize);
    uint8 h[54];
    if (!in.read(h, 54) || h[0] != 'B' || h[1] != 'M') return false;
    const uint32_t dataOffset = readLe32(h + 10), infoSize = readLe32(h + 14);
    const int32_t w = int32_t(readLe32(h + 18)), rawHeight = int32_t(readLe32(h + 22));
    const int bits = readLe16(h + 28);
    const uint32_t compression = readLe32(h + 30), colorsUsed = readLe32(h + 46);
    if (infoSize < 40 || rawHeight == INT32_MIN) return false;
    const bool topDown = rawHeight < 0;
    const int ht = topDown ? -rawHeight : rawHeight;
    if (bits != 8 && bits != 24 && bits != 32) return false;
    if (bits == 8 && compression != 0) return false;
    const ImageFormat f = bits == 32 ? RGBA8 : RGB8;
    if (checkedImageBytes(f, w, ht, 1, 1) < 0) return false;

    // The colour table follows the information header; it has 256 entries unless the header
    // names fewer. The rows start where the file header says, or right after the table.
    uint8 palette[256][4] = {};
    int64_t tableEnd = 14 + int64_t(infoSize);
    if (bits == 8) {
        const int entries = (colorsUsed == 0 || colorsUsed > 256) ? 256 : int(colorsUsed);
        if (!in.seek(14 + int64_t(infoSize)) || !in.read(palette, entries * 4)) return false;
        tableEnd += entries * 4;
    }
    if (!in.seek(dataOffset >= 14 + infoSize ? int64_t(dataOffset) : tableEnd)) return false;

    const int bpp = bits / 8;
    const size_t rowBytes = (size_t(w) * bpp + 3) & ~size_t(3);
    if (int64_t(rowBytes) * ht > in.remaining()) return false;
    if (!allocate(f, w, ht, 1, 1)) {
        reset();
        return false;
    }
    std::vector<uint8> row(rowBytes);
    const int c = channelCount[f];
    for (int r = 0; r < ht; ++r) {
        if (!in.read(row.data(), int64_t(rowBytes))) {
            reset();
            return false;
        }
        uint8* d = pixels + size_t(topDown ? r : ht - 1 - r) * w * c;
        for (int x = 0; x < w; ++x, d += c) {
            const uint8* s = bits == 8 ? palette[row[x]] : &row[size_t(x) * bpp];
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            if (c == 4) d[3] = s[3];
        }
    }
    return true;
}
