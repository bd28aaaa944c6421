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

// A height map's normal map, as loadNormalMapTexture makes it: its storage format, the height's
// scale and the factor it grows by for each smaller level.
struct TextureNormalMap {
    ImageFormat format;
    float scaleZ;
    float levelScaleZ;
};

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

    // The back end's operations. Every create* returns a new handle (never reused while the
    // renderer lives) or -1 when it fails; a handle argument of -1 means none. Keep the order of
    // the declarations: it is the order of the virtual table, which programs built against an
    // installed Velmo rely on.

    // Releases every GPU object the tables hold (GlRenderer) and the tables themselves.
    virtual ~Renderer();
    // Forgets what was sent to the GPU (after GL code of your own changed state): every current
    // binding becomes -1, the fixed-state cache GL's defaults, and every pending slot is cleared.
    virtual void resetStateCache();
    // Clears the pending (selected) slots named by the RESET_* flags; nothing is sent.
    virtual void clearSelection(unsigned flags);
    // Uploads the image with all its levels (a cube map when its depth is 0) under the sampler;
    // flags TEX_*. The caller keeps the image.
    virtual TextureHandle createTexture(Image& image, SamplerHandle sampler, unsigned flags) = 0;
    // An empty width x height texture in format to render into (a cube map with TEX_CUBEMAP).
    virtual TextureHandle createRenderTarget(int width, int height, ImageFormat format, SamplerHandle sampler,
                                             unsigned flags) = 0;
    // A width x height depth buffer of depthBits (16, 24 or 32) for bindRenderTargets.
    virtual TextureHandle createDepthTarget(int width, int height, int depthBits) = 0;
    // Deletes the texture's GPU object; the handle stays taken and draws nothing from then on.
    virtual void releaseTexture(TextureHandle texture) = 0;
    // Compiles and links a GLSL program from its stages' texts:
    //   vertexText, geometryText, fragmentText  each stage's source, null for a stage not given;
    //   vertexLine, geometryLine, fragmentLine  the file line each text starts on (for the line
    //                                           numbers of compile errors);
    //   header    text put before every stage (the shader file's shared part), may be null;
    //   defines   text put before the header ("#define X 1\n" lines), may be null;
    //   fileName  names the shader in error messages;
    //   attribNames, attribCount  generic attribute i of a vertex format is bound to the
    //                             attribute named attribNames[i] (null, 0: none).
    // Compile and link logs are shown with showErrorMessage; -1 then.
    virtual ShaderHandle createShader(const char* vertexText, const char* geometryText, const char* fragmentText,
                                      int vertexLine, int geometryLine, int fragmentLine, const char* header,
                                      const char* defines, const char* fileName, const char* const* attribNames,
                                      int attribCount) = 0;
    // A vertex layout of count attributes (stream, kind, storage, components) for the shader
    // (-1 for fixed-function drawing); each stream's vertex size follows from its attributes.
    virtual VertexFormatHandle createVertexFormat(const VertexAttribDesc* attribs, int count, ShaderHandle shader) = 0;
    // A buffer of byteSize bytes, filled from data when data is not null (the caller keeps data).
    virtual VertexBufferHandle createVertexBuffer(int byteSize, BufferUsage usage, const void* data) = 0;
    // A buffer of indexCount indices of indexSize bytes (2 or 4), filled from data when not null.
    virtual IndexBufferHandle createIndexBuffer(int indexCount, int indexSize, BufferUsage usage,
                                                const void* data) = 0;
    // Filtering (FILTER_*; the anisotropic ones at the renderer's maxAnisotropy), clamping (true)
    // or repeating per axis, and a level-of-detail bias (kept, not applied by the GL back end).
    virtual SamplerHandle createSamplerState(Filter filter, bool clampS, bool clampT, bool clampR,
                                             float lodBias) = 0;
    // Blending colour = src * srcFactor (equation) dst * dstFactor, BLEND_* and EQ_* values;
    // writeMask: 1 red, 2 green, 4 blue, 8 alpha (WRITE_ALL). (BLEND_ONE, BLEND_ZERO) is no blending.
    virtual BlendStateHandle createBlendState(int srcFactor, int dstFactor, int equation, int writeMask);
    // Depth test on or off, depth writes on or off, and the test's CMP_* function.
    virtual DepthStateHandle createDepthState(bool test, bool write, int function);
    // Face culling (CULL_NONE, CULL_BACK, CULL_FRONT), FILL_SOLID or FILL_WIREFRAME, multisampling
    // and the scissor test on or off.
    virtual RasterStateHandle createRasterState(int cullMode, int fillMode, bool multisample, bool scissor);
    // Selects the texture, drawn with the sampler, for the bound shader's sampler of that name;
    // returns its texture unit, or -1 when the shader has no such sampler.
    virtual int selectTextureWithSampler(const char* samplerName, TextureHandle texture, SamplerHandle sampler) = 0;
    // The same with the sampler the texture was created with.
    virtual int selectTexture(const char* samplerName, TextureHandle texture) = 0;
    // Hands the selected textures to the back end (commit calls it).
    virtual void commitTextures() = 0;
    // A sampler for a shader sampler by name, for back ends with separate samplers (GL: nothing).
    virtual void selectSamplerState(const char* samplerName, SamplerHandle sampler) = 0;
    // Hands the selected sampler states to the back end (GL: nothing).
    virtual void commitSamplerStates() = 0;
    // Sets the selected shader's uniform of that name to byteSize bytes (floats, ints or a
    // row-major mat4); kept until commitConstants sends the changed ones. Unknown names are ignored.
    virtual void setConstantBytes(const char* name, const void* data, int byteSize) = 0;
    // Sends the constants that changed since the shader was last used (commit calls it).
    virtual void commitConstants() = 0;
    // Renders into colorTargetCount targets (faces[i]: the cube face 0 to 5 of a cube target; null
    // for none) and depthTarget (-1: none), until bindBackBuffer.
    virtual void bindRenderTargets(const TextureHandle* colorTargets, int colorTargetCount, TextureHandle depthTarget,
                                   const int* faces) = 0;
    // Renders into the window again.
    virtual void bindBackBuffer() = 0;
    // The bind* operations make their object current at once (commit calls them with the
    // selection; -1 unbinds): the shader, the vertex format, a stream's buffer at a byte offset,
    // the index buffer and the three fixed states.
    virtual void bindShader(ShaderHandle shader) = 0;
    virtual void bindVertexFormat(VertexFormatHandle format) = 0;
    virtual void bindVertexBuffer(int stream, VertexBufferHandle buffer, intptr_t offset) = 0;
    virtual void bindIndexBuffer(IndexBufferHandle buffer) = 0;
    virtual void bindBlendState(BlendStateHandle blend) = 0;
    virtual void bindDepthState(DepthStateHandle depth) = 0;
    virtual void bindRasterState(RasterStateHandle raster) = 0;
    // Draws vertexCount vertices from firstVertex of the bound streams.
    virtual void drawArrays(Primitive primitive, int firstVertex, int vertexCount) = 0;
    // Draws indexCount indices from firstIndex of the bound index buffer; the indices lie in
    // firstVertex .. firstVertex + vertexCount - 1.
    virtual void drawIndexed(Primitive primitive, int firstIndex, int indexCount, int firstVertex,
                             int vertexCount) = 0;
    // 2D drawing from here on: x from left to right, y from top to bottom (window pixels with
    // begin2D(0, width, 0, height), y growing downwards), no depth.
    virtual void begin2D(float left, float right, float top, float bottom) = 0;
    // Untextured 2D shapes in the colour (null: white) with the given states.
    virtual void drawPlain2D(Primitive primitive, const vec2* vertices, int vertexCount, BlendStateHandle blend,
                             DepthStateHandle depth, const vec4* colour) = 0;
    // Textured 2D shapes (position and texture coordinate per vertex), tinted by the colour (null:
    // white).
    virtual void drawTextured2D(Primitive primitive, const TexVertex* vertices, int vertexCount,
                                TextureHandle texture, SamplerHandle sampler, BlendStateHandle blend,
                                DepthStateHandle depth, const vec4* colour) = 0;
    // The colour fixed-function draws without a colour of their own use (GL's current colour).
    virtual void setCurrentColour(const vec4&) {}

    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // ---- selection: what the next commit binds (a field write each; a handle outside its table
    // stops the program with RENDERER_CHECK; -1 selects none)
    void selectShader(ShaderHandle shader);
    void selectVertexFormat(VertexFormatHandle format);
    void selectVertexBuffer(int stream, VertexBufferHandle buffer, intptr_t offset);
    void selectIndexBuffer(IndexBufferHandle buffer);
    void selectBlendState(BlendStateHandle blend);
    void selectDepthState(DepthStateHandle depth);
    void selectRasterState(RasterStateHandle raster);

    // Hands every pending slot to the back end: shader and its constants, textures, samplers,
    // vertex format, the 8 streams, index buffer, depth, blend and raster state.
    void commit();  // the pending slots become current; only differences reach the GPU

    // setConstantBytes with a float, a vec3, a vec4 or a mat4 (row-major, 16 floats).
    void setConstant1f(const char* name, float value) { setConstantBytes(name, &value, 4); }
    void setConstant3f(const char* name, const vec3& value) { setConstantBytes(name, &value, 12); }
    void setConstant4f(const char* name, const vec4& value) { setConstantBytes(name, &value, 16); }
    void setConstant4x4f(const char* name, const mat4& value) { setConstantBytes(name, value.m, 64); }

    // The size in pixels of the window's client area (the back buffer), for bindBackBuffer.
    void setViewportSize(int width, int height) {
        viewportWidth = width;
        viewportHeight = height;
    }
    // The draws since the last reset (the frame counter's statistics).
    void resetDrawCallCount() { drawCallCount = 0; }
    int getDrawCallCount() const { return drawCallCount; }
    // Bytes of one component of the storage format (float 4, half 2, unsigned byte 1).
    static int attribFormatSize(AttribFormat format);

    // ---- loading helpers (render/ResourceLoaders.cpp); failures are shown with showErrorMessage
    // and give -1. Paths are relative to the working directory (the program's folder).
    // A shader file ([Vertex shader], [Fragment shader] sections after a shared header) built
    // with defines put first; attribNames as createShader's.
    ShaderHandle loadShaderFile(const char* fileName, const char* defines);
    ShaderHandle loadShaderFile(const char* fileName, const char* const* attribNames, int attribCount,
                                const char* defines);
    // A picture file (DDS, TGA, PNG, ...) as a texture, with a full mip chain when useMipmaps.
    TextureHandle loadTexture(const char* fileName, bool useMipmaps, SamplerHandle sampler, unsigned flags);
    // A height map made into a normal map in normalFormat (scaleZ: the height's scale, times
    // levelScaleZ for each smaller level) as a texture.
    TextureHandle loadNormalMapTexture(const char* fileName, ImageFormat normalFormat, bool useMipmaps,
                                       SamplerHandle sampler, float scaleZ, float levelScaleZ, unsigned flags);
    // The image loadTexture (normalMap null) or loadNormalMapTexture would hand to createTexture,
    // made without a word and without GL, so on any thread: a start prepares its pictures while
    // the window and the context are made. False (image empty) wherever those would fail; they
    // then say why.
    static bool prepareTextureImage(Image& image, const char* fileName, bool useMipmaps,
                                    const TextureNormalMap* normalMap = nullptr);

    // ---- text (render/Text.cpp)
    // A bitmap font from its texture and its glyph file (256 records); -1 with a message.
    FontHandle createFont(const char* textureFile, const char* fontFile, SamplerHandle sampler);
    // The width of length bytes of text (-1: up to its NUL) in character widths; 0 for font -1.
    float getTextWidth(FontHandle font, const char* text, int length = -1) const;
    // Draws the text in 2D (after begin2D) from its top-left corner (x, y), each character
    // charWidth x charHeight units; false when the font is -1 or there is no memory.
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
