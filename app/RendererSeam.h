// The renderer operations the application spine calls, as free functions over an opaque
// Renderer*. They stand in for render/Renderer.h and GlRenderer until the renderer exists; then
// each becomes the one member call its comment names and this file goes away.
// Every function accepts a null renderer and does nothing with it.
#pragma once

#include "platform/Platform.h"

class Renderer;
class AppBase;

// new GlRenderer(dc, context); null while no renderer is built into the framework.
Renderer* createGlRenderer(DeviceContextHandle dc, GLContextHandle context);
// delete renderer (its virtual destructor releases every resource).
void destroyRenderer(Renderer* renderer);
// renderer->setViewportSize(width, height)
void rendererSetViewportSize(Renderer* renderer, int width, int height);
// renderer->resetDrawCallCount()
void rendererResetDrawCallCount(Renderer* renderer);
// renderer->begin2D(left, right, top, bottom)
void rendererBegin2D(Renderer* renderer, float left, float right, float top, float bottom);
// The common render resources of a new renderer, in their order: linearClamp, defaultFont,
// blendSrcAlpha, noDepthTest, noDepthWrite, cullNone, cullBack, cullFront. Without a renderer
// every handle stays -1.
void createCommonResources(AppBase& application);
// renderer->drawText(text, x, y, charWidth, charHeight, font, sampler, blend, depth)
void rendererDrawText(Renderer* renderer, const char* text, float x, float y, float charWidth, float charHeight,
                      int font, int sampler, int blend, int depth);
