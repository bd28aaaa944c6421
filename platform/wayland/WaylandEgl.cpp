// OpenGL on Wayland: pixel formats from the EGL configs of the compositor's display, a
// wl_egl_window surface per window once its format is set, desktop GL compatibility contexts.
#include "platform/wayland/WaylandBackend.h"
#include "platform/egl/EglConfigs.h"

#include "platform/emulation/PixelFormatChoice.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace wayland {

namespace {

// The few GL calls the swap needs, fetched once (GL constants by value: no GL header here).
struct AlphaFill {
    using GetBooleanv = void (*)(unsigned, unsigned char*);
    using GetFloatv = void (*)(unsigned, float*);
    using GetIntegerv = void (*)(unsigned, int*);
    using IsEnabled = unsigned char (*)(unsigned);
    using Toggle = void (*)(unsigned);
    using ColorMask = void (*)(unsigned char, unsigned char, unsigned char, unsigned char);
    using ClearColor = void (*)(float, float, float, float);
    using Clear = void (*)(unsigned);
    using BindFramebuffer = void (*)(unsigned, unsigned);
    GetBooleanv getBooleanv = nullptr;
    GetFloatv getFloatv = nullptr;
    GetIntegerv getIntegerv = nullptr;
    IsEnabled isEnabled = nullptr;
    Toggle enable = nullptr, disable = nullptr;
    ColorMask colorMask = nullptr;
    ClearColor clearColor = nullptr;
    Clear clear = nullptr;
    BindFramebuffer bindFramebuffer = nullptr;
    bool loaded = false;

    bool load() {
        if (loaded) return clear != nullptr;
        loaded = true;
        auto get = [](const char* name) { return eglGetProcAddress(name); };
        getBooleanv = reinterpret_cast<GetBooleanv>(get("glGetBooleanv"));
        getFloatv = reinterpret_cast<GetFloatv>(get("glGetFloatv"));
        getIntegerv = reinterpret_cast<GetIntegerv>(get("glGetIntegerv"));
        isEnabled = reinterpret_cast<IsEnabled>(get("glIsEnabled"));
        enable = reinterpret_cast<Toggle>(get("glEnable"));
        disable = reinterpret_cast<Toggle>(get("glDisable"));
        colorMask = reinterpret_cast<ColorMask>(get("glColorMask"));
        clearColor = reinterpret_cast<ClearColor>(get("glClearColor"));
        clear = reinterpret_cast<Clear>(get("glClear"));
        bindFramebuffer = reinterpret_cast<BindFramebuffer>(get("glBindFramebuffer"));
        if (!getBooleanv || !getFloatv || !getIntegerv || !isEnabled || !enable || !disable || !colorMask || !clearColor)
            clear = nullptr;
        return clear != nullptr;
    }

    // Alpha 1 in the whole back buffer, every other GL state as it was.
    void fill() {
        constexpr unsigned kColorWritemask = 0x0C23, kColorClearValue = 0x0C22, kScissorTest = 0x0C11,
                           kFramebufferBinding = 0x8CA6, kFramebuffer = 0x8D40, kColorBufferBit = 0x4000;
        unsigned char mask[4];
        float colour[4];
        int framebuffer = 0;
        getBooleanv(kColorWritemask, mask);
        getFloatv(kColorClearValue, colour);
        getIntegerv(kFramebufferBinding, &framebuffer);
        bool scissor = isEnabled(kScissorTest);
        if (framebuffer != 0 && bindFramebuffer) bindFramebuffer(kFramebuffer, 0);
        if (scissor) disable(kScissorTest);
        colorMask(0, 0, 0, 1);
        clearColor(0, 0, 0, 1);
        clear(kColorBufferBit);
        colorMask(mask[0], mask[1], mask[2], mask[3]);
        clearColor(colour[0], colour[1], colour[2], colour[3]);
        if (scissor) enable(kScissorTest);
        if (framebuffer != 0 && bindFramebuffer) bindFramebuffer(kFramebuffer, unsigned(framebuffer));
    }
} alphaFill;

}  // namespace

bool WaylandBackend::startEgl() {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay) egl_ = getPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, display_, nullptr);
    if (egl_ == EGL_NO_DISPLAY) return false;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(egl_, &major, &minor) || !eglBindAPI(EGL_OPENGL_API)) {
        std::fprintf(stderr, "platform: EGL initialisation failed (0x%x)\n", eglGetError());
        egl_ = EGL_NO_DISPLAY;
        return false;
    }
    if (const char* ext = eglQueryString(egl_, EGL_EXTENSIONS)) eglExtensions_ = ext;
    loadPixelFormats();
    return true;
}

// Each window-capable desktop-GL config with 8-bit colour becomes one pixel format, in EGL's order
// (best first). Configs whose alpha would make the window see-through are left out, as the x11
// backend leaves out deeper visuals: the compositor blends a surface with alpha.
void WaylandBackend::loadPixelFormats() {
    const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                              EGL_COLOR_BUFFER_TYPE, EGL_RGB_BUFFER, EGL_NONE};
    for (const EglConfigInfo& c : listEglConfigs(egl_, attribs)) {
        if (c.red != 8 || c.green != 8 || c.blue != 8) continue;
        PixelFormatInfo info{};
        // Alpha is kept for the GL (destination alpha); the surface is opaque all the same.
        info.descriptor = makeDescriptor(8, 8, 8, c.alpha, c.depth, c.stencil, true);
        info.samples = c.sampleBuffers ? c.samples : 0;
        info.accelerated = !c.slow;
        info.nativeId = int(configs_.size());
        configs_.push_back(c.config);
        formats_.push_back(info);
    }
}

// The WGL extensions our EGL gives the equivalent of, so the window layer's flags keep their names.
void WaylandBackend::buildWglExtensions() {
    auto has = [this](const char* name) {
        std::istringstream words(eglExtensions_);
        for (std::string word; words >> word;)
            if (word == name) return true;
        return false;
    };
    wglExtensions_ = "WGL_ARB_extensions_string";
    if (!formats_.empty()) wglExtensions_ += " WGL_ARB_pixel_format";
    if (std::any_of(formats_.begin(), formats_.end(), [](const PixelFormatInfo& f) { return f.samples > 0; }))
        wglExtensions_ += " WGL_ARB_multisample";
    if (egl_ != EGL_NO_DISPLAY) wglExtensions_ += " WGL_EXT_swap_control";
    if (has("EGL_KHR_create_context")) wglExtensions_ += " WGL_ARB_create_context WGL_ARB_create_context_profile";
}

bool WaylandBackend::setNativePixelFormat(PlatformWindow& window, int format) {
    WaylandWindow* w = record(window);
    const PixelFormatInfo& info = formats_[std::size_t(format - 1)];
    w->eglWindow = wl_egl_window_create(w->surface, std::max(window.clientWidth, 1), std::max(window.clientHeight, 1));
    if (!w->eglWindow) return false;
    w->eglSurface = eglCreateWindowSurface(egl_, configs_[std::size_t(info.nativeId)],
                                           reinterpret_cast<EGLNativeWindowType>(w->eglWindow), nullptr);
    if (w->eglSurface == EGL_NO_SURFACE) {
        std::fprintf(stderr, "platform: eglCreateWindowSurface failed (0x%x)\n", eglGetError());
        wl_egl_window_destroy(w->eglWindow);
        w->eglWindow = nullptr;
        return false;
    }
    w->configIndex = info.nativeId;
    // The whole surface is opaque whatever the alpha the program leaves in its pixels.
    if (wl_region* region = wl_compositor_create_region(compositor_)) {
        wl_region_add(region, 0, 0, INT32_MAX, INT32_MAX);
        wl_surface_set_opaque_region(w->surface, region);
        wl_region_destroy(region);
    }
    return true;
}

void* WaylandBackend::createNativeContext(PlatformWindow& window) {
    WaylandWindow* w = record(window);
    if (w->configIndex < 0) return nullptr;
    EGLConfig config = configs_[std::size_t(w->configIndex)];
    eglBindAPI(EGL_OPENGL_API);
    const EGLint compatibility[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(egl_, config, EGL_NO_CONTEXT, compatibility);
    if (context == EGL_NO_CONTEXT) context = eglCreateContext(egl_, config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) {
        std::fprintf(stderr, "platform: eglCreateContext failed (0x%x)\n", eglGetError());
        return nullptr;
    }
    keepLoadedLibrariesForLeakReports();
    return new NativeContext{context};
}

bool WaylandBackend::makeNativeCurrent(PlatformWindow* window, void* context) {
    if (egl_ == EGL_NO_DISPLAY) return false;
    if (!window || !context) {
        currentWindow_ = nullptr;
        return eglMakeCurrent(egl_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    WaylandWindow* w = record(*window);
    if (w->eglSurface == EGL_NO_SURFACE) return false;
    if (!eglMakeCurrent(egl_, w->eglSurface, w->eglSurface, static_cast<NativeContext*>(context)->context)) return false;
    currentWindow_ = window;
    // Swaps never wait for the compositor's frame callback unless the program asks for it: the
    // message loop must not block (a window that is hidden or not yet configured gets no frames).
    eglSwapInterval(egl_, swapInterval_);
    return true;
}

void WaylandBackend::deleteNativeContext(void* context) {
    auto* nc = static_cast<NativeContext*>(context);
    if (!nc) return;
    if (eglGetCurrentContext() == nc->context) {
        eglMakeCurrent(egl_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        currentWindow_ = nullptr;
    }
    eglDestroyContext(egl_, nc->context);
    delete nc;
}

bool WaylandBackend::swapNativeBuffers(PlatformWindow& window) {
    WaylandWindow* w = record(window);
    // Before the first configure a buffer would be a protocol error; hidden windows show nothing.
    if (w->eglSurface == EGL_NO_SURFACE || !w->toplevel || !w->configured) return false;
    // A compositor blends a surface with its alpha (premultiplied), while a Win32 or X11 window
    // shows its colours whatever alpha the program left: with an alpha format the back buffer's
    // alpha becomes 1 before it is shown, unless the buffer swapped is not the current one.
    if (formats_[std::size_t(w->configIndex)].descriptor.alphaBits > 0 && currentWindow_ == &window &&
        eglGetCurrentSurface(EGL_DRAW) == w->eglSurface && alphaFill.load())
        alphaFill.fill();
    return eglSwapBuffers(egl_, w->eglSurface);
}

void* WaylandBackend::glProcAddress(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

bool WaylandBackend::setSwapInterval(int interval) {
    if (egl_ == EGL_NO_DISPLAY || interval < 0) return false;
    if (currentWindow_ && !eglSwapInterval(egl_, interval)) return false;
    swapInterval_ = interval;
    return true;
}

}  // namespace wayland
