// The part of the platform layer every Linux backend shares: window classes and windows, the
// message queue with Win32's ordering, key-message shaping (system keys, Alt bit, autorepeat),
// mouse-move coalescing, the cursor display counter and the clipboard's open/close protocol.
// Backends feed it native events through the calls in the "from the backend" section.
#pragma once

#include "platform/emulation/Backend.h"

#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class WindowSystem {
public:
    explicit WindowSystem(std::unique_ptr<Backend> backend);
    ~WindowSystem();

    Backend& backend() { return *backend_; }
    // Starts the backend for this window system; false when it could not start.
    bool startBackend();

    // ---- from the backend (native events)
    // The pointer is over the window at this client position; coalesced into one MSG_MOUSEMOVE.
    void pointerMoved(PlatformWindow* window, int clientX, int clientY, unsigned keyFlags);
    // A mouse button or wheel message (pending movement is delivered first, to keep the order).
    void mouseInput(PlatformWindow* window, unsigned message, WParam wParam, LParam lParam);
    // A physical key (physicalKey: the backend's key number, below 512) changed; vk 0 (unknown
    // key) produces nothing. alt/ctrl: held after this event. Up/down state is kept per physical
    // key, so left and right Shift each end with their own key-up. repeatCount: the key-downs one
    // message stands for (a backend that times repeats itself merges those due at once, as Win32
    // does for a program that lags behind).
    void keyInput(PlatformWindow* window, unsigned physicalKey, unsigned vk, unsigned scanCode, bool extended,
                  bool pressed, bool altHeld, bool ctrlHeld, unsigned repeatCount = 1);
    // Keys released while another window had the keyboard (the message box, another program):
    // forgets their down state without a message, so their next press is not taken for a repeat.
    void forgetReleasedKeys(const bool (&downNow)[512]);
    // The native window now has this outer rectangle and client size (ConfigureNotify).
    void windowConfigured(PlatformWindow* window, const Rect& outer, int clientWidth, int clientHeight);
    // The user asked to close the window (WM_DELETE_WINDOW); queues MSG_CLOSE.
    void closeRequested(PlatformWindow* window);
    // Called once the backend has pumped: turns pending movement into its message.
    void flushPointer();
    bool isLive(const PlatformWindow* window) const { return window && windows_.count(const_cast<PlatformWindow*>(window)) != 0; }
    const std::unordered_set<PlatformWindow*>& windows() const { return windows_; }

    // ---- the public interface's implementation
    std::uint16_t registerClass(const WindowClass& windowClass);
    bool unregisterClass(const char* className);
    WindowHandle createWindow(unsigned exStyle, const char* className, const char* title, unsigned style, int x, int y,
                              int width, int height, void* userParam, InstanceHandle instance);
    bool destroyWindow(PlatformWindow* window);
    bool showWindow(PlatformWindow* window, int command);
    bool setWindowText(PlatformWindow* window, const char* text);
    bool setWindowPos(PlatformWindow* window, int x, int y, int width, int height, unsigned flags);
    Rect adjust(const Rect& client, unsigned style);

    bool peek(Message& message, PlatformWindow* window, unsigned filterMin, unsigned filterMax, bool remove);
    LResult send(PlatformWindow* window, unsigned message, WParam wParam, LParam lParam);
    bool post(PlatformWindow* window, unsigned message, WParam wParam, LParam lParam);
    void postQuit(int exitCode);

    int showCursor(bool show);
    int cursorCounter() const { return cursorCounter_; }

    bool openClipboard(PlatformWindow* owner);
    bool emptyClipboard();
    bool setClipboardText(const std::string& text);
    bool closeClipboard();
    void setClipboardBusy(bool busy) { clipboardBusy_ = busy; }

    // GL bookkeeping.
    GLContextHandle createContext(PlatformDC* dc);
    bool makeCurrent(PlatformDC* dc, PlatformGLContext* context);
    // unused: only made current and asked (deleteUnusedGLContext); the backend may keep it.
    bool deleteContext(PlatformGLContext* context, bool unused = false);
    PlatformGLContext* currentContext() const { return currentContext_; }
    PlatformDC* currentDC() const { return currentDC_; }

    // Remembers which display devices have a changed mode, to restore them on every exit path.
    long changeDisplayMode(int deviceIndex, const DisplayMode* mode);
    void restoreDisplayModes();

    void setLastError(unsigned error) { lastError_ = error; }
    unsigned lastError() const { return lastError_; }

private:
    struct ClassEntry {
        std::string name;
        WindowProc proc;
        int cursor;
    };
    const ClassEntry* findClass(const char* name) const;
    void enqueue(PlatformWindow* window, unsigned message, WParam wParam, LParam lParam);
    void sendPlacementChanged(PlatformWindow* window, unsigned flags);
    void dropMessagesFor(PlatformWindow* window);

    std::unique_ptr<Backend> backend_;
    bool backendStarted_ = false;
    std::vector<ClassEntry> classes_;
    std::unordered_set<PlatformWindow*> windows_;
    std::deque<Message> queue_;
    bool quitPending_ = false;
    int quitCode_ = 0;

    struct PendingMove {
        PlatformWindow* window = nullptr;
        int x = 0, y = 0;
        unsigned keyFlags = 0;
        bool pending = false;
    } pendingMove_;
    PlatformWindow* lastMoveWindow_ = nullptr;
    Point lastMoveScreen_{-100000, -100000};

    bool keyDown_[512] = {};
    int cursorCounter_ = 0;

    PlatformWindow* clipboardOpener_ = nullptr;
    bool clipboardOpen_ = false;
    bool clipboardBusy_ = false;

    std::vector<std::unique_ptr<PlatformGLContext>> contexts_;
    PlatformGLContext* currentContext_ = nullptr;
    PlatformDC* currentDC_ = nullptr;

    std::vector<int> changedDevices_;
    unsigned lastError_ = 0;
};

// A message box's text cut into its lines at "\n" (a "\r" before it dropped), for the backends
// that draw their own box.
std::vector<std::string> messageBoxLines(const char* text);

