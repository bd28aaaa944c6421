// A GlRenderer on a real headless context, with the GL trace installed before the renderer is
// built, and helpers to clear and read back the frame.
#pragma once

#include "render/GlRenderer.h"
#include "tests/render/GLTestContext.h"
#include "tests/render/GLTrace.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using Pixel = std::array<int, 4>;

class RendererTest : public GLTestContext {
protected:
    void SetUp() override;
    void TearDown() override;

    // Clears colour and depth of the bound framebuffer (depth to 1).
    void clear(float r, float g, float b, float a = 1.0f);
    // The RGBA bytes at (x, y) of the bound read buffer, y counted from the TOP row.
    Pixel pixelAt(int x, int y);
    // 2D over the whole window, origin top left.
    void begin2DWindow();
    // A quad from (x0, y0) to (x1, y1) in window pixels with texture coordinates 0..1.
    void drawTexturedQuad(TextureHandle texture, float x0, float y0, float x1, float y1);
    // A shader from vertex and fragment text, failing the test if it doesn't build.
    ShaderHandle buildShader(const char* vertex, const char* fragment);

    // Draws a triangle list given in normalised device coordinates (x, y pairs) with the selected
    // shader, textures and states: selects the position format and the client-memory vertices, commits.
    void drawNdc(const float* xy, int vertexCount);

    // The calls fn makes, recorded.
    template <typename Fn>
    std::vector<std::string> recordCalls(Fn fn) {
        beginGLRecording();
        fn();
        return endGLRecording();
    }

    GlRenderer* renderer = nullptr;
    VertexFormatHandle positionFormat = -1;
};

// Channels within a tolerance of the expected value; an expected channel below 0 is not compared.
::testing::AssertionResult pixelNear(const Pixel& actual, const Pixel& expected, int tolerance = 2);
