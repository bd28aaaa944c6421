// What a native backend supplies to the shared window system: native windows, events, the
// pointer, display configuration, pixel formats and GL contexts, clipboard and message box.
// The message queue, window classes, window procedures, key-message shaping and the cursor
// counter live in WindowSystem and are the same for every backend.
#pragma once

#include "platform/Platform.h"

#include <memory>
#include <string>
#include <vector>

class WindowSystem;

// One pixel format as the choice functions see it (1-based index = position + 1).
struct PixelFormatInfo {
    PixelFormatDescriptor descriptor;
    int samples;        // 0 without multisampling
    bool accelerated;   // full acceleration
    int nativeId;       // the backend's own identifier (FBConfig/EGLConfig id)
};

// A native GL context as the shared layer holds it.
struct PlatformGLContext {
    void* native = nullptr;
    PlatformWindow* createdFor = nullptr;
};

struct PlatformWindow {
    std::string className;
    WindowProc windowProc = nullptr;
    std::string title;
    unsigned style = 0, exStyle = 0;
    Rect outer{};           // screen coordinates
    int clientWidth = 0, clientHeight = 0;
    bool visible = false;
    bool alive = true;      // false once MSG_DESTROY was sent
    int pixelFormat = 0;    // 1-based, 0 until set
    PlatformDC* dc = nullptr;
    void* native = nullptr;  // the backend's record
};

struct PlatformDC {
    PlatformWindow* window = nullptr;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Starts the backend for the window system that owns it and that it reports its events to;
    // the backend reaches it through windowSystem() from then on (there is no global for it).
    bool startFor(WindowSystem& system) {
        system_ = &system;
        return start();
    }
    // The window system handed over at start (null before).
    WindowSystem* windowSystem() const { return system_; }
    // Connects to the native window system; false, with a line on stderr, when it can't.
    virtual bool start() = 0;
    // Disconnects; called once after a successful start.
    virtual void stop() = 0;

    // Windows. createWindow fills window.outer and the client size before the native window exists;
    // the backend may correct them (the real client size comes back through windowConfigured).
    virtual Rect frameInsets(unsigned style) = 0;  // left, top, right, bottom thickness
    virtual bool createNativeWindow(PlatformWindow& window) = 0;
    virtual void destroyNativeWindow(PlatformWindow& window) = 0;
    virtual void setNativeTitle(PlatformWindow& window) = 0;
    virtual void setNativeVisible(PlatformWindow& window, bool visible) = 0;
    virtual void setNativePlacement(PlatformWindow& window) = 0;  // outer rectangle changed
    virtual Point clientOrigin(const PlatformWindow& window) = 0;  // screen coordinates
    // Moves every pending native event into the window system; never waits.
    virtual void pumpEvents(WindowSystem& system) = 0;

    // Pointer.
    virtual Point cursorPosition() = 0;
    // The pointer position stamped on queued messages: the latest one the backend knows without
    // asking the system again.
    virtual Point messagePoint() { return cursorPosition(); }
    virtual void warpCursor(int x, int y) = 0;
    virtual void setCursorHidden(bool hidden) = 0;

    // Display.
    virtual std::vector<MonitorInfo> monitors() = 0;
    virtual std::vector<DisplayDevice> displayDevices() = 0;
    virtual std::vector<DisplayMode> displayModes(int deviceIndex) = 0;
    virtual bool currentDisplayMode(int deviceIndex, DisplayMode& mode) = 0;
    virtual bool registeredDisplayMode(int deviceIndex, DisplayMode& mode) = 0;
    virtual long changeDisplayMode(int deviceIndex, const DisplayMode* mode) = 0;  // null: registered mode

    // Pixel formats and GL.
    virtual const std::vector<PixelFormatInfo>& pixelFormats() = 0;
    virtual bool setNativePixelFormat(PlatformWindow& window, int format) = 0;
    virtual void* createNativeContext(PlatformWindow& window) = 0;
    virtual bool makeNativeCurrent(PlatformWindow* window, void* context) = 0;  // (null, null) releases
    virtual void deleteNativeContext(void* context) = 0;
    // A context only made current and asked (see deleteUnusedGLContext): kept for the next
    // createNativeContext of its format where the backend can, else deleted.
    virtual void retireUnusedNativeContext(void* context) { deleteNativeContext(context); }
    virtual bool swapNativeBuffers(PlatformWindow& window) = 0;
    virtual void* glProcAddress(const char* name) = 0;
    virtual std::string extensionString() = 0;  // WGL names
    virtual bool setSwapInterval(int interval) = 0;
    virtual int swapInterval() = 0;

    // Clipboard: publish the text for the owner window (or none).
    virtual bool publishClipboardText(PlatformWindow* owner, const std::string& text) = 0;

    // A modal box; the window system has written stderr already.
    virtual int showMessageBox(PlatformWindow* owner, const char* text, const char* caption, unsigned flags) = 0;

    // Clock in nanoseconds (queryPerformanceCounter); the monotonic clock unless the backend
    // replaces it.
    virtual std::int64_t performanceCounter();

private:
    WindowSystem* system_ = nullptr;
};

// The monotonic clock in nanoseconds: what Backend::performanceCounter gives unless replaced, and
// the process clock before a backend runs.
std::int64_t monotonicNanoseconds();

// Called by a backend once its connection to the display is gone (the X server or the compositor
// ended): hands what was lost to the program's handler (setDisplayLostHandler), if any.
void notifyDisplayLost(const char* what);

// Sanitizer builds: keeps every library loaded so far (the GL driver's, once a context exists)
// mapped until the process ends, so leak reports name their modules. Elsewhere it does nothing.
void keepLoadedLibrariesForLeakReports();

// The backends compiled into this build.
std::unique_ptr<Backend> makeHeadlessBackend();
std::unique_ptr<Backend> makeX11Backend();
std::unique_ptr<Backend> makeWaylandBackend();
std::unique_ptr<Backend> makeWebBackend();  // web builds only (Emscripten)  // where the build found libwayland (VELMO_HAVE_WAYLAND)
