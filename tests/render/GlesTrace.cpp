/*
 * Wraps the ES entry points so that each call through them is recorded before it reaches GL. One
 * list macro of functions is expanded three times: into a saved pointer and a wrapper per
 * function, into the code that swaps the wrappers in, and into the code that swaps them out. A
 * wrapper formats its name and arguments, hands the text to recordGLCall and then forwards to the
 * saved pointer.
 */
#include "tests/render/GlesTrace.h"

#include "render/GlesEntryPoints.h"
#include "tests/render/GLTrace.h"
#include "tests/render/TraceFormat.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <type_traits>

namespace {

#define VELMO_ES_ENUMS(X)                                                                              \
    X(GL_DEPTH_TEST) X(GL_BLEND) X(GL_CULL_FACE) X(GL_SCISSOR_TEST) X(GL_LEQUAL) X(GL_LESS)            \
    X(GL_GREATER) X(GL_ALWAYS) X(GL_CW) X(GL_CCW) X(GL_FRONT) X(GL_BACK) X(GL_SRC_ALPHA)                 \
    X(GL_ONE_MINUS_SRC_ALPHA) X(GL_FUNC_SUBTRACT) X(GL_FUNC_ADD) X(GL_PACK_ALIGNMENT)                  \
    X(GL_UNPACK_ALIGNMENT) X(GL_TEXTURE_2D) X(GL_TEXTURE_3D) X(GL_TEXTURE_CUBE_MAP) X(GL_ARRAY_BUFFER) \
    X(GL_ELEMENT_ARRAY_BUFFER) X(GL_FLOAT) X(GL_UNSIGNED_BYTE) X(GL_UNSIGNED_SHORT) X(GL_UNSIGNED_INT) \
    X(GL_TRIANGLES) X(GL_TRIANGLE_STRIP) X(GL_TRIANGLE_FAN) X(GL_STREAM_DRAW) X(GL_STATIC_DRAW)        \
    X(GL_TEXTURE0) X(GL_TEXTURE1) X(GL_TEXTURE2) X(GL_TEXTURE3) X(GL_FRAMEBUFFER) X(GL_RGBA) X(GL_RGB) \
    X(GL_RGBA8) X(GL_RGB8) X(GL_RGBA16F) X(GL_RGB16F) X(GL_HALF_FLOAT) X(GL_TEXTURE_MIN_FILTER)        \
    X(GL_TEXTURE_MAG_FILTER) X(GL_TEXTURE_WRAP_S) X(GL_TEXTURE_WRAP_T) X(GL_TEXTURE_WRAP_R)             \
    X(GL_LINEAR) X(GL_NEAREST) X(GL_REPEAT) X(GL_CLAMP_TO_EDGE) X(GL_LINEAR_MIPMAP_LINEAR)             \
    X(GL_VERTEX_SHADER) X(GL_FRAGMENT_SHADER) X(GL_RENDERBUFFER) X(GL_COLOR_ATTACHMENT0)              \
    X(GL_COLOR_ATTACHMENT1) X(GL_COLOR_ATTACHMENT2) X(GL_COLOR_ATTACHMENT3) X(GL_DEPTH_ATTACHMENT)     \
    X(GL_TEXTURE_CUBE_MAP_POSITIVE_X) X(GL_TEXTURE_CUBE_MAP_NEGATIVE_X)                               \
    X(GL_TEXTURE_CUBE_MAP_POSITIVE_Y) X(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y)                               \
    X(GL_TEXTURE_CUBE_MAP_POSITIVE_Z) X(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z)

// The table is built on the first call and never changed afterwards. If two names share a value,
// emplace keeps the one entered first.
const GLEnumNames& enumNames() {
    static const GLEnumNames names = [] {
        std::map<unsigned, const char*> m;
#define VELMO_ES_ENUM_NAME(name) m.emplace(unsigned(name), #name);
        VELMO_ES_ENUMS(VELMO_ES_ENUM_NAME)
#undef VELMO_ES_ENUM_NAME
        m.emplace(0x83F0u, "GL_COMPRESSED_RGB_S3TC_DXT1_EXT");
        m.emplace(0x83F3u, "GL_COMPRESSED_RGBA_S3TC_DXT5_EXT");
        return m;
    }();
    return names;
}

template <typename... Args>
void record(const char* name, Args... args) {
    recordGLCall(formatTracedCall(enumNames(), name, args...));
}

// Each args is a bracketed list, so writing it after this macro's name calls the macro with it:
// (a, b) becomes ", a, b" and () becomes nothing, which spares functions without arguments a stray
// comma.
#define VELMO_TRACE_ARGS(...) __VA_OPT__(, ) __VA_ARGS__
#define VELMO_WRAP(ret, name, params, args)  \
    gles::name##_type real_##name = nullptr; \
    ret GL_APIENTRY wrap_##name params {      \
        record(#name VELMO_TRACE_ARGS args); \
        return real_##name args;             \
    }
VELMO_GLES_FUNCTIONS(VELMO_WRAP)
#undef VELMO_WRAP

}  // namespace

void installGlesTrace() {
    loadGlesEntryPoints();
// The comparison with the wrapper keeps a second install from saving the wrapper as the real
// function, which would make it call itself without end. Null pointers stay null.
#define VELMO_INSTALL(ret, name, params, args)                   \
    if (gles::name != nullptr && gles::name != wrap_##name) {    \
        real_##name = gles::name;                                \
        gles::name = wrap_##name;                                \
    }
    VELMO_GLES_FUNCTIONS(VELMO_INSTALL)
#undef VELMO_INSTALL
}

void uninstallGlesTrace() {
// Only pointers that still hold the wrapper are put back, so uninstalling without an install
// changes nothing.
#define VELMO_UNINSTALL(ret, name, params, args) \
    if (gles::name == wrap_##name) gles::name = real_##name;
    VELMO_GLES_FUNCTIONS(VELMO_UNINSTALL)
#undef VELMO_UNINSTALL
}
