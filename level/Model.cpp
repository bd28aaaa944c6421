#include "level/Model.h"
#include "level/internal/JunctionSteps.h"

#include <cstdint>
#include <cstring>

void DrawableData::release() {
    delete[] format;
    delete[] vertices;
    delete[] static_cast<unsigned char*>(indices);
    *this = DrawableData{};
}

unsigned* makeIdentityIndices(unsigned n) {
    unsigned* indices = new unsigned[n];
    for (unsigned i = 0; i < n; i++) indices[i] = i;
    return indices;
}

Model::Model()
    : indexCount(0), vertexFormat(-1), vertexBuffer(-1), indexBuffer(-1), uploadedIndexCount(0), keptVertexCount(0),
      keptVertexData(nullptr), keptIndices(nullptr), keptFormat(nullptr), keptAttribCount(0), keptVertexSize(0),
      keptIndexCount(0), keptIndexSize(0), pendingKeep_(false) {}

Model::~Model() {
    clear();
    pending_.release();
}

void Model::clear() {
    for (unsigned i = 0; i < streams.count; i++) {
        delete[] streams[i].data;
        delete[] streams[i].indices;
    }
    streams.reset();
    batches.reset();
    indexCount = 0;
    freeKept();
}

void Model::freeKept() {
    delete[] keptVertexData;
    delete[] static_cast<unsigned char*>(keptIndices);
    delete[] keptFormat;
    keptVertexData = nullptr;
    keptIndices = nullptr;
    keptFormat = nullptr;
    keptVertexCount = 0;
    keptAttribCount = 0;
    keptVertexSize = keptIndexCount = keptIndexSize = 0;
}

void Model::addStream(AttribType type, int nComponents, int nValues, float* data, unsigned* indices, bool optimized) {
    if (!indices) indices = makeIdentityIndices(unsigned(nValues));
    streams.append(Stream{data, indices, unsigned(nValues), unsigned(nComponents), type, optimized});
}

void Model::removeStream(int position) {
    if (!validPosition(position)) return;
    delete[] streams[unsigned(position)].data;
    delete[] streams[unsigned(position)].indices;
    for (unsigned i = unsigned(position) + 1; i < streams.count; i++) streams[i - 1] = streams[i];
    streams.count--;
}

int Model::findStream(AttribType type, int n) const {
    for (unsigned i = 0; i < streams.count; i++) {
        if (streams[i].type == type && n-- == 0) return int(i);
    }
    return -1;
}

void Model::makeTypesGeneric(bool keepVertex) {
    for (unsigned i = 0; i < streams.count; i++) {
        if (!(keepVertex && streams[i].type == ATTR_VERTEX)) streams[i].type = ATTR_GENERIC;
    }
}

void Model::scaleStream(int position, const float* factors) {
    if (!validPosition(position)) return;
    Stream& s = streams[unsigned(position)];
    for (unsigned v = 0; v < s.nValues; v++) {
        for (unsigned j = 0; j < s.nComponents; j++) s.data[v * s.nComponents + j] *= factors[j];
    }
}

bool Model::getBoundingBox(int position, float* min, float* max) const {
    if (!validPosition(position)) return false;
    const Stream& s = streams[unsigned(position)];
    if (s.nValues == 0) return false;
    for (unsigned j = 0; j < s.nComponents; j++) min[j] = max[j] = s.data[j];
    for (unsigned v = 1; v < s.nValues; v++) {
        for (unsigned j = 0; j < s.nComponents; j++) {
            const float x = s.data[v * s.nComponents + j];
            if (x < min[j]) min[j] = x;
            if (x > max[j]) max[j] = x;
        }
    }
    return true;
}

void Model::addBatch(unsigned startIndex, unsigned nIndices) { batches.append(Batch{startIndex, nIndices, 0, 0}); }

unsigned Model::getComponentCount() const {
    unsigned n = 0;
    for (unsigned i = 0; i < streams.count; i++) n += streams[i].nComponents;
    return n;
}

unsigned Model::getComponentCount(const unsigned* positions, int n) const {
    unsigned c = 0;
    for (int k = 0; k < n; k++) {
        if (validPosition(int(positions[k]))) c += streams[positions[k]].nComponents;
    }
    return c;
}

namespace {

// The bits a value's component is hashed by: both zeros count as one value, as float equality has it.
uint32_t weldBits(float x) {
    if (x == 0) return 0;
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

uint32_t weldHash(const float* v, unsigned nc) {
    uint32_t h = 0x9e3779b9u;
    for (unsigned j = 0; j < nc; j++) {
        h ^= weldBits(v[j]);
        h *= 0x85ebca6bu;
        h ^= h >> 13;
        h *= 0xc2b2ae35u;
        h ^= h >> 16;
    }
    return h;
}

bool weldEqual(const float* a, const float* b, unsigned nc) {
    for (unsigned j = 0; j < nc; j++) {
        if (!(a[j] == b[j])) return false;
    }
    return true;
}

}  // namespace

void Model::optimizeStream(int position) {
    if (!validPosition(position)) return;
    Stream& s = streams[unsigned(position)];
    if (s.optimized) return;
    const unsigned nc = s.nComponents;
    if (nc == 0 || s.nValues == 0) {
        s.optimized = true;
        return;
    }

    // The same numbers as a weld through a k-d tree of the distinct values (the reference in
    // tests/reference/), which finds the one earlier distinct value equal to the new one in every
    // component (float equality) wherever it sits, found here through a hash of the values: open addressing over the distinct values' numbers,
    // at most half full. Value k of the data is distinct value k's current copy (it is equal to
    // the first one in every component), so the comparisons give the tree's answers.
    unsigned slots = 1;
    while (slots < 2 * s.nValues) slots *= 2;
    unsigned* table = new unsigned[slots];
    for (unsigned k = 0; k < slots; k++) table[k] = ~0u;
    unsigned* remap = new unsigned[s.nValues];
    unsigned distinct = 0;

    for (unsigned i = 0; i < s.nValues; i++) {
        const float* v = s.data + size_t(i) * nc;
        unsigned slot = weldHash(v, nc) & (slots - 1);
        unsigned number;
        // A value holding a NaN equals nothing, itself included: a new number, and no entry that
        // would lengthen the probes of the values hashed next to it.
        const bool weldable = weldEqual(v, v, nc);
        if (!weldable) number = distinct++;
        while (weldable) {
            const unsigned k = table[slot];
            if (k == ~0u) {
                number = distinct++;
                table[slot] = number;
                break;
            }
            if (weldEqual(v, s.data + size_t(k) * nc, nc)) {
                number = k;
                break;
            }
            slot = (slot + 1) & (slots - 1);
        }
        remap[i] = number;
        // As in the reference: value i is copied to its number's place, so the kept copy of a
        // value is its last occurrence (which matters for -0 and 0). Never above i: in place.
        std::memmove(s.data + size_t(number) * nc, v, nc * sizeof(float));
    }

    junction_steps::finishWeld(s, indexCount, remap, distinct);
    delete[] remap;
    delete[] table;
}


namespace {

// Shrinks a new[] array of `have` elements to its first `keep`.
template <typename T>
T* shrinkArray(T* a, size_t keep) {
    T* out = new T[keep];
    std::memcpy(out, a, keep * sizeof(T));
    delete[] a;
    return out;
}

}  // namespace

unsigned Model::assemble(const unsigned* positions, int n, float** out, unsigned** outIndices, bool separate) {
    *outIndices = nullptr;
    const int nOut = separate ? n : 1;
    for (int k = 0; k < nOut; k++) out[k] = nullptr;
    if (n <= 0) return 0;
    for (int k = 0; k < n; k++) {
        if (!validPosition(int(positions[k]))) return 0;
    }
    for (int k = 0; k < n; k++) optimizeStream(int(positions[k]));

    const unsigned stride = getComponentCount(positions, n);
    if (separate) {
        for (int k = 0; k < n; k++) out[k] = new float[size_t(indexCount) * streams[positions[k]].nComponents];
    } else {
        out[0] = new float[size_t(indexCount) * stride];
    }
    unsigned* result = new unsigned[indexCount];

    // Hash of the key tuples: an eighth of the index count in buckets, entries from one pool,
    // each entry holding its key, its chain link and its vertex number.
    const unsigned nBuckets = indexCount / 8 > 0 ? indexCount / 8 : 1;
    int* buckets = new int[nBuckets];
    for (unsigned b = 0; b < nBuckets; b++) buckets[b] = -1;
    const size_t entryWords = size_t(n) + 2;  // key..., next, vertex
    unsigned* pool = new unsigned[size_t(indexCount) * entryWords];
    unsigned* key = new unsigned[n];
    unsigned vertices = 0;

    for (unsigned i = 0; i < indexCount; i++) {
        uint32_t h = 0;
        for (int k = 0; k < n; k++) {
            key[k] = streams[positions[k]].indices[i];
            h = (h + key[k]) * 2049u;
        }
        const unsigned bucket = h % nBuckets;
        unsigned vertex = ~0u;
        for (int e = buckets[bucket]; e >= 0;) {
            const unsigned* entry = pool + size_t(e) * entryWords;
            if (std::memcmp(entry, key, size_t(n) * sizeof(unsigned)) == 0) {
                vertex = entry[n + 1];
                break;
            }
            e = int(entry[n]);
        }
        if (vertex == ~0u) {
            vertex = vertices++;
            unsigned* entry = pool + size_t(vertex) * entryWords;
            std::memcpy(entry, key, size_t(n) * sizeof(unsigned));
            entry[n] = unsigned(buckets[bucket]);
            entry[n + 1] = vertex;
            buckets[bucket] = int(vertex);
            float* dst = separate ? nullptr : out[0] + size_t(vertex) * stride;
            for (int k = 0; k < n; k++) {
                const Stream& s = streams[positions[k]];
                const float* src = s.data + size_t(key[k]) * s.nComponents;
                if (separate) {
                    std::memcpy(out[k] + size_t(vertex) * s.nComponents, src, s.nComponents * sizeof(float));
                } else {
                    std::memcpy(dst, src, s.nComponents * sizeof(float));
                    dst += s.nComponents;
                }
            }
        }
        result[i] = vertex;
    }

    delete[] key;
    delete[] pool;
    delete[] buckets;
    if (separate) {
        for (int k = 0; k < n; k++) out[k] = shrinkArray(out[k], size_t(vertices) * streams[positions[k]].nComponents);
    } else {
        out[0] = shrinkArray(out[0], size_t(vertices) * stride);
    }
    *outIndices = result;
    return vertices;
}

void Model::buildDrawable(DrawableData& d) {
    const int n = int(streams.count);
    unsigned* positions = new unsigned[n];
    for (int k = 0; k < n; k++) positions[k] = unsigned(k);
    unsigned* indices = nullptr;
    float* vertices = nullptr;
    const unsigned V = assemble(positions, n, &vertices, &indices, false);
    delete[] positions;

    // Each batch's vertex range, for ranged drawing.
    for (unsigned b = 0; b < batches.count; b++) {
        Batch& batch = batches[b];
        if (batch.nIndices == 0) {
            batch.startVertex = batch.nVertices = 0;
            continue;
        }
        unsigned lo = ~0u, hi = 0;
        for (unsigned i = batch.startIndex; i < batch.startIndex + batch.nIndices && i < indexCount; i++) {
            if (indices[i] < lo) lo = indices[i];
            if (indices[i] > hi) hi = indices[i];
        }
        batch.startVertex = lo == ~0u ? 0 : lo;
        batch.nVertices = lo == ~0u ? 0 : hi - lo + 1;
    }

    d.format = new VertexAttribDesc[n];
    for (int k = 0; k < n; k++) d.format[k] = VertexAttribDesc{0, streams[unsigned(k)].type, ATTRFMT_FLOAT, int(streams[unsigned(k)].nComponents)};
    d.nAttribs = n;
    d.vertices = vertices;
    d.vertexCount = V;
    d.vertexSize = getVertexSize();
    d.indexCount = indexCount;
    if (V <= 65535) {
        // Narrowed in place: entry i takes the low 16 bits of 32-bit entry i.
        unsigned char* bytes = reinterpret_cast<unsigned char*>(indices);
        for (unsigned i = 0; i < indexCount; i++) {
            const uint16_t low = uint16_t(indices[i]);
            std::memcpy(bytes + size_t(i) * 2, &low, 2);
        }
        d.indexSize = 2;
    } else {
        d.indexSize = 4;
    }
    // The index array is held as bytes from here on (freed as unsigned char[]).
    unsigned char* copy = new unsigned char[size_t(indexCount) * d.indexSize];
    std::memcpy(copy, indices, size_t(indexCount) * d.indexSize);
    delete[] indices;
    d.indices = copy;
}

bool Model::prepareUpload(bool keep, DrawableView& view) {
    pending_.release();
    if (streams.count == 0) return false;
    if (keep && keptVertexData) {
        view = DrawableView{keptFormat, keptAttribCount, keptVertexData, keptVertexCount, keptVertexSize,
                            keptIndices, keptIndexCount, keptIndexSize};
        pendingKeep_ = false;
        return true;
    }
    buildDrawable(pending_);
    pendingKeep_ = keep;
    view = DrawableView{pending_.format, pending_.nAttribs, pending_.vertices, pending_.vertexCount,
                        pending_.vertexSize, pending_.indices, pending_.indexCount, pending_.indexSize};
    return true;
}

void Model::finishUpload(bool succeeded) {
    if (pending_.empty()) return;
    if (!(succeeded && pendingKeep_)) {
        pending_.release();
        return;
    }
    freeKept();
    keptFormat = pending_.format;
    keptAttribCount = pending_.nAttribs;
    keptVertexData = pending_.vertices;
    keptVertexCount = pending_.vertexCount;
    keptVertexSize = pending_.vertexSize;
    keptIndices = pending_.indices;
    keptIndexCount = pending_.indexCount;
    keptIndexSize = pending_.indexSize;
    pending_ = DrawableData{};
}
