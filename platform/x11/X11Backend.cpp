// The X11 backend: Xlib windows and input, GLX contexts, XRandR display modes, EWMH.
#include "platform/Backend.h"

#include <cstdio>

std::unique_ptr<Backend> makeX11Backend() {
    std::fprintf(stderr, "platform: the x11 backend is not finished yet\n");
    return nullptr;
}
