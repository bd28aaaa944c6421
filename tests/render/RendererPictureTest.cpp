// What the renderer draws, read back from the real framebuffer, with the bindings sent at once and
// sent at the draws: the pictures must not differ.
#include "image/ImageOperations.h"
#include "tests/render/RendererFixture.h"

#include <cstring>
#include <functional>

namespace {

// Two clockwise triangles that cover clip space from -1 to 1. They share the edge from top left
// (-1, 1) to bottom right (1, -1), which the wireframe check probes.
const float fullScreen[] = {-1, -1, -1, 1, 1, -1, 1, -1, -1, 1, 1, 1};

// The vertex is used as a clip position, so the matrices have no effect on what is drawn with this
// shader. A z of 0 lies in front of the cleared depth of 1.
const char* const passThroughVertex = "void main() { gl_Position = vec4(gl_Vertex.xy, 0.0, 1.0); }";

// An image of one colour: every pixel holds the same bytes.
void fill(Image& image, ImageFormat format, int w, int h, int d, const void* pixel, int pixelBytes) {
    uint8* p = image.allocate(format, w, h, d, 1);
    // For a compressed format the unit copied is a block, not a pixel: an 8x8 DXT1 level takes 32
    // bytes, so its 8-byte block is written 4 times.
    const int count = image.byteSize(0, 1) / pixelBytes;
    for (int i = 0; i < count; ++i) std::memcpy(p + i * pixelBytes, pixel, std::size_t(pixelBytes));
}

}  // namespace

// Every test here runs once for each bind timing against the same expected colours, so a picture
// that depends on when bindings reach GL fails under one of the two names.
class RendererPicture : public RendererTest, public ::testing::WithParamInterface<BindTiming> {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function. Without this check
        // the next line could use a renderer that was not built.
        if (HasFatalFailure()) return;
        renderer->setBindTiming(GetParam());
        // Nearest filtering with clamped edges reads back stored texels unblended. The handle
        // belongs to this test's renderer, so it is made anew for each test.
        nearest = renderer->createSamplerState(FILTER_NEAREST, true, true, true, 0);
    }
    // A 2x2 RGBA8 texture of one colour.
    TextureHandle solid(uint8 r, uint8 g, uint8 b) {
        Image image;
        const uint8 p[4] = {r, g, b, 255};
        fill(image, RGBA8, 2, 2, 1, p, 4);
        return renderer->createTexture(image, nearest, 0);
    }
    SamplerHandle nearest = -1;
};

INSTANTIATE_TEST_SUITE_P(BothTimings, RendererPicture, ::testing::Values(BindTiming::AtBind, BindTiming::AtDraw),
                         [](const ::testing::TestParamInfo<BindTiming>& info) {
                             return std::string(info.param == BindTiming::AtBind ? "SentAtBind" : "SentAtDraw");
                         });

// Each row fills an image, uploads it, draws it over the window and compares the centre pixel.
// Alpha is -1 in the expected colours and so is not compared.
TEST_P(RendererPicture, EveryTextureKindDrawsAsATexturedQuad) {
    struct Row {
        const char* name;
        std::function<void(Image&)> make;
        unsigned flags;
        Pixel expected;
    };
    // These values are exact in half precision. In an 8-bit framebuffer 0.5 gives 127.5 and 0.25
    // gives 63.75, hence the expected 128 and 64. The rows capture the array by reference, so it
    // must be declared before them.
    const uint16 halfPixel[4] = {packHalf(1.0f), packHalf(0.5f), packHalf(0.25f), packHalf(1.0f)};
    const float floatPixel[4] = {0.25f, 0.5f, 1.0f, 1.0f};
    const float intensity = 0.5f;
    // The packed rows set whole bit fields. 0xF800 is the top five bits, red. The RGBA4 expression
    // gives 0x0F0F | 0xF000 = 0xFF0F, nibbles read as alpha, red, green, blue: 255, 0, 255. 1023
    // << 10 fills the middle ten bits, green. The DXT1 bytes 0x00, 0xF8 form the little-endian
    // endpoint 0xF800, and zero indices choose it for all texels.
    const Row rows[] = {
        {"RGBA8 2D", [](Image& i) { const uint8 p[4] = {255, 128, 0, 255}; fill(i, RGBA8, 4, 4, 1, p, 4); }, 0,
         {255, 128, 0, -1}},
        {"RGB8 2D", [](Image& i) { const uint8 p[3] = {10, 200, 90}; fill(i, RGB8, 4, 4, 1, p, 3); }, 0, {10, 200, 90, -1}},
        {"RGBA8 1D (256 x 1)", [](Image& i) { const uint8 p[4] = {0, 0, 255, 255}; fill(i, RGBA8, 256, 1, 1, p, 4); }, 0,
         {0, 0, 255, -1}},
        {"R8 intensity", [](Image& i) { const uint8 p[1] = {100}; fill(i, R8, 4, 4, 1, p, 1); }, 0, {100, 100, 100, -1}},
        {"RG8 luminance-alpha", [](Image& i) { const uint8 p[2] = {60, 255}; fill(i, RG8, 4, 4, 1, p, 2); }, 0,
         {60, 60, 60, -1}},
        {"RGB565", [](Image& i) { const uint16 p = 0xF800; fill(i, RGB565, 4, 4, 1, &p, 2); }, 0, {255, 0, 0, -1}},
        {"RGBA4", [](Image& i) { const uint16 p = 0xF0F0 >> 4 | 0xF000; fill(i, RGBA4, 4, 4, 1, &p, 2); }, 0,
         {255, 0, 255, -1}},
        {"RGB10A2", [](Image& i) { const uint32_t p = 1023u << 10 | 3u << 30; fill(i, RGB10A2, 4, 4, 1, &p, 4); }, 0,
         {0, 255, 0, -1}},
        {"RGBA16", [](Image& i) { const uint16 p[4] = {65535, 0, 32768, 65535}; fill(i, RGBA16, 4, 4, 1, p, 8); }, 0,
         {255, 0, 128, -1}},
        {"RGBA16F", [&](Image& i) { fill(i, RGBA16F, 4, 4, 1, halfPixel, 8); }, 0, {255, 128, 64, -1}},
        {"RGBA32F", [&](Image& i) { fill(i, RGBA32F, 4, 4, 1, floatPixel, 16); }, 0, {64, 128, 255, -1}},
        {"R32F as half float", [&](Image& i) { fill(i, R32F, 4, 4, 1, &intensity, 4); }, TEX_HALF_FLOAT,
         {128, 128, 128, -1}},
        {"RGBE8", [](Image& i) { uint8 p[4]; encodeRgbe(0.5f, 0.25f, 1.0f, p); fill(i, RGBE8, 4, 4, 1, p, 4); }, 0,
         {128, 64, 255, -1}},
        {"DXT1", [](Image& i) { const uint8 block[8] = {0x00, 0xF8, 0, 0, 0, 0, 0, 0}; fill(i, DXT1, 8, 8, 1, block, 8); },
         0, {255, 0, 0, -1}},
        {"ATI2N (luminance block, then alpha block)", [](Image& i) {
             // Each 8-byte half holds two equal endpoints and zero indices, so every texel decodes
             // to the endpoint: 200 from the first half, 255 from the second.
             const uint8 block[16] = {200, 200, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0};
             fill(i, ATI2N, 4, 4, 1, block, 16);
         }, 0, {200, 200, 200, -1}},
        {"ATI1N", [](Image& i) { const uint8 block[8] = {90, 90, 0, 0, 0, 0, 0, 0}; fill(i, ATI1N, 4, 4, 1, block, 8); },
         0, {90, 90, 90, -1}},
        {"DXT5", [](Image& i) {
             // The alpha half comes first, 255 throughout. In the colour half the bytes 0xE0, 0x07
             // form 0x07E0, the six green bits of a 565 colour, chosen by zero indices.
             const uint8 block[16] = {255, 255, 0, 0, 0, 0, 0, 0, 0xE0, 0x07, 0, 0, 0, 0, 0, 0};
             fill(i, DXT5, 4, 4, 1, block, 16);
         }, 0, {0, 255, 0, -1}},
        {"RGBA8 with a mip chain", [](Image& i) {
             const uint8 p[4] = {0, 255, 255, 255};
             fill(i, RGBA8, 8, 8, 1, p, 4);
             // fill wrote level 0 only, so the chain has to be built after it. The nearest sampler
             // does not use the smaller levels, so the picture comes from level 0.
             i.buildMipChain(127);
         }, 0, {0, 255, 255, -1}},
    };
    begin2DWindow();
    for (const Row& row : rows) {
        Image image;
        row.make(image);
        const TextureHandle t = renderer->createTexture(image, nearest, row.flags);
        // Without this clear, a row whose quad failed to draw would be compared with the picture
        // of the row before.
        clear(0, 0, 0);
        drawTexturedQuad(t, 0, 0, 64, 64);
        EXPECT_TRUE(pixelNear(pixelAt(32, 32), row.expected, 3)) << row.name;
        // Reading the error also resets it, so checking inside the loop ties an error to the row
        // that caused it.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << row.name;
    }
    // Handles are handed out in row order from 0, so 1 is the RGB8 row and 2 the 256 x 1 row. A
    // row inserted ahead of them shifts these numbers.
    EXPECT_EQ(renderer->textures[1].target, unsigned(GL_TEXTURE_2D));
    EXPECT_EQ(renderer->textures[2].target, unsigned(GL_TEXTURE_1D));
}

TEST_P(RendererPicture, CubeFacesAndVolumeSlicesSampleThroughAShader) {
    // Six 1x1 faces in +X, -X, +Y, -Y, +Z, -Z order, each its own colour.
    const uint8 faces[6][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                               {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
    Image cube;
    // A depth of 0 asks for a cube map. Its six one-texel faces lie one after another, 24 bytes,
    // so one copy fills them all.
    std::memcpy(cube.allocate(RGBA8, 1, 1, 0, 1), faces, sizeof faces);
    const TextureHandle cubeTexture = renderer->createTexture(cube, nearest, 0);
    EXPECT_EQ(renderer->textures[cubeTexture].target, unsigned(GL_TEXTURE_CUBE_MAP_ARB));

    // A 2x2x4 volume whose slices are grey levels 0, 80, 160, 240.
    Image volume;
    uint8* v = volume.allocate(R8, 2, 2, 4, 1);
    // A slice is 2x2 single bytes, so slice z starts at byte 4z. The last level, 80 * 3 = 240,
    // still fits in a byte.
    for (int z = 0; z < 4; ++z) std::memset(v + z * 4, 80 * z, 4);
    const TextureHandle volumeTexture = renderer->createTexture(volume, nearest, 0);
    EXPECT_EQ(renderer->textures[volumeTexture].target, unsigned(GL_TEXTURE_3D));

    const ShaderHandle cubeShader =
        buildShader(passThroughVertex, "uniform samplerCube Cube; uniform vec3 dir;\n"
                                       "void main() { gl_FragColor = textureCube(Cube, dir); }");
    const ShaderHandle volumeShader =
        buildShader(passThroughVertex, "uniform sampler3D Volume; uniform float slice;\n"
                                       "void main() { gl_FragColor = texture3D(Volume, vec3(0.5, 0.5, slice)); }");
    struct Direction {
        vec3 dir;
        int face;
    };
    const Direction directions[] = {{{1, 0, 0}, 0}, {{-1, 0, 0}, 1}, {{0, 1, 0}, 2},
                                    {{0, -1, 0}, 3}, {{0, 0, 1}, 4}, {{0, 0, -1}, 5}};
    for (const Direction& d : directions) {
        clear(0, 0, 0);
        renderer->clearSelection(RESET_ALL);
        // The shader is selected before the texture and the constant because both are given by
        // names that it declares. drawNdc then commits the whole selection.
        renderer->selectShader(cubeShader);
        EXPECT_EQ(renderer->selectTexture("Cube", cubeTexture), 0);
        renderer->setConstant3f("dir", d.dir);
        drawNdc(fullScreen, 6);
        const uint8* f = faces[d.face];
        EXPECT_TRUE(pixelNear(pixelAt(32, 32), {f[0], f[1], f[2], -1})) << "face " << d.face;
    }
    for (int z = 0; z < 4; ++z) {
        // Cleared to blue, not black: slice 0 is itself black, and a draw that never happened
        // would otherwise pass.
        clear(0, 0, 1);
        renderer->clearSelection(RESET_ALL);
        renderer->selectShader(volumeShader);
        renderer->selectTexture("Volume", volumeTexture);
        // Aims at the middle of each slice, 0.125, 0.375, 0.625 and 0.875, so rounding can't tip
        // nearest filtering into a neighbour.
        renderer->setConstant1f("slice", (z + 0.5f) / 4);
        drawNdc(fullScreen, 6);
        EXPECT_TRUE(pixelNear(pixelAt(10, 50), {80 * z, 80 * z, 80 * z, -1})) << "slice " << z;
    }
}

TEST_P(RendererPicture, RenderTargetsAreDrawnIntoAndThenSampled) {
    const TextureHandle target = renderer->createRenderTarget(16, 16, RGBA8, nearest, 0);
    const TextureHandle cubeTarget = renderer->createRenderTarget(8, 8, RGBA8, nearest, TEX_CUBEMAP);
    // The same size as the colour target, since EXT_framebuffer_object calls a framebuffer with
    // attachments of differing sizes incomplete.
    const TextureHandle depth = renderer->createDepthTarget(16, 16, 24);
    renderer->bindRenderTargets(&target, 1, depth, nullptr);
    clear(0, 1, 0);
    EXPECT_EQ(glp::glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), GLenum(GL_FRAMEBUFFER_COMPLETE_EXT));
    // Face 3 is -Y in the cube order, the face that the direction (0, -1, 0) reads below. The
    // other five faces are never written.
    const int face[] = {3};
    renderer->bindRenderTargets(&cubeTarget, 1, -1, face);
    clear(1, 0, 1);
    // Both targets must be detached before they are sampled: reading a texture that is attached to
    // the current framebuffer gives undefined results. The black clear keeps the target colours
    // from being there already.
    renderer->bindBackBuffer();
    clear(0, 0, 0);

    begin2DWindow();
    drawTexturedQuad(target, 0, 0, 64, 64);
    EXPECT_TRUE(pixelNear(pixelAt(5, 5), {0, 255, 0, -1}));

    const ShaderHandle cubeShader =
        buildShader(passThroughVertex, "uniform samplerCube Cube; uniform vec3 dir;\n"
                                       "void main() { gl_FragColor = textureCube(Cube, dir); }");
    renderer->clearSelection(RESET_ALL);
    renderer->selectShader(cubeShader);
    renderer->selectTexture("Cube", cubeTarget);
    renderer->setConstant3f("dir", vec3(0, -1, 0));
    drawNdc(fullScreen, 6);
    EXPECT_TRUE(pixelNear(pixelAt(40, 40), {255, 0, 255, -1}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(RendererPicture, BlendDepthAndRasterStatesAreInForce) {
    const BlendStateHandle alpha = renderer->createBlendState(BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA, EQ_ADD, WRITE_ALL);
    // The write mask 2 lets only green through, so the white quad drawn with it over black comes
    // out as (0, 255, 0).
    const BlendStateHandle greenOnly = renderer->createBlendState(BLEND_ONE, BLEND_ZERO, EQ_ADD, 2);
    const DepthStateHandle noTest = renderer->createDepthState(false, false, CMP_LEQUAL);
    const RasterStateHandle cullBack = renderer->createRasterState(CULL_BACK, FILL_SOLID, true, false);
    const RasterStateHandle wireframe = renderer->createRasterState(CULL_NONE, FILL_WIREFRAME, true, false);
    const vec2 quad[] = {{0, 0}, {64, 0}, {0, 64}, {64, 64}};
    const vec4 halfRed(1, 0, 0, 0.5f), green(0, 1, 0, 1), red(1, 0, 0, 1);
    begin2DWindow();

    clear(0, 0, 1);
    // Half of red over blue: red is 1 * 0.5, about 128, and blue 1 * (1 - 0.5), about 127.
    renderer->drawPlain2D(PRIM_TRIANGLE_STRIP, quad, 4, alpha, -1, &halfRed);
    EXPECT_TRUE(pixelNear(pixelAt(32, 32), {128, 0, 127, -1}));

    clear(0, 0, 0);
    renderer->drawPlain2D(PRIM_TRIANGLE_STRIP, quad, 4, greenOnly, -1, nullptr);
    EXPECT_TRUE(pixelNear(pixelAt(32, 32), {0, 255, 0, -1}));

    // The default depth state never sent a function yet, so the context's GL_LEQUAL lets a second
    // quad at the same depth through. After a state with another function, the default sends
    // GL_LESS, which refuses it; with the test off it draws again.
    clear(0, 0, 0);
    renderer->drawPlain2D(PRIM_TRIANGLE_STRIP, quad, 4, -1, -1, &red);
    renderer->drawPlain2D(PRIM_TRIANGLE_STRIP, quad, 4, -1, -1, &green);
    EXPECT_TRUE(pixelNear(pixelAt(32, 32), {0, 255, 0, -1}));
    renderer->drawPlain2D(PRIM_TRIANGLE_STRIP, quad, 4, -1, renderer->createDepthState(true, true, CMP_ALWAYS), &red);
    renderer->drawPlain2D(PRIM_TRIANGLE_STRIP, quad, 4, -1, -1, &green);
    EXPECT_TRUE(pixelNear(pixelAt(32, 32), {255, 0, 0, -1}));
    renderer->drawPlain2D(PRIM_TRIANGLE_STRIP, quad, 4, -1, noTest, &green);
    EXPECT_TRUE(pixelNear(pixelAt(32, 32), {0, 255, 0, -1}));

    // Front faces are clockwise on screen: with back-face culling only the clockwise one shows.
    const ShaderHandle white = buildShader(passThroughVertex, "void main() { gl_FragColor = vec4(1.0); }");
    // The same lower left half of the window in both orders, with the last two corners swapped.
    // The probe at (10, 54) is 9 rows above the bottom, well inside it, so only the winding
    // decides whether it is white.
    const float clockwise[] = {-1, -1, -1, 1, 1, -1};
    const float counterClockwise[] = {-1, -1, 1, -1, -1, 1};
    for (int pass = 0; pass < 2; ++pass) {
        clear(0, 0, 0);
        renderer->clearSelection(RESET_ALL);
        renderer->selectShader(white);
        renderer->selectRasterState(cullBack);
        drawNdc(pass == 0 ? clockwise : counterClockwise, 3);
        EXPECT_TRUE(pixelNear(pixelAt(10, 54), pass == 0 ? Pixel{255, 255, 255, -1} : Pixel{0, 0, 0, -1})) << pass;
    }
    clear(0, 0, 0);
    renderer->clearSelection(RESET_ALL);
    renderer->selectShader(white);
    renderer->selectRasterState(wireframe);
    drawNdc(fullScreen, 6);
    // Counted from the bottom, the pixel centres are (20.5, 33.5) and (32.5, 31.5). The diagonal
    // runs where x + y = 64, so the first lies 10 short of it and the second exactly on it.
    EXPECT_TRUE(pixelNear(pixelAt(20, 30), {0, 0, 0, -1}));  // inside: not filled
    EXPECT_TRUE(pixelNear(pixelAt(32, 32), {255, 255, 255, -1}));  // on the diagonal edge
}

TEST_P(RendererPicture, HalfFloatAttributesDraw) {
    const ShaderHandle white = buildShader(passThroughVertex, "void main() { gl_FragColor = vec4(1.0); }");
    const VertexAttribDesc halfPosition[] = {{0, ATTR_VERTEX, ATTRFMT_HALF, 2}};
    const VertexFormatHandle format = renderer->createVertexFormat(halfPosition, 1, -1);
    uint16 triangle[6];
    const float corners[6] = {-1, -1, -1, 1, 1, -1};
    // -1 and 1 are exact in half precision, so the corners match the float triangle. Each vertex
    // takes 4 bytes, 12 in all.
    for (int i = 0; i < 6; ++i) triangle[i] = packHalf(corners[i]);
    const VertexBufferHandle vb = renderer->createVertexBuffer(sizeof triangle, USAGE_STATIC, triangle);
    clear(0, 0, 0);
    renderer->clearSelection(RESET_ALL);
    renderer->selectShader(white);
    renderer->selectVertexFormat(format);
    renderer->selectVertexBuffer(0, vb, 0);
    renderer->commit();
    renderer->drawArrays(PRIM_TRIANGLES, 0, 3);
    // The triangle covers the lower left half. (5, 58) is near its right-angled corner and (58, 5)
    // near the opposite corner of the window, so misread attributes would show in one of them.
    EXPECT_TRUE(pixelNear(pixelAt(5, 58), {255, 255, 255, -1}));
    EXPECT_TRUE(pixelNear(pixelAt(58, 5), {0, 0, 0, -1}));
}

TEST_P(RendererPicture, RectanglesIn2DLandOnTheirPixels) {
    const vec2 rect[] = {{10, 20}, {30, 20}, {10, 40}, {30, 40}};
    const vec4 red(1, 0, 0, 1);
    clear(0, 0, 0);
    begin2DWindow();
    renderer->drawPlain2D(PRIM_TRIANGLE_STRIP, rect, 4, -1, -1, &red);
    struct Probe {
        int x, y;
        bool inside;
    };
    // A rectangle covers the pixels whose centres it contains: columns 10 to 29 and rows 20 to 39.
    // The probes sit on both sides of these limits, so a shift of one pixel fails.
    const Probe probes[] = {{10, 20, true}, {29, 39, true}, {20, 30, true}, {9, 20, false},
                            {30, 20, false}, {10, 19, false}, {10, 40, false}};
    for (const Probe& p : probes)
        EXPECT_TRUE(pixelNear(pixelAt(p.x, p.y), p.inside ? Pixel{255, 0, 0, -1} : Pixel{0, 0, 0, -1}))
            << p.x << ", " << p.y;
    // Without a colour the quad is opaque white.
    renderer->drawPlain2D(PRIM_TRIANGLE_STRIP, rect, 4, -1, renderer->createDepthState(false, false, CMP_LESS), nullptr);
    // Alpha is compared here as well. The depth test is off for this draw because the red quad
    // already lies at the same depth.
    EXPECT_TRUE(pixelNear(pixelAt(20, 30), {255, 255, 255, 255}));
    EXPECT_EQ(renderer->drawCallCount, 2);
}

TEST_P(RendererPicture, EachDrawShowsItsOwnTexturesWhateverTheUnitsHeldBefore) {
    // Eight strips of 8 pixels, each drawn by one step; a unit left enabled, a stale binding or a
    // texture still bound while it is rendered into shows as a wrong colour in its strip.
    const TextureHandle red = solid(255, 0, 0), green = solid(0, 255, 0), blue = solid(0, 0, 255);
    // Neutral partners: black adds nothing in the summing shader, and white changes nothing where
    // fixed function multiplies.
    const TextureHandle black = solid(0, 0, 0), white = solid(255, 255, 255);
    const TextureHandle target = renderer->createRenderTarget(8, 8, RGBA8, nearest, 0);
    const ShaderHandle sum =
        buildShader(passThroughVertex, "uniform sampler2D Base, Bump;\n"
                                       "void main() { gl_FragColor = texture2D(Base, vec2(0.5)) + texture2D(Bump, vec2(0.5)); }");
    auto ndcStrip = [](int k, float* xy) {
        // Strip 0 runs from -1 to -0.75, an eighth of the width. For k = -1 the strip would lie
        // off screen, but shaded then draws fullScreen instead.
        const float x0 = -1 + 0.25f * float(k), x1 = x0 + 0.25f;
        const float quad[12] = {x0, -1, x0, 1, x1, -1, x1, -1, x0, 1, x1, 1};
        std::memcpy(xy, quad, sizeof quad);
    };
    auto shaded = [&](int k, TextureHandle base, TextureHandle bump) {
        float xy[12];
        ndcStrip(k, xy);
        renderer->clearSelection(RESET_ALL);
        renderer->selectShader(sum);
        renderer->selectTexture("Base", base);
        renderer->selectTexture("Bump", bump);
        drawNdc(k < 0 ? fullScreen : xy, 6);
    };
    auto textured2D = [&](int k, TextureHandle t) { drawTexturedQuad(t, 8.0f * float(k), 0, 8.0f * float(k + 1), 64); };
    // Strip 0 is drawn without a shader, so the matrices do apply to it and must be identity for
    // its coordinates to land as given.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    clear(0, 0, 0);

    // 0: fixed function on two units (red x white), which leaves both enabled.
    float xy[12];
    ndcStrip(0, xy);
    renderer->clearSelection(RESET_ALL);
    // With no shader there are no sampler names to select by, so the units are filled directly.
    // The textures are one colour, so the missing texture coordinates don't matter.
    renderer->selectedTextures[0] = red;
    renderer->selectedTextures[1] = white;
    drawNdc(xy, 6);
    // 1: a shader on both units.
    shaded(1, green, black);
    // 2, 3: 2D over unit 0 only, then without any texture.
    begin2DWindow();
    textured2D(2, blue);
    const vec2 strip3[] = {{24, 0}, {32, 0}, {24, 64}, {32, 64}};
    const vec4 yellow(1, 1, 0, 1);
    // If unit 0 were still enabled with the blue texture, yellow times blue would give black here.
    renderer->drawPlain2D(PRIM_TRIANGLE_STRIP, strip3, 4, -1, -1, &yellow);
    // 4: a released texture's GL name comes back for a new texture.
    renderer->releaseTexture(green);
    // A renderer that still took the old name for bound could skip this texture's binding. Strip 1
    // stays green, as its pixels are already drawn.
    const TextureHandle magenta = solid(255, 0, 255);
    shaded(4, magenta, black);
    // 5: other GL code ran and the cache was reset.
    glp::glActiveTextureARB(GL_TEXTURE0_ARB);
    glBindTexture(GL_TEXTURE_2D, 0);
    glp::glUseProgramObjectARB(0);
    glDisableClientState(GL_VERTEX_ARRAY);
    // The raw calls above changed GL behind the renderer's records. Without the reset it could
    // skip the program, texture and vertex array calls that strip 5 needs.
    renderer->resetStateCache();
    shaded(5, red, black);
    // 7, then 6: sampled while cyan, then rendered into red, then shown in 2D.
    renderer->bindRenderTargets(&target, 1, -1, nullptr);
    clear(0, 1, 1);
    renderer->bindBackBuffer();
    shaded(7, target, black);
    renderer->bindRenderTargets(&target, 1, -1, nullptr);
    // The target was left on unit 0 by strip 7 and is now being rendered into, so red has to
    // replace it there. Strip 7 keeps the cyan it was drawn with.
    shaded(-1, red, black);
    renderer->bindBackBuffer();
    textured2D(6, target);

    const Pixel expected[8] = {{255, 0, 0, -1},   {0, 255, 0, -1}, {0, 0, 255, -1}, {255, 255, 0, -1},
                               {255, 0, 255, -1}, {255, 0, 0, -1}, {255, 0, 0, -1}, {0, 255, 255, -1}};
    // Samples the middle of each strip, x = 4, 12 and so on to 60, away from the edges shared with
    // its neighbours.
    for (int k = 0; k < 8; ++k) EXPECT_TRUE(pixelNear(pixelAt(8 * k + 4, 32), expected[k])) << "strip " << k;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
