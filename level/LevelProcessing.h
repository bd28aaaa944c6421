// The demo's processing of a freshly loaded map, shared by the demo and the level tool, so both
// see the same geometry: mirror, tangent frames, collision tree, T-junction removal.
#pragma once

#include <string>
#include <vector>

class BspTree;
class Model;

// The demo's BSP costs.
const int LEVEL_BSP_SPLIT_COST = 3;
const int LEVEL_BSP_BALANCE_COST = 1;
const float LEVEL_BSP_EPSILON = 0.001f;

// Adds every triangle of the model (three indices each, positions from the ATTR_VERTEX stream) to
// the tree with value 0. For a map of quads this is the demo's two fan triangles per group of six
// indices, in the same order; unlike reading groups of six it stays inside the index array when a
// polygon has another vertex count. Long models have their triangles made on `threads` threads
// (0: every hardware thread), the same list for any count.
void addModelTriangles(BspTree& bsp, const Model& model, int threads = 1);
// The same for the batches whose entry in inTree is true (a batch past its end counts as true).
void addModelTriangles(BspTree& bsp, const Model& model, const std::vector<bool>& inTree, int threads = 1);

// The first step of processLevel, on a model fresh from loadT3d: the positions mirrored in x and
// the loader's per-polygon frames replaced by flat per-triangle tangent frames (on `threads`
// threads; the same frames for any count). False when the model has no position or
// texture-coordinate stream.
bool prepareLevelStreams(Model& model, int threads = 1);

// On a model fresh from loadT3d: mirror the positions in x, replace the loader's per-polygon frames
// by flat per-triangle tangent frames, add the triangles to the tree and build it with the demo's
// costs (on `threads` threads, 0 for every hardware thread; the tree is the same for any count),
// remove T-junctions and make every non-position stream generic. False (model partly processed)
// when the model has no position or texture-coordinate stream.
bool processLevel(Model& model, BspTree& bsp, int threads = 0);

struct LevelProcessingOptions {
    int threads = 0;        // for the tree build; 0: every hardware thread
    bool progress = true;   // a line on stderr naming the step, once the processing has taken a while:
    double progressAfter = 1.0;  // this many seconds (most levels take less and show nothing)
    bool warnings = true;   // the warning line about junctions left unsplit
    // Per batch, whether its triangles go into the tree (null: all do). Non-solid surfaces are
    // drawn but neither stop the camera nor cast shadows.
    const std::vector<bool>* batchesInTree = nullptr;
};

enum LevelProcessingResult {
    LEVEL_PROCESSED,
    LEVEL_WITHOUT_STREAMS,  // no position or texture-coordinate stream
    LEVEL_OUT_OF_MEMORY,    // memory ran out in one of the steps
};

// processLevel for the map named mapName, saying what went wrong instead of throwing: on failure
// the reason in error (the text of an "Error:" message, naming the map and the step); the model and
// the tree are then unusable (the caller discards them). Where positions closer together than the
// junction tolerance were left unsplit, one "Warning:" line on stderr names the map and the place.
LevelProcessingResult processLevel(Model& model, BspTree& bsp, const char* mapName,
                                   const LevelProcessingOptions& options, std::string& error);
