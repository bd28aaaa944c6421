// Decoding of the S3TC / 3Dc block formats and expansion of the packed formats into bytes, for
// tools and for callers that need plain pixels.
#include "image/ImageOperations.h"

#include <cstdlib>
#include <cstring>

namespace {

// The top bits are repeated in the freed low bits so that the full range is reached: red 31
// becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
void rgb565(uint32_t v, uint8 out[3]) {
    const uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    out[0] = uint8((r << 3) | (r >> 2));
    out[1] = uint8((g << 2) | (g >> 4));
    out[2] = uint8((b << 3) | (b >> 2));
}

// The colour half of a DXT block into 16 RGBA pixels; DXT3 and DXT5 always use four colours.
void decodeColour(const uint8* b, bool fourColoursOnly, uint8 out[16][4]) {
    const uint32_t c0 = uint32_t(b[0] | (b[1] << 8)), c1 = uint32_t(b[2] | (b[3] << 8));
    uint8 p[4][4];
    rgb565(c0, p[0]);
    rgb565(c1, p[1]);
    p[0][3] = p[1][3] = p[2][3] = p[3][3] = 255;
    for (int c = 0; c < 3; ++c) {
        // The order of the two end points, compared as raw 16-bit numbers, selects the mode.
        // Channel values 255 and 0 give 170 and 85 with four colours, or 127 and a transparent
        // black with three.
        if (c0 > c1 || fourColoursOnly) {
            p[2][c] = uint8((2 * p[0][c] + p[1][c]) / 3);
            p[3][c] = uint8((p[0][c] + 2 * p[1][c]) / 3);
        } else {
            p[2][c] = uint8((p[0][c] + p[1][c]) / 2);
            p[3][c] = 0;
        }
    }
    if (!(c0 > c1 || fourColoursOnly)) p[3][3] = 0;
    const uint32_t bits = uint32_t(b[4]) | (uint32_t(b[5]) << 8) | (uint32_t(b[6]) << 16) | (uint32_t(b[7]) << 24);
    // Two bits select each pixel's colour, lowest bits first and row by row: pixel 5 uses bits 10
    // and 11.
    for (int i = 0; i < 16; ++i) std::memcpy(out[i], p[(bits >> (2 * i)) & 3], 4);
}

// An 8-byte BC4 channel block (two end points, 16 three-bit indices) into 16 values.
void decodeChannel(const uint8* b, uint8 out[16]) {
    const int a0 = b[0], a1 = b[1];
    int v[8] = {a0, a1};
    if (a0 > a1) {
        // A larger first end point gives six steps between the two: 70 and 0 yield 60, 50, 40, 30,
        // 20, 10. Otherwise there are four, so 0 and 50 yield 10, 20, 30, 40, and the last two
        // entries are fixed at 0 and 255.
        for (int i = 1; i < 7; ++i) v[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (int i = 1; i < 5; ++i) v[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        v[6] = 0;
        v[7] = 255;
    }
    // The indices are gathered into one 48-bit number because some straddle bytes: pixel 2 uses
    // bits 6 to 8.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= uint64_t(b[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) out[i] = uint8(v[(bits >> (3 * i)) & 7]);
}

// One block into 16 pixels of c channels.
void decodeBlock(ImageFormat f, const uint8* b, uint8 out[16][4]) {
    uint8 ch[16];
    switch (f) {
    case DXT1: decodeColour(b, false, out); break;
    case DXT3:
        decodeColour(b + 8, true, out);
        // Each byte holds two alphas, the even pixel in the low nibble. Multiplying by 17 spreads
        // 0-15 over 0-255, so 8 becomes 136.
        for (int i = 0; i < 16; ++i) out[i][3] = uint8(((b[i / 2] >> (4 * (i & 1))) & 15) * 17);
        break;
    case DXT5:
        decodeColour(b + 8, true, out);
        decodeChannel(b, ch);
        for (int i = 0; i < 16; ++i) out[i][3] = ch[i];
        break;
    case ATI1N:
        decodeChannel(b, ch);
        for (int i = 0; i < 16; ++i) out[i][0] = ch[i];
        break;
    case ATI2N:
        decodeChannel(b, ch);
        for (int i = 0; i < 16; ++i) out[i][0] = ch[i];
        decodeChannel(b + 8, ch);
        for (int i = 0; i < 16; ++i) out[i][1] = ch[i];
        break;
    default: break;
    }
}

}  // namespace

bool decompressBlocks(Image& img) {
    // Formats above ATI2N must stop here: decodeBlock has no case for them and would leave the
    // pixels unset.
    if (!isCompressedFormat(img.format) || img.format > ATI2N || !img.pixels) return false;
    const ImageFormat src = img.format;
    const ImageFormat dst = src == ATI1N ? R8 : (src == ATI2N ? RG8 : RGBA8);
    const int c = channelCount[dst], bs = imageBlockSize(src);
    uint8* out = allocateImageBlock(resultBytes(img, dst));
    if (!out) return false;
    // A depth of 0 marks a cube map, whose six faces are walked like slices.
    const int faces = img.depth == 0 ? 6 : 1;
    for (int L = 0; L < img.levelCount; ++L) {
        const int w = img.levelWidth(L), h = img.levelHeight(L), slices = img.levelDepth(L) * faces;
        const int bw = (w + 3) / 4, bh = (h + 3) / 4;
        const uint8* blocks = img.levelData(L);
        uint8* level = out + img.byteSize(0, L, dst);
        for (int s = 0; s < slices; ++s)
            for (int by = 0; by < bh; ++by)
                for (int bx = 0; bx < bw; ++bx, blocks += bs) {
                    uint8 px[16][4];
                    decodeBlock(src, blocks, px);
                    for (int i = 0; i < 16; ++i) {
                        const int x = bx * 4 + (i & 3), y = by * 4 + (i >> 2);
                        // Blocks cover whole 4x4 squares even at the edge of a level. At width 5
                        // the second block spans x 4 to 7 and only x 4 is kept.
                        if (x < w && y < h) std::memcpy(level + ((size_t(s) * h + y) * w + x) * c, px[i], c);
                    }
                }
    }
    // The old block is the source of the loop above, so it can go only now. Until this point a
    // failure leaves the image as it was.
    std::free(img.pixels);
    img.pixels = out;
    img.format = dst;
    return true;
}

bool expandPacked(Image& img) {
    const ImageFormat src = img.format;
    if ((src != RGB565 && src != RGBA4 && src != RGB10A2) || !img.pixels) return false;
    const ImageFormat dst = src == RGB565 ? RGB8 : RGBA8;
    const int c = channelCount[dst];
    // Texels are converted one by one whatever their level, so a single count over the whole chain
    // is enough.
    const int64_t count = img.texelCount(0, img.levelCount);
    uint8* out = allocateImageBlock(resultBytes(img, dst));
    if (!out) return false;
    for (int64_t i = 0; i < count; ++i) {
        uint8* d = out + size_t(i) * c;
        if (src == RGB565) {
            rgb565(uint32_t(img.pixels[size_t(i) * 2] | (img.pixels[size_t(i) * 2 + 1] << 8)), d);
        } else if (src == RGBA4) {
            const uint32_t v = uint32_t(img.pixels[size_t(i) * 2] | (img.pixels[size_t(i) * 2 + 1] << 8));
            for (int k = 0; k < 4; ++k) d[k] = uint8(((v >> (4 * k)) & 15) * 17);
        } else {
            uint32_t v;
            std::memcpy(&v, img.pixels + size_t(i) * 4, 4);
            // Adding 511 rounds to the nearest value: 512 becomes 128, where plain division would
            // give 127.
            for (int k = 0; k < 3; ++k) d[k] = uint8((((v >> (10 * k)) & 1023) * 255 + 511) / 1023);
            d[3] = uint8((v >> 30) * 85);
        }
    }
    std::free(img.pixels);
    img.pixels = out;
    img.format = dst;
    return true;
}
