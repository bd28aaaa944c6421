// Model::removeTJunctions: splits every triangle that has a vertex of the mesh lying inside one of
// its edges, so neighbouring triangles share edges exactly and rasterisation leaves no cracks.
#include "level/Model.h"
#include "level/internal/JunctionSteps.h"
#include "level/Quicksort.h"
#include "math/Vector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace junction_steps;

// A vertex lies inside an edge when its projection falls strictly between the end points (away
// from them by more than a hundred-thousandth of the edge) and it is within 0.01 of the edge.
const float T_MIN = 0.00001f;
const float T_MAX = 0.99999f;
const float MAX_SQUARED_DISTANCE = 0.0001f;

// Whether position p lies inside the edge from a along e (ee = dot(e, e)), and where: the one
// test both searches make, in one order of operations.
bool junctionAt(const vec3& a, const vec3& e, float ee, const vec3& p, float& t) {
    const vec3 qa = p - a;
    const float s = dot(qa, e) / ee;
    if (!(s > T_MIN && s < T_MAX)) return false;
    const vec3 off = s * e - qa;
    if (!(dot(off, off) < MAX_SQUARED_DISTANCE)) return false;
    t = s;
    return true;
}

}  // namespace

namespace junction_steps {

bool scanForJunction(const vec3& a, const vec3& b, const Positions& positions, unsigned& found, float& t) {
    const vec3 e = b - a;
    const float ee = dot(e, e);
    for (unsigned i = 0; i < positions.count; i++) {
        if (junctionAt(a, e, ee, positions[i], t)) {
            found = i;
            return true;
        }
    }
    return false;
}

void collectTriangles(const Model& m, int v, unsigned attributeFloats, GrowArray<JunctionTriangle>& tris) {
    const Stream& ps = m.streams[unsigned(v)];
    for (unsigned b = 0; b < m.batches.count; b++) {
        const unsigned end = m.batches[b].startIndex + m.batches[b].nIndices;
        for (unsigned i = m.batches[b].startIndex; i + 2 < end && i + 2 < m.indexCount; i += 3) {
            JunctionTriangle tri;
            tri.batch = int(b);
            tri.family = tri.lineage = tris.count;
            for (unsigned k = 0; k < 3; k++) {
                const float* p = ps.data + size_t(ps.indices[i + k]) * ps.nComponents;
                tri.corners[k] = vec3(p[0], p[1], p[2]);
                float* attr = new float[attributeFloats];
                float* dst = attr;
                for (unsigned s = 0; s < m.streams.count; s++) {
                    if (int(s) == v) continue;
                    const Stream& st = m.streams[s];
                    std::memcpy(dst, st.data + size_t(st.indices[i + k]) * st.nComponents, st.nComponents * sizeof(float));
                    dst += st.nComponents;
                }
                tri.attributes[k] = attr;
            }
            tris.append(tri);
        }
    }
}

void splitAt(GrowArray<JunctionTriangle>& tris, unsigned r, int prev, int cur, const vec3& q, float t,
             unsigned attributeFloats) {
    JunctionTriangle copy = tris[r];
    for (unsigned k = 0; k < 3; k++) {
        copy.attributes[k] = new float[attributeFloats];
        std::memcpy(copy.attributes[k], tris[r].attributes[k], attributeFloats * sizeof(float));
    }
    JunctionTriangle& tri = tris[r];
    tri.corners[cur] = q;
    copy.corners[prev] = q;
    for (unsigned c = 0; c < attributeFloats; c++) {
        const float m = mix(tri.attributes[prev][c], tri.attributes[cur][c], t);
        tri.attributes[cur][c] = m;
        copy.attributes[prev][c] = m;
    }
    tris.append(copy);
}

void rebuildModel(Model& m, int v, GrowArray<JunctionTriangle>& tris) {
    m.indexCount = 3 * tris.count;
    unsigned offset = 0;
    for (unsigned s = 0; s < m.streams.count; s++) {
        Stream& st = m.streams[s];
        float* data = new float[size_t(m.indexCount) * st.nComponents];
        for (unsigned i = 0; i < tris.count; i++) {
            for (unsigned k = 0; k < 3; k++) {
                float* dst = data + (size_t(i) * 3 + k) * st.nComponents;
                if (int(s) == v) {
                    const vec3& c = tris[i].corners[k];
                    dst[0] = c.x, dst[1] = c.y, dst[2] = c.z;
                } else {
                    std::memcpy(dst, tris[i].attributes[k] + offset, st.nComponents * sizeof(float));
                }
            }
        }
        if (int(s) != v) offset += st.nComponents;
        unsigned* indices;
        try {
            indices = makeIdentityIndices(m.indexCount);
        } catch (...) {
            delete[] data;
            throw;
        }
        // The old arrays go only once both new ones exist: out of memory leaves a model that
        // can still be freed.
        delete[] st.data;
        delete[] st.indices;
        st.data = data;
        st.indices = indices;
        st.nValues = m.indexCount;
        st.optimized = false;
    }

    // Every batch gets its range, also one left without triangles after the last run.
    unsigned i = 0;
    for (unsigned b = 0; b < m.batches.count; b++) {
        const unsigned start = i;
        while (i < tris.count && tris[i].batch == int(b)) i++;
        m.batches[b].startIndex = 3 * start;
        m.batches[b].nIndices = 3 * (i - start);
    }
}

}  // namespace junction_steps

namespace {

bool finite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A k-d tree over the welded positions that answers scanForJunction's question by testing only
// the positions in a box around the edge. The box is wide enough that no position passing the
// float test lies outside it: a pass means the rounded offset from the edge is below 0.01 in
// every axis and the rounded parameter lies in (0, 1), and the roundings of the few operations
// involved stay far below 1e-5 of the coordinates' size. Of the positions in the box, the lowest
// numbered one that passes is the scan's first.
class JunctionIndex {
public:
    explicit JunctionIndex(const Positions& positions) : positions_(positions) {
        // A position with an infinite or NaN coordinate passes no test against a finite edge.
        for (unsigned i = 0; i < positions.count; i++) {
            if (finite(positions[i])) order_.push_back(i);
        }
        if (!order_.empty()) build(0, unsigned(order_.size()));
    }

    bool find(const vec3& a, const vec3& b, unsigned& found, float& t) const {
        // An edge with an infinite or NaN end: the box means nothing, test every position.
        if (!finite(a) || !finite(b)) return scanForJunction(a, b, positions_, found, t);
        const vec3 e = b - a;
        const float ee = dot(e, e);
        double lo[3], hi[3];
        const float ea[3] = {a.x, a.y, a.z}, eb[3] = {b.x, b.y, b.z};
        for (int k = 0; k < 3; k++) {
            const double margin = 0.02 + 1e-5 * (std::fabs(double(ea[k])) + std::fabs(double(eb[k])));
            lo[k] = std::min(double(ea[k]), double(eb[k])) - margin;
            hi[k] = std::max(double(ea[k]), double(eb[k])) + margin;
        }
        unsigned best = ~0u;
        float bestT = 0;
        if (!nodes_.empty()) search(a, e, ee, lo, hi, best, bestT);
        if (best == ~0u) return false;
        found = best;
        t = bestT;
        return true;
    }

private:
    struct Node {
        float lo[3], hi[3];  // bounds of the subtree's positions
        unsigned begin, end; // its range of order_
        unsigned firstNumber;  // the lowest position number in it
        int left, right;     // -1 for a leaf
    };
    static const unsigned LEAF_SIZE = 8;

    float coordinate(unsigned i, int axis) const { return positions_.data[i * positions_.stride + unsigned(axis)]; }

    // Builds the subtree of order_[begin, end) with an explicit stack (the depth is only about
    // log2(count / LEAF_SIZE), but nothing here recurses). Nodes are numbered in preorder.
    void build(unsigned begin, unsigned end) {
        struct Pending {
            unsigned begin, end;
            int parent;  // -1 for the root
            bool right;  // which child of the parent it becomes
        };
        std::vector<Pending> stack{{begin, end, -1, false}};
        while (!stack.empty()) {
            const Pending p = stack.back();
            stack.pop_back();
            const int index = int(nodes_.size());
            if (p.parent >= 0) (p.right ? nodes_[size_t(p.parent)].right : nodes_[size_t(p.parent)].left) = index;
            Node n{};
            n.begin = p.begin;
            n.end = p.end;
            n.firstNumber = ~0u;
            for (int k = 0; k < 3; k++) {
                n.lo[k] = coordinate(order_[p.begin], k);
                n.hi[k] = n.lo[k];
            }
            for (unsigned j = p.begin; j < p.end; j++) {
                n.firstNumber = std::min(n.firstNumber, order_[j]);
                for (int k = 0; k < 3; k++) {
                    n.lo[k] = std::min(n.lo[k], coordinate(order_[j], k));
                    n.hi[k] = std::max(n.hi[k], coordinate(order_[j], k));
                }
            }
            n.left = n.right = -1;
            nodes_.push_back(n);
            if (p.end - p.begin > LEAF_SIZE) {
                int axis = 0;
                for (int k = 1; k < 3; k++) {
                    if (n.hi[k] - n.lo[k] > n.hi[axis] - n.lo[axis]) axis = k;
                }
                const unsigned mid = p.begin + (p.end - p.begin) / 2;
                std::nth_element(order_.begin() + p.begin, order_.begin() + mid, order_.begin() + p.end,
                                 [&](unsigned x, unsigned y) {
                                     const float cx = coordinate(x, axis), cy = coordinate(y, axis);
                                     return cx < cy || (cx == cy && x < y);
                                 });
                stack.push_back({mid, p.end, index, true});  // the left half is built first
                stack.push_back({p.begin, mid, index, false});
            } else {
                std::sort(order_.begin() + p.begin, order_.begin() + p.end);  // leaves in number order
            }
        }
    }

    static bool overlaps(const Node& n, const double lo[3], const double hi[3]) {
        for (int k = 0; k < 3; k++) {
            if (double(n.hi[k]) < lo[k] || double(n.lo[k]) > hi[k]) return false;
        }
        return true;
    }

    // The lowest numbered position in the box that passes the edge test. The walk visits the
    // subtrees in any order: a subtree whose lowest number is not below the best found is skipped,
    // so the answer is the lowest number whatever the order.
    void search(const vec3& a, const vec3& e, float ee, const double lo[3], const double hi[3], unsigned& best,
                float& bestT) const {
        int stack[64];  // the tree is balanced: about log2(count / LEAF_SIZE) levels
        int top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const Node& n = nodes_[size_t(stack[--top])];
            if (n.firstNumber >= best || !overlaps(n, lo, hi)) continue;
            if (n.left >= 0) {
                stack[top++] = n.right;
                stack[top++] = n.left;
                continue;
            }
            for (unsigned j = n.begin; j < n.end; j++) {
                const unsigned i = order_[j];
                if (i >= best) break;
                bool inBox = true;
                for (int k = 0; k < 3 && inBox; k++) {
                    const double c = coordinate(i, k);
                    inBox = c >= lo[k] && c <= hi[k];
                }
                float t;
                if (inBox && junctionAt(a, e, ee, positions_[i], t)) {
                    best = i;
                    bestT = t;
                    break;
                }
            }
        }
    }

public:
    // The number of finite positions in the box lo..hi, or `cap` when there are at least that many.
    unsigned countInBox(const double lo[3], const double hi[3], unsigned cap) const {
        if (nodes_.empty()) return 0;
        unsigned count = 0;
        int stack[64];
        int top = 0;
        stack[top++] = 0;
        while (top > 0 && count < cap) {
            const Node& n = nodes_[size_t(stack[--top])];
            if (!overlaps(n, lo, hi)) continue;
            bool inside = true;
            for (int k = 0; k < 3 && inside; k++) inside = double(n.lo[k]) >= lo[k] && double(n.hi[k]) <= hi[k];
            if (inside) {
                count += n.end - n.begin;
            } else if (n.left >= 0) {
                stack[top++] = n.right;
                stack[top++] = n.left;
            } else {
                for (unsigned j = n.begin; j < n.end; j++) {
                    bool in = true;
                    for (int k = 0; k < 3 && in; k++) {
                        const double c = coordinate(order_[j], k);
                        in = c >= lo[k] && c <= hi[k];
                    }
                    count += in;
                }
            }
        }
        return std::min(count, cap);
    }

private:
    Positions positions_;
    std::vector<unsigned> order_;
    std::vector<Node> nodes_;
};

// Why the plain scan may never end, and how removeTJunctions bounds it.
//
// Every corner of every triangle is one of the welded positions, and what the scan does with a
// triangle depends on nothing but its three corners. A split replaces triangle (a, b, c) by (a, Q, c)
// and (Q, b, c) for a position Q within 0.01 of the edge (a, b). Were Q exactly on the edge, the two
// pieces would tile the triangle, every piece of a loaded triangle would lie inside it, and the scan
// would end: the pieces form a subdivision of the loaded triangle whose vertices are positions in it,
// and a subdivision of a triangle with k more vertices has at most 2k + 1 triangles (Euler: a disk
// with V vertices, h of them on its boundary, has at most 2V - h - 2 faces of three sides or more).
// But Q may be up to 0.01 off the edge, and where positions lie closer together than that they can
// split each other's edges forever: with Q1, Q2, Q3 within 0.01 of each other and each projecting
// inside the opposite side, (Q1, Q2, c) is split at Q3 into (Q1, Q3, c) and (Q3, Q2, c), then
// (Q1, Q3, c) at Q2 back into (Q1, Q2, c), and so on, one more triangle per split.
//
// Two rules bound it:
// 1. Repeats. The corners of a triangle and of its forebears (the triangles it was split from, the
//    loaded one included) are recorded. A split that would give a piece the corners of the triangle
//    itself or of a forebear is refused and the triangle kept as it is: from those corners the scan
//    would make the very same splits again and again, so it would never end. This rule changes
//    nothing on any level the plain scan finishes.
// 2. A budget. The splits made in the pieces of one loaded triangle are limited to twice the
//    number of positions in its bounding box widened by the edge search's margin (counted only when
//    a triangle is split often): the subdivision bound above, with every position near the
//    triangle counted. Only positions closer than the tolerance can drive a level past it; a
//    split past the budget is refused and the triangle kept.
// So every loaded triangle ends as at most 2k + 1 triangles, with k the positions near it. A
// refused split leaves a T-junction where the positions are closer together than the tolerance;
// removeTJunctions reports how many and where the first one was.

struct LineageEntry {
    vec3 corners[3];
    unsigned parent;  // ~0u for a loaded triangle
    uint32_t hash;
};

uint32_t cornersHash(const vec3 corners[3]) {
    uint32_t words[9];
    std::memcpy(words, corners, sizeof words);
    uint32_t h = 0x811c9dc5u;
    for (uint32_t w : words) h = (h ^ w) * 0x01000193u;
    return h;
}

// Whether corners are those of entry `at` or of one of its forebears.
bool repeatsForebear(const std::vector<LineageEntry>& lineage, unsigned at, const vec3 corners[3], uint32_t hash) {
    for (; at != ~0u; at = lineage[at].parent) {
        const LineageEntry& e = lineage[at];
        if (e.hash == hash && std::memcmp(e.corners, corners, sizeof e.corners) == 0) return true;
    }
    return false;
}

// The split budget of each loaded triangle: splits made in its pieces against twice the positions
// near it, counted lazily (to a cap that doubles as the splits grow).
class SplitBudget {
public:
    SplitBudget(const GrowArray<JunctionTriangle>& tris, const JunctionIndex& index) : index_(index) {
        families_.resize(tris.count);
        boxes_.resize(size_t(tris.count) * 6);
        for (unsigned i = 0; i < tris.count; i++) {
            for (int k = 0; k < 3; k++) {
                double lo = 0, hi = 0;
                for (int c = 0; c < 3; c++) {
                    const vec3& p = tris[i].corners[c];
                    const double v = k == 0 ? p.x : k == 1 ? p.y : p.z;
                    lo = c == 0 ? v : std::min(lo, v);
                    hi = c == 0 ? v : std::max(hi, v);
                }
                const double margin = 0.02 + 1e-5 * (std::fabs(lo) + std::fabs(hi));
                boxes_[size_t(i) * 6 + size_t(k)] = lo - margin;
                boxes_[size_t(i) * 6 + 3 + size_t(k)] = hi + margin;
            }
        }
    }

    // Whether one more split in the pieces of the loaded triangle is within its budget.
    bool allows(unsigned family) {
        Family& f = families_[family];
        const uint64_t wanted = uint64_t(f.splits) + 1;
        if (2 * uint64_t(f.near) >= wanted) return true;
        if (f.counted) return false;
        const unsigned cap = unsigned(std::min<uint64_t>(2 * wanted + 16, ~0u));
        f.near = index_.countInBox(&boxes_[size_t(family) * 6], &boxes_[size_t(family) * 6 + 3], cap);
        f.counted = f.near < cap;
        return 2 * uint64_t(f.near) >= wanted;
    }
    void spend(unsigned family) { families_[family].splits++; }

private:
    struct Family {
        unsigned splits = 0;
        unsigned near = 0;     // positions in the box, as far as counted
        bool counted = false;  // near is the whole count
    };
    const JunctionIndex& index_;
    std::vector<Family> families_;
    std::vector<double> boxes_;
};

// The scan with the two rules above; otherwise the same splits in the same order.
template <typename Find>
void splitAtJunctionsBounded(GrowArray<JunctionTriangle>& tris, const Positions& positions, unsigned attributeFloats,
                             const JunctionIndex& index, Find find, JunctionReport* report) {
    static const int EDGES[3][2] = {{2, 0}, {0, 1}, {1, 2}};
    std::vector<LineageEntry> lineage(tris.count);
    for (unsigned i = 0; i < tris.count; i++) {
        std::memcpy(lineage[i].corners, tris[i].corners, sizeof lineage[i].corners);
        lineage[i].parent = ~0u;
        lineage[i].hash = cornersHash(tris[i].corners);
    }
    SplitBudget budget(tris, index);
    auto refuse = [&](const vec3& q, bool repeat) {
        if (!report) return;
        if (report->repeatsRefused + report->budgetRefused == 0) {
            report->place[0] = q.x, report->place[1] = q.y, report->place[2] = q.z;
        }
        (repeat ? report->repeatsRefused : report->budgetRefused)++;
    };
    for (unsigned r = 0; r < tris.count;) {
        bool split = false;
        for (const auto& edge : EDGES) {
            const int prev = edge[0], cur = edge[1];
            unsigned found;
            float t;
            if (!find(tris[r].corners[prev], tris[r].corners[cur], found, t)) continue;
            const vec3 q = positions[found];
            const JunctionTriangle& tri = tris[r];
            LineageEntry kept{}, copy{};
            std::memcpy(kept.corners, tri.corners, sizeof kept.corners);
            std::memcpy(copy.corners, tri.corners, sizeof copy.corners);
            kept.corners[cur] = q;
            copy.corners[prev] = q;
            kept.parent = copy.parent = tri.lineage;
            kept.hash = cornersHash(kept.corners);
            copy.hash = cornersHash(copy.corners);
            if (repeatsForebear(lineage, tri.lineage, kept.corners, kept.hash) ||
                repeatsForebear(lineage, tri.lineage, copy.corners, copy.hash)) {
                refuse(q, true);
                break;
            }
            if (!budget.allows(tri.family)) {
                refuse(q, false);
                break;
            }
            budget.spend(tri.family);
            lineage.push_back(kept);
            lineage.push_back(copy);
            const unsigned keptAt = unsigned(lineage.size() - 2);
            splitAt(tris, r, prev, cur, q, t, attributeFloats);
            tris[r].lineage = keptAt;
            tris[tris.count - 1].lineage = keptAt + 1;
            split = true;
            break;
        }
        if (!split) r++;
    }
}

}  // namespace

void Model::removeTJunctions(JunctionReport* report) {
    using namespace junction_steps;
    if (report) *report = JunctionReport();
    const int v = findStream(ATTR_VERTEX, 0);
    if (v < 0) return;
    optimizeStream(v);
    const Stream& ps = streams[unsigned(v)];
    const Positions positions{ps.data, ps.nValues, ps.nComponents};
    GrowArray<JunctionTriangle> tris;
    const AttributeArrays arrays{tris};
    collectTriangles(*this, v, getComponentCount() - ps.nComponents, tris);
    const JunctionIndex index(positions);
    splitAtJunctionsBounded(
        tris, positions, getComponentCount() - ps.nComponents, index,
        [&](const vec3& a, const vec3& b, unsigned& found, float& t) { return index.find(a, b, found, t); }, report);
    if (tris.count >= 2) quickSortSkippingPlaced(tris.data, 0, long(tris.count) - 1, batchBefore);
    rebuildModel(*this, v, tris);
}
