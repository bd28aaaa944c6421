// The headless backend: a virtual screen that the program's tests configure and drive, with real
// OpenGL through EGL (Mesa's surfaceless platform, one pbuffer per window).
#include "platform/egl/EglConfigs.h"
#include "platform/emulation/Backend.h"
#include "platform/DisplayModeMatch.h"
#include "platform/emulation/PixelFormatChoice.h"
#include "platform/emulation/WindowSystem.h"
#include "platform/headless/HeadlessControl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

namespace {

// Simulates a desktop in memory and renders into off-screen EGL pbuffers. The control functions at
// the end reach the started backend through the global active pointer: some change its state at
// once, others append to its input queue. A pump takes queued events in order, picks the target
// window from pointer, stacking order or focus, and hands them to the WindowSystem, which shapes
// the messages. GL needs a fixed order: a pixel format gives the window its config and surface,
// then a context can be created and made current. The EGL display outlives single backends and is
// shared through processDisplay.
class HeadlessBackend;
HeadlessBackend* active = nullptr;
EGLDisplay processDisplay = EGL_NO_DISPLAY;

// Keeps the GL driver's libraries loaded for the rest of the process, so that terminating the
// display does not unload them (their allocations stay attributable to them for the leak checker).
int pinDriverModule(dl_phdr_info* info, std::size_t, void*) {
    const char* path = info->dlpi_name;
    if (path && (std::strstr(path, "/dri/") || std::strstr(path, "libgallium") || std::strstr(path, "_mesa") ||
                 std::strstr(path, "libglapi") || std::strstr(path, "libLLVM")))
        dlopen(path, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    // Zero tells dl_iterate_phdr to carry on; any other value would end the walk at this module.
    return 0;
}

// At exit the display is terminated before the driver's own exit handlers run (atexit order is
// last-registered first): its worker threads are joined while the process is still whole, instead
// of dying under the exit-time leak check.
void terminateProcessDisplay() {
    if (processDisplay == EGL_NO_DISPLAY) return;
    // The modules have to be pinned while they are still loaded: RTLD_NOLOAD finds only libraries
    // already in the process, so after eglTerminate it could be too late.
    dl_iterate_phdr(pinDriverModule, nullptr);
    eglMakeCurrent(processDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglTerminate(processDisplay);
    eglReleaseThread();
    processDisplay = EGL_NO_DISPLAY;
}

// Hangs on PlatformWindow::native from createNativeWindow to destroyNativeWindow, which frees it.
// config stays null until a pixel format is set, and the stored size lets refreshSurface see that
// nothing changed.
struct HeadlessWindow {
    EGLConfig config = nullptr;
    EGLSurface surface = EGL_NO_SURFACE;
    int surfaceWidth = 0, surfaceHeight = 0;
    int swaps = 0;
};

// Carries the API it was created under, because EGL keeps a current context per API and the right
// one must be bound again before the context is used or destroyed.
struct NativeContext {
    EGLContext context = EGL_NO_CONTEXT;
    EGLConfig config = nullptr;
    EGLenum api = EGL_OPENGL_API;  // EGL_OPENGL_ES_API for an OpenGL ES 3 context
};

// One simulated input event waiting for the next pump.
struct InputEvent {
    // a holds the button index, the wheel delta or the new client width, and b the new client
    // height. window is set for Close and Resize; the other kinds find their target when
    // delivered.
    enum Kind { Pointer, Button, Wheel, Key, Close, Resize } kind;
    int a = 0, b = 0;
    unsigned vk = 0;
    bool pressed = false, extended = false;
    PlatformWindow* window = nullptr;
};

HeadlessMonitor defaultMonitor() {
    HeadlessMonitor m;
    m.monitor = {0, 0, 1920, 1080};
    m.workArea = {0, 0, 1920, 1040};
    for (auto [w, h] : {std::pair{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1920, 1080}})
        m.modes.push_back({DISPLAY_MODE_BITSPERPEL | DISPLAY_MODE_PELSWIDTH | DISPLAY_MODE_PELSHEIGHT |
                               DISPLAY_MODE_DISPLAYFREQUENCY,
                           32, w, h, 60});
    // The desktop mode is the last one pushed, 1920x1080, which matches the monitor rectangle
    // above; a mode appended to the list would become the current one.
    m.current = m.modes.back();
    return m;
}

// setFormats numbers these by position, so they become formats 1 to 6; reordering them changes
// which number a program gets.
std::vector<HeadlessPixelFormat> defaultFormats() {
    return {{8, 8, 8, 8, 24, 8, 0}, {8, 8, 8, 8, 24, 8, 2}, {8, 8, 8, 8, 24, 8, 4},
            {8, 8, 8, 8, 24, 8, 8}, {8, 8, 8, 0, 24, 0, 0}, {8, 8, 8, 8, 16, 0, 0}};
}

class HeadlessBackend final : public Backend {
public:
    std::vector<HeadlessMonitor> screen{defaultMonitor()};
    // Holds what each device shows now, while screen[i].current is the mode it returns to. It is
    // initialised from screen, so it must stay declared after it, and both vectors keep the same
    // length.
    std::vector<DisplayMode> currentModes{screen[0].current};
    bool modeChangeSucceeds = true;
    std::vector<PixelFormatInfo> formats;
    // Border widths of a framed window: an 800x600 client area gets an 816x639 outer rectangle (8
    // + 8 wide, 31 + 8 high).
    Rect insets{8, 31, 8, 8};
    Point pointer{0, 0};
    // Set by warpCursor and cleared by the pump, so several warps between two pumps produce one
    // Pointer event.
    bool pointerDirty = false;
    bool cursorHidden = false;
    std::deque<InputEvent> input;
    std::vector<PlatformWindow*> zOrder;  // bottom first
    // Receives key and wheel events. Showing a window sets it; hiding or destroying that window
    // leaves it null rather than passing it to the next one down.
    PlatformWindow* focus = nullptr;
    bool altDown = false, ctrlDown = false;
    std::string clipboard;
    std::vector<HeadlessMessageBox> boxes;
    void (*onRestore)(int) = nullptr;
    bool manualClock = false;
    std::int64_t manualTime = 0;
    int interval = 0;

    // A backend created after an earlier one has started EGL picks up the same display here, and
    // ensureEgl then returns at its first check.
    EGLDisplay display = processDisplay;
    // Remembers a failed start, so later calls return false at once instead of trying again and
    // repeating the error message.
    bool eglTried = false;
    // Contexts are OpenGL ES 3.0 instead of desktop compatibility ones ($VELMO_HEADLESS_GLES=1).
    bool gles = false;

    HeadlessBackend() {
        setFormats(defaultFormats());
        const char* es = std::getenv("VELMO_HEADLESS_GLES");
        gles = es != nullptr && std::strcmp(es, "1") == 0;
    }

    void setFormats(const std::vector<HeadlessPixelFormat>& list) {
        formats.clear();
        for (const HeadlessPixelFormat& f : list) {
            PixelFormatInfo info{};
            info.descriptor = makeDescriptor(f.red, f.green, f.blue, f.alpha, f.depth, f.stencil, f.doubleBuffer);
            info.samples = f.samples;
            info.accelerated = f.accelerated;
            // Taken before the push, so the first entry gets 1. setNativePixelFormat undoes this
            // with format - 1.
            info.nativeId = int(formats.size()) + 1;
            formats.push_back(info);
        }
    }

    bool start() override {
        // From here on the headless control functions act on this backend; without an active one
        // they do nothing or return empty results.
        active = this;
        return true;
    }

    // The EGL display stays initialised for the life of the process: it is one per process anyway,
    // and terminating it unloads the driver, whose allocations then show as unattributable leaks.
    void stop() override {
        if (display != EGL_NO_DISPLAY) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        // The check keeps a backend that was started later active when an older one stops after
        // it.
        if (active == this) active = nullptr;
    }

    // EGL is started on first use, so tests without GL never load the driver.
    bool ensureEgl() {
        if (display != EGL_NO_DISPLAY) return true;
        if (eglTried) return false;
        eglTried = true;
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        // When the extension function is not found, display keeps EGL_NO_DISPLAY and the check
        // below reports the failure.
        if (getPlatformDisplay) display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY) {
            std::fprintf(stderr, "platform: no EGL surfaceless display\n");
            return false;
        }
        EGLint major = 0, minor = 0;
        if (!eglInitialize(display, &major, &minor) || !eglBindAPI(EGL_OPENGL_API)) {
            std::fprintf(stderr, "platform: EGL initialisation failed (0x%x)\n", eglGetError());
            // The GL methods test only display to learn whether EGL is usable, so a display that
            // failed to initialise must not stay in it.
            display = EGL_NO_DISPLAY;
            return false;
        }
        processDisplay = display;
        // Registered after eglInitialize so that the handler runs before exit handlers the driver
        // registered while it was loading.
        std::atexit(terminateProcessDisplay);
        return true;
    }

    // The driver's configuration closest to a virtual format: same sizes, samples nearest.
    EGLConfig configFor(const PixelFormatInfo& format) {
        const PixelFormatDescriptor& d = format.descriptor;
        // The renderable type must agree with the API createNativeContext binds; both follow gles.
        EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, gles ? EGL_OPENGL_ES3_BIT : EGL_OPENGL_BIT,
                            EGL_RED_SIZE, d.redBits, EGL_GREEN_SIZE, d.greenBits, EGL_BLUE_SIZE, d.blueBits,
                            EGL_ALPHA_SIZE, d.alphaBits, EGL_DEPTH_SIZE, d.depthBits, EGL_STENCIL_SIZE,
                            d.stencilBits, EGL_NONE};
        EGLConfig best = nullptr;
        int bestScore = 1 << 30;
        for (const EglConfigInfo& c : listEglConfigs(display, attribs, 256)) {
            // The lowest score wins, with samples weighing most. For a 4-sample format, a config
            // with 4 samples but 8 extra depth bits scores 8, while one with 2 samples and
            // otherwise equal sizes scores 2000.
            int score = std::abs(c.samples - format.samples) * 1000 + (c.red - d.redBits) * 100 +
                        (c.alpha - d.alphaBits) * 10 + (c.depth - d.depthBits) + (c.stencil - d.stencilBits);
            // The strict comparison keeps the earlier config on a tie. With an empty list best
            // stays null, and setNativePixelFormat returns false.
            if (score < bestScore) {
                best = c.config;
                bestScore = score;
            }
        }
        return best;
    }

    HeadlessWindow* record(const PlatformWindow& window) { return static_cast<HeadlessWindow*>(window.native); }

    // The pbuffer follows the client size (at least 1x1); a current context moves to the new one.
    void refreshSurface(PlatformWindow& window) {
        HeadlessWindow* hw = record(window);
        // Until a pixel format is set there is no config to build a surface from, so placement
        // changes before that do nothing here.
        if (!hw || !hw->config || display == EGL_NO_DISPLAY) return;
        int w = std::max(window.clientWidth, 1), h = std::max(window.clientHeight, 1);
        if (hw->surface != EGL_NO_SURFACE && hw->surfaceWidth == w && hw->surfaceHeight == h) return;
        // Must be read before the swap below; afterwards there is no telling whether a context was
        // drawing into the old surface.
        bool wasCurrent = hw->surface != EGL_NO_SURFACE && eglGetCurrentSurface(EGL_DRAW) == hw->surface;
        EGLContext context = eglGetCurrentContext();
        EGLint attribs[] = {EGL_WIDTH, w, EGL_HEIGHT, h, EGL_NONE};
        EGLSurface fresh = eglCreatePbufferSurface(display, hw->config, attribs);
        // On failure the old surface and its recorded size stay, so the next call with the new
        // size tries again.
        if (fresh == EGL_NO_SURFACE) return;
        // The context moves to the new pbuffer before the old one is destroyed, so it is never
        // left drawing into a surface on its way out. The old contents are not copied.
        if (wasCurrent) eglMakeCurrent(display, fresh, fresh, context);
        if (hw->surface != EGL_NO_SURFACE) eglDestroySurface(display, hw->surface);
        hw->surface = fresh;
        hw->surfaceWidth = w;
        hw->surfaceHeight = h;
    }

    Rect frameInsets(unsigned style) override {
        // Tested first, so a child window has no frame even when its style also asks for a
        // caption.
        if (style & WINDOW_STYLE_CHILD) return {0, 0, 0, 0};
        // WINDOW_STYLE_CAPTION is compared as a whole mask, so a style holding just part of its
        // bits does not count as captioned.
        if ((style & WINDOW_STYLE_CAPTION) == WINDOW_STYLE_CAPTION || (style & WINDOW_STYLE_THICKFRAME)) return insets;
        return {0, 0, 0, 0};
    }

    bool createNativeWindow(PlatformWindow& window) override {
        window.native = new HeadlessWindow;
        // A new window goes on top, but windowAt skips it until it is visible, and it gets no
        // focus yet.
        zOrder.push_back(&window);
        return true;
    }

    void destroyNativeWindow(PlatformWindow& window) override {
        HeadlessWindow* hw = record(window);
        if (hw && hw->surface != EGL_NO_SURFACE) {
            // The surface is released from the thread first, since EGL puts off destroying a
            // surface that is still current.
            if (eglGetCurrentSurface(EGL_DRAW) == hw->surface)
                eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroySurface(display, hw->surface);
        }
        delete hw;
        window.native = nullptr;
        zOrder.erase(std::remove(zOrder.begin(), zOrder.end(), &window), zOrder.end());
        if (focus == &window) focus = nullptr;
        // Queued Close and Resize events hold a raw pointer to the window; dropping them here
        // keeps a later pump from delivering them to freed memory.
        std::erase_if(input, [&](const InputEvent& e) { return e.window == &window; });
    }

    void setNativeTitle(PlatformWindow&) override {}

    void setNativeVisible(PlatformWindow& window, bool visible) override {
        if (visible) {
            // Removing before appending raises the window to the top without listing it twice.
            // Hiding leaves its place in the order alone.
            zOrder.erase(std::remove(zOrder.begin(), zOrder.end(), &window), zOrder.end());
            zOrder.push_back(&window);
            focus = &window;
        } else if (focus == &window) {
            focus = nullptr;
        }
    }

    void setNativePlacement(PlatformWindow& window) override { refreshSurface(window); }

    // A captioned window whose outer corner is at (100, 100) has its client origin at (108, 131)
    // with the default insets.
    Point clientOrigin(const PlatformWindow& window) override {
        Rect in = frameInsets(window.style);
        return {window.outer.left + in.left, window.outer.top + in.top};
    }

    PlatformWindow* windowAt(Point p) {
        // Walks from the top of the stack down and tests client areas only, so a point on a
        // window's frame goes on to the windows beneath.
        for (auto it = zOrder.rbegin(); it != zOrder.rend(); ++it) {
            PlatformWindow* w = *it;
            if (!w->visible) continue;
            Point o = clientOrigin(*w);
            // Right and bottom edges are exclusive: an 800-wide client area starting at x = 108
            // covers 108 to 907.
            if (p.x >= o.x && p.y >= o.y && p.x < o.x + w->clientWidth && p.y < o.y + w->clientHeight) return w;
        }
        return nullptr;
    }

    unsigned mouseKeyFlags() const { return 0; }

    // Mouse events use the pointer position at delivery, not at queueing. Move to A, press, move
    // to B and then pump, and the press arrives at B; pump after the press to have it land at A.
    void deliver(WindowSystem& system, const InputEvent& e) {
        switch (e.kind) {
            case InputEvent::Pointer: {
                if (PlatformWindow* w = windowAt(pointer)) {
                    Point o = clientOrigin(*w);
                    system.pointerMoved(w, pointer.x - o.x, pointer.y - o.y, mouseKeyFlags());
                }
                break;
            }
            case InputEvent::Button: {
                PlatformWindow* w = windowAt(pointer);
                if (!w) break;
                // Both tables are indexed by button number, 0 left, 1 right, 2 middle;
                // headlessMouseButton rejects other numbers before they are queued.
                static const unsigned down[] = {MSG_LBUTTONDOWN, MSG_RBUTTONDOWN, MSG_MBUTTONDOWN};
                static const unsigned up[] = {MSG_LBUTTONUP, MSG_RBUTTONUP, MSG_MBUTTONUP};
                Point o = clientOrigin(*w);
                system.mouseInput(w, e.pressed ? down[e.a] : up[e.a], mouseKeyFlags(),
                                  pointToLParam(pointer.x - o.x, pointer.y - o.y));
                break;
            }
            case InputEvent::Wheel: {
                // The wheel follows the keyboard focus and falls back to the window under the
                // pointer. Its message carries screen coordinates, unlike button messages, which
                // carry client ones.
                PlatformWindow* w = focus ? focus : windowAt(pointer);
                if (w) system.mouseInput(w, MSG_MOUSEWHEEL, makeWheelWParam(e.a, mouseKeyFlags()),
                                         pointToLParam(pointer.x, pointer.y));
                break;
            }
            case InputEvent::Key:
                // Updated before the call because keyInput expects the modifier state after the
                // event. It is also tracked without a focused window, so Alt or Ctrl pressed then
                // still counts later.
                if (e.vk == VKEY_MENU) altDown = e.pressed;
                if (e.vk == VKEY_CONTROL) ctrlDown = e.pressed;
                // Adding 256 gives the extended twin of a key its own up/down state: vk 17 is key
                // 17, its extended form key 273. The vk must stay below 256 to keep within
                // keyInput's limit of 512.
                if (focus) system.keyInput(focus, e.vk + (e.extended ? 256 : 0), e.vk, 0, e.extended, e.pressed, altDown, ctrlDown);
                break;
            case InputEvent::Close:
                system.closeRequested(e.window);
                break;
            case InputEvent::Resize: {
                if (!system.isLive(e.window)) break;
                Rect in = frameInsets(e.window->style);
                // The top left corner stays put and the frame is added around the requested client
                // size.
                Rect outer{e.window->outer.left, e.window->outer.top,
                           e.window->outer.left + e.a + in.left + in.right, e.window->outer.top + e.b + in.top + in.bottom};
                system.windowConfigured(e.window, outer, e.a, e.b);
                // Checked again because reporting the new size can run program code that destroys
                // the window. The surface comes last, as it takes its size from the window.
                if (system.isLive(e.window)) refreshSurface(*e.window);
                break;
            }
        }
    }

    void pumpEvents(WindowSystem& system) override {
        // A warp or a move shows as movement at the pointer's latest position, like real input.
        while (!input.empty()) {
            // Copied and removed before delivery, because handling an event can destroy a window
            // and so erase entries from this queue, which would invalidate a reference into it.
            InputEvent e = input.front();
            input.pop_front();
            deliver(system, e);
        }
        if (pointerDirty) {
            // Cleared before delivery, so a warp made while the movement is handled is kept and
            // not lost.
            pointerDirty = false;
            deliver(system, {InputEvent::Pointer});
        }
    }

    Point cursorPosition() override { return pointer; }
    void warpCursor(int x, int y) override {
        pointer = {x, y};
        pointerDirty = true;
    }
    void setCursorHidden(bool hidden) override { cursorHidden = hidden; }

    std::vector<MonitorInfo> monitors() override {
        std::vector<MonitorInfo> out;
        for (std::size_t i = 0; i < screen.size(); ++i) {
            MonitorInfo info{};
            info.monitor = screen[i].monitor;
            info.workArea = screen[i].workArea;
            info.primary = i == 0;
            // Numbered from 1 and built the same way in displayDevices, so a monitor and its
            // device can be matched by name.
            std::snprintf(info.deviceName, sizeof info.deviceName, "HEADLESS-%zu", i + 1);
            out.push_back(info);
        }
        return out;
    }

    std::vector<DisplayDevice> displayDevices() override {
        std::vector<DisplayDevice> out;
        for (std::size_t i = 0; i < screen.size(); ++i) {
            DisplayDevice d{};
            std::snprintf(d.deviceName, sizeof d.deviceName, "HEADLESS-%zu", i + 1);
            std::snprintf(d.deviceString, sizeof d.deviceString, "Velmo headless display %zu", i + 1);
            d.stateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | (i == 0 ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
            out.push_back(d);
        }
        return out;
    }

    std::vector<DisplayMode> displayModes(int device) override {
        // The cast turns a negative device into a huge index, so one comparison rejects both ends
        // of the range.
        return std::size_t(device) < screen.size() ? screen[std::size_t(device)].modes : std::vector<DisplayMode>{};
    }

    bool currentDisplayMode(int device, DisplayMode& mode) override {
        if (std::size_t(device) >= currentModes.size()) return false;
        mode = currentModes[std::size_t(device)];
        return true;
    }

    bool registeredDisplayMode(int device, DisplayMode& mode) override {
        if (std::size_t(device) >= screen.size()) return false;
        // The mode to return to, which stays the same while changeDisplayMode switches the device.
        mode = screen[std::size_t(device)].current;
        return true;
    }

    long changeDisplayMode(int device, const DisplayMode* mode) override {
        if (std::size_t(device) >= screen.size()) return DISPLAY_CHANGE_BADMODE;
        // A null mode means back to the registered mode. This succeeds even while
        // modeChangeSucceeds is false, and it tells the test through onRestore.
        if (!mode) {
            currentModes[std::size_t(device)] = screen[std::size_t(device)].current;
            if (onRestore) onRestore(device);
            return DISPLAY_CHANGE_SUCCESSFUL;
        }
        // The fields a caller leaves out keep the current values, as on Win32.
        DisplayMode wanted = currentModes[std::size_t(device)];
        // From 1920x1080 at 32 bits and 60 Hz, a request with only width 800 and height 600
        // flagged becomes 800x600 at 32 bits and 60 Hz, which the default list contains.
        if (mode->fields & DISPLAY_MODE_BITSPERPEL) wanted.bitsPerPixel = mode->bitsPerPixel;
        if (mode->fields & DISPLAY_MODE_PELSWIDTH) wanted.width = mode->width;
        if (mode->fields & DISPLAY_MODE_PELSHEIGHT) wanted.height = mode->height;
        if (mode->fields & DISPLAY_MODE_DISPLAYFREQUENCY) wanted.frequency = mode->frequency;
        wanted.fields = DISPLAY_MODE_BITSPERPEL | DISPLAY_MODE_PELSWIDTH | DISPLAY_MODE_PELSHEIGHT |
                        DISPLAY_MODE_DISPLAYFREQUENCY;
        const auto& modes = screen[std::size_t(device)].modes;
        int found = findDisplayMode(modes, wanted);
        if (found < 0) return DISPLAY_CHANGE_BADMODE;
        // The device shows that mode already: there is nothing to switch, so nothing can fail.
        if (sameDisplayMode(modes[std::size_t(found)], currentModes[std::size_t(device)])) return DISPLAY_CHANGE_SUCCESSFUL;
        if (!modeChangeSucceeds) return DISPLAY_CHANGE_FAILED;
        // Stores the entry from the device's list rather than the caller's merged request.
        currentModes[std::size_t(device)] = modes[std::size_t(found)];
        return DISPLAY_CHANGE_SUCCESSFUL;
    }

    const std::vector<PixelFormatInfo>& pixelFormats() override { return formats; }

    bool setNativePixelFormat(PlatformWindow& window, int format) override {
        if (!ensureEgl()) return false;
        // Format numbers start at 1; the caller must pass one within the current list, as it is
        // not checked here.
        EGLConfig config = configFor(formats[std::size_t(format - 1)]);
        if (!config) return false;
        record(window)->config = config;
        // With the config in place this creates the window's first pbuffer, and the surface check
        // that follows tells whether that worked.
        refreshSurface(window);
        return record(window)->surface != EGL_NO_SURFACE;
    }

    void* createNativeContext(PlatformWindow& window) override {
        HeadlessWindow* hw = record(window);
        // A context needs the config chosen by setNativePixelFormat, so that call has to come
        // first.
        if (display == EGL_NO_DISPLAY || !hw->config) return nullptr;
        const EGLint desktop[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
        const EGLint es[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
        const EGLenum api = gles ? EGL_OPENGL_ES_API : EGL_OPENGL_API;
        // eglCreateContext creates a context for whichever API the thread has bound, so this must
        // precede it.
        eglBindAPI(api);
        EGLContext context = eglCreateContext(display, hw->config, EGL_NO_CONTEXT, gles ? es : desktop);
        if (context == EGL_NO_CONTEXT) return nullptr;
        // Ownership passes to the caller as an opaque pointer; deleteNativeContext frees it.
        return new NativeContext{context, hw->config, api};
    }

    bool makeNativeCurrent(PlatformWindow* window, void* context) override {
        // Without EGL nothing can be current, so a request for no window succeeds and any other
        // fails.
        if (display == EGL_NO_DISPLAY) return window == nullptr;
        if (!window || !context) return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        HeadlessWindow* hw = record(*window);
        auto* nc = static_cast<NativeContext*>(context);
        // EGL's current context is per API: the thread's API follows the context made current.
        if (hw->surface == EGL_NO_SURFACE) return false;
        eglBindAPI(nc->api);
        return eglMakeCurrent(display, hw->surface, hw->surface, nc->context);
    }

    void deleteNativeContext(void* context) override {
        auto* nc = static_cast<NativeContext*>(context);
        if (!nc) return;
        if (display != EGL_NO_DISPLAY) {
            // eglGetCurrentContext answers for the bound API, so the check below needs the
            // context's own API bound first.
            eglBindAPI(nc->api);
            if (eglGetCurrentContext() == nc->context) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display, nc->context);
        }
        delete nc;
    }

    bool swapNativeBuffers(PlatformWindow& window) override {
        HeadlessWindow* hw = record(window);
        if (hw->surface == EGL_NO_SURFACE) return false;
        // Counts calls on a window that has a surface, whether or not that surface is current;
        // headlessSwapCount reads it.
        ++hw->swaps;
        // A pbuffer has one buffer: the frame stays readable. Finish so a read-back sees it whole.
        if (eglGetCurrentSurface(EGL_DRAW) == hw->surface) {
            auto finish = reinterpret_cast<void (*)()>(eglGetProcAddress("glFinish"));
            if (finish) finish();
        }
        return true;
    }

    void* glProcAddress(const char* name) override {
        // Starts EGL if needed, so a program can look up functions before it has set a pixel
        // format.
        if (!ensureEgl()) return nullptr;
        return reinterpret_cast<void*>(eglGetProcAddress(name));
    }

    std::string extensionString() override {
        std::string text = "WGL_ARB_extensions_string WGL_ARB_pixel_format";
        // Multisampling is advertised only when some format offers samples, so a test can switch
        // it off through headlessSetPixelFormats.
        if (std::any_of(formats.begin(), formats.end(), [](const PixelFormatInfo& f) { return f.samples > 0; }))
            text += " WGL_ARB_multisample";
        text += " WGL_EXT_swap_control";
        return text;
    }

    bool setSwapInterval(int value) override {
        // The value is only kept for swapInterval; swapNativeBuffers does not wait on it.
        interval = value;
        return true;
    }
    int swapInterval() override { return interval; }

    bool publishClipboardText(PlatformWindow*, const std::string& text) override {
        clipboard = text;
        return true;
    }

    int showMessageBox(PlatformWindow* owner, const char* text, const char* caption, unsigned flags) override {
        // The box is recorded and answered with OK at once, whatever buttons the flags ask for, so
        // a test never blocks here.
        boxes.push_back({caption, text, flags, owner != nullptr});
        return MESSAGE_BOX_RESULT_OK;
    }

    std::int64_t performanceCounter() override { return manualClock ? manualTime : Backend::performanceCounter(); }
};

}  // namespace

// The GL driver keeps allocations until the process ends; the leak checker of the sanitizer build
// is told so, for every program that links the platform layer.
// The leak checker of clang 14 misreads the dynamic TLS of glibc 2.36 once the GL driver has loaded
// (its tracer then dies scanning a bogus range); it is told not to scan thread-local storage.
extern "C" const char* __lsan_default_options() { return "use_tls=0"; }

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgallium\nleak:swrast_dri\nleak:libEGL_mesa\nleak:libGLX_mesa\nleak:libLLVM\nleak:libglapi\n"
           "leak:add_to_global_resize\nleak:_dl_map_object\nleak:_dl_new_object\n";  // the loader's own tables
}

std::unique_ptr<Backend> makeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

// ---- controls ------------------------------------------------------------------------------

void headlessSetMonitors(const std::vector<HeadlessMonitor>& monitors) {
    // An empty list is ignored, which keeps at least one monitor in place.
    if (!active || monitors.empty()) return;
    active->screen = monitors;
    // Rebuilt along with screen so that both have one entry per device; modes switched to earlier
    // are forgotten without calling onRestore.
    active->currentModes.clear();
    for (const HeadlessMonitor& m : monitors) active->currentModes.push_back(m.current);
}

void headlessSetModeChangeSucceeds(bool succeeds) {
    // Affects real switches only: an unknown mode is still reported as bad, and asking for the
    // mode already shown still succeeds.
    if (active) active->modeChangeSucceeds = succeeds;
}

void headlessSetPixelFormats(const std::vector<HeadlessPixelFormat>& formats) {
    if (active) active->setFormats(formats);
}

void headlessUseOpenGLES(bool gles) {
    // Overrides the environment setting. Set it before a window gets its pixel format, since the
    // config and the context must be made for the same API.
    if (active) active->gles = gles;
}

void headlessSetFrameInsets(const Rect& insets) {
    if (active) active->insets = insets;
}

void headlessMovePointer(int screenX, int screenY) {
    if (!active) return;
    // cursorPosition sees the new place immediately, while the window learns of it at the next
    // pump.
    active->pointer = {screenX, screenY};
    active->input.push_back({InputEvent::Pointer});
}

void headlessMouseButton(int button, bool pressed) {
    // The range check protects the message tables in deliver, which are indexed with this number.
    if (!active || button < 0 || button > 2) return;
    InputEvent e{InputEvent::Button};
    e.a = button;
    e.pressed = pressed;
    active->input.push_back(e);
}

void headlessWheel(int delta) {
    if (!active) return;
    InputEvent e{InputEvent::Wheel};
    e.a = delta;
    active->input.push_back(e);
}

// Alt and Ctrl state comes from these events alone, so queue the modifier's press before the key
// it should apply to, and its release afterwards.
void headlessKey(unsigned vk, bool pressed, bool extended) {
    if (!active) return;
    InputEvent e{InputEvent::Key};
    e.vk = vk;
    e.pressed = pressed;
    e.extended = extended;
    active->input.push_back(e);
}

void headlessRequestClose(WindowHandle window) {
    if (!active) return;
    InputEvent e{InputEvent::Close};
    e.window = window;
    active->input.push_back(e);
}

void headlessResizeClient(WindowHandle window, int clientWidth, int clientHeight) {
    if (!active) return;
    InputEvent e{InputEvent::Resize};
    e.window = window;
    // Negative sizes become 0. A window may have an empty client area, and its pbuffer is then
    // 1x1.
    e.a = std::max(clientWidth, 0);
    e.b = std::max(clientHeight, 0);
    active->input.push_back(e);
}

void headlessSetClipboardBusy(bool busy) {
    // The busy state belongs to the WindowSystem, which runs the clipboard's open and close
    // protocol, so the call goes there.
    if (WindowSystem* system = active ? active->windowSystem() : nullptr) system->setClipboardBusy(busy);
}

bool headlessCursorHidden() { return active && active->cursorHidden; }
std::string headlessClipboardText() { return active ? active->clipboard : std::string(); }

const std::vector<HeadlessMessageBox>& headlessMessageBoxes() {
    // Gives the function something to refer to when no backend is active. Otherwise the result is
    // the live list, which later boxes and headlessClearMessageBoxes change.
    static const std::vector<HeadlessMessageBox> none;
    return active ? active->boxes : none;
}

void headlessClearMessageBoxes() {
    if (active) active->boxes.clear();
}

int headlessSwapCount(WindowHandle window) {
    // The handle is checked with isWindow before it is dereferenced, so a destroyed window counts
    // as 0 swaps.
    if (!active || !isWindow(window) || !window->native) return 0;
    return static_cast<HeadlessWindow*>(window->native)->swaps;
}

bool headlessReadPixels(WindowHandle window, std::vector<std::uint8_t>& rgba, int& width, int& height) {
    if (!active || !isWindow(window) || active->display == EGL_NO_DISPLAY) return false;
    auto* hw = static_cast<HeadlessWindow*>(window->native);
    if (!hw || hw->surface == EGL_NO_SURFACE) return false;
    EGLContext context = eglGetCurrentContext();
    EGLSurface draw = eglGetCurrentSurface(EGL_DRAW), read = eglGetCurrentSurface(EGL_READ);
    if (context == EGL_NO_CONTEXT) return false;  // a context is needed to read; the caller's is used
    // Only the read surface is switched to the window; the caller's draw surface and context stay,
    // and the call near the end puts the old read surface back.
    if (!eglMakeCurrent(active->display, draw, hw->surface, context)) return false;
    using ReadPixels = void (*)(int, int, int, int, unsigned, unsigned, void*);
    using GetIntegerv = void (*)(unsigned, int*);
    auto readPixels = reinterpret_cast<ReadPixels>(eglGetProcAddress("glReadPixels"));
    auto getInteger = reinterpret_cast<GetIntegerv>(eglGetProcAddress("glGetIntegerv"));
    // The size is the pbuffer's, so a window with an empty client area reads back as 1x1.
    width = hw->surfaceWidth;
    height = hw->surfaceHeight;
    rgba.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    // RGBA rows are 4-byte aligned anyway; the pack alignment and the pixel-pack buffer binding of
    // the caller's context are left as they were.
    const unsigned kRgba = 0x1908, kUnsignedByte = 0x1401, kPixelPackBuffer = 0x88EB, kPixelPackBinding = 0x88ED;
    int packBuffer = 0;
    getInteger(kPixelPackBinding, &packBuffer);
    using BindBuffer = void (*)(unsigned, unsigned);
    auto bindBuffer = reinterpret_cast<BindBuffer>(eglGetProcAddress("glBindBuffer"));
    // With a pixel-pack buffer bound, glReadPixels would take the pointer as an offset into that
    // buffer and leave rgba untouched, so it is unbound for the read and bound again after it.
    if (packBuffer && bindBuffer) bindBuffer(kPixelPackBuffer, 0);
    // OpenGL returns the bottom row first, so the first bytes in rgba are the lower left pixel.
    readPixels(0, 0, width, height, kRgba, kUnsignedByte, rgba.data());
    if (packBuffer && bindBuffer) bindBuffer(kPixelPackBuffer, unsigned(packBuffer));
    eglMakeCurrent(active->display, draw, read, context);
    return true;
}

DisplayMode headlessCurrentMode(int device) {
    // An unknown device or no active backend gives this zeroed mode back.
    DisplayMode mode{};
    if (active) active->currentDisplayMode(device, mode);
    return mode;
}

void headlessOnModeRestore(void (*callback)(int device)) {
    if (active) active->onRestore = callback;
}

void headlessUseManualClock(bool manual) {
    if (!active) return;
    // Manual time starts from the real clock so that it does not jump when switched on; asking
    // again while it is on keeps the time reached. The qualified call bypasses the override, which
    // could return manualTime.
    if (manual && !active->manualClock) active->manualTime = active->Backend::performanceCounter();
    active->manualClock = manual;
}

void headlessAdvanceClock(std::int64_t nanoseconds) {
    // Has an effect only while the manual clock is on, since switching it on sets manualTime
    // afresh.
    if (active) active->manualTime += nanoseconds;
}
