// A small program on the x11 or wayland backend that the end-to-end tests drive like a user: it opens a GL
// window, clears it to a colour every frame and prints every message it receives, one per line.
//   platform_probe window R G B [seconds]   F2 warps to the centre, F3 sets the clipboard,
//                                           F4 shows a message box, F5 goes full screen,
//                                           F6 prints the window rectangle
//   platform_probe modes                    prints monitors, devices and display modes
#include "platform/Platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <ctime>

namespace {

// Runs a real window and GL context through the platform layer and reports what happens as text
// lines on stdout. main picks and starts the backend, then runs either the mode listing or the
// window loop. In window mode a throwaway window is probed first, then the main window opens and
// the loop drains messages, handles pending requests and draws a frame. The window procedure and
// key handler only print or set the flags closing and goFullscreen; the loop acts on them, so the
// window is not torn down while its own procedure is running.
constexpr unsigned kGlVersion = 0x1F02, kGlExtensions = 0x1F03, kColorBufferBit = 0x4000;
constexpr unsigned kGlViewport = 0x0BA2, kGlScissorBox = 0x0C10;
// "window-after-probe": the probe's context is deleted as unused and the window takes the probe's
// own pixel format, so that a backend may hand the probe's context back for it.
bool probeContextUnused = false;
const char kClipboardText[] = "camPos = vec3(1.000000000000000f, 2.000000000000000f, 3.000000000000000f);\r\n";

float clearColor[3] = {0, 0, 0};
// Set on MSG_CLOSE and consumed by the loop in runWindow, which still holds the GL handles that
// have to be released before the window goes.
bool closing = false;
WindowHandle mainWindow = nullptr;
bool goFullscreen = false;

// Declared apart from its definition because GCC does not accept an attribute in this position on
// a definition. With it the compiler checks the arguments from the second onwards against the
// format.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fputc('\n', stdout);
    // stdout is fully buffered when it is a pipe, so without the flush a reader waiting for a line
    // would not see it in time.
    std::fflush(stdout);
}

void onKey(WindowHandle window, unsigned message, WParam wp, LParam lp) {
    bool down = message == MSG_KEYDOWN || message == MSG_SYSKEYDOWN;
    bool sys = message == MSG_SYSKEYDOWN || message == MSG_SYSKEYUP;
    // The repeat flag is reported for presses only, since in Win32 the previous-state bit is set
    // on every key release as well.
    say("KEY %s sys=%d vk=0x%02x alt=%d repeat=%d", down ? "down" : "up", sys ? 1 : 0, unsigned(wp),
        keyLParamAlt(lp) ? 1 : 0, down && keyLParamWasDown(lp) ? 1 : 0);
    // Auto-repeat stops here, so holding F4 or F5 triggers its action once per press.
    if (!down || keyLParamWasDown(lp)) return;
    if (wp == VKEY_F1 + 1) {  // F2: mouse-look style re-centring
        Rect client;
        getClientRect(window, client);
        // A client rectangle starts at 0, 0, so half of right and bottom is the centre: 320x240
        // gives 160, 120. setCursorPos takes screen coordinates, hence the conversion that
        // follows.
        Point centre{client.right / 2, client.bottom / 2};
        clientToScreen(window, centre);
        setCursorPos(centre.x, centre.y);
        say("WARPED");
    } else if (wp == VKEY_F1 + 2) {  // F3: the camera text on the clipboard
        // When the clipboard cannot be opened nothing is printed, so a missing CLIPBOARD SET line
        // is the sign of a refusal.
        if (openClipboard(window)) {
            emptyClipboard();
            setClipboardText(kClipboardText);
            closeClipboard();
            say("CLIPBOARD SET");
        }
    } else if (wp == VKEY_F1 + 3) {  // F4: an error box
        // Printed before the call, because messageBox holds up this thread until the box is
        // dismissed.
        say("BOX SHOWN");
        messageBox(nullptr, "Couldn't set fullscreen mode", "Error", MESSAGE_BOX_OK | MESSAGE_BOX_ICONERROR);
        say("BOX DISMISSED");
    } else if (wp == VKEY_F1 + 4) {  // F5
        goFullscreen = true;
    } else if (wp == VKEY_F1 + 5) {  // F6: the window's rectangle, frame included
        Rect outer{};
        getWindowRect(window, outer);
        say("OUTER %d %d %d %d", outer.left, outer.top, outer.right, outer.bottom);
    }
}

// Handlers use the window argument rather than mainWindow, which openWindow assigns only after
// createWindow returns, while MSG_CREATE arrives during that call.
LResult probeProc(WindowHandle window, unsigned message, WParam wp, LParam lp) {
    switch (message) {
        case MSG_CREATE: showWindow(window, SHOW_NORMAL); return 0;
        case MSG_DESTROY: postQuitMessage(0); return 0;
        // Returning 0 without calling the default procedure keeps the window alive until the loop
        // runs closeWindow.
        case MSG_CLOSE: say("CLOSE"); closing = true; return 0;
        case MSG_SIZE: say("SIZE %u %u", loWord(WParam(lp)), hiWord(WParam(lp))); return 0;
        case MSG_KEYDOWN: case MSG_KEYUP: case MSG_SYSKEYDOWN: case MSG_SYSKEYUP: onKey(window, message, wp, lp); return 0;
        case MSG_MOUSEMOVE: say("MOVE %d %d", lParamX(lp), lParamY(lp)); return 0;
        case MSG_LBUTTONDOWN: say("BUTTON L down %d %d", lParamX(lp), lParamY(lp)); return 0;
        case MSG_LBUTTONUP: say("BUTTON L up %d %d", lParamX(lp), lParamY(lp)); return 0;
        case MSG_RBUTTONDOWN: say("BUTTON R down %d %d", lParamX(lp), lParamY(lp)); return 0;
        case MSG_RBUTTONUP: say("BUTTON R up %d %d", lParamX(lp), lParamY(lp)); return 0;
        case MSG_MOUSEWHEEL: say("WHEEL %d %d %d", wheelDelta(wp), lParamX(lp), lParamY(lp)); return 0;
        // In Win32 the default procedure derives the size message from this one. Returning 0 here
        // bypasses that, so the new size is printed from the client rectangle, in the same format
        // as MSG_SIZE.
        case MSG_WINDOWPOSCHANGED: {
            const auto* pos = reinterpret_cast<const WindowPos*>(lp);
            if (!(pos->flags & WINDOWPOS_NOSIZE)) {
                Rect client;
                getClientRect(window, client);
                say("SIZE %d %d", client.right, client.bottom);
            }
            return 0;
        }
        default: return defaultWindowProc(window, message, wp, lp);
    }
}

struct Gl {
    DeviceContextHandle dc = nullptr;
    GLContextHandle context = nullptr;
};

// Takes the outer rectangle, frame included, and sets up in the order the API needs: window,
// device context, pixel format, then GL context. It leaves the new context current, so GL calls
// can follow at once.
bool openWindow(unsigned style, const Rect& rect, Gl& gl) {
    mainWindow = createWindow(0, "Velmo", "Velmo probe", style, rect.left, rect.top, rect.right - rect.left,
                              rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
    if (!mainWindow) return false;
    gl.dc = getDC(mainWindow);
    // Pairs of attribute and value, ended by a single 0. The 0 just before the terminator is the
    // value for the stencil bits.
    const int attribs[] = {PIXEL_ATTR_DRAW_TO_WINDOW, 1, PIXEL_ATTR_ACCELERATION, PIXEL_ATTR_FULL_ACCELERATION,
                           PIXEL_ATTR_DOUBLE_BUFFER, 1, PIXEL_ATTR_RED_BITS, 8, PIXEL_ATTR_GREEN_BITS, 8,
                           PIXEL_ATTR_BLUE_BITS, 8, PIXEL_ATTR_ALPHA_BITS, 8, PIXEL_ATTR_DEPTH_BITS, 24,
                           PIXEL_ATTR_STENCIL_BITS, 0, 0};
    int formats[256];
    unsigned count = 0;
    PixelFormatDescriptor pfd{};
    pfd.size = 40;
    pfd.version = 1;
    pfd.flags = PIXEL_DRAW_TO_WINDOW | PIXEL_SUPPORT_OPENGL | PIXEL_DOUBLEBUFFER;
    pfd.colorBits = 32;
    pfd.depthBits = 24;
    int format = 0;
    // In window-after-probe mode the extended choice is skipped, so the format comes from the same
    // descriptor fields that probeCapabilities uses. Checking count keeps formats[0] from being
    // read when nothing matched.
    if (!probeContextUnused && choosePixelFormatExt(gl.dc, attribs, nullptr, 256, formats, &count) && count > 0)
        format = formats[0];
    if (!format) format = choosePixelFormat(gl.dc, pfd);
    if (!setPixelFormat(gl.dc, format, pfd)) return false;
    gl.context = createGLContext(gl.dc);
    return gl.context && makeCurrent(gl.dc, gl.context);
}

// Undoes openWindow in reverse: the context is unbound before it is deleted, and the device
// context is released while its window still exists. Destroying the window makes probeProc post a
// quit message, which callers have to expect.
void closeWindow(Gl& gl) {
    makeCurrent(nullptr, nullptr);
    deleteGLContext(gl.context);
    releaseDC(mainWindow, gl.dc);
    destroyWindow(mainWindow);
}

// The window layer's capability probe: a hidden 8x8 popup with the standard pixel format and a
// context, used once and closed through the default window procedure.
bool probeCapabilities() {
    WindowClass dummy{};
    // The default procedure posts no quit message on destruction. With probeProc here, closing
    // this window would end the loop in runWindow before its first frame.
    dummy.windowProc = defaultWindowProc;
    dummy.className = "PFrmt";
    registerWindowClass(dummy);  // "already exists" on a later cycle is fine
    WindowHandle w = createWindow(0, "PFrmt", "PFormat", WINDOW_STYLE_POPUP | WINDOW_STYLE_CLIPSIBLINGS | WINDOW_STYLE_CLIPCHILDREN,
                                  0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
    if (!w) return false;
    DeviceContextHandle dc = getDC(w);
    PixelFormatDescriptor pfd{};
    pfd.size = 40;
    pfd.version = 1;
    pfd.flags = PIXEL_DRAW_TO_WINDOW | PIXEL_SUPPORT_OPENGL | PIXEL_DOUBLEBUFFER;
    pfd.colorBits = 32;
    pfd.depthBits = 24;
    if (!setPixelFormat(dc, choosePixelFormat(dc, pfd), pfd)) return false;
    GLContextHandle context = createGLContext(dc);
    // The context has to be current before getProcAddress is called, since extension entry points
    // are looked up through the current context.
    if (!context || !makeCurrent(dc, context)) return false;
    using ExtensionsString = const char* (*)(DeviceContextHandle);
    auto extensions = reinterpret_cast<ExtensionsString>(getProcAddress("wglGetExtensionsStringARB"));
    say("PROBE %s", extensions ? extensions(dc) : "(none)");
    makeCurrent(nullptr, nullptr);
    if (probeContextUnused) deleteUnusedGLContext(context);
    else deleteGLContext(context);
    releaseDC(w, dc);
    // The default procedure answers MSG_CLOSE by destroying the window, and the isWindow check
    // confirms that it did.
    sendMessage(w, MSG_CLOSE, 0, 0);
    return !isWindow(w);
}

// Returns the quit message's code after a normal close, 2 if the class cannot be registered, 3 if
// the probe or first window fails, 4 if the full-screen window fails and 5 on timeout.
int runWindow(int argc, char** argv) {
    // Missing components stay 0: "window 1" alone gives pure red.
    for (int i = 0; i < 3 && i + 2 < argc; ++i) clearColor[i] = float(std::atof(argv[i + 2]));
    double seconds = argc > 5 ? std::atof(argv[5]) : 60.0;
    WindowClass wc{};
    wc.windowProc = probeProc;
    wc.className = "Velmo";
    wc.cursor = CURSOR_ARROW;
    wc.iconResource = 101;
    if (!registerWindowClass(wc)) return 2;
    if (!probeCapabilities()) {
        say("FAILED the capability probe");
        return 3;
    }
    Gl gl;
    // A 320x240 client area at (40, 40): the window's size includes the window manager's frame.
    const unsigned style = WINDOW_STYLE_OVERLAPPEDWINDOW | WINDOW_STYLE_CLIPSIBLINGS | WINDOW_STYLE_CLIPCHILDREN;
    Rect outer{40, 40, 360, 280};
    adjustWindowRect(outer, style, false);
    if (!openWindow(style, outer, gl)) {
        say("FAILED to open the GL window");
        return 3;
    }
    using GetString = const char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(getProcAddress("glGetString"));
    const char* extensions = getString(kGlExtensions);
    int extensionCount = 0;
    // Counts the starts of words, so repeated or trailing spaces add nothing: "A  B " gives 2. The
    // test for the first character comes first so that p[-1] is never read before the string, and
    // a null string counts as 0.
    for (const char* p = extensions; p && *p; ++p)
        if (*p != ' ' && (p == extensions || p[-1] == ' ')) ++extensionCount;
    say("GL_VERSION %s", getString(kGlVersion));
    say("GL_EXTENSIONS %d", extensionCount);
    say("PLATFORM_EXTENSIONS %s", platformExtensionString(gl.dc));
    // What a new context starts with: the viewport and the scissor box of the whole window.
    auto glGetIntegerv = reinterpret_cast<void (*)(unsigned, int*)>(getProcAddress("glGetIntegerv"));
    int viewport[4] = {}, scissor[4] = {};
    // These queries have to come before the loop's first glViewport call, which would replace the
    // initial values.
    glGetIntegerv(kGlViewport, viewport);
    glGetIntegerv(kGlScissorBox, scissor);
    say("VIEWPORT %d %d %d %d SCISSOR %d %d %d %d", viewport[0], viewport[1], viewport[2], viewport[3], scissor[0],
        scissor[1], scissor[2], scissor[3]);
    auto glClearColor = reinterpret_cast<void (*)(float, float, float, float)>(getProcAddress("glClearColor"));
    auto glClear = reinterpret_cast<void (*)(unsigned)>(getProcAddress("glClear"));
    auto glViewport = reinterpret_cast<void (*)(int, int, int, int)>(getProcAddress("glViewport"));

    std::int64_t frequency = 0, start = 0, now = 0;
    queryPerformanceFrequency(&frequency);
    queryPerformanceCounter(&start);
    bool announced = false;
    // Replaced by the quit message's code before the loop can be left by break.
    int exitCode = 1;
    for (;;) {
        Message m;
        bool quit = false;
        // The whole queue is emptied before each frame, so input does not lag behind drawing. The
        // null window filter also lets the quit message through, as it belongs to no window.
        while (peekMessage(m, nullptr, 0, 0, PEEK_REMOVE)) {
            if (m.message == MSG_QUIT) {
                // break leaves only the inner loop, so this flag carries the decision to the outer
                // one.
                quit = true;
                exitCode = int(m.wParam);
                break;
            }
            dispatchMessage(m);
        }
        if (quit) break;
        if (closing) {
            closing = false;
            closeWindow(gl);
            continue;  // the quit message posted by the destruction ends the loop
        }
        if (goFullscreen) {
            goFullscreen = false;
            MonitorInfo monitor{};
            enumMonitors(0, monitor);
            closeWindow(gl);
            Message drop;
            // closeWindow has just caused a quit message to be posted. It is removed here, with
            // MSG_QUIT as both ends of the filter, or the next pass would end the program instead
            // of showing the full-screen window.
            while (peekMessage(drop, nullptr, MSG_QUIT, MSG_QUIT, PEEK_REMOVE)) {}
            // A popup has no frame, so the monitor rectangle is used as it is, without
            // adjustWindowRect.
            if (!openWindow(WINDOW_STYLE_POPUP | WINDOW_STYLE_CLIPSIBLINGS | WINDOW_STYLE_CLIPCHILDREN, monitor.monitor, gl)) return 4;
            say("FULLSCREEN %d %d", monitor.monitor.right - monitor.monitor.left, monitor.monitor.bottom - monitor.monitor.top);
        }
        Rect client;
        // Read afresh for each frame, so the viewport follows resizes and the full-screen switch
        // without a stored size.
        getClientRect(mainWindow, client);
        glViewport(0, 0, client.right, client.bottom);
        glClearColor(clearColor[0], clearColor[1], clearColor[2], 1.0f);
        glClear(kColorBufferBit);
        swapBuffers(gl.dc);
        // READY comes once, after the first swap, so a reader that waits for it knows a frame has
        // already been submitted.
        if (!announced) {
            announced = true;
            say("READY");
        }
        queryPerformanceCounter(&now);
        // Ticks divided by ticks per second: 2500000 ticks at a frequency of 1000000 are 2.5
        // seconds. This ends a probe that nobody closes.
        if (double(now - start) / double(frequency) > seconds) {
            say("TIMEOUT");
            closeWindow(gl);
            return 5;
        }
        // 5000000 ns is 5 ms, which limits the loop to about 200 frames a second.
        struct timespec pause{0, 5000000};  // a probe needs no 1000 frames a second
        nanosleep(&pause, nullptr);
    }
    say("EXIT %d", exitCode);
    return exitCode;
}

int runModes() {
    MonitorInfo monitor{};
    // Each enumeration counts up from 0 until the call returns false, so an empty list simply
    // prints nothing.
    for (int i = 0; enumMonitors(i, monitor); ++i)
        say("MONITOR %d %d %d %d work %d %d %d %d primary=%d", monitor.monitor.left, monitor.monitor.top, monitor.monitor.right,
            monitor.monitor.bottom, monitor.workArea.left, monitor.workArea.top, monitor.workArea.right, monitor.workArea.bottom,
            monitor.primary ? 1 : 0);
    DisplayDevice device{};
    for (int i = 0; enumDisplayDevices(i, device); ++i) {
        say("DEVICE %s", device.deviceName);
        DisplayMode mode{};
        for (int m = 0; enumDisplaySettings(device.deviceName, m, mode); ++m)
            say("MODE %dx%d %d bits %d Hz", mode.width, mode.height, mode.bitsPerPixel, mode.frequency);
        if (enumDisplaySettings(device.deviceName, ENUM_CURRENT_SETTINGS, mode))
            say("CURRENT %dx%d %d bits %d Hz", mode.width, mode.height, mode.bitsPerPixel, mode.frequency);
        // The field flags leave the frequency out, so its 0 is not part of the request. The result
        // code is printed rather than checked here, leaving the verdict to whoever reads the
        // output.
        DisplayMode missing{DISPLAY_MODE_PELSWIDTH | DISPLAY_MODE_PELSHEIGHT | DISPLAY_MODE_BITSPERPEL, 32, 123, 45, 0};
        say("CHANGE missing %ld", changeDisplaySettings(device.deviceName, &missing, CHANGE_DISPLAY_FULLSCREEN));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: platform_probe window|window-after-probe R G B [seconds] | modes\n");
        return 2;
    }
    // The backend a user's program would get: $VELMO_PLATFORM, else $WAYLAND_DISPLAY or $DISPLAY.
    PlatformBackend backend = PlatformBackend::X11;
    // The environment lookup fills backend before platformInit uses it, and a failed lookup skips
    // the start altogether.
    if (!platformBackendFromEnvironment(backend) || !platformInit(backend)) return 2;
    probeContextUnused = std::strcmp(argv[1], "window-after-probe") == 0;
    // Only "modes" is compared, so any other word opens the window. Both functions return instead
    // of exiting, which lets platformShutdown run on their error paths too.
    int result = std::strcmp(argv[1], "modes") == 0 ? runModes() : runWindow(argc, argv);
    platformShutdown();
    return result;
}
