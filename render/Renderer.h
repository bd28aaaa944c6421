// The framework's drawing interface. Every GPU resource lives in one of the renderer's tables and
// is named by an int handle; drawing state is first selected into pending slots and then handed to
// the back end by commit, which touches the GPU only where a binding differs from what it holds
// (the OpenGL back end may leave part of that to the next draw, see BindTiming).
// GlRenderer (render/GlRenderer.h) is the OpenGL back end.
#pragma once

#include "image/Image.h"
#include "math/Matrix.h"
#include "math/Vector.h"
#include "render/FontFile.h"
#include "render/RendererTypes.h"
#include "render/ResourceArray.h"

#include <cstdint>

// ---- table records (the GL names are plain unsigned ints; 0 is no object)

struct TextureRecord {
    unsigned glName;   // texture object, or renderbuffer for a depth target
    unsigned target;   // GL target; GL_RENDERBUFFER_EXT for a depth target; 0 once released
    int format;        // ImageFormat; the depth bits for a depth target
    unsigned flags;    // creation flags of a render target, 0 for an image texture
    int width, height; // size of a render or depth target, 0 for an image texture
    int sampler;       // SamplerHandle given at creation (0 for a depth target)
};

struct Uniform {
    char* name;        // owned; an array reported as "name[0]" is kept as "name"
    uint8_t* data;     // owned shadow, constantTypeSize[type] * arraySize bytes
    int location;
    int type;          // ConstantType, -1 for a type outside the table
    int arraySize;
    bool dirty;
};

struct SamplerBinding {
    char* name;  // owned, as GL reports it
    int unit;
};

struct ShaderRecord {
    unsigned program;
    unsigned vertexShader;    // 0 without a vertex stage
    unsigned fragmentShader;  // 0 without a fragment stage
    Uniform* uniforms;        // sorted by name (byte order)
    SamplerBinding* samplers; // sorted by name
    int uniformCount;
    int samplerCount;
    // Its text names the current colour or a fixed-function matrix (gl_Color, gl_ModelView...,
    // ftransform): draws with it need that state in GL as a fixed-function draw does.
    bool readsFixedFunctionState;
};

struct VertexBufferRecord {
    unsigned glName;
    int byteSize;
};

struct IndexBufferRecord {
    unsigned glName;
    int indexCount;
    int indexSize;  // 2 or 4
};

struct FontRecord {
    Glyph glyphs[256];
    TextureHandle texture;
};

struct AttribSlot {
    int stream;
    int size;  // components; 0 = empty slot
    int format;  // AttribFormat
    int offset;  // bytes within the stream's vertex
};

struct VertexFormatRecord {
    AttribSlot generic[8];
    AttribSlot texCoord[8];
    AttribSlot vertex;
    AttribSlot normal;
    int vertexSize[MAX_VERTEX_STREAMS];
    int genericCount;
    int texCoordCount;
};

struct SamplerStateRecord {
    int minFilter, magFilter;
    int wrapS, wrapT, wrapR;
    int maxAnisotropy;
    float lodBias;  // kept, not applied by the OpenGL back end
};

struct BlendStateRecord {
    int srcFactor, dstFactor, equation;
    int writeMask;
    bool enabled;  // not (ONE, ZERO)
};

struct DepthStateRecord {
    int function;
    bool test, write;
};

struct RasterStateRecord {
    int cullMode, fillMode;
    bool multisample, scissor;
};

class Renderer {
public:
    Renderer();

    // Slots 0 to 35, in this order.
    virtual ~Renderer();
    virtual void resetStateCache();
    virtual void clearSelection(unsigned flags);
    virtual TextureHandle createTexture(Image& image, SamplerHandle sampler, unsigned flags) = 0;
    virtual TextureHandle createRenderTarget(int width, int height, ImageFormat format, SamplerHandle sampler,
                                             unsigned flags) = 0;
    virtual TextureHandle createDepthTarget(int width, int height, int depthBits) = 0;
    virtual void releaseTexture(TextureHandle texture) = 0;
    virtual ShaderHandle createShader(const char* vertexText, const char* geometryText, const char* fragmentText,
                                      int vertexLine, int geometryLine, int fragmentLine, const char* header,
                                      const char* defines, const char* fileName, const char* const* attribNames,
                                      int attribCount) = 0;
    virtual VertexFormatHandle createVertexFormat(const VertexAttribDesc* attribs, int count, ShaderHandle shader) = 0;
    virtual VertexBufferHandle createVertexBuffer(int byteSize, BufferUsage usage, const void* data) = 0;
    virtual IndexBufferHandle createIndexBuffer(int indexCount, int indexSize, BufferUsage usage,
                                                const void* data) = 0;
    virtual SamplerHandle createSamplerState(Filter filter, bool clampS, bool clampT, bool clampR,
                                             float lodBias) = 0;
    virtual BlendStateHandle createBlendState(int srcFactor, int dstFactor, int equation, int writeMask) = 0;
    virtual DepthStateHandle createDepthState(bool test, bool write, int function) = 0;
    virtual RasterStateHandle createRasterState(int cullMode, int fillMode, bool multisample, bool scissor) = 0;
    virtual int selectTextureWithSampler(const char* samplerName, TextureHandle texture, SamplerHandle sampler) = 0;
    virtual int selectTexture(const char* samplerName, TextureHandle texture) = 0;
    virtual void commitTextures() = 0;
    virtual void selectSamplerState(const char* samplerName, SamplerHandle sampler) = 0;
    virtual void commitSamplerStates() = 0;
    virtual void setConstantBytes(const char* name, const void* data, int byteSize) = 0;
    virtual void commitConstants() = 0;
    virtual void bindRenderTargets(const TextureHandle* colorTargets, int colorTargetCount, TextureHandle depthTarget,
                                   const int* faces) = 0;
    virtual void bindBackBuffer() = 0;
    virtual void bindShader(ShaderHandle shader) = 0;
    virtual void bindVertexFormat(VertexFormatHandle format) = 0;
    virtual void bindVertexBuffer(int stream, VertexBufferHandle buffer, intptr_t offset) = 0;
    virtual void bindIndexBuffer(IndexBufferHandle buffer) = 0;
    virtual void bindBlendState(BlendStateHandle blend) = 0;
    virtual void bindDepthState(DepthStateHandle depth) = 0;
    virtual void bindRasterState(RasterStateHandle raster) = 0;
    virtual void drawArrays(Primitive primitive, int firstVertex, int vertexCount) = 0;
    virtual void drawIndexed(Primitive primitive, int firstIndex, int indexCount, int firstVertex,
                             int vertexCount) = 0;
    virtual void begin2D(float left, float right, float top, float bottom) = 0;
    virtual void drawPlain2D(Primitive primitive, const vec2* vertices, int vertexCount, BlendStateHandle blend,
                             DepthStateHandle depth, const vec4* colour) = 0;
    virtual void drawTextured2D(Primitive primitive, const TexVertex* vertices, int vertexCount,
                                TextureHandle texture, SamplerHandle sampler, BlendStateHandle blend,
                                DepthStateHandle depth, const vec4* colour) = 0;
    // The colour fixed-function draws without a colour of their own use (GL's current colour).
    virtual void setCurrentColour(const vec4&) {}

    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // ---- selection (field writes; handles are checked in debug builds only)
    void selectShader(ShaderHandle shader);
    void selectVertexFormat(VertexFormatHandle format);
    void selectVertexBuffer(int stream, VertexBufferHandle buffer, intptr_t offset);
    void selectIndexBuffer(IndexBufferHandle buffer);
    void selectBlendState(BlendStateHandle blend);
    void selectDepthState(DepthStateHandle depth);
    void selectRasterState(RasterStateHandle raster);

    // Hands every pending slot to the back end: shader and its constants, textures, samplers,
    // vertex format, the 8 streams, index buffer, depth, blend and raster state.
    void commit();

    void setConstant1f(const char* name, float value) { setConstantBytes(name, &value, 4); }
    void setConstant3f(const char* name, const vec3& value) { setConstantBytes(name, &value, 12); }
    void setConstant4f(const char* name, const vec4& value) { setConstantBytes(name, &value, 16); }
    void setConstant4x4f(const char* name, const mat4& value) { setConstantBytes(name, value.m, 64); }

    void setViewportSize(int width, int height) {
        viewportWidth = width;
        viewportHeight = height;
    }
    void resetDrawCallCount() { drawCallCount = 0; }
    int getDrawCallCount() const { return drawCallCount; }
    static int attribFormatSize(AttribFormat format);

    // ---- loading helpers (render/ResourceLoaders.cpp); failures are shown with showErrorMessage
    ShaderHandle loadShaderFile(const char* fileName, const char* defines);
    ShaderHandle loadShaderFile(const char* fileName, const char* const* attribNames, int attribCount,
                                const char* defines);
    TextureHandle loadTexture(const char* fileName, bool useMipmaps, SamplerHandle sampler, unsigned flags);
    TextureHandle loadNormalMapTexture(const char* fileName, ImageFormat normalFormat, bool useMipmaps,
                                       SamplerHandle sampler, float scaleZ, float levelScaleZ, unsigned flags);

    // ---- text (render/Text.cpp)
    FontHandle createFont(const char* textureFile, const char* fontFile, SamplerHandle sampler);
    float getTextWidth(FontHandle font, const char* text, int length = -1) const;
    bool drawText(const char* text, float x, float y, float charWidth, float charHeight, FontHandle font,
                  SamplerHandle sampler, BlendStateHandle blend, DepthStateHandle depth);

    // ---- tables, in declaration order (freed in reverse)
    ResourceArray<TextureRecord> textures;
    ResourceArray<ShaderRecord> shaders;
    ResourceArray<VertexBufferRecord> vertexBuffers;
    ResourceArray<IndexBufferRecord> indexBuffers;
    ResourceArray<FontRecord> fonts;
    ResourceArray<VertexFormatRecord> vertexFormats;
    ResourceArray<SamplerStateRecord> samplerStates;
    ResourceArray<BlendStateRecord> blendStates;
    ResourceArray<DepthStateRecord> depthStates;
    ResourceArray<RasterStateRecord> rasterStates;

    int maxRenderTargets = 1;
    int maxAnisotropy = 1;

    // ---- pending (selected) and bound (current) bindings; -1 = none/default. What the GPU holds
    // may lag behind the current bindings until a draw (GlRenderer's sent* mirror).
    ShaderHandle selectedShader = -1, currentShader = -1;
    VertexFormatHandle selectedVertexFormat = -1, currentVertexFormat = -1;
    VertexBufferHandle selectedVertexBuffers[MAX_VERTEX_STREAMS];
    VertexBufferHandle currentVertexBuffers[MAX_VERTEX_STREAMS];
    intptr_t selectedOffsets[MAX_VERTEX_STREAMS];
    intptr_t currentOffsets[MAX_VERTEX_STREAMS];
    IndexBufferHandle selectedIndexBuffer = -1, currentIndexBuffer = -1;
    DepthStateHandle selectedDepthState = -1, currentDepthState = -1;
    BlendStateHandle selectedBlendState = -1, currentBlendState = -1;
    RasterStateHandle selectedRasterState = -1, currentRasterState = -1;

    // ---- render-target bookkeeping
    TextureHandle currentColorTargets[MAX_RENDER_TARGETS];
    TextureHandle currentDepthTarget = -1;
    int currentFaces[MAX_RENDER_TARGETS];
    int currentTargetCount = 1;

    int viewportWidth = 0, viewportHeight = 0;
    int drawCallCount = 0;

    // Text scratch buffer: grows to the longest string ever drawn, never shrinks.
    TexVertex* textVertices = nullptr;
    int textVertexCapacity = 0;
};

// Guard for caller errors the renderer does not handle (a handle outside its table, a draw
// without its bindings): prints the condition and aborts. Always on, in every build of the library
// and of the program, whether either defines NDEBUG or not: the checks are a compare each, and a
// program then links against any build of the library.
[[noreturn]] void rendererCheckFailed(const char* condition, const char* file, int line);
#define RENDERER_CHECK(condition) ((condition) ? (void)0 : rendererCheckFailed(#condition, __FILE__, __LINE__))

// A handle argument that may be -1 or an index of the table.
#define RENDERER_CHECK_HANDLE(table, handle) RENDERER_CHECK((handle) >= -1 && (handle) < (table).count)

inline void Renderer::selectShader(ShaderHandle shader) {
    RENDERER_CHECK_HANDLE(shaders, shader);
    selectedShader = shader;
}
inline void Renderer::selectVertexFormat(VertexFormatHandle format) {
    RENDERER_CHECK_HANDLE(vertexFormats, format);
    selectedVertexFormat = format;
}
inline void Renderer::selectVertexBuffer(int stream, VertexBufferHandle buffer, intptr_t offset) {
    RENDERER_CHECK(stream >= 0 && stream < MAX_VERTEX_STREAMS);
    RENDERER_CHECK_HANDLE(vertexBuffers, buffer);
    selectedVertexBuffers[stream] = buffer;
    selectedOffsets[stream] = offset;
}
inline void Renderer::selectIndexBuffer(IndexBufferHandle buffer) {
    RENDERER_CHECK_HANDLE(indexBuffers, buffer);
    selectedIndexBuffer = buffer;
}
inline void Renderer::selectBlendState(BlendStateHandle blend) {
    RENDERER_CHECK_HANDLE(blendStates, blend);
    selectedBlendState = blend;
}
inline void Renderer::selectDepthState(DepthStateHandle depth) {
    RENDERER_CHECK_HANDLE(depthStates, depth);
    selectedDepthState = depth;
}
inline void Renderer::selectRasterState(RasterStateHandle raster) {
    RENDERER_CHECK_HANDLE(rasterStates, raster);
    selectedRasterState = raster;
}
