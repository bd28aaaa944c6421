// The light-visibility bake against Embree: our bake on one thread and on every hardware thread,
// against the fastest of Embree's occlusion queries (single rays, packets of 4, 8 and 16, streams)
// for the same segments on the same threads, all in the same run, and against the plain serial
// bake whose bytes ours must equal.
//
//   demo_bake_bench [MAP.t3d] [--size N] [--threads N] [--no-reference]
//
// Default: the hard benchmark level (build/bench/levels/Hard1.t3d), N = 48, every hardware thread.
// The demo's size is 128 (`--size 128`; the serial reference then takes minutes, `--no-reference`
// leaves it out and compares our two runs with each other only).
//
// Every bake does the same per-voxel work (three push-outs and the free-space test through our
// tree, then 255 segment tests); only the segment test differs. Prints each run's time, its
// segment tests per second and its volume's FNV-1a checksum, the ratios of our times to Embree's
// best on the same threads (at most 1: ours as fast or faster), and how many voxels Embree counts
// differently (edge cases: Embree has its own watertight rules, ours the remembered-hit shortcut).
// Exit code 1 when our bytes differ from the reference's.
#include "level/BspTree.h"
#include "level/LevelAsset.h"
#include "level/LevelProcessing.h"
#include "level/LightBake.h"
#include "level/Model.h"
#include "util/CrtRandom.h"

#include <embree3/rtcore.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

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
    if (!node) return;
    for (const vec3& c : node->triangle.corners) {
        vertices.push_back(c.x);
        vertices.push_back(c.y);
        vertices.push_back(c.z);
    }
    collect(node->front, vertices);
    collect(node->back, vertices);
}

struct Setup {
    BspTree* bsp;
    vec3 min, max, light;
    const vec3* offsets;
    int n;
};

// The pushed sample of voxel i and whether it is in free space, as the bake computes it.
bool pushedSample(const Setup& s, std::size_t i, vec3& sample) {
    const std::size_t n = std::size_t(s.n);
    const float last = float(s.n - 1);
    sample = s.min + (vec3(float(i % n), float(i / n % n), float(i / (n * n))) / last) * (s.max - s.min);
    s.bsp->pushPointOut(sample, 9.9f);
    s.bsp->pushPointOut(sample, 9.8f);
    s.bsp->pushPointOut(sample, 9.7f);
    return s.bsp->isInFreeSpace(sample);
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

// The bake with Embree's occlusion test for each segment, rows of voxels handed out to the threads.
void embreeBake(const Setup& s, RTCScene scene, Query query, int threads, std::vector<std::uint8_t>& out) {
    const std::size_t total = out.size(), row = std::size_t(s.n);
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
                vec3 p;
                int count = 0;
                if (pushedSample(s, i, p)) {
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

// Our tree's triangles as one Embree scene.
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

struct Run {
    double seconds;
    std::vector<std::uint8_t> bytes;
};

void printRun(const char* what, const Run& run, std::uint64_t segments) {
    std::printf("  %-34s %9.3f s  %8.2f M segments/s  checksum %016llx\n", what, run.seconds,
                double(segments) / run.seconds * 1e-6, (unsigned long long)fnv1a(run.bytes));
}

// Every Embree query kind on the given threads; returns the fastest.
Run bestEmbree(const Setup& s, RTCScene scene, int threads, std::uint64_t segments, std::size_t total) {
    Run best{0, {}};
    int bestQuery = -1;
    for (int q = 0; q < 5; ++q) {
        Run run{0, std::vector<std::uint8_t>(total)};
        const double t0 = now();
        embreeBake(s, scene, Query(q), threads, run.bytes);
        run.seconds = now() - t0;
        char what[64];
        std::snprintf(what, sizeof what, "Embree, %s:", QUERY_NAMES[q]);
        printRun(what, run, segments);
        if (bestQuery < 0 || run.seconds < best.seconds) {
            best = std::move(run);
            bestQuery = q;
        }
    }
    std::printf("  Embree's best on %d thread%s: %s\n", threads, threads == 1 ? "" : "s", QUERY_NAMES[bestQuery]);
    return best;
}

Run ourBake(const Setup& s, int threads, std::size_t total) {
    Run run{0, std::vector<std::uint8_t>(total)};
    LightBakeOptions options;
    options.threads = threads;
    options.progress = false;
    s.bsp->lastHit = nullptr;
    const double t0 = now();
    bakeLightVisibility(*s.bsp, s.min, s.max, s.light, s.offsets, s.n, run.bytes.data(), options);
    run.seconds = now() - t0;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const char* map = VELMO_BENCH_LEVEL;
    int n = 48, threads = lightBakeThreadCount();
    bool reference = true;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) n = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--no-reference") == 0) reference = false;
        else map = argv[i];
    }
    if (n < 2 || threads < 1) {
        std::fprintf(stderr, "usage: demo_bake_bench [MAP.t3d] [--size N] [--threads N] [--no-reference], N >= 2\n");
        return 2;
    }
    Model model;
    BspTree bsp;
    LevelAssetInfo level;
    if (loadLevelAsset(map, map, T3dLoadOptions(), model, bsp, level) != LEVEL_ASSET_LOADED) return 1;
    vec3 offsets[LIGHT_SAMPLE_COUNT];
    crtSeed(1);
    makeLightSampleOffsets(offsets);
    const Setup s{&bsp, level.boundsMin, level.boundsMax, vec3(0, 0, 0), offsets, n};
    const std::size_t total = std::size_t(n) * std::size_t(n) * std::size_t(n);

    std::uint64_t segments = 0;
    for (std::size_t i = 0; i < total; ++i) {
        vec3 p;
        if (pushedSample(s, i, p)) segments += LIGHT_SAMPLE_COUNT;
    }
    std::printf("map %s: %u BSP nodes, depth %u; %d^3 voxels, %llu segment tests; %d hardware threads\n", map,
                bsp.nodeCount(), bsp.depth(), n, (unsigned long long)segments, lightBakeThreadCount());

    Run serial{0, {}};
    if (reference) {
        serial.bytes.resize(total);
        bsp.lastHit = nullptr;
        const double t0 = now();
        bakeLightVisibilitySerial(bsp, s.min, s.max, s.light, offsets, n, serial.bytes.data());
        serial.seconds = now() - t0;
        std::printf("reference, the serial bake (bakeLightVisibilitySerial):\n");
        printRun("serial:", serial, segments);
    }

    char config[64];
    std::snprintf(config, sizeof config, "threads=%d", threads);
    RTCDevice device = rtcNewDevice(config);
    RTCScene scene = makeScene(device, bsp);

    bool identical = true;
    double ratios[2] = {0, 0};
    const int counts[2] = {1, threads};
    Run ours[2];
    for (int r = 0; r < 2; ++r) {
        const int t = counts[r];
        std::printf("on %d thread%s:\n", t, t == 1 ? "" : "s");
        const Run embree = bestEmbree(s, scene, t, segments, total);
        ours[r] = ourBake(s, t, total);
        printRun("ours:", ours[r], segments);
        const std::vector<std::uint8_t>& expected = reference ? serial.bytes : ours[0].bytes;
        const bool same = ours[r].bytes == expected;
        identical = identical && same;
        std::size_t differ = 0;
        for (std::size_t i = 0; i < total; ++i) differ += ours[r].bytes[i] != embree.bytes[i];
        std::printf("  ours' bytes %s the %s; Embree counts %zu of %zu voxels differently\n",
                    same ? "equal" : "DIFFER FROM", reference ? "reference" : "one-thread run", differ, total);
        ratios[r] = ours[r].seconds / embree.seconds;
    }
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);

    std::printf("ratio ours / Embree's best, 1 thread:   %.2f (at most 1: ours as fast or faster)\n", ratios[0]);
    std::printf("ratio ours / Embree's best, %d threads: %.2f\n", threads, ratios[1]);
    if (reference)
        std::printf("ratio ours / the serial reference: %.3f on 1 thread, %.3f on %d threads\n",
                    ours[0].seconds / serial.seconds, ours[1].seconds / serial.seconds, threads);
    return identical ? 0 : 1;
}
