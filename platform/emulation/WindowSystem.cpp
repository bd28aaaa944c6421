/*
 * Keeps Win32-style windows, messages, input state, clipboard access, GL contexts and display
 * modes on top of one backend. Events enter when peek pumps the backend: input and close requests
 * are queued, while placement changes call the window procedure at once through send. A procedure
 * may destroy its own window, so code that goes on using a window after send tests isLive again.
 * The set of live windows is what makes a handle valid, and the destructor takes everything down
 * before it stops the backend.
 */
#include "platform/emulation/WindowSystem.h"

#include "platform/emulation/PixelFormatChoice.h"
#include "platform/posix/ThreadAffinity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>

std::int64_t monotonicNanoseconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

std::int64_t Backend::performanceCounter() { return monotonicNanoseconds(); }

namespace {

// Milliseconds cut to 32 bits, so the value wraps after about 49.7 days. Compare two times by
// unsigned subtraction, not by size.
std::uint32_t messageTime() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint32_t(std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

bool inRange(unsigned message, unsigned filterMin, unsigned filterMax) {
    // Two zeros mean no filter; otherwise both ends belong to the range.
    if (filterMin == 0 && filterMax == 0) return true;
    return message >= filterMin && message <= filterMax;
}

}  // namespace

WindowSystem::WindowSystem(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}

bool WindowSystem::startBackend() {
    // The outcome is kept so that the destructor stops only a backend that did start.
    backendStarted_ = backend_->startFor(*this);
    return backendStarted_;
}

// The order matters: the current context is unbound, contexts go before the windows they were
// created for, and the display modes are put back while the backend can still do it.
WindowSystem::~WindowSystem() {
    // Windows left open are destroyed as Win32 does at process end: without messages.
    if (currentContext_) backend_->makeNativeCurrent(nullptr, nullptr);
    for (auto& context : contexts_) backend_->deleteNativeContext(context->native);
    contexts_.clear();
    for (PlatformWindow* window : windows_) {
        backend_->destroyNativeWindow(*window);
        delete window->dc;
        delete window;
    }
    windows_.clear();
    restoreDisplayModes();
    if (backendStarted_) backend_->stop();
}

// ---- classes and windows -------------------------------------------------------------------

const WindowSystem::ClassEntry* WindowSystem::findClass(const char* name) const {
    if (!name) return nullptr;
    // Win32 class names ignore case, so "Main" and "MAIN" are the same class. The result points
    // into classes_, so it must not be kept across a register or unregister.
    for (const ClassEntry& entry : classes_)
        if (strcasecmp(entry.name.c_str(), name) == 0) return &entry;
    return nullptr;
}

std::uint16_t WindowSystem::registerClass(const WindowClass& windowClass) {
    if (!windowClass.className || !windowClass.className[0] || !windowClass.windowProc) {
        lastError_ = PLATFORM_ERROR_INVALID_PARAMETER;
        return 0;
    }
    if (findClass(windowClass.className)) {
        lastError_ = PLATFORM_ERROR_CLASS_ALREADY_EXISTS;
        return 0;
    }
    // The first registration yields 0xC000 and the next 0xC001, which leaves 0 free to mean
    // failure.
    classes_.push_back({windowClass.className, windowClass.windowProc, windowClass.cursor});
    // Atoms of Win32 local classes start at 0xC000.
    return std::uint16_t(0xC000 + classes_.size() - 1);
}

bool WindowSystem::unregisterClass(const char* className) {
    for (auto it = classes_.begin(); it != classes_.end(); ++it) {
        if (strcasecmp(it->name.c_str(), className ? className : "") != 0) continue;
        // Windows carry a copy of the class name and not a link to the entry, so the names are
        // compared to see whether the class is in use.
        for (PlatformWindow* window : windows_)
            if (strcasecmp(window->className.c_str(), className) == 0) return false;  // still in use
        classes_.erase(it);
        return true;
    }
    lastError_ = PLATFORM_ERROR_CLASS_DOES_NOT_EXIST;
    return false;
}

Rect WindowSystem::adjust(const Rect& client, unsigned style) {
    // The four fields are frame thicknesses, not a rectangle. With 8 left, 31 top, 8 right and 8
    // bottom, a client area of {0, 0, 100, 100} becomes {-8, -31, 108, 108}.
    Rect insets = backend_->frameInsets(style);
    return {client.left - insets.left, client.top - insets.top, client.right + insets.right,
            client.bottom + insets.bottom};
}

WindowHandle WindowSystem::createWindow(unsigned exStyle, const char* className, const char* title, unsigned style,
                                        int x, int y, int width, int height, void* userParam,
                                        InstanceHandle instance) {
    const ClassEntry* entry = findClass(className);
    if (!entry) {
        lastError_ = PLATFORM_ERROR_CLASS_DOES_NOT_EXIST;
        return nullptr;
    }
    auto* window = new PlatformWindow;
    window->className = entry->name;
    window->windowProc = entry->proc;
    window->title = title ? title : "";
    // The visible bit is held back so that the window starts hidden and the showWindow call at the
    // end does the real showing, with its messages.
    window->style = style & ~WINDOW_STYLE_VISIBLE;
    window->exStyle = exStyle;
    window->outer = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
    Rect insets = backend_->frameInsets(style);
    // The caller gives the outer size: 800 wide with 8 of frame on each side leaves 784 for the
    // client. A window smaller than its frame gets 0, not a negative size.
    window->clientWidth = std::max(0, width - insets.left - insets.right);
    window->clientHeight = std::max(0, height - insets.top - insets.bottom);
    window->dc = new PlatformDC{window};
    // The window is not in windows_ yet, so on failure both objects are deleted directly and no
    // message is sent.
    if (!backend_->createNativeWindow(*window)) {
        delete window->dc;
        delete window;
        lastError_ = PLATFORM_ERROR_NOT_SUPPORTED;
        return nullptr;
    }
    // Must precede MSG_CREATE, because send refuses a window that is not in the set.
    windows_.insert(window);

    // Win32 sends these before CreateWindow returns: WM_CREATE, then WM_SIZE and WM_MOVE.
    CreateParams params{userParam, instance, window->className.c_str(), window->title.c_str(), style, exStyle,
                        x, y, width, height};
    // A create handler cancels the window by returning -1. The parameters live on this stack
    // frame, so a handler must copy what it wants to keep.
    if (send(window, MSG_CREATE, 0, LParam(&params)) == -1) {
        destroyWindow(window);
        return nullptr;
    }
    if (!isLive(window)) return nullptr;  // destroyed by its own create handler
    send(window, MSG_SIZE, SIZE_RESTORED, makeLParam(unsigned(window->clientWidth), unsigned(window->clientHeight)));
    if (!isLive(window)) return nullptr;
    // MSG_MOVE carries the client area's corner on the screen, not the outer corner passed in as x
    // and y.
    Point origin = backend_->clientOrigin(*window);
    send(window, MSG_MOVE, 0, pointToLParam(origin.x, origin.y));
    if (!isLive(window)) return nullptr;
    if (style & WINDOW_STYLE_VISIBLE) showWindow(window, SHOW_NORMAL);
    return isLive(window) ? window : nullptr;
}

// Clears every queued message and remembered pointer position that names the window. A later
// window could be allocated at the same address and would otherwise receive them.
void WindowSystem::dropMessagesFor(PlatformWindow* window) {
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [window](const Message& m) { return m.window == window; }),
                 queue_.end());
    if (pendingMove_.window == window) pendingMove_ = {};
    if (lastMoveWindow_ == window) lastMoveWindow_ = nullptr;
}

bool WindowSystem::destroyWindow(PlatformWindow* window) {
    if (!isLive(window)) {
        lastError_ = PLATFORM_ERROR_INVALID_WINDOW_HANDLE;
        return false;
    }
    // A handler of MSG_DESTROY may call this again for the same window; the outer call is still at
    // work and finishes the job.
    if (!window->alive) return true;  // already inside its destruction
    window->alive = false;
    // Sent while the window, its device context and a current GL context still exist, so the
    // handler can release its GL objects.
    send(window, MSG_DESTROY, 0, 0);
    // Unbound while the native window still exists, and after the handler has had its last use of
    // the context.
    if (currentDC_ && currentDC_->window == window) {
        backend_->makeNativeCurrent(nullptr, nullptr);
        currentDC_ = nullptr;
        currentContext_ = nullptr;
    }
    // A later publish would otherwise hand the backend a deleted window.
    if (clipboardOpener_ == window) clipboardOpener_ = nullptr;
    backend_->destroyNativeWindow(*window);
    // Comes after MSG_DESTROY because that handler can still post messages to the window.
    dropMessagesFor(window);
    windows_.erase(window);
    delete window->dc;
    delete window;
    return true;
}

void WindowSystem::sendPlacementChanged(PlatformWindow* window, unsigned flags) {
    // Lives on the stack, so the pointer in the message is good only until send returns. It
    // carries the outer rectangle as position and size.
    WindowPos pos{window, window->outer.left, window->outer.top, window->outer.right - window->outer.left,
                  window->outer.bottom - window->outer.top, flags};
    send(window, MSG_WINDOWPOSCHANGED, 0, LParam(&pos));
}

bool WindowSystem::showWindow(PlatformWindow* window, int command) {
    if (!isLive(window)) return false;
    bool wasVisible = window->visible;
    bool show = command != SHOW_HIDE;
    // No change means no messages; the result is the earlier visibility in either case.
    if (show == wasVisible) return wasVisible;
    window->visible = show;
    send(window, MSG_SHOWWINDOW, show ? 1 : 0, 0);
    // The MSG_SHOWWINDOW handler may have destroyed the window.
    if (!isLive(window)) return wasVisible;
    backend_->setNativeVisible(*window, show);
    // Marked as neither moved nor sized, so the default procedure does not turn it into MSG_SIZE.
    sendPlacementChanged(window, WINDOWPOS_NOSIZE | WINDOWPOS_NOMOVE | (show ? WINDOWPOS_SHOWWINDOW : WINDOWPOS_HIDEWINDOW));
    return wasVisible;
}

bool WindowSystem::setWindowText(PlatformWindow* window, const char* text) {
    if (!isLive(window)) return false;
    window->title = text ? text : "";
    backend_->setNativeTitle(*window);
    return true;
}

bool WindowSystem::setWindowPos(PlatformWindow* window, int x, int y, int width, int height, unsigned flags) {
    if (!isLive(window)) return false;
    Rect outer = window->outer;
    if (!(flags & WINDOWPOS_NOMOVE)) {
        int w = outer.right - outer.left, h = outer.bottom - outer.top;
        // A move keeps the size: {10, 10, 110, 60} moved to (30, 40) becomes {30, 40, 130, 90}.
        outer = {x, y, x + w, y + h};
    }
    if (!(flags & WINDOWPOS_NOSIZE)) outer = {outer.left, outer.top, outer.left + std::max(width, 0), outer.top + std::max(height, 0)};
    window->outer = outer;
    Rect insets = backend_->frameInsets(window->style);
    window->clientWidth = std::max(0, outer.right - outer.left - insets.left - insets.right);
    window->clientHeight = std::max(0, outer.bottom - outer.top - insets.top - insets.bottom);
    // The stored rectangles are updated first, because the backend gets just the window and the
    // procedure reads them while handling the message sent next.
    backend_->setNativePlacement(*window);
    sendPlacementChanged(window, flags & (WINDOWPOS_NOSIZE | WINDOWPOS_NOMOVE));
    return true;
}

void WindowSystem::windowConfigured(PlatformWindow* window, const Rect& outer, int clientWidth, int clientHeight) {
    if (!isLive(window)) return;
    // The backend reports here what the window's placement has become. A report equal to the
    // stored state, such as the echo of setWindowPos, ends without a message.
    bool moved = outer.left != window->outer.left || outer.top != window->outer.top;
    bool sized = clientWidth != window->clientWidth || clientHeight != window->clientHeight ||
                 outer.right - outer.left != window->outer.right - window->outer.left ||
                 outer.bottom - outer.top != window->outer.bottom - window->outer.top;
    if (!moved && !sized) return;
    window->outer = outer;
    window->clientWidth = clientWidth;
    window->clientHeight = clientHeight;
    sendPlacementChanged(window, (moved ? 0 : WINDOWPOS_NOMOVE) | (sized ? 0 : WINDOWPOS_NOSIZE));
}

void WindowSystem::closeRequested(PlatformWindow* window) {
    // Only asks: the window stays until the program handles the message, and the default procedure
    // then destroys it.
    if (isLive(window)) enqueue(window, MSG_CLOSE, 0, 0);
}

// ---- the queue -----------------------------------------------------------------------------

void WindowSystem::enqueue(PlatformWindow* window, unsigned message, WParam wParam, LParam lParam) {
    // Time and pointer position are stamped now, so they describe the moment of queueing and not
    // of reading.
    Point pt = backend_->messagePoint();
    queue_.push_back({window, message, wParam, lParam, messageTime(), pt});
}

bool WindowSystem::post(PlatformWindow* window, unsigned message, WParam wParam, LParam lParam) {
    // A null window is allowed and queues a message for no window; peek returns it only when no
    // window is asked for.
    if (window && !isLive(window)) {
        lastError_ = PLATFORM_ERROR_INVALID_WINDOW_HANDLE;
        return false;
    }
    enqueue(window, message, wParam, lParam);
    return true;
}

void WindowSystem::postQuit(int exitCode) {
    // A flag and not a queue entry, so a second call before the quit is read simply replaces the
    // exit code.
    quitPending_ = true;
    quitCode_ = exitCode;
}

bool WindowSystem::peek(Message& message, PlatformWindow* window, unsigned filterMin, unsigned filterMax,
                        bool remove) {
    auto takeQueued = [&]() {
        // Takes the oldest match and leaves the messages it skips in place, so their order holds
        // for a later call with another filter.
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            if (window && it->window != window) continue;
            if (!inRange(it->message, filterMin, filterMax)) continue;
            message = *it;
            if (remove) queue_.erase(it);
            return true;
        }
        return false;
    };
    if (takeQueued()) return true;
    // Win32 returns WM_QUIT once the posted messages are gone, before any further input.
    if (quitPending_ && !window && inRange(MSG_QUIT, filterMin, filterMax)) {
        // A caller that asks for one window's messages does not get here, so the main loop must
        // peek with a null window to see the quit.
        message = {nullptr, MSG_QUIT, WParam(quitCode_), 0, messageTime(), backend_->cursorPosition()};
        if (remove) quitPending_ = false;
        return true;
    }
    // The backend is pumped only when nothing queued matched. The pointer position gathered
    // meanwhile is then queued, and the queue is searched once more.
    backend_->pumpEvents(*this);
    flushPointer();
    return takeQueued();
}

LResult WindowSystem::send(PlatformWindow* window, unsigned message, WParam wParam, LParam lParam) {
    if (!isLive(window)) {
        lastError_ = PLATFORM_ERROR_INVALID_WINDOW_HANDLE;
        return 0;
    }
    // The procedure may destroy the window before it returns, so the pointer is not to be trusted
    // afterwards.
    return window->windowProc(window, message, wParam, lParam);
}

// ---- input ---------------------------------------------------------------------------------

void WindowSystem::pointerMoved(PlatformWindow* window, int clientX, int clientY, unsigned keyFlags) {
    if (!isLive(window)) return;
    // Overwrites the position not yet queued, so ten moves in one pump give a single MSG_MOUSEMOVE
    // with the last position.
    pendingMove_ = {window, clientX, clientY, keyFlags, true};
}

void WindowSystem::flushPointer() {
    if (!pendingMove_.pending) return;
    PendingMove move = pendingMove_;
    pendingMove_ = {};
    if (!isLive(move.window)) return;
    // Compared in screen coordinates, so a window sliding under a resting pointer causes no
    // message. Client (20, 10) at origin (100, 100) and client (15, 10) at origin (105, 100) are
    // both (120, 110).
    Point screen{move.x, move.y};
    Point origin = backend_->clientOrigin(*move.window);
    screen.x += origin.x;
    screen.y += origin.y;
    // Win32 posts a movement message only when the pointer really moved.
    if (move.window == lastMoveWindow_ && screen.x == lastMoveScreen_.x && screen.y == lastMoveScreen_.y) return;
    lastMoveWindow_ = move.window;
    lastMoveScreen_ = screen;
    enqueue(move.window, MSG_MOUSEMOVE, move.keyFlags, pointToLParam(move.x, move.y));
}

void WindowSystem::mouseInput(PlatformWindow* window, unsigned message, WParam wParam, LParam lParam) {
    if (!isLive(window)) return;
    // Queues the waiting move first, so the program sees the pointer arrive before the button or
    // wheel acts there.
    flushPointer();
    enqueue(window, message, wParam, lParam);
}

void WindowSystem::keyInput(PlatformWindow* window, unsigned physicalKey, unsigned vk, unsigned scanCode, bool extended,
                            bool pressed, bool altHeld, bool ctrlHeld, unsigned repeatCount) {
    // physicalKey indexes the 512 entries of keyDown_, and a virtual key must lie in 1 to 255;
    // anything else is ignored.
    if (vk == 0 || vk > 0xFF || physicalKey >= 512 || !isLive(window)) return;
    bool wasDown = keyDown_[physicalKey];
    if (!pressed && !wasDown) return;  // a release we never saw pressed (focus came later)
    keyDown_[physicalKey] = pressed;
    // Win32: with Alt down (and Ctrl up, else it is AltGr) keys are system keys; Alt itself and F10
    // are system keys too. The context code (bit 29) says whether Alt is held.
    bool system = (altHeld && !ctrlHeld) || vk == VKEY_F10 || (vk == VKEY_MENU && !ctrlHeld);
    unsigned message = pressed ? (system ? MSG_SYSKEYDOWN : MSG_KEYDOWN) : (system ? MSG_SYSKEYUP : MSG_KEYUP);
    // Kept apart from system: F10 pressed alone is a system key, but its context bit stays clear.
    bool contextAlt = altHeld && !ctrlHeld;
    // The repeat count is limited to 16 bits: 0 becomes 1 and 70000 becomes 65535. A release
    // counts as 1.
    unsigned count = pressed ? std::clamp(repeatCount, 1u, 0xFFFFu) : 1;
    // The previous-state argument is true for each release and for a press of a key already down,
    // which is how a program recognises auto-repeat.
    LParam lParam = makeKeyLParam(count, scanCode, extended, contextAlt, pressed ? wasDown : true, !pressed);
    flushPointer();
    enqueue(window, message, vk, lParam);
}

void WindowSystem::forgetReleasedKeys(const bool (&downNow)[512]) {
    // Clears keys but does not set any, and queues no release. The next press of such a key then
    // counts as a first one, and a late release is ignored.
    for (int key = 0; key < 512; ++key)
        if (!downNow[key]) keyDown_[key] = false;
}

// ---- cursor --------------------------------------------------------------------------------

int WindowSystem::showCursor(bool show) {
    cursorCounter_ += show ? 1 : -1;
    // Hidden only below zero, so hides and shows must balance: from 0, two hides give -2, and one
    // show gives -1 with the cursor still hidden.
    backend_->setCursorHidden(cursorCounter_ < 0);
    return cursorCounter_;
}

// ---- clipboard -----------------------------------------------------------------------------

bool WindowSystem::openClipboard(PlatformWindow* owner) {
    // One opening at a time: a second call fails until closeClipboard, even for the same owner.
    if (clipboardOpen_ || clipboardBusy_) return false;
    if (owner && !isLive(owner)) return false;
    clipboardOpen_ = true;
    clipboardOpener_ = owner;
    return true;
}

bool WindowSystem::emptyClipboard() {
    if (!clipboardOpen_) {
        lastError_ = PLATFORM_ERROR_CLIPBOARD_NOT_OPEN;
        return false;
    }
    // Emptying publishes an empty text at once; it does not wait for closeClipboard.
    return backend_->publishClipboardText(clipboardOpener_, std::string());
}

bool WindowSystem::setClipboardText(const std::string& text) {
    if (!clipboardOpen_) {
        lastError_ = PLATFORM_ERROR_CLIPBOARD_NOT_OPEN;
        return false;
    }
    return backend_->publishClipboardText(clipboardOpener_, text);
}

bool WindowSystem::closeClipboard() {
    if (!clipboardOpen_) {
        lastError_ = PLATFORM_ERROR_CLIPBOARD_NOT_OPEN;
        return false;
    }
    clipboardOpen_ = false;
    clipboardOpener_ = nullptr;
    return true;
}

// ---- GL ------------------------------------------------------------------------------------

GLContextHandle WindowSystem::createContext(PlatformDC* dc) {
    // The pixel format must be set first, since the native context is made for the window's
    // format.
    if (!dc || !isLive(dc->window) || dc->window->pixelFormat == 0) return nullptr;
    void* native = nullptr;
    {
        // The driver starts its worker threads here; they must not inherit the main thread's pinning.
        DriverThreadsUnpinned unpinned;
        native = backend_->createNativeContext(*dc->window);
    }
    if (!native) return nullptr;
    // Each context is a separate allocation, so the handle given out stays good when contexts_
    // grows.
    contexts_.push_back(std::make_unique<PlatformGLContext>());
    contexts_.back()->native = native;
    contexts_.back()->createdFor = dc->window;
    return contexts_.back().get();
}

bool WindowSystem::makeCurrent(PlatformDC* dc, PlatformGLContext* context) {
    if (!context) {
        backend_->makeNativeCurrent(nullptr, nullptr);
        currentContext_ = nullptr;
        currentDC_ = nullptr;
        return true;
    }
    // Compares addresses without reading through the handle, so one that was already deleted is
    // refused.
    bool known = std::any_of(contexts_.begin(), contexts_.end(), [context](auto& c) { return c.get() == context; });
    if (!known || !dc || !isLive(dc->window) || dc->window->pixelFormat == 0) return false;
    {
        // A driver may start threads at the first binding too (Mesa's glthread, for one).
        DriverThreadsUnpinned unpinned;
        if (!backend_->makeNativeCurrent(dc->window, context->native)) return false;
    }
    // Recorded only after the backend has bound the context; after a failure the previous pair
    // stays on record.
    currentContext_ = context;
    currentDC_ = dc;
    return true;
}

bool WindowSystem::deleteContext(PlatformGLContext* context, bool unused) {
    auto it = std::find_if(contexts_.begin(), contexts_.end(), [context](auto& c) { return c.get() == context; });
    if (it == contexts_.end()) return false;
    // Unbinds before the native context goes, so currentContext_ does not point to a deleted
    // object.
    if (currentContext_ == context) makeCurrent(nullptr, nullptr);
    if (unused) backend_->retireUnusedNativeContext(context->native);
    else backend_->deleteNativeContext(context->native);
    contexts_.erase(it);
    return true;
}

// ---- display modes -------------------------------------------------------------------------

long WindowSystem::changeDisplayMode(int deviceIndex, const DisplayMode* mode) {
    long result = backend_->changeDisplayMode(deviceIndex, mode);
    auto it = std::find(changedDevices_.begin(), changedDevices_.end(), deviceIndex);
    if (result == DISPLAY_CHANGE_SUCCESSFUL) {
        // Remembers which devices the program has changed, each once. A successful return to the
        // device's own mode takes it off the list, so restoreDisplayModes leaves it alone.
        if (mode && it == changedDevices_.end()) changedDevices_.push_back(deviceIndex);
        if (!mode && it != changedDevices_.end()) changedDevices_.erase(it);
    }
    return result;
}

void WindowSystem::restoreDisplayModes() {
    // Goes straight to the backend, because this class's changeDisplayMode would erase from the
    // list while the loop walks it. Once cleared, a second call does nothing.
    for (int device : changedDevices_) backend_->changeDisplayMode(device, nullptr);
    changedDevices_.clear();
}

// Splits at each newline and drops a carriage return before it: "a\r\nb" gives "a" and "b". The
// end of the text closes a line too, so "a\n" gives "a" and an empty line, and an empty text gives
// one empty line. text must not be null.
std::vector<std::string> messageBoxLines(const char* text) {
    std::vector<std::string> lines;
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
    return lines;
}
