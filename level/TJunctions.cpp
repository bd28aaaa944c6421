// Model::removeTJunctions: splits every triangle that has a vertex of the mesh lying inside one of
// its edges, so neighbouring triangles share edges exactly and rasterisation leaves no cracks.
#include "level/Model.h"
#include "level/Quicksort.h"
#include "math/Vector.h"

#include <cstring>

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

// The first welded position inside edge (a, b), with its parameter along the edge; false if none.
bool findJunction(const vec3& a, const vec3& b, const float* positions, unsigned n, unsigned stride, vec3& q,
                  float& t) {
    const vec3 e = b - a;
    const float ee = dot(e, e);
    for (unsigned i = 0; i < n; i++) {
        const vec3 p(positions[i * stride], positions[i * stride + 1], positions[i * stride + 2]);
        const vec3 qa = p - a;
        const float s = dot(qa, e) / ee;
        if (s > T_MIN && s < T_MAX) {
            const vec3 off = s * e - qa;
            if (dot(off, off) < MAX_SQUARED_DISTANCE) {
                q = p;
                t = s;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

void Model::removeTJunctions() {
    const int v = findStream(ATTR_VERTEX, 0);
    if (v < 0) return;
    optimizeStream(v);
    const Stream& ps = streams[unsigned(v)];
    const unsigned attributeFloats = getComponentCount() - ps.nComponents;

    // The working list, batch by batch.
    GrowArray<JunctionTriangle> tris;
    for (unsigned b = 0; b < batches.count; b++) {
        const unsigned end = batches[b].startIndex + batches[b].nIndices;
        for (unsigned i = batches[b].startIndex; i + 2 < end && i + 2 < indexCount; i += 3) {
            JunctionTriangle tri;
            tri.batch = int(b);
            for (unsigned k = 0; k < 3; k++) {
                const float* p = ps.data + size_t(ps.indices[i + k]) * ps.nComponents;
                tri.corners[k] = vec3(p[0], p[1], p[2]);
                float* attr = new float[attributeFloats];
                float* dst = attr;
                for (unsigned s = 0; s < streams.count; s++) {
                    if (int(s) == v) continue;
                    const Stream& st = streams[s];
                    std::memcpy(dst, st.data + size_t(st.indices[i + k]) * st.nComponents, st.nComponents * sizeof(float));
                    dst += st.nComponents;
                }
                tri.attributes[k] = attr;
            }
            tris.append(tri);
        }
    }

    // The scan: the list grows while it runs; a split triangle is examined again from its first edge.
    static const int EDGES[3][2] = {{2, 0}, {0, 1}, {1, 2}};
    for (unsigned r = 0; r < tris.count;) {
        bool split = false;
        for (const auto& edge : EDGES) {
            const int prev = edge[0], cur = edge[1];
            vec3 q;
            float t;
            if (!findJunction(tris[r].corners[prev], tris[r].corners[cur], ps.data, ps.nValues, ps.nComponents, q, t)) {
                continue;
            }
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
            split = true;
            break;
        }
        if (!split) r++;
    }

    if (tris.count >= 2) {
        quickSort(tris.data, 0, long(tris.count) - 1,
                  [](const JunctionTriangle& a, const JunctionTriangle& b) { return a.batch - b.batch < 0; });
    }
    indexCount = 3 * tris.count;

    // Every stream becomes one value per index position.
    unsigned offset = 0;
    for (unsigned s = 0; s < streams.count; s++) {
        Stream& st = streams[s];
        float* data = new float[size_t(indexCount) * st.nComponents];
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
        st.indices = makeIdentityIndices(indexCount);
        st.nValues = indexCount;
        st.optimized = false;
    }

    // Batches from the runs of the sorted list; every batch gets its range, also one left without
    // triangles after the last run.
    unsigned i = 0;
    for (unsigned b = 0; b < batches.count; b++) {
        const unsigned start = i;
        while (i < tris.count && tris[i].batch == int(b)) i++;
        batches[b].startIndex = 3 * start;
        batches[b].nIndices = 3 * (i - start);
    }
    for (unsigned t = 0; t < tris.count; t++) {
        for (unsigned k = 0; k < 3; k++) delete[] tris[t].attributes[k];
    }
}
