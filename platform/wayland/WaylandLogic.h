// Pure pieces of the wayland backend, tested without a compositor: what a toplevel configure
// means for the client area, key-repeat timing, wheel steps, display-mode requests and the
// virtual-key code of a key in an xkbcommon keymap.
#pragma once

#include "platform/Platform.h"

#include <cstdint>
#include <vector>

struct xkb_keymap;

namespace wayland {

// One xdg_toplevel.configure as it arrived (0 width or height: the client chooses).
struct ToplevelConfigure {
    int width = 0, height = 0;
    bool activated = false;
    bool fullscreen = false;
    bool maximized = false;
};

struct ClientSize {
    int width, height;
};

// The client area for a configure: the compositor's window size less the title bar we draw
// ourselves (decorationHeight, 0 with server-side or no decorations, and none in full screen); the
// current client size for a 0 dimension. Never below 1x1.
ClientSize clientSizeForConfigure(const ToplevelConfigure& configure, int currentWidth, int currentHeight,
                                  int decorationHeight);

// Key repeat as Win32 delivers it: the first repeat comes `delayMs` after the press, then one every
// 1000 / `ratePerSecond` ms. The number of repeats due at `nowMs` beyond the `emitted` ones
// already sent; 0 with a rate of 0 (the compositor turned repeat off).
unsigned repeatsDue(std::int64_t pressedAtMs, std::int64_t nowMs, int delayMs, int ratePerSecond, unsigned emitted);

// Win32 wheel delta (120 per notch, positive away from the user) for one pointer frame's vertical
// axis: from high-resolution steps (value120, 120 per notch) when the compositor sent them, else
// from discrete notches, else from the continuous value (10 per notch, as libinput scales a wheel).
// Wayland's axis grows towards the user.
int wheelDeltaFromAxis(bool haveValue120, int value120, bool haveDiscrete, int discrete, double value);

// Refresh in Hz (rounded) from wl_output's mHz.
int refreshFromMilliHz(int milliHz);

// A request to change an output's mode: a Wayland client can't change modes, so only the output's
// current mode succeeds; a mode the output lists is refused with DISPLAY_CHANGE_FAILED, one it
// does not list with DISPLAY_CHANGE_BADMODE. null (back to the registered mode) always succeeds:
// nothing was changed. Only the fields the request flags are compared; an output that reports no
// refresh (0) fits any requested rate, as with the other backends.
long modeChangeResult(const std::vector<DisplayMode>& modes, const DisplayMode& current, const DisplayMode* wanted);

// The Win32 virtual-key code of a key (xkb keycode = evdev code + 8) in the given layout of the
// keymap: the layout's symbols at levels 0 and 1 and the key's name, chosen as the x11 backend
// chooses them. 0 for a key without a code.
unsigned virtualKeyForKey(xkb_keymap* keymap, std::uint32_t keycode, std::uint32_t layout);
// Win32's extended-key flag for the key in that layout.
bool extendedKeyForKey(xkb_keymap* keymap, std::uint32_t keycode, std::uint32_t layout);
// Whether the key's meaning depends on Num Lock (keypad keys): read its symbol from the state then.
bool keypadKey(xkb_keymap* keymap, std::uint32_t keycode, std::uint32_t layout);

}  // namespace wayland
