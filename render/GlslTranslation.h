// Translation of the framework's shader text (GLSL 1.10 style: attribute, varying, gl_Vertex,
// gl_MultiTexCoordN, texture2D, gl_FragColor ...) to GLSL ES 3.00, so that the same .shd files
// serve the desktop path and the OpenGL ES / WebGL 2 path. Identifiers are replaced whole, outside
// comments; line numbers are kept, so the driver's messages point at the file's own lines.
//
// The built-in inputs become attributes at fixed locations, the ones GlesRenderer gives the vertex
// format's slots: gl_Vertex 0 (as the desktop's generic attribute 0 aliases it), generic
// attributes 1 to 7 at their own index, gl_Normal 8, gl_MultiTexCoord0 to 6 at 9 to 15.
// gl_Color and gl_ModelViewProjectionMatrix become uniforms the renderer keeps at its current
// colour and 2D matrix.
#pragma once

#include <string>

enum class GlslStage { Vertex, Fragment };

constexpr unsigned GLSL_ES_VERTEX_LOCATION = 0;
constexpr unsigned GLSL_ES_NORMAL_LOCATION = 8;
constexpr unsigned GLSL_ES_TEXCOORD_LOCATION = 9;  // + unit, units 0 to 6
constexpr int GLSL_ES_TEXCOORD_UNITS = 7;

// The built-ins a stage's text uses, as bits.
enum GlslBuiltin : unsigned {
    GLSL_USES_VERTEX = 1u << 0,
    GLSL_USES_NORMAL = 1u << 1,
    GLSL_USES_COLOR = 1u << 2,
    GLSL_USES_MVP = 1u << 3,
    GLSL_USES_FTRANSFORM = 1u << 4,
    GLSL_USES_FRAG_COLOR = 1u << 5,
    GLSL_USES_FRAG_DATA = 1u << 6,
    GLSL_USES_TEXCOORD0 = 1u << 8,  // + unit
};

// The stage's text in GLSL ES 3.00 terms; the built-ins it uses are added to `used`.
// A #version line becomes an empty line (the header brings the version).
std::string translateGlslToEs(const std::string& text, GlslStage stage, unsigned& used);

// The text that goes first in the stage: the version, default precisions, and the declarations
// of the built-ins in `used`. Ends with a newline.
std::string glslEsHeader(GlslStage stage, unsigned used);

// Names of the built-in inputs for glBindAttribLocation, with their locations.
struct GlslEsAttribute {
    const char* name;
    unsigned location;
};
extern const GlslEsAttribute glslEsAttributes[2 + GLSL_ES_TEXCOORD_UNITS];
