#include "level/BspTree.h"

#include "level/SplitterSearch.h"
#include "level/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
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

// (Inlined: the tree build calls it once per triangle of every node's list.)
__attribute__((always_inline)) inline Sides classify(const BspTriangle& tri, const vec4& plane, float epsilon) {
    Sides s{false, false};
    for (const vec3& c : tri.corners) {
        const float d = plane.x * c.x + plane.y * c.y + plane.z * c.z + plane.w;  // planeDistance, written out
        if (d < -epsilon) s.behind = true;
        if (d > epsilon) s.inFront = true;
    }
    return s;
}

// Gives an empty list a block for n triangles (none for 0); appends beyond it grow it as usual.
void reserveList(BspTriangleList& list, size_t n) {
    if (n == 0 || list.data) return;
    if (n > 0xFFFFFFFFu) throw std::bad_alloc();
    list.data = static_cast<BspTriangle*>(std::malloc(n * sizeof(BspTriangle)));
    if (!list.data) throw std::bad_alloc();
    list.capacity = unsigned(n);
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

// A stack for the tree walks: the first entries on the caller's stack, more on the heap. The
// tree can be as deep as it has nodes (coplanar triangles make a chain), so no walk recurses.
template <typename T>
class WalkStack {
public:
    WalkStack() = default;
    WalkStack(const WalkStack&) = delete;
    WalkStack& operator=(const WalkStack&) = delete;
    bool empty() const { return size_ == 0 && more_.empty(); }
    void push(const T& v) {
        if (size_ < INLINE) {
            inline_[size_++] = v;
        } else {
            more_.push_back(v);
        }
    }
    T pop() {
        if (!more_.empty()) {
            const T v = more_.back();
            more_.pop_back();
            return v;
        }
        return inline_[--size_];
    }

private:
    static const unsigned INLINE = 64;
    T inline_[INLINE];
    unsigned size_ = 0;
    std::vector<T> more_;
};

unsigned countNodes(const BspNode* node) {
    unsigned count = 0;
    WalkStack<const BspNode*> stack;
    if (node) stack.push(node);
    while (!stack.empty()) {
        const BspNode* n = stack.pop();
        count++;
        if (n->back) stack.push(n->back);
        if (n->front) stack.push(n->front);
    }
    return count;
}

unsigned nodeDepth(const BspNode* node) {
    struct At {
        const BspNode* node;
        unsigned depth;
    };
    unsigned deepest = 0;
    WalkStack<At> stack;
    if (node) stack.push({node, 1});
    while (!stack.empty()) {
        const At a = stack.pop();
        deepest = std::max(deepest, a.depth);
        if (a.node->back) stack.push({a.node->back, a.depth + 1});
        if (a.node->front) stack.push({a.node->front, a.depth + 1});
    }
    return deepest;
}

// Whether every triangle of the list has the plane of the first (compared as numbers, so 0 and
// -0 agree) and none of them has a corner behind it. The splitter choice then takes the first
// triangle, as every candidate has the same score, and every other one goes to the front: the
// tree below is a chain of front children that the build makes without scoring anything.
bool isFrontChain(const BspTriangleList& list, float epsilon) {
    const vec4& p = list[0].plane;
    for (unsigned j = 0; j < list.count; j++) {
        const vec4& q = list[j].plane;
        if (!(q.x == p.x && q.y == p.y && q.z == p.z && q.w == p.w)) return false;
    }
    for (unsigned j = 1; j < list.count; j++) {
        if (classify(list[j], p, epsilon).behind) return false;
    }
    return true;
}

// The chain a front-chain list gives (see isFrontChain), node after node as the build would make
// it: each node takes the first triangle, the last one moves into its place and the rest go to
// the front in order. The list is left empty.
void buildFrontChain(BspNode* node, BspTriangleList& list) {
    for (;;) {
        node->triangle = list[0];
        list[0] = list[list.count - 1];
        list.count--;
        if (list.count == 0) break;
        node->front = new BspNode;
        node = node->front;
    }
    list.release();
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
    // The subtrees are freed without recursion and without a stack: a node with a back child is
    // rotated so that the child becomes the parent, which flattens the tree into a chain of front
    // children that is freed from its top, each node childless when it goes.
    BspNode* n = back;
    back = nullptr;
    BspNode* rest = front;
    front = nullptr;
    for (int side = 0; side < 2; side++, n = rest) {
        while (n) {
            if (n->back) {
                BspNode* b = n->back;
                n->back = b->front;
                b->front = n;
                n = b;
            } else {
                BspNode* next = n->front;
                n->front = nullptr;
                delete n;
                n = next;
            }
        }
    }
}

void BspNode::split(BspTriangleList& list, int splitCost, int balanceCost, float epsilon, SplitterSearch* search,
                    BspTriangleList& backList, BspTriangleList& frontList) {
    const int chosen = search ? search->choose(list.data, list.count)
                              : chooseSplitter(list.data, list.count, splitCost, balanceCost, epsilon);
    triangle = list[unsigned(chosen)];
    const unsigned last = list.count - 1;
    list[unsigned(chosen)] = list[last];
    list.count--;

    if (!search) {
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
        return;
    }
    // The search has the list in columns already: the sides come from there (the same
    // comparisons as classify), and with them the children's sizes, so each child list is made
    // once at (about) its size instead of growing by doubling. A cut triangle gives each side at
    // most two pieces.
    const unsigned char* sideOf = search->sides(triangle.plane);
    unsigned fronts = 0, backs = 0, cuts = 0;
    for (unsigned j = 0; j <= last; j++) {
        if (j == unsigned(chosen)) continue;
        const unsigned char s = sideOf[j];
        fronts += !(s & SplitterSearch::SIDE_BEHIND);
        backs += s == SplitterSearch::SIDE_BEHIND;
        cuts += s == (SplitterSearch::SIDE_BEHIND | SplitterSearch::SIDE_IN_FRONT);
    }
    reserveList(frontList, size_t(fronts) + 2 * size_t(cuts));
    reserveList(backList, size_t(backs) + 2 * size_t(cuts));
    for (unsigned j = 0; j < list.count; j++) {
        // list[chosen] is the old last triangle now.
        const unsigned char s = sideOf[j == unsigned(chosen) ? last : j];
        if (!(s & SplitterSearch::SIDE_BEHIND)) {
            frontList.append(list[j]);
        } else if (!(s & SplitterSearch::SIDE_IN_FRONT)) {
            backList.append(list[j]);
        } else {
            splitTriangle(list[j], triangle.plane, epsilon, frontList, backList);
        }
    }
    list.release();
}

void BspNode::build(BspTriangleList& list, int splitCost, int balanceCost, float epsilon, SplitterSearch* search) {
    // Every subtree depends only on its own list, so the subtrees still to build wait on an
    // explicit stack (back before front, as a recursion would go) instead of the call stack.
    struct Pending {
        BspNode* node;
        BspTriangleList* list;
    };
    std::vector<Pending> stack;
    auto take = [](BspTriangleList& from) {
        BspTriangleList* to = new BspTriangleList;
        to->capacity = from.capacity;
        to->count = from.count;
        to->data = from.data;
        from.capacity = from.count = 0;
        from.data = nullptr;
        return to;
    };
    stack.push_back({this, take(list)});
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        // The reference build (no search) scores every node, chains included.
        if (search && isFrontChain(*p.list, epsilon)) {
            buildFrontChain(p.node, *p.list);
            delete p.list;
            continue;
        }
        BspTriangleList backList, frontList;
        p.node->split(*p.list, splitCost, balanceCost, epsilon, search, backList, frontList);
        delete p.list;
        if (frontList.count > 0) stack.push_back({p.node->front = new BspNode, take(frontList)});
        if (backList.count > 0) stack.push_back({p.node->back = new BspNode, take(backList)});
    }
}

namespace {

// The nearest-first segment walk of intersects and findHit: at each node the side of p0 first,
// then, when the segment crosses the plane, the node's triangle and the other side. A node whose
// near side is being walked waits on the stack; the far side replaces its node (nothing is left
// to do there after it).
const BspTriangle* walkForHit(const BspNode* node, const vec3& p0, const vec3& p1, const vec3& dir, vec3* hitPoint) {
    struct Waiting {
        const BspNode* node;
        float d0;
    };
    WalkStack<Waiting> stack;
    for (;;) {
        while (node) {
            const float d0 = planeDistance(node->triangle.plane, p0);
            stack.push({node, d0});
            node = d0 > 0 ? node->front : node->back;
        }
        for (;;) {
            if (stack.empty()) return nullptr;
            const Waiting w = stack.pop();
            const BspTriangle& tri = w.node->triangle;
            const float d1 = planeDistance(tri.plane, p1);
            if (w.d0 > 0 ? d1 >= 0 : d1 <= 0) continue;  // the segment stays on the near side
            const float denom = dot(planeNormal(tri.plane), dir);
            if (denom != 0) {
                const vec3 x = p0 - (w.d0 / denom) * dir;
                if (tri.insideEdges(x)) {
                    if (hitPoint) *hitPoint = x;
                    return &tri;
                }
            }
            node = w.d0 > 0 ? w.node->back : w.node->front;
            if (node) break;
        }
    }
}

}  // namespace

bool BspNode::intersects(const vec3& p0, const vec3& p1, const vec3& dir, vec3& hitPoint,
                         const BspTriangle*& hitTriangle) const {
    vec3 x;
    const BspTriangle* hit = walkForHit(this, p0, p1, dir, &x);
    if (!hit) return false;
    hitPoint = x;
    hitTriangle = hit;
    return true;
}

const BspTriangle* BspNode::findHit(const vec3& p0, const vec3& p1, const vec3& dir) const {
    return walkForHit(this, p0, p1, dir, nullptr);
}

bool BspNode::pushPointOut(vec3& pos, float radius) const {
    // Preorder, front before back: a node's back child waits on the stack while its front subtree
    // is walked with the pos it moved. The branch decisions use the node's d from before its move.
    bool moved = false;
    WalkStack<const BspNode*> stack;
    const BspNode* node = this;
    for (;;) {
        while (node) {
            const BspTriangle& tri = node->triangle;
            const float d = planeDistance(tri.plane, pos);
            if (std::fabs(d) < radius && tri.insideEdges(pos)) {
                pos = pos + planeNormal(tri.plane) * (radius - d);
                moved = true;
            }
            if (node->back && d < radius) stack.push(node->back);
            node = node->front && d > -radius ? node->front : nullptr;
        }
        if (stack.empty()) return moved;
        node = stack.pop();
    }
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

// Appends the lists' triangles, in the lists' order, to an empty list.
void concatenate(std::vector<BspTriangleList>& parts, BspTriangleList& out) {
    size_t total = 0;
    for (const BspTriangleList& part : parts) total += part.count;
    if (total == 0) return;
    if (total > 0xFFFFFFFFu) throw std::bad_alloc();
    out.data = static_cast<BspTriangle*>(std::malloc(total * sizeof(BspTriangle)));
    if (!out.data) throw std::bad_alloc();
    out.capacity = unsigned(total);
    for (BspTriangleList& part : parts) {
        if (part.count) std::memcpy(static_cast<void*>(out.data + out.count), part.data, size_t(part.count) * sizeof(BspTriangle));
        out.count += part.count;
        part.release();
    }
}

// splitPending for a long list, the team sharing out the distribution: the list is cut into
// pieces in order, each piece is distributed into lists of its own, and those are joined in the
// pieces' order, which gives the lists BspNode::split gives.
void splitPendingOnTeam(const PendingSubtree& p, float epsilon, SplitterSearch& search, WorkerPool& team,
                        std::vector<PendingSubtree>& out) {
    BspTriangleList& list = *p.list;
    const int chosen = search.choose(list.data, list.count);
    BspNode* node = p.node;
    node->triangle = list[unsigned(chosen)];
    const unsigned last = list.count - 1;
    list[unsigned(chosen)] = list[last];
    list.count--;
    // The sides from the search's columns, as BspNode::split takes them.
    const unsigned char* sideOf = search.sides(node->triangle.plane);
    const unsigned pieces = unsigned(team.size()) * 4;
    const unsigned per = (list.count + pieces - 1) / pieces;
    std::vector<BspTriangleList> fronts(pieces), backs(pieces);
    std::atomic<unsigned> next{0};
    team.run([&](int) {
        for (unsigned k = next.fetch_add(1); k < pieces; k = next.fetch_add(1)) {
            const unsigned end = std::min(list.count, (k + 1) * per);
            for (unsigned j = k * per; j < end; j++) {
                const unsigned char s = sideOf[j == unsigned(chosen) ? last : j];
                if (!(s & SplitterSearch::SIDE_BEHIND)) {
                    fronts[k].append(list[j]);
                } else if (!(s & SplitterSearch::SIDE_IN_FRONT)) {
                    backs[k].append(list[j]);
                } else {
                    splitTriangle(list[j], node->triangle.plane, epsilon, fronts[k], backs[k]);
                }
            }
        }
    });
    delete p.list;
    BspTriangleList backList, frontList;
    concatenate(backs, backList);
    concatenate(fronts, frontList);
    if (backList.count > 0) out.push_back({node->back = new BspNode, takeList(backList)});
    if (frontList.count > 0) out.push_back({node->front = new BspNode, takeList(frontList)});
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
            if (isFrontChain(*p.list, epsilon)) {
                buildFrontChain(p.node, *p.list);
                delete p.list;
                continue;
            }
            const double count = p.list->count;
            (count < ownBelow ? owned : count * count >= teamNode ? large : medium).push_back(p);
        }
        for (const PendingSubtree& p : large) splitPendingOnTeam(p, epsilon, teamSearch, team, next);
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
