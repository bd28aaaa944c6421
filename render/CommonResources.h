// What the GL window layer creates right after the context: the renderer (with the window size)
// and the render resources the GUI, the frame counter and the demo share.
#pragma once

#include "platform/Platform.h"
#include "render/Renderer.h"

// The common resources, in the order they are created.
struct CommonRenderResources {
    SamplerHandle linearClamp = -1;
    FontHandle defaultFont = -1;
    BlendStateHandle blendSrcAlpha = -1;
    DepthStateHandle noDepthTest = -1;
    DepthStateHandle noDepthWrite = -1;
    RasterStateHandle cullNone = -1;
    RasterStateHandle cullBack = -1;
    RasterStateHandle cullFront = -1;
};

// The framework's font, relative to the executable's folder.
constexpr const char* DEFAULT_FONT_TEXTURE = "../Textures/Fonts/Future.dds";
constexpr const char* DEFAULT_FONT_FILE = "../Textures/Fonts/Future.font";

// Step 14 of initGraphics: a GlRenderer on the current context, told the window size.
Renderer* createRenderer(DeviceContextHandle dc, GLContextHandle glContext, int width, int height);

// Step 16 of initGraphics: the common resources, in table order. A missing font leaves
// defaultFont at -1 (loadTexture has shown why); everything else always succeeds.
CommonRenderResources createCommonRenderResources(Renderer& renderer);
