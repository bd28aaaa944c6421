// The demo's light-visibility bake on the generated corridor, run the way start-up runs it: the map
// loaded and processed as the demo does, 255 light samples drawn from the C-runtime sequence, then
// for every voxel of the bounding box three push-outs, the free-space test and 255 segment tests
// through the BSP tree, on one core.
//
//   bench_corridor_bake [MAP.t3d] [--size N]     (default: the staged map, N = 128)
//
// Prints the share of voxels in free space, the segment tests, the time and rate, the checksum of
// the volume, and two ratios measured in this run: the tree's segment rate against testing every
// triangle of the level (on a sample of the voxels), and the bake's time against the two-minute
// start-up budget.
#include "level/BspTree.h"
#include "level/LevelAsset.h"
#include "level/LevelProcessing.h"
#include "level/LightBake.h"
#include "tests/reference/ReferenceBake.h"
#include "level/Model.h"
#include "util/CrtRandom.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const int LIGHT_SAMPLES = LIGHT_SAMPLE_COUNT;
const float LIGHT_RADIUS = 50.0f;
const double BUDGET_SECONDS = 120.0;

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// offset[0] is the light's centre; the rest are uniform in the ball, by rejection, three draws per
// candidate in x, y, z order.
std::vector<vec3> lightOffsets() {
    std::vector<vec3> offsets(LIGHT_SAMPLES);
    const float scale = 2.0f / 32767.0f;
    for (int k = 1; k < LIGHT_SAMPLES; k++) {
        float x, y, z;
        do {
            x = float(crtRand()) * scale - 1;
            y = float(crtRand()) * scale - 1;
            z = float(crtRand()) * scale - 1;
        } while (x * x + y * y + z * z > 1);
        offsets[size_t(k)] = vec3(x, y, z) * LIGHT_RADIUS;
    }
    return offsets;
}

vec3 voxelSample(const vec3& lo, const vec3& hi, int x, int y, int z, int n) {
    const float last = float(n - 1);
    return lo + (vec3(float(x), float(y), float(z)) / last) * (hi - lo);
}

// The sample of a voxel after the three push-outs, and whether it lies in free space.
bool pushedSample(const BspTree& bsp, vec3& sample) {
    bsp.pushPointOut(sample, 9.9f);
    bsp.pushPointOut(sample, 9.8f);
    bsp.pushPointOut(sample, 9.7f);
    return bsp.isInFreeSpace(sample);
}

}  // namespace

int main(int argc, char** argv) {
    const char* map = VELMO_STAGE_MAP;
    int n = 128;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            n = std::atoi(argv[++i]);
        } else {
            map = argv[i];
        }
    }
    if (n < 2) {
        std::fprintf(stderr, "usage: bench_corridor_bake [MAP.t3d] [--size N], N >= 2\n");
        return 2;
    }

    Model model;
    BspTree bsp;
    LevelAssetInfo level;
    auto started = std::chrono::steady_clock::now();
    if (loadLevelAsset(map, map, T3dLoadOptions(), model, bsp, level) != LEVEL_ASSET_LOADED) return 1;
    const double processing = seconds(started);  // reading and parsing the map included
    const vec3 lo = level.boundsMin, hi = level.boundsMax, light(0, 0, 0);
    BspTree everyTriangle;  // the same triangles, unbuilt: the brute-force baseline
    addModelTriangles(everyTriangle, model);

    const std::vector<vec3> offsets = lightOffsets();
    std::vector<uint8_t> volume(size_t(n) * size_t(n) * size_t(n));
    started = std::chrono::steady_clock::now();
    bakeLightVisibilitySerial(bsp, lo, hi, light, offsets.data(), n, volume.data());
    const double bake = seconds(started);
    // The share of free space, counted apart from the timed bake: the same samples it tests.
    uint64_t freeVoxels = 0;
    for (int z = 0; z < n; z++)
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++) {
                vec3 sample = voxelSample(lo, hi, x, y, z, n);
                if (pushedSample(bsp, sample)) freeVoxels++;
            }
    const uint64_t segments = freeVoxels * LIGHT_SAMPLES;
    uint64_t checksum = 1469598103934665603ull;  // FNV-1a over the volume's bytes
    for (uint8_t b : volume) checksum = (checksum ^ b) * 1099511628211ull;

    // Baseline: the same segments tested against every triangle, on every 997th voxel.
    uint64_t sampled = 0, disagreements = 0;
    double treeTime = 0, bruteTime = 0;
    const unsigned triangles = everyTriangle.triangles.count;
    for (size_t v = 0; v < volume.size(); v += 997) {
        const int x = int(v % size_t(n)), y = int(v / size_t(n) % size_t(n)), z = int(v / (size_t(n) * size_t(n)));
        vec3 sample = voxelSample(lo, hi, x, y, z, n);
        if (!pushedSample(bsp, sample)) continue;
        int tree = 0, brute = 0;
        auto t0 = std::chrono::steady_clock::now();
        for (const vec3& o : offsets) tree += bsp.isSegmentBlocked(sample, light + o) ? 0 : 1;
        treeTime += seconds(t0);
        t0 = std::chrono::steady_clock::now();
        for (const vec3& o : offsets) {
            bool blocked = false;
            for (unsigned t = 0; t < triangles && !blocked; t++) blocked = everyTriangle.triangles[t].intersects(sample, light + o);
            brute += blocked ? 0 : 1;
        }
        bruteTime += seconds(t0);
        sampled += LIGHT_SAMPLES;
        if (tree != brute) disagreements++;
    }

    std::printf("map: %s, %u triangles after processing, processing %.2f s\n", map, triangles, processing);
    std::printf("voxels: %d^3 = %zu, in free space %llu (%.1f%%)\n", n, volume.size(),
                static_cast<unsigned long long>(freeVoxels), 100.0 * double(freeVoxels) / double(volume.size()));
    std::printf("bake, serial: %llu segment tests in %.2f s, %.2f M tests/s\n", static_cast<unsigned long long>(segments),
                bake, double(segments) / bake * 1e-6);
    std::printf("volume checksum (FNV-1a 64): %016llx\n", static_cast<unsigned long long>(checksum));
    std::printf("tree vs every triangle, %llu sampled segments: %.1fx faster (%u voxels disagree)\n",
                static_cast<unsigned long long>(sampled), bruteTime / treeTime, unsigned(disagreements));
    std::printf("bake time / %.0f s budget: %.3f\n", BUDGET_SECONDS, bake / BUDGET_SECONDS);
    return 0;
}
