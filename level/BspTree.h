// Binary space partitioning tree over the level's triangles. Every node holds one triangle whose
// plane splits space into a front half (where the triangle's normal points) and a back half. Front
// leaves are open space and back leaves solid, so the triangles are expected to face open space.
#pragma once

#include "util/GrowArray.h"
#include "math/Vector.h"

struct BspTriangle {
    vec4 plane;     // unit normal and -dot(normal, corner 0)
    vec4 edges[3];  // planes through the edges, normals pointing inwards (not normalised)
    vec3 corners[3];
    int value;      // the caller's value, copied into every piece of a split

    // Computes the plane and the edge planes from the corners.
    void finalize();
    // True when p lies in the triangle's prism (points on an edge count as inside).
    bool insideEdges(const vec3& p) const;
    // True when the segment p0..p1 meets the triangle; a segment parallel to its plane never does.
    bool intersects(const vec3& p0, const vec3& p1) const;
};

using BspTriangleList = GrowArray<BspTriangle>;

// Where the line through a and b crosses the plane.
vec3 intersectPlane(const vec3& a, const vec3& b, const vec4& plane);

// Cuts a triangle that has corners on both sides of the plane (beyond epsilon) into at most three
// pieces with the input's winding and value, appended to front and back.
void splitTriangle(const BspTriangle& tri, const vec4& plane, float epsilon, BspTriangleList& front,
                   BspTriangleList& back);

// The splitter score of a candidate of a list: split cost for every triangle of the list it would
// cut, plus balance cost times |front - back| over the others (coplanar ones, the candidate
// itself included, count as front).
long splitterScore(const BspTriangle* list, unsigned count, unsigned candidate, int splitCost, int balanceCost,
                   float epsilon);
// The first candidate with the lowest score, or -1 for an empty list: every candidate scored in
// full, one after the other. The reference of the faster search the tree build uses.
int chooseSplitter(const BspTriangle* list, unsigned count, int splitCost, int balanceCost, float epsilon);

class SplitterSearch;
class WorkerPool;

struct BspNode {
    BspNode* back = nullptr;
    BspNode* front = nullptr;
    BspTriangle triangle;

    BspNode() = default;
    BspNode(const BspNode&) = delete;
    BspNode& operator=(const BspNode&) = delete;
    // Frees both subtrees, without recursion or allocation, however deep they are.
    ~BspNode();

    // Takes the node's triangle from the list, distributes the rest and builds the children; the
    // list is left empty. The splitter comes from search, or from chooseSplitter when it is null;
    // both pick the same one. Nothing here recurses (the subtrees to build wait on a stack of
    // their own), and with a search a list of coplanar triangles that all go to the front becomes
    // its chain of nodes directly, without scoring each node's candidates again.
    void build(BspTriangleList& list, int splitCost, int balanceCost, float epsilon, SplitterSearch* search);
    // The node's own step of build: takes its triangle and distributes the rest of the list
    // (left empty) into the back and front lists of the children.
    void split(BspTriangleList& list, int splitCost, int balanceCost, float epsilon, SplitterSearch* search,
               BspTriangleList& backList, BspTriangleList& frontList);
    // The walks below keep their way back on a stack of their own, not the call stack.
    // The first triangle met going from p0 to p1 (dir = p1 - p0), nearest side first.
    bool intersects(const vec3& p0, const vec3& p1, const vec3& dir, vec3& hitPoint,
                    const BspTriangle*& hitTriangle) const;
    const BspTriangle* findHit(const vec3& p0, const vec3& p1, const vec3& dir) const;
    bool pushPointOut(vec3& pos, float radius) const;
};

class BspTree {
public:
    BspTree() = default;
    BspTree(const BspTree&) = delete;
    BspTree& operator=(const BspTree&) = delete;
    ~BspTree();

    void addTriangle(const vec3& c0, const vec3& c1, const vec3& c2, int value);
    // Builds the tree from the added triangles and empties the list; no triangles leave it empty.
    // Building again replaces the earlier tree (its nodes are freed, lastHit is cleared). The
    // candidate splitters of large lists are scored on `threads` threads (0: every hardware
    // thread the process may run on); the tree is the same for every thread count and the same
    // as the reference build's (buildBspTreeReference, tests/reference/).
    void build(int splitCost, int balanceCost, float epsilon, int threads = 0);

    // The first triangle on the segment from p0 to p1 and where it is hit. False for an empty tree.
    bool intersects(const vec3& p0, const vec3& p1, vec3& hitPoint, const BspTriangle*& hitTriangle) const;
    // Whether the segment meets any triangle. Retests the last triangle hit first and remembers the
    // new one in lastHit.
    bool isSegmentBlocked(const vec3& p0, const vec3& p1);
    // Moves pos out to radius in front of every triangle whose plane is closer than radius and whose
    // prism holds it; true if it moved. False for an empty tree.
    bool pushPointOut(vec3& pos, float radius) const;
    // True when p ends in a front leaf (a point on a plane goes to the back). False for an empty tree.
    bool isInFreeSpace(const vec3& p) const;

    unsigned nodeCount() const;
    unsigned depth() const;  // nodes on the longest path from the root, 0 for an empty tree

    BspTriangleList triangles;
    BspNode* root = nullptr;
    const BspTriangle* lastHit = nullptr;

private:
    void clearTree();
};

// Builds root's tree from the list (left empty) with the team: the tree BspNode::build gives,
// whatever the team's size.
void buildOnTeam(BspNode* root, BspTriangleList& triangles, int splitCost, int balanceCost, float epsilon,
                 WorkerPool& team);
