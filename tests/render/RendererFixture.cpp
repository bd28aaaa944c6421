/*
 * Gives each renderer test a GL context, a call trace and a new GlRenderer, along with small
 * helpers to draw, build shaders and read pixels back. SetUp brings these up in that order and
 * TearDown undoes them in reverse, so the renderer lives wholly inside the trace and the context.
 * The drawing helpers go through the renderer and its caches, while clear and pixelAt call GL
 * directly.
 */
#include "tests/render/RendererFixture.h"

#include "render/Extensions.h"
#include "render/GLDeclarations.h"

#include <cstdlib>

void RendererTest::SetUp() {
    GLTestContext::SetUp();
    // A fatal failure in the base SetUp merely returns from it, so without this check a renderer
    // would be built on a missing context.
    if (HasFatalFailure()) return;
    installGLTrace();
    renderer = new GlRenderer(dc, context);
    renderer->setViewportSize(windowWidth(), windowHeight());
    glViewport(0, 0, windowWidth(), windowHeight());
}

void RendererTest::drawNdc(const float* xy, int vertexCount) {
    if (positionFormat == -1) {
        const VertexAttribDesc position[] = {{0, ATTR_VERTEX, ATTRFMT_FLOAT, 2}};
        positionFormat = renderer->createVertexFormat(position, 1, -1);
    }
    renderer->selectVertexFormat(positionFormat);
    // With buffer -1 the offset is the address of client memory, so xy must stay valid until the
    // draw below returns.
    renderer->selectVertexBuffer(0, -1, reinterpret_cast<intptr_t>(xy));
    renderer->commit();
    renderer->drawArrays(PRIM_TRIANGLES, 0, vertexCount);
}

void RendererTest::TearDown() {
    delete renderer;
    renderer = nullptr;
    uninstallGLTrace();
    GLTestContext::TearDown();
}

void RendererTest::clear(float r, float g, float b, float a) {
    glClearColor(r, g, b, a);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

Pixel RendererTest::pixelAt(int x, int y) {
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    unsigned char rgba[4] = {};
    // GL counts rows from the bottom and callers from the top: in a viewport 64 high, y = 0 reads
    // row 63.
    glReadPixels(x, viewport[3] - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

void RendererTest::begin2DWindow() {
    renderer->begin2D(0, float(windowWidth()), 0, float(windowHeight()));
}

void RendererTest::drawTexturedQuad(TextureHandle texture, float x0, float y0, float x1, float y1) {
    const TexVertex quad[4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x0, y1, 0, 1}, {x1, y1, 1, 1}};
    renderer->drawTextured2D(PRIM_TRIANGLE_STRIP, quad, 4, texture, -1, -1, -1, nullptr);
}

ShaderHandle RendererTest::buildShader(const char* vertex, const char* fragment) {
    const ShaderHandle s =
        renderer->createShader(vertex, nullptr, fragment, 0, 0, 0, nullptr, nullptr, "test", nullptr, 0);
    EXPECT_NE(s, -1) << vertex << fragment;
    return s;
}

::testing::AssertionResult pixelNear(const Pixel& actual, const Pixel& expected, int tolerance) {
    // A negative expected channel is skipped, so a caller can leave it unchecked.
    for (int i = 0; i < 4; ++i)
        if (expected[i] >= 0 && std::abs(actual[i] - expected[i]) > tolerance)
            return ::testing::AssertionFailure() << "pixel (" << actual[0] << ", " << actual[1] << ", " << actual[2]
                                                 << ", " << actual[3] << ") expected (" << expected[0] << ", "
                                                 << expected[1] << ", " << expected[2] << ", " << expected[3] << ")";
    return ::testing::AssertionSuccess();
}
