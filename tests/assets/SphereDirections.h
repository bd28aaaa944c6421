// Directions for probing a level from its light: points spread evenly over the unit sphere.
#pragma once

#include "math/Vector.h"

#include <cmath>
#include <vector>

// n points on the unit sphere along a golden-angle spiral.
inline std::vector<vec3> sphereDirections(int n) {
    std::vector<vec3> out;
    for (int i = 0; i < n; i++) {
        const float y = 1 - 2 * (float(i) + 0.5f) / float(n), r = std::sqrt(1 - y * y);
        const float a = 2.39996323f * float(i);
        out.push_back(vec3(r * std::cos(a), y, r * std::sin(a)));
    }
    return out;
}
