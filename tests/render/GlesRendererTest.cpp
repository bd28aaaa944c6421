// GlesRenderer on an OpenGL ES 3.0 context of the headless backend: the GL calls its caches
// issue (recorded through the traced ES entry points) and the pictures of its fixed-function
// stand-ins, texture conversions and translated shaders.
// Extensions.h brings the desktop declarations; the ES header's macros come after them.
#include "render/Extensions.h"
#include "render/GlesRenderer.h"
#include "render/GlesEntryPoints.h"

#include "image/ImageOperations.h"
#include "platform/headless/HeadlessControl.h"
#include "tests/render/GLTestContext.h"
#include "tests/render/GLTrace.h"
#include "tests/render/GlesTrace.h"
#include "tests/render/StateCacheCases.h"
#include "util/ErrorMessage.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>

using Calls = std::vector<std::string>;

namespace {
// Loops over this pair build a new renderer for each timing, so nothing cached under one timing
// can hide a call that the other should send.
const BindTiming bothTimings[] = {BindTiming::AtBind, BindTiming::AtDraw};
const char* timingName(BindTiming timing) { return timing == BindTiming::AtBind ? "sent at bind" : "sent at draw"; }
}  // namespace

// Each test gets its own ES context from GLTestContext and a renderer on it. Tests check the
// renderer from two sides: recordCalls shows which GL calls a step issues, and pixelAt shows what
// reached the window.
class GlesRendererTest : public GLTestContext {
protected:
    // The variable is set only around the base SetUp, which makes the context, and is removed at
    // once; left in place it would turn later fixtures of the process, which expect a desktop
    // context, to ES as well. The trace goes in before the renderer exists, so that the calls of
    // its construction pass through the wrappers too.
    void SetUp() override {
        setenv("VELMO_HEADLESS_GLES", "1", 1);
        GLTestContext::SetUp();
        unsetenv("VELMO_HEADLESS_GLES");
        // A fatal failure inside the base SetUp only leaves that function, so it has to be asked
        // for here before the context is used.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(GL_ES_3_supported) << "the headless backend made no OpenGL ES 3 context";
        installGlesTrace();
        rebuild(BindTiming::AtDraw);
    }
    // The order is the reverse of SetUp: the renderer goes while its context still exists, then
    // the real entry points return, then the context goes. After an early return from SetUp the
    // renderer is still null, and deleting null does nothing.
    void TearDown() override {
        delete renderer;
        renderer = nullptr;
        uninstallGlesTrace();
        GLTestContext::TearDown();
    }
    // Gives the test a renderer with fresh caches on the same context. The old one is deleted
    // first, so two renderers never share the context, and handles made by the old one must not be
    // used afterwards.
    void rebuild(BindTiming timing) {
        delete renderer;
        renderer = new GlesRenderer(dc, context);
        renderer->setViewportSize(windowWidth(), windowHeight());
        renderer->setBindTiming(timing);
        // This call goes through the traced pointer, so a recording around a rebuild contains a
        // glViewport that the renderer did not issue.
        gles::glViewport(0, 0, windowWidth(), windowHeight());
    }
    // Ending a recording stops it, so fn must not call recordCalls itself: the inner call would
    // end the outer recording early.
    template <typename Fn>
    Calls recordCalls(Fn fn) {
        beginGLRecording();
        fn();
        return endGLRecording();
    }
    // The calls that change GL state, without the queries.
    static Calls withoutQueries(const Calls& calls) {
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        // "glGenBuffers" stays in the list, since it differs from "glGet" at the fifth letter.
        Calls out;
        for (const std::string& c : calls)
            if (c.rfind("glGet", 0) != 0) out.push_back(c);
        return out;
    }
    // Both functions are fetched here instead of being called through the wrapped gles pointers,
    // so a clear does not go through the trace.
    void clear(float r, float g, float b) {
        auto clearColor = reinterpret_cast<void (*)(float, float, float, float)>(getProcAddress("glClearColor"));
        auto clearBuffers = reinterpret_cast<void (*)(unsigned)>(getProcAddress("glClear"));
        clearColor(r, g, b, 1);
        clearBuffers(0x4000 | 0x100);
    }
    // RGBA at (x, y) counted from the top row.
    std::array<int, 4> pixelAt(int x, int y) {
        // The rows arrive bottom row first, so y has to be turned round. In a picture of 64 by 64,
        // the pixel (10, 10) lies in row 64 - 1 - 10 = 53, at byte (53 * 64 + 10) * 4 = 13608. The
        // position is not range checked: x and y must lie inside the window.
        std::vector<std::uint8_t> rgba;
        int w = 0, h = 0;
        EXPECT_TRUE(headlessReadPixels(window, rgba, w, h));
        const std::size_t at = (std::size_t(h - 1 - y) * std::size_t(w) + std::size_t(x)) * 4;
        return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
    }
    // A negative expected channel is not compared; the tests pass -1 for an alpha they do not care
    // about. The tolerance leaves room for rounding in filtering and conversion: 75 to 79 all pass
    // for an expected 77.
    static bool near(const std::array<int, 4>& a, const std::array<int, 4>& b, int tolerance = 2) {
        for (int i = 0; i < 4; ++i)
            if (b[i] >= 0 && std::abs(a[i] - b[i]) > tolerance) return false;
        return true;
    }
    // A failed creation gives -1. The check is not fatal, so the caller goes on with that handle,
    // and both sources are printed to show which shader it was.
    ShaderHandle buildShader(const char* vertex, const char* fragment) {
        const ShaderHandle s = renderer->createShader(vertex, nullptr, fragment, 0, 0, 0, nullptr, nullptr, "test",
                                                      nullptr, 0);
        EXPECT_NE(s, -1) << vertex << fragment;
        return s;
    }

    // Owned by the fixture. rebuild replaces the object, so a pointer or reference taken before a
    // rebuild must not be used after it.
    GlesRenderer* renderer = nullptr;
};

// The expected channels come in as variadic arguments because the commas of a braced list would
// split a single macro argument. On a failure the actual expression is evaluated again for each
// printed channel, so it must give the same pixel each time.
#define EXPECT_PIXEL(actual, ...) EXPECT_TRUE(near(actual, std::array<int, 4>{__VA_ARGS__})) \
    << (actual)[0] << " " << (actual)[1] << " " << (actual)[2] << " " << (actual)[3]

// The remaining state calls are compared as one ordered list, so a call added to the construction,
// or moved within it, fails here. The second half shows that a cleared selection asks for nothing
// that differs from this initial state.
TEST_F(GlesRendererTest, ConstructionSetsTheInitialStateAndCommittingNothingIssuesNoCall) {
    const Calls construction = recordCalls([&] { rebuild(BindTiming::AtDraw); });
    Calls state;
    // The recording also holds the old renderer's deletes, the building of programs and the
    // viewport call of rebuild. They are dropped by name, which leaves only the state set for
    // drawing.
    for (const std::string& c : withoutQueries(construction))
        if (c.rfind("glDelete", 0) != 0 && c.rfind("glUseProgram", 0) != 0 && c.find("Shader") == std::string::npos &&
            c.find("Program") == std::string::npos && c.find("Uniform") == std::string::npos &&
            c.rfind("glBindAttribLocation", 0) != 0 && c.rfind("glViewport", 0) != 0)
            state.push_back(c);
    EXPECT_EQ(state, (Calls{"glEnable(GL_DEPTH_TEST)", "glDepthFunc(GL_LEQUAL)", "glFrontFace(GL_CW)",
                            "glPixelStorei(GL_PACK_ALIGNMENT, 1)", "glPixelStorei(GL_UNPACK_ALIGNMENT, 1)"}));
    EXPECT_EQ(recordCalls([&] {
                  renderer->clearSelection(RESET_ALL);
                  renderer->commit();
              }),
              Calls{});
}

// Each row starts on a new renderer, so its first step is measured against the initial state. The
// steps within a row build on one another: what a step may leave out depends on what the steps
// before it bound, so their order matters.
TEST_F(GlesRendererTest, StateBindsSendOnlyWhatDiffers) {
    for (const StateBindRow& row : stateBindRows()) {
        rebuild(BindTiming::AtDraw);
        int index = 0;
        for (const StateBindStep& step : row.steps) {
            EXPECT_EQ(recordCalls([&] { step.bind(*renderer); }), step.expectedOn(true)) << row.name << ", step " << index;
            ++index;
        }
    }
}

// recordCalls is a template member and cannot be passed as a value, so a lambda hands it to the
// shared check.
TEST_F(GlesRendererTest, RenderTargetAttachmentsFollowTheCache) {
    checkRenderTargetAttachments(*renderer, [&](const std::function<void()>& fn) { return recordCalls(fn); });
}

// Covers both ways of saving an upload: two equal settings before one commit send the matrix once,
// and an equal setting after that commit sends nothing.
TEST_F(GlesRendererTest, SameConstantTwiceUploadsOnceTransposedAndNotAgain) {
    const ShaderHandle shader = buildShader("uniform mat4 mvp; void main() { gl_Position = mvp * gl_Vertex; }",
                                            "void main() { gl_FragColor = vec4(1.0); }");
    mat4 m{};
    // The values 1 to 16 differ from the zeros that a freshly linked program holds in its
    // uniforms, so the first commit really has something to send.
    for (int i = 0; i < 16; ++i) m.m[i] = float(i + 1);
    renderer->clearSelection(RESET_ALL);
    renderer->selectShader(shader);
    auto uploads = [&](const std::function<void()>& fn) { return callsNamed(recordCalls(fn), "glUniformMatrix4fv"); };
    const Calls first = uploads([&] {
        renderer->setConstant4x4f("mvp", m);
        renderer->setConstant4x4f("mvp", m);
        renderer->commit();
    });
    ASSERT_EQ(first.size(), 1u);
    // The arguments behind the location are the count 1 and the transpose flag 1. The location
    // itself is left out of the comparison because the driver chooses it.
    EXPECT_NE(first[0].find(", 1, 1, ptr)"), std::string::npos) << first[0];
    EXPECT_EQ(uploads([&] {
                  renderer->setConstant4x4f("mvp", m);
                  renderer->commit();
              }).size(),
              0u);
}

// A batch of a level: shader, format, buffer, indices, textures; drawn again after clearing the
// selection it costs only its draw, sent at the draw or at once.
TEST_F(GlesRendererTest, ARepeatedBatchCostsOnlyItsDraw) {
    // Either timing must reach the same result: sending at bind may order the first batch's calls
    // differently, but the repeated batch still has nothing left to send except its draw.
    for (BindTiming timing : bothTimings) {
        SCOPED_TRACE(timingName(timing));
        rebuild(timing);
        const char* const attribs[] = {nullptr, "uv"};
        const ShaderHandle shader = renderer->createShader(
            "attribute vec2 uv; varying vec2 t; void main() { t = uv; gl_Position = gl_Vertex; }", nullptr,
            "uniform sampler2D Base; varying vec2 t; void main() { gl_FragColor = texture2D(Base, t); }", 0, 0, 0,
            nullptr, nullptr, "test", attribs, 2);
        ASSERT_NE(shader, -1);
        // Both attributes lie in stream 0, one behind the other: three floats of position take 12
        // bytes and two of uv take 8. This gives the stride of 20 and the uv offset of 12 that the
        // pointer calls below must carry.
        const VertexAttribDesc layout[] = {{0, ATTR_VERTEX, ATTRFMT_FLOAT, 3}, {0, ATTR_GENERIC, ATTRFMT_FLOAT, 2}};
        const VertexFormatHandle format = renderer->createVertexFormat(layout, 2, shader);
        // Room for four vertices of 20 bytes. No contents are given for the buffers, since this
        // test looks at the calls and not at the picture.
        const VertexBufferHandle vb = renderer->createVertexBuffer(20 * 4, USAGE_STATIC, nullptr);
        const IndexBufferHandle ib = renderer->createIndexBuffer(6, 2, USAGE_STATIC, nullptr);
        const SamplerHandle nearest = renderer->createSamplerState(FILTER_NEAREST, true, true, true, 0);
        Image image;
        image.allocate(RGBA8, 2, 2, 1, 1);
        const TextureHandle texture = renderer->createTexture(image, nearest, 0);
        auto batch = [&] {
            // Clearing resets what is selected for the next commit, not what GL has bound. The
            // second batch selects the same objects again, so the commit finds no difference from
            // the bound state and sends nothing.
            renderer->clearSelection(RESET_ALL);
            renderer->selectShader(shader);
            renderer->selectVertexFormat(format);
            renderer->selectVertexBuffer(0, vb, 0);
            renderer->selectIndexBuffer(ib);
            renderer->selectTexture("Base", texture);
            renderer->commit();
            renderer->drawIndexed(PRIM_TRIANGLES, 0, 6, 0, 4);
        };
        const Calls first = recordCalls(batch);
        EXPECT_EQ(callsNamed(first, "glVertexAttribPointer"),
                  (Calls{"glVertexAttribPointer(0, 3, GL_FLOAT, 0, 20, 0)", "glVertexAttribPointer(1, 2, GL_FLOAT, 0, 20, 12)"}));
        EXPECT_EQ(callsNamed(first, "glEnableVertexAttribArray"),
                  (Calls{"glEnableVertexAttribArray(0)", "glEnableVertexAttribArray(1)"}));
        EXPECT_EQ(callsNamed(first, "glBindTexture").size(), 1u);
        // 4: GL_TRIANGLES
        EXPECT_EQ(recordCalls(batch), Calls{"glDrawElements(4, 6, GL_UNSIGNED_SHORT, 0)"});
    }
}

// The first draw is left unrecorded because it still has to set up program, attributes and state.
// Only the draws after it show the steady cost.
TEST_F(GlesRendererTest, RepeatedTwoDimensionalDrawsCopyTheirVerticesAndSetNothingElse) {
    // With this range the drawing coordinates are window pixels with y growing downwards, the same
    // way pixelAt counts, so a shape is read back at the coordinates it was drawn with.
    renderer->begin2D(0, float(windowWidth()), 0, float(windowHeight()));
    const vec2 quad[4] = {{0, 0}, {64, 0}, {0, 64}, {64, 64}};
    const vec4 red{1, 0, 0, 1}, green{0, 1, 0, 1};
    const DepthStateHandle noDepth = renderer->createDepthState(false, false, CMP_LEQUAL);
    renderer->drawPlain2D(PRIM_TRIANGLE_STRIP, quad, 4, -1, noDepth, &red);
    const Calls again = recordCalls([&] { renderer->drawPlain2D(PRIM_TRIANGLE_STRIP, quad, 4, -1, noDepth, &red); });
    // The vertices come from client memory, so they are copied on every draw, even when they have
    // not changed. The 32 bytes are four vertices of two 4-byte floats.
    EXPECT_EQ(again, (Calls{"glBufferData(GL_ARRAY_BUFFER, 32, ptr, GL_STREAM_DRAW)",
                            "glDrawArrays(5, 0, 4)"}));  // 5: GL_TRIANGLE_STRIP
    // A new colour is one uniform more.
    const Calls recoloured = recordCalls([&] { renderer->drawPlain2D(PRIM_TRIANGLE_STRIP, quad, 4, -1, noDepth, &green); });
    EXPECT_EQ(callsNamed(recoloured, "glUniform4fv").size(), 1u);
    // The three calls are the vertex copy, the colour uniform and the draw.
    EXPECT_EQ(recoloured.size(), 3u);
    EXPECT_PIXEL(pixelAt(10, 10), 0, 255, 0, -1);
}

// Draws one texel of each format over a quad and reads the colour in its middle, then checks that
// PRIM_QUADS, which ES does not have, still covers the right area.
TEST_F(GlesRendererTest, FixedFunctionDrawsShowColourTexturesAndQuadsAsOnTheDesktop) {
    const SamplerHandle nearest = renderer->createSamplerState(FILTER_NEAREST, true, true, true, 0);
    // Formats ES lacks: intensity spreads over all four channels, luminance-alpha over three.
    struct Row {
        ImageFormat format;
        // The bytes of the single texel as they lie in the image's memory; their number is also
        // the number of bytes copied into it.
        std::vector<std::uint8_t> texel;
        std::array<int, 4> expected;  // drawn over black with a white colour, no blending; rgb compared
    };
    const Row rows[] = {
        {R8, {200}, {200, 200, 200, 200}},
        {RG8, {90, 30}, {90, 90, 90, 30}},
        {RGB8, {10, 20, 30}, {10, 20, 30, 255}},
        {RGBA8, {40, 50, 60, 70}, {40, 50, 60, 70}},
        {RGBA4, {0x12, 0x34}, {0x33, 0x44, 0x11, 0x22}},  // expanded through the image library's own rule
    };
    renderer->begin2D(0, float(windowWidth()), 0, float(windowHeight()));
    for (const Row& row : rows) {
        Image image;
        image.allocate(row.format, 1, 1, 1, 1);
        std::memcpy(image.pixels, row.texel.data(), row.texel.size());
        const TextureHandle t = renderer->createTexture(image, nearest, 0);
        ASSERT_NE(t, -1) << imageFormatName(row.format);
        EXPECT_EQ(image.format, row.format) << "the caller's image is left as it was";
        // Without a clear for every row, a draw that shows nothing would leave the previous row's
        // quad to be read.
        clear(0, 0, 0);
        const TexVertex quad[4] = {{0, 0, 0, 0}, {64, 0, 1, 0}, {0, 64, 0, 1}, {64, 64, 1, 1}};
        renderer->drawTextured2D(PRIM_TRIANGLE_STRIP, quad, 4, t, -1, -1, -1, nullptr);
        // The expected colour of the packed format is worked out here by expanding the same two
        // bytes with expandPacked, so this test does not fix the bit order a second time.
        if (row.format == RGBA4) {
            Image expanded;
            expanded.assign(image.pixels, RGBA4, 1, 1, 1, 1, false);
            ASSERT_TRUE(expandPacked(expanded));
            EXPECT_PIXEL(pixelAt(32, 32), expanded.pixels[0], expanded.pixels[1], expanded.pixels[2], -1);
        } else {
            EXPECT_PIXEL(pixelAt(32, 32), row.expected[0], row.expected[1], row.expected[2], -1);
        }
    }
    // Quads become two triangles each; the colour modulates nothing but itself without a texture.
    clear(0, 0, 0);
    // Two squares that touch at (32, 32), each with its corners in ring order. A wrong split into
    // triangles would leave part of a square empty or reach over into the other half, which is why
    // (56, 8), inside neither square, must stay black.
    const vec2 quads[8] = {{0, 0}, {32, 0}, {32, 32}, {0, 32}, {32, 32}, {64, 32}, {64, 64}, {32, 64}};
    const vec4 blue{0, 0, 1, 1};
    renderer->drawPlain2D(PRIM_QUADS, quads, 8, -1, -1, &blue);
    EXPECT_PIXEL(pixelAt(8, 8), 0, 0, 255, -1);
    EXPECT_PIXEL(pixelAt(56, 56), 0, 0, 255, -1);
    EXPECT_PIXEL(pixelAt(56, 8), 0, 0, 0, -1);
}

// The same block is shown through both texture paths, uploaded compressed and decoded first, and
// must look the same either way.
TEST_F(GlesRendererTest, DxtBlocksShowTheirColourWithOrWithoutS3tc) {
    // One DXT1 block: colour 0 pure red (565: 0xF800), colour 1 black, every texel index 0.
    const std::uint8_t block[8] = {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};
    const SamplerHandle nearest = renderer->createSamplerState(FILTER_NEAREST, true, true, true, 0);
    renderer->begin2D(0, float(windowWidth()), 0, float(windowHeight()));
    // The loop overwrites the renderer's flag to force each path, so the value found on this
    // context is kept and put back at the end.
    const bool offered = renderer->s3tcSupported;
    for (bool s3tc : {true, false}) {
        // Compressed upload can be tested only where the context offers it. The decoding path
        // needs no support, so it runs on every context.
        if (s3tc && !offered) continue;
        renderer->s3tcSupported = s3tc;
        Image image;
        image.allocate(DXT1, 4, 4, 1, 1);
        std::memcpy(image.pixels, block, 8);
        Calls calls;
        // The lambda creates the texture once inside the recording and passes the handle out, so
        // that both the handle and its calls can be checked.
        const TextureHandle t = [&] {
            TextureHandle h = -1;
            calls = recordCalls([&] { h = renderer->createTexture(image, nearest, 0); });
            return h;
        }();
        ASSERT_NE(t, -1);
        EXPECT_EQ(callsNamed(calls, "glCompressedTexImage2D").size(), s3tc ? 1u : 0u) << s3tc;
        // Blue occurs neither in the block nor in an all-black failure, so red can only come from
        // the texture.
        clear(0, 0, 1);
        const TexVertex quad[4] = {{0, 0, 0, 0}, {64, 0, 1, 0}, {0, 64, 0, 1}, {64, 64, 1, 1}};
        renderer->drawTextured2D(PRIM_TRIANGLE_STRIP, quad, 4, t, -1, -1, -1, nullptr);
        EXPECT_PIXEL(pixelAt(20, 20), 255, 0, 0, -1) << (s3tc ? "compressed" : "decoded");
    }
    renderer->s3tcSupported = offered;
}

TEST_F(GlesRendererTest, TranslatedShadersSampleVolumesAndReportErrorsOnTheirOwnLines) {
    // A desktop-style shader: gl_Vertex, texture3D, gl_FragColor, a varying in the shared header.
    const char* const header = "varying vec3 position;\n";
    // The header with the varying belongs to both stages, so the same line has to become an output
    // in the vertex shader and an input in the fragment shader.
    const ShaderHandle s = renderer->createShader(
        "void main() { position = gl_Vertex.xyz * 0.5 + 0.5; gl_Position = gl_Vertex; }", nullptr,
        "uniform sampler3D Volume;\nvoid main() { gl_FragColor = vec4(texture3D(Volume, vec3(0.5)).rgb, 1.0); }", 0,
        0, 0, header, nullptr, "test", nullptr, 0);
    ASSERT_NE(s, -1);
    Image volume;
    // The volume has 2 * 2 * 2 = 8 texels of one byte, all 77. Whichever texel the sample in the
    // middle picks, the result is 77, and the single channel must spread over red, green and blue.
    volume.allocate(R8, 2, 2, 2, 1);
    std::memset(volume.pixels, 77, 8);
    const SamplerHandle nearest = renderer->createSamplerState(FILTER_NEAREST, true, true, true, 0);
    const TextureHandle t = renderer->createTexture(volume, nearest, 0);
    const VertexAttribDesc position[] = {{0, ATTR_VERTEX, ATTRFMT_FLOAT, 2}};
    const VertexFormatHandle f = renderer->createVertexFormat(position, 1, s);
    // One triangle that covers the whole viewport: its long edge runs from (3, -1) to (-1, 3) and
    // passes through the corner (1, 1).
    const float triangle[] = {-1, -1, 3, -1, -1, 3};
    clear(0, 0, 0);
    renderer->clearSelection(RESET_ALL);
    renderer->selectShader(s);
    renderer->selectTexture("Volume", t);
    renderer->selectVertexFormat(f);
    // With -1 for the buffer, the last argument is the address of client memory instead of an
    // offset, so the array must stay alive until the draw is done.
    renderer->selectVertexBuffer(0, -1, reinterpret_cast<intptr_t>(triangle));
    renderer->selectDepthState(renderer->createDepthState(false, false, CMP_LEQUAL));
    renderer->commit();
    renderer->drawArrays(PRIM_TRIANGLES, 0, 3);
    EXPECT_PIXEL(pixelAt(32, 32), 77, 77, 77, -1);

    // A compile error is shown with the stage and the line of the stage's own text.
    static std::string shown;
    // A static keeps its text when the test is repeated in one process, so it is emptied first.
    // The handler below captures nothing and can reach the string only because it is static.
    shown.clear();
    const ErrorMessageHandler previous = setErrorMessageHandler([](const char* text) { shown = text; });
    // The 7 is the file line on which the fragment text begins. The faulty word stands on the
    // third line of that text, so the message must say 7 + 2 = 9, with the lines of the header not
    // counted.
    const ShaderHandle broken = renderer->createShader("void main() { gl_Position = gl_Vertex; }", nullptr,
                                                       "void main() {\n  gl_FragColor = vec4(1.0);\n  oops;\n}\n",
                                                       1, 0, 7, header, nullptr, "test", nullptr, 0);
    // The former handler returns before anything is checked, so later errors no longer land in
    // this test's string.
    setErrorMessageHandler(previous);
    EXPECT_EQ(broken, -1);
    EXPECT_EQ(shown.rfind("Fragment shader error:\n", 0), 0u) << shown;
    EXPECT_NE(shown.find("9"), std::string::npos) << "the error is on line 9 of the file: " << shown;
}

// Wireframe fill on both paths: the desktop one through glPolygonMode, the ES one drawing each
// polygon's edges as lines. Each draw runs on a fresh context of its path.
#include "render/GlRenderer.h"

namespace {

// One draw described without regard to the path, so that both renderers are given exactly the same
// work.
struct WireframeCase {
    const char* name;
    Primitive primitive;
    int indexSize;  // 0: drawArrays; else an index buffer of that index size
    std::vector<int> indices;  // drawIndexed: the buffer's indices; drawArrays: unused
    int firstIndex;            // drawIndexed: where the draw starts in the buffer; drawArrays: first vertex
    int count;                 // indices or vertices drawn
    bool clientArrays;         // vertices from client memory rather than a vertex buffer
};

// A 3x3 grid of slightly skewed vertices, row by row, in normalized device coordinates.
const float gridVertices[] = {-0.83f, -0.79f, 0.02f, -0.86f, 0.81f, -0.77f, -0.78f, 0.03f, 0.05f,
                              0.01f,  0.76f,  0.06f,  -0.81f, 0.84f, -0.02f, 0.79f, 0.82f, 0.77f};

// The fan starts at index 2, past the two 8s: the centre 4, then the ring 0, 1, 2, 5, 8, 7, 6, 3
// and 0 again, ten indices for eight triangles. Ignoring firstIndex would fan around vertex 8
// instead. The strip likewise starts at vertex 3 and uses the grid's last two rows.
const WireframeCase wireframeCases[] = {
    {"triangles from a 16-bit index buffer", PRIM_TRIANGLES, 2,
     {0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4, 3, 4, 7, 3, 7, 6, 4, 5, 8, 4, 8, 7}, 0, 24, false},
    {"a strip of client-array vertices", PRIM_TRIANGLE_STRIP, 0, {}, 3, 6, true},
    {"a fan from a 32-bit index buffer, started past its first indices", PRIM_TRIANGLE_FAN, 4,
     {8, 8, 4, 0, 1, 2, 5, 8, 7, 6, 3, 0}, 2, 10, false},
    {"quads from a vertex buffer", PRIM_QUADS, 0, {}, 0, 8, false},
    {"quads from a 16-bit index buffer, in the other order", PRIM_QUADS, 2, {4, 5, 6, 7, 0, 1, 2, 3}, 0, 8, false},
};

// The quads case reads the grid's cells as quads: two cells, corners in order.
const float quadVertices[] = {-0.83f, -0.79f, 0.02f, -0.86f, 0.05f, 0.01f, -0.78f, 0.03f,
                              0.02f,  -0.86f, 0.81f, -0.77f, 0.76f, 0.06f, 0.05f,  0.01f};

}  // namespace

// One test compares many pictures, each from a context of its own, so the context is made and
// destroyed inside draw and not once per test.
class WireframeOnBothPathsTest : public GLTestContext {
protected:
    // Empty on purpose, as is TearDown: the base versions would make a context around the test,
    // while draw calls them itself for each picture.
    void SetUp() override {}
    void TearDown() override {}

    // The picture (RGBA rows as read) of one case drawn white on black with the fill mode, on a
    // fresh context of the path; calls: the ES path's calls of a second, identical draw.
    std::vector<std::uint8_t> draw(bool es, const WireframeCase& c, int fillMode, std::vector<std::string>* calls) {
        // The variable matters only while the base SetUp makes the context. It is removed right
        // after, so that the next desktop picture does not get an ES context.
        if (es) setenv("VELMO_HEADLESS_GLES", "1", 1);
        GLTestContext::SetUp();
        unsetenv("VELMO_HEADLESS_GLES");
        std::vector<std::uint8_t> rgba;
        if (HasFatalFailure()) return rgba;
        // If both pictures came from the same path they would agree without showing anything, so
        // the kind of context is checked first.
        EXPECT_EQ(GL_ES_3_supported, es);
        if (es) installGlesTrace();
        Renderer* renderer = es ? static_cast<Renderer*>(new GlesRenderer(dc, context)) : new GlRenderer(dc, context);
        renderer->setViewportSize(windowWidth(), windowHeight());
        // Fetched by name because this part runs on both paths, and the gles pointers are loaded
        // only for ES.
        reinterpret_cast<void (*)(int, int, int, int)>(getProcAddress("glViewport"))(0, 0, windowWidth(), windowHeight());
        reinterpret_cast<void (*)(float, float, float, float)>(getProcAddress("glClearColor"))(0, 0, 0, 1);
        reinterpret_cast<void (*)(unsigned)>(getProcAddress("glClear"))(0x4000 | 0x100);

        const ShaderHandle shader = renderer->createShader("void main() { gl_Position = gl_Vertex; }", nullptr,
                                                           "void main() { gl_FragColor = vec4(1.0); }", 0, 0, 0,
                                                           nullptr, nullptr, "test", nullptr, 0);
        EXPECT_NE(shader, -1);
        const VertexAttribDesc position[] = {{0, ATTR_VERTEX, ATTRFMT_FLOAT, 2}};
        const VertexFormatHandle format = renderer->createVertexFormat(position, 1, shader);
        const float* vertices = c.primitive == PRIM_QUADS ? quadVertices : gridVertices;
        const int vertexBytes = int(c.primitive == PRIM_QUADS ? sizeof quadVertices : sizeof gridVertices);
        const VertexBufferHandle vb =
            c.clientArrays ? -1 : renderer->createVertexBuffer(vertexBytes, USAGE_STATIC, vertices);
        IndexBufferHandle ib = -1;
        if (c.indexSize != 0) {
            // The indices are packed to the width the case asks for. A 16-bit index is copied from
            // a 16-bit variable and not from the first bytes of the 32-bit one, so the result is
            // right in either byte order.
            std::vector<std::uint8_t> bytes(c.indices.size() * std::size_t(c.indexSize));
            for (std::size_t i = 0; i < c.indices.size(); ++i) {
                const std::uint32_t v = std::uint32_t(c.indices[i]);
                const std::uint16_t v16 = std::uint16_t(v);
                std::memcpy(bytes.data() + i * std::size_t(c.indexSize), c.indexSize == 2 ? static_cast<const void*>(&v16) : &v,
                            std::size_t(c.indexSize));
            }
            ib = renderer->createIndexBuffer(int(c.indices.size()), c.indexSize, USAGE_STATIC, bytes.data());
        }
        // Selects everything anew, as each frame does, so a second run shows what the caches
        // spare.
        auto drawOnce = [&] {
            renderer->clearSelection(RESET_ALL);
            renderer->selectShader(shader);
            renderer->selectVertexFormat(format);
            renderer->selectVertexBuffer(0, vb, c.clientArrays ? reinterpret_cast<intptr_t>(vertices) : 0);
            renderer->selectIndexBuffer(ib);
            renderer->selectDepthState(renderer->createDepthState(false, false, CMP_LEQUAL));
            renderer->selectRasterState(renderer->createRasterState(CULL_NONE, fillMode, false, false));
            renderer->commit();
            if (c.indexSize != 0)
                renderer->drawIndexed(c.primitive, c.firstIndex, c.count, 0, 9);
            else
                renderer->drawArrays(c.primitive, c.firstIndex, c.count);
        };
        drawOnce();
        // The first draw may build buffers and set state; only the second, identical one is
        // recorded, to show the steady cost. It paints the same pixels again, so the picture is
        // unaffected.
        if (calls != nullptr) {
            beginGLRecording();
            drawOnce();
            *calls = endGLRecording();
        }
        int w = 0, h = 0;
        EXPECT_TRUE(headlessReadPixels(window, rgba, w, h));
        delete renderer;
        if (es) uninstallGlesTrace();
        GLTestContext::TearDown();
        return rgba;
    }
};

// The desktop picture serves as the reference for each case. Wireframe may differ slightly at line
// ends, while the solid fill must match pixel for pixel.
TEST_F(WireframeOnBothPathsTest, TheEsPathDrawsTheDesktopsEdgesAndItsSolidFillAsBefore) {
    for (const WireframeCase& c : wireframeCases) {
        SCOPED_TRACE(c.name);
        for (int fill : {FILL_WIREFRAME, FILL_SOLID}) {
            SCOPED_TRACE(fill == FILL_WIREFRAME ? "wireframe" : "solid");
            std::vector<std::string> again;
            // The prefixes include the bracket or the comma after the argument, so
            // "glDrawElements(1," does not also count a call whose first argument merely begins
            // with 1.
            auto startingWith = [&](const char* prefix) {
                int n = 0;
                for (const std::string& call : again) n += call.rfind(prefix, 0) == 0;
                return n;
            };
            const std::vector<std::uint8_t> desktop = draw(false, c, fill, nullptr);
            const std::vector<std::uint8_t> es = draw(true, c, fill, &again);
            // The loop below indexes both pictures by the desktop's size, so a mismatch has to
            // stop the test here.
            ASSERT_EQ(desktop.size(), es.size());
            ASSERT_FALSE(desktop.empty());
            int lit = 0, differing = 0;
            for (std::size_t i = 0; i < desktop.size(); i += 4) {
                // The drawing is white on black, so the red channel alone tells whether a pixel is
                // lit, with 127 as the threshold.
                lit += desktop[i] > 127;
                differing += (desktop[i] > 127) != (es[i] > 127);
            }
            const int pixels = int(desktop.size() / 4);
            // Up to a twentieth of the lit pixels may differ: with 400 lit on the desktop, 20 pass
            // and 21 fail.
            if (fill == FILL_WIREFRAME) {
                // Edges only: far fewer pixels than the filled mesh covers, yet some.
                EXPECT_GT(lit, 40);
                EXPECT_LT(lit, pixels / 3);
                // The same lines within a few pixels where the two rasterize an end differently.
                EXPECT_LE(differing, lit / 20) << lit << " lit on the desktop";
                // A steady frame reuses the line list: no new buffer, no upload of indices.
                EXPECT_EQ(startingWith("glGenBuffers("), 0) << testing::PrintToString(again);
                EXPECT_EQ(startingWith("glBufferData(GL_ELEMENT_ARRAY_BUFFER,"), 0) << testing::PrintToString(again);
                EXPECT_EQ(startingWith("glDrawElements(1,"), 1) << testing::PrintToString(again);  // 1: GL_LINES
            } else {
                // A solid fill must cover a real area, so that two empty pictures cannot pass as
                // equal, and must not issue any line draw.
                EXPECT_GT(lit, pixels / 8);
                EXPECT_EQ(differing, 0);
                EXPECT_EQ(startingWith("glDrawElements(1,"), 0) << testing::PrintToString(again);
            }
        }
    }
}
