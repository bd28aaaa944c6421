// The steps of Model::removeTJunctions that the plain edge-by-edge removal of tests/reference
// shares with it: the working triangles, the one junction test, the split, and the rebuilt
// streams. Internal to the level library and its reference; not installed.
#pragma once

#include "level/Model.h"
#include "math/Vector.h"

namespace junction_steps {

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
