// Mip chains, format conversion, half floats, normal maps and luminance, with the exact values
// their arithmetic gives.
#include "image/ImageOperations.h"
#include "math/Vector.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The rows pin the edges of packing. 65504 is the largest finite half, and 65520, halfway to the
// next step of 65536, already becomes infinity. Below the normal range the mantissa counts steps
// of 2^-24: 0.00003 * 2^24 is about 503.3, stored as 503 = 0x01F7. Values too small for one step
// become zero but keep their sign, so -1e-20 gives 0x8000.
TEST(HalfFloat, PackedValues) {
    const struct { float f; uint16 h; } rows[] = {
        {1.0f, 0x3C00},      {-2.0f, 0xC000},    {65504.0f, 0x7BFF}, {65520.0f, 0x7C00},
        {0.00003f, 0x01F7},  {1e-15f, 0},        {1e-20f, 0},        {-1e-20f, 0x8000},
        {0.0f, 0},           {-0.0f, 0x8000},    {INFINITY, 0x7C00}, {-INFINITY, 0xFC00},
        {5.9604645e-8f, 0x0001}, {0.5f, 0x3800}, {1.0009766f, 0x3C01},
    };
    for (auto r : rows) {
        EXPECT_EQ(packHalf(r.f), r.h) << r.f;
    }
    // Only the class of the result is pinned here: exponent bits all set and a mantissa that is
    // not zero. A zero mantissa under that exponent would mean infinity.
    const uint16 nan = packHalf(NAN);
    EXPECT_EQ(nan & 0x7C00, 0x7C00);
    EXPECT_NE(nan & 0x3FF, 0);
    // A NaN whose payload sits below the kept bits stays a NaN.
    uint32_t bits = 0x7F800001;
    float lowNan;
    std::memcpy(&lowNan, &bits, 4);
    // The payload 1 lies in the 13 mantissa bits that a half has no room for, so a plain shift
    // would leave 0x7C00, which is infinity. The expected 0x7C01 has a low bit set to keep it a
    // NaN.
    EXPECT_EQ(packHalf(lowNan), 0x7C01);

    // With a zero exponent field the value is the mantissa times 2^-24, so 0x0001 is the smallest
    // positive half and 0x03FF, checked below, is 1023 of those steps.
    EXPECT_EQ(unpackHalf(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(unpackHalf(0x3C00), 1.0f);
    EXPECT_EQ(unpackHalf(0xFC00), -INFINITY);
    EXPECT_TRUE(std::isnan(unpackHalf(0x7E00)));
    EXPECT_EQ(unpackHalf(0x03FF), std::ldexp(1023.0f, -24));
    // Every finite half survives a round trip.
    for (uint32_t h = 0; h < 0x10000; ++h) {
        // An exponent of all ones marks infinities and NaNs; these are left out because a NaN's
        // payload need not come back bit for bit. What remains includes both zeros and the
        // subnormals of both signs, compared as bits so that -0 and 0 stay distinct.
        if ((h & 0x7C00) == 0x7C00) continue;
        ASSERT_EQ(packHalf(unpackHalf(uint16(h))), h) << std::hex << h;
    }
}

// Averages drop their fraction: 30 and 41 give 35.5, stored as 35. A change to rounding would
// break the stored bytes here and in the chain below.
TEST(BoxFilter, RowAndChain) {
    const uint8 row[4] = {10, 20, 30, 41};
    uint8 half[2];
    downsampleBox8(half, row, 4, 1, 1, 1);
    EXPECT_EQ(half[0], 15);
    EXPECT_EQ(half[1], 35);

    Image img;
    img.allocate(RGBA8, 256, 256, 1, 1);
    for (int i = 0; i < 256 * 256 * 4; ++i) img.pixels[i] = uint8((i * 31) ^ (i >> 9));
    // Asking for 127 levels means as many as the size allows. 256 halves to 1 in eight steps, so
    // the chain ends at nine levels.
    ASSERT_TRUE(img.buildMipChain(127));
    EXPECT_EQ(img.levelCount, 9);
    const uint8* l7 = img.levelData(7);
    const uint8* l8 = img.levelData(8);
    // Level 7 is 2x2, so its four pixels start at bytes 0, 4, 8 and 12. The sum is doubled and
    // divided by eight, which equals the truncated mean of four: a sum of 7 gives 14 >> 3 = 1.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(l8[c], (l7[c] + l7[4 + c] + l7[8 + c] + l7[12 + c]) * 2 >> 3);

    ASSERT_TRUE(img.buildMipChain(3));  // fewer levels drop the rest
    EXPECT_EQ(img.levelCount, 3);
    EXPECT_EQ(img.byteSize(0, 3), (65536 + 16384 + 4096) * 4);
}

// Samples are numbered z * 15 + y * 5 + x, so the first output averages x 0..1, y 0..1, z 0..1: 84
// * 1000 / 8 = 10500. The second takes x 2..3 and gives 12500. Column 4, row 2 and slice 2
// contribute nothing, because each halved size is rounded down.
TEST(BoxFilter, OddSizesStayInsideTheirLevels) {
    // 5x3x3 R16: next level 2x1x1, made of the first 4x2x2 samples only.
    Image img;
    img.allocate(R16, 5, 3, 3, 1);
    uint16* p = reinterpret_cast<uint16*>(img.pixels);
    for (int i = 0; i < 45; ++i) p[i] = uint16(i * 1000);
    ASSERT_TRUE(img.buildMipChain(127));
    ASSERT_EQ(img.levelCount, 3);
    const uint16* l1 = reinterpret_cast<const uint16*>(img.levelData(1));
    EXPECT_EQ(l1[0], (0 + 1 + 5 + 6 + 15 + 16 + 20 + 21) * 1000 / 8);
    EXPECT_EQ(l1[1], (2 + 3 + 7 + 8 + 17 + 18 + 22 + 23) * 1000 / 8);
    const uint16* l2 = reinterpret_cast<const uint16*>(img.levelData(2));
    // Level 1 has one row and one slice, so each of its two samples counts four times in the
    // eight-sample mean: (10500 * 4 + 12500 * 4) / 8 = 11500.
    EXPECT_EQ(l2[0], (l1[0] * 4 + l1[1] * 4) / 8);
}

TEST(BoxFilter, OtherFormats) {
    // Half floats filter as their values, floats as floats, packed words field by field.
    Image h;
    h.allocate(R16F, 2, 2, 1, 1);
    uint16* hp = reinterpret_cast<uint16*>(h.pixels);
    const float hv[4] = {1.0f, 2.0f, 3.0f, 10.0f};
    for (int i = 0; i < 4; ++i) hp[i] = packHalf(hv[i]);
    ASSERT_TRUE(h.buildMipChain(127));
    // The mean is taken of the decoded numbers, (1 + 2 + 3 + 10) / 4 = 4. Averaging the 16-bit
    // patterns would give another value, since the spacing of halves changes with the exponent.
    EXPECT_EQ(unpackHalf(reinterpret_cast<uint16*>(h.levelData(1))[0]), 4.0f);

    Image f;
    f.allocate(RG32F, 2, 1, 1, 1);
    const float fv[4] = {1.0f, -1.0f, 2.0f, 0.5f};
    std::memcpy(f.pixels, fv, 16);
    ASSERT_TRUE(f.buildMipChain(127));
    const float* f1 = reinterpret_cast<const float*>(f.levelData(1));
    // Channels are interleaved and must not mix: the first is the mean of 1 and 2, the second the
    // mean of -1 and 0.5.
    EXPECT_EQ(f1[0], 1.5f);
    EXPECT_EQ(f1[1], -0.25f);

    Image p;
    p.allocate(RGB565, 2, 1, 1, 1);
    const uint16 pv[2] = {uint16((31 << 11) | (10 << 5) | 1), uint16((1 << 11) | (20 << 5) | 4)};
    std::memcpy(p.pixels, pv, 4);
    ASSERT_TRUE(p.buildMipChain(127));
    // Each field is averaged by itself and truncated: (31 + 1) / 2 = 16, (10 + 20) / 2 = 15, (1 +
    // 4) / 2 = 2. Adding whole words would carry bits from one field into its neighbour.
    EXPECT_EQ(reinterpret_cast<uint16*>(p.levelData(1))[0], (16 << 11) | (15 << 5) | 2);

    Image e;
    e.allocate(RGBE8, 2, 1, 1, 1);
    // The two pixels have the same mantissa bytes and differ only in the shared exponent, so a
    // filter that averaged mantissas without decoding them could not arrive at the expected 2.5
    // and 1.25.
    const uint8 ev[8] = {128, 64, 0, 129, 128, 64, 0, 131};  // (1, .5, 0) and (4, 2, 0)
    std::memcpy(e.pixels, ev, 8);
    ASSERT_TRUE(e.buildMipChain(127));
    const vec3 avg = decodeRgbe(e.levelData(1));
    EXPECT_EQ(avg.x, 2.5f);
    EXPECT_EQ(avg.y, 1.25f);
    EXPECT_EQ(avg.z, 0.0f);

    Image dxt;
    dxt.allocate(DXT1, 8, 8, 1, 1);
    uint8* before = dxt.pixels;
    // Block-compressed pixels cannot be box filtered in place. The refusal must leave the level
    // count and even the pixel pointer as they were, so a caller can go on using the image.
    EXPECT_FALSE(dxt.buildMipChain(127));
    EXPECT_EQ(dxt.levelCount, 1);
    EXPECT_EQ(dxt.pixels, before);
}

// A depth of 0 marks a cube, whose six faces lie one after another within each level. Each face is
// filled with its own constant, so a mean that reached into a neighbouring face would show as a
// value other than face * 40.
TEST(BoxFilter, CubeFacesFilterSeparately) {
    Image cube;
    cube.allocate(R8, 2, 2, 0, 1);
    for (int face = 0; face < 6; ++face) std::memset(cube.pixels + face * 4, face * 40, 4);
    ASSERT_TRUE(cube.buildMipChain(127));
    ASSERT_EQ(cube.levelCount, 2);
    for (int face = 0; face < 6; ++face) EXPECT_EQ(cube.levelData(1)[face], face * 40);
}

// One pixel in the source layout and the complete bytes of the converted image. Since whole
// vectors are compared, a result of the wrong length fails as well as one with wrong values.
struct ConvertCase {
    const char* what;
    ImageFormat from;
    std::vector<uint8> source;
    ImageFormat to;
    std::vector<uint8> expected;
};

TEST(Convert, PixelValues) {
    // Writes each number low byte first, as the 16-bit channels are laid out in the pixel block.
    auto le16 = [](std::initializer_list<int> v) {
        std::vector<uint8> b;
        for (int x : v) b.push_back(uint8(x)), b.push_back(uint8(x >> 8));
        return b;
    };
    // Missing alpha is filled with full opacity and missing blue with 0, so RG8 white-ish input
    // has luminance 227, the 77 of full red plus the 150 of full green. Float input is clamped
    // before scaling: 2.0 gives 255, -1.0 gives 0, and 0.5 gives 127.5, rounded up to 128. In
    // RGB10A2 red fills the low ten bits and alpha the top two, hence 0xC00003FF in memory order.
    const ConvertCase cases[] = {
        {"R8 128 to RGBA8", R8, {128}, RGBA8, {128, 128, 128, 255}},
        {"RGB8 red to R8", RGB8, {255, 0, 0}, R8, {77}},
        {"RGB8 to RGBA8", RGB8, {1, 2, 3}, RGBA8, {1, 2, 3, 255}},
        {"RGBA8 to RGBA16", RGBA8, {255, 0, 255, 0}, RGBA16, le16({65535, 0, 65535, 0})},
        {"RGBA8 red to RGB10A2", RGBA8, {255, 0, 0, 255}, RGB10A2, {0xFF, 0x03, 0x00, 0xC0}},
        {"RG8 has no blue", RG8, {255, 255}, RGBA8, {255, 255, 0, 255}},
        {"RG8 luminance without blue", RG8, {255, 255}, R8, {227}},
        {"RGBA16 to R8", RGBA16, le16({65535, 65535, 65535, 0}), R8, {255}},
        {"R8 to R16F", R8, {255}, R16F, le16({0x3C00})},
        {"RGBA16F to RGBA8 clamps", RGBA16F, le16({0x4000, 0xBC00, 0x3800, 0x3C00}), RGBA8, {255, 0, 128, 255}},
    };
    for (const ConvertCase& c : cases) {
        Image img;
        img.allocate(c.from, 1, 1, 1, 1);
        std::memcpy(img.pixels, c.source.data(), c.source.size());
        ASSERT_TRUE(img.convertTo(c.to)) << c.what;
        EXPECT_EQ(img.format, c.to);
        EXPECT_EQ(std::vector<uint8>(img.pixels, img.pixels + img.byteSize(0, 1)), c.expected) << c.what;
    }
}

TEST(Convert, RgbeAndRefusals) {
    Image img;
    img.allocate(RGBE8, 2, 1, 1, 1);
    // The first pixel has exponent byte 129, which makes a mantissa of 128 equal 1.0 and 64 equal
    // 0.5. The second has exponent byte 0, which means black whatever the mantissas hold, so its
    // 255s must decode to zero.
    const uint8 px[8] = {128, 64, 0, 129, 255, 255, 255, 0};
    std::memcpy(img.pixels, px, 8);
    ASSERT_TRUE(img.convertTo(RGBA32F));
    const float* f = reinterpret_cast<const float*>(img.pixels);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[1], 0.5f);
    EXPECT_EQ(f[2], 0.0f);
    EXPECT_EQ(f[3], 1.0f);
    EXPECT_EQ(f[4] + f[5] + f[6], 0.0f);

    // Pairs convertTo turns down: packed words and blocks as a source, RGBE8 to an 8-bit format,
    // and RGBE8, blocks, RGBA4 or NONE as a target. Pixels and format must both be unchanged after
    // a refusal.
    const struct { ImageFormat from, to; } refused[] = {
        {RGBE8, RGBA8}, {RGB565, RGBA8}, {DXT1, RGBA8}, {RGBA8, RGBE8}, {RGBA8, DXT5}, {RGBA8, RGBA4}, {RGBA8, NONE},
    };
    for (auto r : refused) {
        Image i;
        i.allocate(r.from, 4, 4, 1, 1);
        uint8* before = i.pixels;
        EXPECT_FALSE(i.convertTo(r.to)) << imageFormatName(r.from) << " to " << int(r.to);
        EXPECT_EQ(i.pixels, before);
        EXPECT_EQ(i.format, r.from);
    }
    Image same;
    same.allocate(RGBA8, 1, 1, 1, 1);
    uint8* before = same.pixels;
    // Converting to the format the image already has succeeds without a new block, so pointers
    // into the pixels stay valid.
    EXPECT_TRUE(same.convertTo(RGBA8));
    EXPECT_EQ(same.pixels, before);
}

// An operation whose result would pass the largest block an image may hold refuses before it
// allocates or reads a pixel, and leaves the image as it was. (The images claim their sizes over a
// one-byte block: the refusal must come before any pixel is touched.)
TEST(Operations, ResultsPastTheLimitAreRefusedUntouched) {
    // The operations are lambdas without captures, so they convert to plain function pointers and
    // can sit in one table. In the mip chain row level 0 alone is exactly 1 GiB, which is still
    // allowed; it is the added third for the smaller levels that passes the limit.
    const struct {
        const char* what;
        ImageFormat format;
        int w, h;
        bool (*operation)(Image&);
    } rows[] = {
        {"R8 32768^2 to RGBA32F (16 GiB)", R8, 32768, 32768, [](Image& i) { return i.convertTo(RGBA32F); }},
        {"RGBE8 16384x16384 to RGB32F (3 GiB)", RGBE8, 16384, 16384, [](Image& i) { return i.convertTo(RGB32F); }},
        {"R8 32768^2 to an RGBA16 normal map (8 GiB)", R8, 32768, 32768,
         [](Image& i) { return i.heightToNormalMap(RGBA16, 1, 2); }},
        {"R8 32768^2 mip chain (1.33 GiB)", R8, 32768, 32768, [](Image& i) { return i.buildMipChain(127); }},
        {"DXT1 65536^2 decoded to RGBA8 (16 GiB)", DXT1, 65536, 65536, [](Image& i) { return decompressBlocks(i); }},
        {"RGBA4 32768^2 expanded to RGBA8 (4 GiB)", RGBA4, 32768, 32768, [](Image& i) { return expandPacked(i); }},
    };
    for (const auto& r : rows) {
        Image img;
        uint8* block = static_cast<uint8*>(std::malloc(1));
        // The final true hands over the block itself instead of a copy. Copying would read the
        // full claimed size out of a single byte.
        img.assign(block, r.format, r.w, r.h, 1, 1, true);
        EXPECT_FALSE(r.operation(img)) << r.what;
        EXPECT_EQ(img.pixels, block) << r.what;
        EXPECT_EQ(img.format, r.format) << r.what;
        EXPECT_EQ(img.levelCount, 1) << r.what;
    }
}

// Constant heights have no gradient, so the normal is (0, 0, 1). Mapping by (n + 1) * 127.5 with
// truncation gives 127 for x and y and 255 for z. Box filtering keeps a constant, so alpha is 77
// at each level too.
TEST(NormalMap, FlatHeightsPointUp) {
    Image img;
    img.allocate(R8, 256, 256, 1, 1);
    std::memset(img.pixels, 77, 256 * 256);
    ASSERT_TRUE(img.buildMipChain(127));
    ASSERT_TRUE(img.heightToNormalMap(RGBA8, 1.0f, 2.0f));
    EXPECT_EQ(img.format, RGBA8);
    for (int L = 0; L < img.levelCount; ++L) {
        const uint8* p = img.levelData(L);
        const int n = img.levelWidth(L) * img.levelHeight(L);
        // The stride samples the large levels sparsely; levels with fewer than 97 pixels are
        // checked at their first pixel only.
        for (int i = 0; i < n; i += 97) {
            EXPECT_EQ(p[i * 4 + 0], 127);
            EXPECT_EQ(p[i * 4 + 1], 127);
            EXPECT_EQ(p[i * 4 + 2], 255) << "level " << L;
            EXPECT_EQ(p[i * 4 + 3], 77);
        }
    }
}

TEST(NormalMap, EveryFaceOfACubeIsConverted) {
    Image cube;
    cube.allocate(R8, 4, 4, 0, 1);
    // Heights differ by face and end up in alpha, so the alpha value tells which face a converted
    // pixel came from. A conversion that stopped after the first face would fail from face 1 on.
    for (int face = 0; face < 6; ++face) std::memset(cube.pixels + face * 16, 10 + face, 16);
    ASSERT_TRUE(cube.heightToNormalMap(RGBA8, 1.0f, 2.0f));
    for (int face = 0; face < 6; ++face)
        for (int i = 0; i < 16; ++i) {
            const uint8* p = cube.pixels + (face * 16 + i) * 4;
            EXPECT_EQ(p[2], 255);
            EXPECT_EQ(p[3], 10 + face) << face;
        }
}

// The RGBA8 normal of one pixel straight from the definition: the full 5x5 gradient kernels over
// the wrapped picture, normalised with the level's z, each component mapped to 0..255 by
// truncating (n + 1) * 127.5, the height in alpha.
std::array<int, 4> definedNormal(const uint8* picture, int w, int h, int x, int y, float t) {
    static const int KX[5][5] = {{1, 2, 0, -2, -1}, {4, 8, 0, -8, -4}, {6, 12, 0, -12, -6}, {4, 8, 0, -8, -4},
                                 {1, 2, 0, -2, -1}};
    int gx = 0, gy = 0;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            // The remainder of a negative number is negative in C++, so h is added before the
            // second remainder. With h = 3, row -2 becomes -2, then 1.
            const int v = picture[((y - 2 + i) % h + h) % h * w + ((x - 2 + j) % w + w) % w];
            gx += KX[i][j] * v;
            gy += KX[j][i] * v;  // the y kernel is the x kernel transposed
        }
    // The positive weights of a kernel add up to 48, so a gradient reaches at most 48 * 255 =
    // 12240 in size, and the factor brings that to about 1.
    const float sx = float(gx) * 0.00008169935f, sy = float(gy) * 0.00008169935f;
    const float k = 1.0f / std::sqrt(sx * sx + sy * sy + t * t);
    const float n[3] = {sx * k, sy * k, t * k};
    std::array<int, 4> out{};
    for (int c = 0; c < 3; ++c) {
        const float v = (n[c] + 1.0f) * 127.5f;
        // The comparison is false for a NaN, which therefore becomes 0. Converting a NaN to an
        // integer would be undefined.
        out[c] = v >= 0.0f ? int(uint32_t(v) & 255u) : 0;
    }
    out[3] = picture[y * w + x];
    return out;
}

TEST(NormalMap, RandomHeightsGiveTheNormalsOfTheFullKernelsEverywhere) {
    // Pictures lower and narrower than the kernel (rows and columns wrap onto themselves), widths
    // that are no multiple of four, a cube's faces, a volume's slices and mip levels; with a z
    // scale of 0, flat heights have no normal (0 / 0) and give 0 in every component.
    const struct { int w, h, depth, levels; float scaleZ; bool flat; } rows[] = {
        {1, 1, 1, 1, 1.0f, false},  {6, 1, 1, 1, 1.0f, false},   {1, 6, 1, 1, 1.0f, false},
        {3, 2, 1, 2, 1.0f, false},  {7, 4, 1, 3, 0.5f, false},   {5, 5, 1, 1, 2.0f, false},
        {13, 9, 1, 4, 1.0f, false}, {33, 17, 1, 6, 0.01f, false}, {4, 4, 0, 3, 1.0f, false},
        {9, 6, 3, 1, 1.0f, false},  {10, 3, 1, 1, 0.0f, false},  {10, 3, 1, 1, 0.0f, true},
    };
    // A fixed seed makes failures repeatable. The heights come from the top byte, as the low bits
    // of such a generator repeat after short periods.
    uint32_t seed = 7;
    for (const auto& r : rows) {
        Image img;
        ASSERT_TRUE(img.allocate(R8, r.w, r.h, r.depth, r.levels));
        const int64_t bytes = img.byteSize(0, img.levelCount);
        // Random bytes go into each level directly instead of building a chain, so the levels are
        // unrelated and normals computed from the wrong level would not match.
        for (int64_t i = 0; i < bytes; ++i) {
            seed = seed * 1664525u + 1013904223u;
            img.pixels[i] = r.flat ? 90 : uint8(seed >> 24);
        }
        // The conversion replaces the pixels of img, so the heights are kept in a second image for
        // the reference to read.
        Image heights;
        ASSERT_TRUE(heights.allocate(R8, r.w, r.h, r.depth, r.levels));
        std::memcpy(heights.pixels, img.pixels, size_t(bytes));
        ASSERT_TRUE(img.heightToNormalMap(RGBA8, r.scaleZ, 2.0f));
        // Level 0's z comes from the longer side: 7x4 with a scale of 0.5 gives 128 / 7 * 0.5,
        // about 9.14. It doubles after each level below, giving about 18.29 and 36.57 for the next
        // two.
        float t = 128.0f / float(std::max(r.w, r.h)) * r.scaleZ;
        int wrong = 0;
        for (int L = 0; L < img.levelCount; ++L) {
            const int w = img.levelWidth(L), h = img.levelHeight(L);
            // A level holds six pictures for a cube, whose levelDepth is 1, and one per slice for
            // a volume. The kernel wraps inside one picture and never reads the next.
            const int pictures = (r.depth == 0 ? 6 : 1) * heights.levelDepth(L);
            for (int pic = 0; pic < pictures; ++pic) {
                const uint8* picture = heights.levelData(L) + size_t(pic) * w * h;
                const uint8* normals = img.levelData(L) + size_t(pic) * w * h * 4;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const std::array<int, 4> expected = definedNormal(picture, w, h, x, y, t);
                        const uint8* p = normals + (size_t(y) * w + x) * 4;
                        // Mismatches are counted in full, but only the first three of a row are
                        // reported one by one; the check on wrong after the loops gives the total.
                        if (std::array<int, 4>{p[0], p[1], p[2], p[3]} != expected && ++wrong <= 3)
                            ADD_FAILURE() << r.w << "x" << r.h << "x" << r.depth << " level " << L << " picture "
                                          << pic << " (" << x << ", " << y << ")";
                    }
            }
            t *= 2.0f;
        }
        EXPECT_EQ(wrong, 0) << r.w << "x" << r.h << "x" << r.depth;
    }
}

TEST(NormalMap, SlopesLayoutsAndRefusals) {
    // A ramp rising to the right: the kernel's x weights are positive on the left, so x < 0.
    Image ramp;
    ramp.allocate(RGB8, 8, 8, 1, 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) std::memset(ramp.pixels + (y * 8 + x) * 3, 10 + 30 * x, 3);
    // At (3, 3) the kernel covers columns 1 to 5 without wrapping, and the gradient is 16 * (40 +
    // 2 * 70 - 2 * 130 - 160) = -3840, about -0.31 after scaling. The small z scale makes z 128 /
    // 8 * 0.01 = 0.16, so x dominates: x comes out near 13 and z near 185. Alpha is the height 10
    // + 30 * 3 = 100.
    ASSERT_TRUE(ramp.heightToNormalMap(RGBA8, 0.01f, 2.0f));  // reduced to luminance first
    const uint8* p = ramp.pixels + (3 * 8 + 3) * 4;
    EXPECT_LT(p[0], 64);
    EXPECT_EQ(p[1], 127);
    EXPECT_GT(p[2], 128);
    EXPECT_EQ(p[3], 100);

    // The flat normal in each layout: x and y are half the field's maximum, truncated, and z is
    // the maximum. Alpha keeps the top bits of the height 0xAA, which leaves 0xA in four bits and
    // 2 in two bits, or widens it by 257 to 0xAAAA. RG8 stores x and y alone.
    const struct { ImageFormat f; uint64_t flat; int bytes; } layouts[] = {
        {RG8, 0x7F7F, 2},
        {RGB565, (15u << 11) | (31u << 5) | 31u, 2},
        {RGBA4, 7u | (7u << 4) | (15u << 8) | (0xAu << 12), 2},
        {RGB10A2, 511u | (511u << 10) | (1023u << 20) | (2u << 30), 4},
        {RGBA16, 32767ull | (32767ull << 16) | (65535ull << 32) | (uint64_t(0xAA * 257) << 48), 8},
    };
    for (auto l : layouts) {
        Image img;
        img.allocate(R8, 4, 4, 1, 1);
        std::memset(img.pixels, 0xAA, 16);
        ASSERT_TRUE(img.heightToNormalMap(l.f, 1.0f, 2.0f)) << imageFormatName(l.f);
        // The word starts at zero because narrower layouts fill only its low bytes; pixel 5 is (1,
        // 1).
        uint64_t word = 0;
        std::memcpy(&word, img.pixels + 5 * l.bytes, l.bytes);
        EXPECT_EQ(word, l.flat) << imageFormatName(l.f);
    }
    Image img;
    img.allocate(R8, 4, 4, 1, 1);
    // Neither a target without a supported layout, RGB8, nor a float height source, R32F below, is
    // accepted.
    EXPECT_FALSE(img.heightToNormalMap(RGB8, 1.0f, 2.0f));
    EXPECT_EQ(img.format, R8);
    Image f;
    f.allocate(R32F, 4, 4, 1, 1);
    EXPECT_FALSE(f.heightToNormalMap(RGBA8, 1.0f, 2.0f));
}

TEST(Decode, BlockChannelsAndPackedWords) {
    // BC4 with a0 > a1: eight values; with a0 <= a1: six and then 0 and 255. Indices 0..7 in order.
    const uint8 indices[6] = {0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};  // 0,1,2,3,4,5,6,7 twice
    const struct { uint8 a0, a1; uint8 expected[8]; } rows[] = {
        {210, 70, {210, 70, 190, 170, 150, 130, 110, 90}},
        {50, 100, {50, 100, 60, 70, 80, 90, 0, 255}},
    };
    for (const auto& r : rows) {
        Image img;
        img.allocate(ATI1N, 4, 4, 1, 1);
        img.pixels[0] = r.a0;
        img.pixels[1] = r.a1;
        std::memcpy(img.pixels + 2, indices, 6);
        ASSERT_TRUE(decompressBlocks(img));
        EXPECT_EQ(img.format, R8);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(img.pixels[i], r.expected[i % 8]) << int(r.a0) << " " << i;
    }
    // DXT1 with c0 <= c1: the fourth colour is transparent black; a 5x5 level keeps only its pixels.
    Image dxt;
    // A 5x5 level takes 2x2 blocks of 8 bytes, hence the 32 bytes cleared below. Clearing also
    // sets the remaining indices to 0, which selects opaque black.
    dxt.allocate(DXT1, 5, 5, 1, 1);
    std::memset(dxt.pixels, 0, 32);
    for (int b = 0; b < 4; ++b) {
        uint8* blk = dxt.pixels + b * 8;
        blk[2] = 0xFF, blk[3] = 0xFF;  // c1 white, c0 black
        blk[4] = 0xFF;                 // first four pixels index 3
    }
    ASSERT_TRUE(decompressBlocks(dxt));
    EXPECT_EQ(dxt.format, RGBA8);
    EXPECT_EQ(dxt.byteSize(0, 1), 100);
    EXPECT_EQ(std::vector<uint8>(dxt.pixels, dxt.pixels + 4), (std::vector<uint8>{0, 0, 0, 0}));
    // Pixel 4 is the first one of the second block and uses index 3, while pixel 5 starts the
    // second row with index 0. Reading them side by side proves that rows are 5 pixels long and
    // not padded to the 8 of the blocks.
    EXPECT_EQ(std::vector<uint8>(dxt.pixels + 16, dxt.pixels + 24), (std::vector<uint8>{0, 0, 0, 0, 0, 0, 0, 255}));

    Image p;
    p.allocate(RGBA4, 1, 1, 1, 1);
    p.pixels[0] = 0x1F, p.pixels[1] = 0x80;  // red 15, green 1, blue 0, alpha 8
    ASSERT_TRUE(expandPacked(p));
    // Four-bit fields widen by a factor of 17, so 15 becomes 255, 1 becomes 17 and 8 becomes 136.
    EXPECT_EQ(std::vector<uint8>(p.pixels, p.pixels + 4), (std::vector<uint8>{255, 17, 0, 136}));
    Image q;
    q.allocate(RGB10A2, 1, 1, 1, 1);
    const uint32_t word = 0xC00003FF;
    std::memcpy(q.pixels, &word, 4);
    ASSERT_TRUE(expandPacked(q));
    EXPECT_EQ(std::vector<uint8>(q.pixels, q.pixels + 4), (std::vector<uint8>{255, 0, 0, 255}));
    Image r;
    r.allocate(RGBA8, 1, 1, 1, 1);
    // RGBA8 is neither packed nor block-compressed, so both functions return false rather than
    // treat it as already done.
    EXPECT_FALSE(expandPacked(r));
    EXPECT_FALSE(decompressBlocks(r));
}

TEST(Luminance, WeightsAndFormats) {
    // Full red, green and blue give 77, 150 and 28, and white gives 255. The alpha of 9 must not
    // affect the result, and 16-bit input keeps its depth by becoming R16.
    const struct { ImageFormat f; std::vector<uint8> in; std::vector<uint8> out; } rows[] = {
        {RGB8, {255, 255, 255, 0, 0, 255}, {255, 28}},
        {RGBA8, {0, 255, 0, 9, 255, 0, 0, 9}, {150, 77}},
        {RGB16, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, {0xFF, 0xFF, 0, 0}},
    };
    for (const auto& r : rows) {
        Image img;
        img.allocate(r.f, 2, 1, 1, 1);
        std::memcpy(img.pixels, r.in.data(), r.in.size());
        ASSERT_TRUE(img.toLuminance());
        EXPECT_EQ(img.format, r.f == RGB16 ? R16 : R8);
        EXPECT_EQ(std::vector<uint8>(img.pixels, img.pixels + img.byteSize(0, 1)), r.out);
    }
    Image other;
    other.allocate(RG8, 2, 1, 1, 1);
    // Two-channel input is refused here, although convertTo(R8) accepts it and treats blue as 0.
    EXPECT_FALSE(other.toLuminance());
}

}  // namespace
