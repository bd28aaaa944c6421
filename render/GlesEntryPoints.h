// The OpenGL ES 3.0 entry points GlesRenderer calls, one pointer each in namespace gles (so their
// linker symbols are not the C names a GL library exports). Native builds fetch them through the
// platform's getProcAddress once an ES context is current; web builds point them at Emscripten's
// WebGL 2 functions. Every call of the ES path goes through these pointers, so a test can wrap them.
#pragma once

// Only the types and enums: the C prototypes would clash with the pointers of the same names.
#ifndef GL_GLES_PROTOTYPES
#define GL_GLES_PROTOTYPES 0
#endif
#include <GLES3/gl3.h>

// X(return type, name, parameters, arguments)
#define VELMO_GLES_FUNCTIONS(X)                                                                          \
    X(void, glActiveTexture, (GLenum texture), (texture))                                                \
    X(void, glAttachShader, (GLuint program, GLuint shader), (program, shader))                          \
    X(void, glBindAttribLocation, (GLuint program, GLuint index, const GLchar* name), (program, index, name)) \
    X(void, glBindBuffer, (GLenum target, GLuint buffer), (target, buffer))                              \
    X(void, glBindFramebuffer, (GLenum target, GLuint framebuffer), (target, framebuffer))               \
    X(void, glBindRenderbuffer, (GLenum target, GLuint renderbuffer), (target, renderbuffer))            \
    X(void, glBindTexture, (GLenum target, GLuint texture), (target, texture))                           \
    X(void, glBlendEquation, (GLenum mode), (mode))                                                      \
    X(void, glBlendFunc, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor))                           \
    X(void, glBufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage), (target, size, data, usage)) \
    X(void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))             \
    X(void, glCompileShader, (GLuint shader), (shader))                                                  \
    X(void, glCompressedTexImage2D,                                                                      \
      (GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height, GLint border,    \
       GLsizei imageSize, const void* data),                                                             \
      (target, level, internalformat, width, height, border, imageSize, data))                           \
    X(GLuint, glCreateProgram, (), ())                                                                   \
    X(GLuint, glCreateShader, (GLenum type), (type))                                                     \
    X(void, glCullFace, (GLenum mode), (mode))                                                           \
    X(void, glDeleteBuffers, (GLsizei n, const GLuint* buffers), (n, buffers))                           \
    X(void, glDeleteFramebuffers, (GLsizei n, const GLuint* framebuffers), (n, framebuffers))            \
    X(void, glDeleteProgram, (GLuint program), (program))                                                \
    X(void, glDeleteRenderbuffers, (GLsizei n, const GLuint* renderbuffers), (n, renderbuffers))         \
    X(void, glDeleteShader, (GLuint shader), (shader))                                                   \
    X(void, glDeleteTextures, (GLsizei n, const GLuint* textures), (n, textures))                        \
    X(void, glDepthFunc, (GLenum func), (func))                                                          \
    X(void, glDepthMask, (GLboolean flag), (flag))                                                       \
    X(void, glDisable, (GLenum cap), (cap))                                                              \
    X(void, glDisableVertexAttribArray, (GLuint index), (index))                                         \
    X(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))               \
    X(void, glDrawBuffers, (GLsizei n, const GLenum* bufs), (n, bufs))                                   \
    X(void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices), (mode, count, type, indices)) \
    X(void, glEnable, (GLenum cap), (cap))                                                               \
    X(void, glEnableVertexAttribArray, (GLuint index), (index))                                          \
    X(void, glFramebufferRenderbuffer,                                                                   \
      (GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer),                \
      (target, attachment, renderbuffertarget, renderbuffer))                                            \
    X(void, glFramebufferTexture2D,                                                                      \
      (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level),                 \
      (target, attachment, textarget, texture, level))                                                   \
    X(void, glFrontFace, (GLenum mode), (mode))                                                          \
    X(void, glGenBuffers, (GLsizei n, GLuint* buffers), (n, buffers))                                    \
    X(void, glGenFramebuffers, (GLsizei n, GLuint* framebuffers), (n, framebuffers))                     \
    X(void, glGenRenderbuffers, (GLsizei n, GLuint* renderbuffers), (n, renderbuffers))                  \
    X(void, glGenTextures, (GLsizei n, GLuint* textures), (n, textures))                                 \
    X(void, glGetActiveUniform,                                                                          \
      (GLuint program, GLuint index, GLsizei bufSize, GLsizei* length, GLint* size, GLenum* type, GLchar* name), \
      (program, index, bufSize, length, size, type, name))                                               \
    X(void, glGetIntegerv, (GLenum pname, GLint* data), (pname, data))                                   \
    X(void, glGetProgramInfoLog, (GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog),    \
      (program, bufSize, length, infoLog))                                                               \
    X(void, glGetProgramiv, (GLuint program, GLenum pname, GLint* params), (program, pname, params))     \
    X(void, glGetShaderInfoLog, (GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog),      \
      (shader, bufSize, length, infoLog))                                                                \
    X(void, glGetShaderiv, (GLuint shader, GLenum pname, GLint* params), (shader, pname, params))        \
    X(const GLubyte*, glGetString, (GLenum name), (name))                                                \
    X(GLint, glGetUniformLocation, (GLuint program, const GLchar* name), (program, name))                \
    X(void, glLinkProgram, (GLuint program), (program))                                                  \
    X(void, glPixelStorei, (GLenum pname, GLint param), (pname, param))                                  \
    X(void, glRenderbufferStorage, (GLenum target, GLenum internalformat, GLsizei width, GLsizei height), \
      (target, internalformat, width, height))                                                           \
    X(void, glShaderSource, (GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length), \
      (shader, count, string, length))                                                                   \
    X(void, glTexImage2D,                                                                                \
      (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border,     \
       GLenum format, GLenum type, const void* pixels),                                                  \
      (target, level, internalformat, width, height, border, format, type, pixels))                      \
    X(void, glTexImage3D,                                                                                \
      (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLsizei depth,    \
       GLint border, GLenum format, GLenum type, const void* pixels),                                    \
      (target, level, internalformat, width, height, depth, border, format, type, pixels))               \
    X(void, glTexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param))         \
    X(void, glUniform1fv, (GLint location, GLsizei count, const GLfloat* value), (location, count, value)) \
    X(void, glUniform2fv, (GLint location, GLsizei count, const GLfloat* value), (location, count, value)) \
    X(void, glUniform3fv, (GLint location, GLsizei count, const GLfloat* value), (location, count, value)) \
    X(void, glUniform4fv, (GLint location, GLsizei count, const GLfloat* value), (location, count, value)) \
    X(void, glUniform1i, (GLint location, GLint v0), (location, v0))                                     \
    X(void, glUniform1iv, (GLint location, GLsizei count, const GLint* value), (location, count, value)) \
    X(void, glUniform2iv, (GLint location, GLsizei count, const GLint* value), (location, count, value)) \
    X(void, glUniform3iv, (GLint location, GLsizei count, const GLint* value), (location, count, value)) \
    X(void, glUniform4iv, (GLint location, GLsizei count, const GLint* value), (location, count, value)) \
    X(void, glUniformMatrix2fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value), \
      (location, count, transpose, value))                                                               \
    X(void, glUniformMatrix3fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value), \
      (location, count, transpose, value))                                                               \
    X(void, glUniformMatrix4fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value), \
      (location, count, transpose, value))                                                               \
    X(void, glUseProgram, (GLuint program), (program))                                                   \
    X(void, glVertexAttribPointer,                                                                       \
      (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* pointer), \
      (index, size, type, normalized, stride, pointer))                                                  \
    X(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))

namespace gles {
// Each list entry becomes a pointer type and an extern declaration: the glEnable entry gives
// glEnable_type, a pointer to a void function taking a GLenum, and the variable glEnable of that
// type. GL_APIENTRY carries the platform's calling convention, so a function put into a pointer
// must be declared with it as well. The args column is unused here, but the macro must still
// accept it because the list passes four arguments to X.
#define VELMO_GLES_DECLARE(ret, name, params, args) \
    using name##_type = ret(GL_APIENTRY*) params;   \
    extern name##_type name;
// No semicolon follows because each expansion ends with its own. With the prototypes switched off,
// "using namespace gles" leaves a plain glEnable(...) with one meaning, the pointer; with global
// prototypes visible too, the call would be ambiguous.
VELMO_GLES_FUNCTIONS(VELMO_GLES_DECLARE)
#undef VELMO_GLES_DECLARE
}  // namespace gles

// Fetches every entry point (the ES context must be current); false, naming the first one
// missing on stderr, if any can't be had.
bool loadGlesEntryPoints();
