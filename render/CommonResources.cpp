#include "render/CommonResources.h"

#include "render/GlRenderer.h"

Renderer* createRenderer(DeviceContextHandle dc, GLContextHandle glContext, int width, int height) {
    Renderer* renderer = new GlRenderer(dc, glContext);
    renderer->setViewportSize(width, height);
    return renderer;
}

CommonRenderResources createCommonRenderResources(Renderer& renderer) {
    CommonRenderResources r;
    r.linearClamp = renderer.createSamplerState(FILTER_LINEAR, true, true, true, 0.0f);
    r.defaultFont = renderer.createFont(DEFAULT_FONT_TEXTURE, DEFAULT_FONT_FILE, r.linearClamp);
    r.blendSrcAlpha = renderer.createBlendState(BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA, EQ_ADD, WRITE_ALL);
    r.noDepthTest = renderer.createDepthState(false, false, CMP_LEQUAL);
    r.noDepthWrite = renderer.createDepthState(true, false, CMP_LEQUAL);
    r.cullNone = renderer.createRasterState(CULL_NONE, FILL_SOLID, true, false);
    r.cullBack = renderer.createRasterState(CULL_BACK, FILL_SOLID, true, false);
    r.cullFront = renderer.createRasterState(CULL_FRONT, FILL_SOLID, true, false);
    return r;
}
