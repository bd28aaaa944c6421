// Input handling of AppBase and the window procedure: mouse look, wheel steps, Escape, widget
// dispatch and raising, the keys that are never recorded as held.
#include "AppTestSupport.h"

#include "gui/Label.h"
#include "gui/PushButton.h"
#include "util/ErrorMessage.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

class Input : public HeadlessAppTest {
protected:
    void SetUp() override {
        HeadlessAppTest::SetUp();
        app = a = new TestApp(record);
        a->readSettings();
    }
    AppRecord record;
    TestApp* a = nullptr;
};

TEST_F(Input, MouseLookTurnsBySensitivityAndSkipsTheRecentringEcho) {
    struct Case {
        bool invert;
        int dx, dy;
        float dwx, dwy;
    } cases[] = {
        {false, 10, 0, 0, -0.03f},
        {false, 0, 10, 0.03f, 0},
        {true, 0, 10, -0.03f, 0},
        {false, -4, -6, -0.018f, 0.012f},
    };
    for (const Case& c : cases) {
        a->width = 640, a->height = 480;
        a->mouseCaptured = true;
        a->skipMouseMove = false;
        a->invertMouse = c.invert;
        a->wx = a->wy = 0;
        EXPECT_TRUE(a->onMouseMove(320 + c.dx, 240 + c.dy, c.dx, c.dy));
        EXPECT_NEAR(a->wx, c.dwx, 1e-6f);
        EXPECT_NEAR(a->wy, c.dwy, 1e-6f);
        // Every second movement message is the echo of the cursor's return to the centre.
        EXPECT_TRUE(a->onMouseMove(320 + c.dx, 240 + c.dy, 0, 0));
        EXPECT_NEAR(a->wx, c.dwx, 1e-6f);
        EXPECT_NEAR(a->wy, c.dwy, 1e-6f);
    }
    a->mouseCaptured = false;
}

TEST_F(Input, WheelStepsCarryTheRemainder) {
    auto wheel = [](int delta) { appWindowProc(nullptr, MSG_MOUSEWHEEL, makeWheelWParam(delta, 0), pointToLParam(5, 5)); };
    wheel(60);
    EXPECT_EQ(record.wheelCalls, 0);
    wheel(60);
    EXPECT_EQ(record.wheelCalls, 1);
    EXPECT_EQ(record.wheelSteps, 1);
    wheel(-240);
    EXPECT_EQ(record.wheelCalls, 2);
    EXPECT_EQ(record.wheelSteps, -1);
    wheel(-100);
    wheel(-30);  // -130: one step down, -10 left over
    EXPECT_EQ(record.wheelSteps, -2);
    EXPECT_EQ(a->wheelRemainder, -10);
}

TEST_F(Input, EscapeReleasesTheMouseInAWindowAndQuitsOtherwise) {
    struct Case {
        bool fullscreen, captured;
        bool quits, capturedAfter;
    } cases[] = {
        {false, true, false, false},
        {false, false, true, false},
        {true, true, true, false},
    };
    for (const Case& c : cases) {
        record.calls.clear();
        a->done = false;
        a->fullscreen = c.fullscreen;
        a->mouseCaptured = c.captured;
        EXPECT_TRUE(a->onKey(VKEY_ESCAPE, true));
        EXPECT_EQ(a->done, c.quits);
        EXPECT_EQ(record.count("exitGraphics"), c.quits ? 1 : 0);
        EXPECT_EQ(record.count("onClose"), c.quits ? 1 : 0);
        EXPECT_EQ(a->mouseCaptured, c.capturedAfter);
    }
}

TEST_F(Input, ClickRaisesTheTopmostWidgetUnderItAndAMoveDoesNot) {
    // bottom overlaps top on x 50..100
    auto* bottom = new ProbeWidget(0, 0, 100, 100);
    auto* top = new ProbeWidget(50, 0, 100, 100);
    a->widgets = {bottom, top};
    EXPECT_TRUE(a->onMouseMove(20, 20, 0, 0));
    EXPECT_EQ(bottom->moves, 1);
    EXPECT_EQ(a->widgets.back(), top);  // a move changes no order

    EXPECT_TRUE(a->onMouseButton(75, 20, MOUSE_LEFT, true));  // both contain it: the top one takes it
    EXPECT_EQ(top->buttons, 1);
    EXPECT_TRUE(a->onMouseButton(20, 20, MOUSE_LEFT, true));
    EXPECT_EQ(bottom->buttons, 1);
    EXPECT_EQ(a->widgets, (std::vector<Widget*>{top, bottom}));
    EXPECT_FALSE(a->mouseCaptured);

    // Hidden and disabled widgets take no mouse input, even while capturing.
    bottom->visible = false;
    bottom->capturing = true;
    top->enabled = false;
    EXPECT_FALSE(a->onMouseButton(75, 20, MOUSE_RIGHT, true));
    EXPECT_EQ(bottom->buttons + top->buttons, 2);
    // A left press on no widget enters mouse look.
    EXPECT_TRUE(a->onMouseButton(75, 20, MOUSE_LEFT, true));
    EXPECT_TRUE(a->mouseCaptured);
    EXPECT_TRUE(headlessCursorHidden());
    a->setMouseLook(false);
    EXPECT_FALSE(headlessCursorHidden());
}

TEST_F(Input, KeysGoToTheTopVisibleWidgetFirst) {
    auto* hidden = new ProbeWidget(0, 0, 10, 10);
    auto* shown = new ProbeWidget(0, 0, 10, 10);
    hidden->visible = false;
    shown->enabled = false;  // enabled does not matter for keys
    a->widgets = {shown, hidden};
    shown->takesKeys = true;
    EXPECT_TRUE(a->onKey(VKEY_ESCAPE, true));
    EXPECT_EQ(shown->keys, 1);
    EXPECT_FALSE(a->done);  // the widget took Escape
    EXPECT_EQ(a->keys[VKEY_ESCAPE], 1);
    EXPECT_EQ(a->widgets.back(), shown);
    // A widget that declines passes the key on to the bindings.
    shown->takesKeys = false;
    bool fps = a->showFPS;
    EXPECT_TRUE(a->onKey(unsigned(a->fpsKey), true));
    EXPECT_EQ(a->showFPS, !fps);
    // In mouse look no widget sees keys.
    a->mouseCaptured = true;
    a->onKey('A', true);
    EXPECT_EQ(shown->keys, 2);
    a->mouseCaptured = false;
}

TEST_F(Input, ScreenshotAndBenchmarkPressesAreNotRecordedButReleasesAre) {
    auto* widget = new ProbeWidget(0, 0, 10, 10);
    widget->takesKeys = true;
    a->widgets = {widget};
    for (int binding : {a->screenshotKey, a->benchmarkKey}) {
        unsigned key = unsigned(binding);
        EXPECT_TRUE(a->onKey(key, true));
        EXPECT_EQ(a->keys[key], 0) << key;
        EXPECT_EQ(widget->keys, 0) << "handled before the widgets";
        a->keys[key] = 1;  // as if it had been held since before it was a binding
        a->onKey(key, false);
        EXPECT_EQ(a->keys[key], 0) << key;
        widget->keys = 0;
    }
    // Without a window there is nothing to capture: the screenshot failed and said so.
    ASSERT_EQ(headlessMessageBoxes().size(), 1u);
    EXPECT_EQ(headlessMessageBoxes()[0].caption, "Error");
    EXPECT_EQ(headlessMessageBoxes()[0].text, "Couldn't save screenshot: the frame could not be read back");
    EXPECT_EQ(headlessMessageBoxes()[0].flags & MESSAGE_BOX_ICONERROR, MESSAGE_BOX_ICONERROR);
    EXPECT_FALSE(std::filesystem::exists(sandbox->path() + "/Screenshot00.tga"));
    // A second press closes the benchmark log, leaving only its header.
    a->onKey(unsigned(a->benchmarkKey), true);
    std::ifstream log("Benchmark.xls", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "Frames/s\r\n");
    a->onKey(unsigned(a->benchmarkKey), false);
}

TEST_F(Input, F12CopiesTheCameraAndGoesOn) {
    auto* widget = new ProbeWidget(0, 0, 10, 10);
    a->widgets = {widget};
    a->camPos = vec3(1, 2, 3);
    a->wx = 0.5f;
    a->wy = 0;
    a->onKey(VKEY_F12, true);
    EXPECT_EQ(headlessClipboardText(),
              "camPos = vec3(1.000000000000000f, 2.000000000000000f, 3.000000000000000f);\r\n"
              "wx = 0.500000000000000f;\r\nwy = 0.000000000000000f;\r\n");
    EXPECT_EQ(widget->keys, 1);
    EXPECT_EQ(a->keys[VKEY_F12], 1);
    // A busy clipboard is skipped without a message.
    headlessSetClipboardBusy(true);
    a->camPos = vec3(0, 0, 0);
    a->onKey(VKEY_F12, true);
    headlessSetClipboardBusy(false);
    EXPECT_NE(headlessClipboardText().find("1.000000000000000f"), std::string::npos);
}

TEST_F(Input, KeyCodesAboveTheTableAreHandledButNotRecorded) {
    a->fpsKey = 70000;
    std::fill(std::begin(a->keys), std::end(a->keys), std::uint8_t(0));
    bool fps = a->showFPS;
    EXPECT_TRUE(a->onKey(70000, true));
    EXPECT_EQ(a->showFPS, !fps);
    // Not in the table at all: neither at the code wrapped to 16 bits nor anywhere else.
    EXPECT_EQ(a->keys[70000 - KEY_STATE_COUNT], 0);
    EXPECT_EQ(std::count(std::begin(a->keys), std::end(a->keys), std::uint8_t(0)), KEY_STATE_COUNT);
}

TEST_F(Input, OptionsKeyTogglesBothDialogsAndFreezesMovement) {
    auto* options = new Dialog(0, 0, 400, 350, false, true);
    auto* keysDialog = new Dialog(0, 0, 480, 410, true, false);
    options->visible = false;
    keysDialog->visible = false;
    a->widgets = {options, keysDialog};
    a->optionsDialog = options;
    a->keysDialog = keysDialog;
    a->mouseCaptured = true;
    a->onKey(unsigned(a->optionsKey), true);
    EXPECT_TRUE(options->visible);
    EXPECT_TRUE(keysDialog->visible);
    EXPECT_FALSE(a->mouseCaptured);

    a->keys[a->forwardKey] = 1;
    a->frameTime = 1;
    a->runFrame();
    EXPECT_EQ(a->camPos.z, 0.0f);

    a->onKey(unsigned(a->optionsKey), false);
    a->onKey(unsigned(a->optionsKey), true);
    EXPECT_FALSE(options->visible);
    EXPECT_FALSE(keysDialog->visible);
    a->runFrame();
    EXPECT_EQ(a->camPos.z, 1000.0f);
}

}  // namespace

namespace {

TEST_F(Input, BenchmarkBoundToF12AlsoCopiesTheCamera) {
    writeRegistryDword("KeyBenchmark", 123);
    AppRecord other;
    TestApp b(other);
    b.readSettings();
    EXPECT_TRUE(b.onKey(VKEY_F12, true));
    EXPECT_NE(headlessClipboardText().find("camPos = vec3("), std::string::npos);
    ASSERT_NE(b.benchmarkFile, nullptr);
    EXPECT_EQ(b.keys[VKEY_F12], 0);  // taken by the benchmark binding before it is recorded
}

}  // namespace

namespace {

// The key-binding dialog as the user works it: a click on an action's button, then a key.
class KeyBindings : public Input {
protected:
    void SetUp() override {
        Input::SetUp();
        a->buildOptionsDialog();
        a->showOptionsDialogs(true);
        a->buildKeysDialog();
    }
    KeyButton* button(const char* text) {
        const Dialog::Tab& tab = a->keysDialog->getTab(0);
        for (int i = 0; i < tab.childCount; ++i)
            if (auto* b = dynamic_cast<KeyButton*>(tab.children[i].widget); b && std::strcmp(b->getText(), text) == 0)
                return b;
        return nullptr;
    }
    void bind(KeyButton* b, unsigned key) {
        a->onMouseButton(int(b->x) + 2, int(b->y) + 2, MOUSE_LEFT, true);
        a->onMouseButton(int(b->x) + 2, int(b->y) + 2, MOUSE_LEFT, false);
        ASSERT_TRUE(b->waiting);
        a->onKey(key, true);
        a->onKey(key, false);
    }
};

// A key another action has is refused, the button waits on and the note names that action; a
// free key, or the action's own, is taken.
TEST_F(KeyBindings, AKeyAnotherActionHasIsRefused) {
    struct Case {
        const char* action;
        unsigned key;
        bool taken;
        std::string note;
    } const cases[] = {
        {"Left", 'A', true, ""},
        {"Left", VKEY_RIGHT, false, "Right is the key of \"Right\": press another key, or Escape"},
        {"Screenshot", VKEY_F1, false, "F1 is the key of \"Options dialog\": press another key, or Escape"},
        {"Toggle FPS", VKEY_F1, false, "F1 is the key of \"Options dialog\": press another key, or Escape"},
        {"Options dialog", VKEY_SPACE, false, "Space is the key of \"Toggle FPS\": press another key, or Escape"},
        {"Forward", VKEY_CONTROL, false, "Ctrl is the key of \"Up/Jump\": press another key, or Escape"},
        {"Reset camera", VKEY_RETURN, true, ""},  // its own key
        {"Options dialog", VKEY_F1 + 1, true, ""},
        {"Up/Jump", VKEY_F12, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " <- " + std::to_string(c.key));
        a->readSettings();  // the default bindings
        a->keysNote->setText("");
        KeyButton* b = button(c.action);
        ASSERT_NE(b, nullptr);
        const int before = *b->target;
        bind(b, c.key);
        EXPECT_EQ(*b->target, c.taken ? int(c.key) : before);
        EXPECT_EQ(b->waiting, !c.taken);
        EXPECT_EQ(a->keysNote->getText(), c.note);
        if (!c.taken) {
            a->onKey('Q', true);  // another key ends the wait
            EXPECT_EQ(*b->target, int('Q'));
            EXPECT_STREQ(a->keysNote->getText(), "");
        }
    }
}

// Whatever the stored bindings, one key shows the options dialog: its own binding before any
// other that shares it, or F1 where the binding can't be pressed as the options key.
TEST_F(Input, TheOptionsDialogCanAlwaysBeReached) {
    a->buildOptionsDialog();
    struct Case {
        const char* what;
        int options, screenshot, benchmark, fps;
        unsigned key;
    } const cases[] = {
        {"the defaults", 112, 120, 121, 32, VKEY_F1},
        {"screenshot on the options key", 112, 112, 121, 32, VKEY_F1},
        {"benchmark on the options key", 112, 120, 112, 32, VKEY_F1},
        {"frame counter on the options key", 112, 120, 121, 112, VKEY_F1},
        {"options on Escape", 27, 120, 121, 32, VKEY_F1},
        {"options on no key", 0, 120, 121, 32, VKEY_F1},
        {"options past every key code", 70000, 120, 121, 32, VKEY_F1},
        {"options on F2", 113, 120, 121, 32, VKEY_F1 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        a->optionsKey = c.options, a->screenshotKey = c.screenshot, a->benchmarkKey = c.benchmark, a->fpsKey = c.fps;
        const bool fps = a->showFPS;
        a->showOptionsDialogs(false);
        EXPECT_TRUE(a->onKey(c.key, true));
        a->onKey(c.key, false);
        EXPECT_TRUE(a->optionsDialog->visible);
        EXPECT_EQ(a->showFPS, fps);
        EXPECT_EQ(a->benchmarkFile, nullptr);
        a->onKey(c.key, true);
        a->onKey(c.key, false);
        EXPECT_FALSE(a->optionsDialog->visible);
    }
    EXPECT_TRUE(headlessMessageBoxes().empty());  // no screenshot was tried
    EXPECT_FALSE(std::filesystem::exists("Benchmark.xls"));
}

}  // namespace
