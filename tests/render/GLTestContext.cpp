/*
 * Gives each test a fresh window with a current GL context and takes both down afterwards. The
 * setup steps depend on one another: the pixel format is set before the context is created, and
 * the context is current before the extensions are loaded on it.
 */
#include "tests/render/GLTestContext.h"

#include "render/Extensions.h"

namespace {
LResult plainProc(WindowHandle w, unsigned m, WParam wp, LParam lp) { return defaultWindowProc(w, m, wp, lp); }
}  // namespace

void GLTestContext::SetUp() {
    ASSERT_TRUE(platformInit(PlatformBackend::Headless));
    WindowClass wc{};
    wc.windowProc = plainProc;
    wc.className = "RenderTest";
    registerWindowClass(wc);
    Rect rect{0, 0, windowWidth(), windowHeight()};
    adjustWindowRect(rect, WINDOW_STYLE_POPUP, false);
    window = createWindow(0, "RenderTest", "render", WINDOW_STYLE_POPUP, 0, 0, rect.right - rect.left,
                          rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    dc = getDC(window);
    PixelFormatDescriptor pfd{};
    pfd.size = 40;
    pfd.version = 1;
    pfd.flags = PIXEL_DRAW_TO_WINDOW | PIXEL_SUPPORT_OPENGL | PIXEL_DOUBLEBUFFER;
    pfd.pixelType = PIXEL_TYPE_RGBA;
    pfd.colorBits = 32;
    pfd.depthBits = 24;
    ASSERT_TRUE(setPixelFormat(dc, choosePixelFormat(dc, pfd), pfd));
    context = createGLContext(dc);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(makeCurrent(dc, context));
    initExtensions(dc);
}

void GLTestContext::TearDown() {
    // The context is released before it is deleted. This also runs after a failed SetUp, when
    // context may still be null.
    makeCurrent(nullptr, nullptr);
    if (context != nullptr) deleteGLContext(context);
    platformShutdown();
}
