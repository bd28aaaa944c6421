// What the window layer reads of the extension loader: initExtensions, the three flags of the
// pixel-format and multisample choice, and the two WGL entry points of the extended choice. This
// stands in for render/'s loader until it lands; then this file and ExtensionSeam.cpp go and the
// includes name the loader's header. It fills only what the window layer reads.
#pragma once

#include "platform/Platform.h"

extern bool WGL_ARB_pixel_format_supported;
extern bool WGL_ARB_multisample_supported;
extern bool GL_ARB_multisample_supported;

extern ChoosePixelFormatProc wglChoosePixelFormatARB;
extern GetPixelFormatAttribivProc wglGetPixelFormatAttribivARB;

// The context must be current on dc.
void initExtensions(DeviceContextHandle dc);
