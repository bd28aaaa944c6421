// Model::removeTJunctions: splits every triangle that has a vertex of the mesh lying inside one of
// its edges, so neighbouring triangles share edges exactly and rasterisation leaves no cracks.
#include "level/Model.h"
#include "level/Quicksort.h"
#include "math/Vector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A working triangle: corner positions, per corner the values of every other stream in stream
// order, and its batch.
struct JunctionTriangle {
    vec3 corners[3];
    float* attributes[3];
    int batch;
};

// A vertex lies inside an edge when its projection falls strictly between the end points (away
// from them by more than a hundred-thousandth of the edge) and it is within 0.01 of the edge.
const float T_MIN = 0.00001f;
const float T_MAX = 0.99999f;
const float MAX_SQUARED_DISTANCE = 0.0001f;

// The welded positions, read as vec3.
struct Positions {
    const float* data;
    unsigned count;
    unsigned stride;
    vec3 operator[](unsigned i) const { return vec3(data[i * stride], data[i * stride + 1], data[i * stride + 2]); }
};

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

// The first welded position inside edge (a, b), testing every one in order; false if none.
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
        if (!nodes_.empty()) search(0, a, e, ee, lo, hi, best, bestT);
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

    int build(unsigned begin, unsigned end) {
        const int index = int(nodes_.size());
        nodes_.push_back(Node{});
        Node n{};
        n.begin = begin;
        n.end = end;
        n.firstNumber = ~0u;
        for (int k = 0; k < 3; k++) {
            n.lo[k] = coordinate(order_[begin], k);
            n.hi[k] = n.lo[k];
        }
        for (unsigned j = begin; j < end; j++) {
            n.firstNumber = std::min(n.firstNumber, order_[j]);
            for (int k = 0; k < 3; k++) {
                n.lo[k] = std::min(n.lo[k], coordinate(order_[j], k));
                n.hi[k] = std::max(n.hi[k], coordinate(order_[j], k));
            }
        }
        n.left = n.right = -1;
        if (end - begin > LEAF_SIZE) {
            int axis = 0;
            for (int k = 1; k < 3; k++) {
                if (n.hi[k] - n.lo[k] > n.hi[axis] - n.lo[axis]) axis = k;
            }
            const unsigned mid = begin + (end - begin) / 2;
            std::nth_element(order_.begin() + begin, order_.begin() + mid, order_.begin() + end, [&](unsigned x, unsigned y) {
                const float cx = coordinate(x, axis), cy = coordinate(y, axis);
                return cx < cy || (cx == cy && x < y);
            });
            n.left = build(begin, mid);
            n.right = build(mid, end);
        } else {
            std::sort(order_.begin() + begin, order_.begin() + end);  // leaves in number order
        }
        nodes_[size_t(index)] = n;
        return index;
    }

    void search(int index, const vec3& a, const vec3& e, float ee, const double lo[3], const double hi[3],
                unsigned& best, float& bestT) const {
        const Node& n = nodes_[size_t(index)];
        if (n.firstNumber >= best) return;  // nothing here comes before the best found
        for (int k = 0; k < 3; k++) {
            if (double(n.hi[k]) < lo[k] || double(n.lo[k]) > hi[k]) return;
        }
        if (n.left >= 0) {
            search(n.left, a, e, ee, lo, hi, best, bestT);
            search(n.right, a, e, ee, lo, hi, best, bestT);
            return;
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

    Positions positions_;
    std::vector<unsigned> order_;
    std::vector<Node> nodes_;
};

// The working list, batch by batch: corners from the position stream v, attributes from the rest.
void collectTriangles(const Model& m, int v, unsigned attributeFloats, GrowArray<JunctionTriangle>& tris) {
    const Stream& ps = m.streams[unsigned(v)];
    for (unsigned b = 0; b < m.batches.count; b++) {
        const unsigned end = m.batches[b].startIndex + m.batches[b].nIndices;
        for (unsigned i = m.batches[b].startIndex; i + 2 < end && i + 2 < m.indexCount; i += 3) {
            JunctionTriangle tri;
            tri.batch = int(b);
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

// Splits triangle r at q on its edge (prev, cur) with parameter t; the copy goes to the end.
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

// The scan: the list grows while it runs; a split triangle is examined again from its first edge.
template <typename Find>
void splitAtJunctions(GrowArray<JunctionTriangle>& tris, const Positions& positions, unsigned attributeFloats,
                      Find find) {
    static const int EDGES[3][2] = {{2, 0}, {0, 1}, {1, 2}};
    for (unsigned r = 0; r < tris.count;) {
        bool split = false;
        for (const auto& edge : EDGES) {
            const int prev = edge[0], cur = edge[1];
            unsigned found;
            float t;
            if (!find(tris[r].corners[prev], tris[r].corners[cur], found, t)) continue;
            splitAt(tris, r, prev, cur, positions[found], t, attributeFloats);
            split = true;
            break;
        }
        if (!split) r++;
    }
}

// Every stream becomes one value per index position, the batches the runs of the sorted list.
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
        delete[] st.data;
        delete[] st.indices;
        st.data = data;
        st.indices = makeIdentityIndices(m.indexCount);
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
    for (unsigned t = 0; t < tris.count; t++) {
        for (unsigned k = 0; k < 3; k++) delete[] tris[t].attributes[k];
    }
}

bool batchBefore(const JunctionTriangle& a, const JunctionTriangle& b) { return a.batch - b.batch < 0; }

}  // namespace

void Model::removeTJunctions() {
    const int v = findStream(ATTR_VERTEX, 0);
    if (v < 0) return;
    optimizeStream(v);
    const Stream& ps = streams[unsigned(v)];
    const Positions positions{ps.data, ps.nValues, ps.nComponents};
    GrowArray<JunctionTriangle> tris;
    collectTriangles(*this, v, getComponentCount() - ps.nComponents, tris);
    const JunctionIndex index(positions);
    splitAtJunctions(tris, positions, getComponentCount() - ps.nComponents,
                     [&](const vec3& a, const vec3& b, unsigned& found, float& t) { return index.find(a, b, found, t); });
    if (tris.count >= 2) quickSortSkippingPlaced(tris.data, 0, long(tris.count) - 1, batchBefore);
    rebuildModel(*this, v, tris);
}

void Model::removeTJunctionsReference() {
    const int v = findStream(ATTR_VERTEX, 0);
    if (v < 0) return;
    optimizeStreamReference(v);
    const Stream& ps = streams[unsigned(v)];
    const Positions positions{ps.data, ps.nValues, ps.nComponents};
    GrowArray<JunctionTriangle> tris;
    collectTriangles(*this, v, getComponentCount() - ps.nComponents, tris);
    splitAtJunctions(tris, positions, getComponentCount() - ps.nComponents,
                     [&](const vec3& a, const vec3& b, unsigned& found, float& t) {
                         return scanForJunction(a, b, positions, found, t);
                     });
    if (tris.count >= 2) quickSort(tris.data, 0, long(tris.count) - 1, batchBefore);
    rebuildModel(*this, v, tris);
}
