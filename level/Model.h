// The level model: attribute streams that each carry their own values and index array, so that
// positions, texture coordinates and per-polygon vectors are welded and processed independently,
// and batches of index runs (one per texture). Before drawing, the streams are merged into one
// interleaved vertex array with one index array; prepareUpload/finishUpload do that CPU work and
// keep a copy, so the renderer calls only create and bind objects (leveldraw/ModelDraw.h, above
// both this folder and the renderer).
#pragma once

#include "util/GrowArray.h"
#include "util/VertexLayout.h"

#include <cstddef>

struct Stream {
    float* data;        // nValues * nComponents floats, owned
    unsigned* indices;  // indexCount entries, owned
    unsigned nValues;
    unsigned nComponents;
    AttribType type;
    bool optimized;     // every value distinct (set by optimizeStream)
};

struct Batch {
    unsigned startIndex;
    unsigned nIndices;
    unsigned startVertex;  // lowest assembled vertex the run uses (set when the drawable is built)
    unsigned nVertices;    // highest - lowest + 1, 0 for an empty run
};

// What the renderer receives from the model: one vertex format, the interleaved vertices and the
// index array in its upload width. Valid until the next prepareUpload, finishUpload or clear.
struct DrawableView {
    const VertexAttribDesc* format;
    int nAttribs;
    const float* vertices;
    unsigned vertexCount;
    unsigned vertexSize;  // bytes per vertex
    const void* indices;
    unsigned indexCount;
    unsigned indexSize;   // 2 when vertexCount <= 65535, else 4
};

// The model's drawable arrays: built from the streams, and kept for re-uploading.
struct DrawableData {
    VertexAttribDesc* format = nullptr;
    int nAttribs = 0;
    float* vertices = nullptr;
    unsigned vertexCount = 0;
    unsigned vertexSize = 0;
    void* indices = nullptr;
    unsigned indexCount = 0;
    unsigned indexSize = 0;

    void release();
    bool empty() const { return vertices == nullptr; }
};

// What Model::removeTJunctions left undone on a level whose positions lie closer together than its
// tolerance (0.01), where splitting at every junction would never end: splits refused because they
// would bring back a triangle's own corners or a forebear's, and splits past a loaded triangle's
// budget. Both 0 on a level where every junction could be removed.
struct JunctionReport {
    unsigned repeatsRefused = 0;
    unsigned budgetRefused = 0;
    float place[3] = {0, 0, 0};  // the position of the first refused split
};

// The index array 0, 1, ..., n - 1 (new[]), for streams with one value per index position.
unsigned* makeIdentityIndices(unsigned n);

class Model {
public:
    // An empty model: no streams, no batches, no renderer handles (-1).
    Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;
    ~Model();

    // Reads a T3D text map into this empty model: five streams (positions, texture coordinates,
    // and per-polygon tangent, binormal and normal), one batch per texture name in byte order.
    // scale divides the texture axes. False, with a message and the model untouched, when the file
    // can't be read or holds no usable polygon.
    bool loadT3d(const char* path, bool skipPortals, bool skipInvisible, bool skipTwoSided, float scale);
    // The same over a map's whole text in memory (size bytes); path names the map in messages.
    bool loadT3dText(const char* path, const char* text, std::size_t size, bool skipPortals, bool skipInvisible,
                     bool skipTwoSided, float scale);

    // Frees every stream, batch and the kept copy; renderer handles are left alone.
    void clear();

    // Appends a stream and takes both arrays (new[]); null indices become the identity.
    void addStream(AttribType type, int nComponents, int nValues, float* data, unsigned* indices, bool optimized);
    // Removes the stream at position; later streams move down. Outside the array: nothing.
    void removeStream(int position);
    // Position of the n-th stream (from 0) of the type, or -1.
    int findStream(AttribType type, int n) const;
    // Every stream becomes ATTR_GENERIC, except ATTR_VERTEX streams when keepVertex.
    void makeTypesGeneric(bool keepVertex);
    // Multiplies component j of every value by factors[j]. Outside the array: nothing.
    void scaleStream(int position, const float* factors);
    // Componentwise bounds of the stream's values into nComponents floats each. False, leaving the
    // outputs untouched, for a position outside the array or a stream without values.
    bool getBoundingBox(int position, float* min, float* max) const;
    // Appends a batch: nIndices indices (whole triangles) from startIndex, drawn with one texture.
    void addBatch(unsigned startIndex, unsigned nIndices);

    // Floats per assembled vertex: the components of every stream, or of the listed ones.
    unsigned getComponentCount() const;
    unsigned getComponentCount(const unsigned* positions, int n) const;  // positions outside the array count 0
    // Bytes per assembled vertex (4 per component).
    unsigned getVertexSize() const { return 4 * getComponentCount(); }

    // Welds exactly equal values (float equality) of one stream and compacts it in place,
    // renumbering its indices by first appearance; each value keeps the bits of its last
    // occurrence. Outside the array: nothing. Linear time through a hash of the values.
    void optimizeStream(int position);
    // Merges the listed streams into vertices, one per distinct tuple of their indices, numbered in
    // order of first appearance; out gets one interleaved array (new[]) or, with separate, one per
    // stream; outIndices gets indexCount entries (new[]). Returns the vertex count, 0 (and no
    // outputs) when a position is outside the array or nothing is listed.
    unsigned assemble(const unsigned* positions, int n, float** out, unsigned** outIndices, bool separate);

    // Per-triangle (flat) or per-vertex (smooth) tangent frames appended as three streams. Flat
    // frames of long models are computed on `threads` threads (0: every hardware thread); the
    // frames are the same for any count.
    bool buildTangentFrames(bool flat, int threads = 1);
    // Splits triangles at mesh vertices lying inside their edges; every stream becomes one value
    // per index position and the triangles are regrouped by batch. Each edge asks a spatial index
    // of the positions for the few near it, and the regrouping skips runs already in order. It
    // always ends: where positions closer than the tolerance would split each other's edges
    // forever, those splits are refused (see TJunctions.cpp) and counted in the report. The pieces
    // of the loaded triangles are split on `threads` threads (0: every hardware thread the process
    // may run on); the result is the same for every count.
    void removeTJunctions(JunctionReport* report = nullptr, int threads = 0);

    // The CPU half of uploading to the renderer. With keep and a kept copy, the view shows the kept
    // copy and the streams are not touched. Otherwise all streams are assembled (interleaved), each
    // batch's vertex range is set, the indices are narrowed to 16 bits when there are at most 65535
    // vertices, and the view shows that build. False when there are no streams.
    bool prepareUpload(bool keep, DrawableView& view);
    // Ends an upload begun by prepareUpload: a fresh build becomes the kept copy when keep was asked
    // and the renderer accepted every object, otherwise it is freed. The kept copy is never lost.
    void finishUpload(bool succeeded);
    // The streams and batches, by position (the caller keeps positions inside the counts).
    unsigned streamCount() const { return streams.count; }
    const Stream& stream(int position) const { return streams[unsigned(position)]; }
    unsigned batchCount() const { return batches.count; }
    const Batch& batch(int b) const { return batches[unsigned(b)]; }

    unsigned indexCount;
    int vertexFormat;  // renderer handles, -1 until uploaded (leveldraw/ModelDraw.h)
    int vertexBuffer;
    int indexBuffer;
    unsigned uploadedIndexCount;  // indices in the index buffer of the last upload
    GrowArray<Stream> streams;
    GrowArray<Batch> batches;
    // The kept drawable copy. It records its own layout and index count, so re-uploading it stays
    // right after the streams have changed.
    unsigned keptVertexCount;          // 0 when there is no copy
    float* keptVertexData;             // interleaved vertices (new[])
    void* keptIndices;                 // in the uploaded width (new[] of bytes)
    VertexAttribDesc* keptFormat;      // one per stream of the copy (new[])
    int keptAttribCount;
    unsigned keptVertexSize;
    unsigned keptIndexCount;
    unsigned keptIndexSize;

private:
    bool validPosition(int position) const { return position >= 0 && unsigned(position) < streams.count; }
    void buildDrawable(DrawableData& d);
    void freeKept();

    DrawableData pending_;  // a build between prepareUpload and finishUpload
    bool pendingKeep_;
};
