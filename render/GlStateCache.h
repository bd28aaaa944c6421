// What GL holds of the state the blend, depth and raster states and the render targets set, as
// the renderer last sent it, and the compare-and-send rule both GL back ends follow: a request
// equal to what GL holds sends nothing. The desktop and the ES back end hand it their entry
// points (GlStateCalls); it includes no GL header, so either can use it.
#pragma once

#include "render/Renderer.h"

// The GL names the cache sends, alike in desktop GL (where the framebuffer ones carry EXT and the
// cube map face ARB) and in ES; each back end checks them against its own header.
namespace glstate {
constexpr unsigned TEXTURE_2D = 0x0DE1;
constexpr unsigned TEXTURE_CUBE_MAP_POSITIVE_X = 0x8515;
constexpr unsigned CW = 0x0900, CCW = 0x0901;
constexpr unsigned FRAMEBUFFER = 0x8D40, RENDERBUFFER = 0x8D41;
constexpr unsigned COLOR_ATTACHMENT0 = 0x8CE0, DEPTH_ATTACHMENT = 0x8D00;
constexpr unsigned ONE = 1, ZERO = 0, FUNC_ADD = 0x8006, LESS = 0x0201, BACK = 0x0405, FILL = 0x1B02;
constexpr unsigned NEAREST = 0x2600, LINEAR = 0x2601, LINEAR_MIPMAP_NEAREST = 0x2701, LINEAR_MIPMAP_LINEAR = 0x2703;
constexpr unsigned REPEAT = 0x2901, CLAMP_TO_EDGE = 0x812F;
constexpr unsigned LEQUAL = 0x0203, PACK_ALIGNMENT = 0x0D05, UNPACK_ALIGNMENT = 0x0CF5;
}  // namespace glstate

// The GL calls the cache makes, as the back end's entry points (each one calls the entry point
// pointer when it runs, so a traced pointer sees the call), and the capability names to enable.
struct GlStateCalls {
    void (*enable)(unsigned capability);
    void (*disable)(unsigned capability);
    void (*blendFunc)(unsigned source, unsigned destination);
    void (*blendEquation)(unsigned equation);
    void (*colorMask)(unsigned char red, unsigned char green, unsigned char blue, unsigned char alpha);
    void (*depthMask)(unsigned char write);
    void (*depthFunc)(unsigned function);
    void (*cullFace)(unsigned face);
    void (*frontFace)(unsigned winding);
    // glPolygonMode for both faces; null where every polygon is filled (ES).
    void (*polygonMode)(unsigned fill);
    unsigned blendCapability, depthTestCapability, cullCapability, scissorCapability;
    // 0 where there is no switch (ES multisamples wherever the surface has samples).
    unsigned multisampleCapability;
    // Whether the face of glCullFace is trusted while culling is off; without it every switch
    // to culling sends the face again.
    bool keepsCullFace;

    // The framebuffer calls of render targets.
    void (*genFramebuffers)(int count, unsigned* names);
    void (*bindFramebuffer)(unsigned target, unsigned framebuffer);
    void (*framebufferTexture2D)(unsigned target, unsigned attachment, unsigned textureTarget, unsigned texture,
                                 int level);
    void (*framebufferRenderbuffer)(unsigned target, unsigned attachment, unsigned renderbufferTarget,
                                    unsigned renderbuffer);
    void (*drawBuffers)(int count, const unsigned* buffers);
    void (*viewport)(int x, int y, int width, int height);
    void (*pixelStore)(unsigned name, int value);
};

class GlStateCache {
public:
    explicit GlStateCache(const GlStateCalls& calls) : gl(calls) {}

    // What a back end sets on its context at construction: depth test on with GL_LEQUAL,
    // clockwise front faces, rows of pictures packed without padding. The front face is then
    // known; the rest waits for forget().
    void startContext();
    // The colour attachments glDrawBuffers names for the renderer's target limit.
    void setDrawBuffers(int maxRenderTargets);

    // After foreign GL code: GL's defaults (depth function GL_LESS, though the renderer's
    // construction leaves GL_LEQUAL, so the first depth state sends its own). The front face and
    // the framebuffer stay as they are.
    void forget();
    // Brings GL to a blend state (null: blending off, every colour channel written).
    void sendBlend(const BlendStateRecord* blend);
    // Brings GL to a depth state (null: test and write on, GL_LESS).
    void sendDepth(const DepthStateRecord* depth);
    // Brings GL to a raster state; fill and multisampling only where the calls have them.
    void sendRaster(const RasterStateRecord& raster);
    // glFrontFace where GL holds another winding.
    void sendFrontFace(unsigned winding);
    // Binds the renderer's framebuffer object (made at first use) with the colour targets (a
    // cube map's face from faces, 0 without them) and the depth renderbuffer (-1: none),
    // attaching only what differs from the renderer's current* targets; the viewport is the
    // first target's size and the winding counter-clockwise for cube maps (their faces are
    // seen from inside). The renderer has committed and sent its bindings before.
    void sendRenderTargets(Renderer& renderer, const TextureHandle* colorTargets, int count, TextureHandle depthTarget,
                           const int* faces);
    // The back buffer again, at the renderer's viewport size, clockwise.
    void sendBackBuffer(const Renderer& renderer);

    // ---- as last sent (public so that tests can compare it with GL)
    unsigned frontFace = 0;
    int blendSrc = 0, blendDst = 0, blendEquation = 0;
    int colorWriteMask = 0;
    bool blendEnabled = false;
    int depthFunc = 0;
    bool depthTest = false, depthWrite = false;
    bool multisample = false, scissor = false;
    int cullMode = 0;  // 0 = culling disabled
    int cullFace = 0;  // as last given to glCullFace; 0: not known
    int fillMode = 0;
    unsigned framebufferObject = 0;  // the renderer's framebuffer object, 0 until the first target
    unsigned drawBuffers[MAX_RENDER_TARGETS] = {};  // GL_COLOR_ATTACHMENT0 + i, for glDrawBuffers

private:
    GlStateCalls gl;
};
