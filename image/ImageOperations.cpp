// In-place image transformations: mip chains, format conversion, normal maps from heights,
// luminance; and the half-float conversions they use.
#include "image/ImageOperations.h"

#include "math/Vector.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Rewrites an image's pixels: smaller levels by averaging boxes of eight samples, other formats
// pixel by pixel, normals from height gradients, and colour reduced to luminance. The box filters
// share BoxStep's index arithmetic and differ in how they add up a pixel. convertTo and
// heightToNormalMap fill a new block and swap it in only when it is complete, whereas
// buildMipChain resizes the existing block and toLuminance compacts it in place. heightToNormalMap
// calls toLuminance first for colour input, because its kernels read one byte per pixel.
constexpr float INV_255 = 0.003921569f;
constexpr float INV_65535 = 0.000015259022f;

// Copying the bytes keeps the bit pattern without breaking the aliasing rules, as a pointer cast
// would.
float bitsToFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

uint32_t floatToBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Sizes and neighbour offsets of one box-filter step from a level of w x h x d pixels.
struct BoxStep {
    int w2, h2, d2;   // size of the next level
    // With an offset of 0 the same pixel is counted twice, so the divisor stays 8 for every shape:
    // in a 4x1x1 level each of the two neighbours is added four times, (4a + 4b) / 8.
    size_t dx, dy, dz;  // neighbour offsets in pixels (0 along a dimension of 1)
    size_t row, slice;  // source row and slice lengths in pixels

    // An odd side is halved downwards and its last column, row or slice is not sampled: width 5
    // gives 2 pixels, taken from columns 0 to 3. The indices therefore never leave the source
    // level.
    BoxStep(int w, int h, int d)
        : w2(w > 1 ? w >> 1 : 1), h2(h > 1 ? h >> 1 : 1), d2(d > 1 ? d >> 1 : 1), dx(w >= 2 ? 1 : 0),
          dy(h >= 2 ? size_t(w) : 0), dz(d >= 2 ? size_t(w) * h : 0), row(size_t(w)), slice(size_t(w) * h) {}

    // Calls f(destinationIndex, sourceIndices[8]) for every pixel of the next level, in order.
    template <class F>
    void forEach(F&& f) const {
        size_t out = 0, s[8];
        for (int z = 0; z < d2; ++z)
            for (int y = 0; y < h2; ++y) {
                // In a 4x4 level the output pixel (1, 1) has base 8 and p 10, and averages the
                // pixels 10, 11, 14 and 15, each counted twice because dz is 0.
                size_t base = size_t(2 * z) * slice + size_t(2 * y) * row;
                for (int x = 0; x < w2; ++x, ++out) {
                    const size_t p = base + size_t(2 * x);
                    s[0] = p, s[1] = p + dx, s[2] = p + dy, s[3] = p + dx + dy;
                    s[4] = p + dz, s[5] = p + dx + dz, s[6] = p + dy + dz, s[7] = p + dx + dy + dz;
                    f(out, s);
                }
            }
    }
};

// Reads channel values of the plain formats as floats, and writes them back.
float readChannel(const uint8* p, ImageFormat f) {
    // The comparisons rely on the enum's order: up to RGBA8 a channel is one byte, up to RGBA16F
    // two, and above that a four-byte float. f must be a plain format.
    if (f <= RGBA8) return float(*p) * INV_255;
    uint16 v;
    if (f <= RGBA16F) {
        std::memcpy(&v, p, 2);
        return f <= RGBA16 ? float(v) * INV_65535 : unpackHalf(v);
    }
    float x;
    std::memcpy(&x, p, 4);
    return x;
}

// Adding 0.5 before the cut rounds to nearest: 0.5 with m = 255 becomes 128. The clamp keeps the
// result between 0 and m.
int toUnorm(float f, float m) { return int(clamp(f, 0.0f, 1.0f) * m + 0.5f); }

void writeChannel(uint8* p, ImageFormat f, float x) {
    if (f <= RGBA8) {
        *p = uint8(toUnorm(x, 255.0f));
    } else if (f <= RGBA16F) {
        uint16 v = f <= RGBA16 ? uint16(toUnorm(x, 65535.0f)) : packHalf(x);
        std::memcpy(p, &v, 2);
    } else {
        std::memcpy(p, &x, 4);
    }
}

// For plain formats only, whose channels are equally wide: RGB16F gives 6 / 3 = 2. NONE would
// divide by zero.
int channelBytes(ImageFormat f) { return bytesPerPixel[f] / channelCount[f]; }

// Bit fields of the packed 16- and 32-bit formats, for filtering them field by field.
struct PackedLayout {
    // Field i occupies bits[i] bits starting at bit shift[i] of a word of the given bytes; entries
    // from fields upwards are unused.
    int bytes, fields, shift[4], bits[4];
};

bool packedLayout(ImageFormat f, PackedLayout& l) {
    switch (f) {
    case RGB565: l = {2, 3, {11, 5, 0, 0}, {5, 6, 5, 0}}; return true;
    case RGBA4: l = {2, 4, {0, 4, 8, 12}, {4, 4, 4, 4}}; return true;
    case RGB10A2: l = {4, 4, {0, 10, 20, 30}, {10, 10, 10, 2}}; return true;
    default: return false;
    }
}

// Puts the first byte lowest whatever the machine's byte order, matching storeWord, so the shifts
// in the layout tables hold everywhere.
uint32_t loadWord(const uint8* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

// Takes 64 bits because an RGBA16 normal fills eight bytes; smaller formats store only the low
// ones.
void storeWord(uint8* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = uint8(v >> (8 * i));
}

// One box-filter step for every format that is not 8-bit.
void downsampleOther(uint8* dst, const uint8* src, int w, int h, int d, ImageFormat f) {
    const BoxStep step(w, h, d);
    const int c = channelCount[f], bpp = bytesPerPixel[f];
    PackedLayout packed;
    if (f >= R16 && f <= RGBA16) {
        const uint16* s16 = reinterpret_cast<const uint16*>(src);
        uint16* d16 = reinterpret_cast<uint16*>(dst);
        step.forEach([&](size_t o, const size_t* s) {
            for (int ch = 0; ch < c; ++ch) {
                // Eight samples of 65535 add up to 524280, which fits; the division drops the
                // fraction.
                unsigned sum = 0;
                for (int k = 0; k < 8; ++k) sum += s16[s[k] * c + ch];
                d16[o * c + ch] = uint16(sum / 8);
            }
        });
    } else if (isPlainFormat(f)) {  // half and float: the sum in float times 0.125
        step.forEach([&](size_t o, const size_t* s) {
            for (int ch = 0; ch < c; ++ch) {
                // Half channels are unpacked to float for the sum and packed again by
                // writeChannel, since their bit patterns can't be averaged as numbers.
                const int cb = channelBytes(f);
                float sum = 0;
                for (int k = 0; k < 8; ++k) sum += readChannel(src + s[k] * bpp + ch * cb, f);
                writeChannel(dst + o * bpp + ch * cb, f, sum * 0.125f);
            }
        });
    } else if (packedLayout(f, packed)) {
        step.forEach([&](size_t o, const size_t* s) {
            uint32_t words[8], out = 0;
            for (int k = 0; k < 8; ++k) words[k] = loadWord(src + s[k] * packed.bytes, packed.bytes);
            // Each field is summed on its own, so no carry spills into its neighbour. The mean of
            // eight values is never above the largest, so after the shift by 3 it fits its field
            // again: eight times 1023 is 8184, and 8184 >> 3 is 1023.
            for (int i = 0; i < packed.fields; ++i) {
                const uint32_t mask = (1u << packed.bits[i]) - 1;
                uint32_t sum = 0;
                for (int k = 0; k < 8; ++k) sum += (words[k] >> packed.shift[i]) & mask;
                out |= (sum >> 3) << packed.shift[i];
            }
            storeWord(dst + o * packed.bytes, out, packed.bytes);
        });
    } else if (f == RGBE8) {  // averaged as linear colour
        // Pixels may have different exponents, so their bytes can't be averaged directly; they are
        // decoded, summed and encoded again.
        step.forEach([&](size_t o, const size_t* s) {
            vec3 sum;
            for (int k = 0; k < 8; ++k) sum += decodeRgbe(src + s[k] * 4);
            encodeRgbe(sum.x * 0.125f, sum.y * 0.125f, sum.z * 0.125f, dst + o * 4);
        });
    }
}

// Packs a normal-map pixel into a word of up to 64 bits.
struct NormalLayout {
    // The largest value of each field, which also serves as its bit mask; entries 0 to 2 belong to
    // x, y and z, entry 3 to the height.
    uint32_t mask[4];
    int shift[4];  // -1: the field is absent
};

bool normalLayout(ImageFormat f, NormalLayout& l) {
    switch (f) {
    // x goes to bit 8 and y to bit 0, so storeWord writes y as the first byte and x as the second.
    case RG8: l = {{255, 255, 0, 0}, {8, 0, -1, -1}}; return true;
    case RGBA8: l = {{255, 255, 255, 255}, {0, 8, 16, 24}}; return true;
    case RGBA16: l = {{65535, 65535, 65535, 65535}, {0, 16, 32, 48}}; return true;
    case RGB565: l = {{31, 63, 31, 0}, {11, 5, 0, -1}}; return true;
    case RGBA4: l = {{15, 15, 15, 15}, {0, 4, 8, 12}}; return true;
    case RGB10A2: l = {{1023, 1023, 1023, 3}, {0, 10, 20, 30}}; return true;
    default: return false;
    }
}

// trunc((n + 1) * (mask * 0.5)) AND mask, with a non-finite normal giving 0.
uint64_t normalField(float n, uint32_t mask) {
    // Maps -1..1 onto 0..mask and truncates: with mask 255, -1 gives 0, 0 gives 127 (from 127.5)
    // and 1 gives 255.
    const float v = (n + 1.0f) * (float(mask) * 0.5f);
    // Written as a negation so that NaN, which fails every ordered comparison, also ends here.
    if (!(v >= 0.0f)) return 0;
    // Converting a float of 2^32 or more to uint32_t is undefined, so such values are caught
    // before the cast.
    if (v >= 4294967295.0f) return mask;
    return uint64_t(uint32_t(v)) & mask;
}

// The three fields of the normals of n pixels from their gradients: for each pixel the sums gx
// and gy and normalField of (sx, sy, t) / |(sx, sy, t)|, channel by channel, as the scalar code
// computes them. Four pixels at a time where SSE2 is there: its square root, division and
// comparisons are IEEE single precision, as the scalar operations, so the fields are the same.
void normalFields(const int* gx, const int* gy, int n, float t, const NormalLayout& layout, uint32_t* fields[3]) {
    // Shared by both loops: the scalar one carries on where the vector one stopped, be it for the
    // last one to three pixels or after a break.
    int x = 0;
#ifdef __SSE2__
    // The factor is 1 / 12240, the largest gradient sum there is: the positive weights add up to 3
    // * 16 = 48, times a height of 255. It brings sx and sy into -1..1.
    const __m128 scale = _mm_set1_ps(0.00008169935f), tt = _mm_set1_ps(t * t), tv = _mm_set1_ps(t);
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps(), limit = _mm_set1_ps(2147483648.0f);
    for (; x + 4 <= n; x += 4) {
        const __m128 sx = _mm_mul_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(gx + x))), scale);
        const __m128 sy = _mm_mul_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(gy + x))), scale);
        const __m128 k =
            _mm_div_ps(one, _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(sx, sx), _mm_mul_ps(sy, sy)), tt)));
        const __m128 normal[3] = {_mm_mul_ps(sx, k), _mm_mul_ps(sy, k), _mm_mul_ps(tv, k)};
        bool scalar = false;
        __m128i values[3];
        for (int c = 0; c < 3 && !scalar; ++c) {
            if (layout.shift[c] < 0) continue;
            const __m128 v = _mm_mul_ps(_mm_add_ps(normal[c], one), _mm_set1_ps(float(layout.mask[c]) * 0.5f));
            // Beyond the signed range (never for a finite normal) the scalar rule decides.
            if (_mm_movemask_ps(_mm_cmpge_ps(v, limit)) != 0) scalar = true;
            // Not at least 0 (also NaN): 0; otherwise the truncated value within the mask.
            const __m128i truncated = _mm_and_si128(_mm_cvttps_epi32(v), _mm_set1_epi32(int(layout.mask[c])));
            values[c] = _mm_and_si128(truncated, _mm_castps_si128(_mm_cmpge_ps(v, zero)));
        }
        // Nothing of this group has been stored yet, so the scalar loop redoes it and takes all
        // pixels after it.
        if (scalar) break;
        for (int c = 0; c < 3; ++c)
            if (layout.shift[c] >= 0) _mm_storeu_si128(reinterpret_cast<__m128i*>(fields[c] + x), values[c]);
    }
#endif
    for (; x < n; ++x) {
        const float sx = float(gx[x]) * 0.00008169935f, sy = float(gy[x]) * 0.00008169935f;
        // With t = 0 on a flat spot the root is 0 and k infinite; 0 times infinity is NaN, which
        // normalField turns into 0.
        const float k = 1.0f / std::sqrt(sx * sx + sy * sy + t * t);
        const float normal[3] = {sx * k, sy * k, t * k};
        for (int c = 0; c < 3; ++c)
            if (layout.shift[c] >= 0) fields[c][x] = uint32_t(normalField(normal[c], layout.mask[c]));
    }
}

}  // namespace

// Gives -1 for a result past the limit; allocateImageBlock refuses that with null, so callers need
// only the one null check.
int64_t resultBytes(const Image& image, ImageFormat format) {
    return checkedImageBytes(format, image.width, image.height, image.depth, image.levelCount);
}

// The caller passes one face at a time; depth is the number of slices of a volume. The sum reaches
// at most 8 * 255 = 2040 and the shift truncates: seven 255s and one 254 give 254.
void downsampleBox8(uint8* destination, const uint8* source, int width, int height, int depth, int channels) {
    const BoxStep step(width, height, depth);
    const size_t c = size_t(channels);
    step.forEach([&](size_t o, const size_t* s) {
        for (size_t ch = 0; ch < c; ++ch) {
            unsigned sum = 0;
            for (int k = 0; k < 8; ++k) sum += source[s[k] * c + ch];
            destination[o * c + ch] = uint8(sum >> 3);
        }
    });
}

uint16 packHalf(float f) {
    const uint32_t u = floatToBits(f);
    const uint32_t s = (u >> 16) & 0x8000;
    // Changes the exponent bias from 127 to 15. For 1.0 the stored 127 becomes 15 and the result
    // is 0x3C00.
    int e = int((u >> 23) & 0xFF) - 112;
    uint32_t m = u & 0x7FFFFF;
    if (e <= 0) {
        if (1 - e > 24) return uint16(s);  // below half the smallest denormal
        // A denormal has no implied leading one, so the bit is put back before the shift, and
        // 0x1000 rounds to nearest. 2^-24 has e = -9: 0x800000 >> 10 is 0x2000, and with the
        // rounding >> 13 gives 1. Rounding up to 0x400 yields the smallest normal number, as it
        // should.
        return uint16(s | ((((m | 0x800000) >> (1 - e)) + 0x1000) >> 13));
    }
    // 143 is 255 - 112, the exponent of infinity and NaN.
    if (e == 143) {
        if (m == 0) return uint16(s | 0x7C00);
        uint32_t n = m >> 13;
        // A NaN whose upper ten mantissa bits are 0 would otherwise turn into infinity, so at
        // least one bit is kept.
        return uint16(s | 0x7C00 | (n ? n : 1));
    }
    m += 0x1000;
    // Rounding can carry out of the mantissa, which means the next power of two.
    if (m & 0x800000) {
        m = 0;
        e += 1;
    }
    // Tested after the carry, as that can reach 31: 65520 has e = 30 and mantissa 0x7FF000, rounds
    // up to e = 31 and becomes infinity.
    if (e >= 31) return uint16(s | 0x7C00);
    return uint16(s | (uint32_t(e) << 10) | (m >> 13));
}

float unpackHalf(uint16 h) {
    const uint32_t s = uint32_t(h & 0x8000) << 16;
    int e = (h >> 10) & 31;
    uint32_t m = h & 0x3FF;
    // Exponent 31 maps to 255; the mantissa bits are kept, so NaN stays NaN and infinity stays
    // infinity.
    if (e == 31) return bitsToFloat(s | 0x7F800000 | (m << 13));
    if (e == 0) {
        if (m == 0) return bitsToFloat(s);
        // Every shift of the mantissa lowers the exponent by one. h = 1 needs ten shifts, ending
        // at e = -9 and a float exponent of 103, which is 2^-24.
        e = 1;
        while (!(m & 0x400)) {  // normalise the denormal
            m <<= 1;
            --e;
        }
        // Drops the leading one, which a normal float only implies.
        m &= 0x3FF;
    }
    return bitsToFloat(s | (uint32_t(e + 112) << 23) | (m << 13));
}

void encodeRgbe(float r, float g, float b, uint8 rgbe[4]) {
    float v = r > g ? r : g;
    if (b > v) v = b;
    // Too dark for the format, or NaN: stored as four zeros. This also keeps the division by v
    // below away from zero.
    if (!(v >= 1e-32f)) {
        rgbe[0] = rgbe[1] = rgbe[2] = rgbe[3] = 0;
        return;
    }
    int e;
    // frexp gives a fraction from 0.5 up to but not including 1, so the brightest channel lands in
    // 128..255. For 1.0 it gives 0.5 and e = 1: scale is 128, the byte 128 and the exponent byte
    // 129.
    const float scale = float(std::frexp(v, &e) * 256.0 / v);
    if (e > 127) {  // beyond the format: the largest value it holds
        rgbe[0] = rgbe[1] = rgbe[2] = 255;
        rgbe[3] = 255;
        return;
    }
    // Negative channels become 0, and the cap at 255 keeps the cast to a byte from wrapping.
    auto q = [&](float x) { return uint8(x > 0 ? (x * scale < 255.0f ? int(x * scale) : 255) : 0); };
    rgbe[0] = q(r);
    rgbe[1] = q(g);
    rgbe[2] = q(b);
    rgbe[3] = uint8(e + 128);
}

bool Image::buildMipChain(int levels) {
    if (isCompressedFormat(format) || !pixels || format == NONE || format > RGB10A2) return false;
    // Asking for more than the full chain gives the full chain, and less than one level gives
    // level 0 alone.
    int n = levels < fullChainLength() ? levels : fullChainLength();
    if (n < 1) n = 1;
    if (n != levelCount) {
        const int64_t bytes = checkedImageBytes(format, width, height, depth, n);
        if (bytes < 0) return false;
        // realloc keeps the front of the block, where level 0 lies. On failure the old block is
        // still owned by the image, which is unchanged.
        uint8* p = static_cast<uint8*>(std::realloc(pixels, size_t(bytes) + 1));
        if (!p) return false;
        pixels = p;
        // Must be raised before the loop, since levelData answers null for levels from levelCount
        // on.
        levelCount = n;
    }
    const int faces = depth == 0 ? 6 : 1;
    // Each level is filtered from the one just made, so the order has to be from large to small.
    for (int L = 0; L + 1 < levelCount; ++L) {
        // byteSize counts all six faces of a cube map; divided by them it is the distance from one
        // face to the next.
        const int64_t srcFace = byteSize(L, 1) / faces, dstFace = byteSize(L + 1, 1) / faces;
        for (int face = 0; face < faces; ++face) {
            const uint8* src = levelData(L) + size_t(face) * srcFace;
            uint8* dst = levelData(L + 1) + size_t(face) * dstFace;
            if (format <= RGBA8)
                downsampleBox8(dst, src, levelWidth(L), levelHeight(L), levelDepth(L), channelCount[format]);
            else
                downsampleOther(dst, src, levelWidth(L), levelHeight(L), levelDepth(L), format);
        }
    }
    return true;
}

bool Image::convertTo(ImageFormat newFormat) {
    if (!pixels) return false;
    // Levels and faces lie back to back in the same pixel order in both formats, so a single loop
    // over all pixels converts the whole chain.
    const int64_t count = texelCount(0, levelCount);
    if (format == RGBE8 && (newFormat == RGB32F || newFormat == RGBA32F)) {
        const int c = channelCount[newFormat];
        float* out = reinterpret_cast<float*>(allocateImageBlock(resultBytes(*this, newFormat)));
        if (!out) return false;
        for (int64_t i = 0; i < count; ++i) {
            const vec3 v = decodeRgbe(pixels + size_t(i) * 4);
            float* d = out + size_t(i) * c;
            d[0] = v.x, d[1] = v.y, d[2] = v.z;
            if (c == 4) d[3] = 1.0f;
        }
        std::free(pixels);
        pixels = reinterpret_cast<uint8*>(out);
        format = newFormat;
        return true;
    }
    // RGB10A2 can be a target but not a source. This comes before the test for equal formats, so a
    // packed or compressed image gets false even for its own format.
    if (!isPlainFormat(format) || !(isPlainFormat(newFormat) || newFormat == RGB10A2)) return false;
    if (newFormat == format) return true;

    uint8* out = allocateImageBlock(resultBytes(*this, newFormat));
    if (!out) return false;
    const int sc = channelCount[format], dc = channelCount[newFormat];
    const int sbpp = bytesPerPixel[format], dbpp = bytesPerPixel[newFormat], scb = channelBytes(format);
    if (format == RGB8 && newFormat == RGBA8) {
        for (int64_t i = 0; i < count; ++i) {
            std::memcpy(out + size_t(i) * 4, pixels + size_t(i) * 3, 3);
            out[size_t(i) * 4 + 3] = 255;
        }
    } else {
        for (int64_t i = 0; i < count; ++i) {
            const uint8* s = pixels + size_t(i) * sbpp;
            float v[4] = {0, 0, 0, 1};  // a two-channel source has no blue: 0
            for (int ch = 0; ch < sc; ++ch) v[ch] = readChannel(s + ch * scb, format);
            // One channel is spread to grey: 200 in R8 becomes 200, 200, 200 in RGB8, with alpha
            // at its default of 1.
            if (sc == 1) v[1] = v[2] = v[0];
            // The weights add up to 1, so white stays white and a one-channel source keeps its
            // value apart from rounding.
            if (dc == 1) v[0] = 0.3f * v[0] + 0.59f * v[1] + 0.11f * v[2];
            uint8* d = out + size_t(i) * dbpp;
            if (newFormat == RGB10A2) {
                // Each value is rounded and clamped to its field's maximum, 1023 or 3, so the
                // fields can't overlap.
                const uint32_t word = uint32_t(toUnorm(v[0], 1023.0f)) | (uint32_t(toUnorm(v[1], 1023.0f)) << 10) |
                                      (uint32_t(toUnorm(v[2], 1023.0f)) << 20) | (uint32_t(toUnorm(v[3], 3.0f)) << 30);
                storeWord(d, word, 4);
            } else {
                const int dcb = channelBytes(newFormat);
                for (int ch = 0; ch < dc; ++ch) writeChannel(d + ch * dcb, newFormat, v[ch]);
            }
        }
    }
    std::free(pixels);
    pixels = out;
    format = newFormat;
    return true;
}

bool Image::heightToNormalMap(ImageFormat newFormat, float scaleZ, float levelScaleZ) {
    if (!pixels) return false;
    // toLuminance turns the image itself into R8, which the format test below then accepts.
    if ((format == RGB8 || format == RGBA8) && !toLuminance()) return false;
    NormalLayout layout;
    if (format != R8 || !normalLayout(newFormat, layout)) return false;

    // The x gradient's 5x5 kernel is the outer product of the smoothing (1 4 6 4 1) down the rows
    // and the difference (1 2 0 -2 -1) along them, the y gradient's the other way round: each is
    // taken as a pass along the rows and one down the columns, in integers, so the sums are those
    // of the full kernels exactly (the picture wraps at its edges).
    static const int SMOOTH[5] = {1, 4, 6, 4, 1};
    static const int DIFFERENCE[5] = {1, 2, 0, -2, -1};
    const int outBpp = bytesPerPixel[newFormat];
    uint8* out = allocateImageBlock(resultBytes(*this, newFormat));
    if (!out) return false;
    // The row sums of the five rows around the one being written (rows repeat only in pictures
    // under five rows high) and the wrapped column of each of the five taps of every pixel.
    const std::size_t maxWidth = std::size_t(width);
    // Twenty rows of the full width: five of wrapped columns, five each of difference and smoothed
    // sums, then gx, gy and the three fields. Smaller levels use the front of each part.
    int* scratch = static_cast<int*>(std::malloc(sizeof(int) * maxWidth * 20));
    if (!scratch) {
        std::free(out);
        return false;
    }
    int* const columns = scratch;
    int* const differenceRows = scratch + maxWidth * 5;
    int* const smoothRows = scratch + maxWidth * 10;
    // One row's gradients and fields.
    int* const gx = scratch + maxWidth * 15;
    int* const gy = scratch + maxWidth * 16;
    uint32_t* fields[3] = {reinterpret_cast<uint32_t*>(scratch + maxWidth * 17),
                           reinterpret_cast<uint32_t*>(scratch + maxWidth * 18),
                           reinterpret_cast<uint32_t*>(scratch + maxWidth * 19)};
    const int largest = width > height ? width : height;
    // Ties the slope to the picture's size: with a largest side of 128 t equals scaleZ, with 256
    // half of it. A smaller t tilts the normals further.
    float t = (128.0f / float(largest)) * scaleZ;
    const int faces = depth == 0 ? 6 : 1;
    for (int L = 0; L < levelCount; ++L) {
        const int w = levelWidth(L), h = levelHeight(L);
        // The second % w brings a negative remainder back into range: for x = 0 and w = 8 the taps
        // are columns 6, 7, 0, 1 and 2. With w = 1 all five are column 0.
        for (int x = 0; x < w; ++x)
            for (int j = 0; j < 5; ++j) columns[std::size_t(x) * 5 + std::size_t(j)] = (((x - 2 + j) % w) + w) % w;
        // Every face and every slice of the level is converted as a picture of its own.
        const int pictures = faces * levelDepth(L);
        const uint8* srcLevel = levelData(L);
        // The image still has its old format, so the offset in the new block must be counted with
        // newFormat.
        uint8* dstLevel = out + byteSize(0, L, newFormat);
        for (int pic = 0; pic < pictures; ++pic) {
            const uint8* src = srcLevel + size_t(pic) * w * h;
            uint8* dst = dstLevel + size_t(pic) * w * h * outBpp;
            // Starts anew for every picture, as the sums of another face or slice under the same
            // row number would be wrong.
            int slotRow[5] = {-1, -1, -1, -1, -1};  // the source row each slot holds
            for (int y = 0; y < h; ++y) {
                int rows[5], slots[5];
                for (int i = 0; i < 5; ++i) rows[i] = (((y - 2 + i) % h) + h) % h;
                // Slots whose row is needed again are marked first, so that no new row overwrites
                // one of them. Going from y = 0 to y = 1 with h = 8, the rows 7, 0, 1 and 2 stay
                // and row 3 replaces row 6.
                bool kept[5] = {};
                for (int i = 0; i < 5; ++i) {
                    slots[i] = -1;
                    for (int k = 0; k < 5; ++k)
                        if (slotRow[k] == rows[i]) slots[i] = k;
                    if (slots[i] >= 0) kept[slots[i]] = true;
                }
                for (int i = 0; i < 5; ++i) {
                    if (slots[i] >= 0) continue;
                    // A slot is always free here: at most five different rows are needed and this
                    // one has none yet.
                    int free = 0;
                    while (kept[free]) ++free;
                    kept[free] = true;
                    // In pictures under five rows high a row can occur several times; all its
                    // occurrences share the slot, so it is summed once.
                    for (int k = i; k < 5; ++k)
                        if (rows[k] == rows[i]) slots[k] = free;
                    slotRow[free] = rows[i];
                    const uint8* row = src + size_t(rows[i]) * w;
                    int* difference = differenceRows + std::size_t(free) * maxWidth;
                    int* smooth = smoothRows + std::size_t(free) * maxWidth;
                    // The wrapped columns only where the taps leave the row; in between, the taps
                    // are the neighbours themselves.
                    auto sums = [&](int x, const uint8* taps0, const uint8* taps1, const uint8* taps2,
                                    const uint8* taps3, const uint8* taps4) {
                        const int v0 = *taps0, v1 = *taps1, v2 = *taps2, v3 = *taps3, v4 = *taps4;
                        difference[x] = v0 + 2 * v1 - 2 * v3 - v4;
                        smooth[x] = v0 + 4 * v1 + 6 * v2 + 4 * v3 + v4;
                    };
                    for (int x = 0; x < w; ++x) {
                        // True for no pixel when w is under 5, so narrow levels use the wrapped
                        // columns throughout.
                        if (x >= 2 && x + 2 < w) {
                            const uint8* p = row + x;
                            sums(x, p - 2, p - 1, p, p + 1, p + 2);
                        } else {
                            const int* c = columns + std::size_t(x) * 5;
                            sums(x, row + c[0], row + c[1], row + c[2], row + c[3], row + c[4]);
                        }
                    }
                }
                const int* difference[5];
                const int* smooth[5];
                for (int i = 0; i < 5; ++i) {
                    difference[i] = differenceRows + std::size_t(slots[i]) * maxWidth;
                    smooth[i] = smoothRows + std::size_t(slots[i]) * maxWidth;
                }
                for (int x = 0; x < w; ++x) {
                    // Both sums stay within -12240..12240: 16 times a difference of at most 765,
                    // or 3 times a smoothed sum of at most 4080.
                    int sumX = 0, sumY = 0;
                    for (int i = 0; i < 5; ++i) {
                        sumX += SMOOTH[i] * difference[i][x];
                        sumY += DIFFERENCE[i] * smooth[i][x];
                    }
                    gx[x] = sumX;
                    gy[x] = sumY;
                }
                normalFields(gx, gy, w, t, layout, fields);
                for (int x = 0; x < w; ++x) {
                    uint64_t word = 0;
                    for (int c = 0; c < 3; ++c)
                        if (layout.shift[c] >= 0) word |= uint64_t(fields[c][x]) << layout.shift[c];
                    if (layout.shift[3] >= 0) {
                        // 257 stretches a byte over 16 bits exactly: 255 * 257 = 65535.
                        const uint64_t hv = newFormat == RGBA16 ? uint64_t(src[y * w + x]) * 257 : src[y * w + x];
                        word |= (hv & layout.mask[3]) << layout.shift[3];
                    }
                    storeWord(dst + size_t(y * w + x) * outBpp, word, outBpp);
                }
            }
        }
        // Applied after each level, so level 0 uses t as computed and level 2 has it scaled twice.
        t *= levelScaleZ;
    }
    std::free(scratch);
    std::free(pixels);
    pixels = out;
    format = newFormat;
    return true;
}

bool Image::toLuminance() {
    if (!pixels || (format != RGB8 && format != RGBA8 && format != RGB16 && format != RGBA16)) return false;
    const int64_t count = texelCount(0, levelCount);
    const int c = channelCount[format];
    if (format <= RGBA8) {
        for (int64_t i = 0; i < count; ++i) {
            const uint8* s = pixels + size_t(i) * c;
            // The weights add up to 256 and 128 rounds, so 255, 255, 255 stays 255. Going upwards
            // in place is sound because pixel i is written at or before the place it was read
            // from, never over one still to be read.
            pixels[i] = uint8((77 * s[0] + 151 * s[1] + 28 * s[2] + 128) >> 8);
        }
        format = R8;
    } else {
        uint16* p = reinterpret_cast<uint16*>(pixels);
        for (int64_t i = 0; i < count; ++i) {
            const uint16* s = p + size_t(i) * c;
            // Unsigned arithmetic holds the largest sum, 256 * 65535 + 128.
            p[i] = uint16((77u * s[0] + 151u * s[1] + 28u * s[2] + 128u) >> 8);
        }
        format = R16;
    }
    // The format is already the new one, so byteSize gives the smaller size. If realloc fails the
    // old, larger block remains valid and is kept.
    uint8* shrunk = static_cast<uint8*>(std::realloc(pixels, size_t(byteSize(0, levelCount)) + 1));
    if (shrunk) pixels = shrunk;
    return true;
}
