// The free-flying camera's basis from its pitch wx and yaw wy (radians).
#pragma once

#include "math/Vector.h"

struct CameraBasis {
    vec3 side, up, forward;
};

// side (cy, 0, sy), up (-sx*sy, cx, sx*cy), forward (-cx*sy, -sx, cx*cy); at (0, 0) the axes X, Y, Z.
CameraBasis cameraBasis(float wx, float wy);
