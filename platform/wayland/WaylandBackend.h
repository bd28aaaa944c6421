// The wayland backend's one class, shared by its files: WaylandBackend.cpp (start, globals,
// windows, the pump), WaylandInput.cpp (seat, keyboard, pointer, pointer lock), WaylandEgl.cpp
// (pixel formats from EGL configs, wl_egl_window surfaces, contexts), WaylandOutput.cpp (monitors
// and modes from wl_output), WaylandClipboard.cpp (wl_data_device), WaylandMessageBox.cpp (the
// modal box, drawn into shared memory).
//
// The pump never waits: it reads what the compositor has sent and dispatches it. The loops that
// wait for something (the first configure, the message box) poll the connection with a timeout.
#pragma once

#include "platform/emulation/Backend.h"
#include "platform/emulation/WindowSystem.h"
#include "platform/wayland/WaylandLogic.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <wayland-client.h>
#include <wayland-cursor.h>
#include <wayland-egl.h>
#include <xkbcommon/xkbcommon.h>

#include "pointer-constraints-unstable-v1-client.h"
#include "relative-pointer-unstable-v1-client.h"
#include "xdg-decoration-unstable-v1-client.h"
#include "xdg-output-unstable-v1-client.h"
#include "xdg-shell-client.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace wayland {

struct WaylandWindow {
    PlatformWindow* window = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;
    bool configured = false;         // the first configure of the current role arrived
    ToplevelConfigure pending;       // the toplevel's latest configure, applied at xdg_surface.configure
    bool activated = false;
    bool fullscreen = false;         // asked for at creation (a popup covering a monitor)
    int fullscreenOutput = -1;
    wl_egl_window* eglWindow = nullptr;
    EGLSurface eglSurface = EGL_NO_SURFACE;
    int configIndex = -1;
    // Our own title bar (a subsurface above the client area) where the compositor draws none.
    bool ownFrame = false;
    wl_surface* bar = nullptr;
    wl_subsurface* barSubsurface = nullptr;
    wl_buffer* barBuffer = nullptr;
    void* barPixels = nullptr;
    std::size_t barBytes = 0;
    int barWidth = 0;
    bool closePressed = false;
};

// Height of our own title bar.
constexpr int kTitleBarHeight = 24;

struct Output {
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    std::uint32_t name = 0;  // the registry's name of the global
    std::string connector;   // wl_output.name or xdg-output's name
    int x = 0, y = 0;        // wl_output.geometry
    int logicalX = 0, logicalY = 0, logicalWidth = 0, logicalHeight = 0;  // xdg-output
    bool haveLogical = false;
    int scale = 1;
    std::vector<DisplayMode> modes;
    int currentMode = -1;
    bool listening = false;
};

struct NativeContext {
    EGLContext context = EGL_NO_CONTEXT;
};

// The message box while it is shown (WaylandMessageBox.cpp).
struct MessageBoxWindow {
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    wl_buffer* buffer = nullptr;
    int width = 0, height = 0;
    Rect button{};
    bool configured = false;
    bool done = false;
    bool pressedOnButton = false;
    double pointerX = -1, pointerY = -1;
    bool pointerInside = false;
};

class WaylandBackend final : public Backend {
public:
    bool start() override;
    void stop() override;

    // Only our own title bar lies inside a window; a compositor's frame lies outside, as on X11.
    Rect frameInsets(unsigned style) override { return ownFrameFor(style) ? Rect{0, kTitleBarHeight, 0, 0} : Rect{0, 0, 0, 0}; }
    bool createNativeWindow(PlatformWindow& window) override;
    void destroyNativeWindow(PlatformWindow& window) override;
    void setNativeTitle(PlatformWindow& window) override;
    void setNativeVisible(PlatformWindow& window, bool visible) override;
    void setNativePlacement(PlatformWindow& window) override;
    Point clientOrigin(const PlatformWindow& window) override;
    void pumpEvents(WindowSystem& system) override;

    Point cursorPosition() override;
    Point messagePoint() override { return cursorPosition(); }
    void warpCursor(int x, int y) override;
    void setCursorHidden(bool hidden) override;

    std::vector<MonitorInfo> monitors() override;
    std::vector<DisplayDevice> displayDevices() override;
    std::vector<DisplayMode> displayModes(int device) override;
    bool currentDisplayMode(int device, DisplayMode& mode) override;
    bool registeredDisplayMode(int device, DisplayMode& mode) override;
    long changeDisplayMode(int device, const DisplayMode* mode) override;

    const std::vector<PixelFormatInfo>& pixelFormats() override { return formats_; }
    bool setNativePixelFormat(PlatformWindow& window, int format) override;
    void* createNativeContext(PlatformWindow& window) override;
    bool makeNativeCurrent(PlatformWindow* window, void* context) override;
    void deleteNativeContext(void* context) override;
    bool swapNativeBuffers(PlatformWindow& window) override;
    void* glProcAddress(const char* name) override;
    std::string extensionString() override { return wglExtensions_; }
    bool setSwapInterval(int interval) override;
    int swapInterval() override { return swapInterval_; }

    bool publishClipboardText(PlatformWindow* owner, const std::string& text) override;
    int showMessageBox(PlatformWindow* owner, const char* text, const char* caption, unsigned flags) override;

    // ---- used by the listeners (C callbacks) of the files above
    void onGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
    void onGlobalRemove(std::uint32_t name);
    void onToplevelConfigure(WaylandWindow& w, int width, int height, wl_array* states);
    void onSurfaceConfigure(WaylandWindow& w, std::uint32_t serial);
    void onToplevelClose(WaylandWindow& w);
    void onSeatCapabilities(std::uint32_t capabilities);
    void onKeymap(std::uint32_t format, int fd, std::uint32_t size);
    void onKeyboardEnter(wl_surface* surface, std::uint32_t serial);
    void onKeyboardLeave();
    void onKey(std::uint32_t serial, std::uint32_t key, std::uint32_t state);
    void onModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group);
    void onRepeatInfo(int rate, int delay);
    void onPointerEnter(std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y);
    void onPointerLeave(wl_surface* surface);
    void onPointerMotion(wl_fixed_t x, wl_fixed_t y);
    void onPointerButton(std::uint32_t serial, std::uint32_t button, std::uint32_t state);
    void onPointerAxis(std::uint32_t axis, wl_fixed_t value);
    void onPointerAxisDiscrete(std::uint32_t axis, int discrete);
    void onPointerAxisValue120(std::uint32_t axis, int value120);
    void onPointerFrame();
    void onRelativeMotion(wl_fixed_t dx, wl_fixed_t dy);
    void onLocked(bool locked);
    void onSelectionSend(wl_data_source* source, const char* mimeType, int fd);
    void onSelectionCancelled(wl_data_source* source);
    Output* outputFor(wl_output* output);
    Output* outputFor(zxdg_output_v1* output);

    bool ownFrameFor(unsigned style) const {
        return !decorationManager_ && subcompositor_ && (style & WINDOW_STYLE_CAPTION) == WINDOW_STYLE_CAPTION;
    }

private:
    WaylandWindow* record(const PlatformWindow& window) const { return static_cast<WaylandWindow*>(window.native); }
    WaylandWindow* windowFor(wl_surface* surface) const;
    WindowSystem* system() const { return windowSystem(); }

    // Dispatches whatever is waiting without blocking; false once the connection is broken.
    bool dispatchPending();
    // Dispatches until done() or the timeout; false on timeout or a broken connection.
    bool dispatchUntil(const std::function<bool()>& done, int milliseconds);
    void connectionLost();

    void createRole(WaylandWindow& w);
    void drawTitleBar(WaylandWindow& w);
    void destroyTitleBar(WaylandWindow& w);
    WaylandWindow* barWindowFor(wl_surface* surface) const;
    WaylandWindow* barPointer_ = nullptr;  // the window whose title bar the pointer is over
    double barX_ = 0, barY_ = 0;
    void destroyRole(WaylandWindow& w);
    void applyConfigure(WaylandWindow& w);

    bool startEgl();
    void loadPixelFormats();
    void buildWglExtensions();

    void rebuildKeyTable();
    void sendKey(std::uint32_t key, bool pressed, unsigned repeatCount);
    void releaseHeldKeys();
    void repeatKeys();
    void updateLock();
    void showCursorImage();
    std::uint32_t latestSerial() const { return inputSerial_; }

    std::vector<const Output*> orderedOutputs() const;

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_subcompositor* subcompositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    xdg_wm_base* wmBase_ = nullptr;
    wl_seat* seat_ = nullptr;
    std::uint32_t seatVersion_ = 0;
    wl_keyboard* keyboard_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    wl_data_device_manager* dataDeviceManager_ = nullptr;
    wl_data_device* dataDevice_ = nullptr;
    zwp_relative_pointer_manager_v1* relativeManager_ = nullptr;
    zwp_relative_pointer_v1* relativePointer_ = nullptr;
    zwp_pointer_constraints_v1* constraints_ = nullptr;
    zwp_locked_pointer_v1* lockedPointer_ = nullptr;
    zxdg_decoration_manager_v1* decorationManager_ = nullptr;
    zxdg_output_manager_v1* outputManager_ = nullptr;
    std::vector<Output*> outputs_;
    std::vector<WaylandWindow*> windows_;
    bool lost_ = false;

    // Keyboard.
    xkb_context* xkbContext_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* xkbState_ = nullptr;
    std::uint32_t layout_ = 0;
    unsigned keyCodes_[512] = {};
    bool keyExtended_[512] = {};
    bool keyIsKeypad_[512] = {};
    WaylandWindow* keyboardFocus_ = nullptr;
    std::vector<std::uint32_t> heldKeys_;  // evdev codes, in press order
    int repeatRate_ = 25, repeatDelay_ = 600;
    std::uint32_t repeatKey_ = 0;
    bool repeating_ = false;
    std::int64_t repeatSince_ = 0;
    unsigned repeatsSent_ = 0;
    bool altDown_ = false, ctrlDown_ = false, shiftDown_ = false;

    // Pointer: surface-local position of the window under it (with mouse look the position the
    // locked pointer's relative motion has reached).
    WaylandWindow* pointerFocus_ = nullptr;
    double pointerX_ = 0, pointerY_ = 0;
    Point lastScreen_{0, 0};
    bool axisValue120_ = false, axisDiscrete_ = false, axisContinuous_ = false;
    int axisValue120Sum_ = 0, axisDiscreteSum_ = 0;
    double axisValueSum_ = 0;
    bool leftDown_ = false, rightDown_ = false;
    std::uint32_t pointerSerial_ = 0;  // of the latest enter, for the cursor image
    std::uint32_t inputSerial_ = 0;    // of the latest key or button, for the clipboard
    bool cursorHidden_ = false;
    bool locked_ = false;  // the compositor says the lock is in force (for the record only)
    wl_cursor_theme* cursorTheme_ = nullptr;
    wl_surface* cursorSurface_ = nullptr;

    // GL.
    EGLDisplay egl_ = EGL_NO_DISPLAY;
    std::vector<EGLConfig> configs_;
    std::vector<PixelFormatInfo> formats_;
    std::string eglExtensions_, wglExtensions_;
    int swapInterval_ = 0;
    PlatformWindow* currentWindow_ = nullptr;

    // The message box, while one is shown: it takes the keys and clicks that reach its surface.
    MessageBoxWindow* box_ = nullptr;
    bool boxKey(std::uint32_t key, bool pressed);
    bool boxPointerEnter(wl_surface* surface, wl_fixed_t x, wl_fixed_t y);
    bool boxPointerMotion(wl_fixed_t x, wl_fixed_t y);
    bool boxButton(std::uint32_t button, bool pressed);
    wl_surface* keyboardSurface_ = nullptr;

    // Clipboard.
    wl_data_source* selection_ = nullptr;
    std::string clipboardText_;
};

// Listener set-up of the input and output files.
void addSeatListener(wl_seat* seat, WaylandBackend* backend);
void addOutputListeners(Output& output, WaylandBackend* backend, zxdg_output_manager_v1* manager);

}  // namespace wayland
