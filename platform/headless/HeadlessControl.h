// Test controls of the headless backend: the virtual screen (monitors, display devices, modes,
// whether mode changes succeed, pixel formats), simulated user input, read-backs of what the
// program did (title, cursor, clipboard, message boxes, pixels) and a manual clock.
// Only valid while platformInit(PlatformBackend::Headless) runs; calls made otherwise do nothing.
#pragma once

#include "platform/Platform.h"

#include <cstdint>
#include <string>
#include <vector>

// ---- the virtual screen (set before the program looks at it)

struct HeadlessMonitor {
    Rect monitor;
    Rect workArea;
    std::vector<DisplayMode> modes;  // enumeration order of its display device
    DisplayMode current;             // registered (desktop) mode
};
// Replaces the monitors; monitor i is shown by display device i, named "HEADLESS-<i+1>", the
// first is primary. Default: one 1920x1080 monitor with a work area 1920x1040 and modes
// 640x480, 800x600, 1024x768, 1280x720, 1920x1080, each at 32 bits and 60 Hz.
void headlessSetMonitors(const std::vector<HeadlessMonitor>& monitors);
// Whether changeDisplaySettings succeeds (default true).
void headlessSetModeChangeSucceeds(bool succeeds);

struct HeadlessPixelFormat {
    int red, green, blue, alpha, depth, stencil;
    int samples;
    bool doubleBuffer = true;
    bool accelerated = true;
};
// Replaces the pixel formats (formats 1..n in this order). Default: RGBA8 with depth 24 and
// stencil 8 at 0, 2, 4 and 8 samples, then RGB8 depth 24, then RGBA8 depth 16.
// A window's GL surface uses the nearest configuration the EGL driver really has.
void headlessSetPixelFormats(const std::vector<HeadlessPixelFormat>& formats);
// Whether pixel formats set and contexts made from now on are OpenGL ES 3.0 (true) or desktop
// compatibility ones (false). Default: false, true where $VELMO_HEADLESS_GLES is 1 at platformInit.
void headlessUseOpenGLES(bool gles);
// Thickness of the frame of captioned and sizable windows (default Win32's 8, 31, 8, 8).
void headlessSetFrameInsets(const Rect& insets);

// ---- simulated user input (delivered at the next message-pump refill, like real input)

void headlessMovePointer(int screenX, int screenY);
// button: 0 left, 1 right, 2 middle; at the pointer, to the window under it.
void headlessMouseButton(int button, bool pressed);
// One wheel message of delta (120 per notch) at the pointer's screen position.
void headlessWheel(int delta);
// A key of virtual-key code vk to the focused window (the last one shown). Alt and Ctrl state is
// tracked from VKEY_MENU and VKEY_CONTROL. repeat: an autorepeat key-down while held.
void headlessKey(unsigned vk, bool pressed, bool extended = false);
// The user clicks the close box.
void headlessRequestClose(WindowHandle window);
// The user drags the frame: new client size.
void headlessResizeClient(WindowHandle window, int clientWidth, int clientHeight);
// Makes openClipboard fail as if another program held the clipboard.
void headlessSetClipboardBusy(bool busy);

// ---- read-backs

bool headlessCursorHidden();
std::string headlessClipboardText();
struct HeadlessMessageBox {
    std::string caption, text;
    unsigned flags;
    bool hadOwner;
};
const std::vector<HeadlessMessageBox>& headlessMessageBoxes();
void headlessClearMessageBoxes();
// Number of swapBuffers calls on the window's device context.
int headlessSwapCount(WindowHandle window);
// Reads the window's GL surface as RGBA rows, bottom row first (glReadPixels order). The current
// context is kept; false if the window has no GL surface.
bool headlessReadPixels(WindowHandle window, std::vector<std::uint8_t>& rgba, int& width, int& height);
// Current mode of display device i (after changes).
DisplayMode headlessCurrentMode(int device);
// Called whenever a device is put back to its registered mode (also from the exit and signal
// paths, so it should only do async-signal-safe things); null removes it.
void headlessOnModeRestore(void (*callback)(int device));

// ---- clock

// While on, the performance counter only moves by headlessAdvanceClock (nanoseconds).
void headlessUseManualClock(bool manual);
void headlessAdvanceClock(std::int64_t nanoseconds);
