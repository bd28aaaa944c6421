// Feeds arbitrary bytes to the map reader and processes what it reads as the demo does (mirror,
// tangent frames, the collision tree, T-junction removal), then checks the result: every index
// names a value of its stream, the batches tile the index array, the junction removal made a
// bounded number of triangles, and the tree answers its queries. Maps of more than
// MAX_TRIANGLES triangles are only read: the tree build costs the square of the count and
// libFuzzer's -timeout and -rss_limit_mb bound each input's time and memory.
#include "fuzz/FuzzChecks.h"
#include "level/BspTree.h"
#include "level/LevelProcessing.h"
#include "level/Model.h"

#include <cstdint>
#include <string>

namespace {

const unsigned MAX_TRIANGLES = 2000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    silenceErrorMessages();

    Model model;
    const char* text = reinterpret_cast<const char*>(data);
    if (!model.loadT3dText("fuzz input", text, size, true, true, false, 256.0f)) return 0;
    const unsigned loaded = model.indexCount / 3;
    if (loaded == 0 || loaded > MAX_TRIANGLES) return 0;
    model.optimizeStream(0);
    const unsigned positions = model.stream(0).nValues;

    BspTree bsp;
    LevelProcessingOptions options;
    options.threads = 1;
    options.progress = false;
    options.warnings = false;
    std::string error;
    if (processLevel(model, bsp, "fuzz input", options, error) != LEVEL_PROCESSED) __builtin_trap();

    // Every loaded triangle ends as at most 2k + 1 pieces, k the positions near it.
    if (model.indexCount % 3 != 0 || model.indexCount / 3 > loaded * (2 * uint64_t(positions) + 1)) __builtin_trap();
    checkModelIndices(model);

    // The tree holds every loaded triangle (split ones as pieces) and its walks end.
    if (bsp.root == nullptr || bsp.nodeCount() < loaded || bsp.depth() > bsp.nodeCount()) __builtin_trap();
    float lo[3], hi[3];
    if (model.getBoundingBox(0, lo, hi)) {
        const vec3 a(lo[0], lo[1], lo[2]), b(hi[0], hi[1], hi[2]);
        vec3 hit;
        const BspTriangle* tri = nullptr;
        bsp.intersects(a, b, hit, tri);
        bsp.isSegmentBlocked(b, a);
        vec3 p = (a + b) * 0.5f;
        bsp.pushPointOut(p, 9.9f);
        bsp.isInFreeSpace(p);
    }
    return 0;
}
