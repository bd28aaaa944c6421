// TGA pictures: an 18-byte header, an ID field, an optional colour map, then raw or run-length
// pixels, B, G, R (and A), rows bottom first unless the descriptor says otherwise.
#include "image/Image.h"
#include "image/ImageFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int TGA_TOP_FIRST = 0x20;  // descriptor bit 5: the first stored row is the top one

// One colour-map entry of 15/16, 24 or 32 bits as R, G, B.
void paletteEntry(const uint8* e, int bits, uint8 rgb[3]) {
    if (bits <= 16) {
        const int v = readLe16(e);
        rgb[0] = uint8(((v >> 10) & 31) << 3);
        rgb[1] = uint8(((v >> 5) & 31) << 3);
        rgb[2] = uint8((v & 31) << 3);
    } else {
        rgb[0] = e[2];
        rgb[1] = e[1];
        rgb[2] = e[0];
    }
}

// Expands run-length packets into exactly out.size() bytes; false on a packet past the image
// or data that ends early.
bool decodeRle(const std::vector<uint8>& in, uint8* out, size_t outSize, int bpp) {
    size_t src = 0, dst = 0;
    while (dst < outSize) {
        if (src >= in.size()) return false;
        const int h = in[src++];
        const size_t count = size_t(h & 127) + 1;
        if (count * bpp > outSize - dst) return false;
        if (h & 128) {
            if (in.size() - src < size_t(bpp)) return false;
            for (size_t i = 0; i < count; ++i) std::memcpy(&out[dst + i * bpp], &in[src], bpp);
            src += bpp;
        } else {
            if (in.size() - src < count * bpp) return false;
            std::memcpy(&out[dst], &in[src], count * bpp);
            src += count * bpp;
        }
        dst += count * bpp;
    }
    return true;
}

// Turns bottom-first rows into top-first rows in place.
void flipRows(uint8* p, size_t rowBytes, int rows) {
    std::vector<uint8> tmp(rowBytes);
    for (int top = 0, bottom = rows - 1; top < bottom; ++top, --bottom) {
        uint8* a = p + size_t(top) * rowBytes;
        uint8* b = p + size_t(bottom) * rowBytes;
        std::memcpy(tmp.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, tmp.data(), rowBytes);
    }
}

// B, G, R (A) to R, G, B (A) for n pixels of 24 or 32 bits; grey needs nothing.
void swapRedBlue(uint8* p, size_t n, int bits);

void swapRedBlue24(uint8* p, size_t n) {
    for (size_t i = 0; i < n; ++i, p += 3) {
        const uint8 t = p[0];
        p[0] = p[2];
        p[2] = t;
    }
}

void swapRedBlue32(uint8* p, size_t n) {
    // Sixteen pixels at a time through a local array, a shape the compiler turns into vector code.
    size_t i = 0;
    for (; i + 16 <= n; i += 16, p += 64) {
        uint32_t v[16];
        std::memcpy(v, p, 64);
        for (int k = 0; k < 16; ++k) v[k] = (v[k] & 0xFF00FF00u) | ((v[k] >> 16) & 0xFFu) | ((v[k] & 0xFFu) << 16);
        std::memcpy(p, v, 64);
    }
    for (; i < n; ++i, p += 4) {
        const uint8 t = p[0];
        p[0] = p[2];
        p[2] = t;
    }
}

void swapRedBlue(uint8* p, size_t n, int bits) {
    if (bits == 24) swapRedBlue24(p, n);
    if (bits == 32) swapRedBlue32(p, n);
}

// One stored row into image pixels; false on a colour-map index outside the map.
bool convertRow(const uint8* s, uint8* d, int w, int bits, bool mapped, const uint8 (*palette)[3],
                int paletteSize, int mapFirst) {
    switch (bits) {
    case 8:
        if (!mapped) {
            std::memcpy(d, s, size_t(w));
            return true;
        }
        for (int x = 0; x < w; ++x, d += 3) {
            const int index = s[x] - mapFirst;
            if (index < 0 || index >= paletteSize) return false;
            std::memcpy(d, palette[index], 3);
        }
        return true;
    case 16:
        for (int x = 0; x < w; ++x, s += 2, d += 4) {
            const int v = readLe16(s);
            d[0] = uint8(((v >> 10) & 31) << 3);
            d[1] = uint8(((v >> 5) & 31) << 3);
            d[2] = uint8((v & 31) << 3);
            d[3] = (v & 0x8000) ? 255 : 0;
        }
        return true;
    case 24:
        for (int x = 0; x < w; ++x, s += 3, d += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
        return true;
    default:
        for (int x = 0; x < w; ++x, s += 4, d += 4) {
            uint32_t v;
            std::memcpy(&v, s, 4);
            v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);  // B, G, R, A to R, G, B, A
            std::memcpy(d, &v, 4);
        }
        return true;
    }
}

}  // namespace

bool Image::readTga(const char* path) {
    return readImagePath(*this, path, [&](const uint8* bytes, size_t n) { return readTga(bytes, n); });
}

bool Image::readTga(const uint8* fileBytes, size_t fileSize) {
    reset();
    ByteCursor in(fileBytes, fileSize);
    uint8 h[18];
    if (!in.read(h, 18) || !in.skip(h[0])) return false;
    const int type = h[2], mapFirst = readLe16(h + 3), mapLength = readLe16(h + 5);
    const int mapBits = h[7], w = readLe16(h + 12), ht = readLe16(h + 14), bits = h[16];
    const bool topFirst = (h[17] & TGA_TOP_FIRST) != 0;
    // The pixels' meaning comes from their size and from the colour map alone: the image type says
    // only whether they are run-length encoded (bit 3), and the colour-map type is not consulted.
    // So type 1 without a map reads as grey, and any type reads by its pixel size.
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    const int bpp = bits / 8;

    // The colour map, present when its length and entry size give it bytes: skipped over when the
    // pixels are not 8-bit indices.
    uint8 palette[256][3];
    int paletteSize = 0;
    if (mapLength > 0 && mapBits > 0) {
        if (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32) return false;
        const int entryBytes = (mapBits + 7) / 8;
        std::vector<uint8> map(size_t(mapLength) * entryBytes);
        if (!in.read(map.data(), int64_t(map.size()))) return false;
        paletteSize = mapLength < 256 ? mapLength : 256;
        for (int i = 0; i < paletteSize; ++i) paletteEntry(&map[size_t(i) * entryBytes], mapBits, palette[i]);
    }
    const bool mapped = bits == 8 && paletteSize > 0;
    const ImageFormat f = bits == 8 ? (mapped ? RGB8 : R8) : (bits == 24 ? RGB8 : RGBA8);
    if (checkedImageBytes(f, w, ht, 1, 1) < 0) return false;

    const size_t pixelCount = size_t(w) * ht, stored = pixelCount * bpp;
    if (type & 8) {
        // Every packet is at least a header and one pixel and yields at most 128 pixels.
        if (int64_t((pixelCount + 127) / 128) * (1 + bpp) > in.remaining()) return false;
    } else if (int64_t(stored) > in.remaining()) {
        return false;
    }
    // Grey, 24- and 32-bit pixels keep their size: they are read straight into the pixel block
    // and put in order there. Colour-mapped and 16-bit pixels go through a buffer.
    const bool inPlace = bits != 16 && !mapped;
    std::vector<uint8> buffer;
    uint8* dst = nullptr;
    if (inPlace) {
        dst = allocate(f, w, ht, 1, 1);
        if (!dst) {
            reset();
            return false;
        }
    } else {
        if (!resizeBuffer(buffer, stored)) return false;
        dst = buffer.data();
    }
    const size_t rowBytes = size_t(w) * bpp;
    bool ok = true;
    if (type & 8) {
        std::vector<uint8> packed;
        ok = in.readRest(packed) && decodeRle(packed, dst, stored, bpp);
        if (ok && inPlace) {
            if (!topFirst) flipRows(pixels, rowBytes, ht);
            swapRedBlue(pixels, pixelCount, bits);
        }
    } else if (inPlace) {
        // Bands of rows straight to where they belong, each band turned over and put in R, G, B
        // order while it is still in the cache: few reads, one pass over the pixels.
        const int band = int(std::max<size_t>(1, (size_t(256) << 10) / rowBytes));
        for (int first = 0; first < ht && ok; first += band) {
            const int rows = std::min(band, ht - first);
            uint8* d = pixels + size_t(topFirst ? first : ht - first - rows) * rowBytes;
            ok = in.read(d, int64_t(rows) * int64_t(rowBytes));
            if (!topFirst) flipRows(d, rowBytes, rows);
            swapRedBlue(d, size_t(rows) * w, bits);
        }
    } else {
        ok = in.read(dst, int64_t(stored));
    }
    if (!ok) {
        reset();
        return false;
    }
    if (inPlace) return true;
    if (!allocate(f, w, ht, 1, 1)) {
        reset();
        return false;
    }
    const int outBpp = channelCount[f];
    for (int row = 0; row < ht; ++row) {
        const uint8* s = &buffer[size_t(row) * w * bpp];
        uint8* d = pixels + size_t(topFirst ? row : ht - 1 - row) * w * outBpp;
        if (!convertRow(s, d, w, bits, mapped, palette, paletteSize, mapFirst)) {
            reset();
            return false;
        }
    }
    return true;
}

bool Image::writeTga(const char* path, bool createExclusively) {
    if ((format != R8 && format != RGB8 && format != RGBA8) || !pixels) return false;
    if (width < 1 || width > 0xFFFF || height < 1 || height > 0xFFFF) return false;
    uint8 h[18] = {};
    const int c = channelCount[format];
    h[1] = format == R8 ? 1 : 0;
    h[2] = format == R8 ? 1 : 2;
    writeLe16(h + 5, format == R8 ? 256 : 0);
    h[7] = format == R8 ? 24 : 0;
    writeLe16(h + 12, uint32_t(width));
    writeLe16(h + 14, uint32_t(height));
    h[16] = uint8(c * 8);

    OutputFile out;
    if (!out.open(path, createExclusively) || !out.write(h, 18)) return false;
    std::vector<uint8> area;
    if (format == R8) {
        area.resize(256 * 3);
        for (int i = 0; i < 256; ++i) area[i * 3] = area[i * 3 + 1] = area[i * 3 + 2] = uint8(i);
    }
    const size_t mapBytes = area.size(), rowBytes = size_t(width) * c;
    area.resize(mapBytes + rowBytes * height);
    for (int row = 0; row < height; ++row) {
        const uint8* s = pixels + size_t(height - 1 - row) * rowBytes;
        uint8* d = &area[mapBytes + size_t(row) * rowBytes];
        if (c == 1) {
            std::memcpy(d, s, rowBytes);
            continue;
        }
        for (int x = 0; x < width; ++x, s += c, d += c) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            if (c == 4) d[3] = s[3];
        }
    }
    return out.write(area.data(), area.size()) && out.finish();
}
