// GlRenderer: construction and destruction, the state cache, render states, render targets and
// 2D drawing.
#include "render/GlRenderer.h"

#include "render/Extensions.h"
#include "render/GLFallbacks.h"

#include <cstdlib>

using namespace glp;

// The renderer constants go to GL unchanged.
static_assert(BLEND_ZERO == GL_ZERO && BLEND_ONE == GL_ONE && BLEND_SRC_COLOR == GL_SRC_COLOR &&
              BLEND_ONE_MINUS_SRC_COLOR == GL_ONE_MINUS_SRC_COLOR && BLEND_DST_COLOR == GL_DST_COLOR &&
              BLEND_ONE_MINUS_DST_COLOR == GL_ONE_MINUS_DST_COLOR && BLEND_SRC_ALPHA == GL_SRC_ALPHA &&
              BLEND_ONE_MINUS_SRC_ALPHA == GL_ONE_MINUS_SRC_ALPHA && BLEND_DST_ALPHA == GL_DST_ALPHA &&
              BLEND_ONE_MINUS_DST_ALPHA == GL_ONE_MINUS_DST_ALPHA &&
              BLEND_SRC_ALPHA_SATURATE == GL_SRC_ALPHA_SATURATE);
static_assert(EQ_ADD == GL_FUNC_ADD && EQ_SUBTRACT == GL_FUNC_SUBTRACT &&
              EQ_REVERSE_SUBTRACT == GL_FUNC_REVERSE_SUBTRACT && EQ_MIN == GL_MIN && EQ_MAX == GL_MAX);
static_assert(CMP_NEVER == GL_NEVER && CMP_LESS == GL_LESS && CMP_EQUAL == GL_EQUAL && CMP_LEQUAL == GL_LEQUAL &&
              CMP_GREATER == GL_GREATER && CMP_NOTEQUAL == GL_NOTEQUAL && CMP_GEQUAL == GL_GEQUAL &&
              CMP_ALWAYS == GL_ALWAYS);
static_assert(CULL_NONE == 0 && CULL_BACK == GL_BACK && CULL_FRONT == GL_FRONT);
static_assert(FILL_SOLID == GL_FILL && FILL_WIREFRAME == GL_LINE);
static_assert(glstate::TEXTURE_2D == GL_TEXTURE_2D && glstate::TEXTURE_CUBE_MAP_POSITIVE_X == GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB &&
              glstate::CW == GL_CW && glstate::CCW == GL_CCW && glstate::FRAMEBUFFER == GL_FRAMEBUFFER_EXT &&
              glstate::RENDERBUFFER == GL_RENDERBUFFER_EXT && glstate::COLOR_ATTACHMENT0 == GL_COLOR_ATTACHMENT0_EXT &&
              glstate::DEPTH_ATTACHMENT == GL_DEPTH_ATTACHMENT_EXT && glstate::ONE == GL_ONE && glstate::ZERO == GL_ZERO &&
              glstate::FUNC_ADD == GL_FUNC_ADD && glstate::LESS == GL_LESS && glstate::BACK == GL_BACK &&
              glstate::FILL == GL_FILL && glstate::NEAREST == GL_NEAREST && glstate::LINEAR == GL_LINEAR &&
              glstate::LINEAR_MIPMAP_NEAREST == GL_LINEAR_MIPMAP_NEAREST &&
              glstate::LINEAR_MIPMAP_LINEAR == GL_LINEAR_MIPMAP_LINEAR && glstate::REPEAT == GL_REPEAT &&
              glstate::CLAMP_TO_EDGE == GL_CLAMP_TO_EDGE && glstate::LEQUAL == GL_LEQUAL &&
              glstate::PACK_ALIGNMENT == GL_PACK_ALIGNMENT && glstate::UNPACK_ALIGNMENT == GL_UNPACK_ALIGNMENT);

namespace {

const GLenum primitiveToGL[] = {GL_TRIANGLES, GL_TRIANGLE_FAN, GL_TRIANGLE_STRIP, GL_QUADS,
                                GL_LINES,     GL_LINE_STRIP,   GL_LINE_LOOP,      GL_POINTS};

// The state cache's calls: the blend equation from the core or the extension entry point, and
// the face of glCullFace trusted while culling is off.
const GlStateCalls stateCalls = {
    [](unsigned capability) { glEnable(capability); },
    [](unsigned capability) { glDisable(capability); },
    [](unsigned source, unsigned destination) { glBlendFunc(source, destination); },
    [](unsigned equation) { blendEquation(equation); },
    [](unsigned char r, unsigned char g, unsigned char b, unsigned char a) { glColorMask(r, g, b, a); },
    [](unsigned char write) { glDepthMask(write); },
    [](unsigned function) { glDepthFunc(function); },
    [](unsigned face) { glCullFace(face); },
    [](unsigned winding) { glFrontFace(winding); },
    [](unsigned fill) { glPolygonMode(GL_FRONT_AND_BACK, fill); },
    GL_BLEND, GL_DEPTH_TEST, GL_CULL_FACE, GL_SCISSOR_TEST, GL_MULTISAMPLE_ARB, true,
    [](int count, unsigned* names) { glGenFramebuffersEXT(count, names); },
    [](unsigned target, unsigned framebuffer) { glBindFramebufferEXT(target, framebuffer); },
    [](unsigned target, unsigned attachment, unsigned textureTarget, unsigned texture, int level) {
        glFramebufferTexture2DEXT(target, attachment, textureTarget, texture, level);
    },
    [](unsigned target, unsigned attachment, unsigned renderbufferTarget, unsigned renderbuffer) {
        glFramebufferRenderbufferEXT(target, attachment, renderbufferTarget, renderbuffer);
    },
    [](int count, const unsigned* buffers) { glDrawBuffersARB(count, buffers); },
    [](int x, int y, int width, int height) { glViewport(x, y, width, height); },
    [](unsigned name, int value) { glPixelStorei(name, value); },
};

}  // namespace

GlRenderer::GlRenderer(DeviceContextHandle deviceContext, GLContextHandle renderingContext)
    : GlRendererBase(deviceContext, renderingContext, stateCalls) {
    GLint drawBuffers = 1;
    if (GL_ARB_draw_buffers_supported) glGetIntegerv(GL_MAX_DRAW_BUFFERS_ARB, &drawBuffers);
    setRenderTargetLimit(drawBuffers);
    if (GL_EXT_texture_filter_anisotropic_supported) glGetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy);

    lastArrayBuffer = 0;
    cache.startContext();

    GlRenderer::resetStateCache();
    // A new context: the default vertex array is bound and texture-coordinate set 0 chosen. Its
    // current colour and matrices stay unknown (a renderer before this one may have set them).
    clientActiveUnit = 0;
    boundArrays = DEFAULT_ARRAYS;

    const UniformUpload table[CONSTANT_TYPE_COUNT] = {
        {glUniform1fvARB, nullptr, nullptr}, {glUniform2fvARB, nullptr, nullptr},
        {glUniform3fvARB, nullptr, nullptr}, {glUniform4fvARB, nullptr, nullptr},
        {nullptr, glUniform1ivARB, nullptr}, {nullptr, glUniform2ivARB, nullptr},
        {nullptr, glUniform3ivARB, nullptr}, {nullptr, glUniform4ivARB, nullptr},
        {nullptr, glUniform1ivARB, nullptr}, {nullptr, glUniform2ivARB, nullptr},
        {nullptr, glUniform3ivARB, nullptr}, {nullptr, glUniform4ivARB, nullptr},
        {nullptr, nullptr, glUniformMatrix2fvARB}, {nullptr, nullptr, glUniformMatrix3fvARB},
        {nullptr, nullptr, glUniformMatrix4fvARB}};
    for (int i = 0; i < CONSTANT_TYPE_COUNT; ++i) uniformUpload[i] = table[i];
}

GlRenderer::~GlRenderer() {
    clearSelection(RESET_ALL);
    commit();
    sendAllBindings();
    // What GL is left with is what a new renderer on this context assumes.
    useArrays(DEFAULT_ARRAYS);
    if (bufferArraysName != 0) glDeleteVertexArrays(1, &bufferArraysName);
    setClientActiveUnit(0);
    for (int i = 0; i < shaders.count; ++i) {
        ShaderRecord& s = shaders[i];
        freeProgramTables(s);
        if (s.vertexShader != 0) glDeleteObjectARB(s.vertexShader);
        if (s.fragmentShader != 0) glDeleteObjectARB(s.fragmentShader);
        glDeleteObjectARB(s.program);
    }
    for (int i = 0; i < vertexBuffers.count; ++i) glDeleteBuffersARB(1, &vertexBuffers[i].glName);
    for (int i = 0; i < indexBuffers.count; ++i) glDeleteBuffersARB(1, &indexBuffers[i].glName);
    for (int i = 0; i < textures.count; ++i) releaseTexture(i);
    if (cache.framebufferObject != 0) glDeleteFramebuffersEXT(1, &cache.framebufferObject);
}

void GlRenderer::resetStateCache() {
    Renderer::resetStateCache();
    for (int i = 0; i < MAX_TEXTURE_UNITS; ++i) {
        currentTextures[i] = -1;
        for (TextureHandle& t : sentTextures[i]) t = -1;
        sentTextureTargets[i] = 0;
    }
    // The convention of resetStateCache: the other code left the default vertex array with no
    // array enabled. The renderer's own vertex array is made anew, so it holds what the cache says.
    for (ArrayState& a : arrays) a.forget();
    if (bufferArraysName != 0) {
        glDeleteVertexArrays(1, &bufferArraysName);
        bufferArraysName = 0;
    }
    cache.forget();
    // Other GL code may have changed these: the next use sends them.
    clientActiveUnit = ~0u;
    boundArrays = -1;
    // What was asked for goes too: GL keeps the colour and matrices that code set.
    colourPending = matrices2DPending = false;
    sentColourKnown = sent2DKnown = false;
}

void GlRenderer::setBindTiming(BindTiming timing) {
    sendAllBindings();
    // Bound at once, the unit cache counts a unit showing none as empty (see sendTextureUnit).
    for (int unit = 0; unit < MAX_TEXTURE_UNITS; ++unit)
        if (currentTextures[unit] == -1)
            for (TextureHandle& t : sentTextures[unit]) t = -1;
    bindTiming = timing;
    // Bound at once, everything goes to the default vertex array.
    if (timing == BindTiming::AtBind) {
        sendVertexArrays();
        sendIndexBuffer();
    }
}

void GlRenderer::sendBindings() {
    if (bindTiming == BindTiming::AtDraw) {
        sendTexturesForDraw();
        sendVertexArrays();
        sendIndexBuffer();
    }
    sendFixedFunctionState();
}

void GlRenderer::sendVertexArrays() {
    useArrays(arraysForDraw());
    sendVertexFormat();
    for (int stream = 0; stream < MAX_VERTEX_STREAMS; ++stream) sendVertexBuffer(stream);
}

void GlRenderer::sendAllBindings() {
    for (int unit = 0; unit < MAX_TEXTURE_UNITS; ++unit) sendTextureUnit(unit);
    sendVertexFormat();
    for (int stream = 0; stream < MAX_VERTEX_STREAMS; ++stream) sendVertexBuffer(stream);
    sendIndexBuffer();
}

// ---- fixed-function state and 2D drawing

void GlRenderer::setCurrentColour(const vec4& colour) {
    pendingColour = colour;
    colourPending = true;
}

// The matrices wait for the first draw that reads them: a frame whose 2D pass draws nothing sends
// none, and the same rectangle frame after frame is sent once.
void GlRenderer::begin2D(float left, float right, float top, float bottom) {
    pending2D = Ortho2D{left, right, top, bottom};
    matrices2DPending = true;
}

bool GlRenderer::drawReadsFixedFunctionState() const {
    if (currentShader == -1) return true;
    const ShaderRecord& s = shaders[currentShader];
    return s.vertexShader == 0 || s.readsFixedFunctionState;
}

void GlRenderer::sendFixedFunctionState() {
    if (matrices2DPending && !(sent2DKnown && sent2D == pending2D)) {
        const Ortho2D& o = pending2D;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(o.left, o.right, o.bottom, o.top, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        sent2D = o;
        sent2DKnown = true;
    }
    if (colourPending) {
        const vec4& c = pendingColour;
        const vec4& g = sentColour;
        if (!sentColourKnown || c.x != g.x || c.y != g.y || c.z != g.z || c.w != g.w) {
            if (c.x == 1 && c.y == 1 && c.z == 1 && c.w == 1)
                glColor3f(1, 1, 1);
            else
                glColor4fv(&c.x);
            sentColour = c;
            sentColourKnown = true;
        }
    }
}

void GlRenderer::afterDraw() {
    ++drawCallCount;
    // Implementations that alias the generic attributes with the conventional ones (NVIDIA's
    // takes the colour from attribute 3) are left with the colour of the last vertex after a draw
    // that reads array 3: the next draw that uses the colour sends it again.
    const VertexFormatHandle f = sentArrays().format;
    if (f != -1 && vertexFormats[f].generic[3].size != 0) sentColourKnown = false;
}

void GlRenderer::setClientActiveUnit(unsigned unit) {
    if (unit == clientActiveUnit) return;
    clientActiveTexture(GL_TEXTURE0 + unit);
    clientActiveUnit = unit;
}

void GlRenderer::draw2D(Primitive primitive, int vertexCount, const vec4* colour) {
    setCurrentColour(colour != nullptr ? *colour : vec4(1, 1, 1, 1));
    if (bindTiming == BindTiming::AtDraw) {
        sendTexturesForDraw();
        sendVertexArrays();  // glDrawArrays reads no index buffer
    }
    sendFixedFunctionState();
    glDrawArrays(primitiveToGL[primitive], 0, vertexCount);
    afterDraw();
}

// ---- draw calls

void GlRenderer::drawArrays(Primitive primitive, int firstVertex, int vertexCount) {
    if (bindTiming == BindTiming::AtDraw) {
        sendTexturesForDraw();
        sendVertexArrays();  // glDrawArrays reads no index buffer
    }
    if (drawReadsFixedFunctionState()) sendFixedFunctionState();
    glDrawArrays(primitiveToGL[primitive], firstVertex, vertexCount);
    afterDraw();
}

void GlRenderer::drawIndexed(Primitive primitive, int firstIndex, int indexCount, int, int) {
    RENDERER_CHECK(currentIndexBuffer != -1);
    if (currentIndexBuffer < 0) return;  // nothing to read the indices from
    if (bindTiming == BindTiming::AtDraw) {
        sendTexturesForDraw();
        sendVertexArrays();
        sendIndexBuffer();
    }
    if (drawReadsFixedFunctionState()) sendFixedFunctionState();
    const int indexSize = indexBuffers[currentIndexBuffer].indexSize;
    glDrawElements(primitiveToGL[primitive], indexCount, indexSize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(intptr_t(firstIndex) * indexSize));
    afterDraw();
}
