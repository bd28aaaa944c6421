// The benchmarks' other generated levels (cells, terrain, tower, boxes): flat quads facing their
// normals, the same text on every run, closed around the light with the light's ball in open
// space, and the fast bake on one and on every thread giving the serial bake's bytes.
#include "assets/BenchLevelGenerator.h"
#include "tests/assets/SphereDirections.h"
#include "level/BspTree.h"
#include "level/LevelProcessing.h"
#include "level/LightBake.h"
#include "tests/reference/ReferenceBake.h"
#include "level/Model.h"
#include "util/CrtRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

float length(const vec3& v) { return std::sqrt(dot(v, v)); }

// The winding is checked by rebuilding the normal from the first three corners and comparing it
// with the stored one, so a quad listed the wrong way round gives a dot product near -1.
TEST(BenchLevels, QuadsAreFlatAndFaceTheirNormals) {
    ASSERT_EQ(benchLevelKinds().size(), 4u);
    for (const std::string& kind : benchLevelKinds()) {
        SCOPED_TRACE(kind);
        const std::vector<MapQuad> quads = buildBenchLevelQuads(kind);
        EXPECT_GE(quads.size(), 1000u);
        for (std::size_t i = 0; i < quads.size(); i++) {
            const MapQuad& q = quads[i];
            const vec3 n = cross(q.corners[1] - q.corners[0], q.corners[2] - q.corners[0]);
            // A fatal check, because the next line divides by this length and a quad with its
            // first three corners in line would give zero.
            ASSERT_GT(length(n), 0.0f) << i;
            // 0.9999 allows about 0.8 degrees between the two directions; a stored normal
            // noticeably shorter than one fails as well.
            EXPECT_GT(dot(n / length(n), q.normal), 0.9999f) << "winding of quad " << i;
            // The first three corners span the plane, so the fourth is the one that can leave it.
            EXPECT_LT(std::fabs(dot(q.corners[3] - q.corners[0], q.normal)), 1e-3f) << "flatness of quad " << i;
            EXPECT_LT(std::fabs(dot(q.textureU, q.normal)), 1e-5f) << i;
            EXPECT_LT(std::fabs(dot(q.textureV, q.normal)), 1e-5f) << i;
        }
        EXPECT_EQ(writeBenchLevelT3d(kind), writeBenchLevelT3d(kind));
    }
    EXPECT_TRUE(buildBenchLevelQuads("Hard1").empty());
    EXPECT_TRUE(writeBenchLevelT3d("").empty());
}

TEST(BenchLevels, AreClosedAroundTheLightAndBakeToTheSerialBytes) {
    const vec3 light(0, 0, 0);
    vec3 offsets[LIGHT_SAMPLE_COUNT];
    crtSeed(1);
    makeLightSampleOffsets(offsets);
    for (const std::string& kind : benchLevelKinds()) {
        SCOPED_TRACE(kind);
        // The process id keeps test processes that run side by side in one directory from
        // overwriting each other's file.
        const std::string path = "bench_level_" + std::to_string(getpid()) + ".t3d";
        const std::string text = writeBenchLevelT3d(kind);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
        ASSERT_EQ(std::fclose(f), 0);
        Model model;
        const bool loaded = model.loadT3d(path.c_str(), true, true, false, 256.0f);
        // Removed before the load is asserted, so a failed load leaves no file behind.
        std::remove(path.c_str());
        ASSERT_TRUE(loaded);
        BspTree bsp;
        ASSERT_TRUE(processLevel(model, bsp));
        float lo[3], hi[3];
        ASSERT_TRUE(model.getBoundingBox(0, lo, hi));
        const vec3 min(lo[0], lo[1], lo[2]), max(hi[0], hi[1], hi[2]);
        // The bake samples a ball of radius 50 around the light and pushes samples out by up to 9.9.
        EXPECT_TRUE(bsp.isInFreeSpace(light));
        // 70 units cover the 50 + 9.9 = 59.9 that the bake can reach, with about 10 to spare.
        for (const vec3& d : sphereDirections(200)) {
            EXPECT_TRUE(bsp.isInFreeSpace(light + d * 70.0f)) << d.x << ", " << d.y << ", " << d.z;
            vec3 hit;
            const BspTriangle* t = nullptr;
            ASSERT_TRUE(bsp.intersects(light, light + d * 100000.0f, hit, t)) << d.x << ", " << d.y << ", " << d.z;
            EXPECT_TRUE(hit.x >= min.x - 0.01f && hit.y >= min.y - 0.01f && hit.z >= min.z - 0.01f &&
                        hit.x <= max.x + 0.01f && hit.y <= max.y + 0.01f && hit.z <= max.z + 0.01f);
        }
        // Beyond the level's box the tree must answer solid, not open.
        EXPECT_FALSE(bsp.isInFreeSpace(max + vec3(10, 10, 10)));

        const int n = 12;
        std::vector<std::uint8_t> serial(std::size_t(n) * n * n);
        // Cleared before the serial bake and again before each fast one, so that no bake starts
        // from a hit left by earlier queries.
        bsp.lastHit = nullptr;
        bakeLightVisibilitySerial(bsp, min, max, light, offsets, n, serial.data());
        int partly = 0, open = 0;
        // A byte strictly between 0 and 255 counts in both totals, a 255 in `open` alone.
        for (std::uint8_t b : serial) partly += b > 0 && b < 255, open += b > 0;
        EXPECT_GT(open, 0);
        EXPECT_GT(partly, 0) << "shadow edges";
        for (int threads : {1, 4}) {
            // The 0xAA fill makes a cell the bake skipped show up as a difference, unless the
            // serial result happens to be 0xAA there.
            std::vector<std::uint8_t> fast(serial.size(), 0xAA);
            bsp.lastHit = nullptr;
            LightBakeOptions options;
            options.threads = threads;
            options.progress = false;
            bakeLightVisibility(bsp, min, max, light, offsets, n, fast.data(), options);
            EXPECT_EQ(fast, serial) << threads << " threads";
        }
    }
}

}  // namespace
