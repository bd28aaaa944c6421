// What the files of the win32 backend share: windows.h, and the conversions between the
// interface's opaque handles and Win32's own. The interface's handles ARE the Win32 handles
// (a WindowHandle is the HWND, a DeviceContextHandle the HDC, a GLContextHandle the HGLRC, a
// RegistryKeyHandle the HKEY), so nothing is looked up and the values can be given to any Win32
// call. Only this folder includes windows.h.
#pragma once

// The interface first: windows.h defines some of its constant names as macros (with the same
// values); they are removed again below so that the interface's typed constants stand.
#include "platform/Platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef WHEEL_DELTA
#undef SIZE_RESTORED
#undef SIZE_MINIMIZED
#undef SIZE_MAXIMIZED
#undef DISPLAY_DEVICE_ATTACHED_TO_DESKTOP
#undef DISPLAY_DEVICE_PRIMARY_DEVICE
#undef ENUM_CURRENT_SETTINGS
#undef ENUM_REGISTRY_SETTINGS

inline HWND nativeWindow(WindowHandle window) { return reinterpret_cast<HWND>(window); }
inline WindowHandle platformWindow(HWND window) { return reinterpret_cast<WindowHandle>(window); }
inline HDC nativeDC(DeviceContextHandle dc) { return reinterpret_cast<HDC>(dc); }
inline DeviceContextHandle platformDC(HDC dc) { return reinterpret_cast<DeviceContextHandle>(dc); }
inline HGLRC nativeContext(GLContextHandle context) { return reinterpret_cast<HGLRC>(context); }
inline GLContextHandle platformContext(HGLRC context) { return reinterpret_cast<GLContextHandle>(context); }

// The backend's bookkeeping for platformShutdown: what the program made and left behind.
void win32ForgetWindow(HWND window);            // on WM_NCDESTROY
void win32DestroyRemainingWindows();
void win32DeleteRemainingContexts();
void win32RestoreDisplayModes();
// Entry points of wglGetProcAddress kept from the last current context, so the pixel-format
// extension can be asked when no context is current (a dummy window's context was deleted).
void* win32WglProc(const char* name);
