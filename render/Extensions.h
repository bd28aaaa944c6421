// OpenGL extension loading: one flag per known extension and core version, the context's version
// numbers, and the entry points of every present extension or version, fetched at run time through
// the platform's getProcAddress (render/GLEntryPoints.h holds the GL pointers). Process globals,
// valid for the context on which initExtensions last ran; each call replaces the previous results.
#pragma once

#include "platform/Platform.h"
#include "render/GLEntryPoints.h"

// GL extensions in the order initExtensions tests them: X(flag name, extension name).
// The two texture-edge-clamp extensions share one flag and are tested by hand.
#define VELMO_GL_EXTENSIONS(X)                                                   \
    X(GL_ARB_depth_texture, "GL_ARB_depth_texture")                              \
    X(GL_ARB_draw_buffers, "GL_ARB_draw_buffers")                                \
    X(GL_ARB_fragment_program, "GL_ARB_fragment_program")                        \
    X(GL_ARB_fragment_shader, "GL_ARB_fragment_shader")                          \
    X(GL_ARB_multisample, "GL_ARB_multisample")                                  \
    X(GL_ARB_multitexture, "GL_ARB_multitexture")                                \
    X(GL_ARB_occlusion_query, "GL_ARB_occlusion_query")                          \
    X(GL_ARB_point_parameters, "GL_ARB_point_parameters")                        \
    X(GL_ARB_shader_objects, "GL_ARB_shader_objects")                            \
    X(GL_ARB_shading_language_100, "GL_ARB_shading_language_100")                \
    X(GL_ARB_shadow, "GL_ARB_shadow")                                            \
    X(GL_ARB_shadow_ambient, "GL_ARB_shadow_ambient")                            \
    X(GL_ARB_texture_compression, "GL_ARB_texture_compression")                  \
    X(GL_ARB_texture_cube_map, "GL_ARB_texture_cube_map")                        \
    X(GL_ARB_texture_env_add, "GL_ARB_texture_env_add")                          \
    X(GL_ARB_texture_env_combine, "GL_ARB_texture_env_combine")                  \
    X(GL_ARB_texture_env_crossbar, "GL_ARB_texture_env_crossbar")                \
    X(GL_ARB_texture_env_dot3, "GL_ARB_texture_env_dot3")                        \
    X(GL_ARB_transpose_matrix, "GL_ARB_transpose_matrix")                        \
    X(GL_ARB_vertex_buffer_object, "GL_ARB_vertex_buffer_object")                \
    X(GL_ARB_vertex_program, "GL_ARB_vertex_program")                            \
    X(GL_ARB_vertex_shader, "GL_ARB_vertex_shader")                              \
    X(GL_ARB_window_pos, "GL_ARB_window_pos")                                    \
    X(GL_ATI_fragment_shader, "GL_ATI_fragment_shader")                          \
    X(GL_ATI_separate_stencil, "GL_ATI_separate_stencil")                        \
    X(GL_ATI_texture_compression_3dc, "GL_ATI_texture_compression_3dc")          \
    X(GL_ATI_texture_float, "GL_ATI_texture_float")                              \
    X(GL_ATI_texture_mirror_once, "GL_ATI_texture_mirror_once")                  \
    X(GL_EXT_blend_color, "GL_EXT_blend_color")                                  \
    X(GL_EXT_blend_func_separate, "GL_EXT_blend_func_separate")                  \
    X(GL_EXT_blend_minmax, "GL_EXT_blend_minmax")                                \
    X(GL_EXT_blend_subtract, "GL_EXT_blend_subtract")                            \
    X(GL_EXT_draw_range_elements, "GL_EXT_draw_range_elements")                  \
    X(GL_EXT_fog_coord, "GL_EXT_fog_coord")                                      \
    X(GL_EXT_framebuffer_object, "GL_EXT_framebuffer_object")                    \
    X(GL_EXT_multi_draw_arrays, "GL_EXT_multi_draw_arrays")                      \
    X(GL_EXT_packed_pixels, "GL_EXT_packed_pixels")                              \
    X(GL_EXT_secondary_color, "GL_EXT_secondary_color")                          \
    X(GL_EXT_stencil_wrap, "GL_EXT_stencil_wrap")                                \
    X(GL_EXT_texture3D, "GL_EXT_texture3D")                                      \
    X(GL_EXT_texture_compression_s3tc, "GL_EXT_texture_compression_s3tc")        \
    X(GL_EXT_texture_filter_anisotropic, "GL_EXT_texture_filter_anisotropic")    \
    X(GL_EXT_texture_lod_bias, "GL_EXT_texture_lod_bias")                        \
    X(GL_HP_occlusion_test, "GL_HP_occlusion_test")                              \
    X(GL_NV_blend_square, "GL_NV_blend_square")                                  \
    X(GL_SGIS_generate_mipmap, "GL_SGIS_generate_mipmap")

// WGL extensions in the order they are tested.
#define VELMO_WGL_EXTENSIONS(X)                                   \
    X(WGL_ARB_pbuffer, "WGL_ARB_pbuffer")                         \
    X(WGL_ARB_pixel_format, "WGL_ARB_pixel_format")               \
    X(WGL_ARB_make_current_read, "WGL_ARB_make_current_read")     \
    X(WGL_ARB_multisample, "WGL_ARB_multisample")                 \
    X(WGL_ARB_render_texture, "WGL_ARB_render_texture")           \
    X(WGL_ATI_pixel_format_float, "WGL_ATI_pixel_format_float")   \
    X(WGL_EXT_swap_control, "WGL_EXT_swap_control")

#define VELMO_DECLARE_FLAG(flag, name) extern bool flag##_supported;
VELMO_GL_EXTENSIONS(VELMO_DECLARE_FLAG)
VELMO_WGL_EXTENSIONS(VELMO_DECLARE_FLAG)
#undef VELMO_DECLARE_FLAG
// GL_SGIS_texture_edge_clamp or GL_EXT_texture_edge_clamp.
extern bool GL_texture_edge_clamp_supported;
// Vertex array objects: GL_ARB_vertex_array_object, or OpenGL 3.0 and later, which have them in core.
extern bool GL_vertex_array_object_supported;
// Set when either WGL extension-string entry point exists; only ever set, never cleared.
extern bool WGL_ARB_extensions_string_supported;

extern int GLMajorVersion;    // 1 before the first initExtensions
extern int GLMinorVersion;    // 0 before
extern int GLReleaseVersion;  // 0 before
extern bool GL_1_1_supported, GL_1_2_supported, GL_1_3_supported, GL_1_4_supported, GL_1_5_supported,
    GL_2_0_supported;
// An OpenGL ES 3 (or WebGL 2) context: its version string starts "OpenGL ES 3" or more. Such a
// context always has the shading language, so the four GLSL flags (GL_ARB_shader_objects,
// GL_ARB_shading_language_100, GL_ARB_vertex_shader, GL_ARB_fragment_shader) are set for it;
// their ARB entry points are not fetched, GlesRenderer draws through render/GlesEntryPoints.h.
extern bool GL_ES_3_supported;

// The WGL entry points, with Win32's signatures over the platform's handle types. Like the GL
// pointers they live in namespace glp.
struct PlatformPbuffer;
using PbufferHandle = PlatformPbuffer*;
namespace glp {
extern GetExtensionsStringProc wglGetExtensionsStringARB;
extern GetExtensionsStringNoDCProc wglGetExtensionsStringEXT;
extern PbufferHandle (*wglCreatePbufferARB)(DeviceContextHandle, int, int, int, const int*);
extern DeviceContextHandle (*wglGetPbufferDCARB)(PbufferHandle);
extern int (*wglReleasePbufferDCARB)(PbufferHandle, DeviceContextHandle);
extern int (*wglDestroyPbufferARB)(PbufferHandle);
extern int (*wglQueryPbufferARB)(PbufferHandle, int, int*);
extern GetPixelFormatAttribivProc wglGetPixelFormatAttribivARB;
extern GetPixelFormatAttribfvProc wglGetPixelFormatAttribfvARB;
extern ChoosePixelFormatProc wglChoosePixelFormatARB;
extern int (*wglMakeContextCurrentARB)(DeviceContextHandle, DeviceContextHandle, GLContextHandle);
extern DeviceContextHandle (*wglGetCurrentReadDCARB)();
extern int (*wglBindTexImageARB)(PbufferHandle, int);
extern int (*wglReleaseTexImageARB)(PbufferHandle, int);
extern int (*wglSetPbufferAttribARB)(PbufferHandle, const int*);
extern SwapIntervalProc wglSwapIntervalEXT;
extern GetSwapIntervalProc wglGetSwapIntervalEXT;
}  // namespace glp

// True when name occurs in the space-separated list followed by a space or the end of the list.
// The character before an occurrence is not examined; a null list holds nothing.
bool isExtensionSupported(const char* extensionList, const char* name);

// Reads the extension strings and the version of the context current on dc, sets every flag and
// fetches the entry points of what is present.
void initExtensions(DeviceContextHandle dc);

// Steps 3 to 5 of initExtensions on given lists (either may be null) and version string; the
// entry points still come from getProcAddress. initExtensions ends here.
void initExtensionsFromLists(const char* wglExtensions, const char* glExtensions, const char* glVersion);

// "major.minor[.release][ vendor text]": the three integers (0 where absent).
void parseGLVersion(const char* version, int& major, int& minor, int& release);
