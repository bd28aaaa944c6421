#include "examples/ExampleApp.h"

#include "render/GLDeclarations.h"
#include "render/Renderer.h"

#include <cmath>
#include <cstdio>

void ExampleApp::clearColor(float time, const vec3& camPos, float rgb[3]) {
    // A camera flying at the default speed shifts the hue by about one radian per second.
    rgb[0] = 0.5f + 0.5f * std::cos(time * 0.7f + camPos.x * 0.001f);
    rgb[1] = 0.5f + 0.5f * std::cos(time * 0.9f + camPos.y * 0.001f + 2.0f);
    rgb[2] = 0.5f + 0.5f * std::cos(time * 1.1f + camPos.z * 0.001f + 4.0f);
}

void ExampleApp::drawFrame() {
    float rgb[3];
    clearColor(time, camPos, rgb);
    glClearColor(rgb[0], rgb[1], rgb[2], 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // The camera position as a caption in the bottom right corner, in the framework's font.
    char caption[96];
    std::snprintf(caption, sizeof(caption), "camera %.0f %.0f %.0f", camPos.x, camPos.y, camPos.z);
    const float charWidth = 15, charHeight = 20;
    const float x = float(width) - 8 - charWidth * renderer->getTextWidth(defaultFont, caption);
    renderer->begin2D(0, float(width), 0, float(height));
    renderer->drawText(caption, x, float(height) - 8 - charHeight, charWidth, charHeight, defaultFont, linearClamp,
                       blendSrcAlpha, noDepthTest);
}
