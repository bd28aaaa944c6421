// 4x4 single-precision matrix stored row by row, multiplying column vectors (translation in
// elements 3, 7 and 11). Handed to GLSL with the transpose flag set.
#pragma once

#include "math/Vector.h"

struct mat4 {
    float m[16];  // element (row r, column c) is m[4 * r + c]

    mat4();  // identity
    float operator()(int row, int col) const { return m[4 * row + col]; }
    float& operator()(int row, int col) { return m[4 * row + col]; }
};

// The ordinary product: (A * B) * p == A * (B * p).
mat4 operator*(const mat4& a, const mat4& b);
// Transforms the point (p, 1) and returns all four clip components.
vec4 operator*(const mat4& a, const vec4& p);

mat4 translation(const vec3& v);
// Rotation about X by angleX, applied after the rotation about Y by angleY.
mat4 rotationXY(float angleX, float angleY);
// Left-handed perspective looking along +z: z = zNear maps to depth -1 and z = zFar to +1.
// The horizontal field of view is fixed; the vertical one follows width / height.
mat4 projectionFovX(float fovX, int width, int height, float zNear, float zFar);
