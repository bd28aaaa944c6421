// The six generated textures: what the demo's texture loaders need of them, that they tile, and
// that they come out the same every time.
#include "assets/TextureGenerator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Mean absolute difference of two columns (channel by channel) of level 0.
double columnDifference(const Image& image, int a, int b) {
    // Anything that is not RGB8 is read as one byte per texel, so this suits only the RGB8 and R8
    // images the tests below pass in.
    const int c = image.format == RGB8 ? 3 : 1;
    double sum = 0;
    for (int y = 0; y < image.height; y++)
        for (int k = 0; k < c; k++)
            sum += std::abs(int(image.pixels[(y * image.width + a) * c + k]) - int(image.pixels[(y * image.width + b) * c + k]));
    return sum / double(image.height * c);
}

// The same for two rows.
double rowDifference(const Image& image, int a, int b) {
    const int c = image.format == RGB8 ? 3 : 1;
    double sum = 0;
    // Rows lie contiguously, so x can run over bytes instead of texels and channels: a 4-texel
    // RGB8 row is 12 steps.
    for (int x = 0; x < image.width * c; x++)
        sum += std::abs(int(image.pixels[a * image.width * c + x]) - int(image.pixels[b * image.width * c + x]));
    return sum / double(image.width * c);
}

std::string readAll(const std::string& path) {
    std::string out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened reads as an empty string, which the size check in the caller
    // turns into a failure.
    if (!f) return out;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
    return out;
}

class SurfaceTextures : public ::testing::TestWithParam<Surface> {};

TEST_P(SurfaceTextures, SuitTheLoadersAndTile) {
    Image colour, height;
    buildSurfaceTextures(GetParam(), SURFACE_TEXTURE_SIZE, colour, height);
    for (const Image* image : {&colour, &height}) {
        EXPECT_EQ(image->width, SURFACE_TEXTURE_SIZE);
        EXPECT_EQ(image->height, SURFACE_TEXTURE_SIZE);
        EXPECT_EQ(image->depth, 1);
        EXPECT_EQ(image->levelCount, image->fullChainLength()) << "complete mip chain";
        // The seam where the texture repeats is no rougher than the texture's own texel steps.
        double inner = 0, innerRows = 0;
        // Stops one short of the last column, which gives width - 1 neighbouring pairs; the
        // wrap-around pair is left out because it is measured against this average below.
        for (int i = 0; i + 1 < image->width; i++) inner += columnDifference(*image, i, i + 1);
        for (int i = 0; i + 1 < image->height; i++) innerRows += rowDifference(*image, i, i + 1);
        inner /= image->width - 1;
        innerRows /= image->height - 1;
        // The last column meets column 0 when the texture repeats. The added 1 leaves room for
        // nearly flat images: an inner average of 4 allows a seam below 11, an average of 0 one
        // below 1.
        EXPECT_LT(columnDifference(*image, image->width - 1, 0), 2.5 * inner + 1);
        EXPECT_LT(rowDifference(*image, image->height - 1, 0), 2.5 * innerRows + 1);
    }
    EXPECT_EQ(colour.format, RGB8);
    // Fatal, because the loop below reads one byte per texel.
    ASSERT_EQ(height.format, R8);

    // Heights span a real relief, and the loader's conversion into a normal map accepts them.
    const int n = height.width * height.height;
    int lo = 255, hi = 0;
    for (int i = 0; i < n; i++) {
        lo = std::min(lo, int(height.pixels[i]));
        hi = std::max(hi, int(height.pixels[i]));
    }
    EXPECT_GT(hi - lo, 96);
    // Converts the image in place, so the height range has to be measured before this call.
    EXPECT_TRUE(height.heightToNormalMap(RGBA8, 1.0f, 2.0f));
    EXPECT_EQ(height.format, RGBA8);
}

// The file stems serve as test name suffixes; GoogleTest requires these to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllThree, SurfaceTextures,
                         ::testing::Values(Surface::LightPlanks, Surface::StoneBlocks, Surface::DarkPlanks),
                         [](const auto& info) { return std::string(surfaceFileStem(info.param)); });

TEST(SurfaceTextureFiles, AreTheSameBytesEveryTimeAndReadBack) {
    // The process id keeps test processes that share a working directory out of each other's
    // folders.
    const std::string a = "textures_a_" + std::to_string(getpid()), b = "textures_b_" + std::to_string(getpid());
    for (const std::string& dir : {a, b}) {
        ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
        ASSERT_TRUE(writeSurfaceTextures(dir.c_str()));
    }
    for (const char* stem : {"floor_wood_3", "stone34", "floor_wood_4"}) {
        for (const std::string suffix : {".dds", "Bump.dds"}) {
            const std::string name = std::string("/") + stem + suffix;
            const std::string first = readAll(a + name);
            // A DDS file starts with 128 bytes of magic and header, so more than that means pixel
            // data follows. It also stops two missing files from comparing equal as empty strings.
            ASSERT_GT(first.size(), 128u) << name;
            // Compared inside EXPECT_TRUE so that a mismatch prints the name and not the binary
            // contents.
            EXPECT_TRUE(first == readAll(b + name)) << name << " differs between two runs";
            Image image;
            ASSERT_TRUE(image.readDds((a + name).c_str(), 0)) << name;
            EXPECT_EQ(image.format, suffix == ".dds" ? RGB8 : R8) << name;
            // Ten levels are a full chain from 512 down to 1.
            EXPECT_EQ(image.levelCount, 10) << name;
        }
    }
    EXPECT_EQ(std::system(("rm -rf " + a + " " + b).c_str()), 0);
    // The parent folder is missing too, and the writer has to report that by returning false.
    EXPECT_FALSE(writeSurfaceTextures("no_such_folder/deeper"));
}

}  // namespace
