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

    void operator+=(const vec3& v);
    void operator-=(const vec3& v);
};

// Also a plane: (x, y, z) the unit normal and w the offset, so dot(normal, p) + w = 0 on the plane.
struct vec4 {
    float x, y, z, w;
    vec4() : x(0), y(0), z(0), w(0) {}
    vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    void operator*=(const vec4& v);
};

vec2 operator-(const vec2& a, const vec2& b);

vec3 operator+(const vec3& a, const vec3& b);
vec3 operator-(const vec3& a, const vec3& b);
vec3 operator-(const vec3& v);
vec3 operator*(const vec3& a, const vec3& b);
vec3 operator*(float s, const vec3& v);
vec3 operator*(const vec3& v, float s);
// Multiplies by the reciprocal rounded to float, so (3,3,3)/3 equals (3,3,3) * (1/3.0f), not (1,1,1).
vec3 operator/(const vec3& v, float s);
vec3 operator/(float s, const vec3& v);

vec4 operator*(const vec4& a, const vec4& b);

float dot(const vec3& a, const vec3& b);
vec3 cross(const vec3& a, const vec3& b);
// v * (1 / length); the zero vector gives non-finite components.
vec3 normalize(const vec3& v);
// Signed distance of p from the plane when the plane's normal is a unit vector.
float planeDistance(const vec4& plane, const vec3& p);
// Radiance RGBE pixel to linear colour: mantissa / 256 * 2^(exponent - 128), black for exponent 0.
vec3 decodeRgbe(const unsigned char rgbe[4]);

float mix(float a, float b, float t);
// Comparisons in this order: max against lo first, then min against hi (lo > hi gives hi; NaN x gives lo).
float clamp(float x, float lo, float hi);
