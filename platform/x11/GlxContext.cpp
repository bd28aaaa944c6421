// Pixel formats from GLX FBConfigs, the GL child window, GLX contexts and the WGL names of
// their extensions.
#include "platform/x11/X11Backend.h"

#include "platform/emulation/PixelFormatChoice.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace x11 {

bool X11Backend::hasGlxExtension(const char* name) const {
    std::istringstream words(glxExtensions_);
    for (std::string word; words >> word;)
        if (word == name) return true;
    return false;
}

namespace {

// The pixel format of one FBConfig, or false where it is none: no visual of the screen's depth,
// not RGBA, not for windows, not X-renderable or not true/direct colour.
bool describeConfig(Display* display, GLXFBConfig config, const std::unordered_map<VisualID, int>& visualDepths,
                    int screenDepth, PixelFormatInfo& info) {
    // Each attribute query searches the GL library's list of configs for this one, so the test
    // that rules out most configs goes first: the visual (most configs have none, or one of
    // another depth).
    auto get = [&](int attribute) {
        int value = 0;
        glXGetFBConfigAttrib(display, config, attribute, &value);
        return value;
    };
    const int visualId = get(GLX_VISUAL_ID);
    if (visualId == 0) return false;
    // Visuals deeper than the screen's (32-bit ARGB) make the window see-through under a
    // compositing window manager wherever alpha is below 1; the screen's depth is what a
    // Win32 window gets.
    const auto visual = visualDepths.find(VisualID(visualId));
    if (visual == visualDepths.end() || visual->second != screenDepth) return false;
    if (!(get(GLX_RENDER_TYPE) & GLX_RGBA_BIT) || !(get(GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT)) return false;
    if (!get(GLX_X_RENDERABLE)) return false;
    int visualType = get(GLX_X_VISUAL_TYPE);
    if (visualType != GLX_TRUE_COLOR && visualType != GLX_DIRECT_COLOR) return false;
    info = PixelFormatInfo{};
    info.descriptor = makeDescriptor(get(GLX_RED_SIZE), get(GLX_GREEN_SIZE), get(GLX_BLUE_SIZE), get(GLX_ALPHA_SIZE),
                                     get(GLX_DEPTH_SIZE), get(GLX_STENCIL_SIZE), get(GLX_DOUBLEBUFFER) != 0);
    info.descriptor.accumBits = std::uint8_t(get(GLX_ACCUM_RED_SIZE) + get(GLX_ACCUM_GREEN_SIZE) +
                                             get(GLX_ACCUM_BLUE_SIZE) + get(GLX_ACCUM_ALPHA_SIZE));
    info.samples = get(GLX_SAMPLE_BUFFERS) ? get(GLX_SAMPLES) : 0;
    info.accelerated = get(GLX_CONFIG_CAVEAT) != GLX_SLOW_CONFIG;
    return true;
}

}  // namespace

// Each window-capable RGBA FBConfig with a visual becomes one pixel format, in the server's order.
void X11Backend::loadPixelFormats() {
    int count = 0;
    GLXFBConfig* configs = glXGetFBConfigs(display_, screen_, &count);
    if (!configs) return;
    // The depth of every visual of the screen, by visual ID, from one list: what
    // glXGetVisualFromFBConfig would look up for each config (a server lists hundreds of configs,
    // and the start-up would otherwise search the visuals once for each).
    std::unordered_map<VisualID, int> visualDepths;
    {
        XVisualInfo wanted{};
        wanted.screen = screen_;
        int visualCount = 0;
        if (XVisualInfo* visuals = XGetVisualInfo(display_, VisualScreenMask, &wanted, &visualCount)) {
            for (int v = 0; v < visualCount; ++v) visualDepths.emplace(visuals[v].visualid, visuals[v].depth);
            XFree(visuals);
        }
    }
    const int screenDepth = DefaultDepth(display_, screen_);
    // A server lists hundreds of configs (840 under Xvfb with llvmpipe) and each of the thousands
    // of attribute queries walks the library's list of them: the configs are described in parts
    // on a few threads. The queries read only that list, which nothing changes any more, and ask
    // the server nothing (libglvnd's config-to-vendor table takes its own lock).
    std::vector<PixelFormatInfo> infos(static_cast<std::size_t>(count));
    std::vector<char> usable(static_cast<std::size_t>(count), 0);
    auto describePart = [&](int begin, int end) {
        for (int i = begin; i < end; ++i)
            usable[std::size_t(i)] = describeConfig(display_, configs[i], visualDepths, screenDepth, infos[std::size_t(i)]);
    };
    const int parts = count < 64 ? 1 : int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    std::vector<std::thread> helpers;
    int begin = 0;
    for (int part = 0; part + 1 < parts; ++part) {
        const int end = int(std::int64_t(count) * (part + 1) / parts);
        try {
            helpers.emplace_back(describePart, begin, end);
            begin = end;
        } catch (const std::system_error&) {
            break;  // the rest is described here
        }
    }
    describePart(begin, count);
    for (std::thread& helper : helpers) helper.join();
    for (int i = 0; i < count; ++i) {
        if (!usable[std::size_t(i)]) continue;
        PixelFormatInfo& info = infos[std::size_t(i)];
        info.nativeId = int(fbConfigs_.size());
        fbConfigs_.push_back(configs[i]);
        formats_.push_back(info);
    }
    XFree(configs);
}

// The WGL extensions our GLX provides the equivalent of, so the window layer's flags keep their names.
void X11Backend::buildWglExtensions() {
    wglExtensions_ = "WGL_ARB_extensions_string";
    if (!formats_.empty()) wglExtensions_ += " WGL_ARB_pixel_format";
    if (hasGlxExtension("GLX_ARB_multisample")) wglExtensions_ += " WGL_ARB_multisample";
    if (hasGlxExtension("GLX_EXT_swap_control") || hasGlxExtension("GLX_MESA_swap_control"))
        wglExtensions_ += " WGL_EXT_swap_control";
    if (hasGlxExtension("GLX_ARB_create_context")) wglExtensions_ += " WGL_ARB_create_context";
    if (hasGlxExtension("GLX_ARB_create_context_profile")) wglExtensions_ += " WGL_ARB_create_context_profile";
    if (hasGlxExtension("GLX_ARB_framebuffer_sRGB") || hasGlxExtension("GLX_EXT_framebuffer_sRGB"))
        wglExtensions_ += " WGL_ARB_framebuffer_sRGB";
}
// ---- GL ------------------------------------------------------------------------------------

bool X11Backend::setNativePixelFormat(PlatformWindow& window, int format) {
    X11Window* xw = record(window);
    const PixelFormatInfo& info = formats_[std::size_t(format - 1)];
    GLXFBConfig config = fbConfigs_[std::size_t(info.nativeId)];
    XVisualInfo* visual = glXGetVisualFromFBConfig(display_, config);
    if (!visual) return false;
    // The top-level window's visual was fixed at creation; the GL child takes the format's own.
    ErrorTrap trap(display_);
    xw->colormap = XCreateColormap(display_, root_, visual->visual, AllocNone);
    XSetWindowAttributes wa{};
    wa.colormap = xw->colormap;
    wa.border_pixel = 0;
    wa.background_pixmap = None;
    wa.event_mask = NoEventMask;  // its input goes to the top-level window
    unsigned w = unsigned(std::max(window.clientWidth, 1)), h = unsigned(std::max(window.clientHeight, 1));
    xw->gl = XCreateWindow(display_, xw->top, 0, 0, w, h, 0, visual->depth, InputOutput, visual->visual,
                           CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &wa);
    XFree(visual);
    if (trap.failed() || !xw->gl) return false;
    XMapWindow(display_, xw->gl);
    xw->glxWindow = glXCreateWindow(display_, config, xw->gl, nullptr);
    if (trap.failed() || !xw->glxWindow) return false;
    xw->fbIndex = info.nativeId;
    byX11_[xw->gl] = &window;
    return true;
}

void* X11Backend::createNativeContext(PlatformWindow& window) {
    X11Window* xw = record(window);
    if (xw->fbIndex < 0) return nullptr;
    // The context a probe made and only asked, for this very FBConfig: making another would cost
    // the driver's whole context set-up (llvmpipe starts its rasteriser threads per context).
    if (NativeContext* kept = unusedContext_) {
        unusedContext_ = nullptr;
        if (kept->fbIndex == xw->fbIndex) {
            kept->handedBack = true;
            return kept;
        }
        deleteNativeContext(kept);
    }
    GLXFBConfig config = fbConfigs_[std::size_t(xw->fbIndex)];
    GLXContext context = nullptr;
    {
        ErrorTrap trap(display_);
        if (createContextAttribs_) {
            int profile[] = {GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB, None};
            int plain[] = {None};
            context = createContextAttribs_(display_, config, nullptr, True,
                                            hasGlxExtension("GLX_ARB_create_context_profile") ? profile : plain);
            if (trap.failed()) context = nullptr;
        }
        if (!context) {
            context = glXCreateNewContext(display_, config, GLX_RGBA_TYPE, nullptr, True);
            if (trap.failed()) context = nullptr;
        }
    }
    if (context) keepLoadedLibrariesForLeakReports();
    return context ? new NativeContext{context, xw->fbIndex, false} : nullptr;
}

bool X11Backend::makeNativeCurrent(PlatformWindow* window, void* context) {
    if (!window || !context) {
        currentWindow_ = nullptr;
        return glXMakeContextCurrent(display_, None, None, nullptr);
    }
    X11Window* xw = record(*window);
    ErrorTrap trap(display_);
    auto* nc = static_cast<NativeContext*>(context);
    bool ok = glXMakeContextCurrent(display_, xw->glxWindow, xw->glxWindow, nc->context);
    if (trap.failed()) ok = false;
    if (ok) currentWindow_ = window;
    if (ok && nc->handedBack) {
        // A new context's first make-current sets its viewport and scissor box to the drawable;
        // this one had them from the probe's window.
        nc->handedBack = false;
        unsigned width = 0, height = 0;
        glXQueryDrawable(display_, xw->glxWindow, GLX_WIDTH, &width);
        glXQueryDrawable(display_, xw->glxWindow, GLX_HEIGHT, &height);
        glViewport(0, 0, GLsizei(width), GLsizei(height));
        glScissor(0, 0, GLsizei(width), GLsizei(height));
    }
    return ok;
}

void X11Backend::retireUnusedNativeContext(void* context) {
    auto* nc = static_cast<NativeContext*>(context);
    if (!nc) return;
    if (glXGetCurrentContext() == nc->context) {
        glXMakeContextCurrent(display_, None, None, nullptr);
        currentWindow_ = nullptr;
    }
    if (unusedContext_) deleteNativeContext(unusedContext_);
    unusedContext_ = nc;
}

void X11Backend::deleteNativeContext(void* context) {
    auto* nc = static_cast<NativeContext*>(context);
    if (!nc) return;
    if (nc == unusedContext_) unusedContext_ = nullptr;
    if (glXGetCurrentContext() == nc->context) {
        glXMakeContextCurrent(display_, None, None, nullptr);
        currentWindow_ = nullptr;
    }
    glXDestroyContext(display_, nc->context);
    delete nc;
}

bool X11Backend::swapNativeBuffers(PlatformWindow& window) {
    X11Window* xw = record(window);
    if (!xw->glxWindow) return false;
    glXSwapBuffers(display_, xw->glxWindow);
    return true;
}

void* X11Backend::glProcAddress(const char* name) {
    const auto [entry, added] = procAddresses_.try_emplace(name, nullptr);
    if (added) entry->second = reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
    return entry->second;
}

bool X11Backend::setSwapInterval(int interval) {
    if (hasGlxExtension("GLX_EXT_swap_control") && currentWindow_) {
        auto fn = reinterpret_cast<SwapIntervalExt>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")));
        if (fn) {
            ErrorTrap trap(display_);
            fn(display_, record(*currentWindow_)->glxWindow, interval);
            if (!trap.failed()) {
                swapInterval_ = interval;
                return true;
            }
        }
    }
    if (hasGlxExtension("GLX_MESA_swap_control") && interval >= 0) {
        auto fn = reinterpret_cast<SwapIntervalMesa>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA")));
        if (fn && fn(unsigned(interval)) == 0) {
            swapInterval_ = interval;
            return true;
        }
    }
    return false;
}

}  // namespace x11
