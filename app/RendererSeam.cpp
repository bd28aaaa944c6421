#include "app/RendererSeam.h"

#include "app/AppBase.h"

Renderer* createGlRenderer(DeviceContextHandle, GLContextHandle) { return nullptr; }
void destroyRenderer(Renderer*) {}
void rendererSetViewportSize(Renderer*, int, int) {}
void rendererResetDrawCallCount(Renderer*) {}
void rendererBegin2D(Renderer*, float, float, float, float) {}

void createCommonResources(AppBase& application) {
    application.linearClamp = -1;
    application.defaultFont = -1;
    application.blendSrcAlpha = -1;
    application.noDepthTest = -1;
    application.noDepthWrite = -1;
    application.cullNone = -1;
    application.cullBack = -1;
    application.cullFront = -1;
}
void rendererDrawText(Renderer*, const char*, float, float, float, float, int, int, int, int) {}
