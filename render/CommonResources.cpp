/*
 * Chooses a GL back end for the context and builds the handles that several users share. In a
 * VELMO_GLES build outside Emscripten the choice reads GL_ES_3_supported, so initExtensions must
 * have run on this context before createRenderer.
 */
#include "render/CommonResources.h"

#include "render/Extensions.h"
#ifdef VELMO_GLES
#include "render/GlesRenderer.h"
#endif
#ifndef __EMSCRIPTEN__
#include "render/GlRenderer.h"
#endif

Renderer* createRenderer(DeviceContextHandle dc, GLContextHandle glContext, int width, int height) {
#ifdef __EMSCRIPTEN__
    Renderer* renderer = new GlesRenderer(dc, glContext);
#elif defined(VELMO_GLES)
    // The cast makes the conditional a Renderer*, to which the GlRenderer pointer in the other arm
    // then converts.
    Renderer* renderer = GL_ES_3_supported ? static_cast<Renderer*>(new GlesRenderer(dc, glContext))
                                           : new GlRenderer(dc, glContext);
#else
    Renderer* renderer = new GlRenderer(dc, glContext);
#endif
    renderer->setViewportSize(width, height);
    return renderer;
}

CommonRenderResources createCommonRenderResources(Renderer& renderer) {
    CommonRenderResources r;
    r.linearClamp = renderer.createSamplerState(FILTER_LINEAR, true, true, true, 0.0f);
    // The font is given the sampler's handle, so linearClamp has to exist first.
    r.defaultFont = renderer.createFont(DEFAULT_FONT_TEXTURE, DEFAULT_FONT_FILE, r.linearClamp);
    r.blendSrcAlpha = renderer.createBlendState(BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA, EQ_ADD, WRITE_ALL);
    r.noDepthTest = renderer.createDepthState(false, false, CMP_LEQUAL);
    r.noDepthWrite = renderer.createDepthState(true, false, CMP_LEQUAL);
    r.cullNone = renderer.createRasterState(CULL_NONE, FILL_SOLID, true, false);
    r.cullBack = renderer.createRasterState(CULL_BACK, FILL_SOLID, true, false);
    r.cullFront = renderer.createRasterState(CULL_FRONT, FILL_SOLID, true, false);
    return r;
}
