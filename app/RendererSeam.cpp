/*
 * Forwards the application's renderer calls to the real Renderer, so that callers need just the
 * opaque pointer. The drawing and state calls skip a null renderer. createCommonResources goes the
 * other way and copies a new renderer's shared handles into the application's fields.
 */
#include "app/RendererSeam.h"

#include "app/AppBase.h"
#include "render/CommonResources.h"
#include "render/Renderer.h"

// The GL window layer's renderer calls, made real now that render/ has the renderer.
Renderer* createGlRenderer(DeviceContextHandle dc, GLContextHandle context) {
    return createRenderer(dc, context, 0, 0);
}
// Deleting needs the complete class from render/Renderer.h; a null pointer is allowed and does
// nothing.
void destroyRenderer(Renderer* renderer) { delete renderer; }
void rendererSetViewportSize(Renderer* renderer, int width, int height) {
    if (renderer) renderer->setViewportSize(width, height);
}
void rendererResetDrawCallCount(Renderer* renderer) {
    if (renderer) renderer->resetDrawCallCount();
}
void rendererBegin2D(Renderer* renderer, float left, float right, float top, float bottom) {
    if (renderer) renderer->begin2D(left, right, top, bottom);
}

void createCommonResources(AppBase& application) {
    // The defaults in r are copied even without a renderer, so handles from an earlier renderer
    // don't stay behind in the application.
    CommonRenderResources r;
    if (application.renderer) r = createCommonRenderResources(*application.renderer);
    application.linearClamp = r.linearClamp;
    application.defaultFont = r.defaultFont;
    application.blendSrcAlpha = r.blendSrcAlpha;
    application.noDepthTest = r.noDepthTest;
    application.noDepthWrite = r.noDepthWrite;
    application.cullNone = r.cullNone;
    application.cullBack = r.cullBack;
    application.cullFront = r.cullFront;
}
void rendererDrawText(Renderer* renderer, const char* text, float x, float y, float charWidth, float charHeight,
                      int font, int sampler, int blend, int depth) {
    if (renderer) renderer->drawText(text, x, y, charWidth, charHeight, font, sampler, blend, depth);
}
