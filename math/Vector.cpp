#include "math/Vector.h"

#include <cmath>

vec3 normalize(const vec3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return v * (1.0f / length);
}

vec3 decodeRgbe(const unsigned char rgbe[4]) {
    if (rgbe[3] == 0) return vec3(0, 0, 0);
    // 2^(e - 136) folds the mantissa's division by 256 into the exponent; computed in double.
    const float scale = float(std::ldexp(1.0, int(rgbe[3]) - 136));
    return vec3(float(rgbe[0]), float(rgbe[1]), float(rgbe[2])) * scale;
}
