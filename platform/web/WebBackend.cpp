// The web backend: the page's canvas (#canvas) as the one window, WebGL 2 through Emscripten's
// html5 API, the browser's keyboard, mouse and wheel events, Pointer Lock for mouse look, the
// Fullscreen API, an HTML dialog over the canvas as the message box, navigator.clipboard, and the
// frame handed to the browser at each swap (the program's own loop keeps running through Asyncify).
// The page's script (platform/web/velmo-page.js) holds the dialog, the clipboard copy and the
// settings' browser storage.
#include "platform/emulation/Backend.h"
#include "platform/emulation/WindowSystem.h"

#include <emscripten.h>
#include <emscripten/html5.h>
#include <GLES3/gl3.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

namespace {

// ---- the page's side

// Waits for the browser's next frame: the canvas is shown and the queued events are handled.
EM_JS(void, velmoWaitForFrame, (), {
    if (Module.velmoPage) Module.velmoPage.frame();
    Asyncify.handleSleep(function(wakeUp) {
        if (typeof requestAnimationFrame === 'function' && !document.hidden) requestAnimationFrame(function() { wakeUp(); });
        else setTimeout(function() { wakeUp(); }, 0);
    });
});

EM_JS(void, velmoShowDialog, (const char* caption, const char* text), {
    if (Module.velmoPage) Module.velmoPage.showMessage(UTF8ToString(caption), UTF8ToString(text));
});
EM_JS(int, velmoDialogOpen, (), { return Module.velmoPage && Module.velmoPage.messageOpen() ? 1 : 0; });
EM_JS(void, velmoWriteClipboard, (const char* text), {
    if (Module.velmoPage) Module.velmoPage.copyText(UTF8ToString(text));
});
EM_JS(void, velmoSetCursor, (int hidden), {
    var canvas = document.getElementById('canvas');
    if (canvas) canvas.style.cursor = hidden ? 'none' : 'default';
});
EM_JS(int, velmoScreenWidth, (), { return screen.width | 0; });
EM_JS(int, velmoScreenHeight, (), { return screen.height | 0; });

// Win32 virtual-key codes by KeyboardEvent.code; the physical key is the row's number + 1.
struct KeyRow {
    const char* code;
    unsigned vk;
    bool extended;
};
const KeyRow keyRows[] = {
    {"Escape", VKEY_ESCAPE, false},   {"Enter", VKEY_RETURN, false},     {"NumpadEnter", VKEY_RETURN, true},
    {"Space", VKEY_SPACE, false},     {"Tab", VKEY_TAB, false},          {"Backspace", VKEY_BACK, false},
    {"ArrowUp", VKEY_UP, true},       {"ArrowDown", VKEY_DOWN, true},    {"ArrowLeft", VKEY_LEFT, true},
    {"ArrowRight", VKEY_RIGHT, true}, {"Insert", VKEY_INSERT, true},     {"Delete", VKEY_DELETE, true},
    {"Home", VKEY_HOME, true},        {"End", VKEY_END, true},           {"PageUp", VKEY_PRIOR, true},
    {"PageDown", VKEY_NEXT, true},    {"ShiftLeft", VKEY_SHIFT, false},  {"ShiftRight", VKEY_SHIFT, false},
    {"ControlLeft", VKEY_CONTROL, false}, {"ControlRight", VKEY_CONTROL, true}, {"AltLeft", VKEY_MENU, false},
    {"AltRight", VKEY_MENU, true},    {"CapsLock", VKEY_CAPITAL, false}, {"Pause", VKEY_PAUSE, false},
    {"PrintScreen", VKEY_SNAPSHOT, true}, {"ScrollLock", VKEY_SCROLL, false}, {"NumLock", VKEY_NUMLOCK, true},
    {"MetaLeft", VKEY_LWIN, true},    {"MetaRight", VKEY_RWIN, true},    {"ContextMenu", VKEY_APPS, true},
    {"NumpadMultiply", VKEY_MULTIPLY, false}, {"NumpadAdd", VKEY_ADD, false}, {"NumpadSubtract", VKEY_SUBTRACT, false},
    {"NumpadDecimal", VKEY_DECIMAL, false}, {"NumpadDivide", VKEY_DIVIDE, true},
    {"Semicolon", VKEY_OEM_1, false}, {"Equal", VKEY_OEM_PLUS, false},   {"Comma", VKEY_OEM_COMMA, false},
    {"Minus", VKEY_OEM_MINUS, false}, {"Period", VKEY_OEM_PERIOD, false}, {"Slash", VKEY_OEM_2, false},
    {"Backquote", VKEY_OEM_3, false}, {"BracketLeft", VKEY_OEM_4, false}, {"Backslash", VKEY_OEM_5, false},
    {"BracketRight", VKEY_OEM_6, false}, {"Quote", VKEY_OEM_7, false},  {"IntlBackslash", VKEY_OEM_102, false},
};
constexpr unsigned letterBase = 100, digitBase = 130, functionBase = 140, numpadBase = 170;

// The virtual key and our physical key number of a KeyboardEvent.code; vk 0 for a code we don't know.
void keyFromCode(const char* code, unsigned& vk, unsigned& physical, bool& extended) {
    vk = physical = 0;
    extended = false;
    const std::size_t n = std::strlen(code);
    if (n == 4 && std::strncmp(code, "Key", 3) == 0 && code[3] >= 'A' && code[3] <= 'Z') {
        vk = VKEY_A + unsigned(code[3] - 'A');
        physical = letterBase + unsigned(code[3] - 'A');
        return;
    }
    if (n == 6 && std::strncmp(code, "Digit", 5) == 0 && code[5] >= '0' && code[5] <= '9') {
        vk = VKEY_0 + unsigned(code[5] - '0');
        physical = digitBase + unsigned(code[5] - '0');
        return;
    }
    if (n == 7 && std::strncmp(code, "Numpad", 6) == 0 && code[6] >= '0' && code[6] <= '9') {
        vk = VKEY_NUMPAD0 + unsigned(code[6] - '0');
        physical = numpadBase + unsigned(code[6] - '0');
        return;
    }
    if ((n == 2 || n == 3) && code[0] == 'F') {
        const int number = std::atoi(code + 1);
        if (number >= 1 && number <= 24) {
            vk = VKEY_F1 + unsigned(number - 1);
            physical = functionBase + unsigned(number);
            return;
        }
    }
    for (std::size_t i = 0; i < sizeof keyRows / sizeof keyRows[0]; ++i)
        if (std::strcmp(code, keyRows[i].code) == 0) {
            vk = keyRows[i].vk;
            physical = unsigned(i) + 1;
            extended = keyRows[i].extended;
            return;
        }
}

struct WebEvent {
    enum Kind { Key, Button, Move, Wheel, Resize, LockLost } kind;
    unsigned vk = 0, physical = 0;
    bool extended = false, pressed = false, alt = false, ctrl = false, shift = false;
    int x = 0, y = 0, dx = 0, dy = 0, button = 0;
    bool locked = false;
};

class WebBackend;
WebBackend* self = nullptr;

struct WebWindow {
    int width = 0, height = 0;
};

class WebBackend final : public Backend {
public:
    std::deque<WebEvent> events;
    PlatformWindow* window = nullptr;  // the canvas, once the program made its window
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;
    std::vector<PixelFormatInfo> formats;
    double pointerX = 0, pointerY = 0;
    bool leftDown = false, rightDown = false, middleDown = false, shiftDown = false, ctrlDown = false;
    bool cursorHidden = false, locked = false, fullscreen = false;
    int interval = 0;

    bool start() override {
        self = this;
        for (int samples : {0, 4}) {
            PixelFormatInfo f{};
            f.descriptor.size = 40;
            f.descriptor.version = 1;
            f.descriptor.flags = PIXEL_DRAW_TO_WINDOW | PIXEL_SUPPORT_OPENGL | PIXEL_DOUBLEBUFFER;
            f.descriptor.pixelType = PIXEL_TYPE_RGBA;
            f.descriptor.colorBits = 32;
            f.descriptor.redBits = f.descriptor.greenBits = f.descriptor.blueBits = f.descriptor.alphaBits = 8;
            f.descriptor.depthBits = 24;
            f.descriptor.stencilBits = 8;
            f.samples = samples;
            f.accelerated = true;
            f.nativeId = int(formats.size()) + 1;
            formats.push_back(f);
        }
        const char* win = EMSCRIPTEN_EVENT_TARGET_WINDOW;
        emscripten_set_keydown_callback(win, nullptr, true, onKey);
        emscripten_set_keyup_callback(win, nullptr, true, onKey);
        emscripten_set_mousedown_callback(win, nullptr, true, onMouse);
        emscripten_set_mouseup_callback(win, nullptr, true, onMouse);
        emscripten_set_mousemove_callback(win, nullptr, true, onMouse);
        emscripten_set_wheel_callback(win, nullptr, true, onWheel);
        emscripten_set_resize_callback(win, nullptr, true, onResize);
        emscripten_set_pointerlockchange_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, true, onLockChange);
        emscripten_set_fullscreenchange_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, true, onFullscreenChange);
        return true;
    }
    void stop() override {
        if (context) emscripten_webgl_destroy_context(context);
        context = 0;
        if (self == this) self = nullptr;
    }

    // ---- browser events, queued for the next pump

    static EM_BOOL onKey(int type, const EmscriptenKeyboardEvent* e, void*) {
        if (!self || velmoDialogOpen()) return false;  // the dialog's own keys (Enter, Escape)
        WebEvent ev{WebEvent::Key};
        keyFromCode(e->code, ev.vk, ev.physical, ev.extended);
        if (ev.vk == 0) return false;  // the browser keeps keys we don't know
        ev.pressed = type == EMSCRIPTEN_EVENT_KEYDOWN;
        ev.alt = e->altKey;
        ev.ctrl = e->ctrlKey;
        ev.shift = e->shiftKey;
        self->events.push_back(ev);
        // The program's keys are its own: no scrolling, no browser shortcuts (F1 help, F12 tools).
        return true;
    }
    // The canvas fills the page: the window's mouse events are the canvas's, but for those of the
    // message dialog over it.
    static EM_BOOL onMouse(int type, const EmscriptenMouseEvent* e, void*) {
        if (!self || velmoDialogOpen()) return false;
        WebEvent ev{};
        ev.x = int(e->targetX);
        ev.y = int(e->targetY);
        ev.dx = int(e->movementX);
        ev.dy = int(e->movementY);
        ev.shift = e->shiftKey;
        ev.ctrl = e->ctrlKey;
        if (type == EMSCRIPTEN_EVENT_MOUSEMOVE) {
            ev.kind = WebEvent::Move;
        } else {
            ev.kind = WebEvent::Button;
            ev.button = e->button == 0 ? 0 : e->button == 2 ? 1 : 2;
            ev.pressed = type == EMSCRIPTEN_EVENT_MOUSEDOWN;
        }
        self->events.push_back(ev);
        return type != EMSCRIPTEN_EVENT_MOUSEMOVE;
    }
    static EM_BOOL onWheel(int, const EmscriptenWheelEvent* e, void*) {
        if (!self || velmoDialogOpen()) return false;
        WebEvent ev{WebEvent::Wheel};
        // One notch (120) per line or per 100 pixels; the browser's y grows downwards, the wheel's up.
        const double lines = e->deltaMode == DOM_DELTA_PIXEL ? e->deltaY / 100.0 : e->deltaMode == DOM_DELTA_LINE ? e->deltaY / 3.0 : e->deltaY;
        ev.dy = int(-lines * 120);
        if (ev.dy == 0) ev.dy = e->deltaY > 0 ? -120 : 120;
        self->events.push_back(ev);
        return true;
    }
    static EM_BOOL onResize(int, const EmscriptenUiEvent*, void*) {
        if (self) self->events.push_back(WebEvent{WebEvent::Resize});
        return false;
    }
    static EM_BOOL onLockChange(int, const EmscriptenPointerlockChangeEvent* e, void*) {
        if (!self) return false;
        self->locked = e->isActive;
        // The browser ends a lock on Escape and keeps the key: the program sees its Escape.
        if (!e->isActive && self->cursorHidden) self->events.push_back(WebEvent{WebEvent::LockLost});
        return false;
    }
    static EM_BOOL onFullscreenChange(int, const EmscriptenFullscreenChangeEvent* e, void*) {
        if (!self) return false;
        self->fullscreen = e->isFullscreen;
        self->events.push_back(WebEvent{WebEvent::Resize});
        return false;
    }

    unsigned mouseFlags() const {
        return (leftDown ? MOUSE_KEY_LBUTTON : 0) | (rightDown ? MOUSE_KEY_RBUTTON : 0) |
               (middleDown ? MOUSE_KEY_MBUTTON : 0) | (shiftDown ? MOUSE_KEY_SHIFT : 0) |
               (ctrlDown ? MOUSE_KEY_CONTROL : 0);
    }

    // The canvas's size on the page, at least 1x1.
    void pageSize(int& w, int& h) {
        double cssW = 0, cssH = 0;
        emscripten_get_element_css_size("#canvas", &cssW, &cssH);
        w = cssW >= 1 ? int(cssW) : 1;
        h = cssH >= 1 ? int(cssH) : 1;
    }

    void followPage(WindowSystem& system) {
        if (!window || !system.isLive(window)) return;
        int w = 0, h = 0;
        pageSize(w, h);
        if (w == window->clientWidth && h == window->clientHeight) return;
        emscripten_set_canvas_element_size("#canvas", w, h);
        system.windowConfigured(window, Rect{0, 0, w, h}, w, h);
    }

    void pumpEvents(WindowSystem& system) override {
        while (!events.empty()) {
            WebEvent e = events.front();
            events.pop_front();
            deliver(system, e);
        }
    }

    void deliver(WindowSystem& system, const WebEvent& e) {
        shiftDown = e.shift;
        ctrlDown = e.ctrl;
        switch (e.kind) {
        case WebEvent::Key:
            if (window && system.isLive(window))
                system.keyInput(window, e.physical, e.vk, 0, e.extended, e.pressed, e.alt, e.ctrl);
            break;
        case WebEvent::LockLost:
            if (window && system.isLive(window)) {
                system.keyInput(window, 1, VKEY_ESCAPE, 0, false, true, false, false);
                system.keyInput(window, 1, VKEY_ESCAPE, 0, false, false, false, false);
            }
            break;
        case WebEvent::Move:
            if (!window || !system.isLive(window)) break;
            if (locked) {
                // Mouse look: the relative motion moves our own position, as a warp left it.
                pointerX += e.dx;
                pointerY += e.dy;
            } else {
                pointerX = e.x;
                pointerY = e.y;
            }
            system.pointerMoved(window, int(pointerX), int(pointerY), mouseFlags());
            break;
        case WebEvent::Button: {
            if (!window || !system.isLive(window)) break;
            if (e.button == 0) leftDown = e.pressed;
            if (e.button == 1) rightDown = e.pressed;
            if (e.button == 2) middleDown = e.pressed;
            if (!locked) {
                pointerX = e.x;
                pointerY = e.y;
            }
            static const unsigned down[] = {MSG_LBUTTONDOWN, MSG_RBUTTONDOWN, MSG_MBUTTONDOWN};
            static const unsigned up[] = {MSG_LBUTTONUP, MSG_RBUTTONUP, MSG_MBUTTONUP};
            system.mouseInput(window, e.pressed ? down[e.button] : up[e.button], mouseFlags(),
                              pointToLParam(int(pointerX), int(pointerY)));
            break;
        }
        case WebEvent::Wheel:
            if (window && system.isLive(window))
                system.mouseInput(window, MSG_MOUSEWHEEL, makeWheelWParam(e.dy, mouseFlags()),
                                  pointToLParam(int(pointerX), int(pointerY)));
            break;
        case WebEvent::Resize: followPage(system); break;
        }
    }

    // ---- the window: the canvas, sized by the page

    Rect frameInsets(unsigned) override { return {0, 0, 0, 0}; }
    bool createNativeWindow(PlatformWindow& w) override {
        if (window) return false;  // a page has one canvas
        window = &w;
        w.native = new WebWindow;
        events.push_back(WebEvent{WebEvent::Resize});  // the page's size, at the first pump
        emscripten_set_canvas_element_size("#canvas", w.clientWidth > 0 ? w.clientWidth : 1,
                                           w.clientHeight > 0 ? w.clientHeight : 1);
        return true;
    }
    void destroyNativeWindow(PlatformWindow& w) override {
        delete static_cast<WebWindow*>(w.native);
        w.native = nullptr;
        if (window == &w) window = nullptr;
    }
    void setNativeTitle(PlatformWindow& w) override {
        if (&w == window) emscripten_set_window_title(w.title.c_str());
    }
    void setNativeVisible(PlatformWindow&, bool) override {}
    void setNativePlacement(PlatformWindow&) override {}
    Point clientOrigin(const PlatformWindow&) override { return {0, 0}; }

    // ---- pointer

    Point cursorPosition() override { return {int(pointerX), int(pointerY)}; }
    void warpCursor(int x, int y) override {
        // A page can't move the pointer: with the lock, our own position moves.
        pointerX = x;
        pointerY = y;
        if (WindowSystem* s = windowSystem(); s && window && s->isLive(window)) {
            s->pointerMoved(window, x, y, mouseFlags());
            s->flushPointer();
        }
    }
    void setCursorHidden(bool hidden) override {
        cursorHidden = hidden;
        velmoSetCursor(hidden);
        if (hidden)
            emscripten_request_pointerlock("#canvas", true);  // waits for the next click or key if it must
        else if (locked)
            emscripten_exit_pointerlock();
    }

    // ---- display: one monitor of the screen's size, one mode

    DisplayMode screenMode() {
        DisplayMode m{};
        m.fields = DISPLAY_MODE_BITSPERPEL | DISPLAY_MODE_PELSWIDTH | DISPLAY_MODE_PELSHEIGHT | DISPLAY_MODE_DISPLAYFREQUENCY;
        m.bitsPerPixel = 32;
        m.width = velmoScreenWidth();
        m.height = velmoScreenHeight();
        m.frequency = 60;
        return m;
    }
    std::vector<MonitorInfo> monitors() override {
        MonitorInfo info{};
        const DisplayMode m = screenMode();
        info.monitor = {0, 0, m.width, m.height};
        info.workArea = info.monitor;
        info.primary = true;
        std::snprintf(info.deviceName, sizeof info.deviceName, "WEB-1");
        return {info};
    }
    std::vector<DisplayDevice> displayDevices() override {
        DisplayDevice d{};
        std::snprintf(d.deviceName, sizeof d.deviceName, "WEB-1");
        std::snprintf(d.deviceString, sizeof d.deviceString, "The browser's screen");
        d.stateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE;
        return {d};
    }
    std::vector<DisplayMode> displayModes(int device) override {
        return device == 0 ? std::vector<DisplayMode>{screenMode()} : std::vector<DisplayMode>{};
    }
    bool currentDisplayMode(int device, DisplayMode& mode) override {
        if (device != 0) return false;
        mode = screenMode();
        return true;
    }
    bool registeredDisplayMode(int device, DisplayMode& mode) override { return currentDisplayMode(device, mode); }
    // Full screen is the screen's own size; any other size is refused, and the program carries
    // on in the page.
    long changeDisplayMode(int device, const DisplayMode* mode) override {
        if (device != 0) return DISPLAY_CHANGE_BADMODE;
        if (!mode) {
            if (fullscreen) emscripten_exit_fullscreen();
            return DISPLAY_CHANGE_SUCCESSFUL;
        }
        const DisplayMode s = screenMode();
        if (((mode->fields & DISPLAY_MODE_PELSWIDTH) && mode->width != s.width) ||
            ((mode->fields & DISPLAY_MODE_PELSHEIGHT) && mode->height != s.height))
            return DISPLAY_CHANGE_BADMODE;
        EmscriptenFullscreenStrategy strategy{};
        strategy.scaleMode = EMSCRIPTEN_FULLSCREEN_SCALE_DEFAULT;
        strategy.canvasResolutionScaleMode = EMSCRIPTEN_FULLSCREEN_CANVAS_SCALE_STDDEF;  // the canvas at the screen's size
        strategy.filteringMode = EMSCRIPTEN_FULLSCREEN_FILTERING_DEFAULT;
        const EMSCRIPTEN_RESULT r = emscripten_request_fullscreen_strategy("#canvas", true, &strategy);
        return r == EMSCRIPTEN_RESULT_SUCCESS || r == EMSCRIPTEN_RESULT_DEFERRED ? DISPLAY_CHANGE_SUCCESSFUL
                                                                               : DISPLAY_CHANGE_FAILED;
    }

    // ---- WebGL 2

    const std::vector<PixelFormatInfo>& pixelFormats() override { return formats; }
    bool setNativePixelFormat(PlatformWindow&, int format) override { return format >= 1 && format <= int(formats.size()); }
    void* createNativeContext(PlatformWindow& w) override {
        if (context) return nullptr;
        const PixelFormatInfo& f = formats[std::size_t(w.pixelFormat > 0 ? w.pixelFormat - 1 : 0)];
        EmscriptenWebGLContextAttributes attrs;
        emscripten_webgl_init_context_attributes(&attrs);
        attrs.majorVersion = 2;
        attrs.minorVersion = 0;
        attrs.alpha = false;  // the page shows the canvas opaque, as a window is
        attrs.depth = f.descriptor.depthBits > 0;
        attrs.stencil = f.descriptor.stencilBits > 0;
        attrs.antialias = f.samples > 0;
        attrs.preserveDrawingBuffer = true;  // the page reads the canvas for screenshots
        attrs.enableExtensionsByDefault = true;
        context = emscripten_webgl_create_context("#canvas", &attrs);
        if (context <= 0) {
            context = 0;
            return nullptr;
        }
        // A canvas keeps one WebGL context for its life, and so the state an earlier context of
        // ours left (the hidden probe window's viewport): a new context starts as a new one would.
        const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE previous = emscripten_webgl_get_current_context();
        emscripten_webgl_make_context_current(context);
        int width = 0, height = 0;
        emscripten_get_canvas_element_size("#canvas", &width, &height);
        glViewport(0, 0, width, height);
        emscripten_webgl_make_context_current(previous);
        return reinterpret_cast<void*>(context);
    }
    bool makeNativeCurrent(PlatformWindow* w, void* c) override {
        if (!w || !c) return emscripten_webgl_make_context_current(0) == EMSCRIPTEN_RESULT_SUCCESS;
        return emscripten_webgl_make_context_current(EMSCRIPTEN_WEBGL_CONTEXT_HANDLE(reinterpret_cast<intptr_t>(c))) ==
               EMSCRIPTEN_RESULT_SUCCESS;
    }
    void deleteNativeContext(void* c) override {
        auto handle = EMSCRIPTEN_WEBGL_CONTEXT_HANDLE(reinterpret_cast<intptr_t>(c));
        if (handle == context) context = 0;
        emscripten_webgl_destroy_context(handle);
    }
    // The browser shows the canvas when the program hands it the frame: at each swap the program
    // waits for the browser's next frame, which also runs the page's events.
    bool swapNativeBuffers(PlatformWindow&) override {
        velmoWaitForFrame();
        return true;
    }
    void* glProcAddress(const char*) override { return nullptr; }  // WebGL has no desktop entry points
    std::string extensionString() override { return "WGL_ARB_extensions_string WGL_ARB_pixel_format WGL_ARB_multisample"; }
    bool setSwapInterval(int value) override {
        interval = value;
        return true;
    }
    int swapInterval() override { return interval; }

    bool publishClipboardText(PlatformWindow*, const std::string& text) override {
        velmoWriteClipboard(text.c_str());
        return true;
    }

    // An HTML dialog over the canvas; the program waits, the page goes on, until it is dismissed.
    int showMessageBox(PlatformWindow*, const char* text, const char* caption, unsigned) override {
        velmoShowDialog(caption ? caption : "", text ? text : "");
        while (velmoDialogOpen()) emscripten_sleep(50);
        return MESSAGE_BOX_RESULT_OK;
    }
};

}  // namespace

std::unique_ptr<Backend> makeWebBackend() { return std::make_unique<WebBackend>(); }
