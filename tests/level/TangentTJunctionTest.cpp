/*
 * Tests the triangle tangent frame, the tangent streams a model builds from it, and the splitting
 * of triangles at T-junctions. A test fills a Model with small hand-written streams, runs one
 * operation and reads the result back through the streams' index arrays. The two makers build a
 * pair of quads with a texture seam, and a single triangle with loose extra positions. Expected
 * values can be worked out by hand, so a failure points at a rule such as averaging, sharing or
 * batch order.
 */
#include "level/Model.h"
#include "level/TangentSpace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Copies the values into a new[] array, because addStream takes a raw pointer and the vector
// behind it is usually a temporary. The test keeps no pointer to the copy.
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

// Resolves one corner: indexPosition counts through the index list, and the index found there
// selects the value. In the seam model, position 6 of the texture stream holds index 4, so with 2
// components the result is floats 8 and 9, {0, 0}. The stream must have indices; one added with
// nullptr is read this way after removeTJunctions has run.
std::vector<float> valueAt(const Model& m, int s, unsigned indexPosition) {
    const Stream& st = m.stream(s);
    const float* p = st.data + size_t(st.indices[indexPosition]) * st.nComponents;
    return std::vector<float>(p, p + st.nComponents);
}

// The tolerance applies to the squared length, so the length itself may be off by about 5e-6. A
// NaN or infinite component fails.
bool finiteUnit(const vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::fabs(dot(v, v) - 1) < 1e-5f;
}

TEST(TangentSpace, FrameFollowsTheTextureAxes) {
    vec3 t, b, n;
    // The edge of length 2 along x covers one unit of u and the edge of length 4 along y one unit
    // of v, hence t = (2, 0, 0) and b = (0, 4, 0). The normal is scaled to length 1.
    computeTriangleTangentSpace(vec3(0, 0, 0), vec3(2, 0, 0), vec3(0, 4, 0), vec2(0, 0), vec2(1, 0), vec2(0, 1), t, b, n);
    EXPECT_EQ(t.x, 2);  // not normalised: one texture unit spans 2 along x
    EXPECT_EQ(t.y, 0);
    EXPECT_EQ(b.y, 4);
    EXPECT_EQ(b.x, 0);
    EXPECT_EQ(n.z, 1);
}

TEST(TangentSpace, DegenerateTextureMappingGivesAFiniteFrameAroundTheNormal) {
    // Both sets have a texture-space determinant of zero, so solving for the axes would divide by
    // zero: the collinear edges (1, 1) and (2, 2) give 1 * 2 - 2 * 1 = 0, and the equal corners
    // have no edges at all.
    const vec2 collinear[3] = {vec2(0, 0), vec2(1, 1), vec2(2, 2)};
    const vec2 same[3] = {vec2(3, 3), vec2(3, 3), vec2(3, 3)};
    for (const vec2* tc : {collinear, same}) {
        vec3 t, b, n;
        // The triangle lies in the plane x = 0, and its edges y and z have the cross product +x.
        // The normal is therefore known even though the texture coordinates give no direction.
        computeTriangleTangentSpace(vec3(0, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1), tc[0], tc[1], tc[2], t, b, n);
        EXPECT_TRUE(finiteUnit(t) && finiteUnit(b) && finiteUnit(n));
        EXPECT_NEAR(dot(t, n), 0, 1e-6);
        EXPECT_NEAR(dot(b, n), 0, 1e-6);
        EXPECT_NEAR(dot(t, b), 0, 1e-6);
        EXPECT_EQ(n.x, 1);
    }
}

// Two quads side by side sharing the edge x = 1; the right quad's texture starts again at u = 0,
// so the two shared positions carry two texture coordinates each (a seam).
void makeSeamModel(Model& m) {
    m.indexCount = 12;
    // Positions 1 and 2 lie on the seam. Position 1 is paired with texture coordinates 1 and 4,
    // position 2 with 2 and 7, which makes 8 distinct pairs out of 6 positions.
    m.addStream(ATTR_VERTEX, 3, 6, floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 2, 1, 0}),
                uints({0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2}), false);
    m.addStream(ATTR_TEXCOORD, 2, 8, floats({0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1}),
                uints({0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}), false);
}

TEST(TangentFrames, FlatGivesOneValuePerTriangleAndSmoothOnePerDistinctPair) {
    struct Case {
        bool flat;
        unsigned values;
    };
    // Flat mode needs one value for each of the 12 / 3 = 4 triangles; smooth mode needs one for
    // each of the 8 position and texture pairs.
    for (const Case& c : {Case{true, 4}, Case{false, 8}}) {
        SCOPED_TRACE(c.flat);
        Model m;
        makeSeamModel(m);
        ASSERT_TRUE(m.buildTangentFrames(c.flat));
        // The two input streams keep places 0 and 1, and the three new ones follow in the order of
        // the types array.
        ASSERT_EQ(m.streamCount(), 5u);
        const AttribType types[3] = {ATTR_TANGENT, ATTR_BINORMAL, ATTR_NORMAL};
        for (int s = 2; s < 5; s++) {
            EXPECT_EQ(m.stream(s).type, types[s - 2]);
            EXPECT_EQ(m.stream(s).nValues, c.values);
            EXPECT_EQ(m.stream(s).nComponents, 3u);
        }
        // Both quads lie in z = 0 with one texture unit per length unit, so averaging changes
        // nothing and the two modes must give the same axes.
        for (unsigned i = 0; i < m.indexCount; i++) {
            EXPECT_EQ(valueAt(m, 2, i), (std::vector<float>{1, 0, 0})) << i;
            EXPECT_EQ(valueAt(m, 3, i), (std::vector<float>{0, 1, 0})) << i;
            EXPECT_EQ(valueAt(m, 4, i), (std::vector<float>{0, 0, 1})) << i;
        }
        if (c.flat) {
            // In flat mode the index is the triangle's number: 7 / 3 = 2.
            EXPECT_EQ(m.stream(2).indices[7], 2u);
        }  // index position 7 is in triangle 2
        EXPECT_TRUE(m.stream(0).optimized && m.stream(1).optimized);
    }
}

TEST(TangentFrames, SmoothAveragesAcrossTrianglesThatShareAVertex) {
    // A roof: two triangles meeting at a ridge, one texture mapping across both.
    Model m;
    m.indexCount = 6;
    m.addStream(ATTR_VERTEX, 3, 4, floats({0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1}), uints({0, 1, 2, 0, 2, 3}), false);
    m.addStream(ATTR_TEXCOORD, 2, 4, floats({0, 0, 1, 0, 1, 1, 0, 1}), uints({0, 1, 2, 0, 2, 3}), false);
    ASSERT_TRUE(m.buildTangentFrames(false));
    for (unsigned i = 0; i < 6; i++) {
        const std::vector<float> n = valueAt(m, 4, i);
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1, 1e-5) << i;
    }
    // Corners 0 and 2 belong to both triangles and use the same texture coordinate in each, so the
    // six corners reduce to four values.
    EXPECT_EQ(m.stream(4).nValues, 4u);
}

TEST(TangentFrames, NeedsPositionsAndTextureCoordinates) {
    Model m;
    m.indexCount = 3;
    m.addStream(ATTR_VERTEX, 3, 3, floats({0, 0, 0, 1, 0, 0, 0, 1, 0}), nullptr, false);
    // A refused build must leave the model as it was: no stream added and the position stream not
    // marked optimized.
    EXPECT_FALSE(m.buildTangentFrames(true));
    EXPECT_EQ(m.streamCount(), 1u);
    EXPECT_FALSE(m.stream(0).optimized);
}

// One triangle (0,0,0) (2,0,0) (0,2,0) with a texture coordinate per corner, and extra positions
// in the position stream that no index uses.
void makeJunctionModel(Model& m, const std::vector<float>& extraPositions) {
    std::vector<float> p = {0, 0, 0, 2, 0, 0, 0, 2, 0};
    // The extra positions go behind the first three, so indices 0 to 2 still name the triangle's
    // corners.
    p.insert(p.end(), extraPositions.begin(), extraPositions.end());
    m.indexCount = 3;
    m.addStream(ATTR_VERTEX, 3, int(p.size() / 3), floats(p), uints({0, 1, 2}), false);
    // Without indices, value i belongs to corner i.
    m.addStream(ATTR_TEXCOORD, 2, 3, floats({10, 20, 30, 40, 50, 60}), nullptr, false);
    m.addBatch(0, 3);
}

std::vector<float> cornersOf(const Model& m) {
    std::vector<float> out;
    for (unsigned i = 0; i < m.indexCount; i++) {
        const std::vector<float> v = valueAt(m, 0, i);
        out.insert(out.end(), v.begin(), v.end());
    }
    return out;
}

TEST(TJunctions, SplitsAtAVertexInsideAnEdgeAndAveragesTheAttributes) {
    Model m;
        // (1, 0, 0) is the midpoint of the edge from (0, 0, 0) to (2, 0, 0). It counts as a
        // junction although no index refers to it.
        makeJunctionModel(m, {1, 0, 0});
    m.removeTJunctions();
    ASSERT_EQ(m.indexCount, 6u);
    // The first half takes the original triangle's place, with its second corner moved to the
    // junction; the other half is appended behind it.
    EXPECT_EQ(cornersOf(m), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 2, 0, 1, 0, 0, 2, 0, 0, 0, 2, 0}));
    std::vector<float> tc;
    for (unsigned i = 0; i < 6; i++) {
        const std::vector<float> v = valueAt(m, 1, i);
        tc.insert(tc.end(), v.begin(), v.end());
    }
    // The new corner gets the mean of the edge's two ends: ((10 + 30) / 2, (20 + 40) / 2) = (20,
    // 30).
    EXPECT_EQ(tc, (std::vector<float>{10, 20, 20, 30, 50, 60, 20, 30, 30, 40, 50, 60}));
    // Every stream holds one value per index position now.
    for (int s = 0; s < 2; s++) {
        EXPECT_EQ(m.stream(s).nValues, 6u);
        EXPECT_FALSE(m.stream(s).optimized);
        for (unsigned i = 0; i < 6; i++) EXPECT_EQ(m.stream(s).indices[i], i);
    }
    EXPECT_EQ(m.batch(0).startIndex, 0u);
    EXPECT_EQ(m.batch(0).nIndices, 6u);
}

TEST(TJunctions, SplitRuleNearEndsAndAwayFromTheEdge) {
    struct Case {
        const char* what;
        std::vector<float> extra;
        unsigned triangles;
    };
    // The cases bracket the limits: a vertex 0.009 from the edge splits it and one at 0.02 does
    // not, while one almost on a corner counts as that corner. (3, 0, 0) is on the edge's line but
    // past its end. A split adds one triangle, so two junctions give three.
    const Case cases[] = {
        {"near the start", {0.00001f, 0.00001f, 0}, 1},
        {"near the end", {1.99999f, 0.000001f, 0}, 1},
        {"0.02 away", {1, 0.02f, 0}, 1},
        {"0.009 away", {1, 0.009f, 0}, 2},
        {"outside beyond the end", {3, 0, 0}, 1},
        {"two on one edge", {0.5f, 0, 0, 1.5f, 0, 0}, 3},
        {"on two edges", {1, 0, 0, 0, 1, 0}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model m;
        makeJunctionModel(m, c.extra);
        m.removeTJunctions();
        EXPECT_EQ(m.indexCount, 3 * c.triangles);
    }
}

TEST(TJunctions, RegroupsSplitTrianglesByBatch) {
    // Batch 0: the triangle with a junction at (1,0,0); batch 1: a far triangle; batch 2: empty
    // after the last run. The copy made by the split is appended behind batch 1 and sorted back.
    Model m;
    m.indexCount = 6;
    m.addStream(ATTR_VERTEX, 3, 7, floats({0, 0, 0, 2, 0, 0, 0, 2, 0, 10, 0, 0, 11, 0, 0, 10, 1, 0, 1, 0, 0}),
                uints({0, 1, 2, 3, 4, 5}), false);
    m.addBatch(0, 3);
    m.addBatch(3, 3);
    m.addBatch(6, 0);
    m.removeTJunctions();
    ASSERT_EQ(m.indexCount, 9u);
    // Batch 0 grows from 3 to 6 indices, so batch 1 moves from 3 to 6 and the empty batch from 6
    // to 9.
    const unsigned want[3][2] = {{0, 6}, {6, 3}, {9, 0}};
    for (int b = 0; b < 3; b++) {
        EXPECT_EQ(m.batch(b).startIndex, want[b][0]) << b;
        EXPECT_EQ(m.batch(b).nIndices, want[b][1]) << b;
    }
    // Batch 0 has x of at most 2 and batch 1 at least 10, so x alone tells which batch a corner
    // came from.
    for (unsigned i = 0; i < 6; i++) EXPECT_LT(valueAt(m, 0, i)[0], 3.0f) << i;
}

TEST(TJunctions, WithoutPositionsNothingChanges) {
    Model m;
    m.indexCount = 3;
    m.addStream(ATTR_TEXCOORD, 2, 3, floats({0, 0, 1, 0, 0, 1}), nullptr, false);
    m.addBatch(0, 3);
    m.removeTJunctions();
    EXPECT_EQ(m.indexCount, 3u);
    EXPECT_EQ(m.stream(0).nValues, 3u);
}

}  // namespace
