// The light-visibility bake against Embree on the benchmark levels (N^3 voxels), on one thread and on all, as medians of alternated pairs:
//
//   demo_bake_bench [MAP.t3d ...] [--size N] [--threads N] [--pairs P] [--no-reference] [--phases]
//
// Default: every staged level (build/bench/levels: Hard1, Hard4, Hard16, Cells, Terrain, Tower,
// Boxes), light and box as the level tool bakes them, N = 48, every hardware thread the process may run on, P = 5. Per level and thread count,
// each pair runs our whole job and Embree's, one after the other:
//   ours:   the level processing (T-junctions, tree), then our bake (push-out and visibility);
//   Embree: the scene build, then the bake with the same push-out (LightBakeSampler) of every
//           voxel and Embree's fastest occlusion query (chosen before the pairs among single
//           rays, packets of 4, 8 and 16 and streams) on exactly the segments of our bake; the
//           push-out alone is timed in the pair too.
// Printed per level: (a) our visibility phase (our bake less the push-out) over Embree's (its bake
// less the push-out), (b) our whole job over Embree's, both medians of the pairs with their range;
// peak memory of each job (a child process each, its maximum resident size); the FNV-1a checksums,
// whether ours equal the plain serial bake's (the reference; --no-reference compares the runs
// with each other only) and how many voxels Embree counts differently (its own edge rules).
// With --phases, also where our bake's time went (medians of the pairs, shares of the bake): the
// preparation (the tree's copies), the threads' idle wait for the last run, the serial replay.
// Exit code 1 when our bytes differ from the reference's.
#include "level/BspTree.h"
#include "level/LevelAsset.h"
#include "level/LevelProcessing.h"
#include "level/LightBake.h"
#include "tests/reference/ReferenceBake.h"
#include "level/Model.h"
#include "util/CrtRandom.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

void collect(const BspNode* node, std::vector<float>& vertices) {
    // Without recursion: deep trees.
    std::vector<const BspNode*> stack;
    if (node) stack.push_back(node);
    while (!stack.empty()) {
        const BspNode* n = stack.back();
        stack.pop_back();
        for (const vec3& c : n->triangle.corners) {
            vertices.push_back(c.x);
            vertices.push_back(c.y);
            vertices.push_back(c.z);
        }
        if (n->back) stack.push_back(n->back);
        if (n->front) stack.push_back(n->front);
    }
}

struct Setup {
    vec3 min, max, light;
    const vec3* offsets;
    int n;
};

// Every voxel's push-out and free-space test on `threads`, rows handed out; returns the free
// voxels' count (the result is kept only so that the work is done).
std::size_t pushAll(const LightBakeSampler& sampler, const Setup& s, int threads) {
    const std::size_t n = std::size_t(s.n), total = n * n * n;
    const vec3 extent = s.max - s.min;
    const float last = float(s.n - 1);
    std::atomic<std::size_t> next{0}, free{0};
    auto work = [&] {
        std::size_t mine = 0;
        for (;;) {
            const std::size_t begin = next.fetch_add(n);
            if (begin >= total) break;
            for (std::size_t i = begin; i < begin + n; ++i) {
                vec3 p;
                mine += sampler.sample(s.min, extent, last, int(i % n), int(i / n % n), int(i / (n * n)), p);
            }
        }
        free.fetch_add(mine);
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    return free.load();
}

// Embree's query kinds; each counts the unblocked segments from p to the light's targets.
enum class Query { Single, Packet4, Packet8, Packet16, Stream };
const char* const QUERY_NAMES[] = {"single rays", "packets of 4", "packets of 8", "packets of 16", "streams"};

void setRay(RTCRay& ray, const vec3& p, const vec3& d) {
    ray.org_x = p.x, ray.org_y = p.y, ray.org_z = p.z;
    ray.dir_x = d.x, ray.dir_y = d.y, ray.dir_z = d.z;
    ray.tnear = 0, ray.tfar = 1, ray.time = 0;
    ray.mask = ~0u, ray.id = 0, ray.flags = 0;
}

int countSingle(const Setup& s, RTCScene scene, RTCIntersectContext& context, const vec3& p) {
    int count = 0;
    for (int k = 0; k < LIGHT_SAMPLE_COUNT; ++k) {
        RTCRay ray;
        setRay(ray, p, s.light + s.offsets[k] - p);
        rtcOccluded1(scene, &context, &ray);
        if (ray.tfar >= 0) ++count;
    }
    return count;
}

// Packets of W rays in Embree's structure-of-arrays layout; the last packet is partly valid.
template <int W, typename Ray, void (*occluded)(const int*, RTCScene, RTCIntersectContext*, Ray*)>
int countPackets(const Setup& s, RTCScene scene, RTCIntersectContext& context, const vec3& p) {
    int count = 0;
    for (int k0 = 0; k0 < LIGHT_SAMPLE_COUNT; k0 += W) {
        alignas(64) Ray ray;
        alignas(64) int valid[W];
        for (int j = 0; j < W; ++j) {
            const int k = k0 + j < LIGHT_SAMPLE_COUNT ? k0 + j : 0;
            const vec3 d = s.light + s.offsets[k] - p;
            valid[j] = k0 + j < LIGHT_SAMPLE_COUNT ? -1 : 0;
            ray.org_x[j] = p.x, ray.org_y[j] = p.y, ray.org_z[j] = p.z;
            ray.dir_x[j] = d.x, ray.dir_y[j] = d.y, ray.dir_z[j] = d.z;
            ray.tnear[j] = 0, ray.tfar[j] = 1, ray.time[j] = 0;
            ray.mask[j] = ~0u, ray.id[j] = 0, ray.flags[j] = 0;
        }
        occluded(valid, scene, &context, &ray);
        for (int j = 0; j < W && k0 + j < LIGHT_SAMPLE_COUNT; ++j)
            if (ray.tfar[j] >= 0) ++count;
    }
    return count;
}

int countStream(const Setup& s, RTCScene scene, RTCIntersectContext& context, const vec3& p) {
    RTCRay rays[LIGHT_SAMPLE_COUNT];
    for (int k = 0; k < LIGHT_SAMPLE_COUNT; ++k) setRay(rays[k], p, s.light + s.offsets[k] - p);
    rtcOccluded1M(scene, &context, rays, LIGHT_SAMPLE_COUNT, sizeof(RTCRay));
    int count = 0;
    for (const RTCRay& ray : rays)
        if (ray.tfar >= 0) ++count;
    return count;
}

// The bake with Embree's occlusion test for every segment, after the same push-out (per voxel, as
// ours does it), rows handed out to the threads.
void embreeBake(const Setup& s, const LightBakeSampler& sampler, RTCScene scene, Query query, int threads,
                std::vector<std::uint8_t>& out) {
    const std::size_t total = out.size(), row = std::size_t(s.n);
    const vec3 extent = s.max - s.min;
    const float last = float(s.n - 1);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        // All rays of a voxel share their origin and head for one small ball: coherent.
        if (query != Query::Single) context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
        for (;;) {
            const std::size_t begin = next.fetch_add(row);
            if (begin >= total) break;
            for (std::size_t i = begin; i < begin + row && i < total; ++i) {
                int count = 0;
                vec3 p;
                if (sampler.sample(s.min, extent, last, int(i % row), int(i / row % row), int(i / (row * row)), p)) {
                    switch (query) {
                    case Query::Single: count = countSingle(s, scene, context, p); break;
                    case Query::Packet4: count = countPackets<4, RTCRay4, rtcOccluded4>(s, scene, context, p); break;
                    case Query::Packet8: count = countPackets<8, RTCRay8, rtcOccluded8>(s, scene, context, p); break;
                    case Query::Packet16:
                        count = countPackets<16, RTCRay16, rtcOccluded16>(s, scene, context, p);
                        break;
                    case Query::Stream: count = countStream(s, scene, context, p); break;
                    }
                }
                out[i] = std::uint8_t(count);
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
}

// Our tree's triangles as one Embree scene (the tree's split pieces: the triangles our bake tests).
RTCScene makeScene(RTCDevice device, const BspTree& bsp) {
    std::vector<float> vertices;
    collect(bsp.root, vertices);
    const unsigned triangles = unsigned(vertices.size() / 9);
    RTCScene scene = rtcNewScene(device);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    std::memcpy(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 12, triangles * 3),
                vertices.data(), vertices.size() * 4);
    auto* index = static_cast<unsigned*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, triangles));
    for (unsigned i = 0; i < triangles * 3; ++i) index[i] = i;
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    rtcReleaseGeometry(geometry);
    rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_HIGH);
    rtcCommitScene(scene);
    return scene;
}


bool loadLevel(const char* map, Model& model, float lo[3], float hi[3]) {
    return model.loadT3d(map, true, true, false, 256.0f) && model.getBoundingBox(0, lo, hi);
}

struct Level {
    std::string map;
    Model model;
    BspTree bsp;
    Setup setup;
    bool ok = false;
};

vec3 OFFSETS[LIGHT_SAMPLE_COUNT];

// The level as the level tool bakes it: its bounds and its light.
bool prepare(Level& level, int n) {
    LevelAssetInfo info;
    if (loadLevelAsset(level.map.c_str(), level.map, T3dLoadOptions(), level.model, level.bsp, info) != LEVEL_ASSET_LOADED)
        return false;
    level.setup = Setup{info.boundsMin, info.boundsMax, info.light, OFFSETS, n};
    return true;
}

// One of our whole jobs on a freshly loaded model: seconds processing and baking.
struct OurTimes {
    double processing, bake;
    std::vector<std::uint8_t> bytes;
    LightBakePhases phases;
};
OurTimes ourJob(const Level& level, int threads) {
    Model model;
    float lo[3], hi[3];
    OurTimes t{0, 0, {}, {}};
    if (!loadLevel(level.map.c_str(), model, lo, hi)) return t;
    BspTree bsp;
    const double t0 = now();
    processLevel(model, bsp, threads);
    const double t1 = now();
    const std::size_t total = std::size_t(level.setup.n) * std::size_t(level.setup.n) * std::size_t(level.setup.n);
    t.bytes.resize(total);
    LightBakeOptions options;
    options.threads = threads;
    options.progress = false;
    options.phases = &t.phases;
    bakeLightVisibility(bsp, level.setup.min, level.setup.max, level.setup.light, OFFSETS, level.setup.n, t.bytes.data(),
                        options);
    t.processing = t1 - t0;
    t.bake = now() - t1;
    return t;
}

// One of Embree's jobs: the scene, then the bake (push-out and queries); the push-out alone is
// timed before it, on the same threads, to tell the queries' share.
struct EmbreeTimes {
    double push, scene, bake;
    std::vector<std::uint8_t> bytes;
};
EmbreeTimes embreeJob(const Level& level, RTCDevice device, Query query, int threads) {
    EmbreeTimes t{0, 0, 0, {}};
    const LightBakeSampler sampler(level.bsp);
    const double t0 = now();
    (void)pushAll(sampler, level.setup, threads);
    const double t1 = now();
    RTCScene scene = makeScene(device, level.bsp);
    const double t2 = now();
    const std::size_t n = std::size_t(level.setup.n);
    t.bytes.resize(n * n * n);
    embreeBake(level.setup, sampler, scene, query, threads, t.bytes);
    t.bake = now() - t2;
    rtcReleaseScene(scene);
    t.push = t1 - t0;
    t.scene = t2 - t1;
    return t;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// Peak resident memory in MiB of a child process that runs the job.
template <typename Job>
double childPeak(Job job) {
    std::fflush(stdout);  // the child must not print what this process has buffered
    const pid_t pid = fork();
    if (pid == 0) {
        job();
        _exit(0);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return -1;
    return double(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    int n = 48, threads = lightBakeThreadCount(), pairs = 5;
    bool reference = true, phases = false;
    std::vector<std::string> maps;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) n = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--pairs") == 0 && i + 1 < argc) pairs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--no-reference") == 0) reference = false;
        else if (std::strcmp(argv[i], "--phases") == 0) phases = true;
        else maps.push_back(argv[i]);
    }
    if (n < 2 || threads < 1 || pairs < 1) {
        std::fprintf(stderr, "usage: demo_bake_bench [MAP.t3d ...] [--size N] [--threads N] [--pairs P] [--no-reference] "
                             "[--phases], N >= 2\n");
        return 2;
    }
    if (maps.empty()) {
        for (const char* name : {"Hard1", "Hard4", "Hard16", "Cells", "Terrain", "Tower", "Boxes"})
            maps.push_back(std::string(VELMO_BENCH_LEVEL_DIR) + "/" + name + ".t3d");
    }
    crtSeed(1);
    makeLightSampleOffsets(OFFSETS);
    // --threads 1 measures one thread only, not the same case twice.
    std::vector<int> threadCounts{1};
    if (threads > 1) threadCounts.push_back(threads);
    if (threads > 1)
        std::printf("%d^3 voxels; 1 and %d threads (%d hardware threads here), %d pairs\n", n, threads,
                    lightBakeThreadCount(), pairs);
    else
        std::printf("%d^3 voxels; 1 thread (%d hardware threads here), %d pairs\n", n, lightBakeThreadCount(), pairs);

    // Peak memory first, each job in a child forked while this process is still small and has no
    // threads: ours (load, process, bake) and Embree's (load, process for the push-out's tree,
    // push-out, scene, fastest-kind queries; streams, the fastest nearly everywhere).
    std::vector<double> peakOurs, peakEmbree;
    for (const std::string& map : maps) {
        peakOurs.push_back(childPeak([&] {
            Level level;
            level.map = map;
            if (prepare(level, n)) (void)ourJob(level, threads);
        }));
        peakEmbree.push_back(childPeak([&] {
            Level level;
            level.map = map;
            if (!prepare(level, n)) return;
            char config[64];
            std::snprintf(config, sizeof config, "threads=%d", threads);
            RTCDevice device = rtcNewDevice(config);
            (void)embreeJob(level, device, Query::Stream, threads);
            rtcReleaseDevice(device);
        }));
    }

    bool identical = true;
    std::vector<std::string> table;
    for (std::size_t m = 0; m < maps.size(); ++m) {
        Level level;
        level.map = maps[m];
        if (!prepare(level, n)) {
            std::fprintf(stderr, "Error: couldn't load or process \"%s\"\n", maps[m].c_str());
            return 1;
        }
        const std::size_t total = std::size_t(n) * std::size_t(n) * std::size_t(n);
        std::printf("\n%s: %u BSP nodes, depth %u\n", maps[m].c_str(), level.bsp.nodeCount(), level.bsp.depth());
        std::vector<std::uint8_t> expected;
        if (reference) {
            expected.resize(total);
            level.bsp.lastHit = nullptr;
            const double t0 = now();
            bakeLightVisibilitySerial(level.bsp, level.setup.min, level.setup.max, level.setup.light, OFFSETS, n,
                                      expected.data());
            std::printf("  reference (serial bake): %.3f s, checksum %016llx\n", now() - t0,
                        (unsigned long long)fnv1a(expected));
        }
        char config[64];
        std::snprintf(config, sizeof config, "threads=%d", threads);
        RTCDevice device = rtcNewDevice(config);
        const std::string name = maps[m].substr(maps[m].find_last_of('/') + 1);
        for (int t : threadCounts) {
            // Embree's fastest kind on these threads, from one run of each.
            Query best = Query::Stream;
            double bestTime = 0;
            for (int q = 0; q < 5; ++q) {
                const EmbreeTimes e = embreeJob(level, device, Query(q), t);
                if (q == 0 || e.bake < bestTime) best = Query(q), bestTime = e.bake;
            }
            std::vector<double> visibility, whole, oursTimes, embreeTimes;
            std::vector<double> prepareShare, idleShare, replayShare, replayed, pushShare;
            std::vector<std::uint8_t> embreeBytes;
            std::uint64_t oursSum = 0;
            bool same = true;
            for (int p = 0; p < pairs; ++p) {
                const OurTimes o = ourJob(level, t);
                const EmbreeTimes e = embreeJob(level, device, best, t);
                if (expected.empty()) expected = o.bytes;
                same = same && o.bytes == expected;
                oursSum = fnv1a(o.bytes);
                embreeBytes = e.bytes;
                visibility.push_back((o.bake - e.push) / (e.bake - e.push));
                pushShare.push_back(e.push / e.bake);
                whole.push_back((o.processing + o.bake) / (e.scene + e.bake));
                oursTimes.push_back(o.processing + o.bake);
                prepareShare.push_back(o.phases.prepare / o.bake);
                idleShare.push_back(o.phases.idle / o.bake);
                replayShare.push_back(o.phases.replay / o.bake);
                replayed.push_back(double(o.phases.replayed));
                embreeTimes.push_back(e.scene + e.bake);
                std::printf("  %2d thread%s pair %d: ours processing %.3f + bake %.3f s; Embree scene %.3f + bake "
                            "(%s) %.3f s; the push-out alone %.3f s\n",
                            t, t == 1 ? " " : "s", p + 1, o.processing, o.bake, e.scene, QUERY_NAMES[int(best)], e.bake,
                            e.push);
            }
            std::size_t differ = 0;
            for (std::size_t i = 0; i < total; ++i) differ += embreeBytes[i] != expected[i];
            identical = identical && same;
            char line[400];
            std::snprintf(line, sizeof line,
                          "| %s | %d | %.2f (%.2f-%.2f) | %.2f (%.2f-%.2f) | %.3f / %.3f | %.0f / %.0f MiB (%.2f) | %016llx %s | %zu |",
                          name.c_str(), t, median(visibility), *std::min_element(visibility.begin(), visibility.end()),
                          *std::max_element(visibility.begin(), visibility.end()), median(whole),
                          *std::min_element(whole.begin(), whole.end()), *std::max_element(whole.begin(), whole.end()),
                          median(oursTimes), median(embreeTimes), peakOurs[m], peakEmbree[m], peakOurs[m] / peakEmbree[m],
                          (unsigned long long)oursSum, same ? (reference ? "= reference" : "= first run") : "DIFFERS",
                          differ);
            table.push_back(line);
            std::printf("  %s\n", line);
            if (phases)
                std::printf("  %2d thread%s our bake's phases (medians): preparation %.1f %%, threads idle at the end "
                            "%.1f %%, replay %.1f %% (%.0f voxels); Embree's push-out %.1f %% of its bake\n",
                            t, t == 1 ? " " : "s", 100 * median(prepareShare), 100 * median(idleShare),
                            100 * median(replayShare), median(replayed), 100 * median(pushShare));
        }
        rtcReleaseDevice(device);
    }
    std::printf("\n| level | threads | (a) visibility ours / Embree | (b) whole job ours / Embree | whole job s, ours / Embree "
                "| peak memory ours / Embree | our checksum | voxels Embree counts differently |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const std::string& line : table) std::printf("%s\n", line.c_str());
    std::printf("ratios: medians of %d alternated pairs (ours, then Embree), range in brackets; below 1: ours faster\n", pairs);
    return identical ? 0 : 1;
}
