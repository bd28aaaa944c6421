/*
 * Turns raw Wayland and xkbcommon values into Win32 terms: client sizes, key-repeat counts, wheel
 * deltas, refresh rates, mode-change results and virtual keys. The functions keep no state between
 * calls, so the caller holds the press time, the count of repeats sent and the current size. The
 * key queries first settle which layout the key really has, then read its symbols and name and
 * pass them to the shared choosing functions.
 */
#include "platform/wayland/WaylandLogic.h"

#include "platform/DisplayModeMatch.h"
#include "platform/XkbVirtualKeys.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace wayland {

ClientSize clientSizeForConfigure(const ToplevelConfigure& c, int currentWidth, int currentHeight, int decorationHeight) {
    int decoration = c.fullscreen ? 0 : std::max(decorationHeight, 0);
    int width = c.width > 0 ? c.width : currentWidth;
    // Only a height sent by the compositor includes the title bar: 600 with a decoration of 24
    // gives 576. The current height is already a client height, so nothing is taken off it.
    int height = c.height > 0 ? c.height - decoration : currentHeight;
    return {std::max(width, 1), std::max(height, 1)};
}

unsigned repeatsDue(std::int64_t pressedAtMs, std::int64_t nowMs, int delayMs, int ratePerSecond, unsigned emitted) {
    if (ratePerSecond <= 0 || nowMs < pressedAtMs + std::max(delayMs, 0)) return 0;
    std::int64_t since = nowMs - pressedAtMs - std::max(delayMs, 0);
    // With a delay of 500 and a rate of 30, a key held for 600 ms has since = 100 and total = 1 +
    // 3 = 4. If 1 was emitted, 3 are due. Multiplying before dividing keeps the fraction of a
    // period.
    std::int64_t total = 1 + since * ratePerSecond / 1000;
    return total > std::int64_t(emitted) ? unsigned(total - std::int64_t(emitted)) : 0;
}

int wheelDeltaFromAxis(bool haveValue120, int value120, bool haveDiscrete, int discrete, double value) {
    if (haveValue120) return -value120;
    if (haveDiscrete) return -discrete * WHEEL_DELTA;
    // A value of 10.0 is one notch towards the user, so -120; a touchpad's 2.5 gives -30.
    return -int(std::lround(value * WHEEL_DELTA / 10.0));
}

int refreshFromMilliHz(int milliHz) { return milliHz <= 0 ? 0 : (milliHz + 500) / 1000; }

long modeChangeResult(const std::vector<DisplayMode>& modes, const DisplayMode& current, const DisplayMode* wanted) {
    if (!wanted) return DISPLAY_CHANGE_SUCCESSFUL;
    if (displayModeFits(current, *wanted)) return DISPLAY_CHANGE_SUCCESSFUL;
    return findDisplayMode(modes, *wanted) >= 0 ? DISPLAY_CHANGE_FAILED : DISPLAY_CHANGE_BADMODE;
}

namespace {

// The first symbol of the key at a level of the layout, 0 for none.
xkb_keysym_t symbolAt(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t layout, xkb_level_index_t level) {
    const xkb_keysym_t* syms = nullptr;
    int n = xkb_keymap_key_get_syms_by_level(keymap, key, layout, level, &syms);
    return n > 0 ? syms[0] : 0;
}

// The layout actually used for the key: keys with fewer layouts wrap to their first.
xkb_layout_index_t layoutOf(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t layout) {
    xkb_layout_index_t n = xkb_keymap_num_layouts_for_key(keymap, key);
    return n == 0 ? 0 : (layout < n ? layout : 0);
}

std::string_view nameOf(xkb_keymap* keymap, xkb_keycode_t key) {
    const char* name = xkb_keymap_key_get_name(keymap, key);
    return name ? std::string_view(name) : std::string_view();
}

}  // namespace

unsigned virtualKeyForKey(xkb_keymap* keymap, std::uint32_t keycode, std::uint32_t layout) {
    if (!keymap) return 0;
    xkb_layout_index_t l = layoutOf(keymap, keycode, layout);
    xkb_keysym_t level0 = symbolAt(keymap, keycode, l, 0);
    // A key with no symbol in the chosen layout borrows the first layout's base symbol. Level 1 is
    // still read from the chosen layout.
    if (!level0 && l != 0) level0 = symbolAt(keymap, keycode, 0, 0);
    return chooseVirtualKey(level0, symbolAt(keymap, keycode, l, 1), nameOf(keymap, keycode));
}

bool extendedKeyForKey(xkb_keymap* keymap, std::uint32_t keycode, std::uint32_t layout) {
    if (!keymap) return false;
    return isExtendedKey(symbolAt(keymap, keycode, layoutOf(keymap, keycode, layout), 0), nameOf(keymap, keycode));
}

bool keypadKey(xkb_keymap* keymap, std::uint32_t keycode, std::uint32_t layout) {
    if (!keymap) return false;
    xkb_layout_index_t l = layoutOf(keymap, keycode, layout);
    return isKeypadKeySym(symbolAt(keymap, keycode, l, 0)) || isKeypadKeySym(symbolAt(keymap, keycode, l, 1));
}

}  // namespace wayland
