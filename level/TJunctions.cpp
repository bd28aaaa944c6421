// Model::removeTJunctions: splits every triangle that has a vertex of the mesh lying inside one of
// its edges, so neighbouring triangles share edges exactly and rasterisation leaves no cracks.
#include "level/Model.h"
#include "level/internal/JunctionSteps.h"
#include "level/Quicksort.h"
#include "level/WorkerPool.h"
#include "math/Vector.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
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
// (Written out: the vector library's p - a, dot(qa, e), s * e - qa and dot(off, off), operation
// for operation, so the values are the same, without a call for each.)
inline bool junctionAt(const vec3& a, const vec3& e, float ee, const vec3& p, float& t) {
    const float qx = p.x - a.x, qy = p.y - a.y, qz = p.z - a.z;
    const float s = (qx * e.x + qy * e.y + qz * e.z) / ee;
    if (!(s > T_MIN && s < T_MAX)) return false;
    const float ox = s * e.x - qx, oy = s * e.y - qy, oz = s * e.z - qz;
    if (!(ox * ox + oy * oy + oz * oz < MAX_SQUARED_DISTANCE)) return false;
    t = s;
    return true;
}

// A rebuilt stream takes its new arrays (one value per index, indices in order) and frees the old.
void replaceStreamArrays(Stream& st, float* data, unsigned* indices, unsigned count) {
    delete[] st.data;
    delete[] st.indices;
    st.data = data;
    st.indices = indices;
    st.nValues = count;
    st.optimized = false;
}

// The rebuilt model's batches from its triangles, which run batch by batch: every batch gets its
// range, also one left without triangles after the last run.
void setBatchRanges(Model& m, const GrowArray<JunctionTriangle>& tris) {
    unsigned i = 0;
    for (unsigned b = 0; b < m.batches.count; b++) {
        const unsigned start = i;
        while (i < tris.count && tris[i].batch == int(b)) i++;
        m.batches[b].startIndex = 3 * start;
        m.batches[b].nIndices = 3 * (i - start);
    }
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
        replaceStreamArrays(st, data, indices, m.indexCount);
    }

    setBatchRanges(m, tris);
}

}  // namespace junction_steps

namespace {

bool finite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A box bound in double rounded outwards to float: below it, and above it.
float outwardDown(double v) {
    const float f = float(v);
    return double(f) > v ? std::nextafter(f, -HUGE_VALF) : f;
}
float outwardUp(double v) {
    const float f = float(v);
    return double(f) < v ? std::nextafter(f, HUGE_VALF) : f;
}

// A hashed grid of cubic cells over the finite welded positions, each cell's positions in
// ascending number, for the edge boxes of JunctionIndex: the cells a box meets hold every position
// in it. A coordinate's cell is floor(c * inverse + offset) in double, clamped to +-2^40: each step
// is monotone in c, so a coordinate between a box's two bounds has its cell between theirs (an
// infinite bound included, which the clamp turns into the last cell). The offset keeps walls on
// round coordinates off the cells' borders, so a thin box along a wall meets one cell across it.
class JunctionGrid {
public:
    // Boxes meeting more cells than this, or cells holding more positions in all, are left to the tree.
    static const unsigned MAX_CELLS = 27;
    static const unsigned MAX_POSITIONS = 128;

    JunctionGrid(const Positions& positions, const std::vector<unsigned>& finite, double cellSize)
        : inverse_(1.0 / cellSize) {
        struct Entry {
            int64_t cell[3];
            unsigned number;
        };
        std::vector<Entry> entries;
        entries.reserve(finite.size());
        for (unsigned i : finite) {
            const vec3 p = positions[i];
            entries.push_back(Entry{{cellOf(p.x), cellOf(p.y), cellOf(p.z)}, i});
        }
        std::sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
            if (x.cell[0] != y.cell[0]) return x.cell[0] < y.cell[0];
            if (x.cell[1] != y.cell[1]) return x.cell[1] < y.cell[1];
            if (x.cell[2] != y.cell[2]) return x.cell[2] < y.cell[2];
            return x.number < y.number;
        });
        points_.reserve(entries.size());
        std::vector<Cell> cells;
        for (size_t j = 0; j < entries.size(); j++) {
            if (j == 0 || std::memcmp(entries[j].cell, entries[j - 1].cell, sizeof entries[j].cell) != 0) {
                Cell c;
                std::memcpy(c.key, entries[j].cell, sizeof c.key);
                c.begin = unsigned(j);
                cells.push_back(c);
            }
            cells.back().end = unsigned(j + 1);
            const vec3 p = positions[entries[j].number];
            points_.push_back(Point{p.x, p.y, p.z, entries[j].number});
        }
        unsigned slots = 1;
        while (slots < 2 * cells.size() + 2) slots *= 2;
        table_.assign(slots, Cell{{0, 0, 0}, 0, 0});
        for (const Cell& c : cells) {
            unsigned slot = hash(c.key) & (slots - 1);
            while (table_[slot].end != 0) slot = (slot + 1) & (slots - 1);
            table_[slot] = c;
        }
    }

    // The lowest numbered position in the box lo..hi that passes the edge test into best and
    // bestT (best stays ~0u when none does); false, with best untouched, when the box is left to
    // the tree.
    bool find(const vec3& a, const vec3& e, float ee, const float lo[3], const float hi[3], unsigned& best,
              float& bestT) const {
        if (points_.empty()) return true;
        int64_t first[3], last[3];
        uint64_t cells = 1;
        for (int k = 0; k < 3; k++) {
            first[k] = cellOf(lo[k]);
            last[k] = cellOf(hi[k]);
            cells *= uint64_t(last[k] - first[k] + 1);
            if (cells > MAX_CELLS) return false;
        }
        const Cell* met[MAX_CELLS];
        unsigned count = 0, positions = 0;
        int64_t key[3];
        for (key[0] = first[0]; key[0] <= last[0]; key[0]++) {
            for (key[1] = first[1]; key[1] <= last[1]; key[1]++) {
                for (key[2] = first[2]; key[2] <= last[2]; key[2]++) {
                    const Cell* c = lookup(key);
                    if (!c) continue;
                    positions += c->end - c->begin;
                    if (positions > MAX_POSITIONS) return false;
                    met[count++] = c;
                }
            }
        }
        for (unsigned m = 0; m < count; m++) {
            for (unsigned j = met[m]->begin; j < met[m]->end; j++) {
                const Point& p = points_[j];
                const unsigned i = p.number;
                if (i >= best) break;
                if (p.x < lo[0] || p.x > hi[0] || p.y < lo[1] || p.y > hi[1] || p.z < lo[2] || p.z > hi[2]) continue;
                float t;
                if (junctionAt(a, e, ee, vec3(p.x, p.y, p.z), t)) {
                    best = i;
                    bestT = t;
                    break;
                }
            }
        }
        return true;
    }

private:
    struct Cell {
        int64_t key[3];
        unsigned begin, end;  // its positions in points_; end 0 marks a free slot of the table
    };
    struct Point {
        float x, y, z;
        unsigned number;
    };
    static constexpr double OFFSET = 0.3819660112501051;  // any fraction away from 0 and 1/2
    static constexpr double LIMIT = 1099511627776.0;    // 2^40

    int64_t cellOf(float c) const {
        const double v = std::floor(double(c) * inverse_ + OFFSET);
        return int64_t(v < -LIMIT ? -LIMIT : v > LIMIT ? LIMIT : v);
    }
    static uint32_t hash(const int64_t key[3]) {
        uint64_t h = uint64_t(key[0]) * 0x9e3779b97f4a7c15ull ^ uint64_t(key[1]) * 0xc2b2ae3d27d4eb4full ^
                     uint64_t(key[2]) * 0x165667b19e3779f9ull;
        return uint32_t(h >> 32) ^ uint32_t(h);
    }
    const Cell* lookup(const int64_t key[3]) const {
        const unsigned mask = unsigned(table_.size()) - 1;
        for (unsigned slot = hash(key) & mask;; slot = (slot + 1) & mask) {
            const Cell& c = table_[slot];
            if (c.end == 0) return nullptr;
            if (c.key[0] == key[0] && c.key[1] == key[1] && c.key[2] == key[2]) return &c;
        }
    }

    double inverse_;
    std::vector<Point> points_;  // the positions cell by cell, each cell's in ascending number
    std::vector<Cell> table_;    // the cells, by open addressing
};

// A k-d tree over the welded positions that answers scanForJunction's question by testing only
// the positions in a box around the edge. The box is wide enough that no position passing the
// float test lies outside it: a pass means the rounded offset from the edge is below 0.01 in
// every axis and the rounded parameter lies in (0, 1), and the roundings of the few operations
// involved stay far below 1e-5 of the coordinates' size. Of the positions in the box, the lowest
// numbered one that passes is the scan's first.
class JunctionIndex {
public:
    // (team: builds the tree side by side on long position lists.)
    // (cellSize: the grid's, about the length of a typical edge.)
    JunctionIndex(const Positions& positions, WorkerPool& team, double cellSize)
        : positions_(positions), grid_(positions, finitePositions(positions), cellSize) {
        order_ = finitePositions(positions);
        if (order_.size() >= TEAM_MIN_POSITIONS && team.size() > 1) buildOnTeam(team);
        else if (!order_.empty()) build(0, unsigned(order_.size()), nodes_);
        points_.reserve(order_.size());
        for (unsigned i : order_) points_.push_back(positions[i]);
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
        // The walk compares in float: the box rounded outwards holds the one above, and a
        // position it adds is still tested exactly, so the answer is the same.
        float flo[3], fhi[3];
        for (int k = 0; k < 3; k++) {
            flo[k] = outwardDown(lo[k]);
            fhi[k] = outwardUp(hi[k]);
        }
        unsigned best = ~0u;
        float bestT = 0;
        // The grid answers the boxes of short edges; a box over many cells, or cells holding many
        // positions, is walked in the tree. Both give the lowest numbered position in the box that
        // passes the test.
        if (!grid_.find(a, e, ee, flo, fhi, best, bestT) && !nodes_.empty()) search(a, e, ee, flo, fhi, best, bestT);
        if (best == ~0u) return false;
        found = best;
        t = bestT;
        return true;
    }

private:
    // A position with an infinite or NaN coordinate passes no test against a finite edge.
    static std::vector<unsigned> finitePositions(const Positions& positions) {
        std::vector<unsigned> numbers;
        for (unsigned i = 0; i < positions.count; i++) {
            if (finite(positions[i])) numbers.push_back(i);
        }
        return numbers;
    }

    struct Node {
        float lo[3], hi[3];  // bounds of the subtree's positions
        unsigned begin, end; // its range of order_
        unsigned firstNumber;  // the lowest position number in it
        int left, right;     // -1 for a leaf
    };
    static const unsigned LEAF_SIZE = 8;
    static const unsigned TEAM_MIN_POSITIONS = 16384;

    float coordinate(unsigned i, int axis) const { return positions_.data[i * positions_.stride + unsigned(axis)]; }

    // A subtree still to build: its range of order_, and where its node is linked from.
    struct Pending {
        unsigned begin, end;
        int parent;  // -1 for a root
        bool right;  // which child of the parent it becomes
    };

    // Makes the node of p in nodes (linked from its parent there) and, for an inner node, puts
    // its halves into children (left first); returns how many (0 for a leaf).
    int makeNode(const Pending& p, std::vector<Node>& nodes, Pending children[2]) {
        const int index = int(nodes.size());
        if (p.parent >= 0) (p.right ? nodes[size_t(p.parent)].right : nodes[size_t(p.parent)].left) = index;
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
        nodes.push_back(n);
        if (p.end - p.begin <= LEAF_SIZE) {
            std::sort(order_.begin() + p.begin, order_.begin() + p.end);  // leaves in number order
            return 0;
        }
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
        children[0] = {p.begin, mid, index, false};
        children[1] = {mid, p.end, index, true};
        return 2;
    }

    // Builds the subtree of order_[begin, end) into nodes with an explicit stack (the depth is
    // only about log2(count / LEAF_SIZE), but nothing here recurses), in preorder.
    void build(unsigned begin, unsigned end, std::vector<Node>& nodes) {
        std::vector<Pending> stack{{begin, end, -1, false}};
        while (!stack.empty()) {
            const Pending p = stack.back();
            stack.pop_back();
            Pending children[2];
            if (makeNode(p, nodes, children) == 2) {
                stack.push_back(children[1]);  // the left half is built first
                stack.push_back(children[0]);
            }
        }
    }

    // The same tree shape on the team: the top levels here, then their subtrees side by side,
    // each into nodes of its own that are appended after them. Only the numbering of the nodes
    // differs, which no search depends on (a search finds the lowest numbered position in its
    // box whatever order it walks the nodes in).
    void buildOnTeam(WorkerPool& team) {
        std::vector<Pending> frontier{{0, unsigned(order_.size()), -1, false}};
        const size_t target = size_t(team.size()) * 4;
        while (!frontier.empty() && frontier.size() < target) {
            std::vector<Pending> next;
            for (const Pending& p : frontier) {
                Pending children[2];
                if (makeNode(p, nodes_, children) == 2) next.insert(next.end(), children, children + 2);
            }
            frontier.swap(next);
        }
        std::vector<std::vector<Node>> parts(frontier.size());
        std::atomic<size_t> next{0};
        team.run([&](int) {
            for (size_t k = next.fetch_add(1); k < frontier.size(); k = next.fetch_add(1))
                build(frontier[k].begin, frontier[k].end, parts[k]);
        });
        for (size_t k = 0; k < parts.size(); k++) {
            const int offset = int(nodes_.size());
            const Pending& p = frontier[k];
            (p.right ? nodes_[size_t(p.parent)].right : nodes_[size_t(p.parent)].left) = offset;
            for (Node n : parts[k]) {
                if (n.left >= 0) n.left += offset;
                if (n.right >= 0) n.right += offset;
                nodes_.push_back(n);
            }
        }
    }

    static bool overlaps(const Node& n, const float lo[3], const float hi[3]) {
        return !(n.hi[0] < lo[0] || n.lo[0] > hi[0] || n.hi[1] < lo[1] || n.lo[1] > hi[1] || n.hi[2] < lo[2] ||
                 n.lo[2] > hi[2]);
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
    void search(const vec3& a, const vec3& e, float ee, const float lo[3], const float hi[3], unsigned& best,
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
                const vec3& p = points_[j];
                if (p.x < lo[0] || p.x > hi[0] || p.y < lo[1] || p.y > hi[1] || p.z < lo[2] || p.z > hi[2]) continue;
                float t;
                if (junctionAt(a, e, ee, p, t)) {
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
    JunctionGrid grid_;
    std::vector<unsigned> order_;
    std::vector<vec3> points_;  // the positions in the order of order_, for the leaves' scans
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

// The split budget of one loaded triangle: splits made in its pieces against twice the positions
// near it (in its bounding box widened by the edge search's margin), counted lazily, to a cap that
// doubles as the splits grow.
class FamilyBudget {
public:
    FamilyBudget(const vec3 corners[3], const JunctionIndex& index) : index_(index) {
        for (int k = 0; k < 3; k++) {
            double lo = 0, hi = 0;
            for (int c = 0; c < 3; c++) {
                const vec3& p = corners[c];
                const double v = k == 0 ? p.x : k == 1 ? p.y : p.z;
                lo = c == 0 ? v : std::min(lo, v);
                hi = c == 0 ? v : std::max(hi, v);
            }
            const double margin = 0.02 + 1e-5 * (std::fabs(lo) + std::fabs(hi));
            box_[k] = lo - margin;
            box_[3 + k] = hi + margin;
        }
    }

    // Whether one more split is within the budget.
    bool allows() {
        const uint64_t wanted = uint64_t(splits_) + 1;
        if (2 * uint64_t(near_) >= wanted) return true;
        if (counted_) return false;
        const unsigned cap = unsigned(std::min<uint64_t>(2 * wanted + 16, ~0u));
        near_ = index_.countInBox(&box_[0], &box_[3], cap);
        counted_ = near_ < cap;
        return 2 * uint64_t(near_) >= wanted;
    }
    void spend() { splits_++; }

private:
    const JunctionIndex& index_;
    double box_[6];
    unsigned splits_ = 0;
    unsigned near_ = 0;     // positions in the box, as far as counted
    bool counted_ = false;  // near_ is the whole count
};

// The loaded triangles: corners, batch and where their indices start in the model.
struct LoadedTriangles {
    std::vector<vec3> corners;       // three per triangle
    std::vector<int> batches;
    std::vector<unsigned> firstIndex;
    unsigned count = 0;
};

void collectLoaded(const Model& m, int v, LoadedTriangles& out) {
    const Stream& ps = m.streams[unsigned(v)];
    for (unsigned b = 0; b < m.batches.count; b++) {
        const unsigned end = m.batches[b].startIndex + m.batches[b].nIndices;
        for (unsigned i = m.batches[b].startIndex; i + 2 < end && i + 2 < m.indexCount; i += 3) out.count++;
    }
    out.corners.resize(size_t(out.count) * 3);
    out.batches.resize(out.count);
    out.firstIndex.resize(out.count);
    unsigned n = 0;
    for (unsigned b = 0; b < m.batches.count; b++) {
        const unsigned end = m.batches[b].startIndex + m.batches[b].nIndices;
        for (unsigned i = m.batches[b].startIndex; i + 2 < end && i + 2 < m.indexCount; i += 3, n++) {
            out.batches[n] = int(b);
            out.firstIndex[n] = i;
            for (unsigned k = 0; k < 3; k++) {
                const float* p = ps.data + size_t(ps.indices[i + k]) * ps.nComponents;
                out.corners[size_t(n) * 3 + k] = vec3(p[0], p[1], p[2]);
            }
        }
    }
}

// Per corner of the loaded triangle whose indices start at i, the values of every stream but the
// positions v, in stream order.
void loadedAttributes(const Model& m, int v, unsigned i, float* out) {
    for (unsigned k = 0; k < 3; k++) {
        for (unsigned s = 0; s < m.streams.count; s++) {
            if (int(s) == v) continue;
            const Stream& st = m.streams[s];
            std::memcpy(out, st.data + size_t(st.indices[i + k]) * st.nComponents, st.nComponents * sizeof(float));
            out += st.nComponents;
        }
    }
}

// One piece of a loaded triangle as the scan leaves it, and the copies split off it.
struct Piece {
    vec3 corners[3];
    unsigned lineage;     // its corners' entry in the member's lineage record
    unsigned children;    // its first copy, counted from the family's first piece
    unsigned childCount;  // the copies split off it, in the order the scan made them
    unsigned char refused;  // 0, or the rule that ended it: 1 a repeat, 2 the budget
    unsigned char clean;    // bit e: edge e (of EDGES) was searched with these corners and holds no junction
    vec3 refusedAt;
};

// What one member of the team made: the pieces of the families it split, each family's together
// in the order the scan makes them, and attributeFloats * 3 floats per piece; the lineage record
// of the family being split.
struct MemberPieces {
    std::vector<Piece> pieces;
    std::vector<float> attributes;
    std::vector<LineageEntry> lineage;
};

// Where a family's pieces are: the member that split it and its first piece there.
struct FamilyPlace {
    unsigned member;
    unsigned first;
    unsigned count;
};

// The scan with the two rules above, on the pieces of one loaded triangle. What the scan does with
// a triangle depends on its corners alone, and the rules look only at its own forebears and its
// family's budget, so every family is split on its own: the pieces come out as the whole scan
// makes them, and the copies split off each piece in the same order. (The whole scan's list is
// the families' pieces merged in the order the scan reaches them; see mergeFamilies.)
void splitFamily(const Model& model, int v, const LoadedTriangles& loaded, unsigned family, unsigned attributeFloats,
                 const Positions& positions, const JunctionIndex& index, MemberPieces& out, FamilyPlace& place) {
    static const int EDGES[3][2] = {{2, 0}, {0, 1}, {1, 2}};
    static const unsigned EDGES_AT[3] = {0x3, 0x6, 0x5};  // per corner, the bits of the edges that end there
    const size_t A = attributeFloats, A3 = 3 * A;
    const unsigned first = unsigned(out.pieces.size());
    place.first = first;
    Piece start{};
    std::memcpy(start.corners, &loaded.corners[size_t(family) * 3], sizeof start.corners);
    out.lineage.clear();  // a family's forebears are its own
    start.lineage = 0;
    LineageEntry root{};
    std::memcpy(root.corners, start.corners, sizeof root.corners);
    root.parent = ~0u;
    root.hash = cornersHash(root.corners);
    out.lineage.push_back(root);
    out.pieces.push_back(start);
    out.attributes.resize(out.attributes.size() + A3);
    if (A3) loadedAttributes(model, v, loaded.firstIndex[family], out.attributes.data() + out.attributes.size() - A3);
    FamilyBudget budget(start.corners, index);

    for (unsigned r = first; r < out.pieces.size(); r++) {
        out.pieces[r].children = unsigned(out.pieces.size()) - first;
        out.pieces[r].childCount = 0;
        for (bool split = true; split;) {
            split = false;
            for (int e = 0; e < 3; e++) {
                const int prev = EDGES[e][0], cur = EDGES[e][1];
                unsigned found;
                float t;
                const Piece& tri = out.pieces[r];
                // The search's answer depends on the edge's two ends alone: an edge searched
                // before with the same ends is not searched again.
                if (tri.clean & (1u << e)) continue;
                if (!index.find(tri.corners[prev], tri.corners[cur], found, t)) {
                    out.pieces[r].clean |= (1u << e);
                    continue;
                }
                const vec3 q = positions[found];
                LineageEntry kept{}, copy{};
                std::memcpy(kept.corners, tri.corners, sizeof kept.corners);
                std::memcpy(copy.corners, tri.corners, sizeof copy.corners);
                kept.corners[cur] = q;
                copy.corners[prev] = q;
                kept.parent = copy.parent = tri.lineage;
                kept.hash = cornersHash(kept.corners);
                copy.hash = cornersHash(copy.corners);
                if (repeatsForebear(out.lineage, tri.lineage, kept.corners, kept.hash) ||
                    repeatsForebear(out.lineage, tri.lineage, copy.corners, copy.hash)) {
                    out.pieces[r].refused = 1;
                    out.pieces[r].refusedAt = q;
                    break;
                }
                if (!budget.allows()) {
                    out.pieces[r].refused = 2;
                    out.pieces[r].refusedAt = q;
                    break;
                }
                budget.spend();
                const unsigned keptAt = unsigned(out.lineage.size());
                out.lineage.push_back(kept);
                out.lineage.push_back(copy);
                // The copy takes the piece's attributes as they were; both then get the mixed
                // values at q on the split edge.
                Piece piece = out.pieces[r];
                piece.corners[prev] = q;
                piece.lineage = keptAt + 1;
                piece.childCount = 0;
                piece.refused = 0;
                piece.clean &= ~EDGES_AT[prev];
                out.pieces[r].clean &= ~EDGES_AT[cur];
                out.pieces[r].corners[cur] = q;
                out.pieces[r].lineage = keptAt;
                out.pieces[r].childCount++;
                out.pieces.push_back(piece);
                const size_t at = out.attributes.size();
                out.attributes.resize(at + A3);
                float* attrs = out.attributes.data();
                if (A3) std::memcpy(attrs + at, attrs + size_t(r) * A3, A3 * sizeof(float));
                float* triPrev = attrs + size_t(r) * A3 + size_t(prev) * A;
                float* triCur = attrs + size_t(r) * A3 + size_t(cur) * A;
                float* copyPrev = attrs + at + size_t(prev) * A;
                for (size_t c = 0; c < A; c++) {
                    const float m = triPrev[c] + (triCur[c] - triPrev[c]) * t;  // mix(prev, cur, t)
                    triCur[c] = m;
                    copyPrev[c] = m;
                }
                split = true;
                break;
            }
        }
    }
    place.count = unsigned(out.pieces.size()) - first;
}

// The whole scan's list from the families' pieces: the scan takes the loaded triangles in order
// and appends every copy at the end, so the list is the loaded triangles followed, in turn, by
// the copies of each entry in list order. The report counts the refusals and names the first
// one in that order.
void mergeFamilies(const LoadedTriangles& loaded, const std::vector<MemberPieces>& members,
                   const std::vector<FamilyPlace>& places, unsigned attributeFloats, GrowArray<JunctionTriangle>& tris,
                   JunctionReport* report) {
    size_t total = 0;
    for (const FamilyPlace& p : places) total += p.count;
    std::vector<std::pair<unsigned, unsigned>> order;  // family, piece within it
    order.reserve(total);
    for (unsigned f = 0; f < loaded.count; f++) order.push_back({f, 0});
    for (size_t g = 0; g < order.size(); g++) {
        const auto [f, k] = order[g];
        const FamilyPlace& place = places[f];
        const Piece& piece = members[place.member].pieces[place.first + k];
        for (unsigned c = 0; c < piece.childCount; c++) order.push_back({f, piece.children + c});
    }
    if (total > 0xFFFFFFFFu / 3) throw std::bad_alloc();  // more corners than a level can index
    const size_t A = attributeFloats;
    for (const auto& [f, k] : order) {
        const FamilyPlace& place = places[f];
        const MemberPieces& member = members[place.member];
        const Piece& piece = member.pieces[place.first + k];
        JunctionTriangle tri;
        std::memcpy(tri.corners, piece.corners, sizeof tri.corners);
        // The attribute floats of a piece: 3 * A of them from its own place in its member's array.
        float* attrs = const_cast<float*>(member.attributes.data()) + size_t(place.first + k) * 3 * A;
        for (int c = 0; c < 3; c++) tri.attributes[c] = attrs + size_t(c) * A;
        tri.batch = loaded.batches[f];
        tri.family = f;
        tri.lineage = 0;
        tris.append(tri);
        if (piece.refused && report) {
            if (report->repeatsRefused + report->budgetRefused == 0) {
                report->place[0] = piece.refusedAt.x, report->place[1] = piece.refusedAt.y,
                report->place[2] = piece.refusedAt.z;
            }
            (piece.refused == 1 ? report->repeatsRefused : report->budgetRefused)++;
        }
    }
}

// rebuildModel with the team: each stream's values written in pieces side by side.
void rebuildModelOnTeam(Model& m, int v, GrowArray<JunctionTriangle>& tris, WorkerPool& team) {
    if (team.size() == 1) {
        rebuildModel(m, v, tris);
        return;
    }
    m.indexCount = 3 * tris.count;
    unsigned offset = 0;
    const unsigned pieces = unsigned(team.size()) * 4;
    const unsigned per = (tris.count + pieces - 1) / pieces;
    for (unsigned s = 0; s < m.streams.count; s++) {
        Stream& st = m.streams[s];
        float* data = new float[size_t(m.indexCount) * st.nComponents];
        unsigned* indices;
        try {
            indices = new unsigned[m.indexCount];
        } catch (...) {
            delete[] data;
            throw;
        }
        const unsigned nc = st.nComponents;
        const bool positions = int(s) == v;
        std::atomic<unsigned> next{0};
        team.run([&](int) {
            for (unsigned k = next.fetch_add(1); k < pieces; k = next.fetch_add(1)) {
                const unsigned end = std::min(tris.count, (k + 1) * per);
                for (unsigned i = k * per; i < end; i++) {
                    for (unsigned c = 0; c < 3; c++) {
                        float* dst = data + (size_t(i) * 3 + c) * nc;
                        if (positions) {
                            const vec3& p = tris[i].corners[c];
                            dst[0] = p.x, dst[1] = p.y, dst[2] = p.z;
                        } else {
                            std::memcpy(dst, tris[i].attributes[c] + offset, nc * sizeof(float));
                        }
                        indices[3 * i + c] = 3 * i + c;
                    }
                }
            }
        });
        if (!positions) offset += nc;
        replaceStreamArrays(st, data, indices, m.indexCount);
    }
    setBatchRanges(m, tris);
}

// The median length of the loaded triangles' edges (of a few thousand spread over the list), the
// junction grid's cell size: a typical edge's box then meets a few cells. 1 when that is no length.
double typicalEdgeLength(const LoadedTriangles& loaded) {
    std::vector<double> lengths;
    const unsigned step = loaded.count / 4096 + 1;
    for (unsigned f = 0; f < loaded.count; f += step) {
        for (unsigned k = 0; k < 3; k++) {
            const vec3& p = loaded.corners[size_t(f) * 3 + k];
            const vec3& q = loaded.corners[size_t(f) * 3 + (k + 1) % 3];
            const double dx = double(p.x) - q.x, dy = double(p.y) - q.y, dz = double(p.z) - q.z;
            const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (std::isfinite(length) && length > 0) lengths.push_back(length);
        }
    }
    if (lengths.empty()) return 1;
    std::nth_element(lengths.begin(), lengths.begin() + lengths.size() / 2, lengths.end());
    const double median = lengths[lengths.size() / 2];
    return median > 1e-3 && median < 1e30 ? median : 1;
}

// Levels with fewer loaded triangles have their families split on the calling thread alone.
const unsigned TEAM_MIN_FAMILIES = 2048;
// Families a member takes at a time.
const unsigned FAMILY_CHUNK = 64;

}  // namespace

void Model::removeTJunctions(JunctionReport* report, int threads) {
    using namespace junction_steps;
    if (report) *report = JunctionReport();
    const int v = findStream(ATTR_VERTEX, 0);
    if (v < 0) return;
    optimizeStream(v);
    const Stream& ps = streams[unsigned(v)];
    const Positions positions{ps.data, ps.nValues, ps.nComponents};
    const unsigned attributeFloats = getComponentCount() - ps.nComponents;
    LoadedTriangles loaded;
    collectLoaded(*this, v, loaded);
    WorkerPool team(loaded.count < TEAM_MIN_FAMILIES ? 1 : threads);
    const JunctionIndex index(positions, team, typicalEdgeLength(loaded));
    std::vector<MemberPieces> members(unsigned(team.size()));
    std::vector<FamilyPlace> places(loaded.count);
    std::atomic<unsigned> next{0};
    team.run([&](int member) {
        MemberPieces& out = members[unsigned(member)];
        for (unsigned start = next.fetch_add(FAMILY_CHUNK); start < loaded.count; start = next.fetch_add(FAMILY_CHUNK)) {
            const unsigned end = std::min(loaded.count, start + FAMILY_CHUNK);
            for (unsigned f = start; f < end; f++) {
                places[f].member = unsigned(member);
                splitFamily(*this, v, loaded, f, attributeFloats, positions, index, out, places[f]);
            }
        }
    });

    GrowArray<JunctionTriangle> tris;
    mergeFamilies(loaded, members, places, attributeFloats, tris, report);
    if (tris.count >= 2) quickSortSkippingPlaced(tris.data, 0, long(tris.count) - 1, batchBefore);
    rebuildModelOnTeam(*this, v, tris, team);
}
