/*
 * Builds transforms and multiplies them: each builder starts from the identity that the default
 * constructor writes and overwrites what differs, so elements it leaves alone keep their identity
 * values.
 */
#include "math/Matrix.h"

#include <cmath>

mat4::mat4() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}

mat4 operator*(const mat4& a, const mat4& b) {
    mat4 r;
    for (int row = 0; row < 4; row++) {
        for (int col = 0; col < 4; col++) {
            r(row, col) = a(row, 0) * b(0, col) + a(row, 1) * b(1, col) + a(row, 2) * b(2, col) +
                          a(row, 3) * b(3, col);
        }
    }
    return r;
}

vec4 operator*(const mat4& a, const vec4& p) {
    float out[4];
    for (int row = 0; row < 4; row++) {
        out[row] = a(row, 0) * p.x + a(row, 1) * p.y + a(row, 2) * p.z + a(row, 3) * p.w;
    }
    return vec4(out[0], out[1], out[2], out[3]);
}

mat4 translation(const vec3& v) {
    mat4 r;
    r(0, 3) = v.x;
    r(1, 3) = v.y;
    r(2, 3) = v.z;
    return r;
}

mat4 rotationXY(float angleX, float angleY) {
    const float cx = std::cos(angleX), sx = std::sin(angleX);
    const float cy = std::cos(angleY), sy = std::sin(angleY);
    mat4 r;
    r.m[0] = cy;       r.m[1] = 0;  r.m[2] = -sy;       r.m[3] = 0;
    r.m[4] = -sx * sy; r.m[5] = cx; r.m[6] = -sx * cy;  r.m[7] = 0;
    r.m[8] = cx * sy;  r.m[9] = sx; r.m[10] = cx * cy;  r.m[11] = 0;
    return r;
}

mat4 projectionFovX(float fovX, int width, int height, float zNear, float zFar) {
    const float t = std::tan(fovX * 0.5f);
    mat4 r;
    r(0, 0) = 1.0f / t;
    r(1, 1) = 1.0f / (t * float(height) / float(width));
    // Depth after the division by w: zNear 1 and zFar 3 give 2 and -3 here, so z = 1 yields -1 / 1
    // and z = 3 yields 3 / 3.
    r(2, 2) = (zNear + zFar) / (zFar - zNear);
    r(2, 3) = -(2 * zNear * zFar) / (zFar - zNear);
    // Copies the point's z into w, which needs the identity's 1 at (3, 3) cleared as well.
    r(3, 2) = 1;
    r(3, 3) = 0;
    return r;
}
