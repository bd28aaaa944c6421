// Window classes, windows and the message queue on user32.
//
// Every class registered through the interface gets one shared native window procedure,
// windowProcShim, which finds the class's framework procedure and calls it with the message as
// Win32 delivered it. Two messages carry pointers to Win32 records whose layout differs from the
// interface's: WM_CREATE (CREATESTRUCT -> CreateParams) and WM_WINDOWPOSCHANGED (WINDOWPOS ->
// WindowPos); the shim hands the framework our record and remembers the native one, so that
// defaultWindowProc passes the original on to DefWindowProc. Messages the interface does not
// name (non-client, painting, activation, ...) never reach the framework procedure: they get
// Win32's default processing, exactly as on the other backends, where they don't exist.
#include "platform/win32/Win32Internal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

struct ClassEntry {
    ATOM atom;
    HINSTANCE instance;
    WindowProc proc;
};
std::vector<ClassEntry> classes;

// Windows of our classes that exist (WM_NCCREATE to WM_NCDESTROY), for platformShutdown.
std::unordered_set<HWND> liveWindows;
// Set while platformShutdown destroys leftovers: they go without messages to the framework, as
// a process's windows do when it ends.
bool destroyingQuietly = false;

// Our record handed to the framework in place of a native one, innermost first (sends nest).
struct Translation {
    const void* ours;
    LPARAM native;
    Translation* outer;
};
thread_local Translation* translations = nullptr;

struct TranslationScope {
    Translation entry;
    TranslationScope(const void* ours, LPARAM native) : entry{ours, native, translations} { translations = &entry; }
    ~TranslationScope() { translations = entry.outer; }
};

HINSTANCE instanceOrModule(InstanceHandle instance) {
    return instance ? static_cast<HINSTANCE>(instance) : GetModuleHandleA(nullptr);
}

// The framework procedure of the window's class, cached in the window's user data.
WindowProc frameworkProc(HWND window) {
    if (auto cached = reinterpret_cast<WindowProc>(GetWindowLongPtrA(window, GWLP_USERDATA))) return cached;
    ATOM atom = ATOM(GetClassWord(window, GCW_ATOM));
    for (const ClassEntry& entry : classes) {
        if (entry.atom != atom) continue;
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(entry.proc));
        return entry.proc;
    }
    return nullptr;
}

// The messages of the interface (Platform.h), which the framework procedure receives.
bool interfaceMessage(UINT message) {
    switch (message) {
        case WM_CREATE: case WM_DESTROY: case WM_MOVE: case WM_SIZE: case WM_SETFOCUS: case WM_KILLFOCUS:
        case WM_CLOSE: case WM_SHOWWINDOW: case WM_WINDOWPOSCHANGED:
        case WM_KEYDOWN: case WM_KEYUP: case WM_SYSKEYDOWN: case WM_SYSKEYUP:
        case WM_MOUSEMOVE: case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_RBUTTONDOWN: case WM_RBUTTONUP:
        case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_MOUSEWHEEL:
            return true;
        default:
            return message >= WM_USER;  // the program's own messages
    }
}

LRESULT CALLBACK windowProcShim(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) liveWindows.insert(window);
    if (message == WM_NCDESTROY) liveWindows.erase(window);
    WindowProc proc = destroyingQuietly || !interfaceMessage(message) ? nullptr : frameworkProc(window);
    if (!proc) return DefWindowProcA(window, message, wParam, lParam);

    WindowHandle handle = platformWindow(window);
    if (message == WM_CREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        CreateParams params{cs->lpCreateParams, cs->hInstance,
                            HIWORD(reinterpret_cast<UINT_PTR>(cs->lpszClass)) ? cs->lpszClass : "",
                            cs->lpszName ? cs->lpszName : "", unsigned(cs->style), unsigned(cs->dwExStyle),
                            cs->x, cs->y, cs->cx, cs->cy};
        TranslationScope scope(&params, lParam);
        return proc(handle, message, wParam, LParam(&params));
    }
    if (message == WM_WINDOWPOSCHANGED) {
        const auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
        WindowPos pos{platformWindow(wp->hwnd), wp->x, wp->y, wp->cx, wp->cy, unsigned(wp->flags)};
        TranslationScope scope(&pos, lParam);
        return proc(handle, message, wParam, LParam(&pos));
    }
    return proc(handle, message, wParam, LParam(lParam));
}

LPARAM nativeLParam(LParam lParam) {
    for (Translation* t = translations; t; t = t->outer)
        if (t->ours == reinterpret_cast<const void*>(lParam)) return t->native;
    return LPARAM(lParam);
}

Message fromNative(const MSG& msg) {
    return {platformWindow(msg.hwnd), unsigned(msg.message), WParam(msg.wParam), LParam(msg.lParam),
            std::uint32_t(msg.time), {int(msg.pt.x), int(msg.pt.y)}};
}

}  // namespace

// ---- bookkeeping for platformShutdown ------------------------------------------------------

void win32DestroyRemainingWindows() {
    destroyingQuietly = true;
    // Destroying a parent takes its children with it; ask again each time.
    while (!liveWindows.empty()) {
        HWND window = *liveWindows.begin();
        if (!DestroyWindow(window)) liveWindows.erase(window);  // another thread's window: not ours to end
    }
    destroyingQuietly = false;
}

// ---- classes -------------------------------------------------------------------------------

std::uint16_t registerWindowClass(const WindowClass& windowClass) {
    if (!windowClass.className || !windowClass.className[0] || !windowClass.windowProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    HINSTANCE instance = instanceOrModule(windowClass.instance);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = windowClass.style;
    wc.lpfnWndProc = windowProcShim;
    wc.cbClsExtra = windowClass.classExtra;
    wc.cbWndExtra = windowClass.windowExtra;
    wc.hInstance = instance;
    if (windowClass.iconResource != ICON_NONE) {
        // The executable's icon resource; a program without one gets the system's default.
        wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(windowClass.iconResource));
        wc.hIconSm = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(windowClass.iconResource), IMAGE_ICON,
                                                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    }
    if (windowClass.cursor != CURSOR_NONE) wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(windowClass.cursor));
    wc.hbrBackground = nullptr;  // the framework paints everything itself
    wc.lpszMenuName = windowClass.menuName;
    wc.lpszClassName = windowClass.className;
    ATOM atom = RegisterClassExA(&wc);
    if (atom) classes.push_back({atom, instance, windowClass.windowProc});
    return atom;
}

bool unregisterWindowClass(const char* className, InstanceHandle instance) {
    HINSTANCE module = instanceOrModule(instance);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    ATOM atom = className ? ATOM(GetClassInfoExA(module, className, &wc)) : 0;
    if (!UnregisterClassA(className, module)) return false;
    classes.erase(std::remove_if(classes.begin(), classes.end(),
                                 [&](const ClassEntry& e) { return e.atom == atom && e.instance == module; }),
                  classes.end());
    return true;
}

// ---- windows -------------------------------------------------------------------------------

WindowHandle createWindow(unsigned exStyle, const char* className, const char* title, unsigned style, int x, int y,
                          int width, int height, WindowHandle parent, void* menu, InstanceHandle instance,
                          void* userParam) {
    HWND window = CreateWindowExA(exStyle, className, title ? title : "", style, x, y, width, height,
                                  nativeWindow(parent), static_cast<HMENU>(menu), instanceOrModule(instance), userParam);
    return platformWindow(window);
}

bool destroyWindow(WindowHandle window) { return DestroyWindow(nativeWindow(window)) != 0; }
bool isWindow(WindowHandle window) { return window && IsWindow(nativeWindow(window)) != 0; }
bool showWindow(WindowHandle window, int command) { return ShowWindow(nativeWindow(window), command) != 0; }
bool setWindowText(WindowHandle window, const char* text) { return SetWindowTextA(nativeWindow(window), text ? text : "") != 0; }

int getWindowText(WindowHandle window, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    return GetWindowTextA(nativeWindow(window), buffer, size);
}

bool getClientRect(WindowHandle window, Rect& rect) {
    RECT r;
    if (!GetClientRect(nativeWindow(window), &r)) return false;
    rect = {int(r.left), int(r.top), int(r.right), int(r.bottom)};
    return true;
}

bool getWindowRect(WindowHandle window, Rect& rect) {
    RECT r;
    if (!GetWindowRect(nativeWindow(window), &r)) return false;
    rect = {int(r.left), int(r.top), int(r.right), int(r.bottom)};
    return true;
}

bool setWindowPos(WindowHandle window, int x, int y, int width, int height, unsigned flags) {
    // The interface has no stacking order: the window keeps its place in it.
    return SetWindowPos(nativeWindow(window), nullptr, x, y, width, height, flags | SWP_NOZORDER) != 0;
}

bool adjustWindowRect(Rect& rect, unsigned style, bool hasMenu) {
    RECT r{rect.left, rect.top, rect.right, rect.bottom};
    if (!AdjustWindowRect(&r, style, hasMenu ? TRUE : FALSE)) return false;
    rect = {int(r.left), int(r.top), int(r.right), int(r.bottom)};
    return true;
}

bool clientToScreen(WindowHandle window, Point& point) {
    POINT p{point.x, point.y};
    if (!ClientToScreen(nativeWindow(window), &p)) return false;
    point = {int(p.x), int(p.y)};
    return true;
}

bool screenToClient(WindowHandle window, Point& point) {
    POINT p{point.x, point.y};
    if (!ScreenToClient(nativeWindow(window), &p)) return false;
    point = {int(p.x), int(p.y)};
    return true;
}

LResult defaultWindowProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    return LResult(DefWindowProcA(nativeWindow(window), message, WPARAM(wParam), nativeLParam(lParam)));
}

// ---- the queue -----------------------------------------------------------------------------

bool peekMessage(Message& message, WindowHandle window, unsigned filterMin, unsigned filterMax, unsigned removeFlags) {
    MSG msg;
    if (!PeekMessageA(&msg, nativeWindow(window), filterMin, filterMax, removeFlags)) return false;
    message = fromNative(msg);
    return true;
}

LResult dispatchMessage(const Message& message) {
    if (!message.window) return 0;
    MSG msg{};
    msg.hwnd = nativeWindow(message.window);
    msg.message = message.message;
    msg.wParam = WPARAM(message.wParam);
    msg.lParam = LPARAM(message.lParam);
    msg.time = DWORD(message.time);
    msg.pt = {message.pt.x, message.pt.y};
    return LResult(DispatchMessageA(&msg));
}

LResult sendMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    return LResult(SendMessageA(nativeWindow(window), message, WPARAM(wParam), LPARAM(lParam)));
}

bool postMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    return PostMessageA(nativeWindow(window), message, WPARAM(wParam), LPARAM(lParam)) != 0;
}

void postQuitMessage(int exitCode) { PostQuitMessage(exitCode); }
