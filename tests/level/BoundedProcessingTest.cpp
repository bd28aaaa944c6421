// Level processing ends on every input: levels whose positions lie closer together than the
// junction tolerance (0.01), where splitting at every junction would never end, are processed in
// bounded memory and time into a bounded number of triangles. Each level runs in a child with a
// memory and a time limit.
#include "ChildProcess.h"
#include "LevelMaps.h"
#include "level/BspTree.h"
#include "level/LevelAsset.h"
#include "level/LevelProcessing.h"
#include "level/LightBake.h"
#include "level/Model.h"
#include "tests/reference/ReferenceBake.h"
#include "tests/reference/ReferenceModel.h"
#include "util/CrtRandom.h"
#include "util/ErrorMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const unsigned long long MEMORY_LIMIT = 512ull << 20;
const unsigned TIME_LIMIT = 60;

// A polygon from vertices in map coordinates (as a T3D file holds them): writeT3d writes model
// (x, y, z) as (-x, -z, y), so map (X, Y, Z) is model (-X, Z, -Y).
MapPolygon mapPolygon(const std::vector<vec3>& mapVertices, const char* texture = "Wall") {
    MapPolygon p;
    p.texture = texture;
    for (const vec3& v : mapVertices) p.vertices.push_back(vec3(-v.x, v.z, -v.y));
    const vec3 a = p.vertices[1] - p.vertices[0], b = p.vertices[2] - p.vertices[0];
    p.origin = p.vertices[0];
    p.normal = normalize(cross(a, b));
    p.textureU = normalize(a);
    p.textureV = normalize(cross(p.normal, a));
    return p;
}

// A closed room 1000 across with a floating box `size` across inside it.
std::vector<MapPolygon> roomWithTinyBox(float size) {
    std::vector<MapPolygon> map;
    addBoxFaces(map, vec3(-500, -500, -500), vec3(500, 500, 500), true, 1, 1, "Wall");
    const vec3 at(37.25f, -120.5f, 210.75f);
    addBoxFaces(map, at, at + vec3(size, size, size), false, 1, 1, "Box");
    return map;
}

// One polygon of n vertices on a circle, each 373/1000 of a turn after the one before: a star
// whose fan triangles overlap each other many times over.
std::vector<MapPolygon> selfOverlappingPolygon(int n) {
    std::vector<vec3> vertices;
    for (int i = 0; i < n; i++) {
        const double a = 2 * 3.14159265358979 * double((i * 373) % n) / double(n);
        const double r = 300 + 7 * std::sin(double(i));
        vertices.push_back(vec3(float(r * std::cos(a)), float(r * std::sin(a)), 64));
    }
    return {mapPolygon(vertices)};
}

// n triangles, each from a corner far out to two corners drawn in a disc `across` wide at the
// origin: many positions closer together than the tolerance.
std::vector<MapPolygon> cluster(int n, float across, unsigned seed) {
    std::vector<MapPolygon> out;
    unsigned x = seed * 2654435761u;
    auto rnd = [&]() { x = x * 1664525u + 1013904223u; return float(x >> 8) / 16777216.0f; };
    for (int i = 0; i < n; i++) {
        std::vector<vec3> v;
        v.push_back(vec3(100 * std::cos(float(i)), 100 * std::sin(float(i)), 0));
        for (int k = 0; k < 2; k++) v.push_back(vec3(across * (rnd() - 0.5f), across * (rnd() - 0.5f), 0));
        out.push_back(mapPolygon(v));
    }
    return out;
}

// A polygon of n vertices going twice round a circle, the second time `offset` further out.
std::vector<MapPolygon> loopTwice(int n, float offset) {
    std::vector<vec3> vertices;
    for (int i = 0; i < n; i++) {
        const double a = 2 * 3.14159265358979 * double(2 * i) / double(n);
        const double r = 300 + (i >= n / 2 ? offset : 0);
        vertices.push_back(vec3(float(r * std::cos(a)), float(r * std::sin(a)), 64));
    }
    return {mapPolygon(vertices)};
}

// Two polygons meeting along an edge `length` long: the lower one has a vertex in the middle of
// the edge, the upper one a vertex `apart` from it, in direction `angle` (radians from the edge).
std::vector<MapPolygon> nearCoincidentPair(float length, float apart, float angle) {
    const float h = length / 4, m = length / 2;
    const vec3 p(m + apart * std::cos(angle), apart * std::sin(angle), 0);
    return {mapPolygon({vec3(0, 0, 0), vec3(0, -h, 0), vec3(length, -h, 0), vec3(length, 0, 0), vec3(m, 0, 0)}),
            mapPolygon({vec3(0, 0, 0), p, vec3(length, 0, 0), vec3(length, h, 0), vec3(0, h, 0)})};
}

// Loads the map as the demo does, up to the input of the junction removal.
bool loadForJunctions(const char* path, Model& model) {
    return model.loadT3d(path, true, true, false, 256.0f) && prepareLevelStreams(model);
}

// The model's streams, index count and batches as bytes.
std::string modelBytes(const Model& m) {
    std::string out(reinterpret_cast<const char*>(&m.indexCount), sizeof m.indexCount);
    for (unsigned s = 0; s < m.streamCount(); s++) {
        const Stream& st = m.stream(int(s));
        out.append(reinterpret_cast<const char*>(st.data), size_t(st.nValues) * st.nComponents * sizeof(float));
        out.append(reinterpret_cast<const char*>(st.indices), size_t(m.indexCount) * sizeof(unsigned));
    }
    for (unsigned b = 0; b < m.batchCount(); b++) out.append(reinterpret_cast<const char*>(&m.batch(int(b))), sizeof(Batch));
    return out;
}

TEST(BoundedProcessing, LevelsWithPositionsCloserThanTheToleranceEnd) {
    struct Case {
        std::string what;
        std::vector<MapPolygon> map;
    };
    std::vector<Case> cases = {
        {"a room 1000 across with a box 0.006 across", roomWithTinyBox(0.006f)},
        {"a room 1000 across with a box 0.003 across", roomWithTinyBox(0.003f)},
        // Two polygons cut from a real map, written out as rows: corners 0.0073 apart.
        {"two polygons with corners 0.0073 apart",
         {mapPolygon({vec3(-1533.086792f, -1490.113647f, -1014.402588f), vec3(-1400.589600f, -1296.556763f, -1014.402588f),
                      vec3(-1558.192261f, -1194.654175f, -941.057617f), vec3(-1689.934570f, -1387.108887f, -941.057617f)}),
          mapPolygon({vec3(-1532.949219f, -1490.551392f, -1047.406006f), vec3(-1533.086792f, -1490.113647f, -1014.395264f),
                      vec3(-1689.932373f, -1387.105469f, -941.050049f), vec3(-1691.436523f, -1387.244751f, -1047.406006f)})}},
        {"a coplanar polygon of 1,000 vertices going round twice, 0.008 apart", loopTwice(1000, 0.008f)},
        {"the same 0.004 apart (the plain removal ends)", loopTwice(1000, 0.004f)},
        {"a star polygon of 1,000 vertices (the plain removal ends)", selfOverlappingPolygon(1000)},
        {"20 triangles with corners in a disc 0.01 across", cluster(20, 0.01f, 1)},
        {"60 triangles with corners in a disc 0.02 across", cluster(60, 0.02f, 2)},
        {"150 triangles with corners in a disc 0.005 across", cluster(150, 0.005f, 4)},
    };
    for (float apart : {0.005f, 0.008f, 0.012f}) {
        for (float length : {30.0f, 230.0f, 2000.0f}) {
            for (float angle : {0.3f, 1.5f, 2.6f, -0.7f}) {
                char what[120];
                std::snprintf(what, sizeof what, "vertices %g apart at %g rad on an edge %g long", double(apart),
                              double(angle), double(length));
                cases.push_back({what, nearCoincidentPair(length, apart, angle)});
            }
        }
    }
    bool someEndless = false, someEnding = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written here: a child killed by its limit removes nothing.
        const TempFile file("bounded", writeT3d(c.map, true));
        // The bounded removal: the level is processed, into at most 2k + 1 triangles for every
        // loaded one, k being the level's position count; the bytes and the report come back.
        const ChildResult bounded = runInLimitedChild(
            [&]() -> std::string {
                Model model;
                if (!loadForJunctions(file.path(), model)) return "not loaded";
                const unsigned loaded = model.indexCount / 3;
                model.optimizeStream(0);
                const unsigned positions = model.stream(0).nValues;
                JunctionReport report;
                model.removeTJunctions(&report);
                if (model.indexCount / 3 > loaded * (2 * positions + 1)) return "too many triangles";
                return std::string(report.repeatsRefused + report.budgetRefused ? "R" : "A") + modelBytes(model);
            },
            MEMORY_LIMIT, TIME_LIMIT);
        ASSERT_TRUE(bounded.finished) << bounded.how;
        ASSERT_TRUE(!bounded.text.empty() && (bounded.text[0] == 'R' || bounded.text[0] == 'A')) << bounded.text;
        // The plain removal in a small limit: where it ends, the bounded one refused nothing and
        // gave the same bytes; where it does not, the bounded one said so. (Only where the child's
        // memory can be limited: the plain removal grows without bound.)
        if (!childMemoryIsLimited()) continue;
        const ChildResult plain = runInLimitedChild(
            [&]() -> std::string {
                Model model;
                if (!loadForJunctions(file.path(), model)) return "not loaded";
                removeTJunctionsReference(model);
                return "A" + modelBytes(model);
            },
            64ull << 20, 20);
        if (plain.finished && plain.text.compare(0, 1, "A") == 0) {
            someEnding = true;
            EXPECT_TRUE(plain.text == bounded.text) << "different from the plain removal";
        } else {
            someEndless = true;
            EXPECT_EQ(bounded.text[0], 'R') << "the plain removal did not end (" << plain.how << "), nothing was refused";
        }
    }
    if (childMemoryIsLimited()) {
        EXPECT_TRUE(someEndless && someEnding) << "the table has levels of both kinds";
    }
}

// A K x K grid of 16-unit floor quads at height h, facing up: every triangle on one plane, so the
// tree is a chain as long as the triangle count.
void buildCoplanarGrid(BspTree& tree, int k, float h) {
    for (int i = 0; i < k; i++) {
        for (int j = 0; j < k; j++) {
            const vec3 o(16 * float(i), h, 16 * float(j));
            tree.addTriangle(o, o + vec3(0, 0, 16), o + vec3(16, 0, 0), 0);
            tree.addTriangle(o + vec3(16, 0, 0), o + vec3(0, 0, 16), o + vec3(16, 0, 16), 0);
        }
    }
    tree.build(LEVEL_BSP_SPLIT_COST, LEVEL_BSP_BALANCE_COST, LEVEL_BSP_EPSILON, 2);
}

// A K x K grid of 16-unit floor quads at one height: every triangle on one plane, so the tree is a
// chain as long as the triangle count. It is built, walked and freed on a thread with a 1 MB stack.
// The pieces of the loaded triangles are split on the processing's threads once a level has a
// few thousand of them: the bytes and the report (refusals and where the first one was) must be
// those of one thread for every count, and where the plain removal ends, its bytes.
TEST(BoundedProcessing, JunctionRemovalIsTheSameOnEveryThreadCount) {
    struct Case {
        const char* what;
        std::vector<MapPolygon> map;
        bool refusals;   // positions closer than the tolerance: some splits are refused
        bool plain;      // compared with the plain removal too (which ends on it, in reasonable time)
    };
    std::vector<MapPolygon> corridor = makeCorridor(40);
    // The same corridor with clusters of positions closer than the tolerance in it, one near the
    // start of the list and one at its end, so refusals come from several members' families.
    std::vector<MapPolygon> withClusters = cluster(40, 0.01f, 3);
    withClusters.insert(withClusters.end(), corridor.begin(), corridor.end());
    for (const MapPolygon& p : cluster(30, 0.005f, 5)) withClusters.push_back(p);
    std::vector<Case> cases = {{"a corridor of 40 segments", corridor, false, true},
                               {"the corridor with two clusters of close positions", withClusters, true, false},
                               // Positions enough for the team to build their index side by side.
                               {"a corridor of 420 segments", makeCorridor(420), false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFile file("threads", writeT3d(c.map, true));
        std::string first;
        JunctionReport firstReport;
        for (int threads : {1, 2, 3, 8}) {
            SCOPED_TRACE(threads);
            Model model;
            ASSERT_TRUE(loadForJunctions(file.path(), model));
            ASSERT_GE(model.indexCount / 3, 2048u) << "enough loaded triangles for the team";
            if (std::string(c.what) == "a corridor of 420 segments") {
                Model welded;
                ASSERT_TRUE(loadForJunctions(file.path(), welded));
                welded.optimizeStream(0);
                ASSERT_GE(welded.stream(0).nValues, 16384u) << "enough positions for the team's index";
            }
            JunctionReport report;
            model.removeTJunctions(&report, threads);
            const std::string bytes = modelBytes(model);
            if (threads == 1) {
                first = bytes;
                firstReport = report;
                EXPECT_EQ(report.repeatsRefused + report.budgetRefused > 0, c.refusals);
                if (c.plain) {
                    Model plain;
                    ASSERT_TRUE(loadForJunctions(file.path(), plain));
                    removeTJunctionsReference(plain);
                    EXPECT_TRUE(modelBytes(plain) == bytes) << "different from the plain removal";
                }
                continue;
            }
            EXPECT_TRUE(bytes == first) << "different from one thread's";
            EXPECT_EQ(report.repeatsRefused, firstReport.repeatsRefused);
            EXPECT_EQ(report.budgetRefused, firstReport.budgetRefused);
            for (int k = 0; k < 3; k++) EXPECT_EQ(report.place[k], firstReport.place[k]);
        }
    }
}

TEST(BoundedProcessing, CoplanarGridTreeIsBuiltAndWalkedOnASmallStack) {
    for (int k : {16, 64, 128, 256}) {
        const unsigned triangles = unsigned(2 * k * k);
        SCOPED_TRACE(std::to_string(triangles) + " triangles");
        const ChildResult r = runInLimitedChild(
            [&]() -> std::string {
                const float h = 32;
                BspTree tree;
                buildCoplanarGrid(tree, k, h);
                std::string wrong;
                if (tree.nodeCount() != triangles || tree.depth() != triangles) wrong += " not a chain of every triangle;";
                // Down through the middle of the last quad and of the first: the chain is walked
                // to its end before the hit.
                const float far = 16 * float(k) - 8;
                for (const vec3& at : {vec3(far, 0, far), vec3(8, 0, 8)}) {
                    vec3 hit;
                    const BspTriangle* tri = nullptr;
                    if (!tree.intersects(at + vec3(0, 100, 0), at, hit, tri) || hit.y != h) wrong += " missed the floor;";
                    tree.lastHit = nullptr;
                    if (!tree.isSegmentBlocked(at + vec3(0, 100, 0), at)) wrong += " not blocked;";
                    if (tree.isSegmentBlocked(at + vec3(0, 100, 0), at + vec3(0, 50, 0))) wrong += " blocked above;";
                    vec3 p = at + vec3(0, h + 5, 0);
                    if (!tree.pushPointOut(p, 20) || p.y != h + 20) wrong += " not pushed out;";
                    if (!tree.isInFreeSpace(at + vec3(0, h + 1, 0)) || tree.isInFreeSpace(at)) wrong += " wrong side;";
                }
                return wrong;
            },
            MEMORY_LIMIT, TIME_LIMIT, 1 << 20);
        ASSERT_TRUE(r.finished) << r.how;
        EXPECT_EQ(r.text, "");
    }
}

// The bake walks that chain too: a volume above the floor of an 8,192-triangle grid, baked with
// the caller's thread on a 256 KiB stack, gives the serial bake's bytes. (Small enough for the
// serial bake, which walks the chain for every segment, to stay quick under the sanitizers.)
TEST(BoundedProcessing, CoplanarGridIsBakedOnASmallStackAsTheSerialBake) {
    const ChildResult r = runInLimitedChild(
        []() -> std::string {
            BspTree tree;
            buildCoplanarGrid(tree, 64, 32);
            vec3 offsets[LIGHT_SAMPLE_COUNT];
            crtSeed(1);
            makeLightSampleOffsets(offsets);
            // The light below the floor and beside the grid: segments from above cross the
            // floor's plane, inside the grid (blocked, after the chain is walked) or beside it.
            const vec3 light(-100, 0, 40), min(0, 33, 0), max(64, 97, 64);
            const int n = 2;
            std::vector<std::uint8_t> serial(std::size_t(n * n * n)), fast(serial.size(), 0xAA);
            tree.lastHit = nullptr;
            bakeLightVisibilitySerial(tree, min, max, light, offsets, n, serial.data());
            tree.lastHit = nullptr;
            LightBakeOptions options;
            options.threads = 2;
            options.progress = false;
            bakeLightVisibility(tree, min, max, light, offsets, n, fast.data(), options);
            if (std::count(serial.begin(), serial.end(), 255) == 0 || std::count(serial.begin(), serial.end(), 255) == int(serial.size()))
                return "not a volume in light and shadow";
            return fast == serial ? "" : "not the serial bake's bytes";
        },
        MEMORY_LIMIT, TIME_LIMIT, 256 << 10);
    ASSERT_TRUE(r.finished) << r.how;
    EXPECT_EQ(r.text, "");
}

// Out of memory anywhere in loading or processing a level: the level loads, or one message names
// the map and what ran out, never an abort. The child gets ever more memory above what it uses.
std::string lastMessage;

TEST(BoundedProcessing, OutOfMemoryInLoadingOrProcessingIsAMessage) {
    if (!childMemoryIsLimited()) GTEST_SKIP() << "the child's memory can't be limited here";
    const TempFile file("memory", writeT3d(makeCorridor(24), true));
    std::vector<std::string> seen;
    for (unsigned long long extra = 0; extra <= (64ull << 20); extra += 256ull << 10) {
        SCOPED_TRACE(std::to_string(extra >> 10) + " KiB");
        const ChildResult r = runInLimitedChild(
            [&]() -> std::string {
                setErrorMessageHandler([](const char* text) { lastMessage = text; });
                Model model;
                BspTree bsp;
                LevelAssetInfo info;
                switch (loadLevelAsset(file.path(), file.path(), T3dLoadOptions(), model, bsp, info, 4)) {
                case LEVEL_ASSET_LOADED: return "loaded";
                case LEVEL_ASSET_UNREADABLE: return lastMessage;
                case LEVEL_ASSET_UNPROCESSED: return "unprocessed";
                }
                return "?";
            },
            extra, TIME_LIMIT);
        ASSERT_TRUE(r.finished) << r.how;
        if (r.text == "loaded") break;
        EXPECT_NE(r.text.find(std::string("\"") + file.path() + "\": not enough memory"), std::string::npos) << r.text;
        seen.push_back(r.text.substr(0, r.text.find('"')));
    }
    // A test process that already holds much free memory (after other tests) passes it on to the
    // child, which then never runs short.
    if (seen.empty()) GTEST_SKIP() << "the child loads the level within the memory it starts with";
    // The limits reach from reading to the processing's steps.
    for (const char* kind : {"Couldn't load ", "Couldn't process "}) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), kind), seen.end()) << kind;
    }
}

// A long processing shows its step on stderr, as the bake shows its progress; a short one shows
// nothing. (The wait before the line is an option, so the test needs no long level.)
TEST(BoundedProcessing, LongProcessingShowsItsStepOnStderr) {
    const TempFile file("progress", writeT3d(makeCorridor(2), true));
    for (double after : {0.0, 1.0}) {
        SCOPED_TRACE(after);
        const ChildResult r = runInLimitedChild(
            [&]() -> std::string {
                const std::string log = std::string(file.path()) + ".log";
                if (!std::freopen(log.c_str(), "w", stderr)) return "no log";
                Model fresh;
                if (!fresh.loadT3d(file.path(), true, true, false, 256.0f)) return "not loaded";
                BspTree bsp;
                LevelProcessingOptions options;
                options.threads = 1;
                options.progressAfter = after;
                std::string error;
                if (processLevel(fresh, bsp, "Corridor.t3d", options, error) != LEVEL_PROCESSED) return error;
                std::fflush(stderr);
                std::string text;
                if (std::FILE* f = std::fopen(log.c_str(), "rb")) {
                    char buffer[4096];
                    text.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
                    std::fclose(f);
                }
                std::remove(log.c_str());
                return text;
            },
            MEMORY_LIMIT, TIME_LIMIT);
        ASSERT_TRUE(r.finished) << r.how;
        if (after == 0) {
            EXPECT_EQ(r.text.rfind("\rProcessing \"Corridor.t3d\": ", 0), 0u) << r.text;
            EXPECT_NE(r.text.find("\rProcessing \"Corridor.t3d\": done in "), std::string::npos) << r.text;
            EXPECT_EQ(r.text.back(), '\n');
        } else {
            EXPECT_EQ(r.text, "") << "a level processed in well under a second";
        }
    }
}

}  // namespace
