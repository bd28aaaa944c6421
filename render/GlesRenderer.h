// The OpenGL ES 3.0 back end of Renderer, for WebGL 2 in the browser and for ES contexts on EGL.
// It keeps GlRenderer's state cache and its rule of sending only what a draw reads and GL does
// not hold yet (BindTiming as there), and stands in for the fixed-function pipeline ES lacks:
// - fixed-function draws (no shader bound: the 2D draws, text, client arrays) use one of two
//   built-in programs, plain colour or unit 0's 2D texture modulated by the colour, with the
//   2D matrix of begin2D and the colour of the 2D draw;
// - client-memory vertex streams are copied into a stream buffer of their own at each draw
//   (WebGL has no client arrays); quads are drawn as indexed triangles;
// - the shader files are translated at load time (render/GlslTranslation.h), and the vertex
//   format's slots go to the attribute locations that translation assigns;
// - image formats ES lacks are converted at upload: intensity and luminance-alpha to RGBA8,
//   16-bit and single- or two-channel float formats through RGBA32F to RGBA16F, 32-bit float
//   colours stored as 16-bit, DXT1/3/5 as compressed blocks where the context offers S3TC (2D and
//   cube maps), decoded to RGBA8 otherwise, as are the 3Dc formats.
// - wireframe fill (ES has no glPolygonMode): while the raster state has FILL_WIREFRAME, a
//   triangle, fan, strip or quad draw draws the edges of each of its polygons as GL_LINES, from a
//   line index list built once per index buffer (or client-array draw) and range and kept in a
//   buffer of its own; index buffers keep a CPU copy of their indices for it. Lines are not
//   culled, so unlike the desktop's line polygon mode the edges of faces the cull mode would drop
//   are drawn too (their winding on screen is only known after the vertex shader).
// The multisample switch has no ES call: it is kept in the state records and not sent.
#pragma once

#include "render/GlRendererBase.h"

#include <array>
#include <map>
#include <vector>

class GlesRenderer : public GlRendererBase {
public:
    GlesRenderer(DeviceContextHandle dc, GLContextHandle glContext);
    ~GlesRenderer() override;

    void resetStateCache() override;
    TextureHandle createTexture(Image& image, SamplerHandle sampler, unsigned flags) override;
    TextureHandle createRenderTarget(int width, int height, ImageFormat format, SamplerHandle sampler,
                                     unsigned flags) override;
    TextureHandle createDepthTarget(int width, int height, int depthBits) override;
    void releaseTexture(TextureHandle texture) override;
    ShaderHandle createShader(const char* vertexText, const char* geometryText, const char* fragmentText,
                              int vertexLine, int geometryLine, int fragmentLine, const char* header,
                              const char* defines, const char* fileName, const char* const* attribNames,
                              int attribCount) override;
    VertexBufferHandle createVertexBuffer(int byteSize, BufferUsage usage, const void* data) override;
    IndexBufferHandle createIndexBuffer(int indexCount, int indexSize, BufferUsage usage, const void* data) override;
    void setConstantBytes(const char* name, const void* data, int byteSize) override;
    void commitConstants() override;
    void bindShader(ShaderHandle shader) override;
    void drawArrays(Primitive primitive, int firstVertex, int vertexCount) override;
    void drawIndexed(Primitive primitive, int firstIndex, int indexCount, int firstVertex, int vertexCount) override;
    void begin2D(float left, float right, float top, float bottom) override;

    void setBindTiming(BindTiming timing);
    void sendBindings();

    // The colour fixed-function draws and gl_Color read (glColor's place); white at the start.
    void setColour(const vec4& colour) { fixedColour = colour; }

    // Whether the context takes S3TC blocks (GL_EXT_texture_compression_s3tc or WebGL's
    // WEBGL_compressed_texture_s3tc); without it DXT images are decoded at upload.
    bool s3tcSupported = false;

    // ---- back-end state (public so that tests can compare it with GL)
    TextureHandle sentTextures[MAX_TEXTURE_UNITS];

    VertexFormatHandle sentVertexFormat = -1;
    VertexBufferHandle sentVertexBuffers[MAX_VERTEX_STREAMS];
    intptr_t sentOffsets[MAX_VERTEX_STREAMS];
    VertexFormatHandle streamFormats[MAX_VERTEX_STREAMS];
    IndexBufferHandle sentIndexBuffer = -1;
    unsigned sentProgram = 0;        // the program GL uses (a built-in one for fixed-function draws)
    unsigned lastArrayBuffer = 0;
    unsigned streamBuffers[MAX_VERTEX_STREAMS] = {};  // client-memory streams are copied here
    unsigned quadIndexBuffer = 0;
    int quadIndexCount = 0;

    // Wireframe and indexed-quad draws: the CPU copy of each index buffer's indices (by handle),
    // and the index lists made from them (edges as lines, or quads as triangles), by (index
    // buffer or -1 for drawArrays, primitive, first, count, 1 for lines).
    std::vector<std::vector<unsigned char>> indexCopies;
    struct IndexList {
        unsigned buffer;  // GL_UNSIGNED_INT indices
        int count;
    };
    std::map<std::array<int, 5>, IndexList> indexLists;

    // The built-in programs of fixed-function draws, outside the shader table: plain colour, and
    // unit 0's 2D texture (program 0 where one failed to build).
    ShaderRecord plainProgram{}, texturedProgram{};
    mat4 fixedMatrix;   // begin2D's projection (identity until then)
    vec4 fixedColour{1, 1, 1, 1};

private:
    void restoreUnitBinding(unsigned target);
    void sendSampledUnit(int unit);
    void sendTexturesForDraw(const ShaderRecord* program);
    void sendVertexFormat();
    void sendVertexBuffer(int stream, int vertexEnd);
    void sendIndexBuffer();
    void sendVertexFormatAtBind() override { sendVertexFormat(); }
    void sendStreamAtBind(int stream) override { sendVertexBuffer(stream, 0); }  // no vertices to copy yet
    void sendIndexBufferAtBind() override { sendIndexBuffer(); }
    void sendAllBindings() override;
    void sendUnitAtBind(int unit) override { sendSampledUnit(unit); }
    // Fixed-function draws take the colour from fixedColour.
    void draw2D(Primitive primitive, int vertexCount, const vec4* colour) override;
    // The program a draw runs: the bound shader, or the built-in one fixed-function draws need;
    // made current and given the fixed colour and matrix where it reads them.
    const ShaderRecord* sendProgramForDraw();
    void bindArrayBuffer(unsigned buffer);
    // Everything a draw reads; vertexEnd: one past the last vertex it reads from client memory.
    void prepareDraw(int vertexEnd);
    void drawQuads(int firstVertex, int vertexCount);
    // Under FILL_WIREFRAME, draws the polygons' edges as lines and returns true; false for a
    // solid fill or a primitive that has no polygons. buffer -1: the indices are
    // first .. first + count - 1 (drawArrays).
    bool drawWireframe(Primitive primitive, IndexBufferHandle buffer, int first, int count);
    // Draws the cached list made from the indices (as drawWireframe's buffer and range): the
    // polygons' edges as GL_LINES, or (lines false) a quad list as GL_TRIANGLES.
    void drawIndexList(bool lines, Primitive primitive, IndexBufferHandle buffer, int first, int count);
    // Compiles, links and reflects a program into record; false (shown with showErrorMessage) on failure.
    bool buildProgram(ShaderRecord& record, const char* vertexText, const char* fragmentText, int vertexLine,
                      int fragmentLine, const char* header, const char* defines, const char* const* attribNames,
                      int attribCount);
    void setUniformBytes(ShaderRecord& record, const char* name, const void* data, int byteSize);
    void uploadConstants(ShaderRecord& record);
    void freeProgram(ShaderRecord& record);
};
