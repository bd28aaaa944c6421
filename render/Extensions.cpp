/*
 * Turns the context's extension and version strings into process-wide flags and function pointers.
 * initExtensions obtains the strings and passes them to initExtensionsFromLists, which works
 * through the GL names, the WGL names and the version in turn. Flags come before pointers at each
 * stage, because the flags decide which entry points are looked up. The context must be current by
 * then, since glGetString reads from it.
 */
#include "render/Extensions.h"

#include <cstdlib>
#include <cstring>

using namespace glp;

// The lists in Extensions.h drive the definitions here, the extern declarations and the tests, so
// a new row needs no other line for its flag. Entry points are not covered by the lists: they need
// a line in one of the two load functions below.
#define VELMO_DEFINE_FLAG(flag, name) bool flag##_supported = false;
VELMO_GL_EXTENSIONS(VELMO_DEFINE_FLAG)
VELMO_WGL_EXTENSIONS(VELMO_DEFINE_FLAG)
#undef VELMO_DEFINE_FLAG
bool GL_texture_edge_clamp_supported = false;
bool GL_vertex_array_object_supported = false;
bool WGL_ARB_extensions_string_supported = false;

int GLMajorVersion = 1;
int GLMinorVersion = 0;
int GLReleaseVersion = 0;
bool GL_ES_3_supported = false;
bool GL_1_1_supported = false, GL_1_2_supported = false, GL_1_3_supported = false, GL_1_4_supported = false,
     GL_1_5_supported = false, GL_2_0_supported = false;

namespace glp {
GetExtensionsStringProc wglGetExtensionsStringARB = nullptr;
GetExtensionsStringNoDCProc wglGetExtensionsStringEXT = nullptr;
// From here down, a pointer is filled by loadWGLExtensionEntryPoints under its extension's flag
// and is null until then, so test the flag before calling through it.
PbufferHandle (*wglCreatePbufferARB)(DeviceContextHandle, int, int, int, const int*) = nullptr;
DeviceContextHandle (*wglGetPbufferDCARB)(PbufferHandle) = nullptr;
int (*wglReleasePbufferDCARB)(PbufferHandle, DeviceContextHandle) = nullptr;
int (*wglDestroyPbufferARB)(PbufferHandle) = nullptr;
int (*wglQueryPbufferARB)(PbufferHandle, int, int*) = nullptr;
GetPixelFormatAttribivProc wglGetPixelFormatAttribivARB = nullptr;
GetPixelFormatAttribfvProc wglGetPixelFormatAttribfvARB = nullptr;
ChoosePixelFormatProc wglChoosePixelFormatARB = nullptr;
int (*wglMakeContextCurrentARB)(DeviceContextHandle, DeviceContextHandle, GLContextHandle) = nullptr;
DeviceContextHandle (*wglGetCurrentReadDCARB)() = nullptr;
int (*wglBindTexImageARB)(PbufferHandle, int) = nullptr;
int (*wglReleaseTexImageARB)(PbufferHandle, int) = nullptr;
int (*wglSetPbufferAttribARB)(PbufferHandle, const int*) = nullptr;
SwapIntervalProc wglSwapIntervalEXT = nullptr;
GetSwapIntervalProc wglGetSwapIntervalEXT = nullptr;
}  // namespace glp

namespace {

// The pointer's type is deduced from the argument, so callers write no cast. Nothing checks that
// type against the function found: a wrong signature in a declaration still compiles. A null from
// getProcAddress is stored as it is, which initExtensions relies on to detect a missing entry
// point.
template <typename Pointer>
void fetch(Pointer& pointer, const char* name) {
    pointer = reinterpret_cast<Pointer>(getProcAddress(name));
}

// The entry points each GL extension brings, fetched right after its flag is found set. Shared
// sets (vertex/fragment program, the vertex attributes, glBlendEquationEXT) are fetched at the
// later of the extensions that share them, when either is present.
void loadGLExtensionEntryPoints() {
    // Extensions that add no functions, such as GL_ARB_shadow, have a flag but no line here.
    if (GL_ARB_draw_buffers_supported) loadEntryPoints_GL_ARB_draw_buffers();
    if (GL_ARB_multisample_supported) loadEntryPoints_GL_ARB_multisample();
    if (GL_ARB_multitexture_supported) loadEntryPoints_GL_ARB_multitexture();
    if (GL_ARB_occlusion_query_supported) loadEntryPoints_GL_ARB_occlusion_query();
    if (GL_ARB_point_parameters_supported) loadEntryPoints_GL_ARB_point_parameters();
    if (GL_ARB_shader_objects_supported) loadEntryPoints_GL_ARB_shader_objects();
    if (GL_ARB_texture_compression_supported) loadEntryPoints_GL_ARB_texture_compression();
    if (GL_ARB_transpose_matrix_supported) loadEntryPoints_GL_ARB_transpose_matrix();
    if (GL_ARB_vertex_buffer_object_supported) loadEntryPoints_GL_ARB_vertex_buffer_object();
    if (GL_ARB_vertex_program_supported || GL_ARB_fragment_program_supported) loadEntryPoints_GL_ARB_vertex_program();
    if (GL_ARB_vertex_shader_supported) loadEntryPoints_GL_ARB_vertex_shader();
    if (GL_ARB_vertex_shader_supported || GL_ARB_vertex_program_supported) loadEntryPoints_GL_ARB_vertex_attrib();
    if (GL_ARB_window_pos_supported) loadEntryPoints_GL_ARB_window_pos();
    if (GL_ATI_fragment_shader_supported) loadEntryPoints_GL_ATI_fragment_shader();
    if (GL_ATI_separate_stencil_supported) loadEntryPoints_GL_ATI_separate_stencil();
    if (GL_EXT_blend_color_supported) loadEntryPoints_GL_EXT_blend_color();
    if (GL_EXT_blend_func_separate_supported) loadEntryPoints_GL_EXT_blend_func_separate();
    if (GL_EXT_blend_minmax_supported || GL_EXT_blend_subtract_supported) loadEntryPoints_GL_EXT_blend_equation();
    if (GL_EXT_draw_range_elements_supported) loadEntryPoints_GL_EXT_draw_range_elements();
    if (GL_EXT_fog_coord_supported) loadEntryPoints_GL_EXT_fog_coord();
    if (GL_EXT_framebuffer_object_supported) loadEntryPoints_GL_EXT_framebuffer_object();
    if (GL_EXT_multi_draw_arrays_supported) loadEntryPoints_GL_EXT_multi_draw_arrays();
    if (GL_EXT_secondary_color_supported) loadEntryPoints_GL_EXT_secondary_color();
    if (GL_EXT_texture3D_supported) loadEntryPoints_GL_EXT_texture3D();
}

// Runs after the WGL flags are set. WGL_ARB_multisample and WGL_ATI_pixel_format_float only add
// attributes for existing calls, so there is nothing to fetch for them.
void loadWGLExtensionEntryPoints() {
    if (WGL_ARB_pbuffer_supported) {
        fetch(wglCreatePbufferARB, "wglCreatePbufferARB");
        fetch(wglGetPbufferDCARB, "wglGetPbufferDCARB");
        fetch(wglReleasePbufferDCARB, "wglReleasePbufferDCARB");
        fetch(wglDestroyPbufferARB, "wglDestroyPbufferARB");
        fetch(wglQueryPbufferARB, "wglQueryPbufferARB");
    }
    if (WGL_ARB_pixel_format_supported) {
        fetch(wglGetPixelFormatAttribivARB, "wglGetPixelFormatAttribivARB");
        fetch(wglGetPixelFormatAttribfvARB, "wglGetPixelFormatAttribfvARB");
        fetch(wglChoosePixelFormatARB, "wglChoosePixelFormatARB");
    }
    if (WGL_ARB_make_current_read_supported) {
        fetch(wglMakeContextCurrentARB, "wglMakeContextCurrentARB");
        fetch(wglGetCurrentReadDCARB, "wglGetCurrentReadDCARB");
    }
    if (WGL_ARB_render_texture_supported) {
        fetch(wglBindTexImageARB, "wglBindTexImageARB");
        fetch(wglReleaseTexImageARB, "wglReleaseTexImageARB");
        fetch(wglSetPbufferAttribARB, "wglSetPbufferAttribARB");
    }
    if (WGL_EXT_swap_control_supported) {
        fetch(wglSwapIntervalEXT, "wglSwapIntervalEXT");
        fetch(wglGetSwapIntervalEXT, "wglGetSwapIntervalEXT");
    }
}

// Reads the integer at p (0 if there is none) and leaves p after its digits.
int readNumber(const char*& p) {
    char* end = nullptr;
    long value = std::strtol(p, &end, 10);
    // strtol sets end to p when it finds no number. p then stays put, so the caller's test for a
    // dot looks at the same character.
    if (end == p) return 0;
    p = end;
    return int(value);
}

}  // namespace

bool isExtensionSupported(const char* extensionList, const char* name) {
    // An empty name must be refused: strstr would match it at once, and with length 0 the loop
    // below would never move on.
    if (extensionList == nullptr || name == nullptr || *name == '\0') return false;
    const std::size_t length = std::strlen(name);
    // A hit may be only the start of a longer name, so the search goes on behind it. Looking for
    // GL_EXT_texture in "GL_EXT_texture3D GL_EXT_texture", the first hit is followed by 3 and is
    // passed over; the second ends the list and counts.
    for (const char* at = std::strstr(extensionList, name); at != nullptr; at = std::strstr(at + length, name)) {
        const char next = at[length];
        if (next == ' ' || next == '\0') return true;
    }
    return false;
}

// Stops at the first number not followed by a dot, leaving the rest 0. "2.1.3 Vendor" gives 2, 1,
// 3; "4.6 Vendor" gives 4, 6, 0, because a space follows the 6.
void parseGLVersion(const char* version, int& major, int& minor, int& release) {
    major = minor = release = 0;
    if (version == nullptr) return;
    const char* p = version;
    major = readNumber(p);
    if (*p != '.') return;
    ++p;
    minor = readNumber(p);
    if (*p != '.') return;
    ++p;
    release = readNumber(p);
}

// The flags tested here are assigned outright, so a second call with other lists can turn them off
// as well as on.
void initExtensionsFromLists(const char* wglExtensions, const char* glExtensions, const char* glVersion) {
    // Step 3: every GL extension from the GL list, then the entry points of those present.
#define VELMO_TEST_GL(flag, name) flag##_supported = isExtensionSupported(glExtensions, name);
    VELMO_GL_EXTENSIONS(VELMO_TEST_GL)
#undef VELMO_TEST_GL
    GL_texture_edge_clamp_supported = isExtensionSupported(glExtensions, "GL_SGIS_texture_edge_clamp") ||
                                      isExtensionSupported(glExtensions, "GL_EXT_texture_edge_clamp");
    loadGLExtensionEntryPoints();

    // Step 4: a WGL extension counts when the WGL list names it or, failing that, the GL list.
#define VELMO_TEST_WGL(flag, name) \
    flag##_supported = isExtensionSupported(wglExtensions, name) || isExtensionSupported(glExtensions, name);
    VELMO_WGL_EXTENSIONS(VELMO_TEST_WGL)
#undef VELMO_TEST_WGL
    loadWGLExtensionEntryPoints();

    // An ES context names itself before its version numbers; it has no desktop core entry points.
    GL_ES_3_supported = false;
    // The prefix is 10 characters long, so glVersion + 10 points at the digits: "OpenGL ES 3.0" is
    // parsed from "3.0".
    if (glVersion != nullptr && std::strncmp(glVersion, "OpenGL ES ", 10) == 0) {
        int major = 0, minor = 0, release = 0;
        parseGLVersion(glVersion + 10, major, minor, release);
        GL_ES_3_supported = major >= 3;
        // The GL entry points were loaded further up, so setting these flags now triggers no fetch
        // of the ARB functions.
        if (GL_ES_3_supported)
            GL_ARB_shader_objects_supported = GL_ARB_shading_language_100_supported = GL_ARB_vertex_shader_supported =
                GL_ARB_fragment_shader_supported = true;
        glVersion = nullptr;  // no desktop version: 0.0
    }

    // Step 5: the core version and its entry points.
    parseGLVersion(glVersion, GLMajorVersion, GLMinorVersion, GLReleaseVersion);
    // Packs the version so that one comparison orders it, which holds while minor stays below 256.
    // Version 2.1 gives 2 * 256 + 1 = 513, or 0x201: it passes every test up to 0x200, so the
    // entry points of 1.2 to 2.0 are all loaded, each version adding to the ones before.
    const int v = GLMajorVersion * 256 + GLMinorVersion;
    GL_1_1_supported = v >= 0x101;
    GL_1_2_supported = v >= 0x102;
    if (GL_1_2_supported) loadEntryPoints_GL_VERSION_1_2();
    GL_1_3_supported = v >= 0x103;
    if (GL_1_3_supported) loadEntryPoints_GL_VERSION_1_3();
    GL_1_4_supported = v >= 0x104;
    if (GL_1_4_supported) loadEntryPoints_GL_VERSION_1_4();
    GL_1_5_supported = v >= 0x105;
    if (GL_1_5_supported) loadEntryPoints_GL_VERSION_1_5();
    GL_2_0_supported = v >= 0x200;
    if (GL_2_0_supported) loadEntryPoints_GL_VERSION_2_0();
    // 0x300 is version 3.0. A 2.1 context, at 0x201, has to name the extension instead.
    GL_vertex_array_object_supported = isExtensionSupported(glExtensions, "GL_ARB_vertex_array_object") || v >= 0x300;
    if (GL_vertex_array_object_supported) loadEntryPoints_GL_ARB_vertex_array_object();
}

void initExtensions(DeviceContextHandle dc) {
    // Step 1: the WGL list through whichever extension-string entry point the platform offers.
    fetch(wglGetExtensionsStringARB, "wglGetExtensionsStringARB");
    // The EXT form is looked up only as a substitute. It takes no device context, unlike the ARB
    // form, hence the two separate calls below.
    if (wglGetExtensionsStringARB == nullptr) fetch(wglGetExtensionsStringEXT, "wglGetExtensionsStringEXT");
    // Stays null when neither entry point exists. Nothing is then found in the WGL list, and each
    // WGL flag depends on the GL list alone.
    const char* wglExtensions = nullptr;
    if (wglGetExtensionsStringARB != nullptr) {
        WGL_ARB_extensions_string_supported = true;
        wglExtensions = wglGetExtensionsStringARB(dc);
    } else if (wglGetExtensionsStringEXT != nullptr) {
        WGL_ARB_extensions_string_supported = true;
        wglExtensions = wglGetExtensionsStringEXT();
    }
    // Step 2.
    const char* glExtensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // glGetString returns null on an error. That is tolerated here: a null list holds no
    // extension, and a null version parses as 0.0.0.
    initExtensionsFromLists(wglExtensions, glExtensions, reinterpret_cast<const char*>(glGetString(GL_VERSION)));
}
