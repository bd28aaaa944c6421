// The steps of Model::removeTJunctions and Model::optimizeStream that the plain edge-by-edge
// removal and weld of tests/reference share with them: the working triangles, the one junction
// test, the split, the rebuilt streams and the weld's end. Internal to the level library and its
// reference; not installed.
#pragma once

#include "level/Model.h"
#include "math/Vector.h"

#include <cstring>

namespace junction_steps {

// The end of a stream's weld, whose values now stand first in their numbers' places: every index
// renumbered through remap (value i's number), the data cut to the `distinct` values, the stream
// marked optimised.
inline void finishWeld(Stream& s, unsigned indexCount, const unsigned* remap, unsigned distinct) {
    const unsigned nc = s.nComponents;
    for (unsigned i = 0; i < indexCount; i++) s.indices[i] = remap[s.indices[i]];
    if (distinct < s.nValues) {
        float* shrunk = new float[size_t(distinct) * nc];
        std::memcpy(shrunk, s.data, size_t(distinct) * nc * sizeof(float));
        delete[] s.data;
        s.data = shrunk;
    }
    s.nValues = distinct;
    s.optimized = true;
}

// A working triangle: corner positions, per corner the values of every other stream in stream
// order, and its batch.
struct JunctionTriangle {
    vec3 corners[3];
    float* attributes[3];
    int batch;
    unsigned family;   // the loaded triangle it is a piece of
    unsigned lineage;  // its corners' entry in the lineage record of the bounded scan
};

// The welded positions, read as vec3.
struct Positions {
    const float* data;
    unsigned count;
    unsigned stride;
    vec3 operator[](unsigned i) const { return vec3(data[i * stride], data[i * stride + 1], data[i * stride + 2]); }
};

// The first welded position inside edge (a, b), testing every one in order; false if none.
bool scanForJunction(const vec3& a, const vec3& b, const Positions& positions, unsigned& found, float& t);

// The working list, batch by batch: corners from the position stream v, attributes from the rest
// (attributeFloats floats per corner, new[]).
void collectTriangles(const Model& m, int v, unsigned attributeFloats, GrowArray<JunctionTriangle>& tris);

// Splits triangle r at q on its edge (prev, cur) with parameter t; the copy goes to the end.
void splitAt(GrowArray<JunctionTriangle>& tris, unsigned r, int prev, int cur, const vec3& q, float t,
             unsigned attributeFloats);

// Every stream becomes one value per index position, the batches the runs of the (batch-sorted) list.
void rebuildModel(Model& m, int v, GrowArray<JunctionTriangle>& tris);

// The order the triangles are regrouped in: by batch.
inline bool batchBefore(const JunctionTriangle& a, const JunctionTriangle& b) { return a.batch - b.batch < 0; }

// Frees the working triangles' attribute arrays when the removal ends, out of memory included.
struct AttributeArrays {
    GrowArray<JunctionTriangle>& tris;
    ~AttributeArrays() {
        for (unsigned t = 0; t < tris.count; t++) {
            for (unsigned k = 0; k < 3; k++) delete[] tris[t].attributes[k];
        }
    }
};

}  // namespace junction_steps
