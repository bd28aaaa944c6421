// The demo's light-visibility bake on the staged corridor: our BSP bake serially and on every
// hardware thread, against a reference bake whose segment tests are Embree occlusion rays over the
// same triangles, on the same threads, in the same run.
//
//   demo_bake_bench [MAP.t3d] [--size N] [--threads N]     (default: the staged map, N = 64)
//
// Each bake does the same per-voxel work (three push-outs and the free-space test through our
// tree, then 255 segment tests); only the segment test differs. Prints segment tests per second,
// the ratios against our serial bake and against Embree, the FNV-1a checksum of each volume and
// how many voxels differ between ours and Embree's (edge cases: Embree has its own watertight
// rules, ours the remembered-hit shortcut). Our parallel bytes must equal our serial bytes.
#include "level/BspTree.h"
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

// The same bake with Embree's occlusion test for each segment, rows handed out to the threads.
std::uint64_t embreeBake(const Setup& s, RTCScene scene, int threads, std::vector<std::uint8_t>& out) {
    const std::size_t total = out.size(), row = std::size_t(s.n);
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> segments{0};
    auto work = [&] {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        std::uint64_t mine = 0;
        for (;;) {
            const std::size_t begin = next.fetch_add(row);
            if (begin >= total) break;
            for (std::size_t i = begin; i < begin + row && i < total; ++i) {
                vec3 p;
                int count = 0;
                if (pushedSample(s, i, p)) {
                    for (int k = 0; k < LIGHT_SAMPLE_COUNT; ++k) {
                        const vec3 q = s.light + s.offsets[k], d = q - p;
                        RTCRay ray;
                        ray.org_x = p.x, ray.org_y = p.y, ray.org_z = p.z;
                        ray.dir_x = d.x, ray.dir_y = d.y, ray.dir_z = d.z;
                        ray.tnear = 0, ray.tfar = 1, ray.time = 0;
                        ray.mask = ~0u, ray.id = 0, ray.flags = 0;
                        rtcOccluded1(scene, &context, &ray);
                        if (ray.tfar >= 0) ++count;
                    }
                    mine += LIGHT_SAMPLE_COUNT;
                }
                out[i] = std::uint8_t(count);
            }
        }
        segments += mine;
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    return segments;
}

}  // namespace

int main(int argc, char** argv) {
    const char* map = VELMO_STAGE_MAP;
    int n = 64, threads = lightBakeThreadCount();
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) n = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::atoi(argv[++i]);
        else map = argv[i];
    }
    if (n < 2 || threads < 1) {
        std::fprintf(stderr, "usage: demo_bake_bench [MAP.t3d] [--size N] [--threads N], N >= 2\n");
        return 2;
    }
    Model model;
    BspTree bsp;
    float lo[3], hi[3];
    if (!model.loadT3d(map, true, true, false, 256.0f) || !processLevel(model, bsp) ||
        !model.getBoundingBox(0, lo, hi))
        return 1;
    vec3 offsets[LIGHT_SAMPLE_COUNT];
    crtSeed(1);
    makeLightSampleOffsets(offsets);
    const Setup s{&bsp, vec3(lo[0], lo[1], lo[2]), vec3(hi[0], hi[1], hi[2]), vec3(0, 0, 0), offsets, n};
    const std::size_t total = std::size_t(n) * std::size_t(n) * std::size_t(n);

    std::uint64_t segments = 0;
    for (std::size_t i = 0; i < total; ++i) {
        vec3 p;
        if (pushedSample(s, i, p)) segments += LIGHT_SAMPLE_COUNT;
    }
    std::printf("map %s, %d^3 voxels, %llu segment tests, %d threads, %u BSP nodes\n", map, n,
                (unsigned long long)segments, threads, bsp.nodeCount());

    std::vector<std::uint8_t> serial(total), parallel(total), embree(total);
    bsp.lastHit = nullptr;
    double t0 = now();
    bakeLightVisibilitySerial(bsp, s.min, s.max, s.light, offsets, n, serial.data());
    const double serialTime = now() - t0;

    bsp.lastHit = nullptr;
    LightBakeOptions options;
    options.threads = threads;
    options.progress = false;
    t0 = now();
    bakeLightVisibility(bsp, s.min, s.max, s.light, offsets, n, parallel.data(), options);
    const double parallelTime = now() - t0;

    std::vector<float> vertices;
    collect(bsp.root, vertices);
    const unsigned triangles = unsigned(vertices.size() / 9);
    char config[64];
    std::snprintf(config, sizeof config, "threads=%d", threads);
    RTCDevice device = rtcNewDevice(config);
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
    t0 = now();
    rtcCommitScene(scene);
    const double embreeBuild = now() - t0;
    t0 = now();
    embreeBake(s, scene, threads, embree);
    const double embreeTime = now() - t0;
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);

    std::size_t differ = 0;
    for (std::size_t i = 0; i < total; ++i) differ += serial[i] != embree[i];
    const double m = 1e6;
    std::printf("ours, serial:        %8.3f s  %9.2f M segments/s  checksum %016llx\n", serialTime,
                double(segments) / serialTime / m, (unsigned long long)fnv1a(serial));
    std::printf("ours, %2d threads:    %8.3f s  %9.2f M segments/s  checksum %016llx  %s\n", threads, parallelTime,
                double(segments) / parallelTime / m, (unsigned long long)fnv1a(parallel),
                parallel == serial ? "bytes identical to serial" : "BYTES DIFFER FROM SERIAL");
    std::printf("Embree, %2d threads:  %8.3f s  %9.2f M segments/s  checksum %016llx  (scene build %.3f s)\n",
                threads, embreeTime, double(segments) / embreeTime / m, (unsigned long long)fnv1a(embree), embreeBuild);
    std::printf("ratio ours %d threads / ours serial: %.2fx\n", threads, serialTime / parallelTime);
    std::printf("ratio ours %d threads / Embree %d threads: %.2fx (above 1: ours faster)\n", threads, threads,
                embreeTime / parallelTime);
    std::printf("voxels where Embree's count differs from ours: %zu of %zu\n", differ, total);
    return parallel == serial ? 0 : 1;
}
