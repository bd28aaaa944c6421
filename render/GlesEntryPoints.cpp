/*
 * Defines the ES function pointers, which are null until loadGlesEntryPoints fills them, either
 * from getProcAddress or with the addresses of Emscripten's functions. Definitions and loading
 * both expand from VELMO_GLES_FUNCTIONS, so an entry added to that list is declared, defined and
 * fetched without further edits here. Calling an entry point before loading is a call through a
 * null pointer.
 */
#ifdef __EMSCRIPTEN__
// Must come before the header is included, which otherwise sets this to 0 and leaves no global
// prototype for &::name to refer to.
#define GL_GLES_PROTOTYPES 1  // the pointers are set to Emscripten's functions
#endif
#include "render/GlesEntryPoints.h"

#include "platform/Platform.h"

#include <cstdio>

namespace gles {
// The same name exists twice in web builds: the C function at global scope and this pointer inside
// gles.
#define VELMO_GLES_DEFINE(ret, name, params, args) name##_type name = nullptr;
VELMO_GLES_FUNCTIONS(VELMO_GLES_DEFINE)
#undef VELMO_GLES_DEFINE
}  // namespace gles

bool loadGlesEntryPoints() {
    bool complete = true;
#ifdef __EMSCRIPTEN__
    // Emscripten links every WebGL 2 function statically.
#define VELMO_GLES_FETCH(ret, name, params, args) gles::name = &::name;
#else
// Only null pointers are fetched, so a pointer set earlier is kept and a second load asks only for
// what is still missing. complete doubles as the guard of the message: the first missing name
// prints and clears it, and the remaining names are still fetched, silently.
#define VELMO_GLES_FETCH(ret, name, params, args)                                          \
    if (gles::name == nullptr)                                                             \
        gles::name = reinterpret_cast<gles::name##_type>(getProcAddress(#name));           \
    if (gles::name == nullptr && complete) {                                               \
        std::fprintf(stderr, "render: the OpenGL ES context has no %s\n", #name);          \
        complete = false;                                                                  \
    }
#endif
    VELMO_GLES_FUNCTIONS(VELMO_GLES_FETCH)
#undef VELMO_GLES_FETCH
    return complete;
}
