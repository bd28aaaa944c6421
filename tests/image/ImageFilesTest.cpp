// TGA, BMP, PCX, HDR and VTEX from hand-made files; readFile's choice by extension; and the
// readers' behaviour on damaged files: every prefix of a good file, and hostile run lengths.
#include "image/Image.h"
#include "image/ReadFile.h"
#include "tests/image/TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace {

// Builds picture files byte by byte in memory, writes them to scratch paths and hands those paths
// to the Image readers, then compares format, size and pixel bytes with values worked out by hand.
// The per-format builders write a header and append data the caller has already laid out, so a
// case can pair a well-formed header with wrong data. Tables of damaged files expect a false
// return and null pixels. Scratch names are reused, so a case must save its file before it reads,
// and one Image often takes several reads in a row, which also checks that each read replaces what
// the last one left.
Bytes tgaHeader(int mapType, int type, int mapLength, int mapBits, int w, int h, int bits, int descriptor,
                int idLength = 0, int mapFirst = 0) {
    Bytes b = {uint8_t(idLength), uint8_t(mapType), uint8_t(type)};
    put16(b, mapFirst);
    put16(b, mapLength);
    b.push_back(uint8_t(mapBits));
    // The two zeros are the image origin. With no ID the header comes to 18 bytes, the offset at
    // which the write test looks for the first pixel.
    put16(b, 0);
    put16(b, 0);
    put16(b, w);
    put16(b, h);
    b.push_back(uint8_t(bits));
    b.push_back(uint8_t(descriptor));
    // The ID sits between the header and the colour map, so callers append the map and then the
    // pixels to the returned bytes.
    for (int i = 0; i < idLength; ++i) b.push_back('i');
    return b;
}

// The check is EXPECT because ASSERT returns without a value and can't be used in a function that
// returns a string. Callers take c_str() of the returned temporary inside the reading call, which
// is valid until that full expression ends.
std::string save(const char* name, const Bytes& b) {
    const std::string path = scratchPath(name);
    EXPECT_TRUE(writeBytes(path, b));
    return path;
}

// The left operand is taken by value and extended, so neither argument changes and several pieces
// can be chained in file order, as header + map and pixels.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Copies every level, so comparing with an expected list checks the total size as well as the
// values. The image must hold pixels, which is why callers assert the read first.
Bytes pixelsOf(const Image& img) { return Bytes(img.pixels, img.pixels + img.byteSize(0, img.levelCount)); }

TEST(Tga, WriteAndReadBack) {
    Image rgb;
    rgb.allocate(RGB8, 3, 2, 1, 1);
    // The largest value is 17 * 13 = 221, so nothing wraps and all 18 bytes differ; a swapped row
    // or channel can't go unnoticed.
    for (int i = 0; i < 18; ++i) rgb.pixels[i] = uint8(i * 13);
    const std::string path = scratchPath("rgb.tga");
    ASSERT_TRUE(rgb.writeTga(path.c_str()));
    const Bytes f = readBytes(path);
    // 18 bytes of header and 3 * 2 * 3 = 18 bytes of pixels, with nothing after them.
    ASSERT_EQ(f.size(), 18u + 18u);
    EXPECT_EQ(f[2], 2);
    EXPECT_EQ(f[16], 24);
    EXPECT_EQ(f[17], 0);
    // Row 1 starts at 3 * 3 = 9 and its blue is 2 further on, so the first stored byte must be
    // pixels[11] = 143.
    EXPECT_EQ(f[18], rgb.pixels[9 + 2]);  // bottom row first, blue first
    Image back;
    ASSERT_TRUE(back.readTga(path.c_str()));
    EXPECT_EQ(back.format, RGB8);
    EXPECT_EQ(pixelsOf(back), pixelsOf(rgb));

    Image grey;
    grey.allocate(R8, 2, 2, 1, 1);
    const uint8 g[4] = {0, 64, 128, 255};
    std::memcpy(grey.pixels, g, 4);
    // The same path is written again, so this also replaces the longer RGB file from above.
    ASSERT_TRUE(grey.writeTga(path.c_str()));
    ASSERT_TRUE(back.readTga(path.c_str()));
    EXPECT_EQ(back.format, RGB8);  // it carries a colour map
    // The grey value comes back through the map as three equal channels: 64 becomes 64, 64, 64.
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(back.pixels[i * 3 + c], g[i]);

    Image rgba;
    rgba.allocate(RGBA8, 2, 3, 1, 1);
    for (int i = 0; i < 24; ++i) rgba.pixels[i] = uint8(255 - i * 5);
    ASSERT_TRUE(rgba.writeTga(path.c_str()));
    ASSERT_TRUE(back.readTga(path.c_str()));
    EXPECT_EQ(back.format, RGBA8);
    EXPECT_EQ(pixelsOf(back), pixelsOf(rgba));

    Image other;
    // Two channels have no TGA form here: the writer must refuse and must not leave an empty or
    // partial file under the name.
    other.allocate(RG8, 2, 2, 1, 1);
    const std::string never = scratchPath("never.tga");
    EXPECT_FALSE(other.writeTga(never.c_str()));
    EXPECT_FALSE(std::filesystem::exists(never));
}

TEST(Tga, PixelKinds) {
    // 16-bit 0xFFFF reads (248, 248, 248, 255); alpha bit clear gives 0.
    Bytes b = tgaHeader(0, 2, 0, 0, 2, 1, 16, 0);
    put16(b, 0xFFFF);
    // 0x7C00 sets the five red bits and leaves bit 15 clear, giving red 31 and alpha 0. Five-bit
    // values widen by a shift of 3, so 31 becomes 31 * 8 = 248, not 255.
    put16(b, 0x7C00);
    Image img;
    ASSERT_TRUE(img.readTga(save("a.tga", b).c_str()));
    EXPECT_EQ(img.format, RGBA8);
    EXPECT_EQ(pixelsOf(img), (Bytes{248, 248, 248, 255, 248, 0, 0, 0}));

    // 8-bit grey without a map is R8; the ID field is skipped.
    b = tgaHeader(0, 3, 0, 0, 2, 2, 8, 0, 5);
    for (uint8_t v : {1, 2, 3, 4}) b.push_back(v);
    ASSERT_TRUE(img.readTga(save("a.tga", b).c_str()));
    EXPECT_EQ(img.format, R8);
    EXPECT_EQ(pixelsOf(img), (Bytes{3, 4, 1, 2}));  // bottom row first

    // Descriptor bit 5: rows stored top first.
    b = tgaHeader(0, 3, 0, 0, 2, 2, 8, 0x20);
    for (uint8_t v : {1, 2, 3, 4}) b.push_back(v);
    ASSERT_TRUE(img.readTga(save("a.tga", b).c_str()));
    EXPECT_EQ(pixelsOf(img), (Bytes{1, 2, 3, 4}));

    // Colour maps of 16, 24 and 32 bits, with a first index.
    const struct { int bits; Bytes entry0, entry1; } maps[] = {
        {16, {0x1F, 0x7C}, {0xE0, 0x03}},          // 0x7C1F: red 31, blue 31; 0x03E0: green 31
        {24, {1, 2, 3}, {4, 5, 6}},
        {32, {1, 2, 3, 99}, {4, 5, 6, 99}},
    };
    for (const auto& m : maps) {
        // Two entries with a first index of 10 make 10 and 11 the valid pixel values. The pixels
        // below are 11 then 10, so entry1 must come out before entry0; a reader that ignored the
        // first index would look past the map.
        b = tgaHeader(1, 1, 2, m.bits, 2, 1, 8, 0x20, 0, 10);
        b.insert(b.end(), m.entry0.begin(), m.entry0.end());
        b.insert(b.end(), m.entry1.begin(), m.entry1.end());
        b.push_back(11);
        b.push_back(10);
        ASSERT_TRUE(img.readTga(save("m.tga", b).c_str())) << m.bits;
        EXPECT_EQ(img.format, RGB8);
        // In the 16-bit map, pixel 11 picks 0x03E0, pure green, and pixel 10 picks 0x7C1F, red and
        // blue. The wider entries are stored blue first, so they are reversed, and the 99 in a
        // 32-bit entry is dropped because mapped pictures come out as RGB8.
        const Bytes expected = m.bits == 16 ? Bytes{0, 248, 0, 248, 0, 248}
                                            : Bytes{m.entry1[2], m.entry1[1], m.entry1[0], m.entry0[2], m.entry0[1], m.entry0[0]};
        EXPECT_EQ(pixelsOf(img), expected) << m.bits;
    }

    // Run-length packets may cross rows: a run of 3 then 1 literal over a 2x2 image.
    b = tgaHeader(0, 10, 0, 0, 2, 2, 24, 0x20);
    // The top bit of 0x82 marks a run and its low seven bits hold the count less one: 2 + 1 = 3
    // copies. They fill the first row and half of the second, then 0x00 announces one literal
    // pixel.
    for (uint8_t v : {0x82, 1, 2, 3, 0x00, 7, 8, 9}) b.push_back(v);
    ASSERT_TRUE(img.readTga(save("r.tga", b).c_str()));
    EXPECT_EQ(pixelsOf(img), (Bytes{3, 2, 1, 3, 2, 1, 3, 2, 1, 9, 8, 7}));
}

// The image type says only whether the pixels are run-length encoded (bit 3); what they are comes
// from their size and the colour map, whatever type and colour-map type the header gives.
TEST(Tga, EveryImageTypeReadsByPixelSizeAndMap) {
    // The data field holds the map bytes first, where there is a map, and then the pixels. In the
    // 16-bit row 0xFC00 is alpha with red 31 and 0x001F is blue 31 without alpha. Type 32 is 0x20,
    // so bit 3 is clear and the data must be taken as raw, while 0x81 under type 9 is a run of
    // two.
    const struct { const char* what; int mapType, type, mapLength, bits; ImageFormat format; Bytes data, pixels; } rows[] = {
        {"type 1 without a colour map: grey", 0, 1, 0, 8, R8, {1, 2}, {1, 2}},
        {"type 9 without a colour map: grey, run-length", 0, 9, 0, 8, R8, {0x81, 5}, {5, 5}},
        {"type 0", 0, 0, 0, 8, R8, {3, 4}, {3, 4}},
        {"type 2 with 8-bit pixels: grey", 0, 2, 0, 8, R8, {6, 7}, {6, 7}},
        {"type 3 with 24-bit pixels", 0, 3, 0, 24, RGB8, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
        {"type 32 (not run-length by bit 3)", 0, 32, 0, 16, RGBA8, {0x00, 0xFC, 0x1F, 0x00}, {248, 0, 0, 255, 0, 0, 248, 0}},
        {"type 3 with a colour map: its colours", 1, 3, 2, 8, RGB8, {10, 20, 30, 40, 50, 60, 1, 0}, {60, 50, 40, 30, 20, 10}},
        {"colour-map type 2 with a map", 2, 1, 2, 8, RGB8, {10, 20, 30, 40, 50, 60, 0, 1}, {30, 20, 10, 60, 50, 40}},
        {"type 2 with a map and 24-bit pixels: map skipped", 1, 2, 2, 24, RGB8, {9, 9, 9, 9, 9, 9, 1, 2, 3, 4, 5, 6},
         {3, 2, 1, 6, 5, 4}},
    };
    for (const auto& r : rows) {
        Image img;
        // A row with a map uses 24-bit entries, so two entries take 6 bytes before the pixels. The
        // pictures are one row high, so the bottom-first descriptor 0 has no effect on the
        // expected order.
        ASSERT_TRUE(img.readTga(save("t.tga", tgaHeader(r.mapType, r.type, r.mapLength, r.mapLength ? 24 : 0, 2, 1,
                                                        r.bits, 0) + r.data).c_str()))
            << r.what;
        EXPECT_EQ(img.format, r.format) << r.what;
        EXPECT_EQ(pixelsOf(img), r.pixels) << r.what;
    }
}

TEST(Tga, DamagedFilesFail) {
    // Sizes sit just past a limit: 0x84 is a run of 5 for 4 pixels, a literal count byte of 2
    // means 3 pixels for 2, and 47 raw bytes stand where 4 * 4 * 3 = 48 are needed. With first
    // index 5 the value 4 is one too low. The 65535x65535 picture would need about 17 GB of pixels
    // from one byte of data.
    const struct { const char* what; Bytes file; } rows[] = {
        {"index past the map", [] { Bytes b = tgaHeader(1, 1, 2, 24, 1, 1, 8, 0); for (int i = 0; i < 6; ++i) b.push_back(0); b.push_back(2); return b; }()},
        {"index below the first index", [] { Bytes b = tgaHeader(1, 1, 2, 24, 1, 1, 8, 0, 0, 5); for (int i = 0; i < 6; ++i) b.push_back(0); b.push_back(4); return b; }()},
        {"run past the image", [] { Bytes b = tgaHeader(0, 11, 0, 0, 2, 2, 8, 0); b.push_back(0x84); b.push_back(1); return b; }()},
        {"literal past the image", [] { Bytes b = tgaHeader(0, 11, 0, 0, 2, 1, 8, 0); for (uint8_t v : {2, 1, 2, 3}) b.push_back(v); return b; }()},
        {"packets end early", [] { Bytes b = tgaHeader(0, 11, 0, 0, 4, 4, 8, 0); b.push_back(0x81); b.push_back(1); return b; }()},
        {"raw data short", [] { Bytes b = tgaHeader(0, 2, 0, 0, 4, 4, 24, 0); b.resize(b.size() + 47); return b; }()},
        {"pixel size 15", [] { Bytes b = tgaHeader(0, 2, 0, 0, 1, 1, 15, 0); b.resize(b.size() + 2); return b; }()},
        {"colour-map entries of 8 bits", [] { Bytes b = tgaHeader(1, 1, 2, 8, 1, 1, 8, 0); b.resize(b.size() + 3); return b; }()},
        {"type 9 without a map, packets end early", [] { Bytes b = tgaHeader(0, 9, 0, 0, 2, 2, 8, 0); b.push_back(0x81); b.push_back(1); return b; }()},
        {"zero width", [] { Bytes b = tgaHeader(0, 3, 0, 0, 0, 1, 8, 0); b.resize(b.size() + 2); return b; }()},
        {"19 bytes claiming 65535x65535 RLE", [] { Bytes b = tgaHeader(0, 10, 0, 0, 65535, 65535, 32, 0); b.push_back(0xFF); return b; }()},
    };
    for (const auto& r : rows) {
        Image img;
        EXPECT_FALSE(img.readTga(save("bad.tga", r.file).c_str())) << r.what;
        // A false return isn't enough: the image must be left without pixels, including when
        // decoding had already begun, as with packets that end early.
        EXPECT_EQ(img.pixels, nullptr) << r.what;
    }
}

// The caller passes rows already padded to a multiple of four bytes. The number of palette entries
// written and the colour count stated in the header are separate arguments, so 256 entries can go
// with a stated 0, which in BMP means the full table for the bit depth.
Bytes bmpFile(int w, int h, int bits, int paletteEntries, uint32_t colorsUsed, uint32_t compression,
              const Bytes& rows) {
    Bytes b;
    putText(b, "BM");
    // 54 is the 14-byte file header plus the 40-byte info header. Three palette entries of four
    // bytes move the pixel data to 54 + 12 = 66.
    const uint32_t offset = 54 + paletteEntries * 4;
    put32(b, offset + uint32_t(rows.size()));
    put32(b, 0);
    put32(b, offset);
    put32(b, 40);
    put32(b, uint32_t(w));
    // The cast keeps the bit pattern of a negative height, so -2 is stored as 0xFFFFFFFE and reads
    // back as -2, the mark of rows stored top first.
    put32(b, uint32_t(h));
    put16(b, 1);
    put16(b, bits);
    put32(b, compression);
    put32(b, uint32_t(rows.size()));
    put32(b, 2835);
    put32(b, 2835);
    put32(b, colorsUsed);
    put32(b, 0);
    // The three colour bytes follow different rules, so a mix-up of channels shows: entry 1 is
    // blue 1, green 2, red 254.
    for (int i = 0; i < paletteEntries; ++i) {
        b.push_back(uint8_t(i));        // blue
        b.push_back(uint8_t(i * 2));    // green
        b.push_back(uint8_t(255 - i));  // red
        b.push_back(0);
    }
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

TEST(Bmp, RowsPaddingAndOrientation) {
    // 3x2 24-bit: rows of 9 bytes padded to 12; the first stored row is the bottom one.
    Bytes rows;
    for (int r = 0; r < 2; ++r) {
        for (int i = 0; i < 9; ++i) rows.push_back(uint8_t(r * 100 + i));
        // The filler differs from all the pixel values, which run 0 to 8 and 100 to 108, so
        // padding read as pixels would shift the second row and show up.
        for (int i = 0; i < 3; ++i) rows.push_back(0xEE);
    }
    Image img;
    ASSERT_TRUE(img.readBmp(save("a.bmp", bmpFile(3, 2, 24, 0, 0, 0, rows)).c_str()));
    EXPECT_EQ(img.format, RGB8);
    EXPECT_EQ(img.width, 3);
    EXPECT_EQ(img.height, 2);
    EXPECT_EQ(img.pixels[9 + 0], 2);  // file's first row, pixel 0 as R, G, B, in the bottom row
    EXPECT_EQ(img.pixels[9 + 2], 0);
    // The second stored row begins 100, 101, 102 in blue, green, red order, so the top-left red is
    // 102.
    EXPECT_EQ(img.pixels[0], 102);

    // Negative height: stored top first.
    ASSERT_TRUE(img.readBmp(save("a.bmp", bmpFile(3, -2, 24, 0, 0, 0, rows)).c_str()));
    // The sign is only a storage mark: the image must report 2 rows, and the same bytes now put
    // the first stored row on top.
    EXPECT_EQ(img.height, 2);
    EXPECT_EQ(img.pixels[0], 2);

    // 8-bit with a short colour table (biClrUsed 3).
    Bytes idx = {0, 1, 2, 0};
    ASSERT_TRUE(img.readBmp(save("p.bmp", bmpFile(3, 1, 8, 3, 3, 0, idx)).c_str()));
    EXPECT_EQ(pixelsOf(img), (Bytes{255, 0, 0, 254, 2, 1, 253, 4, 2}));

    // 32-bit keeps the fourth byte as alpha.
    Bytes px = {1, 2, 3, 4};
    ASSERT_TRUE(img.readBmp(save("q.bmp", bmpFile(1, 1, 32, 0, 0, 0, px)).c_str()));
    EXPECT_EQ(img.format, RGBA8);
    EXPECT_EQ(pixelsOf(img), (Bytes{3, 2, 1, 4}));
}

TEST(Bmp, DamagedFilesFail) {
    // The 8-bit and 4-bit rows carry their full palette and pixel bytes, so their kind is what
    // must be refused, not a shortage of data. The short file has 20 of 2 * 12 = 24 bytes. In the
    // huge one the width alone times 3 passes 32 bits, so size sums must be done in a wider type.
    const struct { const char* what; Bytes file; } rows[] = {
        {"8-bit compressed", bmpFile(2, 2, 8, 256, 0, 1, Bytes(8))},
        {"4-bit", bmpFile(2, 2, 4, 16, 0, 0, Bytes(8))},
        {"short rows", bmpFile(3, 2, 24, 0, 0, 0, Bytes(20))},
        {"huge and short", bmpFile(0x7FFFFFFF, 0x7FFFFFFF, 24, 0, 0, 0, Bytes(4))},
        {"wrong magic", [] { Bytes b = bmpFile(1, 1, 24, 0, 0, 0, Bytes(4)); b[0] = 'X'; return b; }()},
    };
    for (const auto& r : rows) {
        Image img;
        EXPECT_FALSE(img.readBmp(save("bad.bmp", r.file).c_str())) << r.what;
        EXPECT_EQ(img.pixels, nullptr) << r.what;
    }
}

// The caller passes the run-length data already encoded, and lineBytes counts one plane's line
// including padding. With the palette flag a marker byte 12 and 256 * 3 = 768 colour bytes follow,
// 769 in all at the end of the file.
Bytes pcxFile(int w, int h, int planes, int lineBytes, const Bytes& runs, bool palette) {
    Bytes b(128, 0);
    b[0] = 10;
    b[1] = 5;
    b[2] = 1;
    b[3] = 8;
    // The header stores the last column and row, not the size, and the first ones stay 0 from the
    // initial fill. Two bytes hold at most 65535, so 65536 is the largest width or height that can
    // be written.
    b[8] = uint8_t(w - 1), b[9] = uint8_t((w - 1) >> 8);
    b[10] = uint8_t(h - 1), b[11] = uint8_t((h - 1) >> 8);
    b[65] = uint8_t(planes);
    b[66] = uint8_t(lineBytes), b[67] = uint8_t(lineBytes >> 8);
    b.insert(b.end(), runs.begin(), runs.end());
    if (palette) {
        b.push_back(12);
        for (int i = 0; i < 256; ++i) {
            // Red equals the index, so a test can read the decoded index straight from the red
            // channel; green and blue are one and two higher, wrapping at 256.
            b.push_back(uint8_t(i));
            b.push_back(uint8_t(i + 1));
            b.push_back(uint8_t(i + 2));
        }
    }
    return b;
}

TEST(Pcx, PaletteAndPlanesDropLinePadding) {
    // Width 5, 6 bytes per line: the sixth value of every line is dropped. A run (0xC3 = 3 copies).
    Bytes runs = {0xC3, 7, 1, 2, 99, 4, 5, 6, 7, 8, 99};
    Image img;
    ASSERT_TRUE(img.readPcx(save("p.pcx", pcxFile(5, 2, 1, 6, runs, true)).c_str()));
    EXPECT_EQ(img.format, RGB8);
    const uint8 expected[10] = {7, 7, 7, 1, 2, 4, 5, 6, 7, 8};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(img.pixels[i * 3], expected[i]) << i;
    // Pixel 0 has index 7, whose palette entry is 7, 8, 9.
    EXPECT_EQ(img.pixels[1], 8);
    EXPECT_EQ(img.pixels[2], 9);

    // Three planes: red line, green line, blue line per scanline.
    Bytes planes = {1, 2, 0x11, 3, 4, 0x11, 5, 6, 0x11};
    ASSERT_TRUE(img.readPcx(save("q.pcx", pcxFile(2, 1, 3, 3, planes, false)).c_str()));
    EXPECT_EQ(pixelsOf(img), (Bytes{1, 3, 5, 2, 4, 6}));
}

TEST(Pcx, DamagedFilesFail) {
    // The palette is recognised by the value 12 standing 769 bytes before the end, so cutting one
    // byte moves another value into that place. A 2-pixel line with one data byte must not borrow
    // the marker as its second pixel. 0xC5 yields 5 of 48 bytes, and 0xFF at most 63 for a picture
    // of billions of pixels.
    const struct { const char* what; Bytes file; } rows[] = {
        {"runs end early", pcxFile(4, 4, 3, 4, Bytes{0xC5, 1}, false)},
        {"no palette", pcxFile(1, 1, 1, 1, Bytes{1}, false)},
        {"palette cut by one byte", [] { Bytes b = pcxFile(2, 1, 1, 2, Bytes{1, 2}, true); b.pop_back(); return b; }()},
        {"palette without its 0x0C marker", pcxFile(1, 1, 1, 1, Bytes{1}, false) + Bytes(768, 7)},
        {"pixel data running into the marker", pcxFile(2, 1, 1, 2, Bytes{1}, true)},
        {"line shorter than width", pcxFile(4, 1, 3, 3, Bytes(12, 1), false)},
        {"four planes", pcxFile(1, 1, 4, 1, Bytes(4, 1), false)},
        {"65536x65536 from a few bytes", pcxFile(65536, 65536, 3, 65535, Bytes{0xFF, 1}, false)},
    };
    for (const auto& r : rows) {
        Image img;
        EXPECT_FALSE(img.readPcx(save("bad.pcx", r.file).c_str())) << r.what;
        EXPECT_EQ(img.pixels, nullptr) << r.what;
    }
}

// The blank line ends the header text and the resolution line must follow it, height before width.
// The data is appended as given, either flat pixels or encoded scanlines.
Bytes hdrFile(int w, int h, const Bytes& data) {
    Bytes b;
    putText(b, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y ");
    putText(b, std::to_string(h).c_str());
    putText(b, " +X ");
    putText(b, std::to_string(w).c_str());
    b.push_back('\n');
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST(Hdr, FlatAndRunLengthScanlines) {
    // 4 wide is read flat even though the data starts with 2, 2.
    Bytes flat = {2, 2, 0, 4, 10, 20, 30, 128, 1, 1, 1, 1, 5, 6, 7, 8};
    Image img;
    ASSERT_TRUE(img.readHdr(save("f.hdr", hdrFile(4, 1, flat)).c_str()));
    EXPECT_EQ(img.format, RGBE8);
    EXPECT_EQ(pixelsOf(img), flat);

    // 8 wide, two encoded scanlines: runs and literals per channel.
    Bytes rle;
    for (int row = 0; row < 2; ++row) {
        // An encoded scanline opens with 2, 2 and the width as two bytes, high byte first: 0, 8.
        for (uint8_t v : {2, 2, 0, 8}) rle.push_back(v);
        // The four channels are stored one after another, each filling the whole width: a count
        // above 128 is a run of count - 128 and a smaller one gives literals, so 5 + 3 = 8.
        for (int c = 0; c < 4; ++c) {
            rle.push_back(128 + 5);  // a run of 5
            rle.push_back(uint8_t(c * 10 + row));
            rle.push_back(3);        // 3 literals
            for (int i = 0; i < 3; ++i) rle.push_back(uint8_t(100 + c * 10 + i));
        }
    }
    ASSERT_TRUE(img.readHdr(save("r.hdr", hdrFile(8, 2, rle)).c_str()));
    EXPECT_EQ(img.width, 8);
    EXPECT_EQ(img.height, 2);
    // Memory has the channels interleaved again. For row 1 and channel 2, x = 2 lies in the run
    // and gives 21, while x = 6 is the second literal, 100 + 20 + 1 = 121.
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(img.pixels[(row * 8 + x) * 4 + c], x < 5 ? c * 10 + row : 100 + c * 10 + (x - 5));
}

TEST(Hdr, DamagedFilesFail) {
    // Puts a correct head for width 8 before the given bytes, so a case fails on its counts and
    // not on the head.
    auto scan = [](std::initializer_list<int> bytes) {
        Bytes b = {2, 2, 0, 8};
        for (int v : bytes) b.push_back(uint8_t(v));
        return b;
    };
    // The limits are missed narrowly: 31 of 4 * 2 * 4 = 32 flat bytes, and a run or literals of 9
    // in a row of 8. A count of 0 would make no progress through the row, so it is an error. The
    // absurd height asks for 134217727 * 32 bytes, close to 4 GiB, with a single run as data.
    const struct { const char* what; Bytes file; } rows[] = {
        {"no resolution", [] { Bytes b; putText(b, "#?RADIANCE\n\n+X 4\n"); b.resize(64); return b; }()},
        {"+X before -Y", [] { Bytes b; putText(b, "#?RADIANCE\n\n+X 4 -Y 1\n"); b.resize(64); return b; }()},
        {"flat data short", hdrFile(4, 2, Bytes(31))},
        {"zero count", hdrFile(8, 1, scan({0, 1, 2}))},
        {"run past the row", hdrFile(8, 1, scan({128 + 9, 1}))},
        {"literals past the row", hdrFile(8, 1, scan({9, 1, 2, 3, 4, 5, 6, 7, 8, 9}))},
        {"scanline width differs", [] { Bytes b = {2, 2, 0, 9}; b.resize(64, 130); return hdrFile(8, 1, b); }()},
        {"data ends inside a scanline", hdrFile(8, 1, scan({128 + 8, 1, 128 + 8}))},
        {"absurd height", hdrFile(8, 0x7FFFFFF, scan({128 + 8, 1}))},
    };
    for (const auto& r : rows) {
        Image img;
        EXPECT_FALSE(img.readHdr(save("bad.hdr", r.file).c_str())) << r.what;
        EXPECT_EQ(img.pixels, nullptr) << r.what;
    }
}

// Version 1 headers are 32 bytes; version 2 adds two 32-bit fields, the second being the trailer
// size, for 40. With version 1 the trailer argument is ignored.
Bytes vtexHeader(int version, const char* name, int w, int h, int d, int levels, uint32_t trailer) {
    Bytes b;
    putText(b, "VTEX");
    put32(b, uint32_t(version));
    // The name field is eight bytes padded with zeros. A name of eight letters or more fills it
    // with no terminator, so a reader can't treat it as a C string.
    char n[8] = {};
    std::memcpy(n, name, std::min<size_t>(8, strlen(name)));
    b.insert(b.end(), n, n + 8);
    put32(b, uint32_t(w));
    put32(b, uint32_t(h));
    put32(b, uint32_t(d));
    put32(b, uint32_t(levels));
    if (version == 2) {
        put32(b, 0);
        put32(b, trailer);
    }
    return b;
}

TEST(Vtex, PlainFormatsAndTrailer) {
    Bytes b = vtexHeader(2, "rgba8", 2, 2, 1, 2, 3);
    // Level 0 takes 2 * 2 * 4 = 16 bytes and level 1 one pixel of 4, 20 together; the trailer
    // starts right after them.
    for (int i = 0; i < 20; ++i) b.push_back(uint8_t(i));
    for (uint8_t v : {'a', 'b', 'c'}) b.push_back(v);
    Image img;
    ASSERT_TRUE(img.readVtex(save("a.vtex", b).c_str()));
    EXPECT_EQ(img.format, RGBA8);
    EXPECT_EQ(img.levelCount, 2);
    EXPECT_EQ(img.pixels[19], 19);
    ASSERT_EQ(img.trailerSize, 3);
    EXPECT_EQ(std::memcmp(img.trailerData, "abc", 3), 0);

    for (int version : {1, 2}) {
        b = vtexHeader(version, "R8", 1, 1, 1, 1, 0);
        b.push_back(42);
        ASSERT_TRUE(img.readVtex(save("b.vtex", b).c_str()));
        // The image still holds the three-byte trailer of the file read before, so these checks
        // also show that a new read drops it.
        EXPECT_EQ(img.trailerSize, 0);
        EXPECT_EQ(img.trailerData, nullptr);
        EXPECT_EQ(img.pixels[0], 42);
    }
}

TEST(Vtex, PlanesBecomeBlocks) {
    // Two DXT1 blocks (8x4): colour-0 plane, colour-1 plane, index plane.
    Bytes b = vtexHeader(1, "DXT1", 8, 4, 1, 1, 0);
    for (uint8_t v : {0xA0, 0xA1, 0xB0, 0xB1}) b.push_back(v);              // colour 0 of blocks 0, 1
    for (uint8_t v : {0xC0, 0xC1, 0xD0, 0xD1}) b.push_back(v);              // colour 1
    for (int i = 0; i < 8; ++i) b.push_back(uint8_t(0xE0 + i));             // indices
    Image img;
    ASSERT_TRUE(img.readVtex(save("d.vtex", b).c_str()));
    // Block 1 starts 2 bytes into each colour plane and 4 into the indices, so it gathers B0 B1,
    // D0 D1 and E4 to E7.
    EXPECT_EQ(pixelsOf(img), (Bytes{0xA0, 0xA1, 0xC0, 0xC1, 0xE0, 0xE1, 0xE2, 0xE3,
                                    0xB0, 0xB1, 0xD0, 0xD1, 0xE4, 0xE5, 0xE6, 0xE7}));

    // One ATI2N block: end-0 of both channels, end-1 of both, index groups: a DDS-style block.
    b = vtexHeader(1, "ATI2N", 4, 4, 1, 1, 0);
    // The bytes 1, 2 are the first end points of the two channels and 3, 4 the second ones. Each
    // 8-byte half of the block pairs its own two, 1 with 3 and 2 with 4, before its six index
    // bytes.
    for (uint8_t v : {1, 2, 3, 4}) b.push_back(v);
    for (int i = 0; i < 6; ++i) b.push_back(uint8_t(0x10 + i));
    for (int i = 0; i < 6; ++i) b.push_back(uint8_t(0x20 + i));
    ASSERT_TRUE(img.readVtex(save("e.vtex", b).c_str()));
    EXPECT_EQ(pixelsOf(img), (Bytes{1, 3, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 2, 4, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25}));

    // A compressed cube map: the planes run over the blocks of all six faces of a level.
    b = vtexHeader(1, "DXT1", 4, 4, 0, 1, 0);
    // The plane is the outer loop and the face the inner one, so one face's bytes are spread over
    // three places in the file. Face 3 is written as 48, 48 then 49, 49 then four times 50, and
    // must end up as one block at offset 3 * 8 = 24.
    for (int plane = 0; plane < 3; ++plane)
        for (int face = 0; face < 6; ++face)
            for (int i = 0; i < (plane < 2 ? 2 : 4); ++i) b.push_back(uint8_t(face * 16 + plane));
    ASSERT_TRUE(img.readVtex(save("c.vtex", b).c_str()));
    EXPECT_EQ(img.depth, 0);
    for (int face = 0; face < 6; ++face)
        EXPECT_EQ(Bytes(img.pixels + face * 8, img.pixels + face * 8 + 8),
                  (Bytes(2, uint8_t(face * 16)) + Bytes(2, uint8_t(face * 16 + 1)) + Bytes(4, uint8_t(face * 16 + 2))));

    // DXT5: the colour halves of every level first, then the alpha planes.
    b = vtexHeader(1, "dxt5", 4, 4, 1, 1, 0);
    // The colour half, 0x80 to 0x87, is first in the file but second in a DXT5 block in memory.
    // With one block each plane holds a single piece, so only the halves change places and the
    // bytes within them keep their order.
    for (int i = 0; i < 8; ++i) b.push_back(uint8_t(0x80 + i));
    for (int i = 0; i < 8; ++i) b.push_back(uint8_t(i));
    ASSERT_TRUE(img.readVtex(save("f.vtex", b).c_str()));
    EXPECT_EQ(pixelsOf(img), (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87}));
}

TEST(Vtex, RefusedFiles) {
    // The rows for refused formats carry as many bytes as their pixels need, so size can't be the
    // reason. The short trailer has 1 pixel and 4 of 10 trailer bytes. The overflowing picture
    // needs about 2^67 bytes, more than 64 bits can count, so a wrapped product must not pass for
    // a small size.
    const struct { const char* what; Bytes file; } rows[] = {
        {"version 3", [] { Bytes b = vtexHeader(3, "R8", 1, 1, 1, 1, 0); b.push_back(0); return b; }()},
        {"unknown format name", [] { Bytes b = vtexHeader(1, "BGRA8", 1, 1, 1, 1, 0); b.resize(b.size() + 4); return b; }()},
        {"packed format", [] { Bytes b = vtexHeader(1, "RGB565", 1, 1, 1, 1, 0); b.resize(b.size() + 2); return b; }()},
        {"DXT3", [] { Bytes b = vtexHeader(1, "DXT3", 4, 4, 1, 1, 0); b.resize(b.size() + 16); return b; }()},
        {"pixels short", [] { Bytes b = vtexHeader(1, "RGBA8", 2, 2, 1, 1, 0); b.resize(b.size() + 15); return b; }()},
        {"trailer short", [] { Bytes b = vtexHeader(2, "R8", 1, 1, 1, 1, 10); b.resize(b.size() + 5); return b; }()},
        {"negative width", [] { Bytes b = vtexHeader(1, "R8", -4, 1, 1, 1, 0); b.resize(b.size() + 4); return b; }()},
        {"zero levels", [] { Bytes b = vtexHeader(1, "R8", 1, 1, 1, 0, 0); b.resize(b.size() + 4); return b; }()},
        {"overflowing size", [] { Bytes b = vtexHeader(1, "RGBA32F", 0x7FFFFFFF, 0x7FFFFFFF, 2, 1, 0); b.resize(b.size() + 4); return b; }()},
    };
    for (const auto& r : rows) {
        Image img;
        EXPECT_FALSE(img.readVtex(save("bad.vtex", r.file).c_str())) << r.what;
        EXPECT_EQ(img.pixels, nullptr) << r.what;
    }
}

TEST(ReadFile, ChoosesByExtension) {
    Image src;
    src.allocate(RGB8, 2, 2, 1, 1);
    std::memset(src.pixels, 9, 12);
    ASSERT_TRUE(src.writeTga(scratchPath("picture.TGA").c_str()));
    ASSERT_TRUE(src.writeTga(scratchPath("picture.tga").c_str()));
    // The last dot decides, so the .tar in the middle must not matter.
    ASSERT_TRUE(src.writeDds(scratchPath("archive.tar.dds").c_str()));
    ASSERT_TRUE(src.writeTga(scratchPath("nodot").c_str()));
    // A valid TGA under a PNG name. TGA has no signature at its start, so nothing in the content
    // can override the name, and the read must fail.
    ASSERT_TRUE(src.writeTga(scratchPath("picture.png").c_str()));
    Image img;
    EXPECT_TRUE(img.readFile(scratchPath("picture.TGA").c_str(), 0));
    EXPECT_TRUE(img.readFile(scratchPath("picture.tga").c_str(), 0));
    EXPECT_TRUE(img.readFile(scratchPath("archive.tar.dds").c_str(), 0));
    EXPECT_FALSE(img.readFile(scratchPath("nodot").c_str(), 0));
    EXPECT_FALSE(img.readFile(scratchPath("picture.png").c_str(), 0));
    // The image held a picture from the successful reads above, so null here shows that a failed
    // read lets go of the old pixels.
    EXPECT_EQ(img.pixels, nullptr);
    // A TGA under a DDS name goes to the DDS reader, which refuses it.
    ASSERT_TRUE(src.writeTga(scratchPath("liar.dds").c_str()));
    EXPECT_FALSE(img.readFile(scratchPath("liar.dds").c_str(), 0));
}

// The first bytes choose the reader where they carry a signature, the name where they don't; a
// failed read says why, as the operating system or the format gives it.
TEST(ReadFile, ContentChoosesTheReaderAndFailuresSayWhy) {
    namespace fs = std::filesystem;
    Image src;
    src.allocate(RGB8, 2, 1, 1, 1);
    std::memset(src.pixels, 7, 6);
    const std::string dds = scratchPath("made.dds");
    ASSERT_TRUE(src.writeDds(dds.c_str()));
    const Bytes ddsBytes = readBytes(dds);
    fs::create_directories(scratchPath("folder.png"));
    // The PNG signature and the start of a header chunk that promises 13 bytes but has 3: enough
    // to identify the type, too little to decode.
    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 1, 2, 3};
    // A TGA with a 10-byte ID and no colour map begins 0x0A 0x00 0x01, as a PCX file does: its
    // name keeps it with the TGA reader.
    const Bytes pcxLikeTga = tgaHeader(0, 1, 0, 0, 2, 1, 8, 0, 10) + Bytes{40, 80};
    const struct {
        const char* name;
        Bytes bytes;  // empty: don't write the file
        bool read;
        ImageFileType type;
        const char* why;  // the start of describeReadFailure's phrase
    } rows[] = {
        {"dds-named.tga", ddsBytes, true, ImageFileType::DDS, ""},
        {"dds-without-extension", ddsBytes, true, ImageFileType::DDS, ""},
        {"pcx-like.tga", pcxLikeTga, true, ImageFileType::TGA, ""},
        {"missing.png", {}, false, ImageFileType::UNKNOWN, "No such file or directory"},
        {"folder.png", {}, false, ImageFileType::UNKNOWN, "Is a directory"},
        {"noise.png", {1, 2, 3, 4}, false, ImageFileType::UNKNOWN, "not a format the library reads"},
        {"noise", {1, 2, 3, 4}, false, ImageFileType::UNKNOWN, "not a format the library reads"},
        {"cut.png", png, false, ImageFileType::PNG, "not a valid PNG file: "},
        {"ascii.pbm", {'P', '1', '\n', '1', ' ', '1', '\n', '0', '\n'}, false, ImageFileType::PNM,
         "not a valid PNM file of the kinds read, binary PGM and PPM (P5, P6)"},
        {"short.tga", {1, 2, 3}, false, ImageFileType::TGA, "not a valid TGA file"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = scratchPath(r.name);
        // Empty bytes mark the missing file and the folder. Writing them would create the first
        // and fail on the second.
        if (!r.bytes.empty()) {
            ASSERT_TRUE(writeBytes(path, r.bytes));
        }
        Image img;
        ImageReadResult result;
        EXPECT_EQ(readImageFile(img, path.c_str(), 0, result), r.read);
        EXPECT_EQ(result.type, r.type);
        // The plain method must give the same verdict as the function that reports a reason.
        EXPECT_EQ(img.readFile(path.c_str(), 0), r.read);
        if (r.read) {
            EXPECT_NE(img.pixels, nullptr);
            continue;
        }
        EXPECT_EQ(img.pixels, nullptr);
        // rfind with position 0 can match only at the start, so this is a prefix test. It is
        // needed where the phrase goes on with details, as after the PNG text.
        EXPECT_EQ(describeReadFailure(result).rfind(r.why, 0), 0u) << describeReadFailure(result);
    }
    // The extension hint stands in for a name without one (a picture read from standard input).
    const std::string tga = scratchPath("tga-without-extension");
    ASSERT_TRUE(src.writeTga(tga.c_str()));
    Image img;
    ImageReadResult result;
    // Neither the content nor the name says what the file is, so the same bytes must fail here and
    // succeed once the hint is given.
    EXPECT_FALSE(readImageFile(img, tga.c_str(), 0, result));
    ASSERT_TRUE(readImageFile(img, tga.c_str(), 0, result, ".tga"));
    EXPECT_EQ(img.format, RGB8);
    // Rights are the operating system's word, where they are enforced (not for root).
#ifndef _WIN32
    if (geteuid() != 0) {
        const std::string locked = scratchPath("locked.dds");
        ASSERT_TRUE(writeBytes(locked, ddsBytes));
        // With all permission bits cleared, opening fails for an ordinary user. Root passes such
        // checks, hence the geteuid guard.
        fs::permissions(locked, fs::perms::none);
        EXPECT_FALSE(readImageFile(img, locked.c_str(), 0, result));
        EXPECT_EQ(describeReadFailure(result), "Permission denied");
    }
#endif
}

TEST(Writers, ReplaceWholeFilesAndLeaveNoTemporaries) {
    namespace fs = std::filesystem;
    const fs::path dir = scratchPath("writers");
    fs::create_directories(dir);
    Image img;
    img.allocate(RGB8, 2, 2, 1, 1);
    std::memset(img.pixels, 1, 12);
    const std::string tga = (dir / "shot.tga").string(), dds = (dir / "cache.dds").string();
    ASSERT_TRUE(img.writeTga(tga.c_str()));
    ASSERT_TRUE(img.writeDds(dds.c_str()));
    // The new fill value tells the second write from the first: files written before this hold 1,
    // files written after it hold 2.
    std::memset(img.pixels, 2, 12);
    ASSERT_TRUE(img.writeDds(dds.c_str()));  // replaces the old file
    EXPECT_EQ(readBytes(dds).back(), 2);
    // Exclusive creation never overwrites.
    EXPECT_FALSE(img.writeTga(tga.c_str(), true));
    Image back;
    ASSERT_TRUE(back.readTga(tga.c_str()));
    // The refused write had pixels of value 2 in memory, so 1 proves that the old file is
    // untouched.
    EXPECT_EQ(back.pixels[0], 1);
    // Exclusive mode still creates a file when the name is free.
    EXPECT_TRUE(img.writeTga((dir / "shot2.tga").string().c_str(), true));
    int files = 0;
    // A temporary left behind would show as a foreign extension or raise the count above shot.tga,
    // cache.dds and shot2.tga. The count has to come before folder.dds is made, which would be a
    // fourth entry.
    for (const auto& e : fs::directory_iterator(dir)) {
        ++files;
        EXPECT_TRUE(e.path().extension() == ".tga" || e.path().extension() == ".dds") << e.path();
    }
    EXPECT_EQ(files, 3);
    // A folder is not a picture, whatever its name.
    fs::create_directories(dir / "folder.dds");
    EXPECT_FALSE(back.readFile((dir / "folder.dds").string().c_str(), 0));
}

// Every proper prefix of a good file must fail, with nothing allocated and nothing read past.
TEST(ReadFile, EveryTruncationFails) {
    Image src;
    // Three levels of 5x3, 2x1 and 1x1 give 18 pixels, 72 bytes. The cube below uses depth 0, so
    // cuts also fall between faces and between their levels.
    src.allocate(RGBA8, 5, 3, 1, 3);
    for (int i = 0; i < src.byteSize(0, 3); ++i) src.pixels[i] = uint8(i);
    Image cube;
    cube.allocate(RGB8, 4, 4, 0, 3);
    for (int i = 0; i < cube.byteSize(0, 3); ++i) cube.pixels[i] = uint8(i);
    ASSERT_TRUE(src.writeDds(scratchPath("good.dds").c_str()));
    ASSERT_TRUE(cube.writeDds(scratchPath("cube.dds").c_str()));
    ASSERT_TRUE(src.writeTga(scratchPath("good.tga").c_str()));
    Bytes rle = tgaHeader(0, 10, 0, 0, 3, 3, 24, 0);
    // 0x84 is a run of 5 and 0x03 announces 4 literals, exactly the 9 pixels of a 3x3 image. No
    // byte is spare, so losing even the last one must be noticed.
    for (uint8_t v : {0x84, 1, 2, 3, 0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) rle.push_back(v);
    save("rle.tga", rle);
    Bytes bmpRows(2 * 12, 5);
    save("good.bmp", bmpFile(3, 2, 24, 0, 0, 0, bmpRows));
    // Three planes: a one-plane file finds its palette from the end, so a cut there is not visible.
    save("good.pcx", pcxFile(2, 2, 3, 2, Bytes{0xC4, 7, 1, 2, 3, 4, 0xC2, 9, 5, 6}, false));
    Bytes hdr;
    for (int row = 0; row < 2; ++row) {
        for (uint8_t v : {2, 2, 0, 8}) hdr.push_back(v);
        for (int c = 0; c < 4; ++c) {
            // One run of 8 fills a channel, so a row is 4 + 4 * 2 = 12 bytes and each of them is
            // needed.
            hdr.push_back(128 + 8);
            hdr.push_back(uint8_t(c));
        }
    }
    save("good.hdr", hdrFile(8, 2, hdr));
    Bytes vtex = vtexHeader(2, "DXT5", 4, 4, 1, 1, 2);
    // One DXT5 block of 16 bytes and the 2-byte trailer the header promises, so the last two cuts
    // fall in the trailer.
    vtex.resize(vtex.size() + 18, 3);
    save("good.vtex", vtex);

    for (const char* name : {"good.dds", "cube.dds", "good.tga", "rle.tga", "good.bmp", "good.pcx", "good.hdr", "good.vtex"}) {
        const Bytes whole = readBytes(scratchPath(name));
        Image img;
        // The whole file must read first; otherwise the failures below would prove nothing about
        // the cuts.
        ASSERT_TRUE(img.readFile(scratchPath(name).c_str(), 0)) << name;
        // The extension keeps its dot and is given to the cut file, so formats recognised by name
        // still reach the same reader.
        const std::string ext = std::strrchr(name, '.');
        // Starts with the empty file and stops one byte short of the whole one. At n = 0 the image
        // still holds the good picture, so the null check also covers its release.
        for (size_t n = 0; n < whole.size(); ++n) {
            const std::string cut = scratchPath("cut" + ext);
            ASSERT_TRUE(writeBytes(cut, Bytes(whole.begin(), whole.begin() + long(n))));
            EXPECT_FALSE(img.readFile(cut.c_str(), 0)) << name << " cut to " << n << " bytes";
            EXPECT_EQ(img.pixels, nullptr);
        }
    }
}

}  // namespace

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every picture reader, given a pipe nobody writes to or an endless device under a picture's name,
// fails at once and leaves the image reset: nothing waits for a writer or reads to the end.
TEST(ImageFiles, PipesAndDevicesAreRefusedAtOnce) {
    // The process id keeps test runs going on at the same time from sharing pipes and links.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("velmo-image-special-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // Lambdas without captures convert to plain function pointers, which brings readers with
    // different parameters under one signature. The last row goes through readFile, so the choice
    // of reader is covered too, since it may open the file before any reader does.
    const struct {
        const char* extension;
        bool (*read)(Image&, const char*);
    } readers[] = {
        {".dds", [](Image& img, const char* p) { return img.readDds(p, 0); }},
        {".vtex", [](Image& img, const char* p) { return img.readVtex(p); }},
        {".hdr", [](Image& img, const char* p) { return img.readHdr(p); }},
        {".tga", [](Image& img, const char* p) { return img.readTga(p); }},
        {".bmp", [](Image& img, const char* p) { return img.readBmp(p); }},
        {".pcx", [](Image& img, const char* p) { return img.readPcx(p); }},
        {".dds", [](Image& img, const char* p) { return img.readFile(p, 0); }},
    };
    for (const auto& reader : readers) {
        const std::string pipe = (folder / (std::string("pipe") + reader.extension)).string();
        const std::string device = (folder / (std::string("zero") + reader.extension)).string();
        // Two rows share the .dds extension, so the second finds the pipe and the link already
        // there. mkfifo and create_symlink both fail on an existing name.
        if (!std::filesystem::exists(pipe)) {
            ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        }
        // is_symlink looks at the link itself and not at its target. Reading /dev/zero never
        // reaches an end, so a reader that loads until end of file would not return.
        if (!std::filesystem::is_symlink(device)) std::filesystem::create_symlink("/dev/zero", device);
        for (const std::string& path : {pipe, device}) {
            SCOPED_TRACE(path);
            Image img;
            // Opening a pipe for reading normally blocks until a writer appears, so a reader
            // without a check would hang the test here rather than fail it.
            EXPECT_FALSE(reader.read(img, path.c_str()));
            EXPECT_EQ(img.pixels, nullptr);
        }
    }
    // remove_all deletes symbolic links without following them, so /dev/zero itself is not
    // touched.
    std::filesystem::remove_all(folder);
}

}  // namespace
#endif
