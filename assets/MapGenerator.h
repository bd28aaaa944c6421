// The demo's level: a tall corridor hall with two rows of pillars against its side walls and
// wooden cross beams between them, lit by one point light hovering at the origin. Built from axis-aligned quads only, every
// quad facing the open space, and written as the T3D text the level reader takes.
//
// All coordinates here are model space as the demo sees it after loading: the reader's axis
// conversion (a, b, c) -> (a, c, -b) and the demo's mirror in x are undone when the file is written,
// so y is up and the start view at (-384, 812, 0) looks along +x, down the hall, at the light.
#pragma once

#include "math/Vector.h"

#include <string>
#include <vector>

// Texture names in the order the demo binds its texture pairs: batches follow the byte order of
// the names, so batch 0 is the floor (floor_wood_3), 1 the stone (stone34), 2 the ceiling and the
// beams (floor_wood_4).
extern const char* const CORRIDOR_FLOOR_TEXTURE;
extern const char* const CORRIDOR_STONE_TEXTURE;
extern const char* const CORRIDOR_WOOD_TEXTURE;

// The hall's inside; also the level's bounding box.
const vec3 CORRIDOR_MIN(-512, -192, -320);
const vec3 CORRIDOR_MAX(512, 960, 320);

// One map polygon: four corners whose first three wind counter-clockwise seen from the open side,
// so cross(c1 - c0, c2 - c0) points along `normal`; texture axes of unit length (one texture tile
// per 256 units at the demo's scale) with `origin` on the polygon's plane.
struct MapQuad {
    const char* texture;
    vec3 corners[4];
    vec3 normal;
    vec3 origin;
    vec3 textureU;
    vec3 textureV;
};

// A rectangle in a plane's own (u, v) axes, for the generators that lay quads out on planes.
struct Rect2 {
    float u0, v0, u1, v1;
};

// The point whose coordinate on axis k is onK, on axis u onU and on axis v onV.
inline vec3 fromAxes(int k, float onK, int u, float onU, int v, float onV) {
    float c[3] = {0, 0, 0};
    c[k] = onK;
    c[u] = onU;
    c[v] = onV;
    return vec3(c[0], c[1], c[2]);
}

// The corridor's quads, in the order they are written (grouped by object, not by texture, so the
// reader's sort is exercised as with a hand-made map).
std::vector<MapQuad> buildCorridorQuads();

// T3D text for the quads: a brush actor holding one polygon per quad with signed, zero-padded
// coordinates (+00128.000000), plus a light actor at the origin for level editors.
std::string writeCorridorT3d(const std::vector<MapQuad>& quads);
