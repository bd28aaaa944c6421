// Listing a display's EGL configurations with their sizes.
#include "platform/egl/EglConfigs.h"

namespace {

// The value starts at 0, so an attribute that can't be read is reported as 0.
int attribute(EGLDisplay display, EGLConfig config, EGLint name) {
    EGLint value = 0;
    eglGetConfigAttrib(display, config, name, &value);
    return int(value);
}

}  // namespace

std::vector<EglConfigInfo> listEglConfigs(EGLDisplay display, const EGLint* attribs, int maxCount) {
    EGLint count = 0;
    // With no limit given, a first call without an output array only asks for the number of
    // matches; a positive maxCount skips it.
    if (maxCount <= 0 && (!eglChooseConfig(display, attribs, nullptr, 0, &count) || count <= 0)) return {};
    std::vector<EGLConfig> configs(std::size_t(maxCount > 0 ? maxCount : count));
    // This call overwrites count with the number of configs written, which may be below the array
    // size: maxCount 8 with 3 matches leaves count at 3.
    if (!eglChooseConfig(display, attribs, configs.data(), EGLint(configs.size()), &count) || count <= 0) return {};
    std::vector<EglConfigInfo> list;
    // Stops at count, since later array elements were never filled.
    for (EGLint i = 0; i < count; ++i) {
        const EGLConfig c = configs[std::size_t(i)];
        list.push_back(EglConfigInfo{c, attribute(display, c, EGL_RED_SIZE), attribute(display, c, EGL_GREEN_SIZE),
                                     attribute(display, c, EGL_BLUE_SIZE), attribute(display, c, EGL_ALPHA_SIZE),
                                     attribute(display, c, EGL_DEPTH_SIZE), attribute(display, c, EGL_STENCIL_SIZE),
                                     attribute(display, c, EGL_SAMPLE_BUFFERS), attribute(display, c, EGL_SAMPLES),
                                     attribute(display, c, EGL_CONFIG_CAVEAT) == EGL_SLOW_CONFIG});
    }
    return list;
}
