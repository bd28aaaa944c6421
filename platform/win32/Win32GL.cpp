// Device contexts, pixel formats and OpenGL contexts on gdi32 and opengl32 (WGL).
//
// The interface's descriptor is Win32's PIXELFORMATDESCRIPTOR field for field, and its WGL
// entry-point types are Win32's signatures over our handle types (which are the Win32 handles),
// so the driver's own wglChoosePixelFormatARB and friends are handed out unchanged.
#include "platform/win32/Win32Internal.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

static_assert(sizeof(PixelFormatDescriptor) == sizeof(PIXELFORMATDESCRIPTOR), "descriptor layout is Win32's");
static_assert(offsetof(PixelFormatDescriptor, depthBits) == offsetof(PIXELFORMATDESCRIPTOR, cDepthBits));
static_assert(offsetof(PixelFormatDescriptor, damageMask) == offsetof(PIXELFORMATDESCRIPTOR, dwDamageMask));

namespace {

std::unordered_set<HGLRC> liveContexts;
// Entry points found through wglGetProcAddress, by name. Win32 hands out extension entry points
// only while a context is current; the pixel-format choice is asked for again once a dummy
// window's context is gone, so what was found is kept for the process.
std::unordered_map<std::string, void*> wglProcs;

PIXELFORMATDESCRIPTOR toNative(const PixelFormatDescriptor& descriptor) {
    PIXELFORMATDESCRIPTOR pfd;
    std::memcpy(&pfd, &descriptor, sizeof pfd);
    return pfd;
}

// wglGetProcAddress reports failure as 0, 1, 2, 3 or -1 depending on the driver.
bool validProc(PROC proc) {
    auto value = reinterpret_cast<std::intptr_t>(proc);
    return value != 0 && value != 1 && value != 2 && value != 3 && value != -1;
}

// The WGL extension entry points the interface itself calls; fetched whenever a context becomes
// current, so they are known afterwards whatever the program asked for.
const char* const kInterfaceWglProcs[] = {
    "wglGetExtensionsStringARB", "wglGetExtensionsStringEXT", "wglChoosePixelFormatARB",
    "wglGetPixelFormatAttribivARB", "wglGetPixelFormatAttribfvARB", "wglSwapIntervalEXT", "wglGetSwapIntervalEXT",
};

template <typename Proc>
Proc wglProc(const char* name) {
    return reinterpret_cast<Proc>(win32WglProc(name));
}

}  // namespace

void* win32WglProc(const char* name) {
    if (wglGetCurrentContext()) {
        PROC proc = wglGetProcAddress(name);
        if (validProc(proc)) return wglProcs[name] = reinterpret_cast<void*>(proc);
    }
    auto it = wglProcs.find(name);
    return it == wglProcs.end() ? nullptr : it->second;
}

void win32DeleteRemainingContexts() {
    if (wglGetCurrentContext()) wglMakeCurrent(nullptr, nullptr);
    for (HGLRC context : liveContexts) wglDeleteContext(context);
    liveContexts.clear();
}

DeviceContextHandle getDC(WindowHandle window) { return window ? platformDC(GetDC(nativeWindow(window))) : nullptr; }
bool releaseDC(WindowHandle window, DeviceContextHandle dc) { return ReleaseDC(nativeWindow(window), nativeDC(dc)) != 0; }

int choosePixelFormat(DeviceContextHandle dc, const PixelFormatDescriptor& descriptor) {
    PIXELFORMATDESCRIPTOR pfd = toNative(descriptor);
    return ChoosePixelFormat(nativeDC(dc), &pfd);
}

int describePixelFormat(DeviceContextHandle dc, int format, PixelFormatDescriptor* out) {
    PIXELFORMATDESCRIPTOR pfd{};
    int count = DescribePixelFormat(nativeDC(dc), format, sizeof pfd, out ? &pfd : nullptr);
    if (count && out) std::memcpy(out, &pfd, sizeof pfd);
    return count;
}

bool setPixelFormat(DeviceContextHandle dc, int format, const PixelFormatDescriptor& descriptor) {
    PIXELFORMATDESCRIPTOR pfd = toNative(descriptor);
    return SetPixelFormat(nativeDC(dc), format, &pfd) != 0;
}

int getPixelFormat(DeviceContextHandle dc) { return GetPixelFormat(nativeDC(dc)); }

bool choosePixelFormatExt(DeviceContextHandle dc, const int* intAttribs, const float* floatAttribs,
                          unsigned maxFormats, int* formats, unsigned* formatCount) {
    auto choose = wglProc<ChoosePixelFormatProc>("wglChoosePixelFormatARB");
    if (!choose || !formatCount || (maxFormats > 0 && !formats)) return false;
    return choose(dc, intAttribs, floatAttribs, maxFormats, formats, formatCount) != 0;
}

bool getPixelFormatAttribs(DeviceContextHandle dc, int format, int layer, unsigned count, const int* attributes,
                           int* values) {
    auto get = wglProc<GetPixelFormatAttribivProc>("wglGetPixelFormatAttribivARB");
    if (!get || (count > 0 && (!attributes || !values))) return false;
    return get(dc, format, layer, count, attributes, values) != 0;
}

GLContextHandle createGLContext(DeviceContextHandle dc) {
    HGLRC context = wglCreateContext(nativeDC(dc));
    if (context) liveContexts.insert(context);
    return platformContext(context);
}

bool makeCurrent(DeviceContextHandle dc, GLContextHandle context) {
    if (!wglMakeCurrent(nativeDC(dc), nativeContext(context))) return false;
    if (context)
        for (const char* name : kInterfaceWglProcs) win32WglProc(name);
    return true;
}

bool deleteGLContext(GLContextHandle context) {
    if (!wglDeleteContext(nativeContext(context))) return false;
    liveContexts.erase(nativeContext(context));
    return true;
}

// A WGL context is not kept: Windows makes a new one quickly.
bool deleteUnusedGLContext(GLContextHandle context) { return deleteGLContext(context); }

GLContextHandle currentGLContext() { return platformContext(wglGetCurrentContext()); }
DeviceContextHandle currentDC() { return platformDC(wglGetCurrentDC()); }
bool swapBuffers(DeviceContextHandle dc) { return SwapBuffers(nativeDC(dc)) != 0; }

void* getProcAddress(const char* name) {
    if (!name) return nullptr;
    // Extensions (and everything past OpenGL 1.1) come from the driver through the current
    // context; OpenGL 1.1 and the core WGL calls are exports of opengl32.dll.
    if (void* proc = win32WglProc(name)) return proc;
    static HMODULE opengl = LoadLibraryA("opengl32.dll");
    return opengl ? reinterpret_cast<void*>(GetProcAddress(opengl, name)) : nullptr;
}

const char* platformExtensionString(DeviceContextHandle dc) {
    if (!dc) return nullptr;
    if (auto arb = wglProc<GetExtensionsStringProc>("wglGetExtensionsStringARB")) {
        if (const char* text = arb(dc)) return text;
    }
    if (auto ext = wglProc<GetExtensionsStringNoDCProc>("wglGetExtensionsStringEXT")) {
        if (const char* text = ext()) return text;
    }
    return "";  // no context has been current yet: no extension is known
}

bool setSwapInterval(int interval) {
    auto set = wglProc<SwapIntervalProc>("wglSwapIntervalEXT");
    return set && set(interval) != 0;
}

int getSwapInterval() {
    auto get = wglProc<GetSwapIntervalProc>("wglGetSwapIntervalEXT");
    return get ? get() : 0;
}
