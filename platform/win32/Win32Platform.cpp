// The win32 backend: backend choice, last error, the cursor, the clipboard and message boxes.
// Win32 needs no start-up; platformInit(Win32) only records the choice, and platformShutdown
// destroys what the program left behind and puts back a changed display mode.
#include "platform/win32/Win32Internal.h"

#include <cstdio>
#include <cstring>

namespace {

bool initialized = false;

}  // namespace

bool platformInit(PlatformBackend backend) {
    platformShutdown();
    if (backend != PlatformBackend::Win32) {
        std::fprintf(stderr, "platform: the %s backend is not part of this build (Windows: win32 only)\n",
                     backend == PlatformBackend::X11 ? "x11" : backend == PlatformBackend::Wayland ? "wayland" : "headless");
        return false;
    }
    initialized = true;
    return true;
}

bool platformBackendFromEnvironment(PlatformBackend& backend) {
    backend = PlatformBackend::Win32;
    return true;
}

void platformShutdown() {
    if (!initialized) return;
    win32DeleteRemainingContexts();
    win32DestroyRemainingWindows();
    win32RestoreDisplayModes();
    initialized = false;
}

// A Windows desktop does not go away under its programs: the handler is kept, never called.
void setDisplayLostHandler(DisplayLostHandler) {}

PlatformBackend platformBackend() { return initialized ? PlatformBackend::Win32 : PlatformBackend::Headless; }
bool platformIsInitialized() { return initialized; }

unsigned platformLastError() { return unsigned(GetLastError()); }

// ---- cursor --------------------------------------------------------------------------------

bool getCursorPos(Point& point) {
    POINT p;
    if (!GetCursorPos(&p)) return false;
    point = {int(p.x), int(p.y)};
    return true;
}

bool setCursorPos(int x, int y) { return SetCursorPos(x, y) != 0; }

int showCursor(bool show) { return ShowCursor(show ? TRUE : FALSE); }

// ---- clipboard -----------------------------------------------------------------------------

bool openClipboard(WindowHandle owner) { return OpenClipboard(nativeWindow(owner)) != 0; }
bool emptyClipboard() { return EmptyClipboard() != 0; }

bool setClipboardText(const char* text, std::ptrdiff_t length) {
    if (!text) return false;
    std::size_t n = length < 0 ? std::strlen(text) : std::size_t(length);
    // The clipboard takes movable global memory and owns it once SetClipboardData succeeds.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, n + 1);
    if (!memory) return false;
    char* data = static_cast<char*>(GlobalLock(memory));
    if (!data) {
        GlobalFree(memory);
        return false;
    }
    std::memcpy(data, text, n);
    data[n] = 0;
    GlobalUnlock(memory);
    if (!SetClipboardData(CF_TEXT, memory)) {
        GlobalFree(memory);
        return false;
    }
    return true;
}

bool closeClipboard() { return CloseClipboard() != 0; }

// ---- message box ---------------------------------------------------------------------------

int messageBox(WindowHandle owner, const char* text, const char* caption, unsigned flags) {
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "Error", text ? text : "");
    std::fflush(stderr);
    return MessageBoxA(nativeWindow(owner), text ? text : "", caption ? caption : "Error", flags);
}

void showErrorBox(const char* text) {
    MessageBoxA(nullptr, text ? text : "", "Error", MB_OK | MB_ICONERROR);
}
