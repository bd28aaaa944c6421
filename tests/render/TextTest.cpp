// Fonts and text, and the common render resources of the GL window layer.
#include "image/ImageFile.h"
#include "platform/headless/HeadlessControl.h"
#include "render/CommonResources.h"
#include "tests/render/RendererFixture.h"
#include "util/ErrorMessage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

namespace {

// Builds small font and texture files in a temporary folder, loads them through the renderer, and
// checks text measuring, vertices, pixels and error messages; a last test does the same for the
// common resources with the generated font. The Text fixture loads White.dds and Half.font once
// per test, and the tests draw with the resulting font and sampler. Vertex tests read the
// renderer's textVertices after drawText, while pixel tests read the framebuffer. Load errors
// reach messages through recordMessage, so a test that compares the list empties it before each
// load.
std::vector<std::string> messages;
// Stores a copy of the text as a std::string, so the record does not depend on how long the
// caller's buffer lives.
void recordMessage(const char* text) { messages.push_back(text); }

namespace fs = std::filesystem;

// A font file: every glyph covers the whole (white) texture and is `width` wide; the line feed's
// glyph is 0.25 wide so that getTextWidth shows it is counted.
void writeFontFile(const fs::path& path, float width, std::size_t bytes = 5124) {
    // Holds the full 4 + 256 x 20 = 5124 bytes whatever `bytes` says, so a smaller count cuts off
    // the end of the file. A count above 5124 would read past the vector.
    std::vector<uint8_t> data(5124, 0);
    for (int c = 0; c < 256; ++c) {
        // The fifth float is the advance as a fraction of the size given to drawText: 0.5 at size
        // 10 makes a glyph 5 units wide.
        const float g[5] = {0.0f, 0.0f, 1.0f, 1.0f, c == '\n' ? 0.25f : width};
        // Records are 20 bytes apart after the first 4 bytes: 'A' (65) starts at 1304, and the
        // last one, 255, at 5104 and ends at 5124.
        std::memcpy(&data[4 + std::size_t(c) * 20], g, 20);
    }
    // The temporary stream closes at the end of this statement, so the file is complete when the
    // function returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(bytes));
}

void writeWhiteTexture(const fs::path& path) {
    Image image;
    // 4 x 4 pixels of 4 bytes are 64 bytes; 255 in each makes them white with full alpha.
    std::memset(image.allocate(RGBA8, 4, 4, 1, 1), 255, 64);
    ASSERT_TRUE(image.writeDds(path.string().c_str()));
}

}  // namespace

class Text : public RendererTest {
protected:
    int windowWidth() const override { return 128; }
    int windowHeight() const override { return 96; }
    void SetUp() override {
        RendererTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the code below would go on to use the renderer.
        if (HasFatalFailure()) return;
        // The list is shared by the whole process and may still hold another test's messages.
        messages.clear();
        previousHandler = setErrorMessageHandler(recordMessage);
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder = fs::temp_directory_path() / ("velmo_text_" + std::to_string(getpid()));
        fs::create_directories(folder);
        writeWhiteTexture(folder / "White.dds");
        writeFontFile(folder / "Half.font", 0.5f);
        nearest = renderer->createSamplerState(FILTER_NEAREST, true, true, true, 0);
        font = renderer->createFont(path("White.dds").c_str(), path("Half.font").c_str(), nearest);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test draws with a
        // font that failed to load.
        ASSERT_NE(font, -1);
    }
    void TearDown() override {
        setErrorMessageHandler(previousHandler);
        fs::remove_all(folder);
        RendererTest::TearDown();
    }
    // Returns a temporary: path(...).c_str() is good as an argument within one call, but must not
    // be kept in a pointer.
    std::string path(const char* name) const { return (folder / name).string(); }
    ErrorMessageHandler previousHandler = nullptr;
    fs::path folder;
    SamplerHandle nearest = -1;
    FontHandle font = -1;
};

TEST_F(Text, TwoGlyphsMakeTwoQuadsSideBySide) {
    // Width is in units of the text size: two glyphs of 0.5 make 1.0.
    EXPECT_FLOAT_EQ(renderer->getTextWidth(font, "AB"), 1.0f);
    ASSERT_TRUE(renderer->drawText("AB", 100, 50, 10, 16, font, nearest, -1, -1));
    // Fetched after the draw, because drawText may replace the scratch buffer when it has to grow.
    const TexVertex* v = renderer->textVertices;
    // Six vertices a glyph, as two triangles: top left, top right, bottom left, then bottom left,
    // top right, bottom right. Each glyph is 0.5 x 10 = 5 wide and 16 high, so the second starts
    // at x 105, where the first ends.
    const TexVertex expected[12] = {{100, 50, 0, 0}, {105, 50, 1, 0}, {100, 66, 0, 1}, {100, 66, 0, 1},
                                    {105, 50, 1, 0}, {105, 66, 1, 1}, {105, 50, 0, 0}, {110, 50, 1, 0},
                                    {105, 66, 0, 1}, {105, 66, 0, 1}, {110, 50, 1, 0}, {110, 66, 1, 1}};
    for (int i = 0; i < 12; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(v[i].y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(v[i].s, expected[i].s) << i;
        EXPECT_FLOAT_EQ(v[i].t, expected[i].t) << i;
    }
}

TEST_F(Text, ALineFeedStartsTheNextLineAndCostsNoVertices) {
    // The line feed's own width counts: 0.5 + 0.25 + 0.5 = 1.25.
    EXPECT_FLOAT_EQ(renderer->getTextWidth(font, "A\nB"), 1.25f);
    // The last argument limits how many characters are measured, here just the "A".
    EXPECT_FLOAT_EQ(renderer->getTextWidth(font, "A\nB", 1), 0.5f);
    ASSERT_TRUE(renderer->drawText("A\nB", 100, 50, 10, 16, font, nearest, -1, -1));
    // Two visible glyphs of six vertices; room for the line feed too would give 18.
    EXPECT_EQ(renderer->textVertexCapacity, 12);
    // Skips the six vertices of "A". "B" goes back to x 100 and one text height down, 50 + 16 =
    // 66, so its bottom right corner is at 105, 82.
    const TexVertex* second = renderer->textVertices + 6;
    EXPECT_FLOAT_EQ(second[0].x, 100);
    EXPECT_FLOAT_EQ(second[0].y, 66);
    EXPECT_FLOAT_EQ(second[5].x, 105);
    EXPECT_FLOAT_EQ(second[5].y, 82);
}

TEST_F(Text, TheScratchBufferGrowsAndNeverShrinks) {
    const std::string ten(10, 'x'), hundred(100, 'y');
    struct Step {
        const std::string* text;
        int capacity;
    };
    // Six vertices a character give 60 and 600. The order matters: the short string must come
    // again after the long one to show that the capacity stays at 600.
    const Step steps[] = {{&ten, 60}, {&hundred, 600}, {&ten, 600}};
    for (const Step& s : steps) {
        ASSERT_TRUE(renderer->drawText(s.text->c_str(), 0, 0, 1, 1, font, nearest, -1, -1));
        EXPECT_EQ(renderer->textVertexCapacity, s.capacity);
    }
    EXPECT_EQ(renderer->drawCallCount, 3);  // one draw per string
}

TEST_F(Text, EmptyStringsDrawNothingAndNoFontFails) {
    // A string of line feeds alone has no vertices either, so it must behave like the empty one.
    for (const char* text : {"", "\n\n"}) {
        const std::vector<std::string> calls = recordCalls([&] {
            EXPECT_TRUE(renderer->drawText(text, 0, 0, 8, 8, font, nearest, -1, -1));
        });
        EXPECT_TRUE(calls.empty());
    }
    // A missing font is a failure, unlike an empty string, which returns true.
    EXPECT_FALSE(renderer->drawText("A", 0, 0, 8, 8, -1, nearest, -1, -1));
    EXPECT_EQ(renderer->drawCallCount, 0);
    // The buffer is still null, so neither the empty strings nor the failed draw allocated it.
    EXPECT_EQ(renderer->textVertices, nullptr);
}

TEST_F(Text, GlyphsLandOnTheirPixels) {
    clear(0, 0, 0);
    begin2DWindow();
    // 0.5 x 16 = 8 pixels per glyph, 12 high, from (10, 20).
    ASSERT_TRUE(renderer->drawText("AB", 10, 20, 16, 12, font, nearest, -1, -1));
    struct Probe {
        int x, y;
        bool lit;
    };
    // The two glyphs cover x 10 to 25 and y 20 to 31. The lit probes are the two opposite corners
    // and the last column of "A"; the dark ones lie one pixel beyond each of the four sides.
    const Probe probes[] = {{10, 20, true}, {25, 31, true}, {17, 25, true}, {9, 25, false},
                            {26, 25, false}, {15, 19, false}, {15, 32, false}};
    for (const Probe& p : probes)
        EXPECT_TRUE(pixelNear(pixelAt(p.x, p.y), p.lit ? Pixel{255, 255, 255, -1} : Pixel{0, 0, 0, -1}))
            << p.x << ", " << p.y;
}

// Each file of a font that fails says so; the font file is read before the texture.
TEST_F(Text, FontFilesAreCheckedBeforeTheTexture) {
    writeFontFile(folder / "Short.font", 0.5f, 5123);
    const std::string missingTexture = (folder / "Missing.dds").string();
    // In the third row both files are missing and the message names the font, which proves the
    // order; the last row has a good font, so the texture's error comes through.
    const struct { std::string texture, font, message; } rows[] = {
        {path("White.dds"), path("Short.font"),
         "Couldn't load \"" + path("Short.font") + "\": a font file holds 5124 bytes, this one only 5123"},
        {path("White.dds"), path("Missing.font"), "Couldn't open \"" + path("Missing.font") + "\": No such file or directory"},
        {missingTexture, path("Missing.font"), "Couldn't open \"" + path("Missing.font") + "\": No such file or directory"},
        {missingTexture, path("Half.font"), "Couldn't open \"" + missingTexture + "\": No such file or directory"},
    };
    for (const auto& r : rows) {
        messages.clear();
        EXPECT_EQ(renderer->createFont(r.texture.c_str(), r.font.c_str(), nearest), -1);
        // Comparing the whole list also checks that a failed load reports once, with no second
        // message.
        EXPECT_EQ(messages, std::vector<std::string>{r.message});
    }
    // Only the font from SetUp is counted: a failed load leaves no entry behind.
    EXPECT_EQ(renderer->fonts.count, 1);
}

// A named pipe or a device in place of any file the renderer reads (font, its texture, a texture,
// a shader file) is refused at once with the file's message: no read waits for a writer. Textures
// are chosen by their extension, so both carry a picture's name (the device through a link).
TEST_F(Text, PipesAndDevicesAreRefusedAtOnce) {
    const std::string pipe = (folder / "pipe.dds").string(), device = (folder / "zero.dds").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // /dev/zero never reaches an end, so a loader that read until end of file would not return.
    fs::create_symlink("/dev/zero", device);
    for (const std::string& special : {pipe, device}) {
        // Built anew for each special file, since the lambdas capture `special` by reference and
        // must run within the same pass of the loop.
        const struct {
            const char* what;
            std::function<int()> load;
            std::string message;
        } rows[] = {
            {"font file", [&] { return renderer->createFont(path("White.dds").c_str(), special.c_str(), nearest); },
             "Couldn't open \"" + special + "\": not a regular file (a pipe, device or socket)"},
            {"font texture", [&] { return renderer->createFont(special.c_str(), path("Half.font").c_str(), nearest); },
             "Couldn't open \"" + special + "\": not a regular file"},
            {"texture", [&] { return renderer->loadTexture(special.c_str(), false, nearest, 0); },
             "Couldn't open \"" + special + "\": not a regular file"},
            {"shader file", [&] { return renderer->loadShaderFile(special.c_str(), nullptr); },
             "Couldn't load \"" + special + "\": not a regular file (a pipe, device or socket)"},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.what) + " as " + special);
            messages.clear();
            EXPECT_EQ(row.load(), -1);
            EXPECT_EQ(messages, std::vector<std::string>{row.message});
        }
    }
}

// ---- steps 14 and 16 of the GL window layer, with the framework's generated font

class CommonResources : public GLTestContext {
protected:
    int windowWidth() const override { return 200; }
    int windowHeight() const override { return 100; }
    void SetUp() override {
        GLTestContext::SetUp();
        // As the application does: failures go to the platform's message box.
        headlessClearMessageBoxes();
        previousHandler = setErrorMessageHandler(showErrorBox);
        // The current directory belongs to the whole process, so it is saved here for TearDown to
        // restore.
        previousDirectory = fs::current_path();
        // The data paths are relative to the executable's folder, stage/bin.
        fs::create_directories(fs::path(VELMO_STAGE_DIR) / "bin");
        fs::current_path(fs::path(VELMO_STAGE_DIR) / "bin");
    }
    void TearDown() override {
        fs::current_path(previousDirectory);
        setErrorMessageHandler(previousHandler);
        GLTestContext::TearDown();
    }
    ErrorMessageHandler previousHandler = nullptr;
    fs::path previousDirectory;
};

TEST_F(CommonResources, AreCreatedInTableOrderWithTheFrameworkFont) {
    Renderer* renderer = createRenderer(dc, context, 200, 100);
    EXPECT_EQ(renderer->viewportWidth, 200);
    EXPECT_EQ(renderer->viewportHeight, 100);
    const CommonRenderResources r = createCommonRenderResources(*renderer);
    // The streamed text is evaluated only when the check fails, so an empty list is not indexed.
    EXPECT_TRUE(headlessMessageBoxes().empty()) << headlessMessageBoxes()[0].text;
    // Handles count from 0 separately for each kind of state, in order of creation. Creating
    // another depth or raster state before these would shift the numbers below.
    EXPECT_EQ(r.linearClamp, 0);
    EXPECT_EQ(r.defaultFont, 0);
    EXPECT_EQ(r.blendSrcAlpha, 0);
    EXPECT_EQ(r.noDepthTest, 0);
    EXPECT_EQ(r.noDepthWrite, 1);
    EXPECT_EQ(r.cullNone, 0);
    EXPECT_EQ(r.cullBack, 1);
    EXPECT_EQ(r.cullFront, 2);
    const SamplerStateRecord& s = renderer->samplerStates[r.linearClamp];
    EXPECT_EQ(s.minFilter, int(GL_LINEAR));
    EXPECT_EQ(s.wrapR, int(GL_CLAMP_TO_EDGE));
    EXPECT_FALSE(renderer->depthStates[r.noDepthTest].test);
    // noDepthWrite still tests against the depth buffer and only leaves it unchanged, while
    // noDepthTest switches the test off.
    EXPECT_TRUE(renderer->depthStates[r.noDepthWrite].test);
    EXPECT_FALSE(renderer->depthStates[r.noDepthWrite].write);
    EXPECT_EQ(renderer->rasterStates[r.cullFront].cullMode, CULL_FRONT);
    EXPECT_TRUE(renderer->blendStates[r.blendSrcAlpha].enabled);

    // The font draws: some pixels of "Mg" are white, the space between lines stays dark.
    glViewport(0, 0, 200, 100);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    renderer->begin2D(0, 200, 0, 100);
    EXPECT_GT(renderer->getTextWidth(r.defaultFont, "M"), renderer->getTextWidth(r.defaultFont, "i"));
    ASSERT_TRUE(renderer->drawText("Mg", 10, 10, 30, 40, r.defaultFont, r.linearClamp, r.blendSrcAlpha, r.noDepthTest));
    std::vector<uint8_t> rgba(200 * 100 * 4);
    glReadPixels(0, 0, 200, 100, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    int lit = 0, litOutside = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            // Red alone is enough for white text on black; the threshold of 200 leaves out dim
            // edge pixels.
            const bool on = rgba[(std::size_t(y) * 200 + std::size_t(x)) * 4] > 200;
            // glReadPixels returns the bottom row first, while text is placed from the top: y 99
            // is row 0.
            const int top = 99 - y;
            lit += on;
            // The text starts at 10, 10 and is 40 high, so lit pixels belong in rows 10 to 49 and
            // from column 10 on; the right side is not bounded.
            litOutside += on && (top < 10 || top >= 50 || x < 10);
        }
    EXPECT_GT(lit, 100);
    EXPECT_EQ(litOutside, 0);
    delete renderer;
}
