// The demo's processing of a freshly loaded map, shared by the demo and the level tool, so both
// see the same geometry: mirror, tangent frames, collision tree, T-junction removal.
#pragma once

class BspTree;
class Model;

// The demo's BSP costs.
const int LEVEL_BSP_SPLIT_COST = 3;
const int LEVEL_BSP_BALANCE_COST = 1;
const float LEVEL_BSP_EPSILON = 0.001f;

// Adds every triangle of the model (three indices each, positions from the ATTR_VERTEX stream) to
// the tree with value 0. For a map of quads this is the demo's two fan triangles per group of six
// indices, in the same order; unlike reading groups of six it stays inside the index array when a
// polygon has another vertex count.
void addModelTriangles(BspTree& bsp, const Model& model);

// On a model fresh from loadT3d: mirror the positions in x, replace the loader's per-polygon frames
// by flat per-triangle tangent frames, add the triangles to the tree and build it with the demo's
// costs (on `threads` threads, 0 for every hardware thread; the tree is the same for any count),
// remove T-junctions and make every non-position stream generic. False (model partly processed)
// when the model has no position or texture-coordinate stream.
bool processLevel(Model& model, BspTree& bsp, int threads = 0);
