// The renderer's handles, constants, enumerations and small vertex types, shared by every caller
// of the renderer (GUI, application, level model, demo).
#pragma once

#include "math/Vector.h"
#include "util/VertexLayout.h"  // AttribType, AttribFormat, VertexAttribDesc

#include <cstdint>

// Resource handles: indices into the renderer's tables; -1 means none (argument) or failure (result).
using TextureHandle = int;
using ShaderHandle = int;
using VertexFormatHandle = int;
using VertexBufferHandle = int;
using IndexBufferHandle = int;
using SamplerHandle = int;
using BlendStateHandle = int;
using DepthStateHandle = int;
using RasterStateHandle = int;
using FontHandle = int;

// Renderer constants for the state constructors. The OpenGL back end is the only one, and it
// passes them to GL unchanged, so they carry the GL enum values (GlRenderer.cpp checks each).
constexpr int BLEND_ZERO = 0;
constexpr int BLEND_ONE = 1;
constexpr int BLEND_SRC_COLOR = 0x0300;
constexpr int BLEND_ONE_MINUS_SRC_COLOR = 0x0301;
constexpr int BLEND_SRC_ALPHA = 0x0302;
constexpr int BLEND_ONE_MINUS_SRC_ALPHA = 0x0303;
constexpr int BLEND_DST_ALPHA = 0x0304;
constexpr int BLEND_ONE_MINUS_DST_ALPHA = 0x0305;
constexpr int BLEND_DST_COLOR = 0x0306;
constexpr int BLEND_ONE_MINUS_DST_COLOR = 0x0307;
constexpr int BLEND_SRC_ALPHA_SATURATE = 0x0308;

constexpr int EQ_ADD = 0x8006;
constexpr int EQ_SUBTRACT = 0x800A;
constexpr int EQ_REVERSE_SUBTRACT = 0x800B;
constexpr int EQ_MIN = 0x8007;
constexpr int EQ_MAX = 0x8008;

constexpr int CMP_NEVER = 0x0200;
constexpr int CMP_LESS = 0x0201;
constexpr int CMP_EQUAL = 0x0202;
constexpr int CMP_LEQUAL = 0x0203;
constexpr int CMP_GREATER = 0x0204;
constexpr int CMP_NOTEQUAL = 0x0205;
constexpr int CMP_GEQUAL = 0x0206;
constexpr int CMP_ALWAYS = 0x0207;

constexpr int CULL_NONE = 0;
constexpr int CULL_BACK = 0x0405;
constexpr int CULL_FRONT = 0x0404;

constexpr int FILL_SOLID = 0x1B02;
constexpr int FILL_WIREFRAME = 0x1B01;

// Colour write mask bits: 1 red, 2 green, 4 blue, 8 alpha.
constexpr int WRITE_ALL = 15;

enum Primitive {
    PRIM_TRIANGLES = 0,
    PRIM_TRIANGLE_FAN = 1,
    PRIM_TRIANGLE_STRIP = 2,
    PRIM_QUADS = 3,
    PRIM_LINES = 4,
    PRIM_LINE_STRIP = 5,
    PRIM_LINE_LOOP = 6,
    PRIM_POINTS = 7,
};

enum Filter {
    FILTER_NEAREST = 0,
    FILTER_LINEAR = 1,
    FILTER_BILINEAR = 2,
    FILTER_TRILINEAR = 3,
    FILTER_BILINEAR_ANISO = 4,
    FILTER_TRILINEAR_ANISO = 5,
};

enum BufferUsage {
    USAGE_STATIC = 0,
    USAGE_DYNAMIC = 1,
    USAGE_STREAM = 2,
};

enum ConstantType {
    CONST_FLOAT = 0,
    CONST_VEC2 = 1,
    CONST_VEC3 = 2,
    CONST_VEC4 = 3,
    CONST_INT = 4,
    CONST_IVEC2 = 5,
    CONST_IVEC3 = 6,
    CONST_IVEC4 = 7,
    CONST_BOOL = 8,
    CONST_BVEC2 = 9,
    CONST_BVEC3 = 10,
    CONST_BVEC4 = 11,
    CONST_MAT2 = 12,
    CONST_MAT3 = 13,
    CONST_MAT4 = 14,
    CONSTANT_TYPE_COUNT = 15,
};

// Shadow bytes per element of each constant type.
extern const int constantTypeSize[CONSTANT_TYPE_COUNT];

// clearSelection flags.
constexpr unsigned RESET_SHADER = 0x1;
constexpr unsigned RESET_VERTEX_FORMAT = 0x2;
constexpr unsigned RESET_VERTEX_BUFFERS = 0x4;
constexpr unsigned RESET_INDEX_BUFFER = 0x8;
constexpr unsigned RESET_DEPTH_STATE = 0x10;
constexpr unsigned RESET_BLEND_STATE = 0x20;
constexpr unsigned RESET_RASTER_STATE = 0x40;
constexpr unsigned RESET_TEXTURES = 0x100;
constexpr unsigned RESET_ALL = 0xFFFF;

// Texture creation flags.
constexpr unsigned TEX_CUBEMAP = 0x8;     // render target is a cube map
constexpr unsigned TEX_HALF_FLOAT = 0x10;  // a 32-bit float image is stored as 16-bit float

// The vertex of drawTextured2D and of text.
struct TexVertex {
    float x, y, s, t;
};

constexpr int MAX_VERTEX_STREAMS = 8;
constexpr int MAX_RENDER_TARGETS = 8;
constexpr int MAX_TEXTURE_UNITS = 16;
