// The seat: keys through xkbcommon (with our own repeat, timed from the compositor's repeat_info),
// the pointer, the wheel, the cursor image, and mouse look with a locked pointer whose relative
// motion moves a position of our own, since a Wayland client can't warp the pointer.
#include "platform/wayland/WaylandBackend.h"

#include "platform/XkbVirtualKeys.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace wayland {

namespace {

WaylandBackend* self(void* data) { return static_cast<WaylandBackend*>(data); }

// Steady clock, so a change of the wall clock can't shift key repeat. The value is good only for
// differences, as between repeatSince_ and now in repeatKeys.
std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void seatCapabilities(void* data, wl_seat*, std::uint32_t capabilities) { self(data)->onSeatCapabilities(capabilities); }
void seatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {seatCapabilities, seatName};

void keyboardKeymap(void* data, wl_keyboard*, std::uint32_t format, int32_t fd, std::uint32_t size) {
    self(data)->onKeymap(format, fd, size);
}
void keyboardEnter(void* data, wl_keyboard*, std::uint32_t serial, wl_surface* surface, wl_array*) {
    self(data)->onKeyboardEnter(surface, serial);
}
void keyboardLeave(void* data, wl_keyboard*, std::uint32_t, wl_surface*) { self(data)->onKeyboardLeave(); }
void keyboardKey(void* data, wl_keyboard*, std::uint32_t serial, std::uint32_t, std::uint32_t key, std::uint32_t state) {
    self(data)->onKey(serial, key, state);
}
void keyboardModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
                       std::uint32_t locked, std::uint32_t group) {
    self(data)->onModifiers(depressed, latched, locked, group);
}
void keyboardRepeatInfo(void* data, wl_keyboard*, int32_t rate, int32_t delay) { self(data)->onRepeatInfo(rate, delay); }
const wl_keyboard_listener kKeyboardListener = {keyboardKeymap, keyboardEnter, keyboardLeave,
                                                keyboardKey, keyboardModifiers, keyboardRepeatInfo};

void pointerEnter(void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
    self(data)->onPointerEnter(serial, surface, x, y);
}
void pointerLeave(void* data, wl_pointer*, std::uint32_t, wl_surface* surface) { self(data)->onPointerLeave(surface); }
void pointerMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) { self(data)->onPointerMotion(x, y); }
void pointerButton(void* data, wl_pointer*, std::uint32_t serial, std::uint32_t, std::uint32_t button, std::uint32_t state) {
    self(data)->onPointerButton(serial, button, state);
}
void pointerAxis(void* data, wl_pointer*, std::uint32_t, std::uint32_t axis, wl_fixed_t value) {
    self(data)->onPointerAxis(axis, value);
}
void pointerFrame(void* data, wl_pointer*) { self(data)->onPointerFrame(); }
void pointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
void pointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void pointerAxisDiscrete(void* data, wl_pointer*, std::uint32_t axis, int32_t discrete) {
    self(data)->onPointerAxisDiscrete(axis, discrete);
}
void pointerAxisValue120(void* data, wl_pointer*, std::uint32_t axis, int32_t value120) {
    self(data)->onPointerAxisValue120(axis, value120);
}
// Entries stand in the protocol's event order. The empty handlers have to be there, because
// libwayland aborts when an event arrives whose entry is null.
const wl_pointer_listener kPointerListener = {pointerEnter,      pointerLeave,    pointerMotion,
                                              pointerButton,     pointerAxis,     pointerFrame,
                                              pointerAxisSource, pointerAxisStop, pointerAxisDiscrete,
                                              pointerAxisValue120};

// The four fixed values are the accelerated dx and dy, then the unaccelerated pair. The
// accelerated pair is passed on, so mouse look follows the user's pointer speed setting.
void relativeMotion(void* data, zwp_relative_pointer_v1*, std::uint32_t, std::uint32_t, wl_fixed_t dx, wl_fixed_t dy,
                    wl_fixed_t, wl_fixed_t) {
    self(data)->onRelativeMotion(dx, dy);
}
const zwp_relative_pointer_v1_listener kRelativeListener = {relativeMotion};

void pointerLocked(void* data, zwp_locked_pointer_v1*) { self(data)->onLocked(true); }
void pointerUnlocked(void* data, zwp_locked_pointer_v1*) { self(data)->onLocked(false); }
const zwp_locked_pointer_v1_listener kLockedListener = {pointerLocked, pointerUnlocked};

}  // namespace

void addSeatListener(wl_seat* seat, WaylandBackend* backend) { wl_seat_add_listener(seat, &kSeatListener, backend); }

// Each event carries the full set of capabilities, so it is compared with the objects we hold: a
// device that appeared is bound and one that went away is torn down. A repeated event with the
// same set changes nothing.
void WaylandBackend::onSeatCapabilities(std::uint32_t capabilities) {
    bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (keyboard && !keyboard_) {
        keyboard_ = wl_seat_get_keyboard(seat_);
        wl_keyboard_add_listener(keyboard_, &kKeyboardListener, this);
    } else if (!keyboard && keyboard_) {
        // Has to come before keyboardFocus_ is cleared: sendKey drops everything without a focused
        // window, and the key-ups would be lost.
        releaseHeldKeys();
        wl_keyboard_destroy(keyboard_);
        keyboard_ = nullptr;
        keyboardFocus_ = nullptr;
    }
    if (pointer && !pointer_) {
        pointer_ = wl_seat_get_pointer(seat_);
        wl_pointer_add_listener(pointer_, &kPointerListener, this);
        // Without the manager relativePointer_ stays null, and updateLock then asks for no lock.
        if (relativeManager_) {
            relativePointer_ = zwp_relative_pointer_manager_v1_get_relative_pointer(relativeManager_, pointer_);
            zwp_relative_pointer_v1_add_listener(relativePointer_, &kRelativeListener, this);
        }
    } else if (!pointer && pointer_) {
        // The lock and the relative pointer were made from pointer_, so they go first. locked_ is
        // reset by hand because a destroyed lock reports no unlock.
        if (lockedPointer_) zwp_locked_pointer_v1_destroy(lockedPointer_);
        if (relativePointer_) zwp_relative_pointer_v1_destroy(relativePointer_);
        lockedPointer_ = nullptr;
        relativePointer_ = nullptr;
        locked_ = false;
        wl_pointer_destroy(pointer_);
        pointer_ = nullptr;
        pointerFocus_ = nullptr;
    }
}

// ---- keyboard ------------------------------------------------------------------------------

void WaylandBackend::onKeymap(std::uint32_t format, int fd, std::uint32_t size) {
    // The descriptor is ours from here on, so each path closes it, this early return included.
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || !xkbContext_) {
        close(fd);
        return;
    }
    // Newer wl_keyboard versions require a private mapping. The mapping outlives the descriptor,
    // which can therefore be closed at once, even when mmap failed.
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (text == MAP_FAILED) return;
    // The announced size covers the terminating zero, which must not count as keymap text; strnlen
    // finds the real length and can't run past the mapping.
    xkb_keymap* keymap = xkb_keymap_new_from_buffer(xkbContext_, static_cast<const char*>(text), strnlen(static_cast<const char*>(text), size),
                                                    XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    // The old keymap and state are still in place here, so a keymap that doesn't compile leaves
    // the keyboard working as before.
    if (!keymap) {
        std::fprintf(stderr, "platform: the compositor's keymap could not be compiled\n");
        return;
    }
    if (xkbState_) xkb_state_unref(xkbState_);
    if (keymap_) xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    xkbState_ = xkb_state_new(keymap_);
    // A fresh xkb state starts in layout 0, and the table has to match it. If another group is
    // active, the next onModifiers notices the difference and rebuilds again.
    layout_ = 0;
    rebuildKeyTable();
}

// The virtual-key code of every key for the active layout, as the x11 backend builds its table.
void WaylandBackend::rebuildKeyTable() {
    // Indexed by xkb keycode, which is the evdev code plus 8. The bound of 512 is the one onKey
    // and sendKey check before they index the tables. Codes outside the keymap get 0 and false,
    // which also wipes what an earlier keymap left.
    for (std::uint32_t code = 0; code < 512; ++code) {
        bool known = keymap_ && code >= xkb_keymap_min_keycode(keymap_) && code <= xkb_keymap_max_keycode(keymap_);
        keyCodes_[code] = known ? virtualKeyForKey(keymap_, code, layout_) : 0;
        keyExtended_[code] = known && extendedKeyForKey(keymap_, code, layout_);
        keyIsKeypad_[code] = known && keypadKey(keymap_, code, layout_);
    }
}

void WaylandBackend::onKeyboardEnter(wl_surface* surface, std::uint32_t serial) {
    keyboardSurface_ = surface;
    keyboardFocus_ = windowFor(surface);
    inputSerial_ = serial;
    // Keys already held when the focus came produce nothing, as on Win32.
}

// Focus loss releases every held key, so nothing keeps acting as held while another window types.
void WaylandBackend::onKeyboardLeave() {
    // Released while keyboardFocus_ is still set, so the key-ups reach the window that saw the
    // key-downs.
    releaseHeldKeys();
    keyboardFocus_ = nullptr;
    keyboardSurface_ = nullptr;
}

void WaylandBackend::releaseHeldKeys() {
    // Walks a copy, so the loop doesn't depend on heldKeys_ staying unchanged while sendKey hands
    // messages to the window system.
    std::vector<std::uint32_t> held = heldKeys_;
    for (std::uint32_t key : held) sendKey(key, false, 1);
    heldKeys_.clear();
    repeating_ = false;
    // Cleared even if no modifier was in the list, so the next window starts with none held.
    altDown_ = ctrlDown_ = shiftDown_ = false;
}

void WaylandBackend::onKey(std::uint32_t serial, std::uint32_t key, std::uint32_t state) {
    inputSerial_ = serial;
    // The largest key accepted is 503, which becomes xkb code 511, the last table entry.
    if (key + 8 >= 512) return;
    bool pressed = state == WL_KEYBOARD_KEY_STATE_PRESSED;
    // A key boxKey takes ends here: it is not recorded as held, starts no repeat and sends no
    // message to the focused window.
    if (boxKey(key, pressed)) return;
    auto it = std::find(heldKeys_.begin(), heldKeys_.end(), key);
    if (pressed) {
        // Each key is listed once, so a second press event for it can't lead to two releases in
        // releaseHeldKeys.
        if (it == heldKeys_.end()) heldKeys_.push_back(key);
        sendKey(key, true, 1);
        // The compositor leaves repeat to its clients: the last key pressed repeats, if it does.
        if (keymap_ && xkb_keymap_key_repeats(keymap_, key + 8)) {
            repeating_ = true;
            repeatKey_ = key;
            // Repeats are counted from this moment: repeatKeys works out how many should have gone
            // out since then and subtracts repeatsSent_.
            repeatSince_ = nowMs();
            repeatsSent_ = 0;
        } else {
            // Pressing a key that doesn't repeat also ends the repeat of the key held before it.
            repeating_ = false;
        }
    } else {
        if (it != heldKeys_.end()) heldKeys_.erase(it);
        // Releasing some other key leaves the repeat running; only the repeating key's own release
        // stops it.
        if (repeating_ && repeatKey_ == key) repeating_ = false;
        sendKey(key, false, 1);
    }
}

// One key message for the evdev key; Alt and Ctrl as held after the event, as on X11.
void WaylandBackend::sendKey(std::uint32_t key, bool pressed, unsigned repeatCount) {
    WindowSystem* s = system();
    // Wayland sends evdev codes and xkb counts from 8 higher: the A key is evdev 30 and xkb 38.
    std::uint32_t code = key + 8;
    if (!s || !keyboardFocus_ || code >= 512) return;
    unsigned vk = keyCodes_[code];
    bool extended = keyExtended_[code];
    if (keyIsKeypad_[code] && xkbState_) {
        // Keypad keys mean digits or navigation depending on Num Lock: read them with the state.
        xkb_keysym_t sym = xkb_state_key_get_one_sym(xkbState_, code);
        // A symbol with no virtual key of its own keeps the code from the table.
        if (unsigned fromState = virtualKeyFromKeySym(sym)) vk = fromState;
        extended = isExtendedKey(sym, "KP");
    }
    // Taken from the key event itself, because the compositor sends the matching modifiers event
    // after the key, and xkbState_ doesn't know of the change yet.
    if (vk == VKEY_MENU) altDown_ = pressed;
    if (vk == VKEY_CONTROL) ctrlDown_ = pressed;
    if (vk == VKEY_SHIFT) shiftDown_ = pressed;
    bool alt = altDown_, ctrl = ctrlDown_;
    // For the Alt key itself the flag just set decides; for other keys the xkb state does, which
    // also knows an Alt pressed before the focus came. So pressing Alt reports alt as true at
    // once, and a following F4 reads it from the state. Ctrl works the same way. The test is > 0
    // because a modifier the keymap lacks gives -1.
    if (xkbState_ && vk != VKEY_MENU) alt = xkb_state_mod_name_is_active(xkbState_, XKB_MOD_NAME_ALT, XKB_STATE_MODS_DEPRESSED) > 0;
    if (xkbState_ && vk != VKEY_CONTROL) ctrl = xkb_state_mod_name_is_active(xkbState_, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_DEPRESSED) > 0;
    // Up to 0x58 (F12) evdev codes match the PC scan codes, so A passes as 30. Later ones differ:
    // the up arrow, evdev 103, is sent with scan code 0.
    unsigned scan = key < 0x59 ? key : 0;
    s->keyInput(keyboardFocus_->window, code, vk, scan, extended, pressed, alt, ctrl, repeatCount);
}

void WaylandBackend::onModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    if (!xkbState_) return;
    // The compositor sends one already combined group. It goes in as the locked layout, with
    // depressed and latched layouts 0, so the effective layout read back follows it.
    xkb_state_update_mask(xkbState_, depressed, latched, locked, 0, 0, group);
    std::uint32_t active = xkb_state_serialize_layout(xkbState_, XKB_STATE_LAYOUT_EFFECTIVE);
    // The table depends on the layout alone, not on Shift or the locks, so the 512 entries are
    // redone only when the layout changes.
    if (active != layout_) {
        layout_ = active;
        rebuildKeyTable();
    }
}

void WaylandBackend::onRepeatInfo(int rate, int delay) {
    // Rate is in keys per second and delay in milliseconds, as wl_keyboard sends them; repeatKeys
    // passes both to repeatsDue unchanged.
    repeatRate_ = rate;
    repeatDelay_ = delay;
}

// Key-downs for the held key that are due; several due at once become one message with their count.
void WaylandBackend::repeatKeys() {
    if (!repeating_ || !keyboardFocus_) return;
    unsigned due = repeatsDue(repeatSince_, nowMs(), repeatDelay_, repeatRate_, repeatsSent_);
    if (due == 0) return;
    // Counted before sending, so these repeats aren't due again should sendKey lead back here. If
    // 5 were sent and 3 more are due, the total becomes 8 and one message carries a count of 3.
    repeatsSent_ += due;
    sendKey(repeatKey_, true, due);
}

// ---- pointer -------------------------------------------------------------------------------

namespace {

// Motion and wheel messages pass the real button state; onPointerButton passes false for both
// buttons, so its flags hold Shift and Ctrl alone.
unsigned mouseKeyFlags(bool left, bool right, bool shift, bool ctrl) {
    return (left ? MOUSE_KEY_LBUTTON : 0) | (right ? MOUSE_KEY_RBUTTON : 0) | (shift ? MOUSE_KEY_SHIFT : 0) |
           (ctrl ? MOUSE_KEY_CONTROL : 0);
}

}  // namespace

Point WaylandBackend::cursorPosition() {
    if (pointerFocus_) {
        Point origin = clientOrigin(*pointerFocus_->window);
        // floor rather than a cast, which would round towards zero: with the origin at 100, a
        // pointer at 12.7 gives 112 and one at -0.3 gives 99, not 100. The result is kept as the
        // answer for when the pointer is over none of our windows.
        lastScreen_ = {origin.x + int(std::floor(pointerX_)), origin.y + int(std::floor(pointerY_))};
    }
    return lastScreen_;
}

void WaylandBackend::onPointerEnter(std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
    pointerFocus_ = windowFor(surface);
    // wl_pointer_set_cursor wants the serial of the latest enter, so it is stored before the first
    // showCursorImage below.
    pointerSerial_ = serial;
    if (boxPointerEnter(surface, x, y)) {
        showCursorImage();
        return;
    }
    // Asked anew on each enter the box didn't take, so a surface that is no title bar clears the
    // old value. While barPointer_ is set, motion and buttons go to the bar and not to the client
    // area.
    barPointer_ = barWindowFor(surface);
    if (barPointer_) {
        barX_ = wl_fixed_to_double(x);
        barY_ = wl_fixed_to_double(y);
        showCursorImage();
        return;
    }
    if (!pointerFocus_) return;
    if (cursorHidden_ && !lockedPointer_) {
        // Mouse look began before the pointer came in (a full-screen window): the pointer is where
        // the program last put it, the window's centre, not where the compositor shows it.
        Point origin = clientOrigin(*pointerFocus_->window);
        // Example: origin 100, width 800. A last position of 500 gives 400, and one of 1000 is
        // held to 799. The inner max keeps the upper bound at 0 or more for an empty window, as
        // clamp needs.
        pointerX_ = std::clamp(lastScreen_.x - origin.x, 0, std::max(pointerFocus_->window->clientWidth - 1, 0));
        pointerY_ = std::clamp(lastScreen_.y - origin.y, 0, std::max(pointerFocus_->window->clientHeight - 1, 0));
    } else if (!lockedPointer_) {
        pointerX_ = wl_fixed_to_double(x);
        pointerY_ = wl_fixed_to_double(y);
    }
    // The compositor doesn't keep our image across an enter, so it is set each time. updateLock
    // follows once the position is settled, since a new lock sends it as its hint.
    showCursorImage();
    updateLock();
    if (WindowSystem* s = system())
        s->pointerMoved(pointerFocus_->window, int(std::floor(pointerX_)), int(std::floor(pointerY_)),
                        mouseKeyFlags(leftDown_, rightDown_, shiftDown_, ctrlDown_));
}

void WaylandBackend::onPointerLeave(wl_surface* surface) {
    // Each part checks the surface, so a leave for one surface doesn't disturb the state of
    // another.
    if (box_ && box_->surface == surface) box_->pointerInside = false;
    if (barPointer_ && barPointer_->bar == surface) {
        // Leaving the bar abandons a half-finished click on the close box.
        barPointer_->closePressed = false;
        barPointer_ = nullptr;
    }
    if (pointerFocus_ && pointerFocus_->surface == surface) {
        cursorPosition();  // keeps the last screen position
        // Cleared after cursorPosition, which needs the focus to work out the window's origin.
        pointerFocus_ = nullptr;
    }
}

void WaylandBackend::onPointerMotion(wl_fixed_t x, wl_fixed_t y) {
    if (boxPointerMotion(x, y)) return;
    if (barPointer_) {
        // Stored for onPointerButton, which decides between closing and moving; the program gets
        // no movement message from its title bar.
        barX_ = wl_fixed_to_double(x);
        barY_ = wl_fixed_to_double(y);
        return;
    }
    // With mouse look the position is ours, moved by relative motion only.
    if (!pointerFocus_ || lockedPointer_) return;
    pointerX_ = wl_fixed_to_double(x);
    pointerY_ = wl_fixed_to_double(y);
    if (WindowSystem* s = system())
        s->pointerMoved(pointerFocus_->window, int(std::floor(pointerX_)), int(std::floor(pointerY_)),
                        mouseKeyFlags(leftDown_, rightDown_, shiftDown_, ctrlDown_));
}

void WaylandBackend::onRelativeMotion(wl_fixed_t dx, wl_fixed_t dy) {
    // Tests the lock object, not locked_, so motion counts from the moment the lock is requested.
    if (!lockedPointer_ || !pointerFocus_) return;
    // Fractions add up, so four moves of 0.25 make one pixel. The sum isn't clamped to the window
    // and may turn negative; the program's warps bring it back.
    pointerX_ += wl_fixed_to_double(dx);
    pointerY_ += wl_fixed_to_double(dy);
    if (WindowSystem* s = system())
        s->pointerMoved(pointerFocus_->window, int(std::floor(pointerX_)), int(std::floor(pointerY_)),
                        mouseKeyFlags(leftDown_, rightDown_, shiftDown_, ctrlDown_));
}

void WaylandBackend::onPointerButton(std::uint32_t serial, std::uint32_t button, std::uint32_t state) {
    inputSerial_ = serial;
    bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
    // Recorded before the box or the title bar can take the event, so later messages carry the
    // right button flags whoever handled this one.
    if (button == BTN_LEFT) leftDown_ = pressed;
    if (button == BTN_RIGHT) rightDown_ = pressed;
    if (boxButton(button, pressed)) return;
    if (barPointer_) {
        // Our title bar: the close box at its right end asks to close, the rest moves the window.
        WaylandWindow& w = *barPointer_;
        // The close box is as wide as the bar is high: with a bar 640 wide and a height of 24 it
        // would begin at x 616.
        bool onClose = barX_ >= w.barWidth - kTitleBarHeight;
        if (button != BTN_LEFT) return;
        if (pressed && onClose) {
            // A press only arms the close box. The request goes out on release, and only if the
            // pointer is still on the box, so the user can slide off to cancel.
            w.closePressed = true;
        } else if (pressed && w.toplevel) {
            // The compositor carries out the move itself, and wants the serial of the press that
            // started it.
            xdg_toplevel_move(w.toplevel, seat_, serial);
        } else if (!pressed && w.closePressed) {
            // Reset before closeRequested, after which w isn't touched again, as that call may
            // lead to the window's end.
            w.closePressed = false;
            if (onClose && system()) system()->closeRequested(w.window);
        }
        return;
    }
    WindowSystem* s = system();
    if (!s || !pointerFocus_) return;
    unsigned message = 0;
    switch (button) {
        case BTN_LEFT: message = pressed ? MSG_LBUTTONDOWN : MSG_LBUTTONUP; break;
        case BTN_RIGHT: message = pressed ? MSG_RBUTTONDOWN : MSG_RBUTTONUP; break;
        case BTN_MIDDLE: message = pressed ? MSG_MBUTTONDOWN : MSG_MBUTTONUP; break;
        default: return;  // extra buttons have no message here
    }
    unsigned flags = mouseKeyFlags(false, false, shiftDown_, ctrlDown_);
    s->mouseInput(pointerFocus_->window, message, flags, pointToLParam(int(std::floor(pointerX_)), int(std::floor(pointerY_))));
}

void WaylandBackend::onPointerAxis(std::uint32_t axis, wl_fixed_t value) {
    if (axis != WL_POINTER_AXIS_VERTICAL_SCROLL) return;
    // Axis events only collect here; onPointerFrame turns them into a message. Horizontal
    // scrolling is ignored in all three handlers.
    axisContinuous_ = true;
    axisValueSum_ += wl_fixed_to_double(value);
    if (seatVersion_ < 5) onPointerFrame();  // no frame events before version 5
}

void WaylandBackend::onPointerAxisDiscrete(std::uint32_t axis, int discrete) {
    if (axis != WL_POINTER_AXIS_VERTICAL_SCROLL) return;
    axisDiscrete_ = true;
    axisDiscreteSum_ += discrete;
}

void WaylandBackend::onPointerAxisValue120(std::uint32_t axis, int value120) {
    if (axis != WL_POINTER_AXIS_VERTICAL_SCROLL) return;
    axisValue120_ = true;
    // In units of 120 to a wheel notch, so a high-resolution wheel can report 30 for a quarter of
    // one.
    axisValue120Sum_ += value120;
}

// A frame ends one logical pointer event: the wheel turn it carried becomes one wheel message.
void WaylandBackend::onPointerFrame() {
    bool any = axisContinuous_ || axisDiscrete_ || axisValue120_;
    // One notch can arrive both as a distance and as steps within the same frame. Handing all sums
    // over together gives a single delta, so the turn isn't counted twice.
    int delta = any ? wheelDeltaFromAxis(axisValue120_, axisValue120Sum_, axisDiscrete_, axisDiscreteSum_, axisValueSum_) : 0;
    // Cleared before the early return below, so a turn made without a focused window doesn't
    // surface in a later frame.
    axisContinuous_ = axisDiscrete_ = axisValue120_ = false;
    axisValue120Sum_ = axisDiscreteSum_ = 0;
    axisValueSum_ = 0;
    WindowSystem* s = system();
    if (delta == 0 || !s || !pointerFocus_) return;
    // Win32 sends the wheel to the focused window, with the pointer in screen coordinates.
    PlatformWindow* target = keyboardFocus_ ? keyboardFocus_->window : pointerFocus_->window;
    Point screen = cursorPosition();
    s->mouseInput(target, MSG_MOUSEWHEEL, makeWheelWParam(delta, mouseKeyFlags(leftDown_, rightDown_, shiftDown_, ctrlDown_)),
                  pointToLParam(screen.x, screen.y));
}

// A warp can't move a Wayland pointer. Inside our window it moves our own position instead and
// shows as one movement message at the target, as a warp does on X11; with the pointer locked the
// compositor gets the target as the lock's position hint (where the pointer shows when unlocked).
void WaylandBackend::warpCursor(int x, int y) {
    // Kept even when the pointer is elsewhere: cursorPosition then reports it, and onPointerEnter
    // starts mouse look from it.
    lastScreen_ = {x, y};
    WindowSystem* s = system();
    if (!pointerFocus_ || !s) return;
    Point origin = clientOrigin(*pointerFocus_->window);
    // Screen to client coordinates: with the client origin at (100, 50), a warp to (500, 350) sets
    // (400, 300).
    pointerX_ = x - origin.x;
    pointerY_ = y - origin.y;
    if (lockedPointer_) {
        zwp_locked_pointer_v1_set_cursor_position_hint(lockedPointer_, wl_fixed_from_double(pointerX_), wl_fixed_from_double(pointerY_));
        // The hint is pending state of the surface and takes effect with its next commit.
        wl_surface_commit(pointerFocus_->surface);
        wl_display_flush(display_);
    }
    s->pointerMoved(pointerFocus_->window, x - origin.x, y - origin.y, mouseKeyFlags(leftDown_, rightDown_, shiftDown_, ctrlDown_));
    s->flushPointer();
}

void WaylandBackend::setCursorHidden(bool hidden) {
    // Set first, because both calls below read it. The flush sends their requests now instead of
    // leaving them in the buffer.
    cursorHidden_ = hidden;
    showCursorImage();
    updateLock();
    wl_display_flush(display_);
}

// The pointer is locked while the program hides the cursor over its window (mouse look, full
// screen); its relative motion then moves our position.
void WaylandBackend::updateLock() {
    // A locked pointer sends no ordinary motion, so without relativePointer_ the position would
    // stand still. A new lock needs pointerFocus_ for its surface, while an existing one is kept
    // when the focus goes.
    bool wanted = cursorHidden_ && constraints_ && pointer_ && relativePointer_ && (pointerFocus_ || lockedPointer_);
    if (wanted && !lockedPointer_) {
        // Persistent: if the compositor suspends the lock, as when another window gets the focus,
        // it can activate it again without a new request. onLocked follows these changes.
        lockedPointer_ = zwp_pointer_constraints_v1_lock_pointer(constraints_, pointerFocus_->surface, pointer_, nullptr,
                                                                 ZWP_POINTER_CONSTRAINTS_V1_LIFETIME_PERSISTENT);
        zwp_locked_pointer_v1_add_listener(lockedPointer_, &kLockedListener, this);
        zwp_locked_pointer_v1_set_cursor_position_hint(lockedPointer_, wl_fixed_from_double(pointerX_), wl_fixed_from_double(pointerY_));
        wl_surface_commit(pointerFocus_->surface);
    } else if (!wanted && lockedPointer_) {
        // With lockedPointer_ null again, onPointerMotion goes back to taking the compositor's
        // positions. No unlocked event follows the destroy, so locked_ is reset here.
        zwp_locked_pointer_v1_destroy(lockedPointer_);
        lockedPointer_ = nullptr;
        locked_ = false;
    }
}

void WaylandBackend::onLocked(bool locked) { locked_ = locked; }

void WaylandBackend::showCursorImage() {
    // The box and the title bar are ours, not the program's, so the arrow shows over them even
    // while the program hides the cursor.
    bool overBox = (box_ && box_->pointerInside) || barPointer_;
    if (!pointer_ || (!pointerFocus_ && !overBox)) return;
    wl_cursor* cursor = cursorTheme_ ? wl_cursor_theme_get_cursor(cursorTheme_, "left_ptr") : nullptr;
    if ((cursorHidden_ && !overBox) || !cursor || cursor->image_count == 0) {
        // A null surface hides the pointer. This also covers a missing theme or a cursor without
        // images.
        wl_pointer_set_cursor(pointer_, pointerSerial_, nullptr, 0, 0);
        return;
    }
    wl_cursor_image* image = cursor->images[0];
    // The buffer belongs to the cursor theme and must not be destroyed here.
    wl_buffer* buffer = wl_cursor_image_get_buffer(image);
    if (!buffer) return;
    wl_pointer_set_cursor(pointer_, pointerSerial_, cursorSurface_, int(image->hotspot_x), int(image->hotspot_y));
    // Attach and damage are pending until the commit, so the new image appears in one step.
    wl_surface_attach(cursorSurface_, buffer, 0, 0);
    wl_surface_damage(cursorSurface_, 0, 0, int(image->width), int(image->height));
    wl_surface_commit(cursorSurface_);
}

}  // namespace wayland
