// Properties of the BSP queries against brute force and of T-junction removal, on random closed
// rooms with floating pillars and on demo-like corridors, both read from generated T3D text.
#include "LevelMaps.h"
#include "level/BspTree.h"
#include "level/LevelProcessing.h"
#include "level/Model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

const float TOLERANCE = 1e-3f;  // segments closer than this to a plane or edge are left out

// What brute force says about one triangle and one segment.
enum class Meets { No, Yes, Unclear };

Meets meets(const BspTriangle& tri, const vec3& p0, const vec3& p1, float& t) {
    const float d0 = planeDistance(tri.plane, p0), d1 = planeDistance(tri.plane, p1);
    const bool nearPlane = std::fabs(d0) < TOLERANCE || std::fabs(d1) < TOLERANCE;
    if (!nearPlane && (d0 > 0) == (d1 > 0)) return Meets::No;
    if (d0 == d1) return Meets::Unclear;  // in a plane, within the tolerance
    t = d0 / (d0 - d1);
    const vec3 x = p0 + (p1 - p0) * t;
    float inside = 1e30f;
    for (const vec4& e : tri.edges) {
        const float d = planeDistance(e, x) / std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
        inside = std::fmin(inside, d);
    }
    if (inside < -TOLERANCE || t < -0.01f || t > 1.01f) return Meets::No;
    if (inside > TOLERANCE && !nearPlane) return Meets::Yes;
    return Meets::Unclear;
}

struct BruteAnswer {
    bool clear;  // no triangle is borderline
    bool hit;
    float t;     // of the nearest hit
    int value;
    bool tie;    // another hit at nearly the same t
};

BruteAnswer bruteForce(const std::vector<BspTriangle>& tris, const vec3& p0, const vec3& p1) {
    BruteAnswer a{true, false, 2, -1, false};
    const float len = std::sqrt(dot(p1 - p0, p1 - p0));
    float second = 2;  // t of the second nearest hit
    for (const BspTriangle& tri : tris) {
        float t = 0;
        const Meets m = meets(tri, p0, p1, t);
        if (m == Meets::Unclear) a.clear = false;
        if (m != Meets::Yes) continue;
        if (t < a.t) {
            second = a.t;
            a.hit = true;
            a.t = t;
            a.value = tri.value;
        } else if (t < second) {
            second = t;
        }
    }
    a.tie = (second - a.t) * len < 0.01f;
    return a;
}

// Checks every query of the tree built from tris against brute force over tris.
void checkTree(const std::vector<BspTriangle>& tris, const vec3& lo, const vec3& hi, unsigned seed, int segments) {
    BspTree tree;
    for (const BspTriangle& t : tris) tree.addTriangle(t.corners[0], t.corners[1], t.corners[2], t.value);
    tree.build(LEVEL_BSP_SPLIT_COST, LEVEL_BSP_BALANCE_COST, LEVEL_BSP_EPSILON);

    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> ux(lo.x - 20, hi.x + 20), uy(lo.y - 20, hi.y + 20), uz(lo.z - 20, hi.z + 20);
    int unclear = 0, hits = 0;
    for (int s = 0; s < segments; s++) {
        const vec3 p0(ux(rng), uy(rng), uz(rng));
        // Half the segments are short, so consecutive ones often meet the same wall (lastHit).
        const vec3 p1 = (s % 2) ? vec3(ux(rng), uy(rng), uz(rng)) : p0 + vec3(ux(rng), uy(rng), uz(rng)) * 0.1f;
        const BruteAnswer want = bruteForce(tris, p0, p1);
        if (!want.clear) {
            unclear++;
            continue;
        }
        hits += want.hit;
        vec3 at;
        const BspTriangle* tri = nullptr;
        ASSERT_EQ(tree.intersects(p0, p1, at, tri), want.hit) << "segment " << s;
        if (want.hit) {
            const vec3 dir = p1 - p0;
            const float t = dot(at - p0, dir) / dot(dir, dir);
            EXPECT_NEAR(t * std::sqrt(dot(dir, dir)), want.t * std::sqrt(dot(dir, dir)), 0.01f) << "segment " << s;
            if (!want.tie) {
                EXPECT_EQ(tri->value, want.value) << "segment " << s;
            }
        }
        EXPECT_EQ(tree.isSegmentBlocked(p0, p1), want.hit) << "segment " << s << " with lastHit";
        const BspTriangle* remembered = tree.lastHit;
        tree.lastHit = nullptr;
        EXPECT_EQ(tree.isSegmentBlocked(p0, p1), want.hit) << "segment " << s << " without lastHit";
        tree.lastHit = remembered;
    }
    EXPECT_LT(unclear, segments / 20);
    EXPECT_GT(hits, segments / 10);

    for (const BspTriangle& t : tris) {
        const vec3 centre = (t.corners[0] + t.corners[1] + t.corners[2]) / 3.0f;
        const vec3 n(t.plane.x, t.plane.y, t.plane.z);
        EXPECT_TRUE(tree.isInFreeSpace(centre + n * 0.01f)) << "in front of triangle " << t.value;
        EXPECT_FALSE(tree.isInFreeSpace(centre - n * 0.01f)) << "behind triangle " << t.value;
    }
}

// Loads the map text as the demo does (mirrored, scale 256) and returns its triangles, numbered,
// with the bounds of the positions.
std::vector<BspTriangle> loadTriangles(const std::vector<MapPolygon>& map, Model& model, vec3& lo, vec3& hi) {
    TempFile file("property", writeT3d(map, true));
    EXPECT_TRUE(model.loadT3d(file.path(), true, true, false, 256.0f));
    const float mirror[3] = {-1, 1, 1};
    model.scaleStream(0, mirror);
    BspTree collect;
    addModelTriangles(collect, model);
    std::vector<BspTriangle> tris(collect.triangles.data, collect.triangles.data + collect.triangles.count);
    for (size_t i = 0; i < tris.size(); i++) tris[i].value = int(i);
    float mn[3], mx[3];
    model.getBoundingBox(0, mn, mx);
    lo = vec3(mn[0], mn[1], mn[2]);
    hi = vec3(mx[0], mx[1], mx[2]);
    return tris;
}

TEST(LevelProperties, BspAgreesWithBruteForceOnRandomRooms) {
    for (unsigned seed = 1; seed <= 8; seed++) {
        SCOPED_TRACE(seed);
        Model model;
        vec3 lo, hi;
        const std::vector<BspTriangle> tris = loadTriangles(makeRandomRoom(seed, int(seed % 5)), model, lo, hi);
        checkTree(tris, lo, hi, seed, 1500);
    }
}

TEST(LevelProperties, BspAgreesWithBruteForceOnTheCorridor) {
    Model model;
    vec3 lo, hi;
    const std::vector<BspTriangle> tris = loadTriangles(makeCorridor(3), model, lo, hi);
    // The generator's corridor comes back in model space after the mirror: 512 per segment along x.
    EXPECT_EQ(hi.x - lo.x, 3 * 512.0f);
    checkTree(tris, lo, hi, 99, 3000);
}

// True when some position lies strictly inside an edge of some triangle, by the junction rule.
bool hasJunction(const Model& m, std::string& where) {
    const Stream& s = m.stream(0);
    std::vector<vec3> positions;
    for (unsigned i = 0; i < s.nValues; i++) positions.push_back(vec3(s.data[3 * i], s.data[3 * i + 1], s.data[3 * i + 2]));
    auto corner = [&](unsigned i) { return positions[s.indices[i]]; };
    for (unsigned i = 0; i + 2 < m.indexCount; i += 3) {
        for (int k = 0; k < 3; k++) {
            const vec3 a = corner(i + k), b = corner(i + (k + 1) % 3), e = b - a;
            for (const vec3& q : positions) {
                const float t = dot(q - a, e) / dot(e, e);
                const vec3 off = e * t - (q - a);
                if (t > 0.00001f && t < 0.99999f && dot(off, off) < 0.0001f) {
                    where = "triangle " + std::to_string(i / 3) + " edge " + std::to_string(k);
                    return true;
                }
            }
        }
    }
    return false;
}

double totalArea(const Model& m) {
    const Stream& s = m.stream(0);
    double area = 0;
    for (unsigned i = 0; i + 2 < m.indexCount; i += 3) {
        const float* a = s.data + 3 * s.indices[i];
        const float* b = s.data + 3 * s.indices[i + 1];
        const float* c = s.data + 3 * s.indices[i + 2];
        const vec3 n = cross(vec3(b[0] - a[0], b[1] - a[1], b[2] - a[2]), vec3(c[0] - a[0], c[1] - a[1], c[2] - a[2]));
        area += 0.5 * std::sqrt(double(dot(n, n)));
    }
    return area;
}

TEST(LevelProperties, RemoveTJunctionsLeavesNoVertexInsideAnEdge) {
    struct Case {
        const char* what;
        std::vector<MapPolygon> map;
    };
    const Case cases[] = {
        {"corridor", makeCorridor(2)},
        {"room 3", makeRandomRoom(3, 2)},
        {"room 6", makeRandomRoom(6, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model model;
        BspTree bsp;
        TempFile file("junctions", writeT3d(c.map, true));
        ASSERT_TRUE(model.loadT3d(file.path(), true, true, false, 256.0f));
        std::string where;
        if (c.map.size() == makeCorridor(2).size()) {
            EXPECT_TRUE(hasJunction(model, where));  // the corridor is built with T-junctions
        }
        const unsigned batches = model.batchCount();
        const double areaBefore = totalArea(model);
        ASSERT_TRUE(processLevel(model, bsp));
        // processLevel welds nothing after the removal; weld positions so the check sees each once.
        model.optimizeStream(0);
        EXPECT_FALSE(hasJunction(model, where)) << where;
        EXPECT_NEAR(totalArea(model), areaBefore, areaBefore * 1e-6);
        // The batches still cover the index array in order.
        unsigned next = 0;
        ASSERT_EQ(model.batchCount(), batches);
        for (unsigned b = 0; b < batches; b++) {
            EXPECT_EQ(model.batch(b).startIndex, next);
            next += model.batch(b).nIndices;
        }
        EXPECT_EQ(next, model.indexCount);
    }
}

}  // namespace
