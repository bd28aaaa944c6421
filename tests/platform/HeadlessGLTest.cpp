// A real OpenGL context through the headless backend: the path the renderer's tests take.
#include "platform/Platform.h"
#include "platform/headless/HeadlessControl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

// The OpenGL enum values are written out and the function types declared by hand, since no OpenGL
// header is included; the functions themselves come from getProcAddress.
constexpr unsigned kGlVendor = 0x1F00, kGlVersion = 0x1F02, kGlExtensions = 0x1F03, kColorBufferBit = 0x4000;
using GetString = const unsigned char* (*)(unsigned);
using ClearColor = void (*)(float, float, float, float);
using Clear = void (*)(unsigned);

LResult plainProc(WindowHandle w, unsigned m, WParam wp, LParam lp) { return defaultWindowProc(w, m, wp, lp); }

// Gives each test a visible window and its device context, but no pixel format and no OpenGL
// context. A test has to choose and set a format, create the context and make it current, in that
// order.
class HeadlessGL : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platformInit(PlatformBackend::Headless));
        WindowClass wc{};
        wc.windowProc = plainProc;
        wc.className = "GLTest";
        ASSERT_NE(registerWindowClass(wc), 0);
        // A popup window has no frame, so its client area is the full 64x48 that the read-back
        // test expects.
        window = createWindow(0, "GLTest", "gl", WINDOW_STYLE_POPUP | WINDOW_STYLE_VISIBLE, 0, 0, 64, 48, nullptr,
                              nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        dc = getDC(window);
    }
    void TearDown() override { platformShutdown(); }

    // The request the tests share: double-buffered RGBA with 32 colour bits and 24 depth bits.
    // Stencil stays 0, so none is asked for.
    PixelFormatDescriptor descriptor() {
        PixelFormatDescriptor pfd{};
        pfd.size = 40;
        pfd.version = 1;
        pfd.flags = PIXEL_DRAW_TO_WINDOW | PIXEL_SUPPORT_OPENGL | PIXEL_DOUBLEBUFFER;
        pfd.pixelType = PIXEL_TYPE_RGBA;
        pfd.colorBits = 32;
        pfd.depthBits = 24;
        return pfd;
    }

    WindowHandle window = nullptr;
    DeviceContextHandle dc = nullptr;
};

TEST_F(HeadlessGL, CompatibilityContextReportsVersionAndExtensions) {
    PixelFormatDescriptor pfd = descriptor();
    int format = choosePixelFormat(dc, pfd);
    // Format numbers start at 1; 0 reports that no format was found.
    ASSERT_GT(format, 0);
    ASSERT_TRUE(setPixelFormat(dc, format, pfd));
    GLContextHandle context = createGLContext(dc);
    ASSERT_NE(context, nullptr);
    // glGetString needs a current context, so this has to come before the queries below.
    ASSERT_TRUE(makeCurrent(dc, context));
    EXPECT_EQ(currentGLContext(), context);

    auto getString = reinterpret_cast<GetString>(getProcAddress("glGetString"));
    ASSERT_NE(getString, nullptr);
    const char* version = reinterpret_cast<const char*>(getString(kGlVersion));
    ASSERT_NE(version, nullptr);
    int major = 0, minor = 0;
    ASSERT_EQ(std::sscanf(version, "%d.%d", &major, &minor), 2) << version;
    // Packs the version into one number that compares in the right order: 2.1 gives 513 and passes
    // the limit of 512, 1.5 gives 261 and fails.
    EXPECT_GE(major * 256 + minor, 0x200) << version;
    // Asking for all extensions as a single string works in a compatibility context; a core
    // profile returns null here.
    const char* extensions = reinterpret_cast<const char*>(getString(kGlExtensions));
    ASSERT_NE(extensions, nullptr);
    EXPECT_NE(std::strstr(extensions, "GL_ARB_shader_objects"), nullptr);
    EXPECT_NE(getString(kGlVendor), nullptr);

    // The platform's extensions are a separate list from the OpenGL ones and carry WGL names under
    // this backend too.
    const char* platformExtensions = platformExtensionString(dc);
    ASSERT_NE(platformExtensions, nullptr);
    EXPECT_NE(std::strstr(platformExtensions, "WGL_ARB_pixel_format"), nullptr);
    EXPECT_NE(getProcAddress("wglChoosePixelFormatARB"), nullptr);
    EXPECT_NE(getProcAddress("glCreateShaderObjectARB"), nullptr);

    // Two null handles release the context, so that it is no longer current when it is deleted.
    EXPECT_TRUE(makeCurrent(nullptr, nullptr));
    EXPECT_EQ(currentGLContext(), nullptr);
    EXPECT_TRUE(deleteGLContext(context));
}

TEST_F(HeadlessGL, ClearedFrameReadsBackAfterSwap) {
    PixelFormatDescriptor pfd = descriptor();
    ASSERT_TRUE(setPixelFormat(dc, choosePixelFormat(dc, pfd), pfd));
    GLContextHandle context = createGLContext(dc);
    ASSERT_TRUE(makeCurrent(dc, context));
    // Green is the one colour channel set to full, so a swapped channel order would show in the
    // bytes read back.
    reinterpret_cast<ClearColor>(getProcAddress("glClearColor"))(0.0f, 1.0f, 0.0f, 1.0f);
    reinterpret_cast<Clear>(getProcAddress("glClear"))(kColorBufferBit);
    ASSERT_TRUE(swapBuffers(dc));
    EXPECT_EQ(headlessSwapCount(window), 1);

    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    // The pixels are read after the swap, so the test covers the presented frame and not just the
    // drawing.
    ASSERT_TRUE(headlessReadPixels(window, rgba, w, h));
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 48);
    EXPECT_EQ(rgba[0], 0);
    EXPECT_EQ(rgba[1], 255);
    // With 4 bytes per pixel, the third byte from the end is the green of the last pixel. Together
    // with rgba[1] this checks both ends of the image.
    EXPECT_EQ(rgba[rgba.size() - 3], 255);
}

TEST_F(HeadlessGL, ContextNeedsAPixelFormatAndAFormatIsSetOnce) {
    // Nothing has set a pixel format on this device context yet, so no context can be created.
    EXPECT_EQ(createGLContext(dc), nullptr);
    PixelFormatDescriptor pfd = descriptor();
    int format = choosePixelFormat(dc, pfd);
    ASSERT_TRUE(setPixelFormat(dc, format, pfd));
    // Setting the same format again is accepted. A different one is refused and leaves the first
    // in place.
    EXPECT_TRUE(setPixelFormat(dc, format, pfd));
    // Picks a number that is certain to differ from the chosen format.
    int other = format == 1 ? 2 : 1;
    EXPECT_FALSE(setPixelFormat(dc, other, pfd));
    EXPECT_EQ(getPixelFormat(dc), format);
}

TEST_F(HeadlessGL, ExtendedChoiceReportsSampleCounts) {
    // Replaces the formats on offer. The numbers in each entry are red, green, blue, alpha, depth,
    // stencil and samples, so the three differ in samples alone.
    headlessSetPixelFormats({{8, 8, 8, 8, 24, 8, 0}, {8, 8, 8, 8, 24, 8, 2}, {8, 8, 8, 8, 24, 8, 4}});
    const int attribs[] = {PIXEL_ATTR_DRAW_TO_WINDOW, 1, PIXEL_ATTR_ACCELERATION, PIXEL_ATTR_FULL_ACCELERATION,
                           PIXEL_ATTR_DOUBLE_BUFFER, 1, PIXEL_ATTR_RED_BITS, 8, PIXEL_ATTR_GREEN_BITS, 8,
                           PIXEL_ATTR_BLUE_BITS, 8, PIXEL_ATTR_ALPHA_BITS, 8, PIXEL_ATTR_DEPTH_BITS, 24,
                           PIXEL_ATTR_STENCIL_BITS, 0, 0};
    int formats[256];
    unsigned count = 0;
    // 256 is the room in the formats array; count receives the number of formats written.
    ASSERT_TRUE(choosePixelFormatExt(dc, attribs, nullptr, 256, formats, &count));
    ASSERT_EQ(count, 3u);
    int samples[3];
    const int query = PIXEL_ATTR_SAMPLES;
    // Asks for one attribute of one format at a time. The samples must rise from 0 to 4, which
    // shows that the plainest format comes first.
    for (unsigned i = 0; i < count; ++i) ASSERT_TRUE(getPixelFormatAttribs(dc, formats[i], 0, 1, &query, &samples[i]));
    EXPECT_EQ(samples[0], 0);
    EXPECT_EQ(samples[1], 2);
    EXPECT_EQ(samples[2], 4);

    // The 4-sample format still gets a real surface and context (the driver's nearest config).
    PixelFormatDescriptor pfd = descriptor();
    // The descriptor cannot name a sample count; the format number is what selects the 4-sample
    // format.
    ASSERT_TRUE(setPixelFormat(dc, formats[2], pfd));
    GLContextHandle context = createGLContext(dc);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(makeCurrent(dc, context));
}

}  // namespace
