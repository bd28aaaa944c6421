// The options and key-binding dialogs driven as a user drives them: pointer and keys through the
// headless backend's input queue, the window procedure and the application's dispatch.
#include "AppTestSupport.h"

#include "gui/CheckBox.h"
#include "gui/DropDownList.h"
#include "gui/Label.h"
#include "gui/PushButton.h"
#include "gui/Slider.h"
#include "render/Renderer.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>

namespace {

// The options dialog of a 640 x 480 window sits at (120, 65); its content origin is (136, 113).
constexpr int OX = 136, OY = 113;
// The key-binding dialog's content origin: (80, 35) + (16, 48).
constexpr int KX = 96, KY = 83;

class OptionsDialog : public HeadlessAppTest {
protected:
    TestApp& create() {
        app = testApp = new TestApp(record);
        testApp->onFrame = [this](TestApp& t, int frame) {
            if (frame - 1 < int(steps.size())) steps[std::size_t(frame - 1)](t);
        };
        return *testApp;
    }
    // Steps run one per frame; the input a step posts arrives before the next one runs.
    void then(std::function<void(TestApp&)> step) { steps.push_back(std::move(step)); }
    void idle(int frames = 1) {
        for (int i = 0; i < frames; ++i) then([](TestApp&) {});
    }
    int run() { return runApplication(nullptr); }

    static void click(TestApp& t, int x, int y, int button = 0) {
        Point p{x, y};
        clientToScreen(t.hwnd, p);
        headlessMovePointer(p.x, p.y);
        headlessMouseButton(button, true);
        headlessMouseButton(button, false);
    }
    static void press(unsigned vk) {
        headlessKey(vk, true);
        headlessKey(vk, false);
    }
    static std::uint32_t stored(const char* name) {
        unsigned type = 0;
        std::uint32_t value = 0;
        EXPECT_TRUE(readRegistryValue(name, type, value)) << name;
        return value;
    }

    AppRecord record;
    TestApp* testApp = nullptr;
    std::vector<std::function<void(TestApp&)>> steps;
};

TEST_F(OptionsDialog, IsBuiltHiddenWithEveryControlInPlace) {
    writeRegistryDword("InvertMouse", 1);
    TestApp& a = create();
    then([](TestApp& t) {
        ASSERT_NE(t.optionsDialog, nullptr);
        EXPECT_FALSE(t.optionsDialog->visible);
        EXPECT_EQ(t.keysDialog, nullptr);
        EXPECT_EQ(t.widgets, std::vector<Widget*>{t.optionsDialog});
        EXPECT_EQ(t.optionsDialog->x, 120);
        EXPECT_EQ(t.optionsDialog->y, 65);
        struct Case {
            const Widget* w;
            float x, y, width, height;
        } cases[] = {
            {t.invertMouseBox, 0, 0, 180, 36},         {t.sensitivitySlider, 0, 80, 300, 24},
            {t.resolutionList, 0, 160, 192, 36},       {t.antiAliasingList, 0, 240, 192, 36},
            {t.fullscreenBox, 200, 160, 140, 36},      {t.applyButton, 260, 240, 100, 36},
            {t.configureKeysButton, 200, 10, 168, 32},
        };
        for (const Case& c : cases) {
            ASSERT_NE(c.w, nullptr);
            EXPECT_EQ(c.w->x, OX + c.x);
            EXPECT_EQ(c.w->y, OY + c.y);
            EXPECT_EQ(c.w->width, c.width);
            EXPECT_EQ(c.w->height, c.height);
        }
        EXPECT_TRUE(t.invertMouseBox->isChecked());
        EXPECT_FALSE(t.fullscreenBox->isChecked());
        EXPECT_FALSE(t.resolutionList->enabled);  // windowed
        EXPECT_EQ(t.sensitivitySlider->getValue(), 0.003f);
        EXPECT_EQ(t.sensitivitySlider->minValue, 0.0005f);
        EXPECT_EQ(t.antiAliasingList->getItemCount(), 5);
        EXPECT_STREQ(t.antiAliasingList->getItem(4), "8x");
        EXPECT_EQ(t.antiAliasingList->getSelectedItem(), 0);  // no samples: "None"
        EXPECT_EQ(t.optionsDialog->getTab(0).childCount, 10);
        press(VKEY_ESCAPE);
    });
    run();
    (void)a;
}

TEST_F(OptionsDialog, SliderActsAtOnceAndIsSavedAtClose) {
    create();
    then([](TestApp&) { press(VKEY_F1); });
    then([](TestApp& t) {
        EXPECT_TRUE(t.optionsDialog->visible);
        click(t, OX + 300, OY + 90);  // the slider's right end
    });
    then([](TestApp& t) {
        EXPECT_EQ(t.mouseSensibility, 0.01f);
        EXPECT_FALSE(t.mouseCaptured);
        // Mouse look at once: 10 pixels right of the centre turn by 0.1.
        t.setMouseLook(true);
        t.wy = 0;
        t.skipMouseMove = false;
        t.onMouseMove(330, 240, 10, 0);
        EXPECT_FLOAT_EQ(t.wy, -0.1f);
        t.setMouseLook(false);
        press(VKEY_ESCAPE);  // hides the options dialog
    });
    then([](TestApp& t) {
        EXPECT_FALSE(t.optionsDialog->visible);
        press(VKEY_ESCAPE);  // quits
    });
    run();
    std::uint32_t bits = stored("MouseSensibility");
    float value = 0;
    std::memcpy(&value, &bits, 4);
    EXPECT_EQ(value, 0.01f);
}

TEST_F(OptionsDialog, FullscreenBoxGreysTheResolutionListAndInvertMouseActsAtOnce) {
    create();
    then([](TestApp&) { press(VKEY_F1); });
    then([](TestApp& t) { click(t, OX + 210, OY + 178); });  // "Fullscreen"
    then([](TestApp& t) {
        EXPECT_TRUE(t.fullscreenBox->isChecked());
        EXPECT_TRUE(t.resolutionList->enabled);
        click(t, OX + 210, OY + 178);
    });
    then([](TestApp& t) {
        EXPECT_FALSE(t.resolutionList->enabled);
        EXPECT_FALSE(t.fullscreen);  // nothing restarts without "Apply"
        click(t, OX + 10, OY + 18);  // "Invert mouse"
    });
    then([](TestApp& t) {
        EXPECT_TRUE(t.invertMouse);
        press(VKEY_ESCAPE);
        press(VKEY_ESCAPE);
    });
    run();
    EXPECT_EQ(stored("InvertMouse"), 1u);
}

TEST_F(OptionsDialog, ApplyRestartsFullScreenAtTheChosenSizeWithTheNearestSampleCount) {
    headlessSetPixelFormats({{8, 8, 8, 8, 24, 8, 0}, {8, 8, 8, 8, 24, 8, 2}, {8, 8, 8, 8, 24, 8, 8}});
    create();
    then([](TestApp&) { press(VKEY_F1); });
    then([](TestApp& t) {
        EXPECT_STREQ(t.resolutionList->getItem(2), "1024x768");
        EXPECT_EQ(t.resolutionList->getSelectedItem(), 0);  // the stored 640 x 480
        click(t, OX + 210, OY + 178);                       // "Fullscreen" on
    });
    // The lower arrow of each list, twice: 640x480 -> 1024x768, "None" -> "4x".
    then([](TestApp& t) { click(t, OX + 180, OY + 190); });
    then([](TestApp& t) { click(t, OX + 180, OY + 190); });
    then([](TestApp& t) { click(t, OX + 180, OY + 270); });
    then([](TestApp& t) { click(t, OX + 180, OY + 270); });
    then([](TestApp& t) {
        EXPECT_EQ(t.resolutionList->getSelectedItem(), 2);
        EXPECT_EQ(t.antiAliasingList->getSelectedItem(), 2);
        click(t, OX + 300, OY + 258);  // "Apply"
    });
    then([this](TestApp& t) {
        EXPECT_EQ(record.count("initGraphics"), 2);
        EXPECT_TRUE(t.fullscreen);
        EXPECT_EQ(t.width, 1024);
        EXPECT_EQ(t.height, 768);
        EXPECT_EQ(headlessCurrentMode(0).width, 1024);
        // 4 samples asked, 2 and 8 offered: 2 is nearer, and the list shows what was obtained.
        EXPECT_EQ(t.antiAliasSamples, 2);
        EXPECT_EQ(t.antiAliasingList->getSelectedItem(), 1);
        EXPECT_TRUE(t.optionsDialog->visible);
        EXPECT_FALSE(t.mouseCaptured);  // full screen, but the options dialog is up
        EXPECT_STREQ(t.resolutionList->getItem(t.resolutionList->getSelectedItem()), "1024x768");
        press(VKEY_ESCAPE);
        press(VKEY_ESCAPE);
    });
    run();
    EXPECT_EQ(stored("Fullscreen"), 1u);
    EXPECT_EQ(stored("FullscreenWidth"), 1024u);
    EXPECT_EQ(stored("FullscreenHeight"), 768u);
}

TEST_F(OptionsDialog, AfterAltEnterTheBoxKeepsItsStateAndApplyStoresIt) {
    create();
    then([](TestApp&) {
        headlessKey(VKEY_MENU, true);
        headlessKey(VKEY_RETURN, true);
        headlessKey(VKEY_RETURN, false);
        headlessKey(VKEY_MENU, false);
    });
    then([](TestApp& t) {
        EXPECT_TRUE(t.fullscreen);
        EXPECT_FALSE(t.fullscreenBox->isChecked());
        EXPECT_FALSE(t.resolutionList->enabled);
        EXPECT_TRUE(t.mouseCaptured);
        press(VKEY_F1);  // releases the mouse and shows the dialog
    });
    then([](TestApp& t) {
        EXPECT_FALSE(t.mouseCaptured);
        Point p{int(t.applyButton->x) + 40, int(t.applyButton->y) + 18};
        click(t, p.x, p.y);
    });
    then([](TestApp& t) {
        EXPECT_FALSE(t.fullscreen);  // the box's state, not the opposite of the last mode
        press(VKEY_ESCAPE);
        press(VKEY_ESCAPE);
    });
    run();
    EXPECT_EQ(record.count("initGraphics"), 3);
    EXPECT_EQ(stored("Fullscreen"), 0u);
}

TEST_F(OptionsDialog, KeyBindingDialogTakesKeysButNotTheScreenshotAndBenchmarkKeys) {
    create();
    then([](TestApp&) { press(VKEY_F1); });
    then([](TestApp& t) { click(t, OX + 260, OY + 25); });  // "Configure keys"
    then([](TestApp& t) {
        ASSERT_NE(t.keysDialog, nullptr);
        EXPECT_EQ(t.widgets.back(), t.keysDialog);
        EXPECT_TRUE(t.keysDialog->modal);
        EXPECT_EQ(t.keysDialog->getTab(0).childCount, 11);  // ten key buttons and the note line
        click(t, KX + 300, KY + 30);  // "Forward"
    });
    then([](TestApp& t) {
        auto* forward = static_cast<KeyButton*>(t.keysDialog->focusedChild());
        ASSERT_TRUE(forward && forward->waiting);
        press(VKEY_F1 + 8);  // screenshot
        press(VKEY_F10);     // benchmark on
    });
    then([](TestApp& t) {
        auto* forward = static_cast<KeyButton*>(t.keysDialog->focusedChild());
        EXPECT_TRUE(forward->waiting);
        EXPECT_NE(t.benchmarkFile, nullptr);
        EXPECT_TRUE(std::filesystem::exists(std::string(std::getenv("HOME")) + "/Screenshot00.tga"));
        EXPECT_EQ(t.forwardKey, int(VKEY_UP));
        press(VKEY_F1);  // the options key: refused, not toggling the dialogs
    });
    then([](TestApp& t) {
        auto* forward = static_cast<KeyButton*>(t.keysDialog->focusedChild());
        EXPECT_TRUE(forward->waiting);
        EXPECT_EQ(t.forwardKey, int(VKEY_UP));
        EXPECT_STREQ(t.keysNote->getText(), "F1 is the key of \"Options dialog\": press another key, or Escape");
        press('W');
    });
    then([](TestApp& t) {
        EXPECT_EQ(t.forwardKey, int('W'));
        EXPECT_STREQ(t.keysNote->getText(), "");
        EXPECT_TRUE(t.optionsDialog->visible);
        EXPECT_TRUE(t.keysDialog->visible);
        click(t, KX + 60, KY + 50);  // "Up/Jump"
    });
    then([](TestApp&) { press(VKEY_F12); });
    then([](TestApp& t) {
        EXPECT_EQ(t.upKey, int(VKEY_F12));
        EXPECT_FALSE(headlessClipboardText().empty());  // F12 still copied the camera
        // Modal: a click on the options dialog's "Apply" goes to the key-binding dialog.
        click(t, OX + 300, OY + 258);
    });
    then([this](TestApp& t) {
        EXPECT_EQ(record.count("initGraphics"), 1);
        EXPECT_EQ(t.widgets.back(), t.keysDialog);
        press(VKEY_F10);
        press(VKEY_ESCAPE);  // closes the key-binding dialog
    });
    then([](TestApp& t) { EXPECT_TRUE(t.keysDialog->dead); });  // deleted by this frame's overlay pass
    then([](TestApp& t) {
        EXPECT_EQ(t.keysDialog, nullptr);
        EXPECT_EQ(t.widgets, std::vector<Widget*>{t.optionsDialog});
        EXPECT_TRUE(t.optionsDialog->visible);
        press(VKEY_F1);  // the new binding of the options key is still F1
    });
    then([](TestApp& t) {
        EXPECT_FALSE(t.optionsDialog->visible);
        press(VKEY_F1);
    });
    then([](TestApp& t) {
        EXPECT_TRUE(t.optionsDialog->visible);
        EXPECT_EQ(t.widgets.size(), 1u);
        press(VKEY_ESCAPE);
        press(VKEY_ESCAPE);
    });
    run();
    EXPECT_EQ(stored("KeyForward"), std::uint32_t('W'));
    EXPECT_EQ(stored("KeyUp"), VKEY_F12);
}

TEST_F(OptionsDialog, F1HidesBothDialogsAndTheKeyDialogComesBackNotCapturing) {
    create();
    then([](TestApp&) { press(VKEY_F1); });
    then([](TestApp& t) { click(t, OX + 260, OY + 25); });
    then([](TestApp& t) { click(t, KX + 370, KY + 300); });  // the free panel of the modal dialog
    then([](TestApp& t) {
        EXPECT_TRUE(t.keysDialog->capturing);
        press(VKEY_F1);
    });
    then([](TestApp& t) {
        EXPECT_FALSE(t.optionsDialog->visible);
        EXPECT_FALSE(t.keysDialog->visible);
        EXPECT_FALSE(t.keysDialog->capturing);
        press(VKEY_F1);
    });
    then([](TestApp& t) {
        EXPECT_TRUE(t.optionsDialog->visible);
        EXPECT_TRUE(t.keysDialog->visible);
        EXPECT_FALSE(t.keysDialog->capturing);
        press(VKEY_ESCAPE);  // the key-binding dialog's, as it is on top
    });
    idle();
    then([](TestApp& t) {
        EXPECT_EQ(t.keysDialog, nullptr);
        press(VKEY_ESCAPE);  // now the options dialog hides
    });
    then([](TestApp& t) {
        EXPECT_FALSE(t.optionsDialog->visible);
        press(VKEY_ESCAPE);
    });
    run();
    EXPECT_TRUE(record.destroyed);
}

TEST_F(OptionsDialog, ApplyWithoutAResolutionKeepsTheStoredSizeAndUnlistedSampleCountsShow8x) {
    // 16 samples have no entry of their own; no mode is 1000 x 700.
    headlessSetPixelFormats({{8, 8, 8, 8, 24, 8, 0}, {8, 8, 8, 8, 24, 8, 16}});
    writeRegistryDword("AntiAliasSamples", 16);
    writeRegistryDword("FullscreenWidth", 1000);
    writeRegistryDword("FullscreenHeight", 700);
    writeRegistryDword("WindowedWidth", 720);
    writeRegistryDword("WindowedHeight", 540);
    create();
    then([](TestApp& t) {
        EXPECT_EQ(t.antiAliasSamples, 16);
        EXPECT_EQ(t.antiAliasingList->getSelectedItem(), 4);
        EXPECT_EQ(t.resolutionList->getSelectedItem(), -1);
        press(VKEY_F1);
    });
    then([](TestApp& t) {
        // The dialog was centred in the size known at start.
        EXPECT_EQ(t.optionsDialog->x, (720 - 400) / 2);
        click(t, int(t.applyButton->x) + 40, int(t.applyButton->y) + 18);
    });
    then([this](TestApp& t) {
        EXPECT_EQ(record.count("initGraphics"), 2);
        EXPECT_FALSE(t.fullscreen);
        EXPECT_EQ(t.width, 720);  // the stored windowed size
        EXPECT_EQ(t.height, 540);
        // "8x" asks for 8: 0 and 16 are equally near, and the earlier format wins.
        EXPECT_EQ(t.antiAliasSamples, 0);
        press(VKEY_ESCAPE);
        press(VKEY_ESCAPE);
    });
    run();
    EXPECT_EQ(stored("FullscreenWidth"), 1000u);
    EXPECT_EQ(stored("FullscreenHeight"), 700u);
    EXPECT_EQ(stored("AntiAliasSamples"), 0u);
}

// The RGB of client pixel (x, y) of the last frame drawn.
std::array<int, 3> framePixel(TestApp& t, int x, int y) {
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    if (!headlessReadPixels(t.hwnd, rgba, w, h) || x >= w || y >= h) return {-1, -1, -1};
    const std::uint8_t* p = &rgba[(std::size_t(h - 1 - y) * std::size_t(w) + std::size_t(x)) * 4];
    return {p[0], p[1], p[2]};
}

TEST_F(OptionsDialog, IsDrawnOverTheFrameAndItsTexturesAreMadeAgainAfterARestart) {
    writeRegistryDword("InvertMouse", 1);  // a checked box draws the check mark
    create();
    then([](TestApp&) { press(VKEY_F1); });
    idle();  // shown, then drawn
    then([](TestApp& t) {
        ASSERT_NE(t.renderer, nullptr);
        EXPECT_NE(checkMarkTexture, -1);
        EXPECT_NE(panelTexture, -1);
        // The "Apply" face, opaque (0.5, 0.75, 1.0), just inside its frame at (396, 353).
        EXPECT_EQ(framePixel(t, 399, 357), (std::array<int, 3>{128, 191, 255}));
        headlessKey(VKEY_MENU, true);
        press(VKEY_RETURN);
        headlessKey(VKEY_MENU, false);
    });
    then([this](TestApp&) {
        // A new renderer: nothing drawn with it yet, so neither texture exists.
        EXPECT_EQ(record.count("initGraphics"), 2);
        EXPECT_EQ(checkMarkTexture, -1);
        EXPECT_EQ(panelTexture, -1);
    });
    then([](TestApp& t) {
        ASSERT_NE(checkMarkTexture, -1);
        ASSERT_NE(panelTexture, -1);
        EXPECT_LT(checkMarkTexture, t.renderer->textures.count);
        EXPECT_LT(panelTexture, t.renderer->textures.count);
        EXPECT_NE(t.renderer->textures[checkMarkTexture].glName, 0u);
        press(VKEY_ESCAPE);
        press(VKEY_ESCAPE);
    });
    run();
}

TEST_F(OptionsDialog, TabMovesTheFocusAndSpaceWorksTheFocusedControl) {
    create();
    then([](TestApp&) { press(VKEY_F1); });
    then([](TestApp&) { press(VKEY_TAB); });
    then([](TestApp& t) {
        // The first enabled child from the bottom; labels and the greyed list are skipped.
        EXPECT_EQ(t.optionsDialog->focusedChild(), t.invertMouseBox);
        EXPECT_TRUE(t.optionsDialog->keyboardFocus);
        press(VKEY_SPACE);
    });
    then([](TestApp& t) {
        EXPECT_TRUE(t.invertMouse);
        EXPECT_TRUE(t.optionsDialog->visible);
        EXPECT_TRUE(t.showFPS);  // Space, the frame-counter key, went to the box only
        press(VKEY_TAB);
    });
    then([](TestApp& t) {
        EXPECT_EQ(t.optionsDialog->focusedChild(), t.sensitivitySlider);
        press(VKEY_TAB);
    });
    then([](TestApp& t) {
        EXPECT_EQ(t.optionsDialog->focusedChild(), t.antiAliasingList);
        press(VKEY_DOWN);
    });
    then([](TestApp& t) {
        EXPECT_EQ(t.antiAliasingList->getSelectedItem(), 1);
        press(VKEY_ESCAPE);  // not taken by the closed list: the dialog hides
    });
    then([](TestApp& t) {
        EXPECT_FALSE(t.optionsDialog->visible);
        press(VKEY_ESCAPE);
    });
    run();
}

TEST_F(OptionsDialog, ResolutionListHoldsEachSizeOnceInEnumerationOrderAtTheConfiguredDepth) {
    HeadlessMonitor monitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1040},
                            {{0, 32, 800, 600, 60}, {0, 16, 1280, 1024, 60}, {0, 32, 640, 400, 60},
                             {0, 32, 320, 240, 60}, {0, 32, 1024, 768, 60}, {0, 32, 800, 600, 75},
                             {0, 32, 640, 480, 60}, {0, 32, 1024, 768, 85}, {0, 32, 1920, 1080, 60}},
                            {0, 32, 1920, 1080, 60}};
    headlessSetMonitors({monitor});
    writeRegistryDword("FullscreenWidth", 1024);
    writeRegistryDword("FullscreenHeight", 768);
    create();
    then([](TestApp& t) {
        std::vector<std::string> items;
        for (int i = 0; i < t.resolutionList->getItemCount(); ++i) items.push_back(t.resolutionList->getItem(i));
        EXPECT_EQ(items, (std::vector<std::string>{"800x600", "1024x768", "640x480", "1920x1080"}));
        EXPECT_EQ(t.resolutionList->getSelectedItem(), 1);
        // Alt+Enter: the next cycle empties and refills the list, not appends to it.
        headlessKey(VKEY_MENU, true);
        press(VKEY_RETURN);
        headlessKey(VKEY_MENU, false);
    });
    then([this](TestApp& t) {
        EXPECT_EQ(record.count("initGraphics"), 2);
        EXPECT_EQ(t.resolutionList->getItemCount(), 4);
        EXPECT_EQ(t.resolutionList->getSelectedItem(), 1);
        press(VKEY_ESCAPE);
    });
    run();
}

}  // namespace
