// The X11 backend: start and stop, windows, events, keys and the pointer.
#include "platform/x11/X11Backend.h"

#include "platform/XkbVirtualKeys.h"

#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace x11 {

// ---- X errors ------------------------------------------------------------------------------

bool displayLost = false;

namespace {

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

// The connection is gone (server died): Xlib exits after this handler, and the exit-time restore of
// the display mode must not talk to the dead connection again.
int onXIOError(Display*) {
    displayLost = true;
    std::fprintf(stderr, "platform: the connection to the X server was lost\n");
    notifyDisplayLost("the X server");
    return 0;
}

}  // namespace


ErrorTrap::ErrorTrap(Display* display) : display_(display) {
    XSync(display_, False);
    trappedError = 0;
    trapping = true;
}

ErrorTrap::~ErrorTrap() {
    XSync(display_, False);
    trapping = false;
}

bool ErrorTrap::failed() {
    XSync(display_, False);
    return trappedError != 0;
}

// Waits until the connection has data or the timeout passes.
void waitForEvents(Display* display, int milliseconds) {
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, milliseconds);
}

const char* const kAtomNames[] = {
    "WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_PING", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_STATE",
    "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_MODAL", "_NET_WM_STATE_ABOVE", "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED",
    "_NET_WORKAREA", "_NET_CURRENT_DESKTOP", "_MOTIF_WM_HINTS", "CLIPBOARD", "TARGETS", "TEXT",
    "_VELMO_TIMESTAMP", "_NET_WM_PID", "_NET_ACTIVE_WINDOW", "_NET_FRAME_EXTENTS", "_NET_REQUEST_FRAME_EXTENTS",
};

// ---- start and stop ------------------------------------------------------------------------

bool X11Backend::start() {
    // The driver's libraries load meanwhile (joined when start returns).
    DriverPreload driver;
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
        std::fprintf(stderr, "platform: cannot open the X display \"%s\"\n", XDisplayName(nullptr));
        return false;
    }
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onXIOError);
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
        // Every change of the screen's outputs and CRTCs is told, so that the kept resources go.
        XRRSelectInput(display_, root_, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
        for (const OutputMonitor& m : outputMonitors())
            if (m.crtc) registeredModes_[m.name] = m.mode;
    }

    // The first GLX call asks the server first, then loads the driver: its load waits for the
    // preload's, which the loader serialises.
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
    if (!display_ || displayLost) return;
    if (glXGetCurrentContext()) glXMakeContextCurrent(display_, None, None, nullptr);
    if (unusedContext_) deleteNativeContext(unusedContext_);
    if (helper_) XDestroyWindow(display_, helper_);
    if (invisible_) XFreeCursor(display_, invisible_);
    if (arrow_) XFreeCursor(display_, arrow_);
    forgetScreen();
    XSync(display_, False);
    XCloseDisplay(display_);
    display_ = nullptr;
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

namespace {

// Popups without a caption get no decorations (Motif hints); every other top-level window is framed.
bool isDecorated(unsigned style) {
    return !((style & WINDOW_STYLE_POPUP) && (style & WINDOW_STYLE_CAPTION) != WINDOW_STYLE_CAPTION);
}

}  // namespace

// EWMH _NET_FRAME_EXTENTS: four CARDINALs, left, right, top, bottom. False while the window
// manager has not set it (or set something that is no frame).
bool X11Backend::readFrameExtents(Window w, Rect& frame) {
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    ErrorTrap trap(display_);
    bool ok = XGetWindowProperty(display_, w, atoms_[NET_FRAME_EXTENTS], 0, 4, False, XA_CARDINAL, &type, &format, &n,
                                 &after, &data) == Success &&
              !trap.failed() && data && format == 32 && n == 4;
    if (ok) {
        const long* v = reinterpret_cast<const long*>(data);
        ok = std::all_of(v, v + 4, [](long side) { return side >= 0 && side < 4096; });
        if (ok) frame = {int(v[0]), int(v[2]), int(v[1]), int(v[3])};
    }
    if (data) XFree(data);
    return ok;
}

// The frame the window manager will put around a decorated window, asked for before any such
// window is mapped: EWMH _NET_REQUEST_FRAME_EXTENTS on a window that is never shown, answered by
// the manager setting _NET_FRAME_EXTENTS on it. At most a second's wait.
bool X11Backend::requestFrameExtents(Rect& frame) {
    if (frameRequestUnanswered_ || !windowManagerSupports(atoms_[NET_REQUEST_FRAME_EXTENTS])) return false;
    XSetWindowAttributes wa{};
    wa.event_mask = PropertyChangeMask;
    Window probe = XCreateWindow(display_, root_, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWEventMask, &wa);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = probe;
    request.xclient.message_type = atoms_[NET_REQUEST_FRAME_EXTENTS];
    request.xclient.format = 32;
    XSendEvent(display_, root_, False, SubstructureNotifyMask | SubstructureRedirectMask, &request);
    XFlush(display_);
    bool answered = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    XEvent event;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        if (XCheckTypedWindowEvent(display_, probe, PropertyNotify, &event)) {
            answered = event.xproperty.atom == atoms_[NET_FRAME_EXTENTS];
            continue;
        }
        waitForEvents(display_, 10);
    }
    bool ok = answered && readFrameExtents(probe, frame);
    // A manager that promised an answer and gave none would cost every later window a second.
    frameRequestUnanswered_ = !ok;
    XDestroyWindow(display_, probe);
    XFlush(display_);
    return ok;
}

Rect X11Backend::frameInsets(unsigned style) {
    if (!isDecorated(style)) return {0, 0, 0, 0};
    // Asked until a manager answers (one may start after us); without an answer there is no frame
    // we know of.
    if (!decoratedFrameKnown_) decoratedFrameKnown_ = requestFrameExtents(decoratedFrame_);
    return decoratedFrameKnown_ ? decoratedFrame_ : Rect{0, 0, 0, 0};
}

// The outer rectangle, frame included, of a window whose client area is at origin (screen).
Rect X11Backend::outerFromClient(const X11Window& xw, Point origin, int clientWidth, int clientHeight) const {
    return {origin.x - xw.frame.left, origin.y - xw.frame.top, origin.x + clientWidth + xw.frame.right,
            origin.y + clientHeight + xw.frame.bottom};
}

bool X11Backend::createNativeWindow(PlatformWindow& window) {
    auto* xw = new X11Window;
    // The estimate until the window manager sets the real frame on the window itself.
    xw->frame = frameInsets(window.style);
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
    // The program places its windows itself (centred in the work area, or on a monitor). The
    // position is the frame's: ICCCM's default NorthWest gravity puts the frame's top-left corner
    // where the client asked to be.
    XSizeHints size{};
    size.flags = USPosition | PPosition;
    size.x = window.outer.left;
    size.y = window.outer.top;
    XSetWMNormalHints(display_, xw->top, &size);
    setTitleProperties(xw->top, window.title);

    if (!isDecorated(window.style)) {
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
    // One round trip; the window is ours and alive, so no error can come of it.
    X11Window* xw = record(window);
    int x = 0, y = 0;
    Window child;
    if (!XTranslateCoordinates(display_, xw->top, root_, 0, 0, &x, &y, &child))
        return {window.outer.left + xw->frame.left, window.outer.top + xw->frame.top};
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
    if (event.type == KeyPress || event.type == KeyRelease) lastPointer_ = {event.xkey.x_root, event.xkey.y_root};
    if (event.type == ButtonPress || event.type == ButtonRelease) lastPointer_ = {event.xbutton.x_root, event.xbutton.y_root};
    if (event.type == MotionNotify) lastPointer_ = {event.xmotion.x_root, event.xmotion.y_root};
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
        case FocusIn: resyncKeys(system); return;
        case ClientMessage: handleClientMessage(system, event.xclient); return;
        case PropertyNotify: handleProperty(system, event.xproperty); return;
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
    if (randr_ && event.type == randrEventBase_ + RRScreenChangeNotify) {
        XRRUpdateConfiguration(&event);
        forgetScreen();  // modes, monitors or their places changed
    } else if (randr_ && event.type == randrEventBase_ + RRNotify) {
        forgetScreen();  // a CRTC or an output changed
    }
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

// The keyboard's real state (one round trip), for keys whose release went to another window.
void X11Backend::resyncKeys(WindowSystem& system) {
    char keymap[32];
    XQueryKeymap(display_, keymap);
    bool down[512] = {};
    for (int code = 0; code < 256; ++code) down[code] = (keymap[code / 8] >> (code % 8)) & 1;
    system.forgetReleasedKeys(down);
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
    system.windowConfigured(window, outerFromClient(*xw, origin, event.width, event.height), event.width, event.height);
}

// The window manager framed the window (or changed its frame): the outer rectangle follows.
void X11Backend::handleProperty(WindowSystem& system, XPropertyEvent& event) {
    if (event.atom != atoms_[NET_FRAME_EXTENTS]) return;
    PlatformWindow* window = windowFor(event.window);
    if (!window || record(*window)->top != event.window) return;
    X11Window* xw = record(*window);
    Rect frame{};
    if (!readFrameExtents(xw->top, frame)) return;
    xw->frame = frame;
    system.windowConfigured(window, outerFromClient(*xw, clientOrigin(*window), window->clientWidth, window->clientHeight),
                            window->clientWidth, window->clientHeight);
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

}  // namespace x11

std::unique_ptr<Backend> makeX11Backend() { return std::make_unique<x11::X11Backend>(); }
