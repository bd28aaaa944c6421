// DDS: the header words we write, format selection on reading, cube maps face-major, the
// top-level-only reads, and files that must fail.
#include "image/Image.h"
#include "image/ImageOperations.h"
#include "tests/image/TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// Checks DDS writing and reading at the level of single bytes. For the writer, an image is filled
// with a pattern and written, and the raw file is compared word by word before it is read back.
// For the reader, ddsHeader builds a 128-byte header, the test appends pixel bytes and the file
// goes through readDds; chainFile does this for whole mip chains. Header words are little-endian,
// which is how this function puts four bytes together, and pixel data starts at offset 128 in both
// directions.
uint32_t word(const Bytes& b, int offset) {
    return uint32_t(b[offset]) | (uint32_t(b[offset + 1]) << 8) | (uint32_t(b[offset + 2]) << 16) |
           (uint32_t(b[offset + 3]) << 24);
}

// Covers the bytes of all levels. The term i * 7 alone repeats every 256 bytes; i / 251 adds one
// every 251 bytes, so bytes 0 and 256 differ (0 and 1) and a block copied to the wrong place shows
// up.
void fillPattern(Image& img) {
    const int n = img.byteSize(0, img.levelCount);
    for (int i = 0; i < n; ++i) img.pixels[i] = uint8(i * 7 + i / 251);
}

// A header as other writers make it; fields by offset.
Bytes ddsHeader(int w, int h, int depth, int mips, uint32_t fourcc, uint32_t bits, uint32_t rmask,
                uint32_t gmask, uint32_t bmask, uint32_t amask, uint32_t caps2) {
    // Magic plus 31 words make 128 bytes. The offsets the tests use follow from this order: height
    // at 12, before width at 16, depth at 24, mip count at 28, pixel format from 76 to 107, caps
    // at 108 and caps2 at 112.
    Bytes b;
    putText(b, "DDS ");
    put32(b, 124);
    // Claims caps, height, width and pixel format but neither the mip count bit (0x20000) nor the
    // depth bit (0x800000). Tests that pass mips therefore also check that the reader takes the
    // count without its flag.
    put32(b, 0x1007);
    put32(b, h);
    put32(b, w);
    put32(b, 0);
    put32(b, depth);
    put32(b, mips);
    for (int i = 0; i < 11; ++i) put32(b, 0);
    put32(b, 32);
    // 4 marks a FourCC format and 0x40 plain RGB. The RGB flag is used even for one-channel and
    // alpha files, so the reader has to decide by bit count and masks rather than by these flags.
    put32(b, fourcc ? 4 : 0x40);
    put32(b, fourcc);
    put32(b, bits);
    put32(b, rmask);
    put32(b, gmask);
    put32(b, bmask);
    put32(b, amask);
    put32(b, 0x1000);
    put32(b, caps2);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    return b;
}

TEST(DdsWrite, NoiseVolumeHeader) {
    Image img;
    img.allocate(R8, 64, 64, 64, 1);
    fillPattern(img);
    const std::string path = scratchPath("volume.dds");
    ASSERT_TRUE(img.writeDds(path.c_str()));
    const Bytes f = readBytes(path);
    // 64 * 64 * 64 one-byte pixels are 262144 bytes after the 128-byte header, with no padding or
    // trailer.
    ASSERT_EQ(f.size(), 128u + 262144u);
    // A volume needs the depth bit 0x800000 in the flags at 8, the complex bit 8 in the caps at
    // 108 and the volume bit 0x200000 at 112. A single level is written as mip count 0, which the
    // read below must turn into levelCount 1.
    const struct { int offset; uint32_t value; } words[] = {
        {4, 124},    {8, 0x801007}, {12, 64},  {16, 64},      {24, 64},       {28, 0}, {76, 32},
        {80, 0x20000}, {84, 0},     {88, 8},   {92, 0xFF},    {96, 0},        {100, 0}, {104, 0},
        {108, 0x1008}, {112, 0x200000},
    };
    EXPECT_EQ(std::memcmp(f.data(), "DDS ", 4), 0);
    for (auto w : words) EXPECT_EQ(word(f, w.offset), w.value) << "offset " << w.offset;
    EXPECT_EQ(std::memcmp(f.data() + 128, img.pixels, 262144), 0);

    Image back;
    ASSERT_TRUE(back.readDds(path.c_str(), 0));
    EXPECT_EQ(back.format, R8);
    EXPECT_EQ(back.depth, 64);
    EXPECT_EQ(back.levelCount, 1);
    EXPECT_EQ(std::memcmp(back.pixels, img.pixels, 262144), 0);
}

TEST(DdsWrite, MipChainRgba8IsStoredBlueFirstAndImageIsUnchanged) {
    Image img;
    img.allocate(RGBA8, 256, 256, 1, 9);
    fillPattern(img);
    // Nine levels from 256x256 down to 1x1 hold 87381 pixels, at 4 bytes each 349524 bytes.
    Bytes before(img.pixels, img.pixels + 349524);
    const std::string path = scratchPath("chain.dds");
    ASSERT_TRUE(img.writeDds(path.c_str()));
    // Red and blue change places in the file, so the writer must work on a copy or undo its
    // exchange; the caller's pixels have to come out as they went in.
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 349524), before);
    const Bytes f = readBytes(path);
    ASSERT_EQ(f.size(), 128u + 349524u);
    // With more than one level the mip count bit 0x20000 joins the flags, and the caps gain the
    // mipmap bit 0x400000 and the complex bit 8.
    EXPECT_EQ(word(f, 8), 0x21007u);
    EXPECT_EQ(word(f, 28), 9u);
    EXPECT_EQ(word(f, 108), 0x401008u);
    EXPECT_EQ(word(f, 80), 0x41u);
    EXPECT_EQ(word(f, 88), 32u);
    EXPECT_EQ(word(f, 92), 0xFF0000u);
    EXPECT_EQ(word(f, 100), 0xFFu);
    EXPECT_EQ(word(f, 104), 0xFF000000u);
    // The first two pixels, the first pixel of level 1 (256 * 256 * 4 = 262144) and the single
    // pixel of level 8, so that an exchange limited to the top level fails here.
    for (int i : {0, 4, 262144, 349520}) {
        EXPECT_EQ(f[128 + i], before[i + 2]);
        EXPECT_EQ(f[128 + i + 1], before[i + 1]);
        EXPECT_EQ(f[128 + i + 2], before[i]);
        EXPECT_EQ(f[128 + i + 3], before[i + 3]);
    }
    Image back;
    ASSERT_TRUE(back.readDds(path.c_str(), 0));
    EXPECT_EQ(back.levelCount, 9);
    EXPECT_EQ(Bytes(back.pixels, back.pixels + 349524), before);
}

TEST(DdsWrite, PixelFormatWordsPerFormat) {
    // Formats with a FourCC leave bit count and masks at 0. RG8 repeats its two masks as blue and
    // alpha: alpha 0xFF00 is what makes a 16-bit file RG8 on reading, where R16 has alpha 0. The
    // read at the end of each round checks that every row can be told from the others.
    const struct { ImageFormat f; uint32_t flags, fourcc, bits, r, g, b, a; } rows[] = {
        {R8, 0x20000, 0, 8, 0xFF, 0, 0, 0},
        {RG8, 0x20001, 0, 16, 0xFF, 0xFF00, 0xFF, 0xFF00},
        {RGB8, 0x40, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0},
        {R16, 0x20000, 0, 16, 0xFFFF, 0, 0, 0},
        {RG16, 4, 34, 0, 0, 0, 0, 0},
        {RGBA16, 4, 36, 0, 0, 0, 0, 0},
        {R16F, 4, 111, 0, 0, 0, 0, 0},
        {RG16F, 4, 112, 0, 0, 0, 0, 0},
        {RGBA16F, 4, 113, 0, 0, 0, 0, 0},
        {R32F, 4, 114, 0, 0, 0, 0, 0},
        {RG32F, 4, 115, 0, 0, 0, 0, 0},
        {RGBA32F, 4, 116, 0, 0, 0, 0, 0},
    };
    for (auto r : rows) {
        Image img;
        img.allocate(r.f, 4, 2, 1, 1);
        fillPattern(img);
        const std::string path = scratchPath("pf.dds");
        ASSERT_TRUE(img.writeDds(path.c_str())) << imageFormatName(r.f);
        const Bytes f = readBytes(path);
        EXPECT_EQ(word(f, 80), r.flags) << imageFormatName(r.f);
        EXPECT_EQ(word(f, 84), r.fourcc) << imageFormatName(r.f);
        EXPECT_EQ(word(f, 88), r.bits) << imageFormatName(r.f);
        EXPECT_EQ(word(f, 92), r.r) << imageFormatName(r.f);
        EXPECT_EQ(word(f, 96), r.g) << imageFormatName(r.f);
        EXPECT_EQ(word(f, 100), r.b) << imageFormatName(r.f);
        EXPECT_EQ(word(f, 104), r.a) << imageFormatName(r.f);
        Image back;
        ASSERT_TRUE(back.readDds(path.c_str(), 0)) << imageFormatName(r.f);
        EXPECT_EQ(back.format, r.f);
        EXPECT_EQ(std::memcmp(back.pixels, img.pixels, img.byteSize(0, 1)), 0) << imageFormatName(r.f);
    }
}

TEST(DdsWrite, UnwritableFormatsCreateNoFile) {
    // A refusal must come before the file is opened for writing, or an empty file would stay
    // behind. The exists check relies on the path being absent when the loop starts.
    for (ImageFormat f : {RGB32F, RGB16, RGB16F, RGBE8, RGB565, RGBA4, RGB10A2, DXT1, DXT5, ATI2N}) {
        Image img;
        img.allocate(f, 8, 8, 1, 1);
        const std::string path = scratchPath("never.dds");
        EXPECT_FALSE(img.writeDds(path.c_str())) << imageFormatName(f);
        EXPECT_FALSE(std::filesystem::exists(path)) << imageFormatName(f);
    }
    // R8 can be written, so the missing folder is the cause of this failure; the writer reports it
    // and does not create folders.
    Image img;
    img.allocate(R8, 4, 4, 1, 1);
    EXPECT_FALSE(img.writeDds(scratchPath("no/such/folder.dds").c_str()));
}

TEST(DdsRead, FormatSelection) {
    // Red and green masks are passed as 0 in each row, so the choice rests on FourCC, bit count,
    // blue mask and alpha mask. A FourCC wins over the bit count, as the ATI2 row shows.
    const struct { const char* what; uint32_t fourcc, bits, bmask, amask; ImageFormat expected; bool swapped; } rows[] = {
        {"8-bit", 0, 8, 0, 0, R8, false},
        {"16-bit alpha 0xFF00", 0, 16, 0xFF, 0xFF00, RG8, false},
        {"16-bit alpha 0xF000", 0, 16, 0x0F, 0xF000, RGBA4, false},
        {"16-bit blue 0x1F", 0, 16, 0x1F, 0, RGB565, false},
        {"16-bit plain", 0, 16, 0, 0, R16, false},
        {"24-bit blue first", 0, 24, 0xFF, 0, RGB8, true},
        {"32-bit red first", 0, 32, 0xFF0000, 0xFF000000, RGBA8, false},
        {"32-bit blue first", 0, 32, 0xFF, 0xFF000000, RGBA8, true},
        {"FourCC 113", 113, 0, 0, 0, RGBA16F, false},
        {"FourCC 34", 34, 0, 0, 0, RG16, false},
        {"FourCC ATI1", 0x31495441, 0, 0, 0, ATI1N, false},
        {"FourCC ATI2 with a swizzle code in the bit count", 0x32495441, 0x59583241, 0, 0, ATI2N, false},
        {"DX10 with bit count 0", 0x30315844, 0, 0, 0, NONE, false},
        {"48 bits", 0, 48, 0, 0, NONE, false},
    };
    for (auto r : rows) {
        Bytes b = ddsHeader(4, 4, 0, 0, r.fourcc, r.bits, 0, 0, r.bmask, r.amask, 0);
        // Not allocated: the fields are set by hand because byteSize is all that is wanted from
        // this image.
        Image probe;
        probe.width = probe.height = 4, probe.depth = 1, probe.levelCount = 1, probe.format = r.expected;
        // Refused formats still get 256 bytes, more than the 96 that 4x4 pixels of 48 bits need,
        // so the refusal cannot be put down to a truncated file.
        const int n = r.expected == NONE ? 256 : probe.byteSize(0, 1);
        for (int i = 0; i < n; ++i) b.push_back(uint8(i));
        const std::string path = scratchPath("sel.dds");
        ASSERT_TRUE(writeBytes(path, b));
        Image img;
        EXPECT_EQ(img.readDds(path.c_str(), 0), r.expected != NONE) << r.what;
        EXPECT_EQ(img.format, r.expected) << r.what;
        if (r.expected == NONE) continue;
        const int c = channelCount[r.expected];
        // The file bytes count up from 0, so a pixel's first byte tells its order. For blue-first
        // RGB8 the second pixel is 3, 4, 5 in the file and must start with 5, that is c + 2, in
        // memory.
        EXPECT_EQ(img.pixels[0], r.swapped ? 2 : 0) << r.what;
        EXPECT_EQ(img.pixels[c], r.swapped ? c + 2 : c) << r.what;
    }
}

// 16-bit RGBA4 files: the image keeps red in bits 0-3 and blue in 8-11 whichever nibble order the
// file's masks give (A4R4G4B4, the Direct3D order, is moved on every level); other masks are kept.
TEST(DdsRead, Rgba4NibbleOrders) {
    // Level 0 (2x2): pure red, green, blue, and a translucent orange; level 1 (1x1): translucent red.
    struct Colour { int r, g, b, a; };
    const Colour colours[5] = {{15, 0, 0, 15}, {0, 15, 0, 15}, {0, 0, 15, 15}, {12, 6, 3, 8}, {9, 0, 0, 4}};
    // Green and alpha stay at bits 4 and 12 in both orders; red and blue move. The orange {12, 6,
    // 3, 8} is 0x8C63 in A4R4G4B4 and has to be read as 0x836C. Inside this test the lambda hides
    // the file-level word function.
    auto word = [](const Colour& c, int redShift, int blueShift) {
        return uint32_t((c.r << redShift) | (c.g << 4) | (c.b << blueShift) | (c.a << 12));
    };
    const struct { const char* what; uint32_t rmask, bmask; int fileRed, fileBlue, readRed, readBlue; } rows[] = {
        {"A4R4G4B4: red 0x0F00, blue 0x000F", 0x0F00, 0x000F, 8, 0, 0, 8},
        {"red 0x000F, blue 0x0F00: as stored", 0x000F, 0x0F00, 0, 8, 0, 8},
        {"other masks with alpha 0xF000: as stored", 0, 0x000F, 8, 0, 8, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        Bytes b = ddsHeader(2, 2, 0, 2, 0, 16, r.rmask, 0x00F0, r.bmask, 0xF000, 0);
        for (const Colour& c : colours) put16(b, word(c, r.fileRed, r.fileBlue));
        const std::string path = scratchPath("rgba4.dds");
        ASSERT_TRUE(writeBytes(path, b));
        Image img;
        ASSERT_TRUE(img.readDds(path.c_str(), 0));
        ASSERT_EQ(img.format, RGBA4);
        ASSERT_EQ(img.levelCount, 2);
        for (int i = 0; i < 5; ++i) {
            // Levels lie one after the other in memory, so index 4 is the 1x1 level 1 at byte 8.
            // It fails if the nibbles are moved on level 0 alone.
            const uint32_t got = uint32_t(img.pixels[2 * i] | (img.pixels[2 * i + 1] << 8));
            EXPECT_EQ(got, word(colours[i], r.readRed, r.readBlue)) << "pixel " << i;
        }
        // Without a red mask the file is kept as stored, with red in bits 8-11. Expanding it would
        // exchange red and blue, so the picture check below does not apply.
        if (r.rmask == 0) continue;
        // Both orders give the same picture: expanded to RGBA8 and through a TGA file, as the image
        // tool converts it, each colour is where it belongs.
        ASSERT_TRUE(expandPacked(img));
        const std::string tga = scratchPath("rgba4.tga");
        ASSERT_TRUE(img.writeTga(tga.c_str()));
        Image back;
        ASSERT_TRUE(back.readTga(tga.c_str()));
        ASSERT_EQ(back.format, RGBA8);
        for (int i = 0; i < 4; ++i) {
            const Colour& c = colours[i];
            const uint8* p = back.pixels + 4 * i;
            // A nibble becomes a byte by multiplying with 17, so 15 gives 255 and 12 gives 204.
            // Just the four pixels of level 0 are compared with the TGA.
            EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{c.r * 17, c.g * 17, c.b * 17, c.a * 17}))
                << "pixel " << i;
        }
    }
}

// A 9-level chain for the top-level-only reads: every level's bytes carry its level number.
Bytes chainFile(ImageFormat f, int size, bool cube, int& levelBytes0) {
    // Used for its size arithmetic, without pixels. The dimensions must be set before
    // fullChainLength is asked, and depth 0 marks a cube map, whose byteSize covers six faces;
    // hence the divisions by faces below.
    Image probe;
    probe.width = probe.height = size, probe.depth = cube ? 0 : 1, probe.format = f;
    const int levels = probe.fullChainLength();
    probe.levelCount = levels;
    const uint32_t fourcc = f == DXT5 ? 0x35545844 : 0;
    // The blue mask 0xFF makes the reader exchange red and blue of RGBA8 files. That leaves the
    // data unchanged here, since the four bytes of each pixel are equal.
    Bytes b = ddsHeader(size, size, 0, levels, fourcc, fourcc ? 0 : 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000,
                        cube ? 0xFE00 : 0);
    const int faces = cube ? 6 : 1;
    for (int face = 0; face < faces; ++face)
        for (int L = 0; L < levels; ++L) {
            const int s = probe.byteSize(L, 1) / faces;
            // Face in the high nibble, level in the low one: face 2, level 3 is 35. Levels go up
            // to 8 for the 256-pixel chains used here, so no two blocks share a value.
            for (int i = 0; i < s; ++i) b.push_back(uint8(face * 16 + L));
        }
    levelBytes0 = probe.byteSize(0, 1) / faces;
    return b;
}

TEST(DdsRead, TopLevelOnlyOfDxt5ChainAndCubeMap) {
    int s0 = 0;
    const std::string path = scratchPath("chain5.dds");
    ASSERT_TRUE(writeBytes(path, chainFile(DXT5, 256, false, s0)));
    Image img;
    ASSERT_TRUE(img.readDds(path.c_str(), DDS_TOP_LEVEL_ONLY));
    EXPECT_EQ(img.levelCount, 1);
    EXPECT_EQ(img.format, DXT5);
    EXPECT_EQ(img.byteSize(0, 1), 64 * 64 * 16);
    // The same Image is read into again, so each read must replace the format, level count and
    // pixels of the one before.
    ASSERT_TRUE(img.readDds(path.c_str(), 0));
    EXPECT_EQ(img.levelCount, 9);
    EXPECT_EQ(img.levelData(8)[0], 8);

    const std::string cubePath = scratchPath("cube.dds");
    ASSERT_TRUE(writeBytes(cubePath, chainFile(RGBA8, 256, true, s0)));
    ASSERT_TRUE(img.readDds(cubePath.c_str(), DDS_TOP_LEVEL_ONLY));
    EXPECT_EQ(img.depth, 0);
    EXPECT_EQ(img.levelCount, 1);
    for (int face = 0; face < 6; ++face) {
        // Each face is followed in the file by its own smaller levels, so the reader has to skip
        // them: face 1 starts 349524 bytes into the file's data but at 262144 in memory. First and
        // last byte together catch a wrong start or length.
        EXPECT_EQ(img.pixels[face * s0], face * 16) << face;
        EXPECT_EQ(img.pixels[face * s0 + s0 - 1], face * 16) << face;
    }
    // All levels: the file's face-major order becomes level-major.
    ASSERT_TRUE(img.readDds(cubePath.c_str(), 0));
    EXPECT_EQ(img.levelCount, 9);
    for (int L : {0, 3, 8})
        for (int face = 0; face < 6; ++face) {
            const int s = img.byteSize(L, 1) / 6;
            EXPECT_EQ(img.levelData(L)[face * s], face * 16 + L);
        }
    // And written back face-major, byte for byte.
    const std::string again = scratchPath("cube2.dds");
    ASSERT_TRUE(img.writeDds(again.c_str()));
    const Bytes a = readBytes(cubePath), b = readBytes(again);
    ASSERT_EQ(a.size(), b.size());
    // The headers are left out because ddsHeader sets fewer flags than the writer does.
    EXPECT_TRUE(std::equal(a.begin() + 128, a.end(), b.begin() + 128));
}

TEST(DdsRead, HostileHeadersFailCleanly) {
    // Each file is meant to break one rule. The wrong magic has its full 64 pixel bytes, the
    // truncated file misses one byte, the cube map has 80 of 96 bytes, and 32768 * 32768 * 4 is 4
    // GiB. The three largest dimensions at 16 bytes a pixel exceed even 64 bits, so the limit has
    // to be checked without a product that wraps.
    const struct { const char* what; Bytes file; } rows[] = {
        {"wrong magic", [] { Bytes b = ddsHeader(4, 4, 0, 0, 0, 32, 0, 0, 0xFF, 0, 0); b[3] = 'X'; b.resize(128 + 64); return b; }()},
        {"short header", Bytes{'D', 'D', 'S', ' ', 124, 0}},
        {"truncated pixels", [] { Bytes b = ddsHeader(4, 4, 0, 0, 0, 32, 0, 0, 0xFF, 0, 0); b.resize(128 + 63); return b; }()},
        {"overflowing size", [] { Bytes b = ddsHeader(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0, 116, 0, 0, 0, 0, 0, 0x200000); b.resize(200); return b; }()},
        {"above 1 GiB", [] { return ddsHeader(32768, 32768, 0, 0, 0, 32, 0, 0, 0xFF, 0, 0); }()},
        {"zero width", [] { Bytes b = ddsHeader(0, 4, 0, 0, 0, 8, 0, 0, 0, 0, 0); b.resize(200); return b; }()},
        {"width past int", [] { Bytes b = ddsHeader(0x80000000u, 1, 0, 0, 0, 8, 0, 0, 0, 0, 0); b.resize(200); return b; }()},
        {"cube map short by one face", [] { Bytes b = ddsHeader(4, 4, 0, 0, 0, 8, 0, 0, 0, 0, 0xFE00); b.resize(128 + 16 * 5); return b; }()},
    };
    for (const auto& r : rows) {
        const std::string path = scratchPath("bad.dds");
        ASSERT_TRUE(writeBytes(path, r.file));
        Image img;
        EXPECT_FALSE(img.readDds(path.c_str(), 0)) << r.what;
        // A failed read into a fresh image must leave no pixels allocated.
        EXPECT_EQ(img.pixels, nullptr) << r.what;
    }
    Image img;
    EXPECT_FALSE(img.readDds(scratchPath("missing.dds").c_str(), 0));
}

TEST(DdsRead, MipCountAboveTheChainIsClamped) {
    // 4x4 allows the levels 4, 2 and 1, so 200 becomes 3. The file holds exactly those 16 + 4 + 1
    // bytes, and the last one, 20, is level 2.
    Bytes b = ddsHeader(4, 4, 0, 200, 0, 8, 0xFF, 0, 0, 0, 0);
    for (int i = 0; i < 16 + 4 + 1; ++i) b.push_back(uint8(i));
    const std::string path = scratchPath("mips.dds");
    ASSERT_TRUE(writeBytes(path, b));
    Image img;
    ASSERT_TRUE(img.readDds(path.c_str(), 0));
    EXPECT_EQ(img.levelCount, 3);
    EXPECT_EQ(img.levelData(2)[0], 20);
}

}  // namespace
