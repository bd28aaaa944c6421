// The layout of a shader file: an optional shared header, then "[Vertex shader]",
// "[Geometry shader]" and "[Fragment shader]" sections in any order (the first occurrence of each
// marker counts).
#pragma once

struct ShaderFileSections {
    const char* header;  // null when the file begins with '['
    const char* vertex;  // null when the section is missing
    const char* geometry;
    const char* fragment;
    int vertexLine, geometryLine, fragmentLine;  // zero-based file line of each text's first character
};

// Splits a NUL-terminated file buffer in place: a NUL goes over the first character of every
// marker found, so each text ends where the next marker began. Texts start after the marker and
// the carriage returns and line feeds that follow it.
ShaderFileSections splitShaderFile(char* buffer);
