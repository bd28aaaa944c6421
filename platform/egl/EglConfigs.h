// The EGL configurations a display offers, with the attributes the headless and wayland backends
// choose by, read once: the one EGL config enumerator of the platform layer.
#pragma once

#include <EGL/egl.h>

#include <vector>

struct EglConfigInfo {
    EGLConfig config;
    int red, green, blue, alpha, depth, stencil;
    int sampleBuffers, samples;
    bool slow;  // EGL_SLOW_CONFIG: not fully accelerated
};

// The configs eglChooseConfig gives for attribs, in EGL's order (best first); at most maxCount of
// them (0: all). Empty when there are none or the display refuses.
std::vector<EglConfigInfo> listEglConfigs(EGLDisplay display, const EGLint* attribs, int maxCount = 0);
