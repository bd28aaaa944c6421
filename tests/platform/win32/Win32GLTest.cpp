// OpenGL through the win32 backend: pixel formats, a WGL context on a real window, a cleared frame
// read back, the GL version, and the WGL extensions the framework's window layer asks for. Only
// the platform interface is used, GL entry points included (through getProcAddress), as the
// renderer does. Under Wine this is Wine's opengl32 over GLX (Mesa llvmpipe on Xvfb).
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using GLenum = unsigned;
using GLint = int;
using GLsizei = int;
// The GL names are declared here by hand with their standard values, since the tests reach OpenGL
// through the platform interface and include no GL header themselves.
constexpr GLenum GL_COLOR_BUFFER_BIT = 0x4000;
constexpr GLenum GL_RGBA = 0x1908;
constexpr GLenum GL_UNSIGNED_BYTE = 0x1401;
constexpr GLenum GL_VENDOR = 0x1F00, GL_RENDERER = 0x1F01, GL_VERSION = 0x1F02;
constexpr GLenum GL_SAMPLES = 0x80A9;
constexpr GLenum GL_BACK = 0x0405;

// Pointers to the GL calls the tests make. Both tests value-initialise it, so the pointers are
// null until load() has filled them, and GL commands act on the calling thread's current context,
// so makeCurrent() has to come first.
struct GL {
    const unsigned char* (*getString)(GLenum);
    void (*clearColor)(float, float, float, float);
    void (*clear)(unsigned);
    void (*readBuffer)(GLenum);
    void (*readPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
    void (*getIntegerv)(GLenum, GLint*);
    void (*finish)();
    void (*viewport)(GLint, GLint, GLsizei, GLsizei);

    // Looks each function up by name and casts it to its member's type. One missing function makes
    // the result false, and the callers assert on it so that no null pointer is called.
    bool load() {
        getString = reinterpret_cast<decltype(getString)>(getProcAddress("glGetString"));
        clearColor = reinterpret_cast<decltype(clearColor)>(getProcAddress("glClearColor"));
        clear = reinterpret_cast<decltype(clear)>(getProcAddress("glClear"));
        readBuffer = reinterpret_cast<decltype(readBuffer)>(getProcAddress("glReadBuffer"));
        readPixels = reinterpret_cast<decltype(readPixels)>(getProcAddress("glReadPixels"));
        getIntegerv = reinterpret_cast<decltype(getIntegerv)>(getProcAddress("glGetIntegerv"));
        finish = reinterpret_cast<decltype(finish)>(getProcAddress("glFinish"));
        viewport = reinterpret_cast<decltype(viewport)>(getProcAddress("glViewport"));
        return getString && clearColor && clear && readBuffer && readPixels && getIntegerv && finish && viewport;
    }
    // glGetString answers null on an error, and a std::string must not be built from null, so that
    // case becomes an empty string.
    std::string string(GLenum name) const {
        const unsigned char* s = getString(name);
        return s ? reinterpret_cast<const char*>(s) : "";
    }
};

// Leaves every message to the default processing, because these tests look at GL results and not
// at messages.
LResult quietProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    return defaultWindowProc(window, message, wParam, lParam);
}

// The framework's descriptor for the standard choice: RGBA, double-buffered, 32-bit colour, 24-bit depth.
PixelFormatDescriptor standardDescriptor() {
    // Value-initialised, so whatever is not set below stays zero and asks for nothing special.
    PixelFormatDescriptor pfd{};
    pfd.size = sizeof pfd;
    pfd.version = 1;
    pfd.flags = PIXEL_DRAW_TO_WINDOW | PIXEL_SUPPORT_OPENGL | PIXEL_DOUBLEBUFFER;
    pfd.pixelType = PIXEL_TYPE_RGBA;
    pfd.colorBits = 32;
    pfd.depthBits = 24;
    return pfd;
}

// The attribute list of the window layer's extended choice (alpha 8 for 32-bit colour).
const int kFrameworkAttributes[] = {
    PIXEL_ATTR_DRAW_TO_WINDOW, 1, PIXEL_ATTR_ACCELERATION, PIXEL_ATTR_FULL_ACCELERATION, PIXEL_ATTR_DOUBLE_BUFFER, 1,
    PIXEL_ATTR_RED_BITS, 8, PIXEL_ATTR_GREEN_BITS, 8, PIXEL_ATTR_BLUE_BITS, 8, PIXEL_ATTR_ALPHA_BITS, 8,
    PIXEL_ATTR_DEPTH_BITS, 24, PIXEL_ATTR_STENCIL_BITS, 0, 0};

// Starts the backend and registers a window class before each test, and undoes both afterwards, so
// no test depends on the windows or contexts of another.
class Win32GL : public ::testing::Test {
protected:
    // A failed assertion here skips the test body, but googletest still runs TearDown().
    void SetUp() override {
        ASSERT_TRUE(platformInit(PlatformBackend::Win32));
        WindowClass wc{};
        wc.windowProc = quietProc;
        wc.iconResource = 101;
        wc.cursor = CURSOR_ARROW;
        wc.className = "VelmoGL";
        registerWindowClass(wc);
    }
    void TearDown() override {
        // Shutdown comes first because it destroys windows a test left open, and Win32 refuses to
        // unregister a class that still has windows.
        platformShutdown();
        unregisterWindowClass("VelmoGL", nullptr);
    }
    // Makes a window whose client area, not its outer frame, is w x h. adjustWindowRect() grows
    // the rectangle outwards, so left and top can become negative and the size has to be taken as
    // a difference: with a frame of 8 pixels on both sides, 64 becomes -8 to 72, which is 80 wide.
    WindowHandle makeWindow(int w, int h) {
        Rect r{0, 0, w, h};
        adjustWindowRect(r, WINDOW_STYLE_OVERLAPPEDWINDOW, false);
        return createWindow(0, "VelmoGL", "GL", WINDOW_STYLE_OVERLAPPEDWINDOW | WINDOW_STYLE_VISIBLE, 10, 10,
                            r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    }
    // Asks the extended choice for up to 256 formats that satisfy kFrameworkAttributes. A refused
    // call gives an empty list, the same as no match, so callers need only one check.
    std::vector<int> extendedFormats(DeviceContextHandle dc) {
        int formats[256];
        unsigned count = 0;
        if (!choosePixelFormatExt(dc, kFrameworkAttributes, nullptr, 256, formats, &count)) return {};
        return std::vector<int>(formats, formats + count);
    }
};

// Follows the order Win32 demands: a pixel format on the window's device context, then a context
// made from it, then making that current, and only then GL calls. The teardown at the end runs the
// other way round.
TEST_F(Win32GL, ContextOnAWindowClearsReadsBackAndReportsItsVersion) {
    WindowHandle window = makeWindow(64, 48);
    ASSERT_NE(window, nullptr);
    DeviceContextHandle dc = getDC(window);
    ASSERT_NE(dc, nullptr);

    PixelFormatDescriptor wanted = standardDescriptor();
    int format = choosePixelFormat(dc, wanted);
    // Format numbers start at 1, and 0 means that none was found.
    ASSERT_GT(format, 0);
    PixelFormatDescriptor described{};
    // The return value is the highest format number of the device, not a plain success flag, so it
    // can't be below the chosen one.
    int formatCount = describePixelFormat(dc, format, &described);
    ASSERT_GE(formatCount, format);
    // The choice is a nearest match and not an exact one, so the properties that matter are
    // checked on the format actually chosen.
    EXPECT_TRUE(described.flags & PIXEL_SUPPORT_OPENGL);
    EXPECT_TRUE(described.flags & PIXEL_DOUBLEBUFFER);
    EXPECT_GE(described.depthBits, 24);
    ASSERT_TRUE(setPixelFormat(dc, format, described));
    EXPECT_EQ(getPixelFormat(dc), format);
    // Picks some format number that differs from the one already set: 2 if that was 1, otherwise
    // 1.
    int other = format == 1 ? 2 : 1;
    EXPECT_FALSE(setPixelFormat(dc, other, described)) << "a window's format is set once";

    GLContextHandle context = createGLContext(dc);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(makeCurrent(dc, context));
    EXPECT_EQ(currentGLContext(), context);
    EXPECT_EQ(currentDC(), dc);

    GL gl{};
    ASSERT_TRUE(gl.load());
    std::string version = gl.string(GL_VERSION);
    std::printf("GL_VERSION %s\nGL_RENDERER %s\nGL_VENDOR %s\n", version.c_str(), gl.string(GL_RENDERER).c_str(),
                gl.string(GL_VENDOR).c_str());
    int major = 0, minor = 0;
    ASSERT_EQ(std::sscanf(version.c_str(), "%d.%d", &major, &minor), 2) << version;
    // Folds the version into one number: 2.0 gives 20 and passes, 1.5 gives 15 and fails.
    EXPECT_GE(major * 10 + minor, 20) << "the renderer needs OpenGL 2.0";
    // Past 1.1, entry points come from the driver through the current context.
    EXPECT_NE(getProcAddress("glCreateShader"), nullptr);
    EXPECT_NE(getProcAddress("glActiveTexture"), nullptr);
    // An unknown name has to give null, because a null check is how a caller learns that a
    // function is absent.
    EXPECT_EQ(getProcAddress("glNoSuchFunction"), nullptr);

    const char* wgl = platformExtensionString(dc);
    ASSERT_NE(wgl, nullptr);
    std::printf("WGL extensions: %s\n", wgl);
    // The spaces at both ends let the first and last names match as whole words too, and keep a
    // longer name that merely begins the same from counting.
    std::string extensions = std::string(" ") + wgl + " ";
    EXPECT_NE(extensions.find(" WGL_ARB_pixel_format "), std::string::npos);
    EXPECT_NE(extensions.find(" WGL_ARB_multisample "), std::string::npos);
    auto arb = reinterpret_cast<GetExtensionsStringProc>(getProcAddress("wglGetExtensionsStringARB"));
    ASSERT_NE(arb, nullptr);
    // The interface's string has to be the one the driver's own function returns for this device
    // context.
    EXPECT_STREQ(arb(dc), wgl);

    gl.viewport(0, 0, 64, 48);
    gl.clearColor(0.25f, 0.5f, 0.75f, 1.0f);
    gl.clear(GL_COLOR_BUFFER_BIT);
    gl.finish();
    unsigned char pixel[4] = {};
    gl.readBuffer(GL_BACK);
    gl.readPixels(5, 7, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    // 0.25, 0.5 and 0.75 times 255 are 63.75, 127.5 and 191.25. Drivers may round these
    // differently, hence the tolerance of 1; alpha 1.0 is exactly 255.
    EXPECT_NEAR(pixel[0], 64, 1);
    EXPECT_NEAR(pixel[1], 128, 1);
    EXPECT_NEAR(pixel[2], 191, 1);
    EXPECT_EQ(pixel[3], 255);
    // The swap comes after the read, because the back buffer's content is undefined once it has
    // been swapped.
    EXPECT_TRUE(swapBuffers(dc));

    // A driver may refuse to set the interval, so the value is compared only if the call
    // succeeded.
    if (setSwapInterval(0)) {
        EXPECT_EQ(getSwapInterval(), 0);
    }

    // The context is released before it is deleted, and the device context is given back before
    // its window goes.
    ASSERT_TRUE(makeCurrent(nullptr, nullptr));
    EXPECT_EQ(currentGLContext(), nullptr);
    EXPECT_TRUE(deleteGLContext(context));
    EXPECT_TRUE(releaseDC(window, dc));
    EXPECT_TRUE(destroyWindow(window));
}

// The window layer's order: a dummy window and context learn the extensions and are thrown
// away; the real window then asks the extended choice (no context is current any more) for the
// framework's attributes and takes the format whose sample count is nearest the wanted one.
TEST_F(Win32GL, ExtendedChoiceAfterTheDummyWindowGivesAMultisampledContext) {
    // The dummy has to be a window of its own: a window's format can be set only once, so trying
    // things out on the real window would use up its one chance.
    WindowHandle dummy = makeWindow(16, 16);
    ASSERT_NE(dummy, nullptr);
    DeviceContextHandle dummyDC = getDC(dummy);
    PixelFormatDescriptor pfd = standardDescriptor();
    ASSERT_TRUE(setPixelFormat(dummyDC, choosePixelFormat(dummyDC, pfd), pfd));
    GLContextHandle dummyContext = createGLContext(dummyDC);
    ASSERT_TRUE(makeCurrent(dummyDC, dummyContext));
    // WGL extension functions can be looked up only while a context is current, which is what the
    // dummy context is for.
    ASSERT_NE(getProcAddress("wglChoosePixelFormatARB"), nullptr);
    makeCurrent(nullptr, nullptr);
    deleteGLContext(dummyContext);
    releaseDC(dummy, dummyDC);
    destroyWindow(dummy);

    WindowHandle window = makeWindow(64, 48);
    DeviceContextHandle dc = getDC(window);
    std::vector<int> formats = extendedFormats(dc);
    ASSERT_FALSE(formats.empty()) << "the extended choice found no format for the framework's attributes";
    const int wantedSamples = 4;
    // 1 << 30 is larger than any real difference, so the first format is taken whatever its sample
    // count.
    int chosen = 0, chosenSamples = 0, best = 1 << 30;
    std::string list;
    for (int f : formats) {
        int attribute = PIXEL_ATTR_SAMPLES, samples = -1;
        ASSERT_TRUE(getPixelFormatAttribs(dc, f, 0, 1, &attribute, &samples));
        list += std::to_string(samples) + " ";
        // Strictly less, so the earlier format wins a tie. Counts of 0, 2, 4 and 8 differ from 4
        // by 4, 2, 0 and 4, and the third is taken.
        if (std::abs(samples - wantedSamples) < best) {
            best = std::abs(samples - wantedSamples);
            chosen = f;
            chosenSamples = samples;
        }
    }
    std::printf("%zu formats, sample counts: %s\n", formats.size(), list.c_str());
    // A character other than 0 and space means that some count was not zero: "0 0 4 " has one, "0
    // 0 " has none and skips the check.
    if (list.find_first_not_of("0 ") != std::string::npos) {
        EXPECT_GT(chosenSamples, 0) << "a multisampled format is offered but was not taken";
    }

    PixelFormatDescriptor described{};
    describePixelFormat(dc, chosen, &described);
    ASSERT_TRUE(setPixelFormat(dc, chosen, described));
    GLContextHandle context = createGLContext(dc);
    ASSERT_TRUE(makeCurrent(dc, context));
    GL gl{};
    ASSERT_TRUE(gl.load());
    // Starts at -1, which is no valid count, so a query that writes nothing can't pass for a
    // context without multisampling.
    GLint samples = -1;
    gl.getIntegerv(GL_SAMPLES, &samples);
    EXPECT_EQ(samples, chosenSamples);
    if (chosenSamples == 0) std::printf("no multisampled format offered: the context has none\n");
    makeCurrent(nullptr, nullptr);
    deleteGLContext(context);
    // The window itself is left to platformShutdown() in TearDown().
    releaseDC(window, dc);
}

}  // namespace
