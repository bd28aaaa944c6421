// What the desktop back end (GlRenderer) and the ES one (GlesRenderer) share: the texture
// selection and its commit, the vertex format and sampler records, the render states and render targets through
// the one state cache (GlStateCache), and the setting-up of the 2D draws. Each back end supplies
// how a unit's texture is sent and how a 2D draw ends.
#pragma once

#include "platform/Platform.h"
#include "render/BindTiming.h"
#include "render/GlStateCache.h"
#include "render/Renderer.h"

#include <cstring>

class GlRendererBase : public Renderer {
public:
    GlRendererBase(DeviceContextHandle dc, GLContextHandle glContext, const GlStateCalls& calls);

    void clearSelection(unsigned flags) override;
    VertexFormatHandle createVertexFormat(const VertexAttribDesc* attribs, int count, ShaderHandle shader) override;
    SamplerHandle createSamplerState(Filter filter, bool clampS, bool clampT, bool clampR, float lodBias) override;
    int selectTextureWithSampler(const char* samplerName, TextureHandle texture, SamplerHandle sampler) override;
    int selectTexture(const char* samplerName, TextureHandle texture) override;
    void commitTextures() override;
    void selectSamplerState(const char* samplerName, SamplerHandle sampler) override;
    void commitSamplerStates() override;
    void bindVertexFormat(VertexFormatHandle format) override;
    void bindVertexBuffer(int stream, VertexBufferHandle buffer, intptr_t offset) override;
    void bindIndexBuffer(IndexBufferHandle buffer) override;
    void bindRenderTargets(const TextureHandle* colorTargets, int colorTargetCount, TextureHandle depthTarget,
                           const int* faces) override;
    void bindBackBuffer() override;
    void bindBlendState(BlendStateHandle blend) override;
    void bindDepthState(DepthStateHandle depth) override;
    void bindRasterState(RasterStateHandle raster) override;
    void drawPlain2D(Primitive primitive, const vec2* vertices, int vertexCount, BlendStateHandle blend,
                     DepthStateHandle depth, const vec4* colour) override;
    void drawTextured2D(Primitive primitive, const TexVertex* vertices, int vertexCount, TextureHandle texture,
                        SamplerHandle sampler, BlendStateHandle blend, DepthStateHandle depth,
                        const vec4* colour) override;

    // Binary search of the shader's sorted samplers: the unit GL assigned, or -1.
    int findSamplerUnit(ShaderHandle shader, const char* name) const;
    BindTiming getBindTiming() const { return bindTiming; }

    // ---- back-end state (public so that tests can compare it with GL)
    DeviceContextHandle dc;
    GLContextHandle glContext;

    TextureHandle selectedTextures[MAX_TEXTURE_UNITS];
    // What commit bound per unit (like the current* bindings of Renderer: what was asked for).
    TextureHandle currentTextures[MAX_TEXTURE_UNITS];
    int activeTextureUnit = 0;  // the unit GL has active

    // The render states, the winding and the framebuffer, as sent.
    GlStateCache cache;

    // The vertex formats of the 2D draws, made at their first use.
    VertexFormatHandle plainFormat2D = -1;
    VertexFormatHandle texturedFormat2D = -1;

protected:
    // The number of colour targets GL reported (glGetIntegerv of GL_MAX_DRAW_BUFFERS), kept within
    // 1 and MAX_RENDER_TARGETS, as maxRenderTargets and the state cache's draw buffers.
    void setRenderTargetLimit(int reported);

    // Everything, texture units included: after it GL holds exactly the current bindings.
    virtual void sendAllBindings() = 0;
    // What a bind sends at once when binds are not left to the draws (BindTiming::AtBind): a
    // unit's texture at commit, the vertex format, a stream's pointers, the index buffer.
    virtual void sendUnitAtBind(int unit) = 0;
    virtual void sendVertexFormatAtBind() = 0;
    virtual void sendStreamAtBind(int stream) = 0;
    virtual void sendIndexBufferAtBind() = 0;
    // The shared end of the two 2D draws, after commit: vertexCount vertices from client memory
    // in the colour (null: white).
    virtual void draw2D(Primitive primitive, int vertexCount, const vec4* colour) = 0;

    BindTiming bindTiming = BindTiming::AtDraw;
};

// The GL queries of a linked program's uniforms, as each back end's entry points make them.
struct ProgramQueries {
    // GL_ACTIVE_UNIFORMS and GL_ACTIVE_UNIFORM_MAX_LENGTH.
    void (*counts)(unsigned program, int& uniforms, int& longestName);
    void (*activeUniform)(unsigned program, unsigned index, int bufferSize, int* size, unsigned* type, char* name);
    int (*uniformLocation)(unsigned program, const char* name);
    void (*setSamplerUnit)(int location, int unit);  // glUniform1i on the current program
    bool (*isSampler)(unsigned type);
    int (*constantType)(unsigned type);  // a ConstantType, -1 for a type the renderer can't upload
};

// Reads the active uniforms of the program (current while this runs) into its record: samplers
// get units in GL's order, arrays reported element by element are folded into one entry (ES
// reports an array once), names starting "gl_" and types the renderer can't upload are left out.
// The tables are then sorted by name for findByName, and each uniform gets a zeroed shadow.
void reflectProgram(ShaderRecord& record, const ProgramQueries& gl);
// Frees what reflectProgram allocated in the record.
void freeProgramTables(ShaderRecord& record);
// Binary search by name in a table sorted with strcmp; the index or -1.
template <typename Entry>
int findByName(const Entry* entries, int count, const char* name) {
    int low = 0, high = count - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int order = std::strcmp(name, entries[middle].name);
        if (order == 0) return middle;
        if (order < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return -1;
}
