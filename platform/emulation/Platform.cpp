// The public interface: backend choice and the forwarding of every call to the running window
// system and its backend.
#include "platform/Platform.h"

#include "platform/emulation/PixelFormatChoice.h"
#include "platform/emulation/WindowSystem.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Owned here: platformInit creates it and platformShutdown deletes it. Null means no window
// system, and the functions below test for that before they use it.
WindowSystem* running = nullptr;
// Reads Headless while nothing runs too, so platformIsInitialized is what tells the two cases
// apart.
PlatformBackend runningKind = PlatformBackend::Headless;
unsigned errorWithoutSystem = 0;

WindowSystem* ws() { return running; }

// Belongs to the process and not to the window system: platformShutdown leaves it set, so it
// carries over to the next platformInit.
DisplayLostHandler displayLostHandler = nullptr;

// A display mode changed by the program is put back on every exit path the program controls:
// platformShutdown, a normal exit (atexit) and SIGINT/SIGTERM. The signal path is best effort: it
// talks to the display from the handler, then re-raises the signal with its default action.
void restoreAtExit() {
    // After platformShutdown the pointer is null and this does nothing, so a program that shuts
    // down properly has its modes restored once.
    if (running) running->restoreDisplayModes();
}

void restoreOnSignal(int signal) {
    if (running) running->restoreDisplayModes();
    // The default action must be in place before the raise, or the signal would come back to this
    // handler instead of ending the process.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void installRestoreHandlers() {
    // platformInit may run many times in one process, but atexit keeps every registration, so the
    // handlers go in once.
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::atexit(restoreAtExit);
    for (int s : {SIGINT, SIGTERM}) {
        struct sigaction old{};
        // With a null new action, sigaction only reads the current one.
        sigaction(s, nullptr, &old);
        if (old.sa_handler == SIG_DFL) std::signal(s, restoreOnSignal);  // keep a handler the program set
    }
}

// Gives a 0-based position in the backend's device list, or -1 for an unknown name, no devices or
// no window system. Callers may therefore use ws() without a test once the result is not negative.
int deviceIndexForName(const char* deviceName) {
    if (!running) return -1;
    std::vector<DisplayDevice> devices = running->backend().displayDevices();
    // A null or empty name means the primary device. If no device carries the primary flag, the
    // first one stands in.
    if (!deviceName || !deviceName[0]) {
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (devices[i].stateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) return int(i);
        return devices.empty() ? -1 : 0;
    }
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (std::strcmp(devices[i].deviceName, deviceName) == 0) return int(i);
    return -1;
}

// The gate for calls that take a device context: it yields the window only while that window is
// live. The handle is dereferenced to reach the window, and destroyWindow deletes it along with
// the window, so callers must drop their copy then.
PlatformWindow* dcWindow(DeviceContextHandle dc) {
    return (dc && running && running->isLive(dc->window)) ? dc->window : nullptr;
}

// The WGL entry points getProcAddress serves, with Win32's signatures.
const char* wglExtensionsStringArb(DeviceContextHandle dc) { return platformExtensionString(dc); }
const char* wglExtensionsStringExt() { return platformExtensionString(currentDC()); }
int wglChoosePixelFormat(DeviceContextHandle dc, const int* ia, const float* fa, unsigned max, int* formats, unsigned* count) {
    return choosePixelFormatExt(dc, ia, fa, max, formats, count) ? 1 : 0;
}
int wglGetPixelFormatAttribiv(DeviceContextHandle dc, int format, int layer, unsigned n, const int* attributes, int* values) {
    return getPixelFormatAttribs(dc, format, layer, n, attributes, values) ? 1 : 0;
}
int wglGetPixelFormatAttribfv(DeviceContextHandle dc, int format, int layer, unsigned n, const int* attributes, float* values) {
    // The shared query writes integers, so they are collected here and converted after it
    // succeeds. On failure the caller's floats stay untouched.
    std::vector<int> ints(n);
    if (!getPixelFormatAttribs(dc, format, layer, n, attributes, ints.data())) return 0;
    for (unsigned i = 0; i < n; ++i) values[i] = float(ints[i]);
    return 1;
}
int wglSwapInterval(int interval) { return setSwapInterval(interval) ? 1 : 0; }
int wglGetSwapInterval() { return getSwapInterval(); }

// Function pointers are stored as plain pointers, so a caller must cast back to the exact
// signature of the wrapper above.
struct NamedProc {
    const char* name;
    void* proc;
};
// A new entry needs a wrapper with the Win32 signature and the exact, case-sensitive name. A wgl
// name missing here is refused by getProcAddress and does not reach the backend.
const NamedProc kWglProcs[] = {
    {"wglGetExtensionsStringARB", reinterpret_cast<void*>(&wglExtensionsStringArb)},
    {"wglGetExtensionsStringEXT", reinterpret_cast<void*>(&wglExtensionsStringExt)},
    {"wglChoosePixelFormatARB", reinterpret_cast<void*>(&wglChoosePixelFormat)},
    {"wglGetPixelFormatAttribivARB", reinterpret_cast<void*>(&wglGetPixelFormatAttribiv)},
    {"wglGetPixelFormatAttribfvARB", reinterpret_cast<void*>(&wglGetPixelFormatAttribfv)},
    {"wglSwapIntervalEXT", reinterpret_cast<void*>(&wglSwapInterval)},
    {"wglGetSwapIntervalEXT", reinterpret_cast<void*>(&wglGetSwapInterval)},
};

}  // namespace

void setDisplayLostHandler(DisplayLostHandler handler) { displayLostHandler = handler; }

void notifyDisplayLost(const char* what) {
    if (displayLostHandler) displayLostHandler(what);
}

// ---- backend choice ------------------------------------------------------------------------

bool platformInit(PlatformBackend backend) {
    // The old window system goes first, even if the requested backend is then refused. A failed
    // call therefore leaves nothing running, and all earlier window and context handles are gone.
    platformShutdown();
    std::unique_ptr<Backend> impl;
    switch (backend) {
#ifdef __EMSCRIPTEN__
        case PlatformBackend::Web: impl = makeWebBackend(); break;
        case PlatformBackend::Headless:
        case PlatformBackend::X11:
        case PlatformBackend::Wayland:
            std::fprintf(stderr, "platform: a web build has the web backend only\n");
            return false;
#else
        case PlatformBackend::Web:
            std::fprintf(stderr, "platform: the web backend is part of web builds only\n");
            return false;
        case PlatformBackend::Headless: impl = makeHeadlessBackend(); break;
        case PlatformBackend::X11: impl = makeX11Backend(); break;
        // This label exists in non-web builds only, where the next conditional block supplies its
        // body: the real backend if VELMO_HAVE_WAYLAND is defined, otherwise the refusal.
        case PlatformBackend::Wayland:
#endif
#if defined(VELMO_HAVE_WAYLAND) && !defined(__EMSCRIPTEN__)
            impl = makeWaylandBackend();
            break;
#else
            std::fprintf(stderr, "platform: the wayland backend is not part of this build\n");
            return false;
#endif
        case PlatformBackend::Win32:
            std::fprintf(stderr, "platform: the win32 backend is not part of this build\n");
            return false;
    }
    if (!impl) return false;
    // Set before the backend starts, so public functions called during the start already reach
    // this object.
    running = new WindowSystem(std::move(impl));
    if (!running->startBackend()) {
        // The destructor skips the backend's stop here, because startBackend recorded that the
        // start failed.
        delete running;
        running = nullptr;
        return false;
    }
    runningKind = backend;
    installRestoreHandlers();
    return true;
}

// VELMO_PLATFORM decides if it is set, otherwise the build and the session do. It only names a
// backend; the caller still has to pass it to platformInit.
bool platformBackendFromEnvironment(PlatformBackend& backend) {
#ifdef __EMSCRIPTEN__
    backend = PlatformBackend::Web;
    return true;
#endif
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        // A variable set to an empty string counts as unset.
        return value && value[0];
    };
    if (set("VELMO_PLATFORM")) {
        const std::string wanted = std::getenv("VELMO_PLATFORM");
        if (wanted == "wayland") backend = PlatformBackend::Wayland;
        else if (wanted == "x11") backend = PlatformBackend::X11;
        else if (wanted == "headless") backend = PlatformBackend::Headless;
        else {
            // An unknown name is an error and not a reason to fall back, and backend keeps the
            // value the caller gave it. The comparison is case-sensitive, so "X11" is refused.
            std::fprintf(stderr, "platform: VELMO_PLATFORM is \"%s\"; it must be wayland, x11 or headless\n", wanted.c_str());
            return false;
        }
        return true;
    }
#ifdef VELMO_HAVE_WAYLAND
    // A Wayland session is recognised by its display variable; anything else is taken to be X11.
    backend = set("WAYLAND_DISPLAY") ? PlatformBackend::Wayland : PlatformBackend::X11;
#else
    backend = PlatformBackend::X11;
#endif
    return true;
}

void platformShutdown() {
    // With nothing running this has no effect, since deleting null does nothing. That lets
    // platformInit call it unconditionally.
    delete running;  // restores display modes, destroys windows and contexts, stops the backend
    running = nullptr;
    runningKind = PlatformBackend::Headless;
}

PlatformBackend platformBackend() { return runningKind; }
bool platformIsInitialized() { return running != nullptr; }

unsigned platformLastError() { return running ? running->lastError() : errorWithoutSystem; }

// ---- windows -------------------------------------------------------------------------------

std::uint16_t registerWindowClass(const WindowClass& windowClass) {
    return ws() ? ws()->registerClass(windowClass) : 0;
}
bool unregisterWindowClass(const char* className, InstanceHandle) { return ws() && ws()->unregisterClass(className); }

// The unnamed handle and pointer are accepted and ignored. Note that the window system takes
// userParam before instance, the reverse of the order here.
WindowHandle createWindow(unsigned exStyle, const char* className, const char* title, unsigned style, int x, int y,
                          int width, int height, WindowHandle, void*, InstanceHandle instance, void* userParam) {
    return ws() ? ws()->createWindow(exStyle, className, title, style, x, y, width, height, userParam, instance) : nullptr;
}
bool destroyWindow(WindowHandle window) { return ws() && ws()->destroyWindow(window); }
bool isWindow(WindowHandle window) { return ws() && ws()->isLive(window); }
// The result is whether the window was visible before, not whether the call worked: showing a
// hidden window returns false.
bool showWindow(WindowHandle window, int command) { return ws() && ws()->showWindow(window, command); }
bool setWindowText(WindowHandle window, const char* text) { return ws() && ws()->setWindowText(window, text); }

int getWindowText(WindowHandle window, char* buffer, int size) {
    if (!ws() || !ws()->isLive(window) || !buffer || size <= 0) return 0;
    // One byte is kept for the terminating zero, and the result does not count it. The title
    // "Hello" with size 4 gives "Hel" and returns 3.
    int n = int(std::min<std::size_t>(window->title.size(), std::size_t(size - 1)));
    std::memcpy(buffer, window->title.data(), std::size_t(n));
    buffer[n] = 0;
    return n;
}

bool getClientRect(WindowHandle window, Rect& rect) {
    if (!ws() || !ws()->isLive(window)) return false;
    // Client coordinates start at the window's own client corner, so right and bottom are simply
    // the width and height.
    rect = {0, 0, window->clientWidth, window->clientHeight};
    return true;
}

bool getWindowRect(WindowHandle window, Rect& rect) {
    if (!ws() || !ws()->isLive(window)) return false;
    rect = window->outer;
    return true;
}

bool setWindowPos(WindowHandle window, int x, int y, int width, int height, unsigned flags) {
    return ws() && ws()->setWindowPos(window, x, y, width, height, flags);
}

// On entry rect is the wanted client area, on return the outer rectangle around it. It needs a
// running system because the frame sizes come from the backend; the unnamed flag has no effect.
bool adjustWindowRect(Rect& rect, unsigned style, bool) {
    if (!ws()) return false;
    rect = ws()->adjust(rect, style);
    return true;
}

bool clientToScreen(WindowHandle window, Point& point) {
    if (!ws() || !ws()->isLive(window)) return false;
    // The origin is asked for on each call, so the result follows a window that has moved. With an
    // origin of (100, 50), client point (5, 5) becomes (105, 55).
    Point origin = ws()->backend().clientOrigin(*window);
    point.x += origin.x;
    point.y += origin.y;
    return true;
}

bool screenToClient(WindowHandle window, Point& point) {
    if (!ws() || !ws()->isLive(window)) return false;
    Point origin = ws()->backend().clientOrigin(*window);
    point.x -= origin.x;
    point.y -= origin.y;
    return true;
}

LResult defaultWindowProc(WindowHandle window, unsigned message, WParam, LParam lParam) {
    switch (message) {
        case MSG_CLOSE:
            // Closing destroys the window unless the program's own procedure handles MSG_CLOSE and
            // does not pass it on to here.
            destroyWindow(window);
            return 0;
        case MSG_WINDOWPOSCHANGED: {
            // Win32's default processing turns a placement change into WM_SIZE and WM_MOVE.
            const auto* pos = reinterpret_cast<const WindowPos*>(lParam);
            // MSG_SIZE after a later resize comes from here. A procedure that keeps
            // MSG_WINDOWPOSCHANGED to itself therefore gets none and must read the new size from
            // the window.
            if (pos && !(pos->flags & WINDOWPOS_NOSIZE) && isWindow(window))
                sendMessage(window, MSG_SIZE, SIZE_RESTORED,
                            makeLParam(unsigned(window->clientWidth), unsigned(window->clientHeight)));
            return 0;
        }
        default:
            return 0;
    }
}

// ---- queue ---------------------------------------------------------------------------------

bool peekMessage(Message& message, WindowHandle window, unsigned filterMin, unsigned filterMax, unsigned removeFlags) {
    return ws() && ws()->peek(message, window, filterMin, filterMax, (removeFlags & PEEK_REMOVE) != 0);
}

LResult dispatchMessage(const Message& message) {
    // Messages without a window, such as MSG_QUIT, have no procedure to go to and are dropped.
    if (!ws() || !message.window) return 0;
    return ws()->send(message.window, message.message, message.wParam, message.lParam);
}

// Runs the window's procedure before returning, past anything queued; postMessage leaves the
// message for a later peekMessage.
LResult sendMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    return ws() ? ws()->send(window, message, wParam, lParam) : 0;
}

bool postMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    return ws() && ws()->post(window, message, wParam, lParam);
}

void postQuitMessage(int exitCode) {
    if (ws()) ws()->postQuit(exitCode);
}

// ---- cursor --------------------------------------------------------------------------------

bool getCursorPos(Point& point) {
    if (!ws()) return false;
    point = ws()->backend().cursorPosition();
    return true;
}

bool setCursorPos(int x, int y) {
    if (!ws()) return false;
    ws()->backend().warpCursor(x, y);
    return true;
}

// Without a window system nothing is counted: hiding answers -1 and showing 0, however often it is
// called.
int showCursor(bool show) { return ws() ? ws()->showCursor(show) : (show ? 0 : -1); }

// ---- display -------------------------------------------------------------------------------

bool enumMonitors(int index, MonitorInfo& info) {
    if (!ws() || index < 0) return false;
    // The list is fetched anew for each index. Callers step up from 0 until the result is false,
    // and info stays unchanged on that last call.
    std::vector<MonitorInfo> monitors = ws()->backend().monitors();
    if (std::size_t(index) >= monitors.size()) return false;
    info = monitors[std::size_t(index)];
    return true;
}

int monitorCount() { return ws() ? int(ws()->backend().monitors().size()) : 0; }

bool enumDisplayDevices(int index, DisplayDevice& device) {
    if (!ws() || index < 0) return false;
    std::vector<DisplayDevice> devices = ws()->backend().displayDevices();
    if (std::size_t(index) >= devices.size()) return false;
    device = devices[std::size_t(index)];
    return true;
}

bool enumDisplaySettings(const char* deviceName, int modeIndex, DisplayMode& mode) {
    int device = deviceIndexForName(deviceName);
    if (device < 0) return false;
    // The two special indices are handled before the range checks, which could otherwise refuse
    // them.
    if (modeIndex == ENUM_CURRENT_SETTINGS) return ws()->backend().currentDisplayMode(device, mode);
    if (modeIndex == ENUM_REGISTRY_SETTINGS) return ws()->backend().registeredDisplayMode(device, mode);
    if (modeIndex < 0) return false;
    std::vector<DisplayMode> modes = ws()->backend().displayModes(device);
    if (std::size_t(modeIndex) >= modes.size()) return false;
    mode = modes[std::size_t(modeIndex)];
    return true;
}

// A null mode asks for the device's own mode back. The flags are ignored, and an unknown device or
// a missing window system is reported as a bad mode.
long changeDisplaySettings(const char* deviceName, const DisplayMode* mode, unsigned) {
    int device = deviceIndexForName(deviceName);
    if (device < 0) return DISPLAY_CHANGE_BADMODE;
    return ws()->changeDisplayMode(device, mode);
}

// ---- pixel formats and GL ------------------------------------------------------------------

DeviceContextHandle getDC(WindowHandle window) { return (ws() && ws()->isLive(window)) ? window->dc : nullptr; }
// There is nothing to free; the call only confirms that the context belongs to this window.
bool releaseDC(WindowHandle window, DeviceContextHandle dc) { return dcWindow(dc) && dc->window == window; }

int choosePixelFormat(DeviceContextHandle dc, const PixelFormatDescriptor& descriptor) {
    if (!dcWindow(dc)) return 0;
    return chooseFormatForDescriptor(ws()->backend().pixelFormats(), descriptor);
}

// Success returns the number of formats, not the index. Format 1 with a null out is thus a way to
// ask how many there are, and the others can then be described one by one.
int describePixelFormat(DeviceContextHandle dc, int format, PixelFormatDescriptor* out) {
    if (!dcWindow(dc)) return 0;
    const std::vector<PixelFormatInfo>& formats = ws()->backend().pixelFormats();
    if (format < 1 || std::size_t(format) > formats.size()) return 0;
    if (out) *out = formats[std::size_t(format - 1)].descriptor;
    return int(formats.size());
}

// The descriptor is not consulted; the index alone selects the format. A window needs this step
// before createGLContext, makeCurrent or swapBuffers will accept it.
bool setPixelFormat(DeviceContextHandle dc, int format, const PixelFormatDescriptor&) {
    PlatformWindow* window = dcWindow(dc);
    if (!window) return false;
    const std::vector<PixelFormatInfo>& formats = ws()->backend().pixelFormats();
    if (format < 1 || std::size_t(format) > formats.size()) return false;
    // A window's format is set once; Win32 refuses a second, different one.
    if (window->pixelFormat != 0) return window->pixelFormat == format;
    // Recorded only after the backend agrees, so after a refusal the window still has format 0 and
    // another one can be tried.
    if (!ws()->backend().setNativePixelFormat(*window, format)) return false;
    window->pixelFormat = format;
    return true;
}

int getPixelFormat(DeviceContextHandle dc) {
    PlatformWindow* window = dcWindow(dc);
    return window ? window->pixelFormat : 0;
}

bool choosePixelFormatExt(DeviceContextHandle dc, const int* intAttribs, const float* floatAttribs,
                          unsigned maxFormats, int* formats, unsigned* formatCount) {
    // Asking for 0 formats is allowed and needs no array, but the place for the count is required.
    if (!dcWindow(dc) || !formatCount || (maxFormats > 0 && !formats)) return false;
    bool ok = false;
    std::vector<int> chosen = chooseFormatsForAttributes(ws()->backend().pixelFormats(), intAttribs, floatAttribs, ok);
    if (!ok) return false;
    // The count reported is the number copied, not the number that matched: ten matches with room
    // for four give 4.
    unsigned n = unsigned(std::min<std::size_t>(chosen.size(), maxFormats));
    for (unsigned i = 0; i < n; ++i) formats[i] = chosen[i];
    *formatCount = n;
    return true;
}

bool getPixelFormatAttribs(DeviceContextHandle dc, int format, int, unsigned count, const int* attributes,
                           int* values) {
    if (!dcWindow(dc) || (count > 0 && (!attributes || !values))) return false;
    const std::vector<PixelFormatInfo>& list = ws()->backend().pixelFormats();
    for (unsigned i = 0; i < count; ++i) {
        // This attribute concerns the list and not one format, so it is answered before the index
        // is checked and works with format 0 too.
        if (attributes[i] == PIXEL_ATTR_NUMBER_PIXEL_FORMATS) {
            values[i] = int(list.size());
            continue;
        }
        if (format < 1 || std::size_t(format) > list.size()) return false;
        // A failure partway leaves the values before it already written, so the array is to be
        // used only on true.
        if (!formatAttribute(list[std::size_t(format - 1)], attributes[i], values[i])) return false;
    }
    return true;
}

GLContextHandle createGLContext(DeviceContextHandle dc) { return ws() ? ws()->createContext(dc) : nullptr; }
bool makeCurrent(DeviceContextHandle dc, GLContextHandle context) { return ws() && ws()->makeCurrent(dc, context); }
bool deleteGLContext(GLContextHandle context) { return ws() && ws()->deleteContext(context); }
// The extra argument makes the backend retire the native context instead of deleting it.
bool deleteUnusedGLContext(GLContextHandle context) { return ws() && ws()->deleteContext(context, true); }
GLContextHandle currentGLContext() { return ws() ? ws()->currentContext() : nullptr; }
DeviceContextHandle currentDC() { return ws() ? ws()->currentDC() : nullptr; }

bool swapBuffers(DeviceContextHandle dc) {
    PlatformWindow* window = dcWindow(dc);
    return window && window->pixelFormat != 0 && ws()->backend().swapNativeBuffers(*window);
}

void* getProcAddress(const char* name) {
    if (!ws() || !name) return nullptr;
    // The names served here come first, then other wgl names are refused, and the rest go to the
    // backend's GL lookup.
    for (const NamedProc& p : kWglProcs)
        if (std::strcmp(p.name, name) == 0) return p.proc;
    if (name[0] == 'w' && name[1] == 'g' && name[2] == 'l') return nullptr;  // WGL names we don't offer
    return ws()->backend().glProcAddress(name);
}

const char* platformExtensionString(DeviceContextHandle dc) {
    // The text must outlive the call because callers get a bare pointer. Each successful call
    // refills the same string, so the pointer holds only until the next one.
    static std::string text;
    if (!dcWindow(dc)) return nullptr;
    text = ws()->backend().extensionString();
    return text.c_str();
}

bool setSwapInterval(int interval) { return ws() && ws()->backend().setSwapInterval(interval); }
int getSwapInterval() { return ws() ? ws()->backend().swapInterval() : 0; }

// ---- clock ---------------------------------------------------------------------------------

// The running backend's clock (the headless one can be driven by its tests), in nanoseconds; the
// monotonic clock before platformInit.
bool queryPerformanceCounter(std::int64_t* counter) {
    // Only differences between two readings mean anything, and both should come from the same run,
    // since platformInit may switch to another clock.
    if (!counter) return false;
    *counter = ws() ? ws()->backend().performanceCounter() : monotonicNanoseconds();
    return true;
}

// The counter is in nanoseconds, so the frequency is fixed at one billion: a difference of 5000000
// is 0.005 seconds.
bool queryPerformanceFrequency(std::int64_t* frequency) {
    if (!frequency) return false;
    *frequency = 1000000000LL;
    return true;
}

// ---- clipboard -----------------------------------------------------------------------------

bool openClipboard(WindowHandle owner) { return ws() && ws()->openClipboard(owner); }
bool emptyClipboard() { return ws() && ws()->emptyClipboard(); }

bool setClipboardText(const char* text, std::ptrdiff_t length) {
    if (!ws() || !text) return false;
    // A negative length means up to the terminating zero. Otherwise exactly that many bytes are
    // read, zeros included, so text must hold at least that many.
    std::size_t n = length < 0 ? std::strlen(text) : std::size_t(length);
    return ws()->setClipboardText(std::string(text, n));
}

bool closeClipboard() { return ws() && ws()->closeClipboard(); }

// ---- message box ---------------------------------------------------------------------------

int messageBox(WindowHandle owner, const char* text, const char* caption, unsigned flags) {
    // Written to stderr before any window system is looked for, so the text is there even when no
    // box can be shown. The flush pushes it out before the box, which may block.
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "Error", text ? text : "");
    std::fflush(stderr);
    if (!ws()) return MESSAGE_BOX_RESULT_OK;
    // An owner that is no longer live is replaced by none, so the box still appears.
    return ws()->backend().showMessageBox(ws()->isLive(owner) ? owner : nullptr, text ? text : "",
                                          caption ? caption : "Error", flags);
}

// Shows the box without the stderr copy messageBox makes, and does nothing at all when no window
// system runs.
void showErrorBox(const char* text) {
    if (ws()) ws()->backend().showMessageBox(nullptr, text ? text : "", "Error", MESSAGE_BOX_OK | MESSAGE_BOX_ICONERROR);
}
