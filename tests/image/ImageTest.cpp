// The image record: level sizes, byte sizes, offsets, the format tables and the name lookup.
#include "image/Image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// The fields w to levels describe the image, with a depth of 0 for a cube; firstLevel and count
// are the range of levels whose bytes are asked for.
struct SizeCase {
    const char* what;
    ImageFormat format;
    int w, h, d, levels;
    int firstLevel, count;
    int expected;
};

TEST(ImageSize, ByteSizeTable) {
    // Sizes halve rounding down but not below 1, so 5x3 is 15 + 2 + 1 = 18 bytes. The 8x8 row
    // states one level and asks for 20, yet gets four: the range ends at 1x1 and does not depend
    // on levelCount. Blocks are rounded up, so 5x5 ATI2N needs four blocks of 16 bytes and its 2x2
    // level still needs one.
    const SizeCase cases[] = {
        {"256x256 RGBA8, 9 levels", RGBA8, 256, 256, 1, 9, 0, 9, 349524},
        {"5x3 R8 halves to 2x1 then 1x1", R8, 5, 3, 1, 3, 0, 3, 18},
        {"8x8 counts only 4 levels of 20", R8, 8, 8, 1, 1, 0, 20, 64 + 16 + 4 + 1},
        {"64x64 DXT1", DXT1, 64, 64, 1, 1, 0, 1, 2048},
        {"2x2 DXT5 still one block", DXT5, 2, 2, 1, 1, 0, 1, 16},
        {"16x16 RGB8 cube", RGB8, 16, 16, 0, 1, 0, 1, 4608},
        {"volume 4x4x4 R8 levels 1..", R8, 4, 4, 4, 3, 1, 2, 8 + 1},
        {"256x64: level 2 onward", RGBA16F, 256, 64, 1, 9, 2, 1, 64 * 16 * 8},
        {"ATI2N 5x5 two levels", ATI2N, 5, 5, 1, 2, 0, 2, 4 * 16 + 16},
    };
    for (const SizeCase& c : cases) {
        Image img;
        // Only the fields are set and no pixels are allocated, as byteSize works from the
        // dimensions and the format alone.
        img.width = c.w, img.height = c.h, img.depth = c.d, img.levelCount = c.levels, img.format = c.format;
        EXPECT_EQ(img.byteSize(c.firstLevel, c.count), c.expected) << c.what;
    }
}

// Sizes a header may state but no reader accepts (past IMAGE_MAX_BYTES): counted in 64 bits, so
// the checks that refuse them see the true size, never a wrapped one.
TEST(ImageSize, LargeSizesAndOffsetsNear2To31And2To32) {
    // An asFormat of NONE means the image's own format. Rows about where a level starts ask for
    // the bytes of the levels before it, since byteSize(0, n) is the offset of level n. The last
    // row is too large even for 64 bits and must stop at INT64_MAX.
    const struct {
        const char* what;
        ImageFormat format, asFormat;
        int w, h, d, levels, firstLevel, count;
        int64_t expected;
    } cases[] = {
        {"23170^2 RGBA8, just below 2^31", RGBA8, NONE, 23170, 23170, 1, 1, 0, 1, 2147395600},
        {"23171^2 RGBA8, just above 2^31", RGBA8, NONE, 23171, 23171, 1, 1, 0, 1, 2147580964},
        {"16384x8192 RGBE8 as RGBA32F: 2^31", RGBE8, RGBA32F, 16384, 8192, 1, 1, 0, 1, int64_t(1) << 31},
        {"32767x32768 RGBA8, just below 2^32", RGBA8, NONE, 32767, 32768, 1, 1, 0, 1, 4294836224},
        {"level 1 of 32768^2 RGBA8 starts at 2^32", RGBA8, NONE, 32768, 32768, 1, 2, 0, 1, int64_t(1) << 32},
        {"level 2 of 32768^2 RGBA8 starts at 2^32 + 2^30", RGBA8, NONE, 32768, 32768, 1, 3, 0, 2, 5368709120},
        {"whole chain of 32768^2 RGBA8", RGBA8, NONE, 32768, 32768, 1, 16, 0, 16, 5726623060},
        {"131072^2 DXT1 level 0: 2^33", DXT1, NONE, 131072, 131072, 1, 1, 0, 1, int64_t(1) << 33},
        {"16384^2 RGBA8 cube, six faces of 2^30", RGBA8, NONE, 16384, 16384, 0, 1, 0, 1, int64_t(6) << 30},
        {"2^31-1 cubed RGBA32F is held, not wrapped", RGBA32F, NONE, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 1, 0, 1,
         INT64_MAX},
    };
    for (const auto& c : cases) {
        Image img;
        img.width = c.w, img.height = c.h, img.depth = c.d, img.levelCount = c.levels, img.format = c.format;
        EXPECT_EQ(img.byteSize(c.firstLevel, c.count, c.asFormat), c.expected) << c.what;
        const int64_t total = img.byteSize(0, c.levels, c.asFormat);
        // The check covers the whole chain, not just the range in the row, and each of these sizes
        // is past the limit of 1 GiB, so the answer is -1.
        EXPECT_EQ(checkedImageBytes(c.asFormat == NONE ? c.format : c.asFormat, c.w, c.h, c.d, c.levels), -1)
            << c.what << ": " << total << " bytes";
    }
    Image big;
    big.width = big.height = 65536, big.depth = 1, big.format = R8;
    // 65536 * 65536 is exactly 2^32, which a 32-bit count would turn into 0.
    EXPECT_EQ(big.texelCount(0, 1), int64_t(1) << 32);
    EXPECT_EQ(big.byteSize(0, 17), 5726623061);  // 65536^2 down to 1x1
}

TEST(ImageSize, LevelOffsetsAndChainLength) {
    Image img;
    img.allocate(RGBA8, 256, 256, 1, 9);
    EXPECT_EQ(img.levelData(0), img.pixels);
    EXPECT_EQ(img.levelData(1) - img.pixels, 262144);
    // The last level is one RGBA8 pixel, so it starts 4 bytes before the end of the 349524. Level
    // 9 is past levelCount and has no address.
    EXPECT_EQ(img.levelData(8) - img.pixels, 349520);
    EXPECT_EQ(img.levelData(9), nullptr);
    EXPECT_EQ(img.texelCount(0, 9), 349524 / 4);

    // The longest side decides the length, depth included: 4x4x64 has 7 levels because 64 halves
    // to 1 in six steps. An image with no size has a chain of 0.
    const struct { int w, h, d, chain; } chains[] = {{256, 256, 1, 9}, {256, 64, 1, 9}, {1, 1, 1, 1},
                                                     {0, 0, 0, 0}, {5, 3, 1, 3}, {4, 4, 64, 7}};
    for (auto c : chains) {
        Image i;
        i.width = c.w, i.height = c.h, i.depth = c.d;
        EXPECT_EQ(i.fullChainLength(), c.chain) << c.w << "x" << c.h << "x" << c.d;
    }
    Image cube;
    cube.allocate(RGB8, 16, 16, 0, 1);
    // The stored depth of a cube is 0, but a level counts as one slice deep. The six faces enter
    // through the texel and byte counts instead, so one face is byteSize / 6 = 768 bytes and face
    // 2 starts at 1536.
    EXPECT_EQ(cube.levelDepth(0), 1);
    EXPECT_EQ(cube.texelCount(0, 1), 16 * 16 * 6);
    EXPECT_EQ(cube.byteSize(0, 1) / 6 * 2, 1536);  // face 2 of level 0
    EXPECT_EQ(cube.byteSize(0, 1, RGBA32F), 16 * 16 * 16 * 6);  // another format, still a cube
}

TEST(ImageFormats, NamesAndTables) {
    EXPECT_EQ(imageFormatFromName("rgba16f"), RGBA16F);
    // The number itself is pinned, so inserting a format ahead of this one in the enum fails here.
    // Lookup ignores case, and an unknown name gives NONE.
    EXPECT_EQ(imageFormatFromName("RGBA16F"), 12);
    EXPECT_EQ(imageFormatFromName("BGRA8"), NONE);
    EXPECT_EQ(imageFormatFromName("ati2n"), ATI2N);
    EXPECT_EQ(imageFormatFromName("rgb10a2"), RGB10A2);
    EXPECT_EQ(imageFormatFromName(""), NONE);
    for (int f = 0; f < IMAGE_FORMAT_COUNT; ++f) {
        const char* name = imageFormatName(ImageFormat(f));
        // These two values have no name, so a caller must be ready for a null pointer from
        // imageFormatName, yet the channel table still holds 1 for them.
        if (f == 21 || f == 22) {
            EXPECT_EQ(name, nullptr);
            EXPECT_EQ(channelCount[f], 1);
            continue;
        }
        // Stops the test at a missing name, before the null pointer would reach the lookup below.
        ASSERT_NE(name, nullptr) << f;
        EXPECT_EQ(imageFormatFromName(name), f) << name;
    }
    EXPECT_EQ(bytesPerPixel[RGB32F], 12);
    EXPECT_EQ(bytesPerPixel[RGBE8], 4);
    EXPECT_EQ(channelCount[DXT1], 3);
    EXPECT_EQ(channelCount[ATI2N], 2);
    EXPECT_EQ(imageBlockSize(ATI1N), 8);
    EXPECT_EQ(imageBlockSize(DXT3), 16);
}

// Two ways of letting go of storage: releaseStorage drops the pixel and trailer blocks but keeps
// the describing fields, such as the width of 4 and the trailer size of 5, while reset clears
// those as well.
TEST(ImageStorage, ResetAssignAndRelease) {
    Image img;
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(img.format, NONE);
    img.allocate(R8, 4, 4, 1, 3);
    img.trailerSize = 5;
    img.trailerData = static_cast<uint8*>(std::malloc(5));
    img.releaseStorage();
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(img.trailerData, nullptr);
    EXPECT_EQ(img.width, 4);
    EXPECT_EQ(img.trailerSize, 5);
    img.allocate(R8, 4, 4, 1, 3);
    img.trailerData = static_cast<uint8*>(std::malloc(5));
    img.reset();
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(img.trailerData, nullptr);
    EXPECT_EQ(img.width + img.height + img.depth + img.levelCount + img.trailerSize + int(img.format), 0);

    uint8 src[6] = {1, 2, 3, 4, 5, 6};
    // With false the image makes its own copy, which src needs because it lives on the stack. With
    // true, further down, it adopts the very pointer it is given, so that block comes from malloc
    // and the test does not free it.
    img.assign(src, RG8, 3, 1, 1, 1, false);
    ASSERT_NE(img.pixels, src);
    EXPECT_EQ(std::memcmp(img.pixels, src, 6), 0);
    uint8* owned = static_cast<uint8*>(std::malloc(6));
    img.assign(owned, RGB8, 2, 1, 1, 1, true);
    EXPECT_EQ(img.pixels, owned);
}

// The limit is inclusive: 16384x16384 RGBA8 is exactly 2^30 bytes and passes, while one more row
// adds 65536 bytes and is refused. A depth of 0 is valid and means a cube, but a width of 0 gives
// -1, as does a format of NONE.
TEST(ImageSize, CheckedBytesRefusesOverflowAndHugeSizes) {
    EXPECT_EQ(checkedImageBytes(RGBA8, 256, 256, 1, 9), 349524);
    EXPECT_EQ(checkedImageBytes(RGB8, 16, 16, 0, 1), 4608);
    EXPECT_EQ(checkedImageBytes(RGBA32F, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 1), -1);
    EXPECT_EQ(checkedImageBytes(RGBA8, 16384, 16385, 1, 1), -1);  // just over 1 GiB
    EXPECT_EQ(checkedImageBytes(RGBA8, 16384, 16384, 1, 1), int64_t(1) << 30);
    EXPECT_EQ(checkedImageBytes(RGBA8, 0, 4, 1, 1), -1);
    EXPECT_EQ(checkedImageBytes(NONE, 4, 4, 1, 1), -1);
}

}  // namespace
