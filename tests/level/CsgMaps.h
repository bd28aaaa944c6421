// Generated UnrealEd-style maps for the tests: box brushes with placements and CSG operations,
// the two-room level built from them, and the same level written out as world polygons.
#pragma once

#include "math/Vector.h"

#include <string>
#include <vector>

// A box brush in its own coordinates, as UnrealEd's cube builder makes one, placed by the actor's
// property lines (Location=..., Rotation=..., MainScale=..., PostScale=..., PrePivot=...).
struct BoxBrush {
    const char* csgOper;  // "CSG_Subtract", "CSG_Add", or null for the builder brush
    vec3 lo, hi;
    std::string properties;  // property lines, each ending in '\n'
    std::string floor, ceiling, wall;  // names of the bottom, top and side faces
};

// One face written as a world polygon: an axis-aligned rectangle in the map's axes facing
// `facing` (+x: 0, -x: 1, +y: 2, -y: 3, +z: 4, -z: 5) at `at` on its axis, spanning a0..a1 and
// b0..b1 on the other two axes (in x, y, z order), with its texture entries.
struct WorldFace {
    std::string texture;
    int facing;
    float at, a0, a1, b0, b1;
    vec3 origin, textureU, textureV;
};

// A number as UnrealEd writes it: "+00128.000000".
std::string unrealNumber(float v);
// "Begin Actor Class=Brush ... End Actor" for the brush, numbered.
std::string boxBrushT3d(const BoxBrush& brush, int number);
// A rectangle polygon block of the face.
std::string worldFaceT3d(const WorldFace& face);
// A whole map: "Begin Map", the actors' text, "End Map".
std::string mapT3d(const std::string& actors);

// Room A (a PrePivot, MainScale), an additive pillar in it (rotated), a doorway (PostScale) into
// room B (rotated and scaled), after a builder brush the CSG must leave alone; with a PlayerStart
// in room A and a light in room B. Five texture names.
std::string twoRoomCsgMap();
// The faces that level leaves, written by hand, and the map of them as world polygons.
std::vector<WorldFace> twoRoomFaces();
std::string twoRoomWorldMap();

// A map of `rooms` rooms in a row joined by doorways, carved by subtractive brushes, with a pillar
// in every room, 12 texture names (every room and doorway its own), a PlayerStart and a light in
// the first room (the origin lies in solid rock). With a closet, a small room far off makes most of
// the level's bounds solid, so its light volume bakes quickly.
std::string roomRowCsgMap(int rooms, bool closet = false);
