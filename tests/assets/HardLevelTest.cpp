// The benchmarks' hard level: its quads at every scale, the level as the demo processes it (closed,
// deep tree, light in open space), and the light bake on it: the fast bake on one and on every
// thread gives the bytes of the plain serial bake.
#include "assets/HardLevelGenerator.h"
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
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

const vec3 LIGHT(0, 0, 0);

float length(const vec3& v) { return std::sqrt(dot(v, v)); }

TEST(HardLevelQuads, AreFlatFaceTheirNormalsAndGrowWithTheScale) {
    size_t one = 0;
    for (const auto& [scale, low, high] : {std::tuple{1, 1000.0, 1e9}, std::tuple{4, 3.8, 4.8}, std::tuple{16, 15.0, 20.0}}) {
        SCOPED_TRACE(scale);
        const std::vector<MapQuad> quads = buildHardLevelQuads(scale);
        if (scale == 1) one = quads.size();
        const double measure = scale == 1 ? double(quads.size()) : double(quads.size()) / double(one);
        EXPECT_GE(measure, low);
        EXPECT_LE(measure, high);
        for (size_t i = 0; i < quads.size(); i++) {
            const MapQuad& q = quads[i];
            const vec3 n = cross(q.corners[1] - q.corners[0], q.corners[2] - q.corners[0]);
            ASSERT_GT(length(n), 0.0f) << i;
            EXPECT_GT(dot(n / length(n), q.normal), 0.9999f) << "winding of quad " << i;
            EXPECT_LT(std::fabs(dot(q.corners[3] - q.corners[0], q.normal)), 1e-3f) << "flatness of quad " << i;
            EXPECT_LT(std::fabs(dot(q.textureU, q.normal)), 1e-5f) << i;
            EXPECT_LT(std::fabs(dot(q.textureV, q.normal)), 1e-5f) << i;
        }
    }
}

TEST(HardLevelQuads, OtherScalesAreRefused) {
    for (int scale : {0, -1, 2, 3, 8, 81}) {
        EXPECT_FALSE(isHardLevelScale(scale)) << scale;
        EXPECT_TRUE(buildHardLevelQuads(scale).empty()) << scale;
        EXPECT_TRUE(writeHardLevelT3d(scale).empty()) << scale;
    }
    EXPECT_EQ(writeHardLevelT3d(1), writeHardLevelT3d(1));
}

// The 1x level loaded from its text and processed as the demo processes a map.
class HardLevel : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string path = "hard_" + std::to_string(getpid()) + ".t3d";
        const std::string text = writeHardLevelT3d(1);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
        ASSERT_EQ(std::fclose(f), 0);
        model = new Model;
        const bool loaded = model->loadT3d(path.c_str(), true, true, false, 256.0f);
        std::remove(path.c_str());
        ASSERT_TRUE(loaded);
        loadedTriangles = model->indexCount / 3;
        bsp = new BspTree;
        ASSERT_TRUE(processLevel(*model, *bsp));
        float lo[3], hi[3];
        ASSERT_TRUE(model->getBoundingBox(0, lo, hi));
        min = vec3(lo[0], lo[1], lo[2]);
        max = vec3(hi[0], hi[1], hi[2]);
    }
    static void TearDownTestSuite() {
        delete bsp;
        delete model;
    }

    static Model* model;
    static BspTree* bsp;
    static unsigned loadedTriangles;
    static vec3 min, max;
};

Model* HardLevel::model = nullptr;
BspTree* HardLevel::bsp = nullptr;
unsigned HardLevel::loadedTriangles = 0;
vec3 HardLevel::min, HardLevel::max;

TEST_F(HardLevel, IsAClosedLevelWithADeepTreeAndTheLightInOpenSpace) {
    EXPECT_GE(loadedTriangles / 2, 1000u) << "quads";
    EXPECT_GE(bsp->depth(), 100u);
    EXPECT_GT(bsp->nodeCount(), loadedTriangles) << "the tree splits triangles";
    // The bake samples a ball of radius 50 around the light and pushes samples out by up to 9.9.
    EXPECT_TRUE(bsp->isInFreeSpace(LIGHT));
    for (const vec3& d : sphereDirections(200)) {
        EXPECT_TRUE(bsp->isInFreeSpace(LIGHT + d * 70.0f));
        // Closed: every ray from the light meets a wall inside the level's box.
        vec3 hit;
        const BspTriangle* t = nullptr;
        ASSERT_TRUE(bsp->intersects(LIGHT, LIGHT + d * 10000.0f, hit, t)) << d.x << ", " << d.y << ", " << d.z;
        EXPECT_TRUE(hit.x >= min.x - 0.01f && hit.y >= min.y - 0.01f && hit.z >= min.z - 0.01f &&
                    hit.x <= max.x + 0.01f && hit.y <= max.y + 0.01f && hit.z <= max.z + 0.01f);
    }
    // Outside the rooms is solid.
    for (const vec3& p : {vec3(0, -300, 0), vec3(0, 300, 0), max + vec3(10, 10, 10), vec3(288, 0, 200)})
        EXPECT_FALSE(bsp->isInFreeSpace(p)) << p.x << ", " << p.y << ", " << p.z;
}

TEST_F(HardLevel, FastBakeOnOneAndEveryThreadGivesTheSerialBytes) {
    vec3 offsets[LIGHT_SAMPLE_COUNT];
    crtSeed(1);
    makeLightSampleOffsets(offsets);
    const int n = 16;
    std::vector<std::uint8_t> serial(std::size_t(n) * n * n);
    bsp->lastHit = nullptr;
    bakeLightVisibilitySerial(*bsp, min, max, LIGHT, offsets, n, serial.data());
    const BspTriangle* serialLast = bsp->lastHit;
    int partly = 0;
    for (std::uint8_t b : serial) partly += b > 0 && b < 255;
    ASSERT_GT(partly, 10) << "shadow edges, where the remembered hit matters";

    // Four-lane tests (SSE2, every x86-64), eight-lane ones (where the processor has AVX) and
    // sixteen-lane ones (AVX-512).
    for (const auto& [threads, lanes] :
         {std::pair{1, 16}, std::pair{lightBakeThreadCount(), 16}, std::pair{1, 8}, std::pair{1, 4}}) {
        SCOPED_TRACE(threads);
        SCOPED_TRACE(std::to_string(lanes) + " lanes at most");
        std::vector<std::uint8_t> fast(serial.size(), 0xAA);
        bsp->lastHit = nullptr;
        LightBakeOptions options;
        options.threads = threads;
        options.progress = false;
        options.eightLanes = lanes >= 8;
        options.sixteenLanes = lanes >= 16;
        bakeLightVisibility(*bsp, min, max, LIGHT, offsets, n, fast.data(), options);
        EXPECT_EQ(fast, serial);
        EXPECT_EQ(bsp->lastHit, serialLast);
    }
}

}  // namespace
