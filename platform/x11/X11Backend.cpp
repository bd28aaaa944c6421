// The X11 backend: Xlib windows and input, XKB key tables, GLX contexts, XRandR monitors and
// modes, EWMH hints, the CLIPBOARD selection and a message box window of our own.
//
// Every wait on the server is bounded: events are taken only when XPending says they are there,
// and the two loops that wait for something (a timestamp, the message box) poll the connection
// with a timeout. Calls that can raise X errors run inside an ErrorTrap.
#include "platform/Backend.h"
#include "platform/WindowSystem.h"
#include "platform/PixelFormatChoice.h"
#include "platform/x11/X11Geometry.h"
#include "platform/x11/X11Keys.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <GL/glx.h>
#include <GL/glxext.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---- X errors ------------------------------------------------------------------------------

int trappedError = 0;
bool trapping = false;

int onXError(Display* display, XErrorEvent* event) {
    if (trapping) {
        trappedError = event->error_code;
        return 0;
    }
    char text[256];
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "platform: X error %s (request %d.%d)\n", text, event->request_code, event->minor_code);
    return 0;
}

// Catches the errors of the calls made while it lives; failed() syncs first so that every reply
// has arrived.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display) {
        XSync(display_, False);
        trappedError = 0;
        trapping = true;
    }
    ~ErrorTrap() {
        XSync(display_, False);
        trapping = false;
    }
    bool failed() {
        XSync(display_, False);
        return trappedError != 0;
    }

private:
    Display* display_;
};

// Waits until the connection has data or the timeout passes.
void waitForEvents(Display* display, int milliseconds) {
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, milliseconds);
}

struct X11Window {
    Window top = 0;
    Window gl = 0;  // child with the pixel format's visual, covering the client area
    GLXWindow glxWindow = 0;
    Colormap colormap = 0;
    int fbIndex = -1;
};

struct NativeContext {
    GLXContext context = nullptr;
};

using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
using SwapIntervalExt = void (*)(Display*, GLXDrawable, int);
using SwapIntervalMesa = int (*)(unsigned);

const char* const kAtomNames[] = {
    "WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_PING", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_STATE",
    "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_MODAL", "_NET_WM_STATE_ABOVE", "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED",
    "_NET_WORKAREA", "_NET_CURRENT_DESKTOP", "_MOTIF_WM_HINTS", "CLIPBOARD", "TARGETS", "TEXT",
    "_VELMO_TIMESTAMP", "_NET_WM_PID", "_NET_ACTIVE_WINDOW",
};
enum AtomIndex {
    WM_PROTOCOLS, WM_DELETE_WINDOW, NET_WM_PING, NET_WM_NAME, UTF8_STRING, NET_WM_STATE, NET_WM_STATE_FULLSCREEN,
    NET_WM_STATE_MODAL, NET_WM_STATE_ABOVE, NET_WM_WINDOW_TYPE, NET_WM_WINDOW_TYPE_DIALOG, NET_WM_WINDOW_TYPE_NORMAL,
    NET_SUPPORTING_WM_CHECK, NET_SUPPORTED, NET_WORKAREA, NET_CURRENT_DESKTOP, MOTIF_WM_HINTS, CLIPBOARD, TARGETS,
    TEXT, VELMO_TIMESTAMP, NET_WM_PID, NET_ACTIVE_WINDOW, ATOM_COUNT
};

struct OutputMonitor {
    RROutput output = 0;
    RRCrtc crtc = 0;
    std::string name;
    Rect rect{};
    bool primary = false;
};

class X11Backend final : public Backend {
public:
    bool start() override;
    void stop() override;

    Rect frameInsets(unsigned) override { return {0, 0, 0, 0}; }  // the window manager's frame lies outside
    bool createNativeWindow(PlatformWindow& window) override;
    void destroyNativeWindow(PlatformWindow& window) override;
    void setNativeTitle(PlatformWindow& window) override;
    void setNativeVisible(PlatformWindow& window, bool visible) override;
    void setNativePlacement(PlatformWindow& window) override;
    Point clientOrigin(const PlatformWindow& window) override;
    void pumpEvents(WindowSystem& system) override;

    Point cursorPosition() override;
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

    void handleEvent(WindowSystem& system, XEvent& event);
    void handleKey(WindowSystem& system, XKeyEvent& event, bool pressed);
    void handleButton(WindowSystem& system, XButtonEvent& event, bool pressed);
    void handleConfigure(WindowSystem& system, XConfigureEvent& event);
    void handleClientMessage(WindowSystem& system, XClientMessageEvent& event);
    void serveSelection(const XSelectionRequestEvent& request);

    std::vector<OutputMonitor> outputMonitors();
    Rect workAreaFor(const Rect& monitor);
    bool modeInfo(XRRScreenResources* resources, RRMode id, DisplayMode& mode) const;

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

    std::vector<GLXFBConfig> fbConfigs_;
    std::vector<PixelFormatInfo> formats_;
    std::string glxExtensions_, wglExtensions_;
    CreateContextAttribs createContextAttribs_ = nullptr;
    int swapInterval_ = 0;
    PlatformWindow* currentWindow_ = nullptr;

    std::string clipboardText_;
    bool clipboardOwned_ = false;
};

// ---- start and stop ------------------------------------------------------------------------

bool X11Backend::start() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
        std::fprintf(stderr, "platform: cannot open the X display \"%s\"\n", XDisplayName(nullptr));
        return false;
    }
    XSetErrorHandler(onXError);
    screen_ = DefaultScreen(display_);
    root_ = RootWindow(display_, screen_);
    XInternAtoms(display_, const_cast<char**>(kAtomNames), ATOM_COUNT, False, atoms_);

    int count = 0;
    if (XPixmapFormatValues* pf = XListPixmapFormats(display_, &count)) {
        for (int i = 0; i < count; ++i)
            if (pf[i].depth == DefaultDepth(display_, screen_)) bitsPerPixel_ = pf[i].bits_per_pixel;
        XFree(pf);
    }

    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    xkb_ = XkbQueryExtension(display_, &opcode, &xkbEventBase_, &error, &major, &minor);
    if (xkb_) {
        Bool supported = False;
        XkbSetDetectableAutoRepeat(display_, True, &supported);
        detectableRepeat_ = supported;
        XkbSelectEvents(display_, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                        XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
        XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
        XkbStateRec state;
        if (XkbGetState(display_, XkbUseCoreKbd, &state) == Success) xkbGroup_ = state.group;
    }
    buildKeyTable();

    int randrError = 0;
    randr_ = XRRQueryExtension(display_, &randrEventBase_, &randrError);
    if (randr_) {
        XRRSelectInput(display_, root_, RRScreenChangeNotifyMask);
        for (const OutputMonitor& m : outputMonitors()) {
            XRRScreenResources* res = XRRGetScreenResourcesCurrent(display_, root_);
            if (!res) break;
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, res, m.crtc)) {
                registeredModes_[m.name] = crtc->mode;
                XRRFreeCrtcInfo(crtc);
            }
            XRRFreeScreenResources(res);
        }
    }

    int glxMajor = 0, glxMinor = 0;
    if (glXQueryVersion(display_, &glxMajor, &glxMinor) && (glxMajor > 1 || glxMinor >= 3)) {
        if (const char* ext = glXQueryExtensionsString(display_, screen_)) glxExtensions_ = ext;
        if (hasGlxExtension("GLX_ARB_create_context"))
            createContextAttribs_ = reinterpret_cast<CreateContextAttribs>(
                glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
        loadPixelFormats();
    } else {
        std::fprintf(stderr, "platform: GLX 1.3 is not available; no OpenGL windows\n");
    }
    buildWglExtensions();

    XSetWindowAttributes wa{};
    wa.event_mask = PropertyChangeMask;
    helper_ = XCreateWindow(display_, root_, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask, &wa);

    char empty = 0;
    XColor black{};
    Pixmap blank = XCreateBitmapFromData(display_, root_, &empty, 1, 1);
    invisible_ = XCreatePixmapCursor(display_, blank, blank, &black, &black, 0, 0);
    XFreePixmap(display_, blank);
    arrow_ = XCreateFontCursor(display_, XC_left_ptr);
    XFlush(display_);
    return true;
}

void X11Backend::stop() {
    if (!display_) return;
    if (glXGetCurrentContext()) glXMakeContextCurrent(display_, None, None, nullptr);
    if (helper_) XDestroyWindow(display_, helper_);
    if (invisible_) XFreeCursor(display_, invisible_);
    if (arrow_) XFreeCursor(display_, arrow_);
    XSync(display_, False);
    XCloseDisplay(display_);
    display_ = nullptr;
}

bool X11Backend::hasGlxExtension(const char* name) const {
    std::istringstream words(glxExtensions_);
    for (std::string word; words >> word;)
        if (word == name) return true;
    return false;
}

// Each window-capable RGBA FBConfig with a visual becomes one pixel format, in the server's order.
void X11Backend::loadPixelFormats() {
    int count = 0;
    GLXFBConfig* configs = glXGetFBConfigs(display_, screen_, &count);
    if (!configs) return;
    for (int i = 0; i < count; ++i) {
        auto get = [&](int attribute) {
            int value = 0;
            glXGetFBConfigAttrib(display_, configs[i], attribute, &value);
            return value;
        };
        if (!(get(GLX_RENDER_TYPE) & GLX_RGBA_BIT) || !(get(GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT)) continue;
        if (!get(GLX_X_RENDERABLE) || get(GLX_VISUAL_ID) == 0) continue;
        int visualType = get(GLX_X_VISUAL_TYPE);
        if (visualType != GLX_TRUE_COLOR && visualType != GLX_DIRECT_COLOR) continue;
        PixelFormatInfo info{};
        info.descriptor = makeDescriptor(get(GLX_RED_SIZE), get(GLX_GREEN_SIZE), get(GLX_BLUE_SIZE), get(GLX_ALPHA_SIZE),
                                         get(GLX_DEPTH_SIZE), get(GLX_STENCIL_SIZE), get(GLX_DOUBLEBUFFER) != 0);
        info.descriptor.accumBits = std::uint8_t(get(GLX_ACCUM_RED_SIZE) + get(GLX_ACCUM_GREEN_SIZE) +
                                                 get(GLX_ACCUM_BLUE_SIZE) + get(GLX_ACCUM_ALPHA_SIZE));
        info.samples = get(GLX_SAMPLE_BUFFERS) ? get(GLX_SAMPLES) : 0;
        info.accelerated = get(GLX_CONFIG_CAVEAT) != GLX_SLOW_CONFIG;
        info.nativeId = int(fbConfigs_.size());
        fbConfigs_.push_back(configs[i]);
        formats_.push_back(info);
    }
    XFree(configs);
}

// The WGL extensions our GLX provides the equivalent of, so the window layer's flags keep their names.
void X11Backend::buildWglExtensions() {
    wglExtensions_ = "WGL_ARB_extensions_string";
    if (!formats_.empty()) wglExtensions_ += " WGL_ARB_pixel_format";
    if (hasGlxExtension("GLX_ARB_multisample")) wglExtensions_ += " WGL_ARB_multisample";
    if (hasGlxExtension("GLX_EXT_swap_control") || hasGlxExtension("GLX_MESA_swap_control"))
        wglExtensions_ += " WGL_EXT_swap_control";
    if (hasGlxExtension("GLX_ARB_create_context")) wglExtensions_ += " WGL_ARB_create_context";
    if (hasGlxExtension("GLX_ARB_create_context_profile")) wglExtensions_ += " WGL_ARB_create_context_profile";
    if (hasGlxExtension("GLX_ARB_framebuffer_sRGB") || hasGlxExtension("GLX_EXT_framebuffer_sRGB"))
        wglExtensions_ += " WGL_ARB_framebuffer_sRGB";
}

// The virtual-key code of every key code for the active group: the layout's symbols first, the
// key's XKB name when they have no code (another script in this group), as Win32 would pick.
void X11Backend::buildKeyTable() {
    std::fill(std::begin(keyCodes_), std::end(keyCodes_), 0u);
    XkbDescPtr desc = xkb_ ? XkbGetMap(display_, XkbKeySymsMask, XkbUseCoreKbd) : nullptr;
    if (desc) XkbGetNames(display_, XkbKeyNamesMask, desc);
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(display_, &minCode, &maxCode);
    for (int code = std::max(minCode, 8); code <= std::min(maxCode, 255); ++code) {
        std::string name;
        if (desc && desc->names && desc->names->keys)
            name.assign(desc->names->keys[code].name, strnlen(desc->names->keys[code].name, XkbKeyNameLength));
        KeySym level0 = 0, level1 = 0;
        if (xkb_) {
            int groups = desc && desc->map ? XkbKeyNumGroups(desc, code) : 1;
            int group = groups > 0 ? std::min(xkbGroup_, groups - 1) : 0;
            level0 = XkbKeycodeToKeysym(display_, KeyCode(code), group, 0);
            level1 = XkbKeycodeToKeysym(display_, KeyCode(code), group, 1);
            if (!level0 && group != 0) level0 = XkbKeycodeToKeysym(display_, KeyCode(code), 0, 0);
        } else {
            int per = 0;
            if (KeySym* syms = XGetKeyboardMapping(display_, KeyCode(code), 1, &per)) {
                level0 = per > 0 ? syms[0] : 0;
                level1 = per > 1 ? syms[1] : 0;
                XFree(syms);
            }
        }
        keyCodes_[code] = chooseVirtualKey(level0, level1, name);
        keyIsKeypad_[code] = isKeypadKeySym(level0) || isKeypadKeySym(level1);
        keyExtended_[code] = isExtendedKey(level0, name);
    }
    if (desc) XkbFreeKeyboard(desc, 0, True);
}

bool X11Backend::windowManagerSupports(Atom feature) {
    // EWMH: a window manager runs when _NET_SUPPORTING_WM_CHECK names a window that names itself.
    auto windowProperty = [&](Window w, Atom property, Window& out) {
        Atom type;
        int format;
        unsigned long n = 0, after;
        unsigned char* data = nullptr;
        ErrorTrap trap(display_);
        if (XGetWindowProperty(display_, w, property, 0, 1, False, XA_WINDOW, &type, &format, &n, &after, &data) != Success ||
            trap.failed() || n != 1 || !data) {
            if (data) XFree(data);
            return false;
        }
        out = *reinterpret_cast<Window*>(data);
        XFree(data);
        return true;
    };
    Window check = 0, self = 0;
    if (!windowProperty(root_, atoms_[NET_SUPPORTING_WM_CHECK], check)) return false;
    if (!windowProperty(check, atoms_[NET_SUPPORTING_WM_CHECK], self) || self != check) return false;
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, root_, atoms_[NET_SUPPORTED], 0, 4096, False, XA_ATOM, &type, &format, &n, &after,
                           &data) != Success || !data)
        return false;
    Atom* list = reinterpret_cast<Atom*>(data);
    bool found = std::find(list, list + n, feature) != list + n;
    XFree(data);
    return found;
}

void X11Backend::setTitleProperties(Window w, const std::string& title) {
    XStoreName(display_, w, title.c_str());
    XChangeProperty(display_, w, atoms_[NET_WM_NAME], atoms_[UTF8_STRING], 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
}

// A server timestamp for selection ownership (ICCCM: never CurrentTime), from a zero-length
// property append on our helper window; at most a second's wait.
Time X11Backend::serverTime() {
    XChangeProperty(display_, helper_, atoms_[VELMO_TIMESTAMP], XA_INTEGER, 8, PropModeAppend, nullptr, 0);
    XFlush(display_);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    XEvent event;
    while (std::chrono::steady_clock::now() < deadline) {
        if (XCheckTypedWindowEvent(display_, helper_, PropertyNotify, &event) &&
            event.xproperty.atom == atoms_[VELMO_TIMESTAMP])
            return event.xproperty.time;
        waitForEvents(display_, 10);
    }
    return CurrentTime;
}

// ---- windows -------------------------------------------------------------------------------

bool X11Backend::createNativeWindow(PlatformWindow& window) {
    auto* xw = new X11Window;
    XSetWindowAttributes wa{};
    wa.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                    StructureNotifyMask | FocusChangeMask | ExposureMask | PropertyChangeMask;
    wa.background_pixmap = None;
    wa.border_pixel = 0;
    wa.cursor = cursorHidden_ ? invisible_ : arrow_;
    unsigned w = unsigned(std::max(window.clientWidth, 1)), h = unsigned(std::max(window.clientHeight, 1));
    {
        ErrorTrap trap(display_);
        xw->top = XCreateWindow(display_, root_, window.outer.left, window.outer.top, w, h, 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWEventMask | CWBackPixmap | CWBorderPixel | CWCursor, &wa);
        if (trap.failed() || !xw->top) {
            delete xw;
            return false;
        }
    }
    Atom protocols[] = {atoms_[WM_DELETE_WINDOW], atoms_[NET_WM_PING]};
    XSetWMProtocols(display_, xw->top, protocols, 2);
    long pid = long(getpid());
    XChangeProperty(display_, xw->top, atoms_[NET_WM_PID], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XClassHint classHint{const_cast<char*>(window.className.c_str()), const_cast<char*>(window.className.c_str())};
    XSetClassHint(display_, xw->top, &classHint);
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(display_, xw->top, &hints);
    // The program places its windows itself (centred in the work area, or on a monitor).
    XSizeHints size{};
    size.flags = USPosition | PPosition;
    size.x = window.outer.left;
    size.y = window.outer.top;
    XSetWMNormalHints(display_, xw->top, &size);
    setTitleProperties(xw->top, window.title);

    bool popup = (window.style & WINDOW_STYLE_POPUP) && (window.style & WINDOW_STYLE_CAPTION) != WINDOW_STYLE_CAPTION;
    if (popup) {
        // Motif hints: no decorations for a popup window.
        long motif[5] = {2, 0, 0, 0, 0};
        XChangeProperty(display_, xw->top, atoms_[MOTIF_WM_HINTS], atoms_[MOTIF_WM_HINTS], 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(motif), 5);
        // A popup covering a monitor is a full-screen window. EWMH: the initial state is set before
        // the window is mapped (a request after mapping could be lost while the WM manages it).
        for (const MonitorInfo& m : monitors()) {
            if (m.monitor.left == window.outer.left && m.monitor.top == window.outer.top &&
                m.monitor.right == window.outer.right && m.monitor.bottom == window.outer.bottom &&
                windowManagerSupports(atoms_[NET_WM_STATE_FULLSCREEN])) {
                Atom state = atoms_[NET_WM_STATE_FULLSCREEN];
                XChangeProperty(display_, xw->top, atoms_[NET_WM_STATE], XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(&state), 1);
                break;
            }
        }
    }
    window.native = xw;
    byX11_[xw->top] = &window;
    XFlush(display_);
    return true;
}

void X11Backend::destroyNativeWindow(PlatformWindow& window) {
    X11Window* xw = record(window);
    if (!xw) return;
    if (currentWindow_ == &window) {
        glXMakeContextCurrent(display_, None, None, nullptr);
        currentWindow_ = nullptr;
    }
    ErrorTrap trap(display_);
    if (xw->glxWindow) glXDestroyWindow(display_, xw->glxWindow);
    if (xw->gl) {
        byX11_.erase(xw->gl);
        XDestroyWindow(display_, xw->gl);
    }
    if (xw->colormap) XFreeColormap(display_, xw->colormap);
    byX11_.erase(xw->top);
    XDestroyWindow(display_, xw->top);
    delete xw;
    window.native = nullptr;
}

void X11Backend::setNativeTitle(PlatformWindow& window) {
    setTitleProperties(record(window)->top, window.title);
    XFlush(display_);
}

void X11Backend::setNativeVisible(PlatformWindow& window, bool visible) {
    X11Window* xw = record(window);
    if (visible) {
        XMapRaised(display_, xw->top);
    } else {
        XUnmapWindow(display_, xw->top);
    }
    XFlush(display_);
}

void X11Backend::setNativePlacement(PlatformWindow& window) {
    X11Window* xw = record(window);
    unsigned w = unsigned(std::max(window.clientWidth, 1)), h = unsigned(std::max(window.clientHeight, 1));
    XMoveResizeWindow(display_, xw->top, window.outer.left, window.outer.top, w, h);
    if (xw->gl) XResizeWindow(display_, xw->gl, w, h);
    XFlush(display_);
}

Point X11Backend::clientOrigin(const PlatformWindow& window) {
    X11Window* xw = record(window);
    int x = 0, y = 0;
    Window child;
    ErrorTrap trap(display_);
    if (!XTranslateCoordinates(display_, xw->top, root_, 0, 0, &x, &y, &child) || trap.failed())
        return {window.outer.left, window.outer.top};
    return {x, y};
}

// ---- events --------------------------------------------------------------------------------

void X11Backend::pumpEvents(WindowSystem& system) {
    // XPending reads what has arrived without waiting.
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handleEvent(system, event);
    }
}

void X11Backend::handleEvent(WindowSystem& system, XEvent& event) {
    switch (event.type) {
        case KeyPress: handleKey(system, event.xkey, true); return;
        case KeyRelease: handleKey(system, event.xkey, false); return;
        case ButtonPress: handleButton(system, event.xbutton, true); return;
        case ButtonRelease: handleButton(system, event.xbutton, false); return;
        case MotionNotify:
            if (PlatformWindow* w = windowFor(event.xmotion.window)) {
                unsigned flags = (event.xmotion.state & Button1Mask ? MOUSE_KEY_LBUTTON : 0) |
                                 (event.xmotion.state & Button3Mask ? MOUSE_KEY_RBUTTON : 0) |
                                 (event.xmotion.state & ShiftMask ? MOUSE_KEY_SHIFT : 0) |
                                 (event.xmotion.state & ControlMask ? MOUSE_KEY_CONTROL : 0);
                system.pointerMoved(w, event.xmotion.x, event.xmotion.y, flags);
            }
            return;
        case ConfigureNotify: handleConfigure(system, event.xconfigure); return;
        case ClientMessage: handleClientMessage(system, event.xclient); return;
        case SelectionRequest: serveSelection(event.xselectionrequest); return;
        case SelectionClear:
            if (event.xselectionclear.selection == atoms_[CLIPBOARD]) {
                clipboardOwned_ = false;
                clipboardText_.clear();
            }
            return;
        case MappingNotify:
            if (event.xmapping.request != MappingPointer) {
                XRefreshKeyboardMapping(&event.xmapping);
                buildKeyTable();
            }
            return;
        default:
            break;
    }
    if (xkb_ && event.type == xkbEventBase_) {
        auto* xkbEvent = reinterpret_cast<XkbEvent*>(&event);
        if (xkbEvent->any.xkb_type == XkbStateNotify) {
            if (xkbEvent->state.changed & XkbGroupStateMask) {
                xkbGroup_ = xkbEvent->state.group;
                buildKeyTable();
            }
        } else if (xkbEvent->any.xkb_type == XkbNewKeyboardNotify || xkbEvent->any.xkb_type == XkbMapNotify) {
            buildKeyTable();
        }
        return;
    }
    if (randr_ && event.type == randrEventBase_ + RRScreenChangeNotify) XRRUpdateConfiguration(&event);
}

void X11Backend::handleKey(WindowSystem& system, XKeyEvent& event, bool pressed) {
    PlatformWindow* window = windowFor(event.window);
    if (!window || event.keycode > 255) return;
    if (!pressed && !detectableRepeat_ && XEventsQueued(display_, QueuedAfterReading)) {
        // Without detectable autorepeat a repeat is a release followed by a press of the same time.
        XEvent next;
        XPeekEvent(display_, &next);
        if (next.type == KeyPress && next.xkey.keycode == event.keycode && next.xkey.time == event.time) return;
    }
    unsigned vk = keyCodes_[event.keycode];
    bool extended = keyExtended_[event.keycode];
    if (keyIsKeypad_[event.keycode]) {
        // Keypad keys mean digits or navigation depending on Num Lock: read them with the state.
        KeySym sym = 0;
        unsigned int mods = 0;
        if (XkbLookupKeySym(display_, KeyCode(event.keycode), event.state, &mods, &sym) && sym) {
            if (unsigned fromState = virtualKeyFromKeySym(sym)) vk = fromState;
            extended = isExtendedKey(sym, "KP");
        }
    }
    bool alt = vk == VKEY_MENU ? pressed : (event.state & Mod1Mask) != 0;
    bool ctrl = vk == VKEY_CONTROL ? pressed : (event.state & ControlMask) != 0;
    unsigned scan = event.keycode >= 8 && event.keycode - 8 < 0x59 ? event.keycode - 8 : 0;
    system.keyInput(window, event.keycode, vk, scan, extended, pressed, alt, ctrl);
}

void X11Backend::handleButton(WindowSystem& system, XButtonEvent& event, bool pressed) {
    PlatformWindow* window = windowFor(event.window);
    if (!window) return;
    unsigned flags = (event.state & ShiftMask ? MOUSE_KEY_SHIFT : 0) | (event.state & ControlMask ? MOUSE_KEY_CONTROL : 0);
    switch (event.button) {
        case Button1: system.mouseInput(window, pressed ? MSG_LBUTTONDOWN : MSG_LBUTTONUP, flags, pointToLParam(event.x, event.y)); break;
        case Button2: system.mouseInput(window, pressed ? MSG_MBUTTONDOWN : MSG_MBUTTONUP, flags, pointToLParam(event.x, event.y)); break;
        case Button3: system.mouseInput(window, pressed ? MSG_RBUTTONDOWN : MSG_RBUTTONUP, flags, pointToLParam(event.x, event.y)); break;
        case Button4:
        case Button5:
            // One notch per press; the wheel message carries screen coordinates, as on Win32.
            if (pressed)
                system.mouseInput(window, MSG_MOUSEWHEEL, makeWheelWParam(event.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA, flags),
                                  pointToLParam(event.x_root, event.y_root));
            break;
        default: break;  // horizontal scrolling and extra buttons have no message here
    }
}

void X11Backend::handleConfigure(WindowSystem& system, XConfigureEvent& event) {
    PlatformWindow* window = windowFor(event.window);
    if (!window || record(*window)->top != event.window) return;
    X11Window* xw = record(*window);
    if (xw->gl) XResizeWindow(display_, xw->gl, unsigned(std::max(event.width, 1)), unsigned(std::max(event.height, 1)));
    Point origin = clientOrigin(*window);
    Rect outer{origin.x, origin.y, origin.x + event.width, origin.y + event.height};
    system.windowConfigured(window, outer, event.width, event.height);
}

void X11Backend::handleClientMessage(WindowSystem& system, XClientMessageEvent& event) {
    if (event.message_type != atoms_[WM_PROTOCOLS]) return;
    Atom protocol = Atom(event.data.l[0]);
    if (protocol == atoms_[WM_DELETE_WINDOW]) {
        if (PlatformWindow* w = windowFor(event.window)) system.closeRequested(w);
    } else if (protocol == atoms_[NET_WM_PING]) {
        // EWMH: answer the ping by sending it back to the root window.
        XEvent reply;
        reply.xclient = event;
        reply.xclient.window = root_;
        XSendEvent(display_, root_, False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
    }
}

// ICCCM 2.2: answer for TARGETS, UTF8_STRING, TEXT and STRING whichever window asks; anything
// else, or a request without a property, is refused with property None.
void X11Backend::serveSelection(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display_;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    if (request.selection == atoms_[CLIPBOARD] && clipboardOwned_ && request.property != None) {
        ErrorTrap trap(display_);
        long limit = XExtendedMaxRequestSize(display_) ? XExtendedMaxRequestSize(display_) : XMaxRequestSize(display_);
        if (request.target == atoms_[TARGETS]) {
            Atom targets[] = {atoms_[TARGETS], atoms_[UTF8_STRING], XA_STRING, atoms_[TEXT]};
            XChangeProperty(display_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(targets), 4);
            reply.property = request.property;
        } else if ((request.target == atoms_[UTF8_STRING] || request.target == atoms_[TEXT] ||
                    request.target == XA_STRING) &&
                   long(clipboardText_.size()) < limit * 4 - 64) {
            std::string data = clipboardText_;
            Atom type = atoms_[UTF8_STRING];
            if (request.target == XA_STRING) {
                // STRING is Latin-1: characters beyond it become '?'.
                std::string latin;
                for (std::size_t i = 0; i < data.size(); ++i) {
                    unsigned char c = static_cast<unsigned char>(data[i]);
                    if (c < 0x80) {
                        latin += char(c);
                    } else if ((c & 0xE0) == 0xC0 && i + 1 < data.size()) {
                        unsigned code = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(data[i + 1]) & 0x3Fu);
                        latin += code < 0x100 ? char(code) : '?';
                        ++i;
                    } else if (c >= 0xC0) {
                        latin += '?';
                        while (i + 1 < data.size() && (static_cast<unsigned char>(data[i + 1]) & 0xC0) == 0x80) ++i;
                    }
                }
                data = latin;
                type = XA_STRING;
            }
            XChangeProperty(display_, request.requestor, request.property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
            reply.property = request.property;
        }
        if (trap.failed()) reply.property = None;
    }
    ErrorTrap trap(display_);  // the requestor may be gone already
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
}

// ---- pointer -------------------------------------------------------------------------------

Point X11Backend::cursorPosition() {
    Window rootReturn, child;
    int rootX = 0, rootY = 0, winX, winY;
    unsigned mask;
    XQueryPointer(display_, root_, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask);
    return {rootX, rootY};
}

void X11Backend::warpCursor(int x, int y) {
    // The server reports the warp as pointer motion, which reaches the queue like any movement.
    XWarpPointer(display_, None, root_, 0, 0, 0, 0, x, y);
    XFlush(display_);
}

void X11Backend::setCursorHidden(bool hidden) {
    cursorHidden_ = hidden;
    for (auto& [xid, window] : byX11_)
        if (record(*window)->top == xid) XDefineCursor(display_, xid, hidden ? invisible_ : arrow_);
    XFlush(display_);
}

// ---- display -------------------------------------------------------------------------------

std::vector<OutputMonitor> X11Backend::outputMonitors() {
    std::vector<OutputMonitor> found;
    if (randr_) {
        if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(display_, root_)) {
            RROutput primary = XRRGetOutputPrimary(display_, root_);
            for (int i = 0; i < res->noutput; ++i) {
                XRROutputInfo* out = XRRGetOutputInfo(display_, res, res->outputs[i]);
                if (!out) continue;
                if (out->connection == RR_Connected && out->crtc) {
                    if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, res, out->crtc)) {
                        if (crtc->mode != None && crtc->width > 0) {
                            OutputMonitor m;
                            m.output = res->outputs[i];
                            m.crtc = out->crtc;
                            m.name.assign(out->name, std::size_t(out->nameLen));
                            m.rect = {crtc->x, crtc->y, crtc->x + int(crtc->width), crtc->y + int(crtc->height)};
                            m.primary = res->outputs[i] == primary;
                            found.push_back(m);
                        }
                        XRRFreeCrtcInfo(crtc);
                    }
                }
                XRRFreeOutputInfo(out);
            }
            XRRFreeScreenResources(res);
        }
    }
    if (found.empty()) {
        OutputMonitor m;
        m.name = "X11-SCREEN";
        m.rect = {0, 0, DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)};
        m.primary = true;
        found.push_back(m);
    }
    std::vector<MonitorCandidate> candidates;
    for (const OutputMonitor& m : found) candidates.push_back({m.rect, m.primary});
    std::vector<OutputMonitor> ordered;
    for (int i : monitorOrder(candidates)) ordered.push_back(found[std::size_t(i)]);
    if (!ordered.empty() && std::none_of(ordered.begin(), ordered.end(), [](auto& m) { return m.primary; }))
        ordered[0].primary = true;
    return ordered;
}

Rect X11Backend::workAreaFor(const Rect& monitor) {
    // _NET_WORKAREA holds x, y, width, height per desktop; the current desktop's applies.
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    long desktop = 0;
    if (XGetWindowProperty(display_, root_, atoms_[NET_CURRENT_DESKTOP], 0, 1, False, XA_CARDINAL, &type, &format, &n,
                           &after, &data) == Success && data && n == 1)
        desktop = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    data = nullptr;
    Rect result = monitor;
    if (XGetWindowProperty(display_, root_, atoms_[NET_WORKAREA], 0, 4096, False, XA_CARDINAL, &type, &format, &n,
                           &after, &data) == Success && data && format == 32) {
        auto* values = reinterpret_cast<long*>(data);
        if (desktop >= 0 && std::size_t(desktop) * 4 + 3 < n) {
            long* w = values + desktop * 4;
            result = clipWorkArea({int(w[0]), int(w[1]), int(w[0] + w[2]), int(w[1] + w[3])}, monitor);
        }
    }
    if (data) XFree(data);
    return result;
}

std::vector<MonitorInfo> X11Backend::monitors() {
    std::vector<MonitorInfo> out;
    for (const OutputMonitor& m : outputMonitors()) {
        MonitorInfo info{};
        info.monitor = m.rect;
        info.workArea = workAreaFor(m.rect);
        info.primary = m.primary;
        std::snprintf(info.deviceName, sizeof info.deviceName, "%s", m.name.c_str());
        out.push_back(info);
    }
    return out;
}

std::vector<DisplayDevice> X11Backend::displayDevices() {
    std::vector<DisplayDevice> out;
    for (const OutputMonitor& m : outputMonitors()) {
        DisplayDevice d{};
        std::snprintf(d.deviceName, sizeof d.deviceName, "%s", m.name.c_str());
        std::snprintf(d.deviceString, sizeof d.deviceString, "X11 output %s", m.name.c_str());
        d.stateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | (m.primary ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
        out.push_back(d);
    }
    return out;
}

bool X11Backend::modeInfo(XRRScreenResources* res, RRMode id, DisplayMode& mode) const {
    for (int i = 0; i < res->nmode; ++i) {
        const XRRModeInfo& info = res->modes[i];
        if (info.id != id) continue;
        mode = {DISPLAY_MODE_BITSPERPEL | DISPLAY_MODE_PELSWIDTH | DISPLAY_MODE_PELSHEIGHT | DISPLAY_MODE_DISPLAYFREQUENCY,
                bitsPerPixel_, int(info.width), int(info.height),
                refreshFromTimings(info.dotClock, info.hTotal, info.vTotal, info.modeFlags)};
        return true;
    }
    return false;
}

std::vector<DisplayMode> X11Backend::displayModes(int device) {
    std::vector<DisplayMode> out;
    std::vector<OutputMonitor> list = outputMonitors();
    if (std::size_t(device) >= list.size()) return out;
    if (!list[std::size_t(device)].output) {
        DisplayMode m{};
        if (currentDisplayMode(device, m)) out.push_back(m);
        return out;
    }
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(display_, root_);
    if (!res) return out;
    if (XRROutputInfo* info = XRRGetOutputInfo(display_, res, list[std::size_t(device)].output)) {
        for (int i = 0; i < info->nmode; ++i) {
            DisplayMode m{};
            if (modeInfo(res, info->modes[i], m)) out.push_back(m);
        }
        XRRFreeOutputInfo(info);
    }
    XRRFreeScreenResources(res);
    return out;
}

bool X11Backend::currentDisplayMode(int device, DisplayMode& mode) {
    std::vector<OutputMonitor> list = outputMonitors();
    if (std::size_t(device) >= list.size()) return false;
    const OutputMonitor& m = list[std::size_t(device)];
    if (!m.crtc) {
        mode = {DISPLAY_MODE_BITSPERPEL | DISPLAY_MODE_PELSWIDTH | DISPLAY_MODE_PELSHEIGHT | DISPLAY_MODE_DISPLAYFREQUENCY,
                bitsPerPixel_, m.rect.right - m.rect.left, m.rect.bottom - m.rect.top, 60};
        return true;
    }
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(display_, root_);
    if (!res) return false;
    bool ok = false;
    if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, res, m.crtc)) {
        ok = modeInfo(res, crtc->mode, mode);
        XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(res);
    return ok;
}

bool X11Backend::registeredDisplayMode(int device, DisplayMode& mode) {
    std::vector<OutputMonitor> list = outputMonitors();
    if (std::size_t(device) >= list.size()) return false;
    auto it = registeredModes_.find(list[std::size_t(device)].name);
    if (it == registeredModes_.end()) return currentDisplayMode(device, mode);
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(display_, root_);
    if (!res) return false;
    bool ok = modeInfo(res, it->second, mode);
    XRRFreeScreenResources(res);
    return ok;
}

long X11Backend::changeDisplayMode(int device, const DisplayMode* wanted) {
    std::vector<OutputMonitor> list = outputMonitors();
    if (std::size_t(device) >= list.size() || !list[std::size_t(device)].crtc) return DISPLAY_CHANGE_FAILED;
    const OutputMonitor& m = list[std::size_t(device)];
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(display_, root_);
    if (!res) return DISPLAY_CHANGE_FAILED;
    RRMode target = None;
    if (!wanted) {
        auto it = registeredModes_.find(m.name);
        target = it == registeredModes_.end() ? None : it->second;
    } else if (!(wanted->fields & DISPLAY_MODE_BITSPERPEL) || wanted->bitsPerPixel == bitsPerPixel_) {
        if (XRROutputInfo* info = XRRGetOutputInfo(display_, res, m.output)) {
            for (int i = 0; i < info->nmode && target == None; ++i) {
                DisplayMode candidate{};
                if (!modeInfo(res, info->modes[i], candidate)) continue;
                bool fits = (!(wanted->fields & DISPLAY_MODE_PELSWIDTH) || candidate.width == wanted->width) &&
                            (!(wanted->fields & DISPLAY_MODE_PELSHEIGHT) || candidate.height == wanted->height) &&
                            (!(wanted->fields & DISPLAY_MODE_DISPLAYFREQUENCY) || candidate.frequency == wanted->frequency);
                if (fits) target = info->modes[i];
            }
            XRRFreeOutputInfo(info);
        }
    }
    long result = DISPLAY_CHANGE_BADMODE;
    if (target != None) {
        result = DISPLAY_CHANGE_FAILED;
        if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, res, m.crtc)) {
            ErrorTrap trap(display_);
            Status status = XRRSetCrtcConfig(display_, res, m.crtc, CurrentTime, crtc->x, crtc->y, target, crtc->rotation,
                                             crtc->outputs, crtc->noutput);
            if (status == RRSetConfigSuccess && !trap.failed()) result = DISPLAY_CHANGE_SUCCESSFUL;
            XRRFreeCrtcInfo(crtc);
        }
    }
    XRRFreeScreenResources(res);
    return result;
}

// ---- GL ------------------------------------------------------------------------------------

bool X11Backend::setNativePixelFormat(PlatformWindow& window, int format) {
    X11Window* xw = record(window);
    const PixelFormatInfo& info = formats_[std::size_t(format - 1)];
    GLXFBConfig config = fbConfigs_[std::size_t(info.nativeId)];
    XVisualInfo* visual = glXGetVisualFromFBConfig(display_, config);
    if (!visual) return false;
    // The top-level window's visual was fixed at creation; the GL child takes the format's own.
    ErrorTrap trap(display_);
    xw->colormap = XCreateColormap(display_, root_, visual->visual, AllocNone);
    XSetWindowAttributes wa{};
    wa.colormap = xw->colormap;
    wa.border_pixel = 0;
    wa.background_pixmap = None;
    wa.event_mask = NoEventMask;  // its input goes to the top-level window
    unsigned w = unsigned(std::max(window.clientWidth, 1)), h = unsigned(std::max(window.clientHeight, 1));
    xw->gl = XCreateWindow(display_, xw->top, 0, 0, w, h, 0, visual->depth, InputOutput, visual->visual,
                           CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &wa);
    XFree(visual);
    if (trap.failed() || !xw->gl) return false;
    XMapWindow(display_, xw->gl);
    xw->glxWindow = glXCreateWindow(display_, config, xw->gl, nullptr);
    if (trap.failed() || !xw->glxWindow) return false;
    xw->fbIndex = info.nativeId;
    byX11_[xw->gl] = &window;
    return true;
}

void* X11Backend::createNativeContext(PlatformWindow& window) {
    X11Window* xw = record(window);
    if (xw->fbIndex < 0) return nullptr;
    GLXFBConfig config = fbConfigs_[std::size_t(xw->fbIndex)];
    GLXContext context = nullptr;
    {
        ErrorTrap trap(display_);
        if (createContextAttribs_) {
            int profile[] = {GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB, None};
            int plain[] = {None};
            context = createContextAttribs_(display_, config, nullptr, True,
                                            hasGlxExtension("GLX_ARB_create_context_profile") ? profile : plain);
            if (trap.failed()) context = nullptr;
        }
        if (!context) {
            context = glXCreateNewContext(display_, config, GLX_RGBA_TYPE, nullptr, True);
            if (trap.failed()) context = nullptr;
        }
    }
    return context ? new NativeContext{context} : nullptr;
}

bool X11Backend::makeNativeCurrent(PlatformWindow* window, void* context) {
    if (!window || !context) {
        currentWindow_ = nullptr;
        return glXMakeContextCurrent(display_, None, None, nullptr);
    }
    X11Window* xw = record(*window);
    ErrorTrap trap(display_);
    bool ok = glXMakeContextCurrent(display_, xw->glxWindow, xw->glxWindow, static_cast<NativeContext*>(context)->context);
    if (trap.failed()) ok = false;
    if (ok) currentWindow_ = window;
    return ok;
}

void X11Backend::deleteNativeContext(void* context) {
    auto* nc = static_cast<NativeContext*>(context);
    if (!nc) return;
    if (glXGetCurrentContext() == nc->context) {
        glXMakeContextCurrent(display_, None, None, nullptr);
        currentWindow_ = nullptr;
    }
    glXDestroyContext(display_, nc->context);
    delete nc;
}

bool X11Backend::swapNativeBuffers(PlatformWindow& window) {
    X11Window* xw = record(window);
    if (!xw->glxWindow) return false;
    glXSwapBuffers(display_, xw->glxWindow);
    return true;
}

void* X11Backend::glProcAddress(const char* name) {
    return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

bool X11Backend::setSwapInterval(int interval) {
    if (hasGlxExtension("GLX_EXT_swap_control") && currentWindow_) {
        auto fn = reinterpret_cast<SwapIntervalExt>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")));
        if (fn) {
            ErrorTrap trap(display_);
            fn(display_, record(*currentWindow_)->glxWindow, interval);
            if (!trap.failed()) {
                swapInterval_ = interval;
                return true;
            }
        }
    }
    if (hasGlxExtension("GLX_MESA_swap_control") && interval >= 0) {
        auto fn = reinterpret_cast<SwapIntervalMesa>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA")));
        if (fn && fn(unsigned(interval)) == 0) {
            swapInterval_ = interval;
            return true;
        }
    }
    return false;
}

// ---- clipboard -----------------------------------------------------------------------------

bool X11Backend::publishClipboardText(PlatformWindow*, const std::string& text) {
    clipboardText_ = text;
    Time now = serverTime();
    XSetSelectionOwner(display_, atoms_[CLIPBOARD], helper_, now);
    clipboardOwned_ = XGetSelectionOwner(display_, atoms_[CLIPBOARD]) == helper_;
    return clipboardOwned_;
}

// ---- message box ---------------------------------------------------------------------------

// A small modal window of our own: the text, an OK button; Enter, Escape, a click on OK or the
// close box dismiss it. Clipboard requests are still answered while it waits; other events stay
// queued for the program's message pump.
int X11Backend::showMessageBox(PlatformWindow* owner, const char* text, const char* caption, unsigned) {
    XFontStruct* font = XLoadQueryFont(display_, "fixed");
    std::vector<std::string> lines;
    {
        std::string line;
        for (const char* p = text;; ++p) {
            if (*p == '\n' || *p == 0) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                lines.push_back(line);
                line.clear();
                if (*p == 0) break;
            } else {
                line += *p;
            }
        }
    }
    int ascent = font ? font->ascent : 10, lineHeight = font ? font->ascent + font->descent : 13;
    int textWidth = 0;
    for (const std::string& l : lines)
        textWidth = std::max(textWidth, font ? XTextWidth(font, l.c_str(), int(l.size())) : int(l.size()) * 6);
    const int margin = 20, buttonW = 80, buttonH = 26;
    int width = std::min(std::max(textWidth + 2 * margin, 240), 1200);
    int height = std::min(margin + int(lines.size()) * lineHeight + margin + buttonH + margin, 900);
    Rect area{0, 0, DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)};
    std::vector<MonitorInfo> screens = monitors();
    if (!screens.empty()) area = screens[0].workArea;
    int x = (area.left + area.right - width) / 2, y = (area.top + area.bottom - height) / 2;
    Rect button{(width - buttonW) / 2, height - margin - buttonH, (width + buttonW) / 2, height - margin};

    XSetWindowAttributes wa{};
    wa.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    wa.background_pixel = 0xE0E0E0;
    wa.cursor = arrow_;
    Window box = XCreateWindow(display_, root_, x, y, unsigned(width), unsigned(height), 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWEventMask | CWBackPixel | CWCursor, &wa);
    setTitleProperties(box, caption);
    Atom protocols[] = {atoms_[WM_DELETE_WINDOW]};
    XSetWMProtocols(display_, box, protocols, 1);
    Atom type = atoms_[NET_WM_WINDOW_TYPE_DIALOG];
    XChangeProperty(display_, box, atoms_[NET_WM_WINDOW_TYPE], XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&type), 1);
    Atom states[] = {atoms_[NET_WM_STATE_MODAL], atoms_[NET_WM_STATE_ABOVE]};
    XChangeProperty(display_, box, atoms_[NET_WM_STATE], XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(states), 2);
    if (owner) XSetTransientForHint(display_, box, record(*owner)->top);
    XSizeHints size{};
    size.flags = USPosition | PPosition | PMinSize | PMaxSize;
    size.x = x;
    size.y = y;
    size.min_width = size.max_width = width;
    size.min_height = size.max_height = height;
    XSetWMNormalHints(display_, box, &size);
    XClassHint classHint{const_cast<char*>("velmo-message"), const_cast<char*>("Velmo")};
    XSetClassHint(display_, box, &classHint);
    GC gc = XCreateGC(display_, box, 0, nullptr);
    if (font) XSetFont(display_, gc, font->fid);
    XMapRaised(display_, box);
    XFlush(display_);

    auto draw = [&]() {
        XSetForeground(display_, gc, 0x000000);
        for (std::size_t i = 0; i < lines.size(); ++i)
            XDrawString(display_, box, gc, margin, margin + ascent + int(i) * lineHeight, lines[i].c_str(), int(lines[i].size()));
        XSetForeground(display_, gc, 0xF8F8F8);
        XFillRectangle(display_, box, gc, button.left, button.top, unsigned(buttonW), unsigned(buttonH));
        XSetForeground(display_, gc, 0x404040);
        XDrawRectangle(display_, box, gc, button.left, button.top, unsigned(buttonW - 1), unsigned(buttonH - 1));
        int okWidth = font ? XTextWidth(font, "OK", 2) : 12;
        XSetForeground(display_, gc, 0x000000);
        XDrawString(display_, box, gc, button.left + (buttonW - okWidth) / 2, button.top + (buttonH + ascent) / 2 - 1, "OK", 2);
        XFlush(display_);
    };
    struct Match {
        Window box;
    } match{box};
    auto predicate = [](Display*, XEvent* e, XPointer arg) -> Bool {
        const Match* m = reinterpret_cast<const Match*>(arg);
        return e->xany.window == m->box || e->type == SelectionRequest || e->type == SelectionClear;
    };
    bool done = false, pressedOnButton = false;
    while (!done) {
        XEvent event;
        if (!XCheckIfEvent(display_, &event, predicate, reinterpret_cast<XPointer>(&match))) {
            waitForEvents(display_, 50);
            continue;
        }
        auto inButton = [&](int px, int py) { return px >= button.left && px < button.right && py >= button.top && py < button.bottom; };
        switch (event.type) {
            case Expose:
                if (event.xexpose.count == 0) draw();
                break;
            case MapNotify: {
                ErrorTrap trap(display_);  // focus may be refused while the WM is busy
                XSetInputFocus(display_, box, RevertToParent, CurrentTime);
                break;
            }
            case KeyPress: {
                KeySym sym = XLookupKeysym(&event.xkey, 0);
                if (sym == XK_Return || sym == XK_KP_Enter || sym == XK_Escape || sym == XK_space) done = true;
                break;
            }
            case ButtonPress:
                pressedOnButton = event.xbutton.button == Button1 && inButton(event.xbutton.x, event.xbutton.y);
                break;
            case ButtonRelease:
                if (pressedOnButton && inButton(event.xbutton.x, event.xbutton.y)) done = true;
                pressedOnButton = false;
                break;
            case ClientMessage:
                if (event.xclient.message_type == atoms_[WM_PROTOCOLS] && Atom(event.xclient.data.l[0]) == atoms_[WM_DELETE_WINDOW])
                    done = true;
                break;
            case SelectionRequest: serveSelection(event.xselectionrequest); break;
            case SelectionClear:
                if (event.xselectionclear.selection == atoms_[CLIPBOARD]) clipboardOwned_ = false;
                break;
            default: break;
        }
    }
    XFreeGC(display_, gc);
    XDestroyWindow(display_, box);
    if (font) XFreeFont(display_, font);
    XFlush(display_);
    return MESSAGE_BOX_RESULT_OK;
}

}  // namespace

std::unique_ptr<Backend> makeX11Backend() { return std::make_unique<X11Backend>(); }
