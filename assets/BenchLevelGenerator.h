// More generated levels for the bake benchmarks, each stressing the tree in its own way; closed,
// built from planar quads facing the open space, the light's place (the origin) in open space,
// written as the hard level is. Not used by the demo.
//   "Cells":   a long corridor of small cells joined by arched openings, four thin pillars in each
//   "Terrain": open rolling ground (tilted quads) under a sky box, with rocks turned about y
//   "Tower":   a building of many storeys, floor slabs with stairwells and a flight of steps in each
//   "Boxes":   a large room with random boxes, some turned, some overlapping
#pragma once

#include "assets/MapGenerator.h"

#include <string>
#include <vector>

// The names above, in the order the benchmarks list them.
const std::vector<std::string>& benchLevelKinds();

// The level's quads; empty for an unknown name.
std::vector<MapQuad> buildBenchLevelQuads(const std::string& kind);

// The T3D text of the level (as writeCorridorT3d writes quads); empty for an unknown name.
std::string writeBenchLevelT3d(const std::string& kind);
