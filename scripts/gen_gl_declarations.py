#!/usr/bin/env python3
"""Writes render/GLDeclarations.h and render/GLEntryPoints.{h,cpp} from the lists below.

The prototypes and enum values are taken from the system's Khronos headers (GL/gl.h, GL/glext.h),
read here at generation time only; the framework never includes them. Run it again after changing
a list:  python3 scripts/gen_gl_declarations.py
"""
import itertools
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HEADERS = ["/usr/include/GL/gl.h", "/usr/include/GL/glext.h"]


def ex(pattern):
    """Expands 'glUniform{1,2,3,4}{f,i}ARB' and '[v]' (plain and v form) into names, in order."""
    parts = re.split(r"(\{[^}]*\}|\[[^\]]*\])", pattern)
    choices = []
    for p in parts:
        if p.startswith("{"):
            choices.append(p[1:-1].split(","))
        elif p.startswith("["):
            choices.append(["", p[1:-1]])
        elif p:
            choices.append([p])
    return ["".join(c) for c in itertools.product(*choices)]


def names(*patterns):
    out = []
    for p in patterns:
        out.extend(ex(p))
    return out


VERTEX_ATTRIB_FORMS = ["VertexAttrib{1,2,3}{s,f,d}[v]", "VertexAttrib4{s,f,d}[v]", "VertexAttrib4Nub",
                       "VertexAttrib4{b,i,ub,us,ui}v", "VertexAttrib4N{b,s,i,ub,us,ui}v"]

# (group, entry points) in the order initExtensions tests them.
GL_GROUPS = [
    ("GL_ARB_draw_buffers", names("glDrawBuffersARB")),
    ("GL_ARB_multisample", names("glSampleCoverageARB")),
    ("GL_ARB_multitexture", names("glActiveTextureARB", "glClientActiveTextureARB",
                                  "glMultiTexCoord{1,2,3,4}{d,f,i,s}[v]ARB")),
    ("GL_ARB_occlusion_query", names("glGenQueriesARB", "glDeleteQueriesARB", "glIsQueryARB", "glBeginQueryARB",
                                     "glEndQueryARB", "glGetQueryivARB", "glGetQueryObjectivARB",
                                     "glGetQueryObjectuivARB")),
    ("GL_ARB_point_parameters", names("glPointParameterfARB", "glPointParameterfvARB")),
    ("GL_ARB_shader_objects", names(
        "glDeleteObjectARB", "glGetHandleARB", "glDetachObjectARB", "glCreateShaderObjectARB", "glShaderSourceARB",
        "glCompileShaderARB", "glCreateProgramObjectARB", "glAttachObjectARB", "glLinkProgramARB",
        "glUseProgramObjectARB", "glValidateProgramARB", "glUniform{1,2,3,4}{f,i}ARB", "glUniform{1,2,3,4}{fv,iv}ARB",
        "glUniformMatrix{2,3,4}fvARB", "glGetObjectParameterfvARB", "glGetObjectParameterivARB", "glGetInfoLogARB",
        "glGetAttachedObjectsARB", "glGetUniformLocationARB", "glGetActiveUniformARB", "glGetUniformfvARB",
        "glGetUniformivARB", "glGetShaderSourceARB")),
    ("GL_ARB_texture_compression", names("glCompressedTexImage{1,2,3}DARB", "glCompressedTexSubImage{1,2,3}DARB",
                                         "glGetCompressedTexImageARB")),
    ("GL_ARB_transpose_matrix", names("gl{Load,Mult}TransposeMatrix{f,d}ARB")),
    ("GL_ARB_vertex_buffer_object", names(
        "glBindBufferARB", "glDeleteBuffersARB", "glGenBuffersARB", "glIsBufferARB", "glBufferDataARB",
        "glBufferSubDataARB", "glGetBufferSubDataARB", "glMapBufferARB", "glUnmapBufferARB",
        "glGetBufferParameterivARB", "glGetBufferPointervARB")),
    ("GL_ARB_vertex_program", names(
        "glProgramStringARB", "glBindProgramARB", "glDeleteProgramsARB", "glGenProgramsARB",
        "glProgramEnvParameter4{d,f}[v]ARB", "glProgramLocalParameter4{d,f}[v]ARB",
        "glGetProgramEnvParameter{d,f}vARB", "glGetProgramLocalParameter{d,f}vARB", "glGetProgramivARB",
        "glGetProgramStringARB", "glIsProgramARB")),
    ("GL_ARB_vertex_shader", names("glBindAttribLocationARB", "glGetActiveAttribARB", "glGetAttribLocationARB")),
    ("GL_ARB_vertex_array_object", names("glBindVertexArray", "glDeleteVertexArrays", "glGenVertexArrays",
                                         "glIsVertexArray")),
    ("GL_ARB_vertex_attrib", names(*["gl" + f + "ARB" for f in VERTEX_ATTRIB_FORMS],
                                   "glVertexAttribPointerARB", "glEnableVertexAttribArrayARB",
                                   "glDisableVertexAttribArrayARB", "glGetVertexAttrib{d,f,i}vARB",
                                   "glGetVertexAttribPointervARB")),
    ("GL_ARB_window_pos", names("glWindowPos{2,3}{d,f,i,s}[v]ARB")),
    ("GL_ATI_fragment_shader", names(
        "glGenFragmentShadersATI", "glBindFragmentShaderATI", "glDeleteFragmentShaderATI",
        "glBeginFragmentShaderATI", "glEndFragmentShaderATI", "glPassTexCoordATI", "glSampleMapATI",
        "glColorFragmentOp{1,2,3}ATI", "glAlphaFragmentOp{1,2,3}ATI", "glSetFragmentShaderConstantATI")),
    ("GL_ATI_separate_stencil", names("glStencilOpSeparateATI", "glStencilFuncSeparateATI")),
    ("GL_EXT_blend_color", names("glBlendColorEXT")),
    ("GL_EXT_blend_func_separate", names("glBlendFuncSeparateEXT")),
    ("GL_EXT_blend_equation", names("glBlendEquationEXT")),
    ("GL_EXT_draw_range_elements", names("glDrawRangeElementsEXT")),
    ("GL_EXT_fog_coord", names("glFogCoord{f,d}[v]EXT", "glFogCoordPointerEXT")),
    ("GL_EXT_framebuffer_object", names(
        "glIsRenderbufferEXT", "glBindRenderbufferEXT", "glDeleteRenderbuffersEXT", "glGenRenderbuffersEXT",
        "glRenderbufferStorageEXT", "glGetRenderbufferParameterivEXT", "glIsFramebufferEXT", "glBindFramebufferEXT",
        "glDeleteFramebuffersEXT", "glGenFramebuffersEXT", "glCheckFramebufferStatusEXT",
        "glFramebufferTexture{1,2,3}DEXT", "glFramebufferRenderbufferEXT",
        "glGetFramebufferAttachmentParameterivEXT", "glGenerateMipmapEXT")),
    ("GL_EXT_multi_draw_arrays", names("glMultiDrawArraysEXT", "glMultiDrawElementsEXT")),
    ("GL_EXT_secondary_color", names("glSecondaryColor3{f,d,b,s,i,ub,us,ui}[v]EXT", "glSecondaryColorPointerEXT")),
    ("GL_EXT_texture3D", names("glTexImage3DEXT")),
    ("GL_VERSION_1_2", names("glTexImage3D", "glTexSubImage3D", "glCopyTexSubImage3D", "glDrawRangeElements",
                             "glBlendColor", "glBlendEquation")),
    ("GL_VERSION_1_3", names("glActiveTexture", "glClientActiveTexture", "glMultiTexCoord{1,2,3,4}{d,f,i,s}[v]",
                             "glCompressedTexImage{1,2,3}D", "glCompressedTexSubImage{1,2,3}D",
                             "glGetCompressedTexImage", "glSampleCoverage", "gl{Load,Mult}TransposeMatrix{f,d}")),
    ("GL_VERSION_1_4", names("glFogCoord{f,d}[v]", "glFogCoordPointer", "glMultiDrawArrays", "glMultiDrawElements",
                             "glPointParameterf[v]", "glSecondaryColor3{f,d,b,s,i,ub,us,ui}[v]",
                             "glSecondaryColorPointer", "glBlendFuncSeparate", "glWindowPos{2,3}{d,f,i,s}[v]")),
    ("GL_VERSION_1_5", names("glBindBuffer", "glDeleteBuffers", "glGenBuffers", "glIsBuffer", "glBufferData",
                             "glBufferSubData", "glGetBufferSubData", "glMapBuffer", "glUnmapBuffer",
                             "glGetBufferParameteriv", "glGetBufferPointerv", "glGenQueries", "glDeleteQueries",
                             "glIsQuery", "glBeginQuery", "glEndQuery", "glGetQueryiv", "glGetQueryObjectiv",
                             "glGetQueryObjectuiv")),
    ("GL_VERSION_2_0", names(
        "glDeleteProgram", "glDeleteShader", "glDetachShader", "glCreateShader", "glShaderSource", "glCompileShader",
        "glCreateProgram", "glAttachShader", "glLinkProgram", "glUseProgram", "glValidateProgram",
        "glUniform{1,2,3,4}{f,i}", "glUniform{1,2,3,4}{fv,iv}", "glUniformMatrix{2,3,4}fv", "glGetUniformLocation",
        "glGetActiveUniform", "glGetUniform{f,i}v", "glGetShaderSource", "glBindAttribLocation",
        "glGetActiveAttrib", "glGetAttribLocation", *["gl" + f for f in VERTEX_ATTRIB_FORMS],
        "glVertexAttribPointer", "gl{Enable,Disable}VertexAttribArray", "glGetVertexAttrib{d,f,i}v",
        "glGetVertexAttribPointerv", "glDrawBuffers", "glStencilOpSeparate", "glStencilFuncSeparate",
        "glStencilMaskSeparate")),
]

# OpenGL 1.1 functions the framework imports from the GL library itself.
GL11_FUNCTIONS = [
    "glGetString", "glGetError", "glGetIntegerv", "glGetFloatv", "glGetBooleanv", "glIsEnabled", "glFinish",
    "glFlush", "glEnable", "glDisable", "glEnableClientState", "glDisableClientState", "glClear", "glClearColor",
    "glClearDepth", "glViewport", "glScissor", "glBlendFunc", "glColorMask", "glDepthFunc", "glDepthMask",
    "glCullFace", "glFrontFace", "glPolygonMode", "glGenTextures", "glDeleteTextures", "glBindTexture",
    "glTexParameteri", "glTexImage1D", "glTexImage2D", "glGetTexLevelParameteriv", "glGetTexParameteriv",
    "glGetTexImage", "glPixelStorei", "glReadPixels", "glVertexPointer", "glNormalPointer", "glTexCoordPointer",
    "glDrawArrays", "glDrawElements", "glMatrixMode", "glLoadIdentity", "glOrtho", "glGetPointerv",
    "glColor3f", "glColor4f", "glColor4fv", "glBegin", "glEnd", "glVertex2f", "glVertex3f", "glTexCoord2f",
    "glTexEnvi", "glReadBuffer", "glDrawBuffer",
]

ENUMS = """
GL_FALSE GL_TRUE GL_ZERO GL_ONE GL_NO_ERROR
GL_BYTE GL_UNSIGNED_BYTE GL_SHORT GL_UNSIGNED_SHORT GL_INT GL_UNSIGNED_INT GL_FLOAT GL_DOUBLE GL_HALF_FLOAT_ARB
GL_POINTS GL_LINES GL_LINE_LOOP GL_LINE_STRIP GL_TRIANGLES GL_TRIANGLE_STRIP GL_TRIANGLE_FAN GL_QUADS
GL_VENDOR GL_RENDERER GL_VERSION GL_EXTENSIONS
GL_COLOR_BUFFER_BIT GL_DEPTH_BUFFER_BIT GL_STENCIL_BUFFER_BIT
GL_NEVER GL_LESS GL_EQUAL GL_LEQUAL GL_GREATER GL_NOTEQUAL GL_GEQUAL GL_ALWAYS
GL_SRC_COLOR GL_ONE_MINUS_SRC_COLOR GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA GL_DST_ALPHA GL_ONE_MINUS_DST_ALPHA
GL_DST_COLOR GL_ONE_MINUS_DST_COLOR GL_SRC_ALPHA_SATURATE
GL_FUNC_ADD GL_FUNC_SUBTRACT GL_FUNC_REVERSE_SUBTRACT GL_MIN GL_MAX GL_BLEND_EQUATION
GL_FRONT GL_BACK GL_FRONT_AND_BACK GL_CW GL_CCW GL_POINT GL_LINE GL_FILL
GL_CULL_FACE GL_CULL_FACE_MODE GL_FRONT_FACE GL_POLYGON_MODE GL_DEPTH_TEST GL_DEPTH_FUNC GL_DEPTH_WRITEMASK
GL_BLEND GL_BLEND_SRC GL_BLEND_DST GL_COLOR_WRITEMASK GL_SCISSOR_TEST GL_MULTISAMPLE_ARB GL_VIEWPORT
GL_TEXTURE_1D GL_TEXTURE_2D GL_TEXTURE_3D GL_TEXTURE_CUBE_MAP_ARB GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB
GL_TEXTURE_CUBE_MAP_NEGATIVE_X_ARB GL_TEXTURE_CUBE_MAP_POSITIVE_Y_ARB GL_TEXTURE_CUBE_MAP_NEGATIVE_Y_ARB
GL_TEXTURE_CUBE_MAP_POSITIVE_Z_ARB GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB
GL_TEXTURE_BINDING_1D GL_TEXTURE_BINDING_2D GL_TEXTURE_BINDING_3D GL_TEXTURE_BINDING_CUBE_MAP_ARB
GL_TEXTURE_WRAP_S GL_TEXTURE_WRAP_T GL_TEXTURE_WRAP_R GL_TEXTURE_MAG_FILTER GL_TEXTURE_MIN_FILTER
GL_TEXTURE_MAX_ANISOTROPY_EXT GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT GL_TEXTURE_INTERNAL_FORMAT GL_TEXTURE_WIDTH
GL_TEXTURE_HEIGHT GL_TEXTURE_DEPTH GL_TEXTURE_COMPRESSED_ARB GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB
GL_NEAREST GL_LINEAR GL_NEAREST_MIPMAP_NEAREST GL_LINEAR_MIPMAP_NEAREST GL_NEAREST_MIPMAP_LINEAR
GL_LINEAR_MIPMAP_LINEAR GL_REPEAT GL_CLAMP_TO_EDGE
GL_TEXTURE_ENV GL_TEXTURE_ENV_MODE GL_MODULATE GL_REPLACE
GL_ALPHA GL_LUMINANCE GL_LUMINANCE_ALPHA GL_RGB GL_RGBA GL_RED GL_DEPTH_COMPONENT
GL_INTENSITY8 GL_LUMINANCE8_ALPHA8 GL_RGB8 GL_RGBA8 GL_INTENSITY16 GL_LUMINANCE16_ALPHA16 GL_RGB16 GL_RGBA16
GL_INTENSITY16F_ARB GL_LUMINANCE_ALPHA16F_ARB GL_RGB16F_ARB GL_RGBA16F_ARB GL_INTENSITY32F_ARB
GL_LUMINANCE_ALPHA32F_ARB GL_RGB32F_ARB GL_RGBA32F_ARB GL_RGB5 GL_RGBA4 GL_RGB10_A2 GL_RGB9_E5_EXT
GL_UNSIGNED_SHORT_5_6_5 GL_UNSIGNED_SHORT_4_4_4_4_REV GL_UNSIGNED_INT_2_10_10_10_REV
GL_DEPTH_COMPONENT16 GL_DEPTH_COMPONENT24 GL_COMPRESSED_RGB_S3TC_DXT1_EXT GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
GL_COMPRESSED_RGBA_S3TC_DXT5_EXT GL_COMPRESSED_LUMINANCE_ALPHA_3DC_ATI GL_COMPRESSED_RED_RGTC1_EXT
GL_COMPRESSED_LUMINANCE_LATC1_EXT
GL_PACK_ALIGNMENT GL_UNPACK_ALIGNMENT GL_TEXTURE0_ARB GL_TEXTURE0 GL_ACTIVE_TEXTURE_ARB
GL_CLIENT_ACTIVE_TEXTURE_ARB GL_MAX_TEXTURE_UNITS_ARB GL_MAX_TEXTURE_IMAGE_UNITS_ARB
GL_VERTEX_ARRAY GL_NORMAL_ARRAY GL_COLOR_ARRAY GL_TEXTURE_COORD_ARRAY GL_VERTEX_ARRAY_POINTER
GL_TEXTURE_COORD_ARRAY_POINTER GL_CURRENT_COLOR GL_VERTEX_ARRAY_BINDING
GL_MODELVIEW GL_PROJECTION GL_MATRIX_MODE GL_MODELVIEW_MATRIX GL_PROJECTION_MATRIX
GL_ARRAY_BUFFER_ARB GL_ELEMENT_ARRAY_BUFFER_ARB GL_ARRAY_BUFFER_BINDING_ARB GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB
GL_STATIC_DRAW_ARB GL_DYNAMIC_DRAW_ARB GL_STREAM_DRAW_ARB GL_BUFFER_SIZE_ARB
GL_VERTEX_SHADER_ARB GL_FRAGMENT_SHADER_ARB GL_PROGRAM_OBJECT_ARB GL_OBJECT_COMPILE_STATUS_ARB
GL_OBJECT_LINK_STATUS_ARB GL_OBJECT_INFO_LOG_LENGTH_ARB GL_OBJECT_ACTIVE_UNIFORMS_ARB
GL_OBJECT_ACTIVE_UNIFORM_MAX_LENGTH_ARB GL_CURRENT_PROGRAM GL_COMPILE_STATUS GL_LINK_STATUS
GL_INFO_LOG_LENGTH
GL_FLOAT_VEC2_ARB GL_FLOAT_VEC3_ARB GL_FLOAT_VEC4_ARB GL_INT_VEC2_ARB GL_INT_VEC3_ARB GL_INT_VEC4_ARB
GL_BOOL_ARB GL_BOOL_VEC2_ARB GL_BOOL_VEC3_ARB GL_BOOL_VEC4_ARB GL_FLOAT_MAT2_ARB GL_FLOAT_MAT3_ARB
GL_FLOAT_MAT4_ARB GL_SAMPLER_1D_ARB GL_SAMPLER_2D_ARB GL_SAMPLER_3D_ARB GL_SAMPLER_CUBE_ARB
GL_SAMPLER_1D_SHADOW_ARB GL_SAMPLER_2D_SHADOW_ARB GL_SAMPLER_2D_RECT_ARB GL_SAMPLER_2D_RECT_SHADOW_ARB
GL_MAX_DRAW_BUFFERS_ARB GL_FRAMEBUFFER_EXT GL_RENDERBUFFER_EXT GL_COLOR_ATTACHMENT0_EXT GL_COLOR_ATTACHMENT1_EXT
GL_DEPTH_ATTACHMENT_EXT
GL_FRAMEBUFFER_COMPLETE_EXT GL_FRAMEBUFFER_BINDING_EXT GL_RENDERBUFFER_BINDING_EXT
GL_RENDERBUFFER_INTERNAL_FORMAT_EXT GL_RENDERBUFFER_WIDTH_EXT GL_RENDERBUFFER_HEIGHT_EXT
GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE_EXT
GL_DRAW_BUFFER0_ARB GL_DRAW_BUFFER1_ARB GL_DRAW_BUFFER GL_READ_BUFFER
""".split()


# Enums of extensions the Khronos headers no longer list.
EXTRA_ENUMS = {"GL_COMPRESSED_LUMINANCE_ALPHA_3DC_ATI": "0x8837"}


def read_headers():
    protos, enums = {}, dict(EXTRA_ENUMS)
    proto_re = re.compile(r"^GLAPI\s+(.*?)\s*G?L?APIENTRY\s+(\w+)\s*\((.*)\);")
    enum_re = re.compile(r"^#define\s+(GL_\w+)\s+(0x[0-9A-Fa-f]+|\d+)\b")
    for path in HEADERS:
        with open(path) as f:
            text = f.read()
        for line in text.splitlines():
            m = enum_re.match(line.strip())
            if m and m.group(1) not in enums:
                enums[m.group(1)] = m.group(2)
        # Prototypes may span lines: match on each statement with its whitespace folded.
        for stmt in re.findall(r"^GLAPI[^;]*;", text, re.M):
            m = proto_re.match(" ".join(stmt.split()))
            if m and m.group(2) not in protos:
                protos[m.group(2)] = (m.group(1).strip(), " ".join(m.group(3).split()))
    return protos, enums


def arg_names(params):
    if params in ("void", ""):
        return ""
    out = []
    for p in params.split(","):
        m = re.search(r"(\w+)\s*(\[\d*\])?\s*$", p.strip())
        out.append(m.group(1))
    return ", ".join(out)


def clean(params):
    return "" if params == "void" else params


def entry(protos, name):
    if name not in protos:
        sys.exit("no prototype for " + name)
    ret, params = protos[name]
    return "X(%s, %s, (%s), (%s))" % (ret, name, clean(params), arg_names(params))


def main():
    protos, enums = read_headers()
    banner = "// Generated by scripts/gen_gl_declarations.py; edit the lists there, not this file.\n"

    decl = [banner, """// Our OpenGL declarations: the base types, the enums the framework uses and the OpenGL 1.1
// functions it imports from the GL library. Framework code includes this instead of the system's
// GL/gl.h, which declares later entry points itself and would collide with the loader's pointers
// (render/GLEntryPoints.h).
#pragma once

#include <cstddef>
#include <cstdint>

typedef unsigned int GLenum;
typedef unsigned char GLboolean;
typedef unsigned int GLbitfield;
typedef void GLvoid;
typedef signed char GLbyte;
typedef short GLshort;
typedef int GLint;
typedef int GLsizei;
typedef unsigned char GLubyte;
typedef unsigned short GLushort;
typedef unsigned int GLuint;
typedef float GLfloat;
typedef float GLclampf;
typedef double GLdouble;
typedef double GLclampd;
typedef char GLchar;
typedef char GLcharARB;
typedef unsigned int GLhandleARB;
typedef std::ptrdiff_t GLintptr;
typedef std::ptrdiff_t GLsizeiptr;
typedef std::ptrdiff_t GLintptrARB;
typedef std::ptrdiff_t GLsizeiptrARB;

"""]
    for e in ENUMS:
        if e not in enums:
            sys.exit("no value for " + e)
        decl.append("constexpr GLenum %s = %s;\n" % (e, enums[e]))
    decl.append("\n// Every enum above, for tools that print GL calls: X(name).\n#define VELMO_GL_ENUMS(X) \\\n")
    decl.append(" \\\n".join("    X(%s)" % e for e in ENUMS))
    decl.append("\n")
    decl.append("\n// The OpenGL 1.1 functions imported from the GL library: X(return type, name, (parameters), (arguments)).\n")
    decl.append("#define VELMO_GL11_FUNCTIONS(X) \\\n")
    decl.append(" \\\n".join("    " + entry(protos, n) for n in GL11_FUNCTIONS))
    decl.append("\n\n#define VELMO_DECLARE_GL11(ret, name, params, args) ret name params;\n")
    decl.append('extern "C" {\nVELMO_GL11_FUNCTIONS(VELMO_DECLARE_GL11)\n}\n#undef VELMO_DECLARE_GL11\n')
    with open(os.path.join(ROOT, "render/GLDeclarations.h"), "w") as f:
        f.write("".join(decl))

    h = [banner, """// The entry points fetched at run time by initExtensions (render/Extensions.h), one pointer per
// entry point with its exact name, grouped by the extension or core version that provides them.
// They live in namespace glp so that their linker symbols are not the C names the GL library
// exports (a global variable named glActiveTextureARB would interpose the library's function).
// Code of render/ says `using namespace glp;` and calls them by their plain names.
#pragma once

#include "render/GLDeclarations.h"

"""]
    for group, ns in GL_GROUPS:
        h.append("#define VELMO_GL_ENTRY_POINTS_%s(X) \\\n" % group)
        h.append(" \\\n".join("    " + entry(protos, n) for n in ns))
        h.append("\n\n")
    h.append("#define VELMO_GL_ALL_ENTRY_POINTS(X) \\\n")
    h.append(" \\\n".join("    VELMO_GL_ENTRY_POINTS_%s(X)" % g for g, _ in GL_GROUPS))
    h.append("""

namespace glp {
#define VELMO_DECLARE_POINTER(ret, name, params, args) using name##_type = ret(*) params; extern name##_type name;
VELMO_GL_ALL_ENTRY_POINTS(VELMO_DECLARE_POINTER)
#undef VELMO_DECLARE_POINTER

// Fetches the pointers of one group through the platform's getProcAddress (null when absent).
""")
    for group, _ in GL_GROUPS:
        h.append("void loadEntryPoints_%s();\n" % group)
    h.append("}  // namespace glp\n")
    with open(os.path.join(ROOT, "render/GLEntryPoints.h"), "w") as f:
        f.write("".join(h))

    c = [banner, """#include "render/GLEntryPoints.h"

#include "platform/Platform.h"

namespace glp {
#define VELMO_DEFINE_POINTER(ret, name, params, args) name##_type name = nullptr;
VELMO_GL_ALL_ENTRY_POINTS(VELMO_DEFINE_POINTER)
#undef VELMO_DEFINE_POINTER

#define VELMO_LOAD_POINTER(ret, name, params, args) name = reinterpret_cast<name##_type>(getProcAddress(#name));
"""]
    for group, _ in GL_GROUPS:
        c.append("void loadEntryPoints_%s() { VELMO_GL_ENTRY_POINTS_%s(VELMO_LOAD_POINTER) }\n" % (group, group))
    c.append("#undef VELMO_LOAD_POINTER\n}  // namespace glp\n")
    with open(os.path.join(ROOT, "render/GLEntryPoints.cpp"), "w") as f:
        f.write("".join(c))


if __name__ == "__main__":
    main()
