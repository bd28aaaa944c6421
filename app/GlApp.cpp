#include "app/GlApp.h"

#include "image/Image.h"
#include "render/CommonResources.h"
#include "render/Extensions.h"
#include "render/GLDeclarations.h"
#include "util/ErrorMessage.h"

#include <cstdio>
#include <cstring>
#include <vector>

using namespace glp;

GlApp::GlApp() { glContext = nullptr; }

PixelFormatDescriptor GlApp::pixelFormatDescriptor() const {
    PixelFormatDescriptor pfd{};
    pfd.size = 40;
    pfd.version = 1;
    pfd.flags = PIXEL_DRAW_TO_WINDOW | PIXEL_SUPPORT_OPENGL | PIXEL_DOUBLEBUFFER;
    pfd.pixelType = PIXEL_TYPE_RGBA;
    pfd.colorBits = std::uint8_t(colorBits);
    pfd.depthBits = std::uint8_t(depthBits);
    pfd.stencilBits = std::uint8_t(stencilBits);
    return pfd;
}

bool GlApp::probeCapabilities() {
    WindowClass windowClass{};
    windowClass.windowProc = defaultWindowProc;
    windowClass.instance = hInstance;
    windowClass.className = "PFrmt";
    registerWindowClass(windowClass);  // a class left from an earlier cycle is fine

    WindowHandle window = createWindow(0, "PFrmt", "PFormat",
                                       WINDOW_STYLE_POPUP | WINDOW_STYLE_CLIPSIBLINGS | WINDOW_STYLE_CLIPCHILDREN, 0,
                                       0, 8, 8, nullptr, nullptr, hInstance, nullptr);
    DeviceContextHandle dc = getDC(window);
    PixelFormatDescriptor pfd = pixelFormatDescriptor();
    setPixelFormat(dc, choosePixelFormat(dc, pfd), pfd);
    GLContextHandle context = createGLContext(dc);
    makeCurrent(dc, context);
    // Only here, before the real window exists, can we learn whether multisample formats exist.
    if (context) initExtensions(dc);
    makeCurrent(nullptr, nullptr);
    // Only asked: the backend may hand it back as the real window's context (same pixel format).
    deleteUnusedGLContext(context);
    releaseDC(window, dc);
    // The default window procedure destroys it.
    sendMessage(window, MSG_CLOSE, 0, 0);
    return true;
}

void GlApp::chooseMonitor() {
    // A negative index is out of range as much as one past the last monitor.
    if (screen < 0 || screen >= monitorCount()) screen = 0;
    monitorInfo = MonitorInfo{};
    enumMonitors(screen, monitorInfo);
    displayDevice = DisplayDevice{};
    enumDisplayDevices(screen, displayDevice);
}

void GlApp::prepareDisplayMode(DisplayMode& wanted) {
    std::vector<DisplayMode> modes;
    DisplayMode mode{};
    for (int i = 0; enumDisplaySettings(displayDevice.deviceName, i, mode); ++i) modes.push_back(mode);
    ModeChoice choice = chooseDisplayMode(modes, colorBits, fullscreenWidth, fullscreenHeight);
    fillResolutionList(choice);
    wanted = choice.wanted;
}

int GlApp::choosePixelFormatBySamples() {
    if (WGL_ARB_pixel_format_supported && wglChoosePixelFormatARB && wglGetPixelFormatAttribivARB) {
        const int attributes[] = {
            PIXEL_ATTR_DRAW_TO_WINDOW, 1,
            PIXEL_ATTR_ACCELERATION, PIXEL_ATTR_FULL_ACCELERATION,
            PIXEL_ATTR_DOUBLE_BUFFER, 1,
            PIXEL_ATTR_RED_BITS, 8,
            PIXEL_ATTR_GREEN_BITS, 8,
            PIXEL_ATTR_BLUE_BITS, 8,
            PIXEL_ATTR_ALPHA_BITS, colorBits > 24 ? 8 : 0,
            PIXEL_ATTR_DEPTH_BITS, depthBits,
            PIXEL_ATTR_STENCIL_BITS, stencilBits,
            0,
        };
        int formats[256];
        unsigned count = 0;
        if (wglChoosePixelFormatARB(hdc, attributes, nullptr, 256, formats, &count) && count > 0) {
            if (count > 256) count = 256;
            std::vector<int> samples(count, 0);
            const int samplesAttribute = PIXEL_ATTR_SAMPLES;
            for (unsigned i = 0; i < count; ++i)
                if (!wglGetPixelFormatAttribivARB(hdc, formats[i], 0, 1, &samplesAttribute, &samples[i])) samples[i] = 0;
            int best = chooseBySampleCount(samples, antiAliasSamples);
            antiAliasSamples = samples[std::size_t(best)];
            return formats[best];
        }
    }
    antiAliasSamples = 0;
    return choosePixelFormat(hdc, pixelFormatDescriptor());
}

bool GlApp::initGraphics() {
    chooseMonitor();
    int x = monitorInfo.monitor.left, y = monitorInfo.monitor.top;
    unsigned style = WINDOW_STYLE_CLIPSIBLINGS | WINDOW_STYLE_CLIPCHILDREN;

    DisplayMode wanted{};
    prepareDisplayMode(wanted);

    if (fullscreen) {
        if (changeDisplaySettings(displayDevice.deviceName, &wanted, CHANGE_DISPLAY_FULLSCREEN) !=
            DISPLAY_CHANGE_SUCCESSFUL) {
            showErrorMessage("Couldn't set fullscreen mode");
            fullscreen = false;
            showWindowedInOptions();
        } else {
            style = WINDOW_STYLE_POPUP | WINDOW_STYLE_CLIPSIBLINGS | WINDOW_STYLE_CLIPCHILDREN;
            if (!optionsDialogVisible()) setMouseLook(true);
        }
    }

    char title[256];
    std::snprintf(title, sizeof title, "%s (%dx%d)", getTitle(), width, height);

    if (!fullscreen) {
        // A captioned, sizable window whose client area is the requested size, kept inside the
        // monitor's work area.
        style |= WINDOW_STYLE_OVERLAPPEDWINDOW;
        Rect outer{0, 0, width, height};
        adjustWindowRect(outer, style, false);
        WindowPlacement placement =
            fitToWorkArea(outer.right - outer.left, outer.bottom - outer.top, monitorInfo.workArea);
        x = placement.x;
        y = placement.y;
        width = placement.width;
        height = placement.height;
    }

    // Its size messages set width and height to the real client size before it returns.
    hwnd = createWindow(0, "Velmo", title, style, x, y, width, height, nullptr, nullptr, hInstance, nullptr);
    if (!hwnd) {
        // Without a window no message would ever end the cycle: stop here instead.
        setMouseLook(false);
        if (fullscreen) changeDisplaySettings(displayDevice.deviceName, nullptr, 0);
        showErrorMessage("Couldn't create the window");
        return false;
    }
    // The size messages of the creation came before hwnd was stored, so their title reached no
    // window; a window fitted into the work area is smaller than the title given at creation says.
    AppBase::onSize(width, height);
    hdc = getDC(hwnd);

    int format = choosePixelFormatBySamples();
    PixelFormatDescriptor pfd = pixelFormatDescriptor();
    setPixelFormat(hdc, format, pfd);
    glContext = createGLContext(hdc);
    if (!glContext || !makeCurrent(hdc, glContext)) {
        showErrorMessage("Couldn't create an OpenGL context");
        setMouseLook(false);
        exitGraphics();
        return false;
    }
    // The real context's extensions replace what the probe found.
    initExtensions(hdc);

    if (GL_ARB_multisample_supported && WGL_ARB_multisample_supported && antiAliasSamples > 0)
        glEnable(GL_MULTISAMPLE_ARB);
    if (fullscreen && !optionsDialogVisible()) setMouseLook(true);

    renderer = createRenderer(hdc, glContext, width, height);
    selectAntiAliasingEntry(antiAliasSamples / 2);
    createCommonResources();
    return true;
}

void GlApp::createCommonResources() {
    const CommonRenderResources common = createCommonRenderResources(*renderer);
    linearClamp = common.linearClamp;
    defaultFont = common.defaultFont;
    blendSrcAlpha = common.blendSrcAlpha;
    noDepthTest = common.noDepthTest;
    noDepthWrite = common.noDepthWrite;
    cullNone = common.cullNone;
    cullBack = common.cullBack;
    cullFront = common.cullFront;
}

void GlApp::exitGraphics() {
    // Its destructor releases every resource; the handles mean nothing from here on.
    delete renderer;
    renderer = nullptr;
    makeCurrent(nullptr, nullptr);
    if (glContext) deleteGLContext(glContext);
    glContext = nullptr;
    releaseDC(hwnd, hdc);
    hdc = nullptr;
    // Its destruction posts the quit message that ends this cycle's message loop.
    WindowHandle window = hwnd;
    hwnd = nullptr;
    destroyWindow(window);
    if (fullscreen) changeDisplaySettings(displayDevice.deviceName, nullptr, 0);
}

void GlApp::beginFrame() {
    // Opaque white for the frame's fixed-function draws; the renderer sends it to the first draw
    // that reads the colour, and only when GL holds another.
    if (renderer) {
        renderer->setCurrentColour(vec4(1, 1, 1, 1));
        renderer->setViewportSize(width, height);
    }
}

void GlApp::endFrame() { swapBuffers(hdc); }

void GlApp::onSize(int w, int h) {
    AppBase::onSize(w, h);
    if (glContext) glViewport(0, 0, w, h);
}

bool GlApp::captureFrame(Image& img) {
    // Without a context there is no back buffer; a minimised window has nothing to read.
    if (!glContext || width <= 0 || height <= 0) return false;
    if (!img.allocate(RGB8, width, height, 1, 1)) return false;
    std::size_t rowBytes = std::size_t(width) * 3;
    std::vector<std::uint8_t> rows(rowBytes * std::size_t(height));
    // Tightly packed rows, whatever alignment other GL code left.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (GL_ES_3_supported) {
        // OpenGL ES reads the window's colours as RGBA only.
        std::vector<std::uint8_t> rgba(std::size_t(width) * 4 * std::size_t(height));
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        for (std::size_t i = 0, n = std::size_t(width) * std::size_t(height); i < n; ++i)
            std::memcpy(&rows[i * 3], &rgba[i * 4], 3);
    } else {
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
    }
    // GL reads the bottom row first; the image starts with the top row.
    for (int row = 0; row < height; ++row)
        std::memcpy(img.pixels + std::size_t(row) * rowBytes, rows.data() + std::size_t(height - 1 - row) * rowBytes,
                    rowBytes);
    return true;
}
