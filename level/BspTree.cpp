#include "level/BspTree.h"

#include "level/SplitterSearch.h"
#include "level/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include <climits>
#include <cmath>

namespace {

vec3 planeNormal(const vec4& plane) { return vec3(plane.x, plane.y, plane.z); }

vec4 planeThrough(const vec3& normal, const vec3& point) { return vec4(normal.x, normal.y, normal.z, -dot(normal, point)); }

// Which sides of a plane a triangle's corners reach beyond epsilon.
struct Sides {
    bool behind;
    bool inFront;
};

Sides classify(const BspTriangle& tri, const vec4& plane, float epsilon) {
    Sides s{false, false};
    for (const vec3& c : tri.corners) {
        const float d = planeDistance(plane, c);
        if (d < -epsilon) s.behind = true;
        if (d > epsilon) s.inFront = true;
    }
    return s;
}

BspTriangle makePiece(const vec3& a, const vec3& b, const vec3& c, int value) {
    BspTriangle t;
    t.corners[0] = a;
    t.corners[1] = b;
    t.corners[2] = c;
    t.value = value;
    t.finalize();
    return t;
}

unsigned countNodes(const BspNode* node) {
    return node ? 1 + countNodes(node->back) + countNodes(node->front) : 0;
}

unsigned nodeDepth(const BspNode* node) {
    if (!node) return 0;
    const unsigned b = nodeDepth(node->back), f = nodeDepth(node->front);
    return 1 + (b > f ? b : f);
}

}  // namespace

void BspTriangle::finalize() {
    const vec3& c0 = corners[0];
    const vec3& c1 = corners[1];
    const vec3& c2 = corners[2];
    const vec3 n = normalize(cross(c1 - c0, c2 - c0));
    plane = planeThrough(n, c0);
    edges[0] = planeThrough(cross(n, c0 - c2), c0);
    edges[1] = planeThrough(cross(n, c1 - c0), c1);
    edges[2] = planeThrough(cross(n, c2 - c1), c2);
}

bool BspTriangle::insideEdges(const vec3& p) const {
    return planeDistance(edges[0], p) >= 0 && planeDistance(edges[1], p) >= 0 && planeDistance(edges[2], p) >= 0;
}

bool BspTriangle::intersects(const vec3& p0, const vec3& p1) const {
    const float denom = dot(planeNormal(plane), p0 - p1);
    if (denom == 0) return false;  // parallel to the plane: never a hit (0/0 would pass every test)
    const float t = planeDistance(plane, p0) / denom;
    if (t < 0 || t > 1) return false;
    const vec3 x = p0 - t * (p0 - p1);
    for (const vec4& e : edges) {
        if (planeDistance(e, x) < 0) return false;
    }
    return true;
}

vec3 intersectPlane(const vec3& a, const vec3& b, const vec4& plane) {
    const vec3 ab = b - a;
    return a - (planeDistance(plane, a) / dot(planeNormal(plane), ab)) * ab;
}

void splitTriangle(const BspTriangle& tri, const vec4& plane, float epsilon, BspTriangleList& front,
                   BspTriangleList& back) {
    float d[3];
    for (int k = 0; k < 3; k++) d[k] = planeDistance(plane, tri.corners[k]);
    const vec3* c = tri.corners;
    auto next = [](int k) { return k == 2 ? 0 : k + 1; };
    auto prev = [](int k) { return k == 0 ? 2 : k - 1; };

    // The first corner in front whose predecessor is not.
    int i = 0;
    while (i < 3 && !(d[i] > epsilon && d[prev(i)] <= epsilon)) i++;
    if (i == 3) return;  // not a crossing triangle: nothing to cut
    vec3 x = intersectPlane(c[prev(i)], c[i], plane);

    // Front fan from x over the run of front corners.
    int f;
    for (;;) {
        f = next(i);
        const bool fInFront = d[f] > epsilon;
        const vec3 y = fInFront ? c[f] : intersectPlane(c[i], c[f], plane);
        front.append(makePiece(x, c[i], y, tri.value));
        if (!fInFront) {
            x = y;
            break;
        }
        i = f;
    }
    if (std::fabs(d[f]) <= epsilon) f = next(f);  // a corner on the plane starts no back piece

    // Back fan from x over the run of back corners.
    for (;;) {
        const int g = next(f);
        const bool gBehind = d[g] < -epsilon;
        const vec3 z = gBehind ? c[g] : intersectPlane(c[f], c[g], plane);
        back.append(makePiece(x, c[f], z, tri.value));
        if (!gBehind) break;
        f = g;
    }
}

long splitterScore(const BspTriangle* list, unsigned count, unsigned candidate, int splitCost, int balanceCost,
                   float epsilon) {
    long splits = 0, balance = 0;
    for (unsigned j = 0; j < count; j++) {
        const Sides s = classify(list[j], list[candidate].plane, epsilon);
        if (s.behind && s.inFront) {
            splits += splitCost;
        } else if (s.behind) {
            balance--;
        } else {
            balance++;
        }
    }
    return splits + long(balanceCost) * (balance < 0 ? -balance : balance);
}

int chooseSplitter(const BspTriangle* list, unsigned count, int splitCost, int balanceCost, float epsilon) {
    int best = -1;
    long bestScore = INT_MAX;
    for (unsigned i = 0; i < count; i++) {
        const long score = splitterScore(list, count, i, splitCost, balanceCost, epsilon);
        // A later candidate must be strictly better to win.
        if (score < bestScore || best < 0) {
            best = int(i);
            bestScore = score;
        }
    }
    return best;
}

BspNode::~BspNode() {
    delete back;
    delete front;
}

void BspNode::split(BspTriangleList& list, int splitCost, int balanceCost, float epsilon, SplitterSearch* search,
                    BspTriangleList& backList, BspTriangleList& frontList) {
    const int chosen = search ? search->choose(list.data, list.count)
                              : chooseSplitter(list.data, list.count, splitCost, balanceCost, epsilon);
    triangle = list[unsigned(chosen)];
    list[unsigned(chosen)] = list[list.count - 1];
    list.count--;

    for (unsigned j = 0; j < list.count; j++) {
        const Sides s = classify(list[j], triangle.plane, epsilon);
        if (!s.behind) {
            frontList.append(list[j]);
        } else if (!s.inFront) {
            backList.append(list[j]);
        } else {
            splitTriangle(list[j], triangle.plane, epsilon, frontList, backList);
        }
    }
    list.release();
}

void BspNode::build(BspTriangleList& list, int splitCost, int balanceCost, float epsilon, SplitterSearch* search) {
    BspTriangleList backList, frontList;
    split(list, splitCost, balanceCost, epsilon, search, backList, frontList);
    if (backList.count > 0) {
        back = new BspNode;
        back->build(backList, splitCost, balanceCost, epsilon, search);
    }
    if (frontList.count > 0) {
        front = new BspNode;
        front->build(frontList, splitCost, balanceCost, epsilon, search);
    }
}

bool BspNode::intersects(const vec3& p0, const vec3& p1, const vec3& dir, vec3& hitPoint,
                         const BspTriangle*& hitTriangle) const {
    const float d0 = planeDistance(triangle.plane, p0);
    const BspNode* nearSide = d0 > 0 ? front : back;
    const BspNode* farSide = d0 > 0 ? back : front;
    if (nearSide && nearSide->intersects(p0, p1, dir, hitPoint, hitTriangle)) return true;
    const float d1 = planeDistance(triangle.plane, p1);
    if (d0 > 0 ? d1 >= 0 : d1 <= 0) return false;  // the segment stays on the near side
    const float denom = dot(planeNormal(triangle.plane), dir);
    if (denom != 0) {
        const vec3 x = p0 - (d0 / denom) * dir;
        if (triangle.insideEdges(x)) {
            hitPoint = x;
            hitTriangle = &triangle;
            return true;
        }
    }
    return farSide && farSide->intersects(p0, p1, dir, hitPoint, hitTriangle);
}

const BspTriangle* BspNode::findHit(const vec3& p0, const vec3& p1, const vec3& dir) const {
    const float d0 = planeDistance(triangle.plane, p0);
    const BspNode* nearSide = d0 > 0 ? front : back;
    const BspNode* farSide = d0 > 0 ? back : front;
    if (nearSide) {
        if (const BspTriangle* hit = nearSide->findHit(p0, p1, dir)) return hit;
    }
    const float d1 = planeDistance(triangle.plane, p1);
    if (d0 > 0 ? d1 >= 0 : d1 <= 0) return nullptr;
    const float denom = dot(planeNormal(triangle.plane), dir);
    if (denom != 0 && triangle.insideEdges(p0 - (d0 / denom) * dir)) return &triangle;
    return farSide ? farSide->findHit(p0, p1, dir) : nullptr;
}

bool BspNode::pushPointOut(vec3& pos, float radius) const {
    const float d = planeDistance(triangle.plane, pos);  // the branch decisions below use this d
    bool moved = false;
    if (std::fabs(d) < radius && triangle.insideEdges(pos)) {
        pos = pos + planeNormal(triangle.plane) * (radius - d);
        moved = true;
    }
    if (front && d > -radius) moved |= front->pushPointOut(pos, radius);
    if (back && d < radius) moved |= back->pushPointOut(pos, radius);
    return moved;
}

BspTree::~BspTree() { delete root; }

void BspTree::addTriangle(const vec3& c0, const vec3& c1, const vec3& c2, int value) {
    triangles.append(makePiece(c0, c1, c2, value));
}

void BspTree::build(int splitCost, int balanceCost, float epsilon, int threads) {
    clearTree();
    if (triangles.count == 0) return;
    root = new BspNode;
    WorkerPool team(threads);
    buildOnTeam(root, triangles, splitCost, balanceCost, epsilon, team);
}

void BspTree::buildReference(int splitCost, int balanceCost, float epsilon) {
    clearTree();
    if (triangles.count == 0) return;
    root = new BspNode;
    root->build(triangles, splitCost, balanceCost, epsilon, nullptr);
}

void BspTree::clearTree() {
    // A second build replaces the tree: the old nodes are freed rather than leaked, and the
    // remembered hit, which points into them, is forgotten.
    delete root;
    root = nullptr;
    lastHit = nullptr;
}

namespace {

// Moves a list's block into a new list on the heap, leaving the first one empty.
BspTriangleList* takeList(BspTriangleList& from) {
    BspTriangleList* list = new BspTriangleList;
    list->capacity = from.capacity;
    list->count = from.count;
    list->data = from.data;
    from.capacity = from.count = 0;
    from.data = nullptr;
    return list;
}

// A subtree still to be built: its node and the triangles it is built from.
// Levels with fewer triangles are built on the calling thread alone.
const unsigned TEAM_MIN_TRIANGLES = 1024;

struct PendingSubtree {
    BspNode* node;
    BspTriangleList* list;
};

}  // namespace

namespace {

// Splits a pending node with the search and queues its children.
void splitPending(const PendingSubtree& p, int splitCost, int balanceCost, float epsilon, SplitterSearch* search,
                  std::vector<PendingSubtree>& out) {
    BspTriangleList backList, frontList;
    p.node->split(*p.list, splitCost, balanceCost, epsilon, search, backList, frontList);
    delete p.list;
    if (backList.count > 0) out.push_back({p.node->back = new BspNode, takeList(backList)});
    if (frontList.count > 0) out.push_back({p.node->front = new BspNode, takeList(frontList)});
}

}  // namespace

void buildOnTeam(BspNode* root, BspTriangleList& triangles, int splitCost, int balanceCost, float epsilon,
                 WorkerPool& team) {
    // Every subtree depends only on its own list, so subtrees may be built in any order and on
    // any thread without changing the tree. The top of the tree is split level by level: a node
    // whose choice is worth the team's scoring is split with it, one at a time; the other nodes of
    // the level are split side by side, one per member. Lists below ownBelow become one member's
    // whole subtree, shared out at the end, largest first. A level too small to be worth waking
    // the team for is built on this thread alone.
    const unsigned members = unsigned(team.size());
    if (members == 1 || triangles.count < TEAM_MIN_TRIANGLES) {
        SplitterSearch alone(nullptr, splitCost, balanceCost, epsilon);
        root->build(triangles, splitCost, balanceCost, epsilon, &alone);
        return;
    }
    SplitterSearch teamSearch(&team, splitCost, balanceCost, epsilon);
    const unsigned ownBelow = std::max(64u, triangles.count / (8 * members));
    const double teamNode = SplitterSearch::TEAM_MIN_WORK;  // count squared bounds the choice's work
    std::vector<PendingSubtree> level{{root, takeList(triangles)}}, owned;
    while (!level.empty()) {
        std::vector<PendingSubtree> large, medium, next;
        for (const PendingSubtree& p : level) {
            const double count = p.list->count;
            (count < ownBelow ? owned : count * count >= teamNode ? large : medium).push_back(p);
        }
        for (const PendingSubtree& p : large) splitPending(p, splitCost, balanceCost, epsilon, &teamSearch, next);
        if (medium.size() == 1) {
            splitPending(medium[0], splitCost, balanceCost, epsilon, &teamSearch, next);
        } else if (!medium.empty()) {
            std::vector<std::vector<PendingSubtree>> children(medium.size());
            std::atomic<size_t> at{0};
            team.run([&](int) {
                SplitterSearch own(nullptr, splitCost, balanceCost, epsilon);
                for (size_t i = at.fetch_add(1); i < medium.size(); i = at.fetch_add(1)) {
                    splitPending(medium[i], splitCost, balanceCost, epsilon, &own, children[i]);
                }
            });
            for (const std::vector<PendingSubtree>& c : children) next.insert(next.end(), c.begin(), c.end());
        }
        level.swap(next);
    }
    if (owned.empty()) return;

    std::stable_sort(owned.begin(), owned.end(),
                     [](const PendingSubtree& a, const PendingSubtree& b) { return a.list->count > b.list->count; });
    std::atomic<size_t> next{0};
    team.run([&](int) {
        SplitterSearch own(nullptr, splitCost, balanceCost, epsilon);
        for (size_t i = next.fetch_add(1); i < owned.size(); i = next.fetch_add(1)) {
            owned[i].node->build(*owned[i].list, splitCost, balanceCost, epsilon, &own);
            delete owned[i].list;
        }
    });
}

bool BspTree::intersects(const vec3& p0, const vec3& p1, vec3& hitPoint, const BspTriangle*& hitTriangle) const {
    return root && root->intersects(p0, p1, p1 - p0, hitPoint, hitTriangle);
}

bool BspTree::isSegmentBlocked(const vec3& p0, const vec3& p1) {
    if (!root) return false;
    if (lastHit && lastHit->intersects(p0, p1)) return true;
    lastHit = root->findHit(p0, p1, p1 - p0);
    return lastHit != nullptr;
}

bool BspTree::pushPointOut(vec3& pos, float radius) const { return root && root->pushPointOut(pos, radius); }

bool BspTree::isInFreeSpace(const vec3& p) const {
    const BspNode* node = root;
    if (!node) return false;
    for (;;) {
        while (planeDistance(node->triangle.plane, p) > 0) {
            node = node->front;
            if (!node) return true;
        }
        node = node->back;
        if (!node) return false;
    }
}

unsigned BspTree::nodeCount() const { return countNodes(root); }

unsigned BspTree::depth() const { return nodeDepth(root); }
