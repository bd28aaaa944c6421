/*
 * Builds small BSP trees from hand-placed triangles whose nodes, hits and distances can be worked
 * out on paper, and compares the answers exactly or within a small tolerance. The tree tests share
 * one order of calls: addTriangle fills the list, build turns it into nodes, and then come the
 * segment and point queries. The later tests call the build's parts directly on triangles made
 * here, first the choice of a splitting plane, then the cutting of a triangle by a plane.
 */
#include "level/BspTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

BspTriangle triangle(const vec3& a, const vec3& b, const vec3& c, int value = 0) {
    BspTriangle t;
    t.corners[0] = a;
    t.corners[1] = b;
    t.corners[2] = c;
    t.value = value;
    // Comes after the corners are set, since the split tests read the plane of triangles made
    // here.
    t.finalize();
    return t;
}

// The triangle of the examples: normal (0, 0, 1).
const vec3 A(-1, -1, 0), B(1, -1, 0), C(0, 1, 0);

TEST(BspTree, OneTriangleTree) {
    BspTree tree;
    tree.addTriangle(A, B, C, 7);
    tree.build(3, 1, 0.001f);
    ASSERT_NE(tree.root, nullptr);
    EXPECT_EQ(tree.root->front, nullptr);
    EXPECT_EQ(tree.root->back, nullptr);
    // The build takes the triangles out of the list and into nodes, so the list is empty
    // afterwards and the single triangle sits in the root.
    EXPECT_EQ(tree.triangles.count, 0u);
    EXPECT_EQ(tree.nodeCount(), 1u);
    EXPECT_EQ(tree.depth(), 1u);
    // The winding decides the front side: (B - A) x (C - A) = (2, 0, 0) x (1, 2, 0) = (0, 0, 4),
    // which is +z at unit length.
    EXPECT_EQ(tree.root->triangle.plane.z, 1);

    struct Point {
        vec3 p;
        bool free;
    };
    // The tree divides space by whole planes, not by the triangle's outline: (9, 9, 0.01) is far
    // outside the triangle yet free, being in front of its plane. A point exactly on the plane is
    // not free, whether within the triangle or beside it.
    for (const Point& c : {Point{vec3(0, 0, 1), true}, Point{vec3(9, 9, 0.01f), true}, Point{vec3(0, 0, -1), false},
                           Point{vec3(0, 0, 0), false}, Point{vec3(5, 0, 0), false}}) {
        EXPECT_EQ(tree.isInFreeSpace(c.p), c.free) << c.p.x << " " << c.p.z;
    }
}

TEST(BspTree, SegmentQueries) {
    struct Case {
        const char* what;
        vec3 p0, p1;
        bool hit;
        vec3 at;
        bool triangleHit;  // the single-triangle test of the lastHit shortcut: t = 1 counts
    };
    // The tree's walk and the single-triangle test differ only for the segment ending on the
    // plane: from z = 1 to z = 0 it meets the plane at t = 1, which the triangle counts as a hit
    // and the tree does not. Hits count from both sides and on the triangle's edge, but a segment
    // lying in the plane hits nothing.
    const Case cases[] = {
        {"through the middle", vec3(0, 0, 1), vec3(0, 0, -1), true, vec3(0, 0, 0), true},
        {"from behind", vec3(0, 0, -1), vec3(0, 0, 1), true, vec3(0, 0, 0), true},
        {"shifted to x = 5", vec3(5, 0, 1), vec3(5, 0, -1), false, vec3(), false},
        {"ends on the plane", vec3(0, 0, 1), vec3(0, 0, 0), false, vec3(), true},
        {"stops short", vec3(0, 0, 1), vec3(0, 0, 0.5f), false, vec3(), false},
        {"in the plane", vec3(-2, 0, 0), vec3(2, 0, 0), false, vec3(), false},
        {"parallel in front", vec3(-2, 0, 1), vec3(2, 0, 1), false, vec3(), false},
        {"through an edge", vec3(0, -1, 1), vec3(0, -1, -1), true, vec3(0, -1, 0), true},
    };
    BspTree tree;
    tree.addTriangle(A, B, C, 7);
    tree.build(3, 1, 0.001f);
    const BspTriangle& only = tree.root->triangle;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vec3 hit(9, 9, 9);
        const BspTriangle* tri = nullptr;
        EXPECT_EQ(tree.intersects(c.p0, c.p1, hit, tri), c.hit);
        if (c.hit) {
            EXPECT_EQ(tri, &only);
            EXPECT_EQ(tri->value, 7);
            EXPECT_EQ(hit.x, c.at.x);
            EXPECT_EQ(hit.y, c.at.y);
            EXPECT_EQ(hit.z, c.at.z);
        }
        EXPECT_EQ(only.intersects(c.p0, c.p1), c.triangleHit);
        // Cleared so that the tree itself has to answer. A triangle remembered from an earlier
        // case would be tried first, and by its t = 1 rule it would block the segment that ends on
        // the plane.
        tree.lastHit = nullptr;
        EXPECT_EQ(tree.isSegmentBlocked(c.p0, c.p1), c.hit);
        EXPECT_EQ(tree.lastHit, c.hit ? &only : nullptr);
    }
}

// Without triangles build leaves the root null, and each query has to cope with that. No point
// counts as free space then, so isInFreeSpace is false here too.
TEST(BspTree, EmptyTreeAnswersNothing) {
    BspTree tree;
    tree.build(3, 1, 0.001f);
    EXPECT_EQ(tree.root, nullptr);
    vec3 hit, pos(0, 0, 0);
    const BspTriangle* tri = nullptr;
    EXPECT_FALSE(tree.intersects(vec3(0, 0, 1), vec3(0, 0, -1), hit, tri));
    EXPECT_FALSE(tree.isSegmentBlocked(vec3(0, 0, 1), vec3(0, 0, -1)));
    EXPECT_FALSE(tree.pushPointOut(pos, 20));
    EXPECT_FALSE(tree.isInFreeSpace(pos));
    EXPECT_EQ(tree.depth(), 0u);
}

TEST(BspTree, BuildingAgainReplacesTheTree) {
    BspTree tree;
    tree.addTriangle(A, B, C, 1);
    tree.build(3, 1, 0.001f);
    // This hit also leaves lastHit pointing into the first tree, which gives the null check after
    // the next build its meaning: a pointer kept across the build would lead to a freed node.
    EXPECT_TRUE(tree.isSegmentBlocked(vec3(0, 0, 1), vec3(0, 0, -1)));
    tree.addTriangle(A + vec3(0, 0, 5), B + vec3(0, 0, 5), C + vec3(0, 0, 5), 2);
    tree.build(3, 1, 0.001f);  // the first tree's nodes are freed (the sanitizer build checks)
    EXPECT_EQ(tree.lastHit, nullptr);
    EXPECT_EQ(tree.nodeCount(), 1u);
    EXPECT_EQ(tree.root->triangle.value, 2);
    // The second tree holds only the triangle added since the first build, at z = 5, so the
    // segment from z = 1 to z = -1 is no longer blocked.
    EXPECT_FALSE(tree.isSegmentBlocked(vec3(0, 0, 1), vec3(0, 0, -1)));

    tree.build(3, 1, 0.001f);  // from no triangles: empty again
    EXPECT_EQ(tree.root, nullptr);
}

TEST(BspTree, PushPointOut) {
    struct Case {
        const char* what;
        vec3 from;
        bool moved;
        vec3 to;
    };
    // With a distance of 20, points 5 in front and 5 behind both end at z = 20 on the front side,
    // while one 25 in front is already far enough. The point at x = 200 is near the plane but
    // beside the triangle, which reaches from x = -100 to 100, so it stays.
    const Case cases[] = {
        {"5 in front", vec3(0, 0, 5), true, vec3(0, 0, 20)},
        {"5 behind", vec3(0, 0, -5), true, vec3(0, 0, 20)},
        {"25 in front", vec3(0, 0, 25), false, vec3(0, 0, 25)},
        {"outside the prism", vec3(200, 0, 5), false, vec3(200, 0, 5)},
    };
    BspTree tree;
    tree.addTriangle(A * 100, B * 100, C * 100, 0);
    tree.addTriangle(vec3(500, 0, 0), vec3(600, 0, 0), vec3(500, 100, 0), 0);  // far away, same plane
    tree.build(3, 1, 0.001f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vec3 p = c.from;
        EXPECT_EQ(tree.pushPointOut(p, 20), c.moved);
        EXPECT_FLOAT_EQ(p.x, c.to.x);
        EXPECT_FLOAT_EQ(p.z, c.to.z);
    }
}

// Neither triangle cuts the other and their scores are equal, so the first in the list becomes the
// root. The second lies in the root's plane and must still get a node, in front.
TEST(BspTree, CoplanarTriangleGoesToTheFront) {
    BspTree tree;
    tree.addTriangle(A, B, C, 1);
    tree.addTriangle(A + vec3(5, 0, 0), B + vec3(5, 0, 0), C + vec3(5, 0, 0), 2);
    tree.build(3, 1, 0.001f);
    ASSERT_NE(tree.root, nullptr);
    EXPECT_EQ(tree.root->triangle.value, 1);
    ASSERT_NE(tree.root->front, nullptr);
    EXPECT_EQ(tree.root->front->triangle.value, 2);
    EXPECT_EQ(tree.root->back, nullptr);
}

// Triangles in planes x = k facing +x, spanning y and z.
BspTriangle wallAt(float x, int value = 0) {
    return triangle(vec3(x, -1, -1), vec3(x, 1, -1), vec3(x, 0, 1), value);
}
// A triangle in the plane y = 0 spanning x from -5 to 5, cut by every wallAt(x) with |x| < 5.
const BspTriangle spanning = triangle(vec3(-5, 0, -1), vec3(5, 0, -1), vec3(0, 0, 1), 9);

TEST(BspTree, SplitterScore) {
    struct Case {
        const char* what;
        std::vector<BspTriangle> list;
        std::vector<long> scores;
        int chosen;
    };
    // A score is 3 for each triangle cut plus 1 for each unit of difference between the two sides;
    // a cut triangle counts on both sides. In the first list the spanning triangle cuts both
    // walls: 2 * 3, plus 3 in front (itself included) against 2 behind, makes 7. The wall at -20
    // cuts nothing but has all three in front: 3. That ties with the wall at 0, and the earlier
    // index wins.
    const Case cases[] = {
        // The wall at 0 cuts the spanning triangle and has the wall at -20 behind it, itself in front.
        {"one split, balanced: 3", {wallAt(0), spanning, wallAt(-20)}, {3, 7, 3}, 0},
        {"no split, imbalance 2: 2", {wallAt(0), wallAt(10)}, {2, 0}, 1},
        {"strictly lower later wins", {spanning, wallAt(0), wallAt(-20)}, {7, 3, 3}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (unsigned i = 0; i < c.list.size(); i++) {
            EXPECT_EQ(splitterScore(c.list.data(), unsigned(c.list.size()), i, 3, 1, 0.001f), c.scores[i]) << i;
        }
        EXPECT_EQ(chooseSplitter(c.list.data(), unsigned(c.list.size()), 3, 1, 0.001f), c.chosen);
    }
    // An empty list has no splitter, which is told by -1 and not by an index.
    EXPECT_EQ(chooseSplitter(nullptr, 0, 3, 1, 0.001f), -1);
}

TEST(BspTree, SplitTrianglePieces) {
    const vec4 plane(1, 0, 0, 0);  // x = 0, front at x > 0
    struct Case {
        const char* what;
        BspTriangle tri;
        unsigned front, back;
    };
    // The side with two corners is left with a four-sided piece, which becomes two triangles. With
    // a corner on the plane the cut runs through that corner, so each side gets one.
    const Case cases[] = {
        {"one corner in front", triangle(vec3(1, 0, 0), vec3(-1, 1, 0), vec3(-1, -1, 0), 4), 1, 2},
        {"two corners in front", triangle(vec3(1, 0, 0), vec3(1, 1, 0), vec3(-1, 0, 0), 4), 2, 1},
        {"one corner on the plane", triangle(vec3(1, 0, 0), vec3(0, 1, 0), vec3(-1, 0, 0), 4), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BspTriangleList front, back;
        splitTriangle(c.tri, plane, 0.001f, front, back);
        EXPECT_EQ(front.count, c.front);
        EXPECT_EQ(back.count, c.back);
        // Pieces keep the winding (same normal), the value, and their areas add up.
        auto area = [](const BspTriangle& t) {
            const vec3 n = cross(t.corners[1] - t.corners[0], t.corners[2] - t.corners[0]);
            return 0.5f * std::sqrt(dot(n, n));
        };
        float sum = 0;
        for (BspTriangleList* list : {&front, &back}) {
            for (unsigned i = 0; i < list->count; i++) {
                const BspTriangle& p = (*list)[i];
                EXPECT_EQ(p.value, 4);
                EXPECT_NEAR(p.plane.z, c.tri.plane.z, 1e-6);
                for (const vec3& corner : p.corners) {
                    const float d = planeDistance(plane, corner);
                    // Corners made by the cut lie on the plane and belong to pieces of both sides,
                    // so a distance of about zero has to pass for either list.
                    EXPECT_TRUE(list == &front ? d >= -1e-6f : d <= 1e-6f) << d;
                }
                sum += area(p);
            }
        }
        // A lost or overlapping piece would show here. In the first case the cut meets the edges
        // at y = 0.5 and -0.5, giving 0.5 in front and 1.5 behind, together the whole area of 2.
        EXPECT_NEAR(sum, area(c.tri), 1e-5);
    }
}

}  // namespace
