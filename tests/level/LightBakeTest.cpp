// The light-visibility bake: the parallel bake gives the serial loop's bytes and remembered hit on
// any number of threads, and voxels in solid space or in full view of the light get 0 and 255.
#include "level/LightBake.h"

#include "LevelMaps.h"
#include "level/BspTree.h"
#include "level/LevelProcessing.h"
#include "level/Model.h"
#include "util/CrtRandom.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Level {
    Model model;
    BspTree bsp;
    vec3 min, max;
    explicit Level(int segments) {
        TempFile map("bake", writeT3d(makeCorridor(segments), true));
        EXPECT_TRUE(model.loadT3d(map.path(), true, true, false, 256.0f));
        EXPECT_TRUE(processLevel(model, bsp));
        float lo[3], hi[3];
        model.getBoundingBox(0, lo, hi);
        min = vec3(lo[0], lo[1], lo[2]);
        max = vec3(hi[0], hi[1], hi[2]);
    }
};

TEST(LightBake, EveryThreadCountGivesTheSerialBytesAndFinalRememberedHit) {
    Level level(2);
    ASSERT_GT(level.bsp.nodeCount(), level.model.indexCount / 3) << "a tree that splits triangles";
    vec3 offsets[LIGHT_SAMPLE_COUNT];
    crtSeed(1);
    makeLightSampleOffsets(offsets);
    // A light inside the corridor's first segment, where the beams and pillars cast shadows.
    const vec3 light(-100, 256, 0);
    const int n = 21;
    std::vector<std::uint8_t> serial(std::size_t(n) * n * n);
    level.bsp.lastHit = nullptr;
    bakeLightVisibilitySerial(level.bsp, level.min, level.max, light, offsets, n, serial.data());
    const BspTriangle* serialLast = level.bsp.lastHit;
    int lit = 0, partly = 0;
    for (std::uint8_t b : serial) {
        lit += b == 255;
        partly += b > 0 && b < 255;
    }
    ASSERT_GT(lit, 0);
    ASSERT_GT(partly, 0);  // shadow edges: the remembered hit matters here

    for (int threads : {1, 2, 5, 16}) {
        SCOPED_TRACE(threads);
        std::vector<std::uint8_t> parallel(serial.size(), 0xAA);
        level.bsp.lastHit = nullptr;
        LightBakeOptions options;
        options.threads = threads;
        options.progress = false;
        bakeLightVisibility(level.bsp, level.min, level.max, light, offsets, n, parallel.data(), options);
        EXPECT_EQ(parallel, serial);
        EXPECT_EQ(level.bsp.lastHit, serialLast);
    }
}

TEST(LightBake, SegmentsLyingInTheTreesPlanesGiveTheSerialBytes) {
    // Samples and targets exactly on (or within rounding of) the planes of pillars, beams and the
    // floor, where the crossing test of a segment along a plane is decided by rounding alone.
    Level level(2);
    vec3 offsets[LIGHT_SAMPLE_COUNT];
    crtSeed(1);
    makeLightSampleOffsets(offsets);
    struct Case {
        const char* what;
        vec3 light, min, max;
    };
    const Case cases[] = {
        // The pillar of segment 0 has its face at x = -384; voxels every 16 along x hit that plane.
        {"target 7 on a pillar's plane", vec3(-384 - offsets[7].x, 256, -150), vec3(-448, 200, -100), vec3(-320, 328, 28)},
        // The beam of segment 0 has its side at x = -96; offset 0 is the light's centre.
        {"the light's centre on a beam's plane", vec3(-96, 300, 0), vec3(-160, 256, -64), vec3(-32, 384, 64)},
        {"target 3 on the floor's plane", vec3(100, -offsets[3].y, 0), vec3(36, 0, -64), vec3(164, 128, 64)},
    };
    const int n = 9;
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        std::vector<std::uint8_t> serial(std::size_t(n) * n * n);
        level.bsp.lastHit = nullptr;
        bakeLightVisibilitySerial(level.bsp, t.min, t.max, t.light, offsets, n, serial.data());
        for (const auto& [threads, eightLanes] : {std::pair{1, true}, std::pair{4, true}, std::pair{1, false}}) {
            std::vector<std::uint8_t> fast(serial.size(), 0xAA);
            level.bsp.lastHit = nullptr;
            LightBakeOptions options;
            options.threads = threads;
            options.progress = false;
            options.eightLanes = eightLanes;
            bakeLightVisibility(level.bsp, t.min, t.max, t.light, offsets, n, fast.data(), options);
            EXPECT_EQ(fast, serial) << threads << " threads, " << (eightLanes ? "eight" : "four") << " lanes";
        }
    }
}

TEST(LightBake, StartsFromTheTreesRememberedHit) {
    // The serial loop's first voxel sees the tree's lastHit; the parallel bake must too.
    Level level(1);
    vec3 offsets[LIGHT_SAMPLE_COUNT];
    crtSeed(7);
    makeLightSampleOffsets(offsets);
    const vec3 light(0, 256, 0);
    const int n = 9;
    for (unsigned t = 0; t < level.bsp.nodeCount() && t < 40; t += 13) {
        // Some triangle of the tree as the remembered one.
        const BspNode* node = level.bsp.root;
        for (unsigned k = 0; k < t && (node->front || node->back); ++k) node = node->front ? node->front : node->back;
        std::vector<std::uint8_t> serial(std::size_t(n) * n * n), parallel(serial.size());
        level.bsp.lastHit = &node->triangle;
        bakeLightVisibilitySerial(level.bsp, level.min, level.max, light, offsets, n, serial.data());
        level.bsp.lastHit = &node->triangle;
        LightBakeOptions options;
        options.threads = 4;
        options.progress = false;
        bakeLightVisibility(level.bsp, level.min, level.max, light, offsets, n, parallel.data(), options);
        EXPECT_EQ(parallel, serial) << t;
    }
}

TEST(LightBake, SolidVoxelsStoreZeroAndFullViewStores255) {
    // One floor triangle facing up: below it is solid, above it open with a clear view of the light.
    BspTree bsp;
    bsp.addTriangle(vec3(-1000, 0, -1000), vec3(-1000, 0, 1000), vec3(1000, 0, 1000), 0);
    bsp.addTriangle(vec3(-1000, 0, -1000), vec3(1000, 0, 1000), vec3(1000, 0, -1000), 0);
    bsp.build(3, 1, 0.001f);
    ASSERT_TRUE(bsp.isInFreeSpace(vec3(0, 10, 0)));
    vec3 offsets[LIGHT_SAMPLE_COUNT];
    crtSeed(1);
    makeLightSampleOffsets(offsets);
    std::uint8_t out[8] = {};
    LightBakeOptions options;
    options.progress = false;
    // Voxels at y = -300 (solid) and y = +300 (open), the light at y = 200 well above the floor.
    bakeLightVisibility(bsp, vec3(-10, -300, -10), vec3(10, 300, 10), vec3(0, 200, 0), offsets, 2, out, options);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], (i / 2) % 2 ? 255 : 0) << i;
}

TEST(LightBake, OffsetsAreTheCentreThenPointsInTheBall) {
    vec3 offsets[LIGHT_SAMPLE_COUNT];
    crtSeed(1);
    makeLightSampleOffsets(offsets);
    EXPECT_EQ(offsets[0].x, 0.0f);
    // The first candidate (41, 18467, 6334) lies outside the ball and is dropped with its three
    // draws; the second (26500, 19169, 15724) is offset 1.
    const float scale = 2.0f / 32767.0f;
    EXPECT_EQ(offsets[1].x, (26500 * scale - 1) * 50.0f);
    EXPECT_EQ(offsets[1].y, (19169 * scale - 1) * 50.0f);
    EXPECT_EQ(offsets[1].z, (15724 * scale - 1) * 50.0f);
    for (const vec3& o : offsets) EXPECT_LE(o.x * o.x + o.y * o.y + o.z * o.z, 2500.0f * 1.0001f);
}

}  // namespace
