// Files no one here wrote: pictures made at test time by ImageMagick and netpbm, and the sample
// files of other programs in the shared corpus, decoded by us and compared with ImageMagick's own
// raw decode; files we write, read back by ImageMagick; and the image tool run as a user runs it.
#include "image/Image.h"
#include "image/ImageOperations.h"
#include "tests/image/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>

namespace {

// Compares the image code with independent programs. In most tests a shell command makes a file,
// readFile loads it, ourRgba brings level 0 to RGBA8, and expectClose holds that against the raw
// pixels magickRgba gets from ImageMagick. The corpus tests first check format, size and level
// count against fixed tables, so they have work to do without ImageMagick too. The tool tests
// start the program through a pipe and check its exit status, messages and output files. What
// cannot run because a program or the corpus is absent is skipped, not failed.
const std::string corpus = VELMO_IMAGE_CORPUS;
const std::string tool = VELMO_IMAGE_TOOL;

// Makes a path a single shell word, so that spaces and the [0] frame suffix, which a shell would
// take for a pattern, reach the command unchanged.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// ImageMagick's decode of the first frame as 8-bit RGBA. Its TGA reader only records the
// stored row order as an orientation, so -auto-orient is what puts the rows where they belong.
bool magickRgba(const std::string& path, Bytes& out) {
    const std::string raw = scratchPath("reference.rgba");
    // The same scratch file serves each call. Removing it first means that pixels of an earlier
    // picture cannot pass for this one; the result is read into memory, so two calls in a row do
    // not disturb each other.
    std::filesystem::remove(raw);
    if (!run("convert " + quoted(path + "[0]") + " -auto-orient -depth 8 rgba:" + quoted(raw))) return false;
    out = readBytes(raw);
    return true;
}

// Our pixels of level 0 (first face or slice) as RGBA8, whatever the stored format.
Bytes ourRgba(Image& img) {
    // Works on the caller's image in place, so format and level count must be checked before this
    // call. Blocks are decoded first because the result may have another format, which the next
    // line then looks at.
    const bool decoded = !isCompressedFormat(img.format) || decompressBlocks(img);
    // RGBE8 skips the expansion and goes straight to convertTo.
    const bool expanded = !isPackedFormat(img.format) || img.format == RGBE8 || expandPacked(img);
    EXPECT_TRUE(decoded && expanded);
    EXPECT_TRUE(img.convertTo(RGBA8));
    // Takes width * height pixels from the start of the data, which leaves out the other faces,
    // slices and levels.
    return Bytes(img.pixels, img.pixels + size_t(img.width) * img.height * 4);
}

// Largest channel difference, counting alpha only when asked.
void expectClose(const Bytes& ours, const Bytes& ref, int tolerance, bool alpha, const std::string& what) {
    // The loop below indexes ref by positions in ours, so ref must be at least as long. A failed
    // ASSERT returns from this helper but not from the test that called it.
    ASSERT_GE(ref.size(), ours.size()) << what;
    int worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        if (!alpha && i % 4 == 3) continue;
        const int d = std::abs(int(ours[i]) - int(ref[i]));
        // Strictly greater, so the first of several equally bad places is reported. Offset 151,
        // for example, is printed as pixel 37, channel 3.
        if (d > worst) {
            worst = d;
            at = i;
        }
    }
    EXPECT_LE(worst, tolerance) << what << ": pixel " << at / 4 << " channel " << at % 4 << " ours "
                                << int(ours[at]) << " theirs " << int(ref[at]);
}

void writePnm(const std::string& path, int w, int h, bool alpha) {
    Bytes b;
    // The two headers share this text: with alpha it becomes "WIDTH 37", "HEIGHT 23" on two lines
    // of a PAM file, without it "37 23" in a PPM file.
    const std::string size = std::to_string(w) + (alpha ? "\nHEIGHT " : " ") + std::to_string(h);
    putText(b, (alpha ? "P7\nWIDTH " + size + "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" : "P6\n" + size + "\n255\n").c_str());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Red grows along x and green along y, without wrapping at 37x23 (at most 252 and
            // 242), so mirrored, flipped or shifted pictures and exchanged channels give different
            // bytes. Blue and alpha may wrap modulo 256.
            b.push_back(uint8_t(x * 7));
            b.push_back(uint8_t(y * 11));
            b.push_back(uint8_t(x * y));
            if (alpha) b.push_back(uint8_t((x + y) * 5));
        }
    writeBytes(path, b);
}

// Sources for the generated-file tests. googletest runs SetUp before each test of the fixture, and
// a skip there keeps the test body from running.
class ToolFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
        // 37 is odd and no multiple of 4, so BMP rows need padding (111 bytes become 112). The
        // 32x16 pair divides into whole 4x4 blocks and has a full chain of 6 levels.
        writePnm(scratchPath("s.ppm"), 37, 23, false);
        writePnm(scratchPath("s.pam"), 37, 23, true);
        writePnm(scratchPath("s32.ppm"), 32, 16, false);
        writePnm(scratchPath("s32.pam"), 32, 16, true);
    }
};

struct Generated {
    const char* command;  // {IN}: 37x23 RGB, {INA}: with alpha, {S32}/{A32}: 32x16; {OUT}: the file made
    // Program that must be installed for the row to run. Where a pipeline also uses convert, the
    // other program is named, since the fixture has already checked for convert.
    const char* needs;
    // Appended to the output name, and may be empty or contradict the content on purpose.
    const char* extension;
    // What our reader must report for the file, before any conversion.
    ImageFormat format;
    int levels;
    // Largest channel difference allowed: 0 for lossless files, more where decoders may round
    // differently, as with DXT, JPEG and 16-bit PNG.
    int tolerance;
    // False where the source has no alpha; the fourth channel is then left out of the comparison.
    bool alpha;
};

TEST_F(ToolFiles, OurDecodeMatchesImageMagick) {
    // The dds:mipmaps values count the levels below the top one, so 3 gives 4 levels and 2 gives
    // 3. The DXT5 row asks for no number and gets the full chain of 6.
    const Generated cases[] = {
        {"convert {IN} -compress none {OUT}", "convert", ".tga", RGB8, 1, 0, false},
        {"convert {IN} -compress RLE {OUT}", "convert", ".tga", RGB8, 1, 0, false},
        {"convert {INA} -compress none {OUT}", "convert", ".tga", RGBA8, 1, 0, true},
        {"convert {INA} -compress RLE {OUT}", "convert", ".tga", RGBA8, 1, 0, true},
        {"convert {IN} -colors 200 -type Palette -compress none {OUT}", "convert", ".tga", RGB8, 1, 0, false},
        {"convert {IN} -colors 200 -type Palette -compress RLE {OUT}", "convert", ".tga", RGB8, 1, 0, false},
        {"convert {IN} -colorspace gray -compress RLE {OUT}", "convert", ".tga", R8, 1, 0, false},
        {"ppmtotga -rgb -norle {IN} > {OUT}", "ppmtotga", ".tga", RGB8, 1, 0, false},
        {"ppmtotga -rgb {IN} > {OUT}", "ppmtotga", ".tga", RGB8, 1, 0, false},
        {"convert {IN} -colors 150 ppm:- | ppmtotga -cmap > {OUT}", "ppmtotga", ".tga", RGB8, 1, 0, false},
        {"convert {IN} bmp3:{OUT}", "convert", ".bmp", RGB8, 1, 0, false},
        {"convert {IN} -colors 100 -type Palette -compress none bmp3:{OUT}", "convert", ".bmp", RGB8, 1, 0, false},
        {"convert {INA} bmp:{OUT}", "convert", ".bmp", RGBA8, 1, 0, true},
        {"ppmtobmp -bpp 24 {IN} > {OUT}", "ppmtobmp", ".bmp", RGB8, 1, 0, false},
        {"convert {IN} -colors 120 ppm:- | ppmtobmp -bpp 8 > {OUT}", "ppmtobmp", ".bmp", RGB8, 1, 0, false},
        {"ppmtopcx -24bit {IN} > {OUT}", "ppmtopcx", ".pcx", RGB8, 1, 0, false},
        {"convert {IN} -colors 200 ppm:- | ppmtopcx -8bit > {OUT}", "ppmtopcx", ".pcx", RGB8, 1, 0, false},
        {"convert {IN} {OUT}", "convert", ".pcx", RGB8, 1, 0, false},
        {"convert {INA} -define dds:compression=none {OUT}", "convert", ".dds", RGBA8, 1, 0, true},
        {"convert {S32} -define dds:compression=none -define dds:mipmaps=3 {OUT}", "convert", ".dds", RGB8, 4, 0, false},
        {"convert {S32} -define dds:compression=dxt1 -define dds:mipmaps=2 {OUT}", "convert", ".dds", DXT1, 3, 3, false},
        {"convert {A32} -define dds:compression=dxt5 {OUT}", "convert", ".dds", DXT5, 6, 3, true},
        // Through stb_image, chosen by the first bytes.
        {"convert {IN} {OUT}", "convert", ".png", RGB8, 1, 0, false},
        {"convert {INA} {OUT}", "convert", ".png", RGBA8, 1, 0, true},
        {"convert {IN} -colorspace gray {OUT}", "convert", ".png", R8, 1, 0, false},
        {"convert {INA} -colorspace gray png32:{OUT}", "convert", ".png", RGBA8, 1, 0, true},
        {"convert {IN} -colors 40 -type Palette png8:{OUT}", "convert", ".png", RGB8, 1, 0, false},
        {"convert {INA} -depth 16 png64:{OUT}", "convert", ".png", RGBA16, 1, 1, true},
        {"convert {IN} -quality 95 {OUT}", "convert", ".jpg", RGB8, 1, 6, false},
        {"convert {IN} -colorspace gray -quality 90 {OUT}", "convert", ".jpeg", R8, 1, 6, false},
        {"convert {IN} -colors 64 {OUT}", "convert", ".gif", RGBA8, 1, 0, false},
        {"convert {IN} {OUT}", "convert", ".psd", RGBA8, 1, 0, false},  // stb gives PSD four channels
        {"convert {IN} {OUT}", "convert", ".ppm", RGB8, 1, 0, false},
        {"convert {IN} -colorspace gray {OUT}", "convert", ".pgm", R8, 1, 0, false},
        {"pnmtopng {IN} > {OUT}", "pnmtopng", ".png", RGB8, 1, 0, false},
        // The content decides over a name that says something else, or nothing.
        {"convert {IN} png:{OUT}", "convert", ".tga", RGB8, 1, 0, false},
        {"convert {IN} -compress none bmp3:{OUT}", "convert", ".picture", RGB8, 1, 0, false},
        {"convert {IN} -define dds:compression=none dds:{OUT}", "convert", "", RGB8, 1, 0, false},
    };
    int n = 0;
    for (const Generated& c : cases) {
        const std::string what = std::string(c.command) + " (" + c.extension + ")";
        if (!haveTool(c.needs)) {
            std::printf("skipped, %s missing: %s\n", c.needs, c.command);
            continue;
        }
        // The running number keeps the rows' files apart, as many share an extension.
        const std::string out = scratchPath("made" + std::to_string(n++) + c.extension);
        std::string cmd = c.command;
        const struct { const char* key; std::string value; } subst[] = {
            {"{OUT}", quoted(out)}, {"{INA}", quoted(scratchPath("s.pam"))}, {"{IN}", quoted(scratchPath("s.ppm"))},
            {"{S32}", quoted(scratchPath("s32.ppm"))}, {"{A32}", quoted(scratchPath("s32.pam"))},
        };
        // Replaces each key until none is left, which ends because the inserted paths do not
        // contain the key. The closing brace is part of the key, so {IN} does not match inside
        // {INA}.
        for (const auto& s : subst)
            for (size_t p; (p = cmd.find(s.key)) != std::string::npos;) cmd.replace(p, std::strlen(s.key), s.value);
        ASSERT_TRUE(run(cmd)) << cmd;
        Image img;
        ASSERT_TRUE(img.readFile(out.c_str(), 0)) << what;
        EXPECT_EQ(img.format, c.format) << what;
        EXPECT_EQ(img.levelCount, c.levels) << what;
        Bytes ref;
        ASSERT_TRUE(magickRgba(out, ref)) << what;
        // Last, because ourRgba changes img.
        expectClose(ourRgba(img), ref, c.tolerance, c.alpha, what);
    }
}

TEST_F(ToolFiles, RunLengthBmpIsRefused) {
    const std::string out = scratchPath("rle8.bmp");
    // 100 colours with a palette give ImageMagick an 8-bit picture it can store run-length coded.
    // The command must succeed, or the refusal below would prove nothing.
    ASSERT_TRUE(run("convert " + quoted(scratchPath("s.ppm")) + " -colors 100 -type Palette -compress RLE bmp3:" + quoted(out)));
    Image img;
    EXPECT_FALSE(img.readFile(out.c_str(), 0));
    EXPECT_EQ(img.pixels, nullptr);
}

TEST_F(ToolFiles, RadianceFromImageMagick) {
    const std::string out = scratchPath("made.hdr");
    ASSERT_TRUE(run("convert " + quoted(scratchPath("s.ppm")) + " " + quoted(out)));
    Image img;
    ASSERT_TRUE(img.readHdr(out.c_str()));
    ASSERT_EQ(img.width, 37);
    // RGBE8 becomes three floats per pixel, the layout ImageMagick is asked for below.
    ASSERT_TRUE(img.convertTo(RGB32F));
    // ImageMagick (Q16, no HDRI) gives linear values clamped to 1 when told not to apply sRGB.
    const std::string raw = scratchPath("hdr.raw");
    ASSERT_TRUE(run("convert " + quoted(out) + " -set colorspace sRGB -depth 32 -define quantum:format=floating-point rgb:" + quoted(raw)));
    const Bytes b = readBytes(raw);
    // 37 * 23 pixels of three 4-byte floats. The size is checked before the bytes are looked at as
    // floats, so the loop cannot run past their end.
    ASSERT_EQ(b.size(), size_t(37 * 23 * 3 * 4));
    const float* theirs = reinterpret_cast<const float*>(b.data());
    const float* ours = reinterpret_cast<const float*>(img.pixels);
    // Our values may exceed 1 while theirs are clamped, so ours are clamped for the comparison:
    // 1.5 counts as 1.
    for (int i = 0; i < 37 * 23 * 3; ++i)
        ASSERT_NEAR(std::fmin(ours[i], 1.0f), theirs[i], 2e-3f) << i;
}

TEST_F(ToolFiles, ImageMagickReadsWhatWeWrite) {
    const struct { ImageFormat f; const char* ext; int levels; } rows[] = {
        {R8, ".tga", 1}, {RGB8, ".tga", 1}, {RGBA8, ".tga", 1}, {RGB8, ".dds", 1}, {RGBA8, ".dds", 6},
    };
    for (auto r : rows) {
        Image img;
        img.allocate(r.f, 37, 23, 1, 1);
        const int c = channelCount[r.f];
        for (int i = 0; i < 37 * 23; ++i)
            for (int k = 0; k < c; ++k) img.pixels[i * c + k] = uint8(i * (k + 3) + k * 50);
        // 37x23 halves to 18x11, 9x5, 4x2, 2x1 and 1x1, so 6 levels are the whole chain.
        if (r.levels > 1) {
            ASSERT_TRUE(img.buildMipChain(r.levels));
        }
        const std::string out = scratchPath(std::string("ours") + imageFormatName(r.f) + r.ext);
        // The second character of the extension picks the writer: 't' for .tga, otherwise DDS.
        ASSERT_TRUE(r.ext[1] == 't' ? img.writeTga(out.c_str()) : img.writeDds(out.c_str()));
        Bytes ref;
        ASSERT_TRUE(magickRgba(out, ref)) << out;
        // The reference is the first frame, so for the DDS with mips the top level is compared.
        // Alpha counts for RGBA8 alone; for the other formats convertTo has to make it up.
        expectClose(ourRgba(img), ref, 0, r.f == RGBA8, out);
    }
}

// The shared corpus: files written by other programs.
struct CorpusCase {
    // Path below the corpus folder.
    const char* file;
    ImageFormat format;
    // As our reader reports them: depth is 0 for a cube map, 1 for a flat picture and the slice
    // count for a volume.
    int w, h, depth, levels;
    int tolerance;  // against ImageMagick; -1 where it cannot decode the file
    bool alpha;
};

TEST(Corpus, OtherProgramsFiles) {
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << corpus << " is absent";
    // A missing ImageMagick does not skip this test; it drops the pixel comparison and keeps the
    // checks on format, size and levels.
    const bool magick = haveTool("convert");
    // The tolerance of 7 follows from the 5-bit channels: shifting turns 31 into 248, replicating
    // the bits turns it into 255.
    const CorpusCase cases[] = {
        {"dds/pillow_uncompressed_la.dds", RG8, 128, 128, 1, 1, -1, false},
        {"dds/pfim_dds_R5G6B5.dds", RGB565, 256, 256, 1, 1, 1, false},  // they round, we replicate bits
        {"dds/pillow_hopper_r8g8b8_mips.dds", RGB8, 128, 128, 1, 8, 0, false},
        {"dds/pfim_dxt1-alpha.dds", DXT1, 128, 64, 1, 8, 3, true},
        {"dds/pillow_ati1.dds", ATI1N, 64, 64, 1, 7, -1, false},
        {"dds/pillow_ati2.dds", ATI2N, 256, 256, 1, 9, -1, false},
        // Red first (red mask 0xFF), which ImageMagick 6 reads as blue first: checked below instead.
        {"dds/magnum_rgba8unorm-cube.dds", RGBA8, 5, 5, 0, 1, -1, true},
        {"dds/magnum_dxt1-cube-mips.dds", DXT1, 5, 5, 0, 3, 3, true},
        {"dds/pfim_TestVolume_Noise3D.dds", RGBA8, 64, 64, 64, 1, 0, true},
        {"hdr/imagers_image1.hdr", RGBE8, 128, 85, 1, 1, -1, false},
        {"hdr/magnum_rgb.hdr", RGBE8, 2, 3, 1, 1, -1, false},
        {"hdr/imagers_scale.hdr", RGBE8, 256, 8, 1, 1, -1, false},
        {"tga/imagers_ucm8.tga", RGB8, 128, 128, 1, 1, 7, false},  // 5-bit palette: we shift, they replicate
        {"tga/pillow_200x32_p_bl_rle.tga", RGB8, 200, 32, 1, 1, 0, false},
        {"tga/imagers_ubw8.tga", R8, 128, 128, 1, 1, 0, false},
        {"tga/imagers_cbw8.tga", R8, 128, 128, 1, 1, 0, false},
        {"tga/imagers_utc16.tga", RGBA8, 128, 128, 1, 1, 7, false},
        {"tga/imagers_ctc24.tga", RGB8, 128, 128, 1, 1, 0, false},
        {"tga/pillow_200x32_rgba_tl_rle.tga", RGBA8, 200, 32, 1, 1, 0, true},  // rows stored top first
        {"bmp/bmpsuite_pal8.bmp", RGB8, 127, 64, 1, 1, 0, false},
        {"bmp/bmpsuite_pal8-0.bmp", RGB8, 127, 64, 1, 1, 0, false},
        {"bmp/bmpsuite_rgb24.bmp", RGB8, 127, 64, 1, 1, 0, false},
        {"bmp/bmpsuite_rgb32.bmp", RGBA8, 127, 64, 1, 1, 0, false},
        {"pcx/kryptan_gmarbles.pcx", RGB8, 141, 99, 1, 1, 0, false},
        {"pcx/kryptan_marbles.pcx", RGB8, 143, 101, 1, 1, 0, false},
    };
    for (const CorpusCase& c : cases) {
        const std::string path = corpus + "/" + c.file;
        Image img;
        ASSERT_TRUE(img.readFile(path.c_str(), 0)) << c.file;
        EXPECT_EQ(img.format, c.format) << c.file;
        EXPECT_EQ(img.width, c.w) << c.file;
        EXPECT_EQ(img.height, c.h) << c.file;
        EXPECT_EQ(img.depth, c.depth) << c.file;
        EXPECT_EQ(img.levelCount, c.levels) << c.file;
        Image top;
        ASSERT_TRUE(top.readFile(path.c_str(), DDS_TOP_LEVEL_ONLY)) << c.file;
        EXPECT_EQ(top.levelCount, 1);
        // Memory is level-major, so the full read begins with level 0 of all faces, and that must
        // equal the top-level-only read byte for byte. The flag is passed for the other file types
        // as well, where it must do no harm.
        EXPECT_EQ(std::memcmp(top.pixels, img.pixels, top.byteSize(0, 1)), 0) << c.file;
        // Rows with tolerance -1 end here, after the checks that need no reference.
        if (c.tolerance < 0 || !magick) continue;
        Bytes ref;
        ASSERT_TRUE(magickRgba(path, ref)) << c.file;
        expectClose(ourRgba(img), ref, c.tolerance, c.alpha, c.file);
    }
}

TEST(Corpus, CubeMapFacesAndMasks) {
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << corpus << " is absent";
    const std::string path = corpus + "/dds/magnum_rgba8unorm-cube.dds";
    const Bytes file = readBytes(path);
    Image img;
    ASSERT_TRUE(img.readDds(path.c_str(), 0));
    // Six faces of 5x5 RGBA8 pixels are 600 bytes. With a single level, face-major and level-major
    // order are the same, so file and memory can be compared directly.
    ASSERT_EQ(file.size(), 128u + 600u);
    EXPECT_TRUE(std::equal(file.begin() + 128, file.end(), img.pixels));  // no swap: red mask 0xFF
    // DXT1 5x5 cube with 3 levels: each face holds 4 + 1 + 1 blocks of 8 bytes, face after face.
    const std::string dxt = corpus + "/dds/magnum_dxt1-cube-mips.dds";
    const Bytes f2 = readBytes(dxt);
    ASSERT_TRUE(img.readDds(dxt.c_str(), 0));
    ASSERT_EQ(f2.size(), 128u + 6 * 48);
    for (int face = 0; face < 6; ++face) {
        // In the file a face's three levels lie together, 48 bytes a face; in memory each level
        // holds its six faces together. Level 0 of face 2 is thus at 128 + 96 in the file and at
        // 64 in memory.
        EXPECT_EQ(std::memcmp(img.levelData(0) + face * 32, &f2[128 + face * 48], 32), 0) << face;
        EXPECT_EQ(std::memcmp(img.levelData(1) + face * 8, &f2[128 + face * 48 + 32], 8), 0) << face;
        EXPECT_EQ(std::memcmp(img.levelData(2) + face * 8, &f2[128 + face * 48 + 40], 8), 0) << face;
    }
}

TEST(Corpus, RadianceValues) {
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << corpus << " is absent";
    // stb_image_write's 2x3 file: the first pixel is (0, 64, 128, 129) = (0, 0.5, 1).
    Image img;
    // Goes through readFile, so the content has to be recognised as Radiance before it is decoded.
    ASSERT_TRUE(img.readFile((corpus + "/hdr/magnum_rgb.hdr").c_str(), 0));
    ASSERT_TRUE(img.convertTo(RGB32F));
    const float* f = reinterpret_cast<const float*>(img.pixels);
    // Exponent 129 doubles the fraction mantissa / 256: 64 gives 0.5 and 128 gives 1. These are
    // exact in a float, so equality is right, and the 0 shows that no half step is added to the
    // mantissa.
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_EQ(f[1], 0.5f);
    EXPECT_EQ(f[2], 1.0f);
    // The run-length file decodes to the same picture ImageMagick sees.
    if (!haveTool("convert")) return;
    const std::string path = corpus + "/hdr/imagers_image1.hdr";
    Image rle;
    ASSERT_TRUE(rle.readFile(path.c_str(), 0));
    ASSERT_TRUE(rle.convertTo(RGB32F));
    const std::string raw = scratchPath("image1.raw");
    ASSERT_TRUE(run("convert " + quoted(path) + " -set colorspace sRGB -depth 32 -define quantum:format=floating-point rgb:" + quoted(raw)));
    const Bytes b = readBytes(raw);
    ASSERT_EQ(b.size(), size_t(128 * 85 * 12));
    const float* theirs = reinterpret_cast<const float*>(b.data());
    const float* ours = reinterpret_cast<const float*>(rle.pixels);
    // The same comparison as for the generated file, with our values clamped to 1 because
    // ImageMagick's are.
    for (int i = 0; i < 128 * 85 * 3; ++i) ASSERT_NEAR(std::fmin(ours[i], 1.0f), theirs[i], 2e-3f) << i;
}

// The image tool, run as a user runs it.
std::string capture(const std::string& command, int& status) {
    // Error output is merged into the pipe, so a comparison with the returned text covers messages
    // on either stream.
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    std::string out;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // Called after the output has been read to its end, so the program is not left with a closed
    // pipe. WEXITSTATUS has a meaning for a normal exit alone, which is why the large-file test
    // opens its own pipe.
    status = WEXITSTATUS(pclose(p));
    return out;
}

TEST(ImageTool, InfoAndConvert) {
    Image src;
    src.allocate(RGBA8, 256, 256, 1, 1);
    for (int i = 0; i < 256 * 256 * 4; ++i) src.pixels[i] = uint8(i);
    // 127 is more than 256x256 allows; the chain stops at 9 levels, as the info line below
    // confirms.
    ASSERT_TRUE(src.buildMipChain(127));
    const std::string dds = scratchPath("tool.dds");
    ASSERT_TRUE(src.writeDds(dds.c_str()));
    int status = 0;
    // The text is compared in full, so an additional warning on either stream fails the test.
    // 349524 bytes is the sum over all 9 levels.
    EXPECT_EQ(capture(quoted(tool) + " info " + quoted(dds), status),
              dds + ": format RGBA8, width 256, height 256, depth 1, levels 9, bytes 349524\n");
    EXPECT_EQ(status, 0);

    const std::string tga = scratchPath("tool.tga");
    capture(quoted(tool) + " convert " + quoted(dds) + " " + quoted(tga), status);
    ASSERT_EQ(status, 0);
    Image back;
    ASSERT_TRUE(back.readTga(tga.c_str()));
    EXPECT_EQ(back.format, RGBA8);
    // The TGA holds the top level, so the first 256 * 256 * 4 bytes are compared.
    EXPECT_EQ(std::memcmp(back.pixels, src.pixels, 256 * 256 * 4), 0);

    // RGBE8 into DDS goes through float; a compressed cube into TGA through decoding.
    if (std::filesystem::is_directory(corpus)) {
        const std::string out = scratchPath("hdr.dds");
        capture(quoted(tool) + " convert " + quoted(corpus + "/hdr/imagers_image1.hdr") + " " + quoted(out), status);
        ASSERT_EQ(status, 0);
        ASSERT_TRUE(back.readDds(out.c_str(), 0));
        // The DDS writer has no RGB32F, so the three-channel picture arrives with a fourth
        // channel.
        EXPECT_EQ(back.format, RGBA32F);
        capture(quoted(tool) + " convert " + quoted(corpus + "/dds/magnum_dxt1-cube-mips.dds") + " " + quoted(tga), status);
        EXPECT_EQ(status, 0);
        ASSERT_TRUE(back.readTga(tga.c_str()));
        EXPECT_EQ(back.width, 5);
    }
}

// PNG written by the tool from files other programs made, bottom-up and top-down ones among them:
// ImageMagick sees the same pixels in the PNG as in the source, so every viewer shows it upright.
TEST(ImageTool, ConvertToPngKeepsThePixelsUpright) {
    // This test is outside the ToolFiles fixture, so it checks for ImageMagick and writes its
    // sources itself.
    if (!haveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    writePnm(scratchPath("png-src.pam"), 37, 23, true);
    writePnm(scratchPath("png-src.ppm"), 37, 23, false);
    const struct {
        const char* make;  // {RGB}/{RGBA}: the 37x23 source; {OUT}: the file made
        const char* extension;
        bool alpha;
    } cases[] = {
        {"convert {RGBA} -define dds:compression=none {OUT}", ".dds", true},
        {"convert {RGB} -define dds:compression=none -define dds:mipmaps=2 {OUT}", ".dds", false},
        {"convert {RGB} bmp3:{OUT}", ".bmp", false},
        {"convert {RGBA} bmp:{OUT}", ".bmp", true},
        {"convert {RGB} -compress none {OUT}", ".tga", false},  // rows stored bottom first
        {"ppmtotga -rgb {RGB} > {OUT}", ".tga", false},
        {"convert {RGBA} -compress RLE {OUT}", ".tga", true},
        {"convert {RGB} -colorspace gray {OUT}", ".tga", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string cmd = c.make;
        // Input and output of a row share a number, which is raised in the next line. A row
        // skipped below has used up its number already, which leaves a gap but no clash.
        const std::string source = scratchPath("png-in" + std::to_string(n) + c.extension);
        const std::string png = scratchPath("png-out" + std::to_string(n++) + ".png");
        const struct { const char* key; std::string value; } subst[] = {
            {"{RGBA}", quoted(scratchPath("png-src.pam"))}, {"{RGB}", quoted(scratchPath("png-src.ppm"))},
            {"{OUT}", quoted(source)}};
        for (const auto& s : subst)
            for (size_t p; (p = cmd.find(s.key)) != std::string::npos;) cmd.replace(p, std::strlen(s.key), s.value);
        SCOPED_TRACE(cmd);
        // The ppmtotga row is recognised by its command text; convert is already known to be
        // there.
        if (cmd.find("ppmtotga") != std::string::npos && !haveTool("ppmtotga")) continue;
        ASSERT_TRUE(run(cmd));
        int status = 0;
        const std::string said = capture(quoted(tool) + " convert " + quoted(source) + " " + quoted(png), status);
        ASSERT_EQ(status, 0) << said;
        Bytes theirs, ours;
        // ImageMagick decodes both sides, so a mistake our reader and writer share cannot cancel
        // out: reading upside down and writing upside down again would still show in one of the
        // two files.
        ASSERT_TRUE(magickRgba(source, theirs));
        ASSERT_TRUE(magickRgba(png, ours));
        // expectClose accepts a longer reference, so equal sizes are required here.
        ASSERT_EQ(ours.size(), theirs.size());
        expectClose(ours, theirs, 0, c.alpha, c.make);
    }
}

// Converting onto a symbolic link writes the file it points at, which keeps its permissions; the
// link stays a link.
TEST(ImageTool, ConvertOntoALinkWritesItsTarget) {
    Image src;
    src.allocate(RGB8, 4, 2, 1, 1);
    for (int i = 0; i < 4 * 2 * 3; ++i) src.pixels[i] = uint8(i * 9);
    const std::string in = scratchPath("link-src.tga"), real = scratchPath("link-real.dds"),
                      link = scratchPath("link.dds");
    ASSERT_TRUE(src.writeTga(in.c_str()));
    // The target exists beforehand with three bytes that are no DDS file, so reading it
    // successfully later proves that its content was replaced.
    writeBytes(real, Bytes{1, 2, 3});
    // Mode 0640 differs from the 0644 a new file gets under the common umask 022, so a target that
    // was deleted and created anew would be noticed.
    std::filesystem::permissions(real, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    // create_symlink fails if the name is taken, for instance by an earlier run. Removing a link
    // does not touch the file it points at.
    std::filesystem::remove(link);
    // The link holds a bare file name, which is resolved from the link's folder. A tool that
    // follows it by hand must not resolve it from the current directory.
    std::filesystem::create_symlink(std::filesystem::path(real).filename(), link);
    int status = 0;
    capture(quoted(tool) + " convert " + quoted(in) + " " + quoted(link), status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    Image back;
    // Read by its real name, so the check does not depend on the link.
    ASSERT_TRUE(back.readDds(real.c_str(), 0));
    EXPECT_EQ(std::memcmp(back.pixels, src.pixels, 4 * 2 * 3), 0);
    EXPECT_EQ(std::filesystem::status(real).permissions(), std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_write |
                                                              std::filesystem::perms::group_read);
}

// A legal 16384x8192 run-length Radiance file (8.5 MB; 512 MiB of RGBE8 pixels): info reports it,
// and converting it ends with an exit code and a message, never a signal, whatever the output.
TEST(ImageTool, LargeRadianceFileEndsCleanly) {
    const int w = 16384, h = 8192;
    std::string file = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 8192 +X 16384\n";
    // A new-style scanline starts with 2, 2 and the width, high byte first: 16384 gives 64 and 0.
    // The list form keeps that zero byte, at which a C string would end.
    std::string scanline = {2, 2, char(w >> 8), char(w & 255)};
    const uint8 channels[4] = {200, 100, 50, 129};
    for (uint8 v : channels)
        for (int left = w; left > 0; left -= 127) {
            // A count byte above 128 means a run of count - 128 equal bytes, at most 127. Each
            // channel takes 129 runs of 127 and one of 1, so a scanline is 4 + 4 * 260 = 1044
            // bytes and the file about 8.5 MB.
            scanline += char(128 + (left < 127 ? left : 127));
            scanline += char(v);
        }
    file.reserve(file.size() + scanline.size() * h);
    for (int row = 0; row < h; ++row) file += scanline;
    const std::string hdr = scratchPath("large.hdr");
    ASSERT_TRUE(writeBytes(hdr, Bytes(file.begin(), file.end())));
    // Gives the text's memory back before the tool is started, as the file is now on disk.
    file = std::string();

    int status = 0;
    // 16384 * 8192 * 4 = 536870912 bytes, below the limit of 1073741824, so the source itself is
    // legal.
    EXPECT_EQ(capture(quoted(tool) + " info " + quoted(hdr), status),
              hdr + ": format RGBE8, width 16384, height 8192, depth 1, levels 1, bytes 536870912\n");
    EXPECT_EQ(status, 0);
    // The converted formats are over the limit: 16 bytes a pixel for RGBA32F and 12 for RGB32F.
    // The tool has to find this out and name the size before it writes anything.
    const struct { const char* out; const char* message; } outputs[] = {
        {"large.dds", "as RGBA32F its pixels would take 2147483648 bytes, more than the 1073741824 an image may hold"},
        {"large.tga", "as RGB32F its pixels would take 1610612736 bytes, more than the 1073741824 an image may hold"},
    };
    for (const auto& o : outputs) {
        const std::string out = scratchPath(o.out);
        // Does not use capture, which returns just the exit code; the raw status is needed to tell
        // an exit from a signal.
        FILE* p = popen((quoted(tool) + " convert " + quoted(hdr) + " " + quoted(out) + " 2>&1").c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string said;
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) said.append(buf, n);
        const int raw = pclose(p);
        ASSERT_TRUE(WIFEXITED(raw)) << o.out << ": ended by a signal";
        EXPECT_EQ(WEXITSTATUS(raw), 1) << o.out;
        EXPECT_EQ(said, "Error: \"" + hdr + "\": " + o.message + "\n");
        // The refusal must leave no partial output behind.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    std::filesystem::remove(hdr);
}

TEST(ImageTool, UnreadableInputWritesNothing) {
    const std::string bad = scratchPath("garbage.tga");
    // Three bytes cannot hold the 18-byte TGA header, so reading must fail whatever their values.
    writeBytes(bad, Bytes{1, 2, 3});
    const std::string out = scratchPath("never.dds");
    int status = 0;
    const std::string msg = capture(quoted(tool) + " convert " + quoted(bad) + " " + quoted(out), status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(msg, "Error: Couldn't read \"" + bad + "\": not a valid TGA file\n");
    EXPECT_FALSE(std::filesystem::exists(out));
    capture(quoted(tool) + " info " + quoted(scratchPath("missing.pcx")), status);
    EXPECT_EQ(status, 1);
    capture(quoted(tool) + " convert " + quoted(bad), status);
    // Status 1 means the work failed and 2 that the command line was incomplete; here the output
    // name is missing. Scripts can tell the two apart, so the codes must not be merged.
    EXPECT_EQ(status, 2);
}

TEST(ImageTool, NoiseVolume) {
    const std::string out = scratchPath("tool-noise.dds");
    int status = 0;
    // The noise command needs no input file.
    capture(quoted(tool) + " noise " + quoted(out), status);
    ASSERT_EQ(status, 0);
    Image img;
    ASSERT_TRUE(img.readDds(out.c_str(), 0));
    // Checks the kind of volume, not the noise values: one 8-bit channel and 64 slices.
    EXPECT_EQ(img.format, R8);
    EXPECT_EQ(img.depth, 64);
}

}  // namespace
