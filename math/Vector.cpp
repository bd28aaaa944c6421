#include "math/Vector.h"

#include <cmath>

void vec3::operator+=(const vec3& v) {
    x += v.x;
    y += v.y;
    z += v.z;
}

void vec3::operator-=(const vec3& v) {
    x -= v.x;
    y -= v.y;
    z -= v.z;
}

void vec4::operator*=(const vec4& v) {
    x *= v.x;
    y *= v.y;
    z *= v.z;
    w *= v.w;
}

vec2 operator-(const vec2& a, const vec2& b) { return vec2(a.x - b.x, a.y - b.y); }

vec3 operator+(const vec3& a, const vec3& b) { return vec3(a.x + b.x, a.y + b.y, a.z + b.z); }
vec3 operator-(const vec3& a, const vec3& b) { return vec3(a.x - b.x, a.y - b.y, a.z - b.z); }
vec3 operator-(const vec3& v) { return vec3(-v.x, -v.y, -v.z); }
vec3 operator*(const vec3& a, const vec3& b) { return vec3(a.x * b.x, a.y * b.y, a.z * b.z); }
vec3 operator*(float s, const vec3& v) { return vec3(s * v.x, s * v.y, s * v.z); }
vec3 operator*(const vec3& v, float s) { return vec3(v.x * s, v.y * s, v.z * s); }

vec3 operator/(const vec3& v, float s) {
    const float r = 1.0f / s;
    return vec3(v.x * r, v.y * r, v.z * r);
}

vec3 operator/(float s, const vec3& v) { return vec3(s / v.x, s / v.y, s / v.z); }

vec4 operator*(const vec4& a, const vec4& b) { return vec4(a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w); }

float dot(const vec3& a, const vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

vec3 cross(const vec3& a, const vec3& b) {
    return vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

vec3 normalize(const vec3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return v * (1.0f / length);
}

float planeDistance(const vec4& plane, const vec3& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

vec3 decodeRgbe(const unsigned char rgbe[4]) {
    if (rgbe[3] == 0) return vec3(0, 0, 0);
    // 2^(e - 136) folds the mantissa's division by 256 into the exponent; computed in double.
    const float scale = float(std::ldexp(1.0, int(rgbe[3]) - 136));
    return vec3(float(rgbe[0]), float(rgbe[1]), float(rgbe[2])) * scale;
}

float mix(float a, float b, float t) { return a + (b - a) * t; }

float clamp(float x, float lo, float hi) {
    const float m = (x > lo) ? x : lo;
    return (m < hi) ? m : hi;
}
