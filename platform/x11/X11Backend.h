// The X11 backend's one class, shared by its files: X11Backend.cpp (start, windows, events,
// pointer), X11Display.cpp (XRandR monitors and modes), GlxContext.cpp (pixel formats and GLX
// contexts), X11Clipboard.cpp (the CLIPBOARD selection), X11MessageBox.cpp (the modal box).
//
// Every wait on the server is bounded: events are taken only when XPending says they are there,
// and the loops that wait for something (a timestamp, the message box) poll the connection with a
// timeout. Calls that can raise X errors run inside an ErrorTrap.
#pragma once

#include "platform/emulation/Backend.h"
#include "platform/emulation/WindowSystem.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <GL/glx.h>
#include <GL/glxext.h>

#include <map>
#include <unordered_map>
#include <string>
#include <thread>
#include <vector>

namespace x11 {

// Catches the X errors of the calls made while it lives; failed() syncs first so that every reply
// has arrived.
// has arrived.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    bool failed();

private:
    Display* display_;
};

// Waits until the connection has data or the timeout passes.
void waitForEvents(Display* display, int milliseconds);

// Set once the connection to the server is lost; nothing may talk to it afterwards.
extern bool displayLost;

// Loads the GL driver's libraries (GLX vendor library, DRI driver) on a thread of its own from
// its construction on, so that their loading overlaps the opening of the connection and the
// first GLX call finds them loaded. wait (or the destructor) joins it.
class DriverPreload {
public:
    DriverPreload();
    ~DriverPreload();
    DriverPreload(const DriverPreload&) = delete;
    DriverPreload& operator=(const DriverPreload&) = delete;
    void wait();

private:
    std::thread thread_;
};

struct X11Window {
    Window top = 0;
    Window gl = 0;  // child with the pixel format's visual, covering the client area
    GLXWindow glxWindow = 0;
    Colormap colormap = 0;
    int fbIndex = -1;
    Rect frame{};  // the window manager's frame around the client area: left, top, right, bottom
};

struct NativeContext {
    GLXContext context = nullptr;
    int fbIndex = -1;         // the FBConfig it was made for
    bool handedBack = false;  // a kept context given out again, not yet made current
};

using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
using SwapIntervalExt = void (*)(Display*, GLXDrawable, int);
using SwapIntervalMesa = int (*)(unsigned);

// Names of the atoms, in AtomIndex order.
extern const char* const kAtomNames[];
enum AtomIndex {
    WM_PROTOCOLS, WM_DELETE_WINDOW, NET_WM_PING, NET_WM_NAME, UTF8_STRING, NET_WM_STATE, NET_WM_STATE_FULLSCREEN,
    NET_WM_STATE_MODAL, NET_WM_STATE_ABOVE, NET_WM_WINDOW_TYPE, NET_WM_WINDOW_TYPE_DIALOG, NET_WM_WINDOW_TYPE_NORMAL,
    NET_SUPPORTING_WM_CHECK, NET_SUPPORTED, NET_WORKAREA, NET_CURRENT_DESKTOP, MOTIF_WM_HINTS, CLIPBOARD, TARGETS,
    TEXT, VELMO_TIMESTAMP, NET_WM_PID, NET_ACTIVE_WINDOW, NET_FRAME_EXTENTS, NET_REQUEST_FRAME_EXTENTS, ATOM_COUNT
};

struct OutputMonitor {
    RROutput output = 0;
    RRCrtc crtc = 0;
    RRMode mode = 0;  // the CRTC's mode when the monitors were asked
    std::string name;
    Rect rect{};
    bool primary = false;
};

class X11Backend final : public Backend {
public:
    bool start() override;
    void stop() override;

    // The window manager's frame for a decorated window of that style (EWMH _NET_FRAME_EXTENTS).
    Rect frameInsets(unsigned style) override;
    bool createNativeWindow(PlatformWindow& window) override;
    void destroyNativeWindow(PlatformWindow& window) override;
    void setNativeTitle(PlatformWindow& window) override;
    void setNativeVisible(PlatformWindow& window, bool visible) override;
    void setNativePlacement(PlatformWindow& window) override;
    Point clientOrigin(const PlatformWindow& window) override;
    void pumpEvents(WindowSystem& system) override;

    Point cursorPosition() override;
    Point messagePoint() override { return lastPointer_; }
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
    void retireUnusedNativeContext(void* context) override;
    bool swapNativeBuffers(PlatformWindow& window) override;
    void* glProcAddress(const char* name) override;
    std::string extensionString() override { return wglExtensions_; }
    bool setSwapInterval(int interval) override;
    int swapInterval() override { return swapInterval_; }

    bool publishClipboardText(PlatformWindow* owner, const std::string& text) override;
    int showMessageBox(PlatformWindow* owner, const char* text, const char* caption, unsigned flags) override;

private:
    X11Window* record(const PlatformWindow& window) const { return static_cast<X11Window*>(window.native); }
    PlatformWindow* windowFor(Window w) const {
        auto it = byX11_.find(w);
        return it == byX11_.end() ? nullptr : it->second;
    }
    bool hasGlxExtension(const char* name) const;
    void loadPixelFormats();
    void buildWglExtensions();
    void buildKeyTable();
    bool windowManagerSupports(Atom feature);
    void setTitleProperties(Window w, const std::string& title);
    Time serverTime();
    bool readFrameExtents(Window w, Rect& frame);
    bool requestFrameExtents(Rect& frame);

    void handleEvent(WindowSystem& system, XEvent& event);
    void handleKey(WindowSystem& system, XKeyEvent& event, bool pressed);
    void handleButton(WindowSystem& system, XButtonEvent& event, bool pressed);
    void handleConfigure(WindowSystem& system, XConfigureEvent& event);
    void handleClientMessage(WindowSystem& system, XClientMessageEvent& event);
    void handleProperty(WindowSystem& system, XPropertyEvent& event);
    Rect outerFromClient(const X11Window& xw, Point origin, int clientWidth, int clientHeight) const;
    void serveSelection(const XSelectionRequestEvent& request);
    void resyncKeys(WindowSystem& system);

    std::vector<OutputMonitor> outputMonitors();
    // The screen's RandR resources, asked once and kept (with the monitors found in them) until
    // the screen changes (RRScreenChangeNotify) or a mode is set: every display question of a
    // start answers from one round of requests. Null without RandR or when the server refuses.
    XRRScreenResources* screenResources();
    void forgetScreen();
    Rect workAreaFor(const Rect& monitor);
    bool modeInfo(XRRScreenResources* resources, RRMode id, DisplayMode& mode) const;
    RRMode requestedMode(XRRScreenResources* resources, const OutputMonitor& monitor, const DisplayMode* wanted) const;

    Display* display_ = nullptr;
    int screen_ = 0;
    Window root_ = 0;
    Atom atoms_[ATOM_COUNT] = {};
    Window helper_ = 0;  // owns the clipboard, gives timestamps
    Cursor invisible_ = 0, arrow_ = 0;
    bool cursorHidden_ = false;
    std::map<Window, PlatformWindow*> byX11_;

    bool xkb_ = false;
    int xkbEventBase_ = 0;
    int xkbGroup_ = 0;
    unsigned keyCodes_[256] = {};
    bool keyExtended_[256] = {};
    bool keyIsKeypad_[256] = {};
    bool detectableRepeat_ = false;

    bool randr_ = false;
    int randrEventBase_ = 0;
    int bitsPerPixel_ = 32;
    std::map<std::string, RRMode> registeredModes_;  // output name -> mode at start
    XRRScreenResources* screenResources_ = nullptr;
    std::vector<OutputMonitor> outputMonitors_;  // found in screenResources_; empty: not asked yet
    // glXGetProcAddress answers the same for every context: each name is asked once (the window
    // layer fetches every entry point for the probing context and again for the real one).
    std::unordered_map<std::string, void*> procAddresses_;

    std::vector<GLXFBConfig> fbConfigs_;
    std::vector<PixelFormatInfo> formats_;
    std::string glxExtensions_, wglExtensions_;
    CreateContextAttribs createContextAttribs_ = nullptr;
    int swapInterval_ = 0;
    PlatformWindow* currentWindow_ = nullptr;
    // The probe's context, kept for the window that follows (retireUnusedNativeContext).
    NativeContext* unusedContext_ = nullptr;

    std::string clipboardText_;
    bool clipboardOwned_ = false;
    Point lastPointer_{0, 0};  // root coordinates of the latest pointer or key event
    Rect decoratedFrame_{};    // the frame the window manager gives a decorated window
    bool decoratedFrameKnown_ = false;
    bool frameRequestUnanswered_ = false;  // the manager let a _NET_REQUEST_FRAME_EXTENTS time out
};


}  // namespace x11
