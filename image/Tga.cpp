// TGA pictures: an 18-byte header, an ID field, an optional colour map, then raw or run-length
// pixels, B, G, R (and A), rows bottom first unless the descriptor says otherwise.
#include "image/Image.h"
#include "image/ImageFile.h"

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
bool decodeRle(const std::vector<uint8>& in, std::vector<uint8>& out, int bpp) {
    size_t src = 0, dst = 0;
    while (dst < out.size()) {
        if (src >= in.size()) return false;
        const int h = in[src++];
        const size_t count = size_t(h & 127) + 1;
        if (count * bpp > out.size() - dst) return false;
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

}  // namespace

bool Image::readTga(const char* path) {
    reset();
    InputFile in;
    uint8 h[18];
    if (!in.open(path) || !in.read(h, 18) || !in.skip(h[0])) return false;
    const int mapType = h[1], type = h[2], mapFirst = readLe16(h + 3), mapLength = readLe16(h + 5);
    const int mapBits = h[7], w = readLe16(h + 12), ht = readLe16(h + 14), bits = h[16];
    const bool topFirst = (h[17] & TGA_TOP_FIRST) != 0;
    const int kind = type & 7;  // 1 colour-mapped, 2 true colour, 3 grey
    if (kind < 1 || kind > 3 || (type & ~8) != kind || mapType > 1) return false;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    const int bpp = bits / 8;

    // The colour map: skipped over when the pixels are not 8-bit indices.
    uint8 palette[256][3];
    int paletteSize = 0;
    if (mapType == 1 && mapLength > 0) {
        if (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32) return false;
        const int entryBytes = (mapBits + 7) / 8;
        std::vector<uint8> map(size_t(mapLength) * entryBytes);
        if (!in.read(map.data(), int64_t(map.size()))) return false;
        paletteSize = mapLength < 256 ? mapLength : 256;
        for (int i = 0; i < paletteSize; ++i) paletteEntry(&map[size_t(i) * entryBytes], mapBits, palette[i]);
    }
    const bool mapped = bits == 8 && paletteSize > 0;
    if (kind == 1 && !mapped) return false;  // colour-mapped pixels without a map to look up
    const ImageFormat f = bits == 8 ? (mapped ? RGB8 : R8) : (bits == 24 ? RGB8 : RGBA8);
    if (checkedImageBytes(f, w, ht, 1, 1) < 0) return false;

    const size_t pixelCount = size_t(w) * ht, stored = pixelCount * bpp;
    std::vector<uint8> data;
    if (type & 8) {
        // Every packet is at least a header and one pixel and yields at most 128 pixels.
        if (int64_t((pixelCount + 127) / 128) * (1 + bpp) > in.remaining()) return false;
        std::vector<uint8> packed;
        data.resize(stored);
        if (!in.readRest(packed) || !decodeRle(packed, data, bpp)) return false;
    } else {
        if (int64_t(stored) > in.remaining()) return false;
        data.resize(stored);
        if (!in.read(data.data(), int64_t(stored))) return false;
    }

    allocate(f, w, ht, 1, 1);
    const int outBpp = channelCount[f];
    for (int row = 0; row < ht; ++row) {
        const uint8* s = &data[size_t(row) * w * bpp];
        uint8* d = pixels + size_t(topFirst ? row : ht - 1 - row) * w * outBpp;
        for (int x = 0; x < w; ++x, s += bpp, d += outBpp) {
            switch (bits) {
            case 8:
                if (!mapped) {
                    d[0] = s[0];
                } else {
                    const int index = s[0] - mapFirst;
                    if (index < 0 || index >= paletteSize) {
                        reset();
                        return false;
                    }
                    std::memcpy(d, palette[index], 3);
                }
                break;
            case 16: {
                const int v = readLe16(s);
                d[0] = uint8(((v >> 10) & 31) << 3);
                d[1] = uint8(((v >> 5) & 31) << 3);
                d[2] = uint8((v & 31) << 3);
                d[3] = (v & 0x8000) ? 255 : 0;
                break;
            }
            default:
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
                if (bits == 32) d[3] = s[3];
            }
        }
    }
    return true;
}

bool Image::writeTga(const char* path) {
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
    if (!out.open(path) || !out.write(h, 18)) return false;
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
