// Camera controls of AppBase: movement from the held bindings, reset and the plain move.
#include "app/Camera.h"

#include "app/AppBase.h"

#include <cmath>

CameraBasis cameraBasis(float wx, float wy) {
    float cx = std::cos(wx), sx = std::sin(wx);
    float cy = std::cos(wy), sy = std::sin(wy);
    return {vec3(cy, 0, sy), vec3(-sx * sy, cx, sx * cy), vec3(-cx * sy, -sx, cx * cy)};
}

namespace {

// A binding outside the key-state table (a stray registry value) is never held.
bool held(const std::uint8_t* keys, int binding) { return binding >= 0 && binding < KEY_STATE_COUNT && keys[binding]; }

}  // namespace

void AppBase::applyMovementKeys() {
    CameraBasis basis = cameraBasis(wx, wy);
    vec3 dir(0, 0, 0);
    if (held(keys, leftKey)) dir -= basis.side;
    if (held(keys, rightKey)) dir += basis.side;
    if (held(keys, downKey)) dir -= basis.up;
    if (held(keys, upKey)) dir += basis.up;
    if (held(keys, backwardKey)) dir -= basis.forward;
    if (held(keys, forwardKey)) dir += basis.forward;
    // Normalised, so diagonal movement is as fast as straight movement.
    float lengthSquared = dot(dir, dir);
    if (lengthSquared > 0) moveCamera(dir * (1.0f / std::sqrt(lengthSquared)));
}

void AppBase::resetCamera() {
    camPos = vec3(0, 0, 0);
    wx = 0;
    wy = 0;
}

void AppBase::moveCamera(const vec3& dir) { camPos += dir * (frameTime * speed); }
