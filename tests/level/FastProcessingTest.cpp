// The fast level processing against the reference algorithms it replaces: the BSP build (for
// several thread counts), the weld, T-junction removal and the quicksort that regroups batches
// must give the same results bit for bit, on generated levels and on sorted and degenerate input.
#include "LevelMaps.h"
#include "level/BspTree.h"
#include "tests/reference/ReferenceBsp.h"
#include "tests/reference/ReferenceModel.h"
#include "level/LevelProcessing.h"
#include "level/Model.h"
#include "level/Quicksort.h"
#include "level/SplitterSearch.h"
#include "level/WorkerPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Loads a map as the demo does, up to the flat tangent frames (the input of the tree and of the
// junction removal).
void loadLevel(const std::vector<MapPolygon>& map, Model& model) {
    TempFile file("fast", writeT3d(map, true));
    ASSERT_TRUE(model.loadT3d(file.path(), true, true, false, 256.0f));
    ASSERT_TRUE(prepareLevelStreams(model));
}

bool sameBits(const void* a, const void* b, size_t bytes) { return bytes == 0 || std::memcmp(a, b, bytes) == 0; }

// The two trees have the same shape and the same triangles bit for bit; where is the first
// difference on the path, or empty.
std::string treeDifference(const BspNode* a, const BspNode* b, const std::string& path) {
    if (!a || !b) return (a || b) ? path + ": a node on one side only" : "";
    const BspTriangle &x = a->triangle, &y = b->triangle;
    if (!sameBits(&x.plane, &y.plane, sizeof x.plane) || !sameBits(x.edges, y.edges, sizeof x.edges) ||
        !sameBits(x.corners, y.corners, sizeof x.corners) || x.value != y.value) {
        return path + ": different triangles";
    }
    const std::string back = treeDifference(a->back, b->back, path + "b");
    return back.empty() ? treeDifference(a->front, b->front, path + "f") : back;
}

// What differs between two models' streams, batches and index count, or empty.
std::string modelDifference(const Model& a, const Model& b) {
    if (a.indexCount != b.indexCount) return "index counts " + std::to_string(a.indexCount) + " and " + std::to_string(b.indexCount);
    if (a.streamCount() != b.streamCount() || a.batchCount() != b.batchCount()) return "stream or batch counts";
    for (int s = 0; s < int(a.streamCount()); s++) {
        const Stream &x = a.stream(s), &y = b.stream(s);
        const std::string where = "stream " + std::to_string(s);
        if (x.nValues != y.nValues || x.nComponents != y.nComponents || x.type != y.type || x.optimized != y.optimized) {
            return where + ": value counts or layout";
        }
        if (!sameBits(x.data, y.data, size_t(x.nValues) * x.nComponents * sizeof(float))) return where + ": data";
        if (!sameBits(x.indices, y.indices, size_t(a.indexCount) * sizeof(unsigned))) return where + ": indices";
    }
    for (int k = 0; k < int(a.batchCount()); k++) {
        if (!sameBits(&a.batch(k), &b.batch(k), sizeof(Batch))) return "batch " + std::to_string(k);
    }
    return "";
}

// Triangles given by corners, with a two-component attribute made from the corner, and each one's
// batch. The model gets one batch per number up to the highest, the triangles of batch k in order.
void makeModel(Model& m, const std::vector<vec3>& corners, const std::vector<int>& batchOf) {
    std::vector<float> pos, uv;
    int batches = 0;
    for (int b : batchOf) batches = std::max(batches, b + 1);
    for (int b = 0; b < batches; b++) {
        const unsigned start = unsigned(pos.size() / 3);
        for (size_t t = 0; t < batchOf.size(); t++) {
            if (batchOf[t] != b) continue;
            for (int k = 0; k < 3; k++) {
                const vec3& c = corners[3 * t + size_t(k)];
                pos.insert(pos.end(), {c.x, c.y, c.z});
                uv.insert(uv.end(), {c.x * 0.25f + c.z, c.y * 0.5f - c.z});
            }
        }
        m.addBatch(start, unsigned(pos.size() / 3) - start);
    }
    const unsigned n = unsigned(pos.size() / 3);
    m.indexCount = n;
    float* p = new float[pos.size()];
    std::memcpy(p, pos.data(), pos.size() * sizeof(float));
    float* t = new float[uv.size()];
    std::memcpy(t, uv.data(), uv.size() * sizeof(float));
    m.addStream(ATTR_VERTEX, 3, int(n), p, nullptr, false);
    m.addStream(ATTR_TEXCOORD, 2, int(n), t, nullptr, false);
}

// A fan of thin triangles whose long edges hold many vertices of the others: strips along x, each
// strip's edge y = 0 cut by the corners of `cuts` small triangles, listed in ascending, descending
// or shuffled order of x.
void addCutEdge(std::vector<vec3>& corners, std::vector<int>& batchOf, const vec3& origin, float length, int cuts,
                int order, int batch) {
    corners.insert(corners.end(), {origin, origin + vec3(length, 0, 0), origin + vec3(length / 2, 10, 0)});
    batchOf.push_back(batch);
    std::vector<int> steps;
    for (int i = 1; i < cuts; i++) steps.push_back(i);
    if (order < 0) std::reverse(steps.begin(), steps.end());
    if (order == 0) std::shuffle(steps.begin(), steps.end(), std::mt19937(unsigned(cuts)));
    for (int i : steps) {
        const vec3 q = origin + vec3(length * float(i) / float(cuts), 0, 0);
        corners.insert(corners.end(), {q, q + vec3(0, -3, 0), q + vec3(1, -3, 0)});
        batchOf.push_back((batch + i) % 3);
    }
}

TEST(FastProcessing, TreeIsTheReferenceTreeForEveryThreadCount) {
    struct Case {
        const char* what;
        std::vector<vec3> corners;
    };
    std::vector<Case> cases;
    auto fromMap = [&](const char* what, const std::vector<MapPolygon>& map) {
        Model model;
        loadLevel(map, model);
        BspTree collect;
        addModelTriangles(collect, model);
        Case c{what, {}};
        for (unsigned i = 0; i < collect.triangles.count; i++) {
            for (const vec3& p : collect.triangles[i].corners) c.corners.push_back(p);
        }
        cases.push_back(c);
    };
    fromMap("corridor of 8 segments", makeCorridor(8));
    // Long enough (1,932 triangles) for the team to split the top nodes together.
    fromMap("corridor of 24 segments", makeCorridor(24));
    // The same with a last triangle behind the top splitter, which the split moves into the
    // splitter's place in the list: its side must go with it.
    {
        Case c = cases.back();
        c.what = "corridor of 24 segments ending in a triangle behind the top splitter";
        BspTree list;
        for (size_t t = 0; t + 2 < c.corners.size(); t += 3) list.addTriangle(c.corners[t], c.corners[t + 1], c.corners[t + 2], 0);
        const int top = chooseSplitter(list.triangles.data, list.triangles.count, LEVEL_BSP_SPLIT_COST,
                                       LEVEL_BSP_BALANCE_COST, LEVEL_BSP_EPSILON);
        ASSERT_GE(top, 0);
        const BspTriangle splitter = list.triangles[unsigned(top)];
        const vec3 behind = -vec3(splitter.plane.x, splitter.plane.y, splitter.plane.z) * 8.0f;
        for (const vec3& p : splitter.corners) c.corners.push_back(p + behind);
        list.addTriangle(c.corners[c.corners.size() - 3], c.corners[c.corners.size() - 2], c.corners.back(), 0);
        const int topNow = chooseSplitter(list.triangles.data, list.triangles.count, LEVEL_BSP_SPLIT_COST,
                                          LEVEL_BSP_BALANCE_COST, LEVEL_BSP_EPSILON);
        ASSERT_NE(unsigned(topNow), list.triangles.count - 1);
        EXPECT_LT(planeDistance(list.triangles[unsigned(topNow)].plane, c.corners.back()), -LEVEL_BSP_EPSILON);
        cases.push_back(c);
    }
    fromMap("tilted corridor of 6 segments", makeCorridor(6));
    for (vec3& p : cases.back().corners) {
        const float x = 0.93f * p.x + 0.37f * p.z, z = -0.37f * p.x + 0.93f * p.z;
        p = vec3(x, 0.98f * p.y - 0.21f * z, 0.21f * p.y + 0.98f * z);
    }
    fromMap("room 2", makeRandomRoom(2, 4));
    fromMap("room 5", makeRandomRoom(5, 3));
    // Every candidate ties with every other: the first must win everywhere.
    Case floor{"one plane of 200 triangles", {}};
    for (int i = 0; i < 5; i++) {
        for (int j = 0; j < 20; j++) {
            const vec3 o(float(i), 0, float(j));
            floor.corners.insert(floor.corners.end(), {o, o + vec3(0, 0, 1), o + vec3(1, 0, 0)});
            floor.corners.insert(floor.corners.end(), {o + vec3(1, 0, 0), o + vec3(0, 0, 1), o + vec3(1, 0, 1)});
        }
    }
    cases.push_back(floor);
    // Chains of coplanar tiles (the build makes them without scoring): a floor, a ceiling facing
    // down, tiles wound from each of their corners (normals with zeros of both signs) and a few
    // tiles below the floor, which break the floor's chain.
    Case tiles{"coplanar floor and ceiling tiles, some below the floor", {}};
    for (int i = 0; i < 12; i++) {
        for (int j = 0; j < 12; j++) {
            const vec3 o(16 * float(i) - 90, 0, 16 * float(j) - 70);
            const vec3 q[4] = {o, o + vec3(0, 0, 16), o + vec3(16, 0, 16), o + vec3(16, 0, 0)};
            const int r = (i + 2 * j) % 4;
            tiles.corners.insert(tiles.corners.end(), {q[r], q[(r + 1) % 4], q[(r + 3) % 4]});
            const vec3 up(0, 64, 0);
            tiles.corners.insert(tiles.corners.end(), {q[0] + up, q[3] + up, q[1] + up});
            if ((i * 12 + j) % 29 == 0) {
                const vec3 down(0, -3, 0);
                tiles.corners.insert(tiles.corners.end(), {q[0] + down, q[1] + down, q[3] + down});
            }
        }
    }
    cases.push_back(tiles);
    // Parallel walls in ascending order, cut by one long triangle through all of them.
    Case walls{"500 sorted parallel walls and a spanning triangle", {}};
    for (int i = 0; i < 500; i++) {
        const float x = float(i);
        walls.corners.insert(walls.corners.end(), {vec3(x, -1, -1), vec3(x, 1, -1), vec3(x, 0, 1)});
    }
    walls.corners.insert(walls.corners.end(), {vec3(-1, 0, -1), vec3(501, 0, -1), vec3(250, 0, 1)});
    cases.push_back(walls);
    Case same{"one triangle 200 times", {}};
    for (int i = 0; i < 200; i++) same.corners.insert(same.corners.end(), {vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0)});
    cases.push_back(same);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto fill = [&](BspTree& tree) {
            for (size_t t = 0; t + 2 < c.corners.size(); t += 3) {
                tree.addTriangle(c.corners[t], c.corners[t + 1], c.corners[t + 2], int(t / 3));
            }
        };
        BspTree reference;
        fill(reference);
        buildBspTreeReference(reference, LEVEL_BSP_SPLIT_COST, LEVEL_BSP_BALANCE_COST, LEVEL_BSP_EPSILON);
        ASSERT_NE(reference.root, nullptr);
        for (int threads : {1, 3, 16}) {
            BspTree tree;
            fill(tree);
            tree.build(LEVEL_BSP_SPLIT_COST, LEVEL_BSP_BALANCE_COST, LEVEL_BSP_EPSILON, threads);
            EXPECT_EQ(tree.triangles.count, 0u);
            EXPECT_EQ(treeDifference(reference.root, tree.root, "root"), "") << threads << " threads";
            // The same with the team scoring all but the smallest nodes (these levels are too
            // small for the build to call it).
            BspTree list;
            fill(list);
            WorkerPool team(threads);
            SplitterSearch everyNode(&team, LEVEL_BSP_SPLIT_COST, LEVEL_BSP_BALANCE_COST, LEVEL_BSP_EPSILON, 2000);
            BspNode root;
            root.build(list.triangles, LEVEL_BSP_SPLIT_COST, LEVEL_BSP_BALANCE_COST, LEVEL_BSP_EPSILON, &everyNode);
            EXPECT_EQ(treeDifference(reference.root, &root, "root"), "") << threads << " threads on every node";
        }
    }
    // Costs that make scores fall (no bound holds) and an empty list.
    BspTree a, b;
    for (const Case* c : {&cases[0]}) {
        for (size_t t = 0; t + 2 < c->corners.size(); t += 3) {
            a.addTriangle(c->corners[t], c->corners[t + 1], c->corners[t + 2], 0);
            b.addTriangle(c->corners[t], c->corners[t + 1], c->corners[t + 2], 0);
        }
    }
    buildBspTreeReference(a, -2, 1, 0.001f);
    WorkerPool team(4);
    SplitterSearch everyNode(&team, -2, 1, 0.001f, 0);
    BspNode root;
    root.build(b.triangles, -2, 1, 0.001f, &everyNode);
    EXPECT_EQ(treeDifference(a.root, &root, "root"), "") << "negative split cost";
    BspTree empty;
    empty.build(3, 1, 0.001f, 4);
    EXPECT_EQ(empty.root, nullptr);
}

// Small triangles tangent to a sphere, facing out (or in): every plane has all the others on one
// side, so every candidate has the same score and the first must win, whichever member of the
// team scored it.
std::vector<BspTriangle> sphereOfTriangles(int n, bool outwards) {
    std::vector<BspTriangle> list;
    for (int i = 0; i < n; i++) {
        const float y = 1 - 2 * (float(i) + 0.5f) / float(n), r = std::sqrt(1 - y * y), a = 2.39996323f * float(i);
        const vec3 normal(r * std::cos(a), y, r * std::sin(a));
        const vec3 u = normalize(cross(normal, std::fabs(y) < 0.9f ? vec3(0, 1, 0) : vec3(1, 0, 0)));
        const vec3 v = cross(normal, u), c = normal * 20.0f;
        BspTriangle t;
        t.corners[0] = c;
        t.corners[1] = outwards ? c + u * 0.05f : c + v * 0.05f;
        t.corners[2] = outwards ? c + v * 0.05f : c + u * 0.05f;
        t.value = i;
        t.finalize();
        list.push_back(t);
    }
    return list;
}

TEST(FastProcessing, SplitterSearchPicksTheFirstLowestCandidate) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> coord(-50, 50), step(-3, 3);
    std::vector<BspTriangle> soup;
    for (int i = 0; i < 1500; i++) {
        const vec3 a(coord(rng), coord(rng), coord(rng));
        BspTriangle t;
        t.corners[0] = a;
        t.corners[1] = a + vec3(step(rng), step(rng), step(rng));
        t.corners[2] = a + vec3(step(rng), step(rng), step(rng));
        t.value = i;
        t.finalize();
        soup.push_back(t);
    }
    struct Case {
        const char* what;
        std::vector<BspTriangle> list;
    };
    const Case cases[] = {
        {"sphere facing out: all tie", sphereOfTriangles(1500, true)},
        {"sphere facing in: all tie", sphereOfTriangles(1500, false)},
        {"random soup", soup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int want = chooseSplitter(c.list.data(), unsigned(c.list.size()), 3, 1, 0.001f);
        for (int threads : {1, 4, 16}) {
            WorkerPool team(threads);
            SplitterSearch search(&team, 3, 1, 0.001f, 0);
            EXPECT_EQ(search.choose(c.list.data(), unsigned(c.list.size())), want) << threads << " threads";
        }
    }
}

TEST(FastProcessing, WeldIsTheReferenceWeld) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::mt19937 rng(11);
    auto pick = [&](int n) { return float(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    struct Case {
        const char* what;
        unsigned nComponents;
        std::vector<float> values;
    };
    std::vector<Case> cases;
    Case ascending{"4096 ascending values", 1, {}}, descending{"4096 descending pairs", 2, {}};
    for (int i = 0; i < 4096; i++) {
        ascending.values.push_back(float(i) * 0.5f);
        descending.values.insert(descending.values.end(), {float(4096 - i), 1.0f});
    }
    cases.push_back(ascending);
    cases.push_back(descending);
    Case sortedTriples{"sorted triples with repeats, equal in their first component", 3, {}};
    for (int i = 0; i < 3000; i++) sortedTriples.values.insert(sortedTriples.values.end(), {1.0f, float(i / 3), float(i % 7)});
    cases.push_back(sortedTriples);
    cases.push_back({"all equal", 3, std::vector<float>(3 * 500, 2.5f)});
    // -0 and 0 weld, and the kept bits are those of the last occurrence; NaN welds with nothing.
    cases.push_back({"zeros of both signs, NaN and infinities", 2,
                     {0.0f, -0.0f, -0.0f, 0.0f, nan, 1.0f, nan, 1.0f, inf, -inf, inf, -inf, -0.0f, -0.0f, 0.0f, 0.0f,
                      1.0f, nan, 0.0f, 0.0f}});
    Case random{"random with many repeats", 3, {}};
    for (int i = 0; i < 3 * 5000; i++) random.values.push_back(pick(6) - 2.5f);
    cases.push_back(random);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned n = unsigned(c.values.size() / c.nComponents);
        // Indices that visit the values out of order and more than once.
        std::vector<unsigned> indices;
        for (unsigned i = 0; i < 2 * n; i++) indices.push_back((i * 7919u) % n);
        Model fast, reference;
        for (Model* m : {&fast, &reference}) {
            float* data = new float[c.values.size()];
            std::memcpy(data, c.values.data(), c.values.size() * sizeof(float));
            unsigned* idx = new unsigned[indices.size()];
            std::memcpy(idx, indices.data(), indices.size() * sizeof(unsigned));
            m->indexCount = unsigned(indices.size());
            m->addStream(ATTR_VERTEX, int(c.nComponents), int(n), data, idx, false);
        }
        fast.optimizeStream(0);
        optimizeStreamReference(reference, 0);
        EXPECT_EQ(modelDifference(fast, reference), "");
    }
}

TEST(FastProcessing, JunctionRemovalIsTheReference) {
    struct Case {
        const char* what;
        std::vector<MapPolygon> map;            // a map to load, or
        std::vector<vec3> corners;              // triangles to take as they are
        std::vector<int> batchOf;
    };
    std::vector<Case> cases;
    cases.push_back({"corridor of 3 segments", makeCorridor(3), {}, {}});
    cases.push_back({"room 3", makeRandomRoom(3, 2), {}, {}});
    cases.push_back({"room 7", makeRandomRoom(7, 4), {}, {}});
    for (int order : {1, -1, 0}) {
        Case c{order > 0 ? "edges cut in ascending order" : order < 0 ? "edges cut in descending order" : "edges cut in shuffled order",
               {}, {}, {}};
        addCutEdge(c.corners, c.batchOf, vec3(0, 0, 0), 100, 40, order, 0);
        addCutEdge(c.corners, c.batchOf, vec3(0, 50, 0), 100, 25, order, 2);
        cases.push_back(c);
    }
    // Far from the origin, where a float step is about 0.004: the tolerance of 0.01 spans few steps.
    Case far{"far from the origin", {}, {}, {}};
    addCutEdge(far.corners, far.batchOf, vec3(30000, -20000, 16384), 512, 16, 0, 1);
    // Vertices just off the edge's line, at 0.009 (split) and 0.011 (no split), and near its ends.
    const vec3 o(30000, -20000, 0);
    far.corners.insert(far.corners.end(), {o, o + vec3(512, 0, 0), o + vec3(256, 40, 0)});
    far.batchOf.push_back(0);
    for (const vec3& q : {vec3(100, 0.009f, 0), vec3(200, -0.011f, 0), vec3(0.004f, 0, 0), vec3(511.996f, 0, 0)}) {
        far.corners.insert(far.corners.end(), {o + q, o + q + vec3(0, 0, 5), o + q + vec3(1, 0, 5)});
        far.batchOf.push_back(2);
    }
    cases.push_back(far);
    // A diagonal edge 0.005 above a field of small triangles, through 15 of their corners: its box
    // spans far more cells of the position grid (sized by the typical edge) than the grid walks,
    // so the tree answers it.
    Case field{"a long diagonal edge over a field of small triangles", {}, {}, {}};
    for (int i = 0; i < 16; i++) {
        for (int j = 0; j < 16; j++) {
            const vec3 q(4.0f * float(i), 4.0f * float(j), 0);
            field.corners.insert(field.corners.end(), {q, q + vec3(2, 0, 0), q + vec3(0, 2, 0)});
            field.batchOf.push_back((i + j) % 3);
        }
    }
    field.corners.insert(field.corners.end(), {vec3(0, 0, 0.005f), vec3(60, 60, 0.005f), vec3(0, 60, 0.005f)});
    field.batchOf.push_back(1);
    cases.push_back(field);
    // Small triangles at the origin set a small cell, and a cut edge 3e13 away lies past the
    // grid's last cell (its coordinates clamp to it).
    Case beyond{"an edge beyond the grid's range", {}, {}, {}};
    addCutEdge(beyond.corners, beyond.batchOf, vec3(0, 0, 0), 20, 30, 0, 0);
    addCutEdge(beyond.corners, beyond.batchOf, vec3(3e13f, -2e13f, 1e13f), 4e12f, 5, 1, 2);
    cases.push_back(beyond);
    // An infinite and a NaN corner: such edges test every position, and such positions fail every test.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    Case odd{"infinite and NaN corners", {}, {}, {}};
    addCutEdge(odd.corners, odd.batchOf, vec3(0, 0, 0), 10, 5, 1, 0);
    odd.corners.insert(odd.corners.end(), {vec3(0, 0, 0), vec3(inf, 0, 0), vec3(0, 1, 0)});
    odd.corners.insert(odd.corners.end(), {vec3(nan, 0, 0), vec3(5, 0, 0), vec3(0, 1, 0)});
    odd.batchOf.insert(odd.batchOf.end(), {1, 1});
    cases.push_back(odd);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model fast, reference;
        for (Model* m : {&fast, &reference}) {
            if (!c.map.empty()) {
                loadLevel(c.map, *m);
            } else {
                makeModel(*m, c.corners, c.batchOf);
            }
        }
        const unsigned before = fast.indexCount;
        fast.removeTJunctions();
        removeTJunctionsReference(reference);
        EXPECT_GT(fast.indexCount, before) << "the case has junctions to remove";
        EXPECT_EQ(modelDifference(fast, reference), "");
    }
}

TEST(FastProcessing, QuickSortSkippingPlacedLeavesQuickSortsOrder) {
    struct Item {
        int key;
        int id;
    };
    std::mt19937 rng(3);
    auto draw = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    struct Case {
        const char* what;
        std::vector<int> keys;
    };
    std::vector<Case> cases;
    Case sorted{"sorted", {}}, reversed{"descending", {}}, equal{"all equal", std::vector<int>(300, 4)};
    Case fewKeys{"three keys, shuffled", {}}, distinct{"random keys", {}}, tail{"sorted runs then a shuffled tail", {}};
    for (int i = 0; i < 300; i++) {
        sorted.keys.push_back(i / 2);
        reversed.keys.push_back(300 - i);
        fewKeys.keys.push_back(draw(3));
        distinct.keys.push_back(draw(1000));
        tail.keys.push_back(i < 200 ? i / 70 : draw(3));
    }
    for (const Case& c : {sorted, reversed, equal, fewKeys, distinct, tail, Case{"two", {1, 0}}, Case{"one", {5}}}) {
        SCOPED_TRACE(c.what);
        std::vector<Item> a, b;
        for (size_t i = 0; i < c.keys.size(); i++) a.push_back(Item{c.keys[i], int(i)});
        b = a;
        auto less = [](const Item& x, const Item& y) { return x.key - y.key < 0; };
        quickSort(a.data(), 0, long(a.size()) - 1, less);
        quickSortSkippingPlaced(b.data(), 0, long(b.size()) - 1, less);
        for (size_t i = 0; i < a.size(); i++) ASSERT_EQ(a[i].id, b[i].id) << "at " << i;
    }
}

}  // namespace

namespace {

// The flat tangent frames and the tree's triangle list of a model long enough to be made on a
// team: the same bytes for every thread count.
TEST(FastProcessing, FramesAndTreeTrianglesAreTheSameOnEveryThreadCount) {
    TempFile file("frames", writeT3d(makeCorridor(160), true));
    std::string firstModel, firstTriangles;
    for (int threads : {1, 2, 5}) {
        SCOPED_TRACE(threads);
        Model model;
        ASSERT_TRUE(model.loadT3d(file.path(), true, true, false, 256.0f));
        model.removeStream(4);
        model.removeStream(3);
        model.removeStream(2);
        ASSERT_TRUE(model.buildTangentFrames(true, threads));
        ASSERT_GT(model.indexCount / 3, 8192u) << "long enough for the team";
        BspTree all, some;
        addModelTriangles(all, model, threads);
        std::vector<bool> inTree(model.batchCount(), true);
        inTree[0] = false;
        addModelTriangles(some, model, inTree, threads);
        std::string modelBytes, triangles;
        for (unsigned s = 0; s < model.streamCount(); s++) {
            const Stream& st = model.stream(int(s));
            modelBytes.append(reinterpret_cast<const char*>(st.data), size_t(st.nValues) * st.nComponents * sizeof(float));
            modelBytes.append(reinterpret_cast<const char*>(st.indices), size_t(model.indexCount) * sizeof(unsigned));
        }
        for (const BspTree* t : {&all, &some}) {
            triangles.append(reinterpret_cast<const char*>(t->triangles.data), size_t(t->triangles.count) * sizeof(BspTriangle));
            triangles.append(1, '|');
        }
        if (threads == 1) {
            firstModel = modelBytes;
            firstTriangles = triangles;
            // The list is the one addTriangle makes, triangle by triangle.
            BspTree byHand;
            const Stream& p = model.stream(0);
            for (unsigned i = 0; i + 2 < model.indexCount; i += 3) {
                vec3 c[3];
                for (int k = 0; k < 3; k++) {
                    const float* v = p.data + size_t(p.indices[i + unsigned(k)]) * p.nComponents;
                    c[k] = vec3(v[0], v[1], v[2]);
                }
                byHand.addTriangle(c[0], c[1], c[2], 0);
            }
            ASSERT_EQ(byHand.triangles.count, all.triangles.count);
            EXPECT_TRUE(sameBits(byHand.triangles.data, all.triangles.data, size_t(all.triangles.count) * sizeof(BspTriangle)));
            continue;
        }
        EXPECT_TRUE(modelBytes == firstModel) << "different frames";
        EXPECT_TRUE(triangles == firstTriangles) << "different triangle lists";
    }
}

}  // namespace

namespace {

// Lists long enough for the team to prepare the columns and the distinct planes in pieces: the
// candidate chosen is the one this thread alone chooses (which the tests above check against
// chooseSplitter), with planes repeated across the pieces and ties between them.
TEST(FastProcessing, TeamPreparedSearchChoosesAsOneThread) {
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> unit(-1, 1);
    struct Case {
        const char* what;
        std::vector<BspTriangle> list;
    };
    std::vector<Case> cases;
    // 40 planes, each triangle a copy of one of them moved within its plane, in shuffled order.
    for (int planes : {2, 40}) {
        Case c{planes == 2 ? "20,005 triangles on 2 planes" : "20,005 triangles on 40 planes", {}};
        std::vector<BspTriangle> shapes;
        for (int p = 0; p < planes; p++) {
            BspTriangle t;
            t.corners[0] = vec3(unit(rng), unit(rng), unit(rng)) * 100.0f;
            t.corners[1] = t.corners[0] + vec3(unit(rng), unit(rng), unit(rng)) * 20.0f;
            t.corners[2] = t.corners[0] + vec3(unit(rng), unit(rng), unit(rng)) * 20.0f;
            t.value = p;
            t.finalize();
            shapes.push_back(t);
        }
        for (int i = 0; i < 20005; i++) c.list.push_back(shapes[size_t(rng() % unsigned(planes))]);
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SplitterSearch alone(nullptr, 3, 1, 0.001f);
        const int want = alone.choose(c.list.data(), unsigned(c.list.size()));
        // (12 threads cut the list into more pieces than it has runs of boxes to fill.)
        for (int threads : {2, 5, 12}) {
            WorkerPool team(threads);
            SplitterSearch search(&team, 3, 1, 0.001f, 0);
            EXPECT_EQ(search.choose(c.list.data(), unsigned(c.list.size())), want) << threads << " threads";
        }
    }
}

// The sides the tree build's split takes from the search's columns are those of a corner-by-corner
// classification: on lists long enough for run boxes (runs whole on one side, runs straddling)
// and too short for them, with lengths that leave partial runs and lanes, corners within and just
// beyond epsilon of the planes, and NaN and infinite corners.
TEST(FastProcessing, SearchSidesAreTheCornersSides) {
    const float eps = 0.001f, nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::mt19937 rng(41);
    std::uniform_real_distribution<float> unit(-1, 1);
    auto triangle = [&](vec3 a, vec3 b, vec3 c) {
        BspTriangle t;
        t.corners[0] = a;
        t.corners[1] = b;
        t.corners[2] = c;
        t.value = 0;
        t.finalize();
        return t;
    };
    struct Case {
        const char* what;
        std::vector<BspTriangle> list;
    };
    std::vector<Case> cases;
    // Clusters of 16 small triangles far apart (whole runs on one side of most planes), then
    // loose ones anywhere.
    for (unsigned count : {7u, 255u, 1000u, 1021u}) {
        Case c{count < 256 ? "short list" : "list with run boxes", {}};
        for (unsigned i = 0; i < count; i++) {
            const vec3 centre = i < count / 2 ? vec3(float(i / 16) * 37 - 200, float(i / 16 % 3) * 50, 0)
                                              : vec3(unit(rng), unit(rng), unit(rng)) * 300.0f;
            c.list.push_back(triangle(centre, centre + vec3(unit(rng), unit(rng), unit(rng)) * 4.0f,
                                      centre + vec3(unit(rng), unit(rng), unit(rng)) * 4.0f));
        }
        cases.push_back(c);
    }
    // Corners at 0, at epsilon and at the floats either side of it from the plane y = 0.
    Case edge{"corners about epsilon from the floor", {}};
    const float heights[] = {0, eps, -eps, std::nextafter(eps, 1.0f), std::nextafter(-eps, -1.0f),
                             std::nextafter(eps, 0.0f), std::nextafter(-eps, 0.0f)};
    edge.list.push_back(triangle(vec3(0, 0, 0), vec3(0, 0, 1), vec3(1, 0, 0)));
    for (int k = 0; k < 400; k++) {
        const float x = float(k % 20) * 3, z = float(k / 20) * 3;
        edge.list.push_back(triangle(vec3(x, heights[k % 7], z), vec3(x, heights[(k / 7) % 7], z + 1),
                                     vec3(x + 1, heights[(k / 49) % 7], z)));
    }
    cases.push_back(edge);
    Case odd = cases[2];
    odd.what = "list with NaN and infinite corners";
    odd.list[3].corners[1].x = nan;
    odd.list[40].corners[2].y = inf;
    odd.list[41].corners[0].z = -inf;
    odd.list[700].corners[0].x = nan;
    cases.push_back(odd);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SplitterSearch search(nullptr, 3, 1, eps);
        const unsigned n = unsigned(c.list.size());
        const unsigned chosen = unsigned(search.choose(c.list.data(), n));
        // The chosen plane and a few others, NaN and infinite ones among them.
        std::vector<vec4> planes{c.list[chosen].plane, c.list[0].plane, c.list[n / 2].plane, c.list[n - 1].plane,
                                 vec4(0, 1, 0, 0), vec4(0, 1, 0, -eps), vec4(nan, 0, 1, 0), vec4(0, 0, 1, inf)};
        for (size_t p = 0; p < planes.size(); p++) {
            const vec4 q = planes[p];
            const unsigned char* sides = search.sides(q);
            unsigned wrong = 0, first = n;
            for (unsigned j = 0; j < n; j++) {
                unsigned char want = 0;
                for (const vec3& v : c.list[j].corners) {
                    const float d = q.x * v.x + q.y * v.y + q.z * v.z + q.w;
                    if (d < -eps) want |= SplitterSearch::SIDE_BEHIND;
                    if (d > eps) want |= SplitterSearch::SIDE_IN_FRONT;
                }
                if (sides[j] != want && wrong++ == 0) first = j;
            }
            EXPECT_EQ(wrong, 0u) << "plane " << p << ", first at triangle " << first;
        }
    }
}

}  // namespace
