// The smallest Velmo application: a window cleared to one colour, a line of text in the
// framework's font, and the camera keys every GlApp has (arrows, Ctrl, Shift, mouse look, Return).
#include "app/GlApp.h"
#include "render/GLDeclarations.h"
#include "render/Renderer.h"

#include <cstdio>

class HelloApp : public GlApp {
public:
    const char* getTitle() const override { return "Hello Velmo"; }

    void drawFrame() override {
        glClearColor(0.1f, 0.2f, 0.4f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        char text[64];
        std::snprintf(text, sizeof text, "Hello! camera at %.0f %.0f %.0f", camPos.x, camPos.y, camPos.z);
        renderer->begin2D(0, float(width), 0, float(height));
        renderer->drawText(text, 16, 60, 15, 20, defaultFont, linearClamp, blendSrcAlpha, noDepthTest);
    }
};

// The one application object, made before main() (from Velmo::app_main) runs it.
static const bool created = (app = new HelloApp, true);
