// The light-visibility bake: for every voxel of a box, how many of 255 points in a ball around the
// light it sees through the level's BSP tree. The demo bakes "LightMap.dds" with it at start-up and
// the level tool offline; both get the same bytes.
#pragma once

#include "math/Vector.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class BspTree;

const int LIGHT_SAMPLE_COUNT = 255;
const float LIGHT_SAMPLE_RADIUS = 50.0f;

// offsets[0] is the light's centre; offsets[1..254] are uniform in the ball of radius 50, by
// rejection, three crtRand() draws per candidate (x, y, z), rejected candidates included.
void makeLightSampleOffsets(vec3 offsets[LIGHT_SAMPLE_COUNT]);

// The bake's voxel samples through a flat copy of the tree: BspTree::pushPointOut and
// isInFreeSpace with their arithmetic and order, so the same points and answers, with the nodes
// in one array and no recursion.
class LightBakeSampler {
public:
    LightBakeSampler() = default;  // no tree: nothing is pushed, nothing is in free space
    explicit LightBakeSampler(const BspTree& bsp);
    // Voxel (x, y, z)'s sample min + ((x, y, z) / last) * extent pushed out by 9.9, 9.8 and 9.7 as
    // the bake pushes it; true when it is in free space.
    bool sample(const vec3& min, const vec3& extent, float last, int x, int y, int z, vec3& out) const;
    void pushPointOut(vec3& pos, float radius) const;
    bool isInFreeSpace(const vec3& p) const;

private:
    friend struct LightBakeSamplerAccess;  // the bake fills its copy from the tree's shared preorder
    struct Node {
        vec4 plane;
        vec4 edges[3];
        int front, back;  // -1: none
    };
    // Allocated untouched and filled node by node (the bake fills it on its threads, so the pages
    // are first touched there, not zeroed on one thread first).
    struct FreeNodes {
        void operator()(Node* nodes) const;
    };
    std::unique_ptr<Node[], FreeNodes> nodes;
    std::size_t count = 0;
    int depth = 0;
};

// Where a bake's wall time went, for the benchmarks (seconds; filled when asked for).
struct LightBakePhases {
    double prepare = 0;   // the tree's copies for the push-out and the walk, the threads' start
    double parallel = 0;  // the runs on every thread
    double idle = 0;      // of that, the threads' mean wait for the last run (the tail)
    double replay = 0;    // the runs' starts replayed from the true state, after the runs
    std::size_t replayed = 0;  // voxels the replay baked again
};

struct LightBakeOptions {
    int threads = 0;        // 0: every hardware thread the process may run on
    bool progress = true;   // a progress line on stderr that updates (percent, time left)
    const char* label = "Baking light visibility";
    bool eightLanes = true;  // eight-lane tests where the processor has AVX (same bytes either way)
    bool sixteenLanes = true;  // with eightLanes: sixteen where it has AVX-512 (same bytes either way)
    LightBakePhases* phases = nullptr;  // where the time went, when not null
};

// Bakes size^3 bytes into out (index z*size*size + y*size + x). Voxel (x, y, z) samples
// min + ((x, y, z) / (size - 1)) * (max - min), pushed out of the walls by 9.9, 9.8 and 9.7;
// in free space its byte counts the unblocked segments to lightPos + offsets[k], else it is 0.
//
// The segment test remembers the last triangle hit (BspTree::isSegmentBlocked) and that memory can
// change an answer, so the result is defined by the serial order: z outermost, x innermost,
// starting from bsp.lastHit. Workers bake runs of voxels from a guessed state; each run is then
// replayed from the previous run's true final state until the states agree again. The result is
// byte for byte the serial one, and bsp.lastHit ends as the serial loop would leave it.
void bakeLightVisibility(BspTree& bsp, const vec3& min, const vec3& max, const vec3& lightPos,
                         const vec3 offsets[LIGHT_SAMPLE_COUNT], int size, std::uint8_t* out,
                         const LightBakeOptions& options = LightBakeOptions());

// The demo's light-visibility volume of a processed level, as "LightMap.dds" holds it: the 255
// offsets drawn from the shared generator, then the bake over the box min..max. The demo's init
// and the level tool's bake both call this.
void bakeLevelLightMap(BspTree& bsp, const vec3& min, const vec3& max, const vec3& lightPos, int size,
                       std::uint8_t* out, const LightBakeOptions& options = LightBakeOptions());

// Hardware threads the process may run on (its affinity when the program started, before the
// entry point pinned the main thread), at least 1.
int lightBakeThreadCount();
