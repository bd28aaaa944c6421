/*
 * Fills the global flags and WGL entry points from the extension strings of the current context,
 * recomputing all three flags on each call so that a later context's results replace earlier ones.
 */
#include "app/ExtensionSeam.h"

#include "app/GlSeam.h"

#include <cstring>

bool WGL_ARB_pixel_format_supported = false;
bool WGL_ARB_multisample_supported = false;
bool GL_ARB_multisample_supported = false;
ChoosePixelFormatProc wglChoosePixelFormatARB = nullptr;
GetPixelFormatAttribivProc wglGetPixelFormatAttribivARB = nullptr;

namespace {

// A name counts when the character after an occurrence is a space or the end of the list.
bool listed(const char* list, const char* name) {
    if (!list) return false;
    std::size_t length = std::strlen(name);
    // A longer name must not end the search: in "GL_ARB_multisample_x GL_ARB_multisample" the
    // first hit is followed by '_', so the scan resumes after it and the second counts.
    for (const char* p = std::strstr(list, name); p; p = std::strstr(p + length, name))
        if (p[length] == ' ' || p[length] == 0) return true;
    return false;
}

}  // namespace

void initExtensions(DeviceContextHandle dc) {
    auto getWglList = reinterpret_cast<GetExtensionsStringProc>(getProcAddress("wglGetExtensionsStringARB"));
    // A null list is fine here: listed() finds nothing in it.
    const char* wglList = getWglList ? getWglList(dc) : nullptr;
    const char* glList = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));

    GL_ARB_multisample_supported = listed(glList, "GL_ARB_multisample");
    WGL_ARB_pixel_format_supported = listed(wglList, "WGL_ARB_pixel_format") || listed(glList, "WGL_ARB_pixel_format");
    if (WGL_ARB_pixel_format_supported) {
        // Without the extension both pointers keep their previous values, so callers must test the
        // flag too.
        wglGetPixelFormatAttribivARB =
            reinterpret_cast<GetPixelFormatAttribivProc>(getProcAddress("wglGetPixelFormatAttribivARB"));
        wglChoosePixelFormatARB = reinterpret_cast<ChoosePixelFormatProc>(getProcAddress("wglChoosePixelFormatARB"));
    }
    WGL_ARB_multisample_supported = listed(wglList, "WGL_ARB_multisample") || listed(glList, "WGL_ARB_multisample");
}
