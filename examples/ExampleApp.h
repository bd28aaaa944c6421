// A small application on GlApp: it clears the window to a colour that drifts with time and with
// the camera, which the movement keys and mouse look fly as in any Velmo application.
#pragma once

#include "app/GlApp.h"

class ExampleApp : public GlApp {
public:
    const char* getTitle() const override { return "Velmo example"; }
    void drawFrame() override;
    // The clear colour for a moment and a camera position: each channel a slow cosine wave.
    static void clearColor(float time, const vec3& camPos, float rgb[3]);
};
