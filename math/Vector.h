// Single-precision vector types and the vector and float functions the geometry code needs.
// Plain values: nothing allocates, nothing checks its input; IEEE infinities and NaNs propagate.
#pragma once

struct vec2 {
    float x, y;
    vec2() : x(0), y(0) {}
    vec2(float x_, float y_) : x(x_), y(y_) {}
};

struct vec3 {
    float x, y, z;
    vec3() : x(0), y(0), z(0) {}
    vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    void operator+=(const vec3& v) {
        x += v.x;
        y += v.y;
        z += v.z;
    }
    void operator-=(const vec3& v) {
        x -= v.x;
        y -= v.y;
        z -= v.z;
    }
};

// Also a plane: (x, y, z) the unit normal and w the offset, so dot(normal, p) + w = 0 on the plane.
struct vec4 {
    float x, y, z, w;
    vec4() : x(0), y(0), z(0), w(0) {}
    vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    void operator*=(const vec4& v) {
        x *= v.x;
        y *= v.y;
        z *= v.z;
        w *= v.w;
    }
};

// Defined here so that the geometry's inner loops need no call per operation. Every one is the
// plain IEEE single-precision arithmetic written out, in this order; the build forbids contraction
// and fast-math, so inlining gives the same bits as a call.
inline vec2 operator-(const vec2& a, const vec2& b) { return vec2(a.x - b.x, a.y - b.y); }

inline vec3 operator+(const vec3& a, const vec3& b) { return vec3(a.x + b.x, a.y + b.y, a.z + b.z); }
inline vec3 operator-(const vec3& a, const vec3& b) { return vec3(a.x - b.x, a.y - b.y, a.z - b.z); }
inline vec3 operator-(const vec3& v) { return vec3(-v.x, -v.y, -v.z); }
inline vec3 operator*(const vec3& a, const vec3& b) { return vec3(a.x * b.x, a.y * b.y, a.z * b.z); }
inline vec3 operator*(float s, const vec3& v) { return vec3(s * v.x, s * v.y, s * v.z); }
inline vec3 operator*(const vec3& v, float s) { return vec3(v.x * s, v.y * s, v.z * s); }
// Multiplies by the reciprocal rounded to float, so (3,3,3)/3 equals (3,3,3) * (1/3.0f), not (1,1,1).
inline vec3 operator/(const vec3& v, float s) {
    const float r = 1.0f / s;
    return vec3(v.x * r, v.y * r, v.z * r);
}
inline vec3 operator/(float s, const vec3& v) { return vec3(s / v.x, s / v.y, s / v.z); }

inline vec4 operator*(const vec4& a, const vec4& b) { return vec4(a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w); }

inline float dot(const vec3& a, const vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vec3 cross(const vec3& a, const vec3& b) {
    return vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
// v * (1 / length); the zero vector gives non-finite components.
vec3 normalize(const vec3& v);
// Signed distance of p from the plane when the plane's normal is a unit vector.
inline float planeDistance(const vec4& plane, const vec3& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}
// Radiance RGBE pixel to linear colour: mantissa / 256 * 2^(exponent - 128), black for exponent 0.
vec3 decodeRgbe(const unsigned char rgbe[4]);

inline float mix(float a, float b, float t) { return a + (b - a) * t; }
// Comparisons in this order: max against lo first, then min against hi (lo > hi gives hi; NaN x gives lo).
inline float clamp(float x, float lo, float hi) {
    const float m = (x > lo) ? x : lo;
    return (m < hi) ? m : hi;
}
