#include "level/LightBake.h"

#include "level/BspTree.h"
#include "util/CrtRandom.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

namespace {

#ifdef __linux__
// The processors the process may use, read before main runs: the entry point later pins the main
// thread to one of them, and threads started from it would inherit that pin.
struct StartAffinity {
    cpu_set_t set;
    bool valid;
    StartAffinity() {
        CPU_ZERO(&set);
        valid = sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0;
    }
};
const StartAffinity startAffinity;

void unpinWorker() {
    if (startAffinity.valid) {
        pthread_setaffinity_np(pthread_self(), sizeof startAffinity.set, &startAffinity.set);
        return;
    }
    cpu_set_t all;
    CPU_ZERO(&all);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &all);
    pthread_setaffinity_np(pthread_self(), sizeof all, &all);
}
#else
void unpinWorker() {}
#endif

// The tree flattened for the bake. findHit is a pure function of the segment; only the
// remembered-hit shortcut in front of it depends on the order. All 255 segments of a voxel start
// at its sample, so they meet the nodes in the same order (the near side of a plane is the
// sample's side): one walk of the tree answers findHit for all of them at once, each segment
// leaving the walk at the node where findHit would return. Every value is computed with findHit's
// arithmetic, so each segment gets the very triangle findHit returns; the shortcut is then played
// in the serial order over those answers.
struct FlatNode {
    vec4 plane;
    vec4 edges[3];
    int front, back;  // -1: none
    const BspTriangle* triangle;
    bool allTargetsAtOrAbove;  // every target's distance >= 0: no segment from the front crosses
    bool allTargetsAtOrBelow;  // every target's distance <= 0: no segment from the back crosses
};

inline float distanceTo(const vec4& plane, const vec3& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

int flatten(const BspNode* node, std::vector<FlatNode>& nodes, int depth, int& maxDepth) {
    if (!node) return -1;
    maxDepth = std::max(maxDepth, depth);
    const int index = int(nodes.size());
    nodes.push_back(FlatNode{node->triangle.plane,
                             {node->triangle.edges[0], node->triangle.edges[1], node->triangle.edges[2]},
                             -1, -1, &node->triangle, false, false});
    const int front = flatten(node->front, nodes, depth + 1, maxDepth);
    const int back = flatten(node->back, nodes, depth + 1, maxDepth);
    nodes[std::size_t(index)].front = front;
    nodes[std::size_t(index)].back = back;
    return index;
}

constexpr int K = LIGHT_SAMPLE_COUNT;
constexpr int KP = 256;  // padded row

struct BakeContext {
    const BspTree* tree;
    std::vector<FlatNode> nodes;
    int maxDepth = 0;
    std::vector<float> targetDistance;  // [node * KP + k]
    vec3 min, extent, lightPos;
    vec3 targets[K];  // lightPos + offsets[k]
    int size;
    float last;  // size - 1
};

// One worker's scratch: the findHit answers of the current voxel and a mask per tree level.
struct Walker {
    const BakeContext& c;
    std::vector<std::uint8_t> masks;
    const BspTriangle* answer[KP];
    std::uint8_t open[KP];  // 1 while the segment has no answer yet
    vec3 p0;
    vec3 dir[KP];

    explicit Walker(const BakeContext& context)
        : c(context), masks(std::size_t(context.maxDepth + 2) * KP) {}

    // in: the segments that enter this subtree still unanswered.
    void find(int index, const std::uint8_t* in, int depth) {
        const FlatNode& node = c.nodes[std::size_t(index)];
        const float d = distanceTo(node.plane, p0);
        const int nearSide = d > 0 ? node.front : node.back;
        const int farSide = d > 0 ? node.back : node.front;
        if (nearSide >= 0) find(nearSide, in, depth + 1);
        // findHit returns null here for a segment that does not cross the plane.
        if (d > 0 ? node.allTargetsAtOrAbove : node.allTargetsAtOrBelow) return;
        const float* d1 = &c.targetDistance[std::size_t(index) * KP];
        std::uint8_t* m = &masks[std::size_t(depth) * KP];
        int any = 0;
        if (d > 0) {
            for (int k = 0; k < KP; ++k) any |= m[k] = std::uint8_t(in[k] & open[k] & !(d1[k] >= 0));
        } else {
            for (int k = 0; k < KP; ++k) any |= m[k] = std::uint8_t(in[k] & open[k] & !(d1[k] <= 0));
        }
        if (!any) return;
        for (int k = 0; k < K; ++k) {
            if (!m[k]) continue;
            const vec3& v = dir[k];
            const float denom = node.plane.x * v.x + node.plane.y * v.y + node.plane.z * v.z;
            if (denom == 0) continue;
            const float t = d / denom;
            const vec3 x(p0.x - t * v.x, p0.y - t * v.y, p0.z - t * v.z);
            if (distanceTo(node.edges[0], x) >= 0 && distanceTo(node.edges[1], x) >= 0 &&
                distanceTo(node.edges[2], x) >= 0) {
                answer[k] = node.triangle;
                open[k] = 0;
                m[k] = 0;
            }
        }
        if (farSide >= 0) find(farSide, m, depth + 1);
    }

    // One voxel from remembered-hit state `hit`, as the serial loop of BspTree::isSegmentBlocked
    // calls would run it.
    std::uint8_t bake(std::size_t index, const BspTriangle*& hit) {
        const int n = c.size;
        const int x = int(index % std::size_t(n));
        const int y = int(index / std::size_t(n) % std::size_t(n));
        const int z = int(index / (std::size_t(n) * std::size_t(n)));
        vec3 sample = c.min + (vec3(float(x), float(y), float(z)) / c.last) * c.extent;
        c.tree->pushPointOut(sample, 9.9f);
        c.tree->pushPointOut(sample, 9.8f);
        c.tree->pushPointOut(sample, 9.7f);
        if (!c.tree->isInFreeSpace(sample)) return 0;
        p0 = sample;
        std::uint8_t all[KP];
        for (int k = 0; k < KP; ++k) {
            answer[k] = nullptr;
            open[k] = k < K;
            all[k] = k < K;
            dir[k] = k < K ? c.targets[k] - sample : vec3();
        }
        find(0, all, 0);
        int count = 0;
        for (int k = 0; k < K; ++k) {
            // The shortcut: a remembered triangle on the segment blocks it and stays remembered.
            // When findHit's answer is that very triangle, both ways end the same: blocked, with
            // the same memory.
            if (hit && (hit == answer[k] || hit->intersects(sample, c.targets[k]))) continue;
            hit = answer[k];
            if (!hit) ++count;
        }
        return std::uint8_t(count);
    }
};

class ProgressLine {
public:
    ProgressLine(const char* label, bool enabled) : label(label), enabled(enabled) {}
    void show(double fraction) {
        if (!enabled) return;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const int percent = int(fraction * 100.0);
        if (fraction > 0.005) {
            const double left = elapsed * (1.0 - fraction) / fraction;
            std::fprintf(stderr, "\r%s: %3d%%, %4.0f s left ", label, percent, left);
        } else {
            std::fprintf(stderr, "\r%s: %3d%%, estimating time left", label, percent);
        }
        std::fflush(stderr);
    }
    void finish() {
        if (!enabled) return;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::fprintf(stderr, "\r%s: 100%%, done in %.1f s        \n", label, elapsed);
    }

private:
    const char* label;
    bool enabled;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

}  // namespace

void makeLightSampleOffsets(vec3 offsets[LIGHT_SAMPLE_COUNT]) {
    const float scale = 2.0f / 32767.0f;
    offsets[0] = vec3(0, 0, 0);
    for (int k = 1; k < LIGHT_SAMPLE_COUNT; ++k) {
        float x, y, z;
        do {
            x = float(crtRand()) * scale - 1;
            y = float(crtRand()) * scale - 1;
            z = float(crtRand()) * scale - 1;
        } while (x * x + y * y + z * z > 1);
        offsets[k] = vec3(x, y, z) * LIGHT_SAMPLE_RADIUS;
    }
}

int lightBakeThreadCount() {
#ifdef __linux__
    if (startAffinity.valid) return CPU_COUNT(&startAffinity.set);
#endif
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

void bakeLightVisibilitySerial(BspTree& bsp, const vec3& min, const vec3& max, const vec3& lightPos,
                               const vec3 offsets[LIGHT_SAMPLE_COUNT], int size, std::uint8_t* out) {
    const float last = float(size - 1);
    for (int z = 0; z < size; ++z) {
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                vec3 sample = min + (vec3(float(x), float(y), float(z)) / last) * (max - min);
                bsp.pushPointOut(sample, 9.9f);
                bsp.pushPointOut(sample, 9.8f);
                bsp.pushPointOut(sample, 9.7f);
                int count = 0;
                if (bsp.isInFreeSpace(sample)) {
                    for (int k = 0; k < LIGHT_SAMPLE_COUNT; ++k)
                        if (!bsp.isSegmentBlocked(sample, lightPos + offsets[k])) ++count;
                }
                out[(std::size_t(z) * std::size_t(size) + std::size_t(y)) * std::size_t(size) + std::size_t(x)] =
                    std::uint8_t(count);
            }
        }
    }
}

void bakeLightVisibility(BspTree& bsp, const vec3& min, const vec3& max, const vec3& lightPos,
                         const vec3 offsets[LIGHT_SAMPLE_COUNT], int size, std::uint8_t* out,
                         const LightBakeOptions& options) {
    if (size <= 0) return;
    const std::size_t total = std::size_t(size) * std::size_t(size) * std::size_t(size);
    ProgressLine progress(options.label, options.progress);
    if (!bsp.root || size < 2) {
        // No tree: nothing is in free space. A single voxel has no spacing; take the serial loop.
        if (size < 2) bakeLightVisibilitySerial(bsp, min, max, lightPos, offsets, size, out);
        else std::fill(out, out + total, std::uint8_t(0));
        progress.finish();
        return;
    }

    BakeContext c;
    c.tree = &bsp;
    flatten(bsp.root, c.nodes, 0, c.maxDepth);
    c.min = min;
    c.extent = max - min;
    c.lightPos = lightPos;
    for (int k = 0; k < LIGHT_SAMPLE_COUNT; ++k) c.targets[k] = lightPos + offsets[k];
    c.targetDistance.assign(c.nodes.size() * KP, 0.0f);
    for (std::size_t i = 0; i < c.nodes.size(); ++i) {
        FlatNode& node = c.nodes[i];
        node.allTargetsAtOrAbove = node.allTargetsAtOrBelow = true;
        for (int k = 0; k < K; ++k) {
            const float d1 = distanceTo(node.plane, c.targets[k]);
            c.targetDistance[i * KP + std::size_t(k)] = d1;
            node.allTargetsAtOrAbove = node.allTargetsAtOrAbove && d1 >= 0;
            node.allTargetsAtOrBelow = node.allTargetsAtOrBelow && d1 <= 0;
        }
    }
    c.size = size;
    c.last = float(size - 1);

    const int threads = std::max(1, options.threads > 0 ? options.threads : lightBakeThreadCount());
    // Runs of voxels handed out in order; enough of them that uneven runs (solid voxels cost
    // nothing) balance out, few enough that the replays at their starts stay cheap.
    const std::size_t runs = std::min<std::size_t>(total, std::size_t(threads) * 16);
    const std::size_t runLength = (total + runs - 1) / runs;
    const std::size_t runCount = (total + runLength - 1) / runLength;

    // The remembered hit at the start of every voxel as the speculative bake saw it, and at the
    // end of every run.
    std::vector<const BspTriangle*> startState(total);
    std::vector<const BspTriangle*> endState(runCount);
    std::atomic<std::size_t> nextRun{0};
    std::atomic<std::size_t> voxelsDone{0};

    // The calling thread bakes too, and between its runs shows the progress now and then.
    auto worker = [&](bool caller) {
        if (!caller) unpinWorker();
        Walker walker(c);
        auto shown = std::chrono::steady_clock::now();
        for (;;) {
            if (caller && std::chrono::steady_clock::now() - shown > std::chrono::milliseconds(250)) {
                progress.show(double(voxelsDone.load()) / double(total));
                shown = std::chrono::steady_clock::now();
            }
            const std::size_t r = nextRun.fetch_add(1);
            if (r >= runCount) return;
            const std::size_t begin = r * runLength, end = std::min(total, begin + runLength);
            // Run 0 starts from the tree's own state; the others guess "no remembered hit".
            const BspTriangle* hit = r == 0 ? bsp.lastHit : nullptr;
            for (std::size_t i = begin; i < end; ++i) {
                startState[i] = hit;
                out[i] = walker.bake(i, hit);
            }
            endState[r] = hit;
            voxelsDone.fetch_add(end - begin);
        }
    };

    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(worker, false);
    worker(true);
    for (std::thread& t : pool) t.join();

    // Replay: each run's true start state is the previous run's true end state. Where it differs
    // from the guess, bake again from the true state until the state at a voxel boundary equals
    // the speculative one; from there on both walks are the same.
    Walker walker(c);
    const BspTriangle* state = endState[0];
    for (std::size_t r = 1; r < runCount; ++r) {
        const std::size_t begin = r * runLength, end = std::min(total, begin + runLength);
        const BspTriangle* hit = state;
        std::size_t i = begin;
        while (i < end && hit != startState[i]) {
            out[i] = walker.bake(i, hit);
            ++i;
        }
        state = i < end ? endState[r] : hit;
    }
    bsp.lastHit = state;
    progress.finish();
}

void bakeLevelLightMap(BspTree& bsp, const vec3& min, const vec3& max, const vec3& lightPos, int size,
                       std::uint8_t* out, const LightBakeOptions& options) {
    vec3 offsets[LIGHT_SAMPLE_COUNT];
    makeLightSampleOffsets(offsets);
    bakeLightVisibility(bsp, min, max, lightPos, offsets, size, out, options);
}
