/*
 * Checks the level model's geometry handling on the CPU alone, with no renderer. Small hand-worked
 * cases fix the exact numbering and bytes, and larger generated ones are compared with slow,
 * obvious searches written in the tests. Data goes in through addStream, may be welded within one
 * stream by optimizeStream, and is joined across streams into whole vertices by assemble or
 * prepareUpload. A successful prepareUpload fills a view of pointers and sizes, which the tests
 * read before the matching finishUpload. The model's one indexCount gives the length of every
 * stream's index list.
 */
#include "level/Model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <random>
#include <limits>
#include <vector>

namespace {

// Makes a new[] copy to hand to addStream. The tests never free these arrays themselves; they
// delete only what assemble returns. The byte copy also keeps NaN and minus zero as given.
float* floats(const std::vector<float>& v) {
    float* a = new float[v.size()];
    std::memcpy(a, v.data(), v.size() * sizeof(float));
    return a;
}

unsigned* uints(const std::vector<unsigned>& v) {
    unsigned* a = new unsigned[v.size()];
    std::memcpy(a, v.data(), v.size() * sizeof(unsigned));
    return a;
}

// nValues counts whole values, not floats, so the length is multiplied by the components. The
// result is a copy and stays as it was when the stream changes later.
std::vector<float> dataOf(const Stream& s) { return std::vector<float>(s.data, s.data + s.nValues * s.nComponents); }

// The length comes from the model, not the stream, so indexCount must be right before this is
// called.
std::vector<unsigned> indicesOf(const Model& m, int s) {
    return std::vector<unsigned>(m.stream(s).indices, m.stream(s).indices + m.indexCount);
}

TEST(ModelWelding, WeldsEqualValuesAndNumbersThemInOrderOfFirstAppearance) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        unsigned nComponents;
        std::vector<float> values;
        std::vector<unsigned> indices;
        std::vector<float> welded;
        std::vector<unsigned> remapped;
    };
    // New numbers follow the order of the value array, not of the index list. In "first
    // appearance" the values 5 3 5 1 3 get the numbers 0 1 0 2 1, so the indices 4 3 2 1 0 become
    // 1 2 0 1 0, although index 4 is read first.
    const Case cases[] = {
        {"all equal", 2, {7, 8, 7, 8, 7, 8}, {2, 1, 0}, {7, 8}, {0, 0, 0}},
        {"first appearance", 1, {5, 3, 5, 1, 3}, {4, 3, 2, 1, 0}, {5, 3, 1}, {1, 2, 0, 1, 0}},
        {"zero and minus zero", 3, {0, -0.0f, 1, -0.0f, 0, 1}, {1, 0, 1}, {0, 0, 1}, {0, 0, 0}},
        {"equal first component", 3, {1, 2, 3, 1, 2, 4, 1, 2, 3, 1, 5, 3}, {3, 2, 1}, {1, 2, 3, 1, 2, 4, 1, 5, 3}, {2, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model m;
        m.indexCount = unsigned(c.indices.size());
        m.addStream(ATTR_TEXCOORD, int(c.nComponents), int(c.values.size() / c.nComponents), floats(c.values),
                    uints(c.indices), false);
        m.optimizeStream(0);
        EXPECT_TRUE(m.stream(0).optimized);
        // Vector comparison uses float ==, so in the zero case either sign of zero passes.
        EXPECT_EQ(dataOf(m.stream(0)), c.welded);
        EXPECT_EQ(indicesOf(m, 0), c.remapped);
    }

    // A value holding a NaN is never welded, not even to itself.
    Model m;
    m.indexCount = 2;
    m.addStream(ATTR_VERTEX, 1, 2, floats({nan, nan}), nullptr, false);
    m.optimizeStream(0);
    // The NaN case compares counts and indices rather than data, because a vector holding a NaN is
    // not equal even to a copy of itself.
    EXPECT_EQ(m.stream(0).nValues, 2u);
    EXPECT_EQ(indicesOf(m, 0), (std::vector<unsigned>{0, 1}));
}

TEST(ModelWelding, MatchesABruteForceWeldOnRandomValues) {
    // Few distinct values in three components, so the tree meets many ties on single components.
    unsigned seed = 12345;
    // A small generator with fixed results on every platform: unsigned arithmetic wraps by
    // definition. The shift drops the low bits, which repeat after short periods in a generator of
    // this kind.
    auto next = [&]() { return (seed = seed * 1103515245u + 12345u) >> 16; };
    const unsigned n = 3000;
    std::vector<float> values(3 * n);
    // Each component is one of -1.5, -0.5, 0.5 and 1.5, so there are at most 64 distinct triples
    // among the 3000 values and nearly all of them must weld.
    for (float& v : values) v = float(next() % 4) - 1.5f;
    std::vector<unsigned> indices(n);
    for (unsigned i = 0; i < n; i++) indices[i] = i;

    std::vector<float> distinct;
    std::vector<unsigned> remap;
    // The reference weld: a linear search through the triples found so far, appending when none
    // matches. As the input indices are the identity, the number found for value i is also the
    // expected index at position i.
    for (unsigned i = 0; i < n; i++) {
        unsigned k = 0;
        while (k < distinct.size() / 3 && !(distinct[3 * k] == values[3 * i] && distinct[3 * k + 1] == values[3 * i + 1] &&
                                             distinct[3 * k + 2] == values[3 * i + 2]))
            k++;
        if (k == distinct.size() / 3) distinct.insert(distinct.end(), values.begin() + 3 * i, values.begin() + 3 * i + 3);
        remap.push_back(k);
    }

    Model m;
    m.indexCount = n;
    m.addStream(ATTR_VERTEX, 3, int(n), floats(values), uints(indices), false);
    m.optimizeStream(0);
    EXPECT_EQ(dataOf(m.stream(0)), distinct);
    EXPECT_EQ(indicesOf(m, 0), remap);
}

// Positions 0..3 of a quad and texture coordinates with a seam: one position carries two of them.
void makeQuadModel(Model& m) {
    // Position 0 is paired first with texture coordinate 0 and then with 1, so it has to become
    // two vertices. Six index positions give five distinct pairs, since (2,2) occurs twice.
    m.indexCount = 6;
    m.addStream(ATTR_VERTEX, 3, 4, floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}), uints({0, 1, 2, 0, 2, 3}), false);
    m.addStream(ATTR_TEXCOORD, 2, 3, floats({0, 0, 1, 0, 1, 1}), uints({0, 1, 2, 1, 2, 0}), false);
}

TEST(ModelAssemble, OneVertexPerDistinctIndexTupleInOrderOfFirstAppearance) {
    Model m;
    makeQuadModel(m);
    const unsigned both[2] = {0, 1};
    float* out = nullptr;
    unsigned* x = nullptr;
    ASSERT_EQ(m.assemble(both, 2, &out, &x, false), 5u);
    // Tuples in index order: (0,0) (1,1) (2,2) (0,1) (2,2) (3,0).
    EXPECT_EQ(std::vector<unsigned>(x, x + 6), (std::vector<unsigned>{0, 1, 2, 3, 2, 4}));
    // Interleaved layout, five floats a vertex: three of position, then two of texture coordinate.
    // Vertex 3 reads 0 0 0 1 0, which is position 0 again with the seam's other coordinate.
    EXPECT_EQ(std::vector<float>(out, out + 25),
              (std::vector<float>{0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0}));
    delete[] out;
    delete[] x;

    float* separate[2] = {nullptr, nullptr};
    // With the last argument true, out is an array of pointers, one per requested stream, and each
    // gets its own array to free. The vertex numbering does not change.
    ASSERT_EQ(m.assemble(both, 2, separate, &x, true), 5u);
    EXPECT_EQ(std::vector<float>(separate[1], separate[1] + 10), (std::vector<float>{0, 0, 1, 0, 1, 1, 1, 0, 0, 0}));
    delete[] separate[0];
    delete[] separate[1];
    delete[] x;

    // The model has streams 0 and 1 only. Both pointers still hold freed addresses here, so the
    // null checks show that a refused call clears them itself.
    const unsigned bad[1] = {2};
    EXPECT_EQ(m.assemble(bad, 1, &out, &x, false), 0u);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(x, nullptr);
}

TEST(ModelAssemble, RebuildsEveryIndexPositionOnRandomStreams) {
    // Three streams with few values each, so tuples repeat and the hash chains are long.
    std::mt19937 rng(5);
    const unsigned n = 3000;
    Model m;
    m.indexCount = n;
    // At most 40 * 7 * 3 = 840 tuples exist for 3000 index positions, so repeats are certain.
    const unsigned comps[3] = {3, 2, 1}, values[3] = {40, 7, 3};
    for (int s = 0; s < 3; s++) {
        std::vector<float> data(values[s] * comps[s]);
        for (float& f : data) f = float(rng() % 1000);
        std::vector<unsigned> idx(n);
        for (unsigned& i : idx) i = rng() % values[s];
        m.addStream(ATTR_GENERIC, int(comps[s]), int(values[s]), floats(data), uints(idx), false);
    }
    const unsigned all[3] = {0, 1, 2};
    float* out = nullptr;
    unsigned* x = nullptr;
    const unsigned V = m.assemble(all, 3, &out, &x, false);

    std::vector<std::vector<unsigned>> tuples;  // distinct index tuples in order of first appearance
    for (unsigned i = 0; i < n; i++) {
        const std::vector<unsigned> key = {m.stream(0).indices[i], m.stream(1).indices[i], m.stream(2).indices[i]};
        unsigned k = 0;
        while (k < tuples.size() && tuples[k] != key) k++;
        if (k == tuples.size()) tuples.push_back(key);
        ASSERT_EQ(x[i], k) << i;
        // A vertex is 3 + 2 + 1 = 6 floats wide. The offset c runs on across the streams, while j
        // starts again in each.
        const float* v = out + size_t(k) * 6;
        for (int s = 0, c = 0; s < 3; s++) {
            for (unsigned j = 0; j < comps[s]; j++, c++) ASSERT_EQ(v[c], m.stream(s).data[key[s] * comps[s] + j]) << i;
        }
    }
    EXPECT_EQ(V, tuples.size());
    delete[] out;
    delete[] x;
}

TEST(ModelUpload, IndexWidthFollowsTheVertexCount) {
    for (unsigned vertices : {65535u, 65536u}) {
        // Rounds up to a multiple of three: 65535 stays as it is, and 65536 becomes 65538 with two
        // padding entries.
        SCOPED_TRACE(vertices);
        // `vertices` distinct values on a triangle list that uses each once (padded to whole
        // triangles), in shuffled order: the welding tree is not balanced, sorted input would
        // make it a list.
        const unsigned n = (vertices + 2) / 3 * 3;
        std::vector<float> data(n);
        std::vector<unsigned> idx(n);
        for (unsigned i = 0; i < n; i++) {
            data[i] = float(i < vertices ? i : 0);
            idx[i] = i;
        }
        std::mt19937 rng(vertices);
        // The shuffle leaves out the first element, so value 0 stays vertex 0, and the padding
        // behind the distinct values, so it stays at the end. The index checks below rely on both.
        std::shuffle(data.begin() + 1, data.begin() + vertices, rng);
        Model m;
        m.indexCount = n;
        m.addStream(ATTR_VERTEX, 1, int(n), floats(data), uints(idx), false);
        m.addBatch(0, n);
        DrawableView v;
        ASSERT_TRUE(m.prepareUpload(false, v));
        EXPECT_EQ(v.vertexCount, vertices);
        // 65535 vertices use indices up to 65534 and fit two bytes; one more vertex switches to
        // four.
        EXPECT_EQ(v.indexSize, vertices <= 65535 ? 2u : 4u);
        EXPECT_EQ(v.indexCount, n);
        EXPECT_EQ(v.vertexSize, 4u);
        // Each value is used once, so the index of position vertices - 1 is vertices - 1, in the
        // upload width; the padding repeats value 0, vertex 0.
        unsigned last = 0, pad = 1;
        // Only indexSize bytes are copied. For a two-byte index the upper half keeps its zeros,
        // which gives the right number on a little-endian machine.
        std::memcpy(&last, static_cast<const char*>(v.indices) + size_t(vertices - 1) * v.indexSize, v.indexSize);
        std::memcpy(&pad, static_cast<const char*>(v.indices) + size_t(n - 1) * v.indexSize, v.indexSize);
        EXPECT_EQ(last, vertices - 1);
        EXPECT_EQ(pad, n > vertices ? 0u : vertices - 1);
        EXPECT_EQ(m.batch(0).startVertex, 0u);
        EXPECT_EQ(m.batch(0).nVertices, vertices);
        m.finishUpload(true);
        // The flag given to prepareUpload decides this: it was false, so finishUpload(true) has no
        // copy to keep.
        EXPECT_EQ(m.keptVertexCount, 0u);  // not kept
    }
}

TEST(ModelUpload, BatchRangesAndFormat) {
    Model m;
    makeQuadModel(m);
    m.addBatch(0, 3);
    // An empty batch has no index to take a range from and must report start 0 and count 0.
    m.addBatch(3, 0);
    m.addBatch(3, 3);
    DrawableView v;
    ASSERT_TRUE(m.prepareUpload(true, v));
    ASSERT_EQ(v.nAttribs, 2);
    EXPECT_EQ(v.format[0].type, ATTR_VERTEX);
    EXPECT_EQ(v.format[0].size, 3);
    EXPECT_EQ(v.format[1].type, ATTR_TEXCOORD);
    EXPECT_EQ(v.format[1].size, 2);
    EXPECT_EQ(v.format[1].stream, 0);
    EXPECT_EQ(v.format[1].format, ATTRFMT_FLOAT);
    EXPECT_EQ(v.vertexSize, 20u);
    // The assembled indices are 0 1 2 3 2 4. The last batch uses 3 2 4, so its range starts at the
    // lowest, 2, and spans 4 - 2 + 1 = 3 vertices.
    const unsigned want[3][2] = {{0, 3}, {0, 0}, {2, 3}};  // vertices 0 1 2, none, 3 2 4
    for (int b = 0; b < 3; b++) {
        EXPECT_EQ(m.batch(b).startVertex, want[b][0]) << b;
        EXPECT_EQ(m.batch(b).nVertices, want[b][1]) << b;
    }
    m.finishUpload(true);
}

TEST(ModelUpload, KeptCopyReuploadsTheSameBytesAfterTheStreamsChanged) {
    Model m;
    makeQuadModel(m);
    m.addBatch(0, 6);
    DrawableView first;
    ASSERT_TRUE(m.prepareUpload(true, first));
    // The view holds only pointers, so the bytes are copied out before the upload is finished.
    const std::vector<unsigned char> vertices((const unsigned char*)first.vertices,
                                              (const unsigned char*)first.vertices + first.vertexCount * first.vertexSize);
    const std::vector<unsigned char> indices((const unsigned char*)first.indices,
                                             (const unsigned char*)first.indices + first.indexCount * first.indexSize);
    m.finishUpload(true);
    EXPECT_EQ(m.keptVertexCount, 5u);

    const float factors[3] = {2, 2, 2};
    m.scaleStream(0, factors);
    // Assembled afresh, the model would now give four vertices of 12 bytes with one attribute. The
    // five vertices of 20 bytes expected below can come only from the kept copy.
    m.removeStream(1);
    DrawableView again;
    ASSERT_TRUE(m.prepareUpload(true, again));
    EXPECT_EQ(again.vertexCount, 5u);
    EXPECT_EQ(again.nAttribs, 2);
    EXPECT_EQ(again.vertexSize, 20u);
    EXPECT_EQ(std::vector<unsigned char>((const unsigned char*)again.vertices,
                                         (const unsigned char*)again.vertices + again.vertexCount * again.vertexSize),
              vertices);
    EXPECT_EQ(std::vector<unsigned char>((const unsigned char*)again.indices,
                                         (const unsigned char*)again.indices + again.indexCount * again.indexSize),
              indices);
    m.finishUpload(true);

    // Without keep the streams are assembled afresh; a refused upload leaves the kept copy alone.
    DrawableView fresh;
    ASSERT_TRUE(m.prepareUpload(false, fresh));
    EXPECT_EQ(fresh.nAttribs, 1);
    EXPECT_EQ(fresh.vertexCount, 4u);
    m.finishUpload(false);
    EXPECT_EQ(m.keptVertexCount, 5u);

    Model empty;
    EXPECT_FALSE(empty.prepareUpload(true, fresh));
}

TEST(ModelStreams, SmallOperations) {
    Model m;
    m.indexCount = 3;
    m.addStream(ATTR_VERTEX, 3, 3, floats({1, -2, 3, -4, 5, -6, 0, 0, 9}), nullptr, false);
    m.addStream(ATTR_TANGENT, 1, 3, floats({1, 2, 3}), nullptr, false);
    m.addStream(ATTR_NORMAL, 2, 3, floats({1, 2, 3, 4, 5, 6}), nullptr, false);
    m.addStream(ATTR_TEXCOORD, 2, 3, floats({1, 2, 3, 4, 5, 6}), nullptr, false);
    EXPECT_EQ(indicesOf(m, 1), (std::vector<unsigned>{0, 1, 2}));  // null indices: identity
    EXPECT_EQ(m.getComponentCount(), 8u);
    EXPECT_EQ(m.getVertexSize(), 32u);
    const unsigned some[2] = {0, 2};
    // The list names stream positions, not types: streams 0 and 2 have 3 + 2 components.
    EXPECT_EQ(m.getComponentCount(some, 2), 5u);

    EXPECT_EQ(m.findStream(ATTR_VERTEX, 0), 0);
    // The second argument counts streams of the same type from 0, so 1 asks for a second position
    // stream, and there is none.
    EXPECT_EQ(m.findStream(ATTR_VERTEX, 1), -1);
    EXPECT_EQ(m.findStream(ATTR_TEXCOORD, 0), 3);

    // The starting 7s must be overwritten, not merged into the box: otherwise hi would keep 7 in x
    // and y, where the true maxima are 1 and 5.
    float lo[3] = {7, 7, 7}, hi[3] = {7, 7, 7};
    ASSERT_TRUE(m.getBoundingBox(0, lo, hi));
    EXPECT_EQ(std::vector<float>(lo, lo + 3), (std::vector<float>{-4, -2, -6}));
    EXPECT_EQ(std::vector<float>(hi, hi + 3), (std::vector<float>{1, 5, 9}));
    const float f[3] = {-1, 10, 0.5f};
    m.scaleStream(0, f);
    EXPECT_EQ(dataOf(m.stream(0)), (std::vector<float>{-1, -20, 1.5f, 4, 50, -3, -0.0f, 0, 4.5f}));

    // Positions outside the array do nothing.
    m.scaleStream(4, f);
    m.scaleStream(-1, f);
    m.removeStream(-1);
    // Four streams exist, so 4 is the first position past the end.
    m.removeStream(4);
    m.optimizeStream(9);
    EXPECT_FALSE(m.getBoundingBox(4, lo, hi));
    EXPECT_EQ(m.streamCount(), 4u);

    // Later streams move down one place, so stream positions held from before a removal no longer
    // fit.
    m.removeStream(1);
    ASSERT_EQ(m.streamCount(), 3u);
    EXPECT_EQ(m.stream(1).type, ATTR_NORMAL);
    EXPECT_EQ(m.stream(2).type, ATTR_TEXCOORD);

    m.addStream(ATTR_BINORMAL, 3, 0, new float[0], nullptr, false);
    EXPECT_FALSE(m.getBoundingBox(3, lo, hi));  // no values: nothing to bound
    // True spares the position stream and makes the others generic; false, below, converts that
    // one too.
    m.makeTypesGeneric(true);
    const AttribType kept[4] = {ATTR_VERTEX, ATTR_GENERIC, ATTR_GENERIC, ATTR_GENERIC};
    for (int s = 0; s < 4; s++) EXPECT_EQ(m.stream(s).type, kept[s]);
    m.makeTypesGeneric(false);
    EXPECT_EQ(m.stream(0).type, ATTR_GENERIC);

    m.clear();
    EXPECT_EQ(m.streamCount(), 0u);
    EXPECT_EQ(m.indexCount, 0u);
    EXPECT_EQ(m.vertexFormat, -1);
}

}  // namespace
