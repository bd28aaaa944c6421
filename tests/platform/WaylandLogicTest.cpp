// The wayland backend's pure parts: keys of real xkbcommon keymaps to virtual keys, what a
// toplevel configure means for the client area, key-repeat timing, wheel steps, mode requests,
// and the backend a program gets from its environment. No compositor is needed.
#include "platform/Platform.h"
#include "platform/wayland/WaylandLogic.h"

#include <xkbcommon/xkbcommon.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace wayland;

// xkb keycodes are evdev codes + 8.
constexpr std::uint32_t kEvdevOffset = 8;

struct Keymap {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    explicit Keymap(const char* layout) {
        context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        xkb_rule_names names{"evdev", "pc105", layout, nullptr, nullptr};
        if (context) keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    ~Keymap() {
        if (keymap) xkb_keymap_unref(keymap);
        if (context) xkb_context_unref(context);
    }
};

TEST(WaylandKeys, KeymapKeysGiveWin32Codes) {
    struct Row {
        const char* layout;
        std::uint32_t active;  // layout index in effect
        std::uint32_t evdev;
        unsigned vk;
        bool extended;
    };
    const Row rows[] = {
        // US: letters, digits, function keys, the navigation block, keypad, punctuation, modifiers.
        {"us", 0, 30, 'A', false},            {"us", 0, 44, 'Z', false},           {"us", 0, 2, '1', false},
        {"us", 0, 59, VKEY_F1, false},        {"us", 0, 68, VKEY_F10, false},      {"us", 0, 88, VKEY_F1 + 11, false},
        {"us", 0, 105, VKEY_LEFT, true},      {"us", 0, 103, VKEY_UP, true},       {"us", 0, 104, VKEY_PRIOR, true},
        {"us", 0, 28, VKEY_RETURN, false},    {"us", 0, 96, VKEY_RETURN, true},    {"us", 0, 1, VKEY_ESCAPE, false},
        {"us", 0, 78, VKEY_ADD, false},       {"us", 0, 39, VKEY_OEM_1, false},    {"us", 0, 26, VKEY_OEM_4, false},
        {"us", 0, 56, VKEY_MENU, false},      {"us", 0, 100, VKEY_MENU, true},     {"us", 0, 29, VKEY_CONTROL, false},
        {"us", 0, 97, VKEY_CONTROL, true},    {"us", 0, 42, VKEY_SHIFT, false},    {"us", 0, 57, VKEY_SPACE, false},
        // German: Z and Y swap places.
        {"de", 0, 21, 'Z', false},            {"de", 0, 44, 'Y', false},
        // French AZERTY: the top row gives its shifted digits; A is where US has Q.
        {"fr", 0, 2, '1', false},             {"fr", 0, 16, 'A', false},
        // Russian: Cyrillic letters have no code, the key's position decides.
        {"ru", 0, 30, 'A', false},            {"ru", 0, 59, VKEY_F1, false},
        // Two layouts, the second (Russian) in effect: still the positions' codes.
        {"us,ru", 0, 16, 'Q', false},         {"us,ru", 1, 16, 'Q', false},        {"us,ru", 1, 2, '1', false},
    };
    for (const Row& row : rows) {
        Keymap map(row.layout);
        if (!map.keymap) GTEST_SKIP() << "no XKB data to build the '" << row.layout << "' keymap";
        std::uint32_t code = row.evdev + kEvdevOffset;
        EXPECT_EQ(virtualKeyForKey(map.keymap, code, row.active), row.vk) << row.layout << " key " << row.evdev;
        EXPECT_EQ(extendedKeyForKey(map.keymap, code, row.active), row.extended) << row.layout << " key " << row.evdev;
    }
}

TEST(WaylandKeys, KeypadKeysAreReadWithTheState) {
    Keymap map("us");
    if (!map.keymap) GTEST_SKIP() << "no XKB data";
    EXPECT_TRUE(keypadKey(map.keymap, 79 + kEvdevOffset, 0));   // KP1 / End
    EXPECT_FALSE(keypadKey(map.keymap, 30 + kEvdevOffset, 0));  // A
    EXPECT_EQ(virtualKeyForKey(nullptr, 30 + kEvdevOffset, 0), 0u);
}

TEST(WaylandConfigure, ToplevelSizeBecomesTheClientArea) {
    struct Row {
        ToplevelConfigure configure;
        int currentW, currentH, decoration;
        int w, h;
    };
    const Row rows[] = {
        {{0, 0, true}, 640, 480, 0, 640, 480},          // the client chooses: its own size stands
        {{800, 600, true}, 640, 480, 0, 800, 600},      // a resize by the user
        {{800, 0, false}, 640, 480, 0, 800, 480},       // one dimension left to the client
        {{800, 600, true}, 640, 480, 24, 800, 576},     // our own title bar is inside the window
        {{1024, 768, true, true}, 640, 480, 24, 1024, 768},  // full screen has no title bar
        {{-5, -5, false}, 320, 240, 0, 320, 240},       // nonsense keeps the size
        {{10, 10, false}, 640, 480, 24, 10, 1},         // never below 1x1
    };
    for (const Row& row : rows) {
        ClientSize size = clientSizeForConfigure(row.configure, row.currentW, row.currentH, row.decoration);
        EXPECT_EQ(size.width, row.w) << row.configure.width << "x" << row.configure.height;
        EXPECT_EQ(size.height, row.h) << row.configure.width << "x" << row.configure.height;
    }
}

TEST(WaylandRepeat, RepeatsComeAfterTheDelayAtTheRate) {
    struct Row {
        std::int64_t now;
        int delay, rate;
        unsigned emitted, due;
    };
    // Pressed at 1000 ms.
    const Row rows[] = {
        {1399, 400, 40, 0, 0},   // still in the delay
        {1400, 400, 40, 0, 1},   // the first repeat
        {1424, 400, 40, 1, 0},   // 25 ms apart at 40 per second
        {1425, 400, 40, 1, 1},
        {1500, 400, 40, 1, 4},   // a slow frame: the repeats due since, merged into one count
        {5000, 400, 0, 0, 0},    // rate 0: the compositor turned repeat off
        {1000, 0, 40, 0, 1},     // no delay
    };
    for (const Row& row : rows)
        EXPECT_EQ(repeatsDue(1000, row.now, row.delay, row.rate, row.emitted), row.due) << "at " << row.now;
}

TEST(WaylandWheel, AxisFramesBecomeWin32Deltas) {
    struct Row {
        bool have120;
        int value120;
        bool haveDiscrete;
        int discrete;
        double value;
        int delta;
    };
    const Row rows[] = {
        {false, 0, true, -1, -10.0, 120},    // one notch away from the user
        {false, 0, true, 2, 20.0, -240},     // two notches towards the user in one frame
        {true, -60, true, 0, -5.0, 60},      // half a notch of a high-resolution wheel
        {false, 0, false, 0, -10.0, 120},    // only the continuous value: 10 per notch
        {false, 0, false, 0, 15.0, -180},
    };
    for (const Row& row : rows)
        EXPECT_EQ(wheelDeltaFromAxis(row.have120, row.value120, row.haveDiscrete, row.discrete, row.value), row.delta);
    EXPECT_EQ(refreshFromMilliHz(59940), 60);
    EXPECT_EQ(refreshFromMilliHz(0), 0);
}

TEST(WaylandModes, OnlyTheCurrentModeCanBeSet) {
    const unsigned all = DISPLAY_MODE_BITSPERPEL | DISPLAY_MODE_PELSWIDTH | DISPLAY_MODE_PELSHEIGHT | DISPLAY_MODE_DISPLAYFREQUENCY;
    const DisplayMode current{all, 32, 1920, 1080, 60};
    const std::vector<DisplayMode> modes{current, {all, 32, 1280, 720, 60}, {all, 32, 1920, 1080, 144}};
    struct Row {
        DisplayMode wanted;
        long result;
    };
    const Row rows[] = {
        {{all, 32, 1920, 1080, 60}, DISPLAY_CHANGE_SUCCESSFUL},
        {{DISPLAY_MODE_PELSWIDTH | DISPLAY_MODE_PELSHEIGHT, 0, 1920, 1080, 0}, DISPLAY_CHANGE_SUCCESSFUL},
        {{all, 32, 1280, 720, 60}, DISPLAY_CHANGE_FAILED},       // listed, but not the current one
        {{all, 32, 1920, 1080, 144}, DISPLAY_CHANGE_FAILED},
        {{all, 32, 640, 480, 60}, DISPLAY_CHANGE_BADMODE},       // not listed at all
        {{all, 16, 1920, 1080, 60}, DISPLAY_CHANGE_BADMODE},
    };
    for (const Row& row : rows)
        EXPECT_EQ(modeChangeResult(modes, current, &row.wanted), row.result) << row.wanted.width << "x" << row.wanted.height;
    EXPECT_EQ(modeChangeResult(modes, current, nullptr), DISPLAY_CHANGE_SUCCESSFUL);  // back to the registered mode
    // An output without a refresh rate (a virtual one) is the mode asked for at any rate.
    const DisplayMode virtualOutput{all, 32, 1024, 768, 0};
    const DisplayMode at60{all, 32, 1024, 768, 60};
    EXPECT_EQ(modeChangeResult({virtualOutput}, virtualOutput, &at60), DISPLAY_CHANGE_SUCCESSFUL);
}

// Sets or clears an environment variable for one test and puts it back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
            had_ = true;
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

TEST(BackendChoice, EnvironmentPicksTheBackend) {
    struct Row {
        const char *velmo, *wayland, *display;
        bool ok;
        PlatformBackend backend;
    };
    const Row rows[] = {
        {nullptr, "wayland-0", nullptr, true, PlatformBackend::Wayland},   // a Wayland desktop only
        {nullptr, "wayland-0", ":0", true, PlatformBackend::Wayland},      // Wayland with Xwayland beside it
        {nullptr, nullptr, ":0", true, PlatformBackend::X11},
        {nullptr, "", ":0", true, PlatformBackend::X11},                   // empty is unset
        {nullptr, nullptr, nullptr, true, PlatformBackend::X11},           // x11 then says there is no display
        {"x11", "wayland-0", ":0", true, PlatformBackend::X11},
        {"wayland", nullptr, ":0", true, PlatformBackend::Wayland},
        {"headless", "wayland-0", ":0", true, PlatformBackend::Headless},
        {"mir", "wayland-0", ":0", false, PlatformBackend::X11},
    };
    for (const Row& row : rows) {
        ScopedEnv velmo("VELMO_PLATFORM", row.velmo), wayland("WAYLAND_DISPLAY", row.wayland), display("DISPLAY", row.display);
        PlatformBackend backend = PlatformBackend::X11;
        EXPECT_EQ(platformBackendFromEnvironment(backend), row.ok) << (row.velmo ? row.velmo : "-");
        if (row.ok) {
            EXPECT_EQ(backend, row.backend) << (row.velmo ? row.velmo : "-") << " " << (row.wayland ? row.wayland : "-");
        }
    }
}

}  // namespace
