// The example application on the headless backend: its clear colour follows time and the camera.
#include "AppTestSupport.h"

#include "examples/ExampleApp.h"

namespace {

using Example = HeadlessAppTest;

// The example with a script around its frames.
class ScriptedExample : public ExampleApp {
public:
    void drawFrame() override {
        ExampleApp::drawFrame();
        headlessAdvanceClock(100000000);  // 10 frames per second of manual clock
        ++frame;
        if (onFrame) onFrame(*this, frame);
    }
    std::function<void(ScriptedExample&, int)> onFrame;
    int frame = 0;
};

std::vector<std::uint8_t> centrePixel(WindowHandle window) {
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    if (!headlessReadPixels(window, rgba, w, h)) return {};
    std::size_t at = (std::size_t(h / 2) * std::size_t(w) + std::size_t(w / 2)) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2]};
}

TEST_F(Example, ClearColourFollowsTimeAndCamera) {
    auto* example = new ScriptedExample;
    app = example;
    std::vector<std::vector<std::uint8_t>> seen;
    float expected[3] = {};
    example->onFrame = [&](ScriptedExample& e, int frame) {
        seen.push_back(centrePixel(e.hwnd));
        if (frame == 1) ExampleApp::clearColor(e.time, e.camPos, expected);
        if (frame == 1) headlessKey(VKEY_UP, true);  // fly forward for a while
        if (frame == 20) {
            headlessKey(VKEY_UP, false);
            EXPECT_GT(e.camPos.z, 1000.0f);
            headlessKey(VKEY_ESCAPE, true);
        }
    };
    EXPECT_EQ(runApplication(nullptr), 0);
    ASSERT_GE(seen.size(), 20u);
    ASSERT_EQ(seen[0].size(), 3u);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(seen[0][std::size_t(c)], expected[c] * 255, 1.0f) << c;
    EXPECT_NE(seen[0], seen[19]);
}

}  // namespace
