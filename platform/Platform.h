// The operating-system layer of Velmo: windows and messages, keyboard and mouse, the cursor,
// monitors and display modes, pixel formats and OpenGL contexts, clipboard, message boxes, the
// settings registry and process services.
//
// The shapes are Win32's (a window procedure fed by a non-blocking message pump, wParam/lParam
// packed as Win32 packs them, virtual-key codes, pixel-format descriptors and WGL attribute lists,
// registry keys and values) so the framework above is written exactly as for Windows; the names are
// our own. Constants keep Win32's numeric values. Nothing here names X11, Wayland, GLX, EGL or
// windows.h: the backends (platform/x11, platform/wayland, platform/headless, platform/win32) hide
// them. On the win32 backend the opaque handles are the Win32 handles themselves (HWND, HDC, HGLRC,
// HKEY).
//
// One backend is chosen at run time with platformInit(); every other call goes to it.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Backend choice

enum class PlatformBackend {
    Headless,  // a virtual screen driven by the program (tests, offscreen capture); EGL for GL
    X11,       // Xlib + GLX + XRandR on the display named by $DISPLAY
    Win32,     // user32, gdi32, WGL, advapi32: the only backend of Windows builds, absent from Linux ones
    Wayland,   // libwayland-client + EGL + xkbcommon on the compositor named by $WAYLAND_DISPLAY
    Web,       // a page's canvas, WebGL 2 and the browser's events (Emscripten): the only backend of web builds
};

// The backend a program started by a user runs on: $VELMO_PLATFORM (wayland, x11 or headless)
// when set; else wayland where $WAYLAND_DISPLAY is set and the build has that backend; else x11.
// Windows builds: always win32; web builds: always web. False (with a message on stderr) for an unknown $VELMO_PLATFORM.
bool platformBackendFromEnvironment(PlatformBackend& backend);

// Starts the chosen backend; false (with a reason on stderr) if it can't start, e.g. no X display.
// Calling it again while a backend runs shuts that one down first.
bool platformInit(PlatformBackend backend);
// Destroys what is left (windows, contexts), restores a changed display mode, closes the display.
void platformShutdown();
// Losing the display, the X server or the Wayland compositor ending under the program: the backend
// calls the handler once, from inside the call that noticed it, with what was lost ("the X
// server"); nothing of the window system may be used any more. A handler that returns lets the
// backend go on as it would without one (X11: Xlib ends the process with exit code 1; wayland:
// every window is asked to close). Never called on Windows. Null removes it.
using DisplayLostHandler = void (*)(const char* what);
void setDisplayLostHandler(DisplayLostHandler handler);  // null removes it

// The running backend; Headless before platformInit.
PlatformBackend platformBackend();
bool platformIsInitialized();  // between a successful platformInit and platformShutdown

// ---------------------------------------------------------------------------------------------
// Basic types

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

struct PlatformWindow;     // opaque
struct PlatformDC;         // opaque
struct PlatformGLContext;  // opaque
struct PlatformRegKey;     // opaque

using WindowHandle = PlatformWindow*;
using DeviceContextHandle = PlatformDC*;
using GLContextHandle = PlatformGLContext*;
using RegistryKeyHandle = PlatformRegKey*;
// The module instance of Win32's entry point; one per process here, only passed along.
using InstanceHandle = void*;

struct Point {
    int x, y;
};
struct Rect {
    int left, top, right, bottom;
};

// ---------------------------------------------------------------------------------------------
// wParam / lParam packing, exactly as Win32 packs them

constexpr unsigned loWord(std::uintptr_t v) { return unsigned(v & 0xFFFF); }  // bits 0-15
constexpr unsigned hiWord(std::uintptr_t v) { return unsigned((v >> 16) & 0xFFFF); }  // bits 16-31
constexpr LParam makeLParam(unsigned lo, unsigned hi) { return LParam(std::int32_t((hi & 0xFFFF) << 16 | (lo & 0xFFFF))); }  // lo in bits 0-15, hi in 16-31
constexpr WParam makeWParam(unsigned lo, unsigned hi) { return WParam(std::uint32_t((hi & 0xFFFF) << 16 | (lo & 0xFFFF))); }  // lo in bits 0-15, hi in 16-31
// Mouse coordinates as the window procedure decodes them: x from the low word, y from the high
// word, each as a signed 16-bit number (GET_X_LPARAM / GET_Y_LPARAM).
constexpr int lParamX(LParam lp) { return int(std::int16_t(lp & 0xFFFF)); }
constexpr int lParamY(LParam lp) { return int(std::int16_t((lp >> 16) & 0xFFFF)); }  // signed y, bits 16-31
constexpr LParam pointToLParam(int x, int y) { return makeLParam(unsigned(x), unsigned(y)); }  // x and y packed as a mouse message packs them
// Wheel: the signed delta in the high word of wParam, key-state flags in the low word.
constexpr int wheelDelta(WParam wp) { return int(std::int16_t((wp >> 16) & 0xFFFF)); }
constexpr WParam makeWheelWParam(int delta, unsigned keyFlags) { return makeWParam(keyFlags, unsigned(delta)); }  // delta in the high word
constexpr int WHEEL_DELTA = 120;

// Key-message lParam: repeat count (bits 0-15), scan code (16-23), extended key (24), context code
// = Alt held (29), previous key state = was down (30), transition state = being released (31).
constexpr unsigned KEY_LPARAM_EXTENDED = 1u << 24;
constexpr unsigned KEY_LPARAM_ALT = 1u << 29;
constexpr unsigned KEY_LPARAM_PREVIOUS_DOWN = 1u << 30;
constexpr unsigned KEY_LPARAM_RELEASED = 1u << 31;
constexpr LParam makeKeyLParam(unsigned repeat, unsigned scanCode, bool extended, bool altHeld, bool wasDown, bool released) {
    return LParam(std::int32_t((repeat & 0xFFFF) | (scanCode & 0xFF) << 16 | (extended ? KEY_LPARAM_EXTENDED : 0) |
                               (altHeld ? KEY_LPARAM_ALT : 0) | (wasDown ? KEY_LPARAM_PREVIOUS_DOWN : 0) |
                               (released ? KEY_LPARAM_RELEASED : 0)));
}
constexpr bool keyLParamAlt(LParam lp) { return (std::uint32_t(lp) & KEY_LPARAM_ALT) != 0; }
constexpr bool keyLParamWasDown(LParam lp) { return (std::uint32_t(lp) & KEY_LPARAM_PREVIOUS_DOWN) != 0; }

// Mouse-message wParam key-state flags (MK_*).
constexpr unsigned MOUSE_KEY_LBUTTON = 0x0001;
constexpr unsigned MOUSE_KEY_RBUTTON = 0x0002;
constexpr unsigned MOUSE_KEY_SHIFT = 0x0004;
constexpr unsigned MOUSE_KEY_CONTROL = 0x0008;
constexpr unsigned MOUSE_KEY_MBUTTON = 0x0010;

// ---------------------------------------------------------------------------------------------
// Messages (Win32 values)

constexpr unsigned MSG_NULL = 0x0000;
constexpr unsigned MSG_CREATE = 0x0001;            // lParam: const CreateParams*
constexpr unsigned MSG_DESTROY = 0x0002;
constexpr unsigned MSG_MOVE = 0x0003;              // lParam: client origin, screen coordinates
constexpr unsigned MSG_SIZE = 0x0005;              // wParam: SIZE_*, lParam: client width | height << 16
constexpr unsigned MSG_SETFOCUS = 0x0007;
constexpr unsigned MSG_KILLFOCUS = 0x0008;
constexpr unsigned MSG_CLOSE = 0x0010;
constexpr unsigned MSG_QUIT = 0x0012;              // wParam: exit code
constexpr unsigned MSG_SHOWWINDOW = 0x0018;        // wParam: shown
constexpr unsigned MSG_WINDOWPOSCHANGED = 0x0047;  // lParam: const WindowPos*
constexpr unsigned MSG_KEYDOWN = 0x0100;           // wParam: virtual key, lParam: makeKeyLParam
constexpr unsigned MSG_KEYUP = 0x0101;
constexpr unsigned MSG_SYSKEYDOWN = 0x0104;
constexpr unsigned MSG_SYSKEYUP = 0x0105;
constexpr unsigned MSG_MOUSEMOVE = 0x0200;         // wParam: MOUSE_KEY_*, lParam: client x | y << 16
constexpr unsigned MSG_LBUTTONDOWN = 0x0201;
constexpr unsigned MSG_LBUTTONUP = 0x0202;
constexpr unsigned MSG_RBUTTONDOWN = 0x0204;
constexpr unsigned MSG_RBUTTONUP = 0x0205;
constexpr unsigned MSG_MBUTTONDOWN = 0x0207;
constexpr unsigned MSG_MBUTTONUP = 0x0208;
constexpr unsigned MSG_MOUSEWHEEL = 0x020A;        // wParam: wheel delta << 16 | MOUSE_KEY_*, lParam: SCREEN x | y << 16
constexpr unsigned MSG_USER = 0x0400;

// MSG_SIZE wParam.
constexpr unsigned SIZE_RESTORED = 0;
constexpr unsigned SIZE_MINIMIZED = 1;
constexpr unsigned SIZE_MAXIMIZED = 2;

// MSG_WINDOWPOSCHANGED: the new placement (outer rectangle) and what changed.
struct WindowPos {
    WindowHandle window;
    int x, y, width, height;  // outer rectangle, screen coordinates
    unsigned flags;           // WINDOWPOS_*
};
constexpr unsigned WINDOWPOS_NOSIZE = 0x0001;
constexpr unsigned WINDOWPOS_NOMOVE = 0x0002;
constexpr unsigned WINDOWPOS_SHOWWINDOW = 0x0040;
constexpr unsigned WINDOWPOS_HIDEWINDOW = 0x0080;

struct Message {
    WindowHandle window;  // null for thread messages (quit)
    unsigned message;
    WParam wParam;
    LParam lParam;
    std::uint32_t time;   // milliseconds
    Point pt;             // cursor position when posted, screen coordinates
};

// ---------------------------------------------------------------------------------------------
// Window classes and windows

using WindowProc = LResult (*)(WindowHandle window, unsigned message, WParam wParam, LParam lParam);

constexpr int ICON_NONE = 0;
constexpr int CURSOR_NONE = 0;
constexpr int CURSOR_ARROW = 32512;  // IDC_ARROW

struct WindowClass {
    unsigned style;          // class style (CS_*), kept for Win32; unused here
    WindowProc windowProc;   // required
    int classExtra, windowExtra;
    InstanceHandle instance;
    int iconResource;        // resource id of the executable's icon (Win32); ignored elsewhere
    int cursor;              // CURSOR_ARROW or CURSOR_NONE
    const void* background;  // must be null: the framework paints everything itself
    const char* menuName;    // must be null
    const char* className;   // required; compared case-insensitively, as Win32 does
};

// Window styles (WS_*).
constexpr unsigned WINDOW_STYLE_OVERLAPPED = 0x00000000;
constexpr unsigned WINDOW_STYLE_POPUP = 0x80000000;
constexpr unsigned WINDOW_STYLE_CHILD = 0x40000000;
constexpr unsigned WINDOW_STYLE_MINIMIZE = 0x20000000;
constexpr unsigned WINDOW_STYLE_VISIBLE = 0x10000000;
constexpr unsigned WINDOW_STYLE_CLIPSIBLINGS = 0x04000000;
constexpr unsigned WINDOW_STYLE_CLIPCHILDREN = 0x02000000;
constexpr unsigned WINDOW_STYLE_MAXIMIZE = 0x01000000;
constexpr unsigned WINDOW_STYLE_CAPTION = 0x00C00000;
constexpr unsigned WINDOW_STYLE_BORDER = 0x00800000;
constexpr unsigned WINDOW_STYLE_SYSMENU = 0x00080000;
constexpr unsigned WINDOW_STYLE_THICKFRAME = 0x00040000;
constexpr unsigned WINDOW_STYLE_MINIMIZEBOX = 0x00020000;
constexpr unsigned WINDOW_STYLE_MAXIMIZEBOX = 0x00010000;
constexpr unsigned WINDOW_STYLE_OVERLAPPEDWINDOW = 0x00CF0000;

// showWindow commands (SW_*).
constexpr int SHOW_HIDE = 0;
constexpr int SHOW_NORMAL = 1;
constexpr int SHOW_MINIMIZED = 2;
constexpr int SHOW_MAXIMIZED = 3;
constexpr int SHOW_SHOW = 5;

// MSG_CREATE lParam.
struct CreateParams {
    void* userParam;  // the createWindow argument
    InstanceHandle instance;
    const char* className;
    const char* title;
    unsigned style, exStyle;
    int x, y, width, height;  // outer rectangle as requested
};

// Last error of the calling thread (Win32 error codes).
constexpr unsigned PLATFORM_ERROR_SUCCESS = 0;
constexpr unsigned PLATFORM_ERROR_INVALID_PARAMETER = 87;
constexpr unsigned PLATFORM_ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr unsigned PLATFORM_ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr unsigned PLATFORM_ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr unsigned PLATFORM_ERROR_CLIPBOARD_NOT_OPEN = 1418;
constexpr unsigned PLATFORM_ERROR_NOT_SUPPORTED = 50;
unsigned platformLastError();  // the failed call's error code (GetLastError), 0 for none

// Registers a class; 0 on failure (see platformLastError: PLATFORM_ERROR_CLASS_ALREADY_EXISTS).
std::uint16_t registerWindowClass(const WindowClass& windowClass);
bool unregisterWindowClass(const char* className, InstanceHandle instance);  // false while windows of it exist

// Creates a top-level window. Before it returns, the window procedure receives MSG_CREATE and then
// MSG_SIZE with the client size (and, if the window becomes visible, MSG_SHOWWINDOW and
// MSG_WINDOWPOSCHANGED), synchronously, as Win32 sends them. width/height are the OUTER size; the
// client area is what adjustWindowRect would take away. Null if the class is unknown or the
// window procedure returns -1 for MSG_CREATE.
WindowHandle createWindow(unsigned exStyle, const char* className, const char* title, unsigned style, int x, int y,
                          int width, int height, WindowHandle parent, void* menu, InstanceHandle instance,
                          void* userParam);
// Sends MSG_DESTROY synchronously, then the window is gone. Messages still queued for it are dropped.
bool destroyWindow(WindowHandle window);
bool isWindow(WindowHandle window);  // a live window (not destroyed)
bool showWindow(WindowHandle window, int command);  // previous visibility
bool setWindowText(WindowHandle window, const char* text);  // the title, copied
// Copies the title (at most size-1 characters, zero-terminated); returns its length.
int getWindowText(WindowHandle window, char* buffer, int size);
bool getClientRect(WindowHandle window, Rect& rect);  // (0, 0, width, height)
bool getWindowRect(WindowHandle window, Rect& rect);  // outer rectangle, screen coordinates
// Moves/resizes (outer rectangle); sends MSG_WINDOWPOSCHANGED (and the default procedure MSG_SIZE).
bool setWindowPos(WindowHandle window, int x, int y, int width, int height, unsigned flags);
// Grows a client rectangle to the outer rectangle a window of this style has.
bool adjustWindowRect(Rect& rect, unsigned style, bool hasMenu);
bool clientToScreen(WindowHandle window, Point& point);  // client-area pixels to screen pixels, in place
bool screenToClient(WindowHandle window, Point& point);  // screen pixels to client-area pixels, in place
// The window procedure's fallback: MSG_CLOSE destroys the window, MSG_WINDOWPOSCHANGED sends
// MSG_SIZE when the size changed, everything else returns 0.
LResult defaultWindowProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam);

// ---------------------------------------------------------------------------------------------
// The message queue (one thread; nothing here ever blocks)

constexpr unsigned PEEK_NOREMOVE = 0x0000;
constexpr unsigned PEEK_REMOVE = 0x0001;

// Takes the next message for the window (null: any window, and thread messages) whose number lies
// in [filterMin, filterMax] (both 0: any). Pulls pending events from the OS first, without waiting:
// false when nothing is queued. Mouse movement is coalesced: at most one MSG_MOUSEMOVE per refill,
// from the latest pointer position, and only when it changed.
bool peekMessage(Message& message, WindowHandle window, unsigned filterMin, unsigned filterMax, unsigned removeFlags);
// Calls the window procedure of message.window; a message without a window is not dispatched.
LResult dispatchMessage(const Message& message);
// Calls the window procedure at once (Win32 SendMessage).
LResult sendMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam);
// Queues a message for the window (null: a thread message).
bool postMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam);
// Queues MSG_QUIT with the exit code; it is returned after every other queued message.
void postQuitMessage(int exitCode);

// ---------------------------------------------------------------------------------------------
// Virtual-key codes (Win32 VK_*)

constexpr unsigned VKEY_LBUTTON = 0x01;
constexpr unsigned VKEY_RBUTTON = 0x02;
constexpr unsigned VKEY_MBUTTON = 0x04;
constexpr unsigned VKEY_BACK = 0x08;
constexpr unsigned VKEY_TAB = 0x09;
constexpr unsigned VKEY_CLEAR = 0x0C;
constexpr unsigned VKEY_RETURN = 0x0D;
constexpr unsigned VKEY_SHIFT = 0x10;
constexpr unsigned VKEY_CONTROL = 0x11;
constexpr unsigned VKEY_MENU = 0x12;  // Alt
constexpr unsigned VKEY_PAUSE = 0x13;
constexpr unsigned VKEY_CAPITAL = 0x14;
constexpr unsigned VKEY_ESCAPE = 0x1B;
constexpr unsigned VKEY_SPACE = 0x20;
constexpr unsigned VKEY_PRIOR = 0x21;  // Page Up
constexpr unsigned VKEY_NEXT = 0x22;   // Page Down
constexpr unsigned VKEY_END = 0x23;
constexpr unsigned VKEY_HOME = 0x24;
constexpr unsigned VKEY_LEFT = 0x25;
constexpr unsigned VKEY_UP = 0x26;
constexpr unsigned VKEY_RIGHT = 0x27;
constexpr unsigned VKEY_DOWN = 0x28;
constexpr unsigned VKEY_SNAPSHOT = 0x2C;
constexpr unsigned VKEY_INSERT = 0x2D;
constexpr unsigned VKEY_DELETE = 0x2E;
constexpr unsigned VKEY_0 = 0x30;  // '0'..'9' are 0x30..0x39
constexpr unsigned VKEY_A = 0x41;  // 'A'..'Z' are 0x41..0x5A
constexpr unsigned VKEY_LWIN = 0x5B;
constexpr unsigned VKEY_RWIN = 0x5C;
constexpr unsigned VKEY_APPS = 0x5D;
constexpr unsigned VKEY_NUMPAD0 = 0x60;  // ..0x69
constexpr unsigned VKEY_MULTIPLY = 0x6A;
constexpr unsigned VKEY_ADD = 0x6B;
constexpr unsigned VKEY_SEPARATOR = 0x6C;
constexpr unsigned VKEY_SUBTRACT = 0x6D;
constexpr unsigned VKEY_DECIMAL = 0x6E;
constexpr unsigned VKEY_DIVIDE = 0x6F;
constexpr unsigned VKEY_F1 = 0x70;  // F1..F24 are 0x70..0x87
constexpr unsigned VKEY_F10 = 0x79;
constexpr unsigned VKEY_F12 = 0x7B;
constexpr unsigned VKEY_F24 = 0x87;
constexpr unsigned VKEY_NUMLOCK = 0x90;
constexpr unsigned VKEY_SCROLL = 0x91;
constexpr unsigned VKEY_LSHIFT = 0xA0;
constexpr unsigned VKEY_RSHIFT = 0xA1;
constexpr unsigned VKEY_LCONTROL = 0xA2;
constexpr unsigned VKEY_RCONTROL = 0xA3;
constexpr unsigned VKEY_LMENU = 0xA4;
constexpr unsigned VKEY_RMENU = 0xA5;
constexpr unsigned VKEY_OEM_1 = 0xBA;       // ;:
constexpr unsigned VKEY_OEM_PLUS = 0xBB;    // =+
constexpr unsigned VKEY_OEM_COMMA = 0xBC;   // ,<
constexpr unsigned VKEY_OEM_MINUS = 0xBD;   // -_
constexpr unsigned VKEY_OEM_PERIOD = 0xBE;  // .>
constexpr unsigned VKEY_OEM_2 = 0xBF;       // /?
constexpr unsigned VKEY_OEM_3 = 0xC0;       // `~
constexpr unsigned VKEY_OEM_4 = 0xDB;       // [{
constexpr unsigned VKEY_OEM_5 = 0xDC;       // \|
constexpr unsigned VKEY_OEM_6 = 0xDD;       // ]}
constexpr unsigned VKEY_OEM_7 = 0xDE;       // '"
constexpr unsigned VKEY_OEM_102 = 0xE2;     // the extra key beside left Shift on ISO keyboards

// Key messages carry VKEY_SHIFT/VKEY_CONTROL/VKEY_MENU for either side (the right Ctrl and Alt with
// the extended bit), as Win32 does. Keys pressed while Alt is held, Alt itself and F10 arrive as
// MSG_SYSKEYDOWN/MSG_SYSKEYUP. A held key repeats as further key-downs (previous-state bit set)
// and ends with one key-up.

// ---------------------------------------------------------------------------------------------
// Cursor

bool getCursorPos(Point& point);  // screen coordinates
// Moves the pointer (screen coordinates). Its movement message arrives later through the queue.
bool setCursorPos(int x, int y);
// Win32 ShowCursor: adds +1 (show) or -1 (hide) to the display counter and returns the new value;
// the cursor is hidden over our windows while the counter is below 0. The counter starts at 0.
int showCursor(bool show);

// ---------------------------------------------------------------------------------------------
// Monitors, display devices and display modes

struct MonitorInfo {
    Rect monitor;    // the monitor's rectangle on the virtual screen
    Rect workArea;   // the part not covered by panels (the monitor when unknown)
    bool primary;
    char deviceName[32];  // the display device showing it (same index order)
};
// Monitors in the system's order (the primary first); false past the end.
bool enumMonitors(int index, MonitorInfo& info);
int monitorCount();  // monitors in system order, the primary first

constexpr unsigned DISPLAY_DEVICE_ATTACHED_TO_DESKTOP = 0x00000001;
constexpr unsigned DISPLAY_DEVICE_PRIMARY_DEVICE = 0x00000004;
struct DisplayDevice {
    char deviceName[32];     // passed to the mode functions
    char deviceString[128];  // human-readable
    unsigned stateFlags;     // DISPLAY_DEVICE_*
};
// Display devices by index (Win32 EnumDisplayDevices with a null device, flags 0); false past the end.
bool enumDisplayDevices(int index, DisplayDevice& device);

// Valid-field bits of DisplayMode (DM_*).
constexpr unsigned DISPLAY_MODE_BITSPERPEL = 0x00040000;
constexpr unsigned DISPLAY_MODE_PELSWIDTH = 0x00080000;
constexpr unsigned DISPLAY_MODE_PELSHEIGHT = 0x00100000;
constexpr unsigned DISPLAY_MODE_DISPLAYFREQUENCY = 0x00400000;
struct DisplayMode {
    unsigned fields;  // DISPLAY_MODE_* of the members that are set
    int bitsPerPixel;
    int width, height;
    int frequency;  // Hz, rounded
};
constexpr int ENUM_CURRENT_SETTINGS = -1;
constexpr int ENUM_REGISTRY_SETTINGS = -2;
// Modes of a display device from index 0 until false; also the current/registered mode.
// A null device name means the primary device.
bool enumDisplaySettings(const char* deviceName, int modeIndex, DisplayMode& mode);

// changeDisplaySettings flags and results (CDS_*, DISP_CHANGE_*).
constexpr unsigned CHANGE_DISPLAY_FULLSCREEN = 0x00000004;
constexpr long DISPLAY_CHANGE_SUCCESSFUL = 0;
constexpr long DISPLAY_CHANGE_FAILED = -1;
constexpr long DISPLAY_CHANGE_BADMODE = -2;
// Switches the device to the mode temporarily (CHANGE_DISPLAY_FULLSCREEN); a null mode restores
// the registered mode. A mode left changed is restored by platformShutdown and on SIGINT/SIGTERM
// and normal or error exit.
long changeDisplaySettings(const char* deviceName, const DisplayMode* mode, unsigned flags);

// ---------------------------------------------------------------------------------------------
// Device contexts, pixel formats and OpenGL contexts

DeviceContextHandle getDC(WindowHandle window);  // the window's drawing context (null on failure)
bool releaseDC(WindowHandle window, DeviceContextHandle dc);  // hands back what getDC gave

// PIXELFORMATDESCRIPTOR flags and types (PFD_*).
constexpr unsigned PIXEL_DOUBLEBUFFER = 0x00000001;
constexpr unsigned PIXEL_STEREO = 0x00000002;
constexpr unsigned PIXEL_DRAW_TO_WINDOW = 0x00000004;
constexpr unsigned PIXEL_DRAW_TO_BITMAP = 0x00000008;
constexpr unsigned PIXEL_SUPPORT_GDI = 0x00000010;
constexpr unsigned PIXEL_SUPPORT_OPENGL = 0x00000020;
constexpr unsigned PIXEL_GENERIC_FORMAT = 0x00000040;
constexpr unsigned char PIXEL_TYPE_RGBA = 0;
constexpr unsigned char PIXEL_TYPE_COLORINDEX = 1;

struct PixelFormatDescriptor {
    std::uint16_t size;  // 40, as Win32's record
    std::uint16_t version;  // 1
    std::uint32_t flags;    // PIXEL_*
    std::uint8_t pixelType;
    std::uint8_t colorBits;
    std::uint8_t redBits, redShift, greenBits, greenShift, blueBits, blueShift, alphaBits, alphaShift;
    std::uint8_t accumBits, accumRedBits, accumGreenBits, accumBlueBits, accumAlphaBits;
    std::uint8_t depthBits;
    std::uint8_t stencilBits;
    std::uint8_t auxBuffers;
    std::uint8_t layerType;
    std::uint8_t reserved;
    std::uint32_t layerMask, visibleMask, damageMask;
};

// The standard choice: the 1-based index of the format closest to the descriptor, 0 if none.
int choosePixelFormat(DeviceContextHandle dc, const PixelFormatDescriptor& descriptor);
// Fills the descriptor of a format (if out is not null); returns the number of formats, 0 on error.
int describePixelFormat(DeviceContextHandle dc, int format, PixelFormatDescriptor* out);
// Sets the format of the window once; a second, different format fails as on Win32.
bool setPixelFormat(DeviceContextHandle dc, int format, const PixelFormatDescriptor& descriptor);
int getPixelFormat(DeviceContextHandle dc);  // the format set on dc, 0 before setPixelFormat

// Pixel-format attributes (WGL_ARB_pixel_format / WGL_ARB_multisample values).
constexpr int PIXEL_ATTR_NUMBER_PIXEL_FORMATS = 0x2000;
constexpr int PIXEL_ATTR_DRAW_TO_WINDOW = 0x2001;
constexpr int PIXEL_ATTR_DRAW_TO_BITMAP = 0x2002;
constexpr int PIXEL_ATTR_ACCELERATION = 0x2003;
constexpr int PIXEL_ATTR_SUPPORT_OPENGL = 0x2010;
constexpr int PIXEL_ATTR_DOUBLE_BUFFER = 0x2011;
constexpr int PIXEL_ATTR_STEREO = 0x2012;
constexpr int PIXEL_ATTR_PIXEL_TYPE = 0x2013;
constexpr int PIXEL_ATTR_COLOR_BITS = 0x2014;
constexpr int PIXEL_ATTR_RED_BITS = 0x2015;
constexpr int PIXEL_ATTR_GREEN_BITS = 0x2017;
constexpr int PIXEL_ATTR_BLUE_BITS = 0x2019;
constexpr int PIXEL_ATTR_ALPHA_BITS = 0x201B;
constexpr int PIXEL_ATTR_DEPTH_BITS = 0x2022;
constexpr int PIXEL_ATTR_STENCIL_BITS = 0x2023;
constexpr int PIXEL_ATTR_NO_ACCELERATION = 0x2025;
constexpr int PIXEL_ATTR_GENERIC_ACCELERATION = 0x2026;
constexpr int PIXEL_ATTR_FULL_ACCELERATION = 0x2027;
constexpr int PIXEL_ATTR_TYPE_RGBA = 0x202B;
constexpr int PIXEL_ATTR_SAMPLE_BUFFERS = 0x2041;
constexpr int PIXEL_ATTR_SAMPLES = 0x2042;

// The extended choice (wglChoosePixelFormatARB): integer and float attribute lists of
// (attribute, value) pairs ended by 0 (either may be null); writes up to maxFormats matching
// 1-based format indices, best first, and their number. False on a malformed list or no context
// support; success with 0 formats when nothing matches.
bool choosePixelFormatExt(DeviceContextHandle dc, const int* intAttribs, const float* floatAttribs,
                          unsigned maxFormats, int* formats, unsigned* formatCount);
// Reads attributes of one format (wglGetPixelFormatAttribivARB); false for an unknown attribute.
bool getPixelFormatAttribs(DeviceContextHandle dc, int format, int layer, unsigned count, const int* attributes,
                           int* values);

// A compatibility-profile OpenGL context for the device context's pixel format (set first).
GLContextHandle createGLContext(DeviceContextHandle dc);
// Makes the context current on the device context; (null, null) releases the current one.
bool makeCurrent(DeviceContextHandle dc, GLContextHandle context);
bool deleteGLContext(GLContextHandle context);  // not current anywhere afterwards
// Deletes a context that was only made current and asked what it offers (no state set, no object
// made, nothing drawn), as a probe of the pixel-format extensions is: a backend may keep it and
// give it back from the next createGLContext for a window of the same pixel format, where it is
// a new context in every respect (its viewport and scissor box cover the new window when it is
// first made current). Not current anywhere afterwards.
bool deleteUnusedGLContext(GLContextHandle context);
GLContextHandle currentGLContext();  // the calling thread's, or null
DeviceContextHandle currentDC();  // the drawing context of the current context, or null
bool swapBuffers(DeviceContextHandle dc);  // shows the back buffer
// Any OpenGL entry point, and the WGL ones the platform offers (below); null if unknown.
void* getProcAddress(const char* name);
// The platform's extension list for the device context in WGL names, space-separated, e.g.
// "WGL_ARB_extensions_string WGL_ARB_pixel_format WGL_ARB_multisample WGL_EXT_swap_control".
// Valid while the backend runs.
const char* platformExtensionString(DeviceContextHandle dc);
// Vertical sync (WGL_EXT_swap_control); false where not supported.
bool setSwapInterval(int interval);
int getSwapInterval();  // frames per swap; 0 never waits

// getProcAddress serves these WGL entry points with Win32's signatures over our handle types, so
// an extension loader written for WGL finds them by name.
using GetExtensionsStringProc = const char* (*)(DeviceContextHandle dc);          // wglGetExtensionsStringARB
using GetExtensionsStringNoDCProc = const char* (*)();                            // wglGetExtensionsStringEXT
using ChoosePixelFormatProc = int (*)(DeviceContextHandle, const int*, const float*, unsigned, int*, unsigned*);  // wglChoosePixelFormatARB
using GetPixelFormatAttribivProc = int (*)(DeviceContextHandle, int, int, unsigned, const int*, int*);  // wglGetPixelFormatAttribivARB
using GetPixelFormatAttribfvProc = int (*)(DeviceContextHandle, int, int, unsigned, const int*, float*);  // wglGetPixelFormatAttribfvARB
using SwapIntervalProc = int (*)(int);   // wglSwapIntervalEXT
using GetSwapIntervalProc = int (*)();   // wglGetSwapIntervalEXT

// ---------------------------------------------------------------------------------------------
// Clipboard (plain text)

// Opens the clipboard for the window; false when another window has it open (busy).
bool openClipboard(WindowHandle owner);
bool emptyClipboard();  // and takes ownership for the window that opened it
// Puts the text (copied; length bytes, or up to the terminating zero if length is -1) on the
// clipboard as plain text. The clipboard must be open.
bool setClipboardText(const char* text, std::ptrdiff_t length = -1);
bool closeClipboard();  // ends what openClipboard began

// ---------------------------------------------------------------------------------------------
// Message box

constexpr unsigned MESSAGE_BOX_OK = 0x00000000;
constexpr unsigned MESSAGE_BOX_ICONERROR = 0x00000010;
constexpr int MESSAGE_BOX_RESULT_OK = 1;
// A modal box with the text and an OK button (Win32 MessageBox). The text is always written to
// stderr as "<caption>: <text>". Returns MESSAGE_BOX_RESULT_OK when dismissed.
int messageBox(WindowHandle owner, const char* text, const char* caption, unsigned flags);
// The box for the framework's error road (util's showErrorMessage handler): title "Error", error
// icon, no owner. It writes nothing to stderr, because showErrorMessage did that already.
void showErrorBox(const char* text);

// ---------------------------------------------------------------------------------------------
// Registry: current-user keys and their values. Linux: kept as .reg text files (one per key) under
// $XDG_CONFIG_HOME/velmo/registry/ (default ~/.config); what is set or deleted through a handle
// reaches the file together, in one atomic replacement, when the handle is closed.
// Windows: the real registry (HKEY_CURRENT_USER).

constexpr long REGISTRY_SUCCESS = 0;
constexpr long REGISTRY_FILE_NOT_FOUND = 2;
constexpr long REGISTRY_ACCESS_DENIED = 5;
constexpr long REGISTRY_INVALID_HANDLE = 6;
constexpr long REGISTRY_WRITE_FAULT = 29;
constexpr long REGISTRY_INVALID_PARAMETER = 87;
constexpr long REGISTRY_MORE_DATA = 234;
constexpr long REGISTRY_NO_MORE_ITEMS = 259;

// Value types (REG_*).
constexpr unsigned REGISTRY_NONE = 0;
constexpr unsigned REGISTRY_SZ = 1;
constexpr unsigned REGISTRY_EXPAND_SZ = 2;
constexpr unsigned REGISTRY_BINARY = 3;
constexpr unsigned REGISTRY_DWORD = 4;
constexpr unsigned REGISTRY_DWORD_BIG_ENDIAN = 5;
constexpr unsigned REGISTRY_MULTI_SZ = 7;
constexpr unsigned REGISTRY_QWORD = 11;

constexpr unsigned REGISTRY_OPTION_NON_VOLATILE = 0;
constexpr unsigned REGISTRY_READ = 0x20019;   // KEY_READ
constexpr unsigned REGISTRY_WRITE = 0x20006;  // KEY_WRITE
constexpr unsigned REGISTRY_ALL_ACCESS = 0xF003F;

// Root keys: only the current user's exists here.
RegistryKeyHandle const REGISTRY_CURRENT_USER = reinterpret_cast<RegistryKeyHandle>(std::uintptr_t(0x80000001));

// Opens an existing key (subKey like "SOFTWARE\\Velmo", matched case-insensitively).
long registryOpenKey(RegistryKeyHandle root, const char* subKey, unsigned access, RegistryKeyHandle* key);
// Opens or creates the key; created (if not null) tells which. keyClass is kept for Win32 only.
long registryCreateKey(RegistryKeyHandle root, const char* subKey, const char* keyClass, unsigned options,
                       unsigned access, RegistryKeyHandle* key, bool* created = nullptr);
// Value number index of the key: its name (nameLength in: buffer size including the zero; out:
// length without it), type and data (dataLength in: buffer size; out: bytes). Either buffer may be
// null to ask only for the rest. REGISTRY_NO_MORE_ITEMS past the end, REGISTRY_MORE_DATA if a
// buffer is too small.
long registryEnumValue(RegistryKeyHandle key, unsigned index, char* name, unsigned* nameLength, unsigned* type,
                       std::uint8_t* data, unsigned* dataLength);
// Reads a value by name (case-insensitive).
long registryQueryValue(RegistryKeyHandle key, const char* name, unsigned* type, std::uint8_t* data,
                        unsigned* dataLength);
// Writes a value (replacing one of the same name, whatever its type). Linux: seen at once through
// this handle, written to the key's file with the handle's other changes by registryCloseKey.
long registrySetValue(RegistryKeyHandle key, const char* name, unsigned type, const std::uint8_t* data,
                      unsigned dataLength);
long registryDeleteValue(RegistryKeyHandle key, const char* name);  // REGISTRY_SUCCESS or an error code
// Closes the handle. Linux: first writes the handle's changes (and a created key's file); a failed
// write is its result (REGISTRY_WRITE_FAULT, REGISTRY_ACCESS_DENIED for a file it can't read),
// and then none of them reached the file.
long registryCloseKey(RegistryKeyHandle key);
// The folder that holds the key files (for messages and tests); "HKEY_CURRENT_USER" on Windows.
const char* registryFolder();
// After a registry call of this thread that failed: the place it concerned (Linux: the key's file,
// or the folder that could not be made; Windows: the key) and why, in the system's words where it
// gave them ("Permission denied", "Is a directory", "No space left on device"). Empty texts when no
// call has failed; a later failure replaces them.
const char* registryFailurePlace();
const char* registryFailureReason();  // the system's reason for it ("Permission denied"), or ""

// ---------------------------------------------------------------------------------------------
// Process services

// The executable's full path (/proc/self/exe; GetModuleFileName); its length, 0 on failure or if
// it does not fit.
std::size_t getModuleFileName(char* buffer, std::size_t size);
// Path separator of module and folder paths on this system.
#ifdef _WIN32
constexpr char PATH_SEPARATOR = '\\';
#else
constexpr char PATH_SEPARATOR = '/';
#endif
std::size_t getCurrentDirectory(char* buffer, std::size_t size);  // the working folder into buffer; its length, 0 when it does not fit
bool setCurrentDirectory(const char* path);  // the working folder becomes path
// High-resolution monotonic counter and its ticks per second.
bool queryPerformanceCounter(std::int64_t* counter);
bool queryPerformanceFrequency(std::int64_t* frequency);  // counter ticks a second
// Restricts the calling thread to the first processor it is allowed to run on (Win32: mask 1).
bool pinThreadToFirstProcessor();
// Puts the calling thread below the program's other threads in the scheduler's order (work in the
// background that must not slow the thread it is done for); false where that can't be done.
bool lowerThreadPriority();
// The current user's desktop folder: the XDG DESKTOP user dir, else ~/Desktop if it exists, else
// $HOME (Windows: the shell's desktop folder, CSIDL_DESKTOPDIRECTORY). Not created. Its length, 0
// on failure or if it does not fit.
std::size_t getDesktopFolder(char* buffer, std::size_t size);
// The current user's folder for cached, re-creatable files: $XDG_CACHE_HOME, else ~/.cache
// (Windows: the local application data folder, CSIDL_LOCAL_APPDATA). Not created. Its length, 0
// on failure or if it does not fit.
std::size_t getUserCacheFolder(char* buffer, std::size_t size);
// Whether this process may create files in the folder (a read-only mount or missing rights: no).
bool isFolderWritable(const char* path);
// Creates the folder and any missing parents (private to the user where they are new); true if it
// is a folder afterwards.
bool createFolders(const char* path);
