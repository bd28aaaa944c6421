// The light-visibility bake: the parallel bake gives the serial loop's bytes and remembered hit on
// any number of threads, and voxels in solid space or in full view of the light get 0 and 255.
#include "level/LightBake.h"
#include "tests/reference/ReferenceBake.h"

#include "LevelMaps.h"
#include "level/BspTree.h"
#include "level/LevelProcessing.h"
#include "level/Model.h"
#include "util/CrtRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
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

// A fast bake's threads and widest hit test (4, 8 or 16 lanes, each as far as the processor has them).
struct BakeCase {
    int threads, lanes;
};
// The serial tables: 1 and 4 threads on every lane width.
const std::vector<BakeCase> EVERY_WIDTH = {{1, 4}, {4, 4}, {1, 8}, {4, 8}, {1, 16}, {4, 16}};

// The fast bake gives the serial bytes and the serial final remembered hit in every case. Returns
// the serial bytes.
std::vector<std::uint8_t> expectSerialBytes(BspTree& bsp, const vec3& min, const vec3& max, const vec3& light,
                                            const vec3* offsets, int n,
                                            const std::vector<BakeCase>& cases = EVERY_WIDTH) {
    std::vector<std::uint8_t> serial(std::size_t(n) * n * n);
    bsp.lastHit = nullptr;
    bakeLightVisibilitySerial(bsp, min, max, light, offsets, n, serial.data());
    const BspTriangle* serialLast = bsp.lastHit;
    for (const BakeCase& bake : cases) {
        std::vector<std::uint8_t> fast(serial.size(), 0xAA);
        bsp.lastHit = nullptr;
        LightBakeOptions options;
        options.threads = bake.threads;
        options.progress = false;
        options.eightLanes = bake.lanes >= 8;
        options.sixteenLanes = bake.lanes >= 16;
        bakeLightVisibility(bsp, min, max, light, offsets, n, fast.data(), options);
        EXPECT_EQ(fast, serial) << bake.threads << " threads, at most " << bake.lanes << " lanes";
        EXPECT_EQ(bsp.lastHit, serialLast) << bake.threads << " threads, at most " << bake.lanes << " lanes";
    }
    return serial;
}

TEST(LightBake, EveryThreadCountGivesTheSerialBytesAndFinalRememberedHit) {
    Level level(2);
    ASSERT_GT(level.bsp.nodeCount(), level.model.indexCount / 3) << "a tree that splits triangles";
    vec3 offsets[LIGHT_SAMPLE_COUNT];
    crtSeed(1);
    makeLightSampleOffsets(offsets);
    // A light inside the corridor's first segment, where the beams and pillars cast shadows.
    const vec3 light(-100, 256, 0);
    const int n = 21;
    const std::vector<std::uint8_t> serial =
        expectSerialBytes(level.bsp, level.min, level.max, light, offsets, n, {{1, 16}, {2, 16}, {5, 16}, {16, 16}});
    int lit = 0, partly = 0;
    for (std::uint8_t b : serial) {
        lit += b == 255;
        partly += b > 0 && b < 255;
    }
    EXPECT_GT(lit, 0);
    EXPECT_GT(partly, 0);  // shadow edges: the remembered hit matters here
}

TEST(LightBake, ATreeOfThousandsOfNodesPreparedOnEveryTeamGivesTheSerialBytes) {
    // Enough nodes that the preparation splits the tree among the team: the preorder below its
    // first levels, the subtrees' bounds by whole subtrees, the nodes' own data in chunks. A node
    // placed or linked wrongly, or a subtree's bound taken before its children's, changes which
    // triangles the walk tests, and with the shadows of beams and pillars, the bytes.
    Level level(48);
    ASSERT_GT(level.bsp.nodeCount(), 4096u);
    vec3 offsets[LIGHT_SAMPLE_COUNT];
    crtSeed(11);
    makeLightSampleOffsets(offsets);
    const vec3 light(-100, 256, 0);
    // The whole corridor: the segments to the light cross pillars and beams all along it, so
    // nodes all over the tree are walked.
    const vec3 min = level.min, max = level.max;
    const int n = 13;
    const std::vector<std::uint8_t> serial =
        expectSerialBytes(level.bsp, min, max, light, offsets, n, {{2, 16}, {3, 16}, {6, 16}, {16, 16}});
    int partly = 0;
    for (std::uint8_t b : serial) partly += b > 0 && b < 255;
    EXPECT_GT(partly, 0);
}

TEST(LightBake, RunsStartingDeepInSolidSpaceGiveTheSerialBytes) {
    // The box reaches far beyond the corridor's walls: whole rows of voxels are solid and keep the
    // remembered hit of the open voxels before them, so the workers' guessed start states are
    // wrong for long stretches and the replay has to bake past them.
    Level level(2);
    vec3 offsets[LIGHT_SAMPLE_COUNT];
    crtSeed(3);
    makeLightSampleOffsets(offsets);
    const vec3 light(-100, 256, 0);
    const vec3 min = level.min - vec3(600, 600, 600), max = level.max + vec3(600, 600, 600);
    const int n = 33;
    expectSerialBytes(level.bsp, min, max, light, offsets, n, {{1, 16}, {3, 16}, {7, 16}});
}

TEST(LightBake, SamplerPushesAndClassifiesAsTheTree) {
    // Points all over the corridor and a little beyond it, on the grid of its planes (every 32 units, so
    // many lie exactly on planes and edges) and between: the flat copy moves each point to the
    // very float the tree's recursive push-out gives, and agrees on free space.
    Level level(2);
    const LightBakeSampler sampler(level.bsp);
    crtSeed(5);
    int moved = 0, free = 0, total = 0;
    for (int i = 0; i < 4000; ++i) {
        const bool onGrid = i % 2 == 0;
        float c[3];
        const float lo[3] = {level.min.x - 64, level.min.y - 64, level.min.z - 64};
        const float hi[3] = {level.max.x + 64, level.max.y + 64, level.max.z + 64};
        for (int k = 0; k < 3; ++k) {
            c[k] = lo[k] + float(crtRand()) / 32767.0f * (hi[k] - lo[k]);
            if (onGrid) c[k] = 32.0f * std::floor(c[k] / 32.0f);
        }
        const vec3 p(c[0], c[1], c[2]);
        vec3 tree = p, flat = p;
        for (float radius : {9.9f, 9.8f, 9.7f, 40.0f}) {
            const bool treeMoved = level.bsp.pushPointOut(tree, radius);
            sampler.pushPointOut(flat, radius);
            moved += treeMoved;
            ASSERT_EQ(std::memcmp(&tree, &flat, sizeof tree), 0) << p.x << " " << p.y << " " << p.z << " r " << radius;
        }
        ASSERT_EQ(sampler.isInFreeSpace(flat), level.bsp.isInFreeSpace(tree)) << p.x << " " << p.y << " " << p.z;
        free += level.bsp.isInFreeSpace(tree);
        ++total;
    }
    EXPECT_GT(moved, 100);
    EXPECT_GT(free, total / 10);
    EXPECT_LT(free, total - total / 10);
    // No tree: nothing moves, nothing is free.
    BspTree empty;
    const LightBakeSampler none(empty);
    vec3 q(1, 2, 3);
    none.pushPointOut(q, 9.9f);
    EXPECT_EQ(q.x, 1.0f);
    EXPECT_FALSE(none.isInFreeSpace(q));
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
        for (const auto& [threads, lanes] : {std::pair{1, 16}, std::pair{4, 16}, std::pair{1, 8}, std::pair{1, 4}}) {
            std::vector<std::uint8_t> fast(serial.size(), 0xAA);
            level.bsp.lastHit = nullptr;
            LightBakeOptions options;
            options.threads = threads;
            options.progress = false;
            options.eightLanes = lanes >= 8;
            options.sixteenLanes = lanes >= 16;
            bakeLightVisibility(level.bsp, t.min, t.max, t.light, offsets, n, fast.data(), options);
            EXPECT_EQ(fast, serial) << threads << " threads, at most " << lanes << " lanes";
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

TEST(LightBake, VoxelsInOneTrianglesShadowKeepItRemembered) {
    // A plate between the light and the voxels, all far enough from its diagonal that every
    // segment of a voxel meets the same one of its bottom face's two triangles: after the first
    // voxel that triangle blocks every segment, and it stays the remembered hit to the end.
    BspTree bsp;
    auto quad = [&](vec3 a, vec3 b, vec3 c, vec3 d) {  // facing (b - a) x (c - a)
        bsp.addTriangle(a, b, c, 0);
        bsp.addTriangle(a, c, d, 0);
    };
    quad(vec3(-1000, 0, -1000), vec3(1000, 0, -1000), vec3(1000, 0, 1000), vec3(-1000, 0, 1000));      // down
    quad(vec3(-1000, 10, -1000), vec3(-1000, 10, 1000), vec3(1000, 10, 1000), vec3(1000, 10, -1000));  // up
    bsp.build(3, 1, 0.001f);
    ASSERT_TRUE(bsp.isInFreeSpace(vec3(30, -200, -30)));
    vec3 offsets[LIGHT_SAMPLE_COUNT];
    crtSeed(3);
    makeLightSampleOffsets(offsets);
    const vec3 min(20, -300, -40), max(40, -100, -20), light(0, 200, 0);
    const int n = 4;
    // Every voxel is wholly blocked, and a triangle stays remembered at the end.
    for (std::uint8_t b : expectSerialBytes(bsp, min, max, light, offsets, n)) EXPECT_EQ(b, 0);
    EXPECT_NE(bsp.lastHit, nullptr);
}

// A closed room (map coordinates x in [roomMinX, roomMaxX], y and z in [-1000, 1000], walls
// facing in) with one more polygon in it, as T3D text with every number exact.
struct RoomWithPolygon {
    const char* what;
    float roomMinX, roomMaxX;
    vec3 origin, normal, textureU, textureV;
    std::vector<vec3> vertices;
    int size;       // the volume's size as the level tool bakes it
    int voxel[3];   // the voxel the fast bake once got wrong: baked with its neighbours
};

std::string exactT3d(const RoomWithPolygon& r) {
    std::string out = "Begin Map\nBegin Actor Class=Brush Name=Brush0\n    Begin Brush Name=Brush0\n       Begin PolyList\n";
    auto line = [&](const char* key, const vec3& v) {
        char text[200];
        std::snprintf(text, sizeof text, "        %-8s %+.17g,%+.17g,%+.17g\n", key, double(v.x), double(v.y), double(v.z));
        out += text;
    };
    auto polygon = [&](const char* texture, const vec3& o, const vec3& n, const vec3& u, const vec3& v,
                       const std::vector<vec3>& corners) {
        out += std::string("          Begin Polygon Texture=") + texture + " Flags=0\n";
        line("Origin", o);
        line("Normal", n);
        line("TextureU", u);
        line("TextureV", v);
        for (const vec3& c : corners) line("Vertex", c);
        out += "          End Polygon\n";
    };
    const float a = r.roomMaxX, b = r.roomMinX;
    polygon("Wall", vec3(a, 1000, -1000), vec3(0, 0, 1), vec3(0, -1, 0), vec3(-1, 0, 0),
            {vec3(a, 1000, -1000), vec3(a, -1000, -1000), vec3(b, -1000, -1000), vec3(b, 1000, -1000)});
    polygon("Wall", vec3(a, 1000, 1000), vec3(0, 0, -1), vec3(-1, 0, 0), vec3(0, -1, 0),
            {vec3(a, 1000, 1000), vec3(b, 1000, 1000), vec3(b, -1000, 1000), vec3(a, -1000, 1000)});
    polygon("Wall", vec3(a, 1000, -1000), vec3(-1, 0, 0), vec3(0, 0, 1), vec3(0, -1, 0),
            {vec3(a, 1000, -1000), vec3(a, 1000, 1000), vec3(a, -1000, 1000), vec3(a, -1000, -1000)});
    polygon("Wall", vec3(b, 1000, -1000), vec3(1, 0, 0), vec3(0, -1, 0), vec3(0, 0, 1),
            {vec3(b, 1000, -1000), vec3(b, -1000, -1000), vec3(b, -1000, 1000), vec3(b, 1000, 1000)});
    polygon("Wall", vec3(a, 1000, -1000), vec3(0, -1, 0), vec3(-1, 0, 0), vec3(0, 0, 1),
            {vec3(a, 1000, -1000), vec3(b, 1000, -1000), vec3(b, 1000, 1000), vec3(a, 1000, 1000)});
    polygon("Wall", vec3(a, -1000, -1000), vec3(0, 1, 0), vec3(0, 0, 1), vec3(-1, 0, 0),
            {vec3(a, -1000, -1000), vec3(a, -1000, 1000), vec3(b, -1000, 1000), vec3(b, -1000, -1000)});
    polygon("Thin", r.origin, r.normal, r.textureU, r.textureV, r.vertices);
    out += "       End PolyList\n    End Brush\nEnd Actor\nEnd Map\n";
    return out;
}

TEST(LightBake, LevelsAtTheRoundingLimitsGiveTheSerialBytes) {
    // Thin and sharp triangles whose float edge tests accept points well past their corners, as
    // the level tool bakes them (light at the origin, the level's box). Each level is baked over
    // a few voxels from the one named on, which starts exactly at that voxel's sample.
    const RoomWithPolygon rows[] = {
        // A 990 x 150 panel whose corner pokes 0.0026 through the wall at x = -1042: the split at
        // that wall leaves a sliver with a corner angle near 1e-6 rad.
        {"panel poking through a wall", -1042, 958, vec3(-50.30956268310546875f, 7.28597927093505859375f, 299),
         vec3(0, 0, 1), vec3(-0.987802445888519287109375f, -0.1557124555110931396484375f, 0),
         vec3(-0.1557124555110931396484375f, 0.987802445888519287109375f, 0),
         {vec3(-50.30956268310546875f, 7.28597927093505859375f, 299), vec3(-1042.0025634765625f, -149.039764404296875f, 299),
          vec3(-989.20147705078125f, -104.5770721435546875f, 299), vec3(-152.494293212890625f, 51.7486724853515625f, 299)},
         128, {64, 83, 63}},
        // A strip 818 long and 0.000105 wide.
        {"strip 818 x 0.000105", -1050, 950, vec3(-50.1642303466796875f, -1.107029438018798828125f, 270), vec3(0, 0, 1),
         vec3(-0.9893014430999755859375f, 0.1458852589130401611328125f, 0),
         vec3(0.1458852589130401611328125f, 0.9893014430999755859375f, 0),
         {vec3(-50.1642303466796875f, -1.107029438018798828125f, 270), vec3(-859.3583984375f, 118.21907806396484375f, 270),
          vec3(-859.3583984375f, 118.21918487548828125f, 270), vec3(-50.164215087890625f, -1.10692560672760009765625f, 270)},
         21, {10, 13, 10}},
    };
    vec3 offsets[LIGHT_SAMPLE_COUNT];
    crtSeed(1);
    makeLightSampleOffsets(offsets);
    for (const RoomWithPolygon& row : rows) {
        SCOPED_TRACE(row.what);
        TempFile map("exact", exactT3d(row));
        Model model;
        BspTree bsp;
        ASSERT_TRUE(model.loadT3d(map.path(), true, true, false, 256.0f));
        ASSERT_TRUE(processLevel(model, bsp));
        float lo[3], hi[3];
        model.getBoundingBox(0, lo, hi);
        const vec3 min(lo[0], lo[1], lo[2]), max(hi[0], hi[1], hi[2]);
        auto sampleOf = [&](int x, int y, int z) {
            return min + (vec3(float(x), float(y), float(z)) / float(row.size - 1)) * (max - min);
        };
        const int n = 4;
        const vec3 from = sampleOf(row.voxel[0], row.voxel[1], row.voxel[2]);
        const vec3 to = sampleOf(row.voxel[0] + n - 1, row.voxel[1] + n - 1, row.voxel[2] + n - 1);
        expectSerialBytes(bsp, from, to, vec3(0, 0, 0), offsets, n);
    }
}

TEST(LightBake, SegmentsWhoseTestedPointRoundsFarOffGiveTheSerialBytes) {
    // One triangle and one voxel (its sample at `sample`, not pushed, in free space), the light's
    // centre at `light`: findHit blocks that segment although it does not reach the triangle.
    struct Row {
        const char* what;
        vec3 corners[3], sample, light;
    };
    const Row rows[] = {
        // The segment runs within 4e-5 of the plane and ends 200 short of the triangle: the rounded
        // crossing parameter puts the tested point inside it (the targets near a node's plane).
        {"segment along the plane",
         {vec3(760.165588f, -480.846252f, 381.316345f), vec3(1076.03943f, -453.34021f, 209.656342f),
          vec3(809.506042f, -281.605591f, 37.9963226f)},
         vec3(303.11734f, -261.602386f, 209.121002f), vec3(592.423706f, -334.027893f, 210.389099f)},
        // A sliver 5.9e-5 wide and 600 long: its float edge tests accept a point 34 past its tip
        // (the evaluation's rounding, beyond that of the stored edge planes).
        {"34 past a sliver's tip",
         {vec3(211.505371f, 383.77066f, -102.618622f), vec3(806.11499f, 301.468964f, -102.618645f),
          vec3(806.11499f, 301.468903f, -102.618599f)},
         vec3(165.573654f, 355.277802f, -151.692856f), vec3(179.830032f, 405.580139f, -78.0814819f)},
        // Thinner still: 1.3e-5 wide, the point accepted 0.26 past the tip, in the sliver's plane.
        {"0.26 past a thinner sliver's tip",
         {vec3(-171.989029f, 74.9185562f, 118.863441f), vec3(523.955811f, -136.491241f, 118.863434f),
          vec3(523.955811f, -136.491241f, 118.863449f)},
         vec3(-195.870514f, 19.4658566f, 118.863449f), vec3(-163.515518f, 103.698181f, 118.863434f)},
        // Slivers whose rounded edge planes turn the wrong way at a corner (their three corner
        // determinants differ in sign): the float edge tests accept an unbounded strip, and the
        // tested point lies 1,380 from a sliver 58 long, and 266 from one 177 long.
        {"1,380 along a wrong-turned sliver's strip",
         {vec3(9.83101273f, 12.1198006f, 15.9573431f), vec3(3.19465685f, -27.1530647f, -26.5024338f),
          vec3(3.19465661f, -27.1530647f, -26.5024357f)},
         vec3(-138.411819f, 162.782104f, -1386.63855f), vec3(-245.663925f, -63.4285011f, -1390.99426f)},
        {"266 along another wrong-turned sliver's strip",
         {vec3(16.3568478f, 42.4862633f, -42.8635521f), vec3(137.01442f, -60.8265228f, 35.6797829f),
          vec3(137.01442f, -60.826519f, 35.6797791f)},
         vec3(-7.55891037f, -251.668869f, 181.725616f), vec3(326.083496f, -221.724106f, 145.59079f)},
    };
    vec3 offsets[LIGHT_SAMPLE_COUNT];
    crtSeed(1);
    makeLightSampleOffsets(offsets);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        BspTree bsp;
        bsp.addTriangle(row.corners[0], row.corners[1], row.corners[2], 0);
        bsp.build(3, 1, 0.001f);
        vec3 pushed = row.sample;
        ASSERT_FALSE(bsp.pushPointOut(pushed, 9.9f));
        ASSERT_TRUE(bsp.isInFreeSpace(row.sample));
        ASSERT_TRUE(bsp.isSegmentBlocked(row.sample, row.light)) << "the row no longer reaches the rounding";
        expectSerialBytes(bsp, row.sample, row.sample + vec3(1, 1, 1), row.light, offsets, 2);
        // A volume of no extent: all 64 voxels sample that point, so every group of a row that
        // finds its candidates together, whichever walk it takes, meets the segment.
        expectSerialBytes(bsp, row.sample, row.sample, row.light, offsets, 4);
    }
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
