// The benchmarks' hard level: a grid of rooms joined by arched doorways, with pillars, a beam and
// subdivided floors and ceilings in every room, the light at the origin in the middle of the centre
// room. Built from quads only, every quad facing the open space, closed, written as T3D text the
// level reader takes exactly as it takes the corridor. Not used by the demo.
//
// The scale factor multiplies the number of rooms (and so of quads): the grid has 3·s x 3·s rooms
// where s² = scale, so scale 1, 4 and 16 give 9, 36 and 144 rooms.
#pragma once

#include "assets/MapGenerator.h"

#include <string>
#include <vector>

// True for the scale factors the grid can be built for: perfect squares from 1 to 64.
bool isHardLevelScale(int scale);

// The level's quads in the order they are written; empty for a scale isHardLevelScale refuses.
std::vector<MapQuad> buildHardLevelQuads(int scale);

// The T3D text of the level (as writeCorridorT3d writes quads); empty for a refused scale.
std::string writeHardLevelT3d(int scale);
