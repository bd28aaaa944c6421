// What the widgets draw, read back from a real headless OpenGL context: frames, faces, the check
// mark, the slider knob, the drop-down list's colours and open column, the dialog's soft panel,
// tab highlight and focus frame, fitted text, and the cached textures after a new renderer.
#include "gui/CheckBox.h"
#include "gui/Dialog.h"
#include "gui/DropDownList.h"
#include "gui/Label.h"
#include "gui/PushButton.h"
#include "gui/Slider.h"
#include "tests/render/RendererFixture.h"

#include <unistd.h>

#include <algorithm>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// A font whose 256 glyphs are 1.0 wide and cover the whole texture, drawn in white (opaque) or
// not at all (a texture of alpha 0): text of n characters is exactly n character widths wide.
void writeFont(const fs::path& fontFile, const fs::path& textureFile, std::uint8_t alpha) {
    std::vector<std::uint8_t> data(5124, 0);
    for (int c = 0; c < 256; ++c) {
        const float g[5] = {0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
        std::memcpy(&data[4 + std::size_t(c) * 20], g, 20);
    }
    std::ofstream(fontFile, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), 5124);
    Image image;
    std::uint8_t* p = image.allocate(RGBA8, 4, 4, 1, 1);
    for (int i = 0; i < 16; ++i) p[i * 4] = p[i * 4 + 1] = p[i * 4 + 2] = 255, p[i * 4 + 3] = alpha;
    ASSERT_TRUE(image.writeDds(textureFile.string().c_str()));
}

Pixel rgb(float r, float g, float b) { return {int(r * 255 + 0.5f), int(g * 255 + 0.5f), int(b * 255 + 0.5f), -1}; }
// colour at alpha a over black, as blendSrcAlpha gives it.
Pixel over(float r, float g, float b, float a) { return rgb(r * a, g * a, b * a); }
const Pixel BLACK{0, 0, 0, -1};
const Pixel WHITE{255, 255, 255, -1};
const Pixel CLEAR{0, 0, 0, -1};

class WidgetPicture : public RendererTest {
protected:
    int windowWidth() const override { return 400; }
    int windowHeight() const override { return 400; }

    void SetUp() override {
        RendererTest::SetUp();
        if (HasFatalFailure()) return;
        forgetCachedGuiTextures();
        makeResources();
        folder = fs::temp_directory_path() / ("velmo_gui_" + std::to_string(getpid()));
        fs::create_directories(folder);
        writeFont(folder / "white.font", folder / "white.dds", 255);
        writeFont(folder / "clear.font", folder / "clear.dds", 0);
        whiteFont = renderer->createFont((folder / "white.dds").c_str(), (folder / "white.font").c_str(), nearest);
        clearFont = renderer->createFont((folder / "clear.dds").c_str(), (folder / "clear.font").c_str(), nearest);
        ASSERT_NE(whiteFont, -1);
        ASSERT_NE(clearFont, -1);
        clear(0, 0, 0);
        begin2DWindow();
    }
    void TearDown() override {
        fs::remove_all(folder);
        forgetCachedGuiTextures();
        RendererTest::TearDown();
    }
    // The resources the application hands to its widgets (a nearest sampler keeps texels exact).
    void makeResources() {
        nearest = renderer->createSamplerState(FILTER_NEAREST, true, true, true, 0);
        linear = renderer->createSamplerState(FILTER_LINEAR, true, true, true, 0);
        blend = renderer->createBlendState(BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA, EQ_ADD, WRITE_ALL);
        noDepthTest = renderer->createDepthState(false, false, CMP_LEQUAL);
    }
    void draw(Widget& w, FontHandle font = -1, SamplerHandle sampler = -2) {
        w.draw(renderer, font, sampler == -2 ? nearest : sampler, blend, noDepthTest);
    }

    fs::path folder;
    FontHandle whiteFont = -1, clearFont = -1;
    SamplerHandle nearest = -1, linear = -1;
    BlendStateHandle blend = -1;
    DepthStateHandle noDepthTest = -1;
};

TEST_F(WidgetPicture, ShapesAreOneDrawEachFramesWithoutBlending) {
    PushButton button(10, 10, 100, 30, "OK");
    DropDownList list(10, 60, 192, 36);
    list.addItem("a");
    list.selectItem(0);
    const auto calls = recordCalls([&] {
        draw(button, whiteFont);
        draw(list, whiteFont);
    });
    // Button: face (strip of 4), frame (strip of 10), text (6 vertices a character, one call).
    // List: face, frame, separator, middle bar, the two arrows as one list of 6, the text.
    using Calls = std::vector<std::string>;
    EXPECT_EQ(callsNamed(calls, "glDrawArrays"),
              (Calls{"glDrawArrays(5, 0, 4)", "glDrawArrays(5, 0, 10)", "glDrawArrays(4, 0, 12)",
                     "glDrawArrays(5, 0, 4)", "glDrawArrays(5, 0, 10)", "glDrawArrays(5, 0, 4)",
                     "glDrawArrays(5, 0, 4)", "glDrawArrays(4, 0, 6)", "glDrawArrays(4, 0, 6)"}));
    // Faces and text blend, frames, bars and arrows don't: on for the face, off for the frame, on
    // for the text (still on for the list's face), off for its frame, bars and arrows, on for its text.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "glEnable(GL_BLEND)"), 3);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "glDisable(GL_BLEND)"), 2);
}

TEST_F(WidgetPicture, PushButtonFaceFrameAndPressedShade) {
    PushButton button(10, 10, 100, 30, "");
    draw(button);
    PushButton pressed(10, 60, 100, 30, "");
    pressed.onMouseButton(20, 70, MOUSE_LEFT, true);
    draw(pressed);
    struct Case {
        int x, y;
        Pixel expected;
    } cases[] = {
        {10, 10, BLACK}, {11, 11, BLACK}, {12, 12, rgb(0.5f, 0.75f, 1)}, {60, 25, rgb(0.5f, 0.75f, 1)},
        {109, 39, BLACK}, {108, 25, BLACK}, {107, 25, rgb(0.5f, 0.75f, 1)}, {110, 25, CLEAR}, {60, 40, CLEAR},
        {60, 75, rgb(0.25f, 0.375f, 0.5f)},  // pressed: the face at half brightness
    };
    for (const Case& c : cases) EXPECT_TRUE(pixelNear(pixelAt(c.x, c.y), c.expected)) << c.x << "," << c.y;
}

TEST_F(WidgetPicture, TextIsCentredOnButtonsAndSqueezedToFit) {
    // "AA" at height 16: 0.75 x 16 = 12 per character, 24 wide, centred in 100 -> x 48 to 72.
    PushButton button(10, 10, 100, 16, "AA");
    draw(button, whiteFont);
    // Eight characters would be 96 wide in 48: half the character width, full height.
    Label label(10, 50, 48, 16, "AAAAAAAA");
    draw(label, whiteFont);
    Label fits(10, 80, 48, 16, "AA");
    draw(fits, whiteFont);
    // A waiting key button shows "<Press key>" instead of its text: 11 characters, 132 wide,
    // centred in 200 -> x 44 to 176.
    int binding = 0;
    KeyButton key(10, 120, 200, 16, "AA", &binding);
    key.onMouseButton(20, 125, MOUSE_LEFT, true);
    key.onMouseButton(20, 125, MOUSE_LEFT, false);
    ASSERT_TRUE(key.waiting);
    draw(key, whiteFont);
    struct Case {
        int x, y;
        Pixel expected;
    } cases[] = {
        {46, 18, rgb(0.5f, 0.75f, 1)}, {48, 18, WHITE}, {71, 18, WHITE}, {73, 18, rgb(0.5f, 0.75f, 1)},
        {10, 58, WHITE}, {57, 58, WHITE}, {58, 58, CLEAR}, {10, 50, WHITE}, {10, 65, WHITE}, {10, 66, CLEAR},
        {33, 88, WHITE}, {34, 88, CLEAR},
        {43, 128, rgb(0.5f, 0.75f, 1)}, {44, 128, WHITE}, {175, 128, WHITE}, {176, 128, rgb(0.5f, 0.75f, 1)},
    };
    for (const Case& c : cases) EXPECT_TRUE(pixelNear(pixelAt(c.x, c.y), c.expected)) << c.x << "," << c.y;
}

TEST_F(WidgetPicture, CheckBoxDrawsTheCheckMarkPictureOrWhite) {
    // h = 80: the 3-pixel frame around (10, 26) to (58, 74), the picture in (13, 29) to (55, 71),
    // 42 pixels for 16 texels.
    CheckBox checked(10, 10, 200, 80, "", true);
    draw(checked);
    CheckBox unchecked(10, 200, 200, 80, "", false);
    draw(unchecked);
    const float texel = 42.0f / 16;
    for (int row = 0; row < 16; row += 3)
        for (int column = 0; column < 16; column += 2) {
            const int px = int(13 + (column + 0.5f) * texel), py = int(29 + (row + 0.5f) * texel);
            const int v = CHECK_MARK_PIXELS[row][column];
            EXPECT_TRUE(pixelNear(pixelAt(px, py), {v, v, v, 255})) << row << "," << column;
            EXPECT_TRUE(pixelNear(pixelAt(px, py + 190), WHITE)) << row << "," << column;
        }
    struct Case {
        int x, y;
        Pixel expected;
    } cases[] = {
        {10, 50, BLACK}, {12, 50, BLACK}, {57, 50, BLACK}, {55, 50, BLACK}, {30, 26, BLACK}, {30, 73, BLACK},
        {30, 25, CLEAR}, {59, 50, CLEAR},
    };
    for (const Case& c : cases) EXPECT_TRUE(pixelNear(pixelAt(c.x, c.y), c.expected)) << c.x << "," << c.y;
    EXPECT_NE(checkMarkTexture, -1);
}

TEST_F(WidgetPicture, CachedTexturesAreMadeAgainForANewRenderer) {
    CheckBox box(10, 10, 200, 80, "", true);
    Dialog dialog(100, 150, 200, 200, false, true);
    draw(box);
    draw(dialog);
    ASSERT_NE(checkMarkTexture, -1);
    ASSERT_NE(panelTexture, -1);
    // What closeWindow does when the renderer goes; the new one has none of the old textures.
    delete renderer;
    forgetCachedGuiTextures();
    renderer = new GlRenderer(dc, context);
    renderer->setViewportSize(windowWidth(), windowHeight());
    renderer->createSamplerState(FILTER_LINEAR, true, true, true, 0);  // shift the handles
    makeResources();
    clear(0, 0, 0);
    begin2DWindow();
    draw(box);
    draw(dialog);
    EXPECT_EQ(renderer->textures.count, 2);
    EXPECT_TRUE(pixelNear(pixelAt(int(13 + 3.5f * 42 / 16), int(29 + 11.5f * 42 / 16)), BLACK));  // the mark
    EXPECT_TRUE(pixelNear(pixelAt(14, 30), WHITE));
    EXPECT_TRUE(pixelNear(pixelAt(200, 300), over(0.75f, 1, 0.5f, 0.65f)));
}

TEST_F(WidgetPicture, SliderKnobFollowsTheValue) {
    // 300 x 24: the track from x + 12 to x + 288 at y + 11..13, the knob 9.6 wide, y + 4.8..19.2.
    Slider low(0, 10, 300, 24, 0.0005f, 0.01f, 0.0005f);
    Slider high(0, 50, 300, 24, 0.0005f, 0.01f, 0.01f);
    Slider middle(0, 90, 300, 24, 0.0f, 1.0f, 0.5f);
    draw(low);
    draw(high);
    draw(middle);
    const Pixel face = over(1, 0.2f, 0.2f, 0.65f);
    struct Case {
        int x, y;
        Pixel expected;
    } cases[] = {
        {12, 16, BLACK}, {8, 16, BLACK}, {16, 16, BLACK}, {18, 16, face}, {100, 16, face}, {100, 22, BLACK},
        {288, 56, BLACK}, {283, 56, BLACK}, {280, 56, face}, {12, 56, face}, {150, 96, BLACK}, {140, 96, face},
        {0, 20, BLACK}, {299, 20, BLACK},
    };
    for (const Case& c : cases) EXPECT_TRUE(pixelNear(pixelAt(c.x, c.y), c.expected)) << c.x << "," << c.y;
}

TEST_F(WidgetPicture, DropDownListColoursArrowsAndOpenColumn) {
    // 192 x 36 at (100, 100): arrow square 256..292.
    DropDownList list(100, 100, 192, 36);
    for (const char* item : {"a", "b", "c"}) list.addItem(item);
    list.selectItem(1);
    list.onMouseButton(150, 110, MOUSE_LEFT, true);  // open
    draw(list, clearFont);
    DropDownList disabled(100, 300, 192, 36);
    disabled.enabled = false;
    draw(disabled);
    const Pixel fill = over(1, 1, 0, 0.65f);
    struct Case {
        int x, y;
        Pixel expected;
    } cases[] = {
        {150, 118, over(1, 1, 0, 0.65f + 0.35f * 0.65f)},  // face and open column, one over the other
        {256, 110, BLACK}, {257, 104, BLACK},   // the separator of the arrow square
        {274, 106, BLACK}, {274, 131, BLACK},   // the arrows' tips
        {262, 104, fill},                       // beside the up arrow
        {150, 80, fill}, {150, 150, fill},      // the open column: one height above and below
        {150, 64, BLACK}, {150, 171, BLACK},    // its frame
        {150, 60, CLEAR}, {150, 175, CLEAR},
        {150, 318, rgb(0.5f, 0.5f, 0)},         // disabled: halved, opaque
    };
    for (const Case& c : cases) EXPECT_TRUE(pixelNear(pixelAt(c.x, c.y), c.expected)) << c.x << "," << c.y;
}

TEST_F(WidgetPicture, DialogPanelSoftBorderTabHighlightAndFocusFrame) {
    // 300 x 250 at (50, 50), border 8: inner rectangle 58..342 x 58..292.
    Dialog dialog(50, 50, 300, 250, false, true);
    dialog.addTab("One");  // 3 characters at 24 = 72, header 66..144
    dialog.addTab("Two");  // header 144..222
    dialog.currentTab = 1;
    auto* child = new PushButton(20, 40, 50, 20, "");  // at (86, 138)
    dialog.addWidget(1, child);
    dialog.onKey(9, true);  // the focus frame
    draw(dialog, clearFont, linear);
    const Pixel panel = over(0.75f, 1, 0.5f, 0.65f);
    // The highlight over the panel: 0.65 of (0.3, 0.4, 1) plus 0.35 of the panel.
    const Pixel highlight = rgb(0.3f * 0.65f + 0.35f * 0.75f * 0.65f, 0.4f * 0.65f + 0.35f * 0.65f,
                                1.0f * 0.65f + 0.35f * 0.5f * 0.65f);
    EXPECT_EQ(dialog.getTab(0).headerRight, 144);
    EXPECT_EQ(dialog.getTab(1).headerRight, 222);
    struct Case {
        int x, y;
        Pixel expected;
    } cases[] = {
        {200, 250, panel}, {58, 200, panel}, {341, 291, panel},
        {180, 80, highlight}, {100, 80, panel},                    // current tab only
        {66, 80, BLACK}, {143, 80, BLACK}, {180, 66, BLACK},       // header frames
        {250, 97, BLACK}, {250, 98, BLACK}, {250, 100, panel},     // the bar under the tabs
        {81, 150, BLACK}, {82, 150, panel}, {140, 150, BLACK}, {141, 150, panel},  // focus frame
        {50, 200, CLEAR}, {349, 200, CLEAR}, {200, 50, CLEAR}, {50, 50, CLEAR},  // outer edge: transparent
    };
    for (const Case& c : cases) EXPECT_TRUE(pixelNear(pixelAt(c.x, c.y), c.expected, 3)) << c.x << "," << c.y;
    // The soft edge brightens steadily towards the inner rectangle.
    int previous = -1;
    for (int x = 50; x <= 58; ++x) {
        const int green = pixelAt(x, 200)[1];
        EXPECT_GT(green, previous) << x;
        previous = green;
    }
    EXPECT_LT(pixelAt(51, 51)[1], pixelAt(51, 200)[1]);  // the corner fades as a quarter disc
}

}  // namespace
