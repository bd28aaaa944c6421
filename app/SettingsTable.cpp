// The application's settings, one row each: read at every cycle, written back at exit in this
// order (the order in which a new settings file lists them), and the key bindings' rows also give
// the key-binding dialog its buttons.
#include "app/AppBase.h"

namespace {

using A = AppBase;

// A row of each kind.
constexpr A::Setting flag(const char* name, bool A::*field, bool value) {
    return {name, field, nullptr, nullptr, value ? 1.0 : 0.0, A::SETTING_STORED, nullptr, -1, 0, 0, 0, 0};
}
constexpr A::Setting number(const char* name, int A::*field, int value, A::SettingUse use = A::SETTING_STORED) {
    return {name, nullptr, field, nullptr, double(value), use, nullptr, -1, 0, 0, 0, 0};
}
constexpr A::Setting real(const char* name, float A::*field, float value) {
    return {name, nullptr, nullptr, field, double(value), A::SETTING_STORED, nullptr, -1, 0, 0, 0, 0};
}
constexpr A::Setting key(const char* name, int A::*field, unsigned value, const char* action, int order, float x,
                         float y, float w, float h, A::SettingUse use = A::SETTING_STORED) {
    return {name, nullptr, field, nullptr, double(value), use, action, order, x, y, w, h};
}

}  // namespace

const AppBase::Setting AppBase::settingTable[] = {
    flag("ShowFPS", &A::showFPS, true),
    flag("InvertMouse", &A::invertMouse, false),
    real("MouseSensibility", &A::mouseSensibility, 0.003f),
    number("Screen", &A::screen, 0, SETTING_READ_ONLY),
    flag("Fullscreen", &A::fullscreen, false),
    number("FullscreenWidth", &A::fullscreenWidth, 640),
    number("FullscreenHeight", &A::fullscreenHeight, 480),
    number("WindowedWidth", &A::width, 640, SETTING_WINDOWED),
    number("WindowedHeight", &A::height, 480, SETTING_WINDOWED),
    number("AntiAliasSamples", &A::antiAliasSamples, 0),
    key("KeyLeft", &A::leftKey, VKEY_LEFT, "Left", 0, 210, 60, 100, 40),
    key("KeyRight", &A::rightKey, VKEY_RIGHT, "Right", 1, 340, 60, 100, 40),
    key("KeyUp", &A::upKey, VKEY_CONTROL, "Up/Jump", 4, 10, 30, 180, 40),
    key("KeyDown", &A::downKey, VKEY_SHIFT, "Down/Crouch", 5, 10, 90, 180, 40),
    key("KeyForward", &A::forwardKey, VKEY_UP, "Forward", 2, 260, 10, 130, 40),
    key("KeyBackward", &A::backwardKey, VKEY_DOWN, "Backward", 3, 260, 110, 130, 40),
    key("KeyReset", &A::resetKey, VKEY_RETURN, "Reset camera", 6, 10, 180, 190, 35),
    key("KeyFPS", &A::fpsKey, VKEY_SPACE, "Toggle FPS", 7, 10, 220, 190, 35),
    key("KeyOptions", &A::optionsKey, VKEY_F1, "Options dialog", 8, 10, 260, 190, 35),
    key("KeyScreenshot", &A::screenshotKey, VKEY_F1 + 8, "Screenshot", 9, 10, 300, 190, 35),
    // The benchmark's key has no button, but it is as taken as the others.
    key("KeyBenchmark", &A::benchmarkKey, VKEY_F10, "Benchmark", 10, 0, 0, 0, 0, SETTING_READ_ONLY),
};
const int AppBase::settingCount = int(sizeof settingTable / sizeof settingTable[0]);
