// The OpenGL back end of Renderer. Construct it with the context current and the extensions
// loaded (initExtensions); it mirrors every binding and the fixed-function state it sent, and
// touches GL only where a request differs from that mirror.
#pragma once

#include "render/GLEntryPoints.h"
#include "render/GlRendererBase.h"

class GlRenderer : public GlRendererBase {
public:
    GlRenderer(DeviceContextHandle dc, GLContextHandle glContext);
    ~GlRenderer() override;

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
    void setCurrentColour(const vec4& colour) override;

    // A GL uniform type as a ConstantType, -1 for any other type.
    static int glslTypeToConstantType(unsigned glType);

    // Applies a sampler's filters and wrap modes to the texture bound to target.
    void applySamplerState(unsigned target, const SamplerStateRecord& sampler);
    // Stores the size and defines level 0 (all faces of a cube) or the renderbuffer's storage.
    void allocateTargetStorage(TextureHandle texture, int width, int height);

    // Switches the timing; whatever is pending is sent first, so GL holds every binding exactly.
    void setBindTiming(BindTiming timing);
    // Sends the recorded bindings GL does not hold yet, as the next draw would, with the current
    // colour and begin2D's matrices. For code that issues GL draw calls of its own after commit;
    // the renderer's draws do it themselves.
    void sendBindings();

    // ---- back-end state (public so that tests can compare it with GL)
    // ---- what GL holds, as sent. With BindTiming::AtBind it equals the current bindings after
    // every bind; with AtDraw it catches up at each draw, only as far as that draw reads.
    // Per unit: the texture bound to its own target there (-1: none of ours, or forgotten) and
    // the one fixed-function target enabled there (0: none).
    // GL keeps one binding per target on each unit: a 2D texture bound over a unit's 3D one
    // leaves the 3D one in place for the next draw that samples it.
    static constexpr int TEXTURE_TARGET_KINDS = 5;  // 1D, 2D, 3D, cube map, any other
    static int targetKind(unsigned target);
    TextureHandle sentTextures[MAX_TEXTURE_UNITS][TEXTURE_TARGET_KINDS];
    unsigned sentTextureTargets[MAX_TEXTURE_UNITS];
    // The client arrays, their pointers and the index buffer binding, as a vertex array holds them.
    struct ArrayState {
        VertexFormatHandle format = -1;  // whose client arrays are enabled
        VertexBufferHandle buffers[MAX_VERTEX_STREAMS];
        intptr_t offsets[MAX_VERTEX_STREAMS];
        // Per stream: the vertex format that was sent when its pointers were last set.
        VertexFormatHandle streamFormats[MAX_VERTEX_STREAMS];
        IndexBufferHandle indexBuffer = -1;
        void forget();  // as a new vertex array: nothing enabled, no pointers, no index buffer
    };
    // Where GL has vertex array objects (and binds wait for the draws), draws whose streams all
    // come from buffers keep their arrays in one of the renderer's own, BUFFER_ARRAYS; draws from
    // client memory (the 2D draws, whose vertices GL allows only in the default vertex array)
    // use the default one, DEFAULT_ARRAYS. Switching between a 3D pass and the 2D overlay is
    // then one glBindVertexArray each way, and neither undoes the other's arrays.
    static constexpr int DEFAULT_ARRAYS = 0, BUFFER_ARRAYS = 1;
    ArrayState arrays[2];
    int boundArrays = DEFAULT_ARRAYS;  // -1: unknown (after resetStateCache)
    unsigned bufferArraysName = 0;     // GL name of BUFFER_ARRAYS, 0 until first used
    ArrayState& sentArrays() { return arrays[boundArrays < 0 ? DEFAULT_ARRAYS : boundArrays]; }
    unsigned lastArrayBuffer = 0;  // GL buffer last bound to GL_ARRAY_BUFFER_ARB
    unsigned clientActiveUnit = 0;  // the unit glClientActiveTexture last chose (GL starts at 0)

    // Fixed-function state the draws read. Asked for by setCurrentColour and begin2D, sent before
    // a draw without a vertex shader (or whose program reads it) and by sendBindings.
    vec4 pendingColour{1, 1, 1, 1};
    bool colourPending = false;
    vec4 sentColour{1, 1, 1, 1};
    bool sentColourKnown = true;  // a new context's current colour is white
    struct Ortho2D {
        float left, right, top, bottom;
        bool operator==(const Ortho2D&) const = default;
    };
    Ortho2D pending2D{}, sent2D{};
    bool matrices2DPending = false;
    bool sent2DKnown = false;

    // Uniform upload entry points by ConstantType: one of the three is set for each type.
    struct UniformUpload {
        glp::glUniform1fvARB_type floats;
        glp::glUniform1ivARB_type ints;
        glp::glUniformMatrix2fvARB_type matrices;
    } uniformUpload[CONSTANT_TYPE_COUNT];

private:
    void restoreUnitBinding(unsigned target);

    // The senders: each brings one piece of GL up to the current bindings.
    void sendTextureUnit(int unit);     // binding and enabled target, for fixed-function texturing
    void sendSampledUnit(int unit);     // binding only, for a unit a fragment shader samples
    void sendTexturesForDraw();
    void sendVertexFormat();
    void sendVertexBuffer(int stream);
    void sendIndexBuffer();
    void sendVertexFormatAtBind() override { sendVertexFormat(); }
    void sendStreamAtBind(int stream) override { sendVertexBuffer(stream); }
    void sendIndexBufferAtBind() override { sendIndexBuffer(); }
    void sendVertexArrays();  // the format's client arrays and every stream's pointers
    void setClientActiveUnit(unsigned unit);
    // The current colour and begin2D's matrices, where GL holds others.
    void sendFixedFunctionState();
    // Whether the bound program leaves vertex processing to the fixed function or reads its state.
    bool drawReadsFixedFunctionState() const;
    // The vertex array the current format and streams go to, and binding it.
    int arraysForDraw() const;
    void useArrays(int which);
    void draw2D(Primitive primitive, int vertexCount, const vec4* colour) override;
    void sendUnitAtBind(int unit) override { sendTextureUnit(unit); }
    // After a draw: what GL may have changed by itself.
    void afterDraw();
    // Everything, texture enables included: after it GL holds exactly the current bindings.
    void sendAllBindings() override;
};
