// Frames per second of an application's frame loop, shared by the frame benchmarks.
#pragma once

#include "app/GlApp.h"
#include "render/GLDeclarations.h"

#include <chrono>

inline double secondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Frames per second of `draw` between beginFrame and endFrame (the swap), over n frames after two
// warm-up frames, with the application's time advancing 1/60 s a frame.
template <typename Draw>
double frameRate(GlApp& app, int n, Draw draw) {
    for (int i = 0; i < 2; ++i) {
        app.beginFrame();
        draw();
        app.endFrame();
    }
    glFinish();
    const double t0 = secondsNow();
    for (int i = 0; i < n; ++i) {
        app.time += 1.0f / 60;
        app.beginFrame();
        draw();
        app.endFrame();
    }
    glFinish();
    return n / (secondsNow() - t0);
}
