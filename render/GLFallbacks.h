// The core entry points the renderer calls without looking at the version flags, each with its
// extension form standing in when the context is too old to have the core one.
#pragma once

#include "render/GLEntryPoints.h"

inline void texImage3D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLsizei depth,
                       GLenum format, GLenum type, const void* pixels) {
    if (glp::glTexImage3D != nullptr)
        glp::glTexImage3D(target, level, internalFormat, width, height, depth, 0, format, type, pixels);
    else if (glp::glTexImage3DEXT != nullptr)
        glp::glTexImage3DEXT(target, level, GLenum(internalFormat), width, height, depth, 0, format, type, pixels);
}

inline void blendEquation(GLenum mode) {
    if (glp::glBlendEquation != nullptr)
        glp::glBlendEquation(mode);
    else if (glp::glBlendEquationEXT != nullptr)
        glp::glBlendEquationEXT(mode);
}

inline void clientActiveTexture(GLenum unit) {
    if (glp::glClientActiveTexture != nullptr)
        glp::glClientActiveTexture(unit);
    else if (glp::glClientActiveTextureARB != nullptr)
        glp::glClientActiveTextureARB(unit);
}
