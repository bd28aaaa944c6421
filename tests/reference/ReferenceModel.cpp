// The reference weld and T-junction removal: the plain algorithms the shipped ones are checked
// against, kept out of the library.
#include "tests/reference/ReferenceModel.h"

#include "level/Model.h"
#include "level/Quicksort.h"
#include "level/internal/JunctionSteps.h"

#include <cstring>

namespace {

// A node of the welding tree: links into the arena (-1 for none), the value's new number and
// where its stored copy sits.
struct WeldNode {
    int back;
    int front;
    unsigned number;
    const float* value;
};

}  // namespace

void optimizeStreamReference(Model& model, int position) {
    if (position < 0 || unsigned(position) >= model.streams.count) return;
    Stream& s = model.streams[unsigned(position)];
    if (s.optimized) return;
    const unsigned nc = s.nComponents;
    if (nc == 0 || s.nValues == 0) {
        s.optimized = true;
        return;
    }

    // One arena: the nodes, then the stored copies of their values.
    unsigned char* arena = new unsigned char[size_t(s.nValues) * (sizeof(WeldNode) + nc * sizeof(float))];
    WeldNode* nodes = reinterpret_cast<WeldNode*>(arena);
    float* copies = reinterpret_cast<float*>(arena + size_t(s.nValues) * sizeof(WeldNode));
    unsigned* remap = new unsigned[s.nValues];
    unsigned distinct = 0;

    auto newNode = [&](const float* v) {
        float* copy = copies + size_t(distinct) * nc;
        std::memcpy(copy, v, nc * sizeof(float));
        nodes[distinct] = WeldNode{-1, -1, distinct, copy};
        return distinct++;
    };

    for (unsigned i = 0; i < s.nValues; i++) {
        const float* v = s.data + size_t(i) * nc;
        unsigned number;
        if (distinct == 0) {
            number = newNode(v);
        } else {
            int node = 0;
            unsigned d = 0;
            for (;;) {
                WeldNode& n = nodes[node];
                int* link;
                if (v[d] < n.value[d]) {
                    link = &n.back;
                } else if (v[d] > n.value[d]) {
                    link = &n.front;
                } else {
                    unsigned j = 0;
                    while (j < nc && v[j] == n.value[j]) j++;
                    if (j == nc) {
                        number = n.number;
                        break;
                    }
                    link = &n.front;
                }
                if (*link < 0) {
                    number = newNode(v);
                    *link = int(number);  // node k of the arena holds number k
                    break;
                }
                node = *link;
                d = (d + 1 == nc) ? 0 : d + 1;
            }
        }
        remap[i] = number;
        // A new number is never above i, so the compaction runs in place.
        std::memmove(s.data + size_t(number) * nc, v, nc * sizeof(float));
    }

    junction_steps::finishWeld(s, model.indexCount, remap, distinct);
    delete[] remap;
    delete[] arena;
}

namespace {

using namespace junction_steps;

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

}  // namespace

void removeTJunctionsReference(Model& model) {
    const int v = model.findStream(ATTR_VERTEX, 0);
    if (v < 0) return;
    optimizeStreamReference(model, v);
    const Stream& ps = model.streams[unsigned(v)];
    const Positions positions{ps.data, ps.nValues, ps.nComponents};
    GrowArray<JunctionTriangle> tris;
    const AttributeArrays arrays{tris};
    const unsigned attributeFloats = model.getComponentCount() - ps.nComponents;
    collectTriangles(model, v, attributeFloats, tris);
    splitAtJunctions(tris, positions, attributeFloats, [&](const vec3& a, const vec3& b, unsigned& found, float& t) {
        return scanForJunction(a, b, positions, found, t);
    });
    if (tris.count >= 2) quickSort(tris.data, 0, long(tris.count) - 1, batchBefore);
    rebuildModel(model, v, tris);
}
