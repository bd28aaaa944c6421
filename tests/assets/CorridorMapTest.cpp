// The generated corridor as the demo sees it: loaded by the T3D reader, mirrored, given tangent
// frames, cut into the collision tree from its quads, T-junctions removed.
#include "assets/MapGenerator.h"
#include "tests/assets/SphereDirections.h"
#include "level/BspTree.h"
#include "level/LevelProcessing.h"
#include "level/Model.h"
#include "math/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const vec3 LIGHT(0, 0, 0);
const vec3 START_POSITION(-384, 812, 0);
const float START_WX = 0.715f, START_WY = 4.712389f;

struct Triangle {
    vec3 a, b, c;
    vec3 normal() const { return normalize(cross(b - a, c - a)); }
    vec3 centre() const { return (a + b + c) / 3.0f; }
};

// Distance from p to the closest point of the triangle (Ericson, Real-Time Collision Detection 5.1.5).
float distanceToTriangle(const vec3& p, const Triangle& t) {
    const vec3 ab = t.b - t.a, ac = t.c - t.a, ap = p - t.a;
    const float d1 = dot(ab, ap), d2 = dot(ac, ap);
    auto length = [](const vec3& v) { return std::sqrt(dot(v, v)); };
    if (d1 <= 0 && d2 <= 0) return length(ap);
    const vec3 bp = p - t.b;
    const float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return length(bp);
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return length(p - (t.a + ab * (d1 / (d1 - d3))));
    const vec3 cp = p - t.c;
    const float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return length(cp);
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return length(p - (t.a + ac * (d2 / (d2 - d6))));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
        return length(p - (t.b + (t.c - t.b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)))));
    const float denom = 1 / (va + vb + vc);
    return length(p - (t.a + ab * (vb * denom) + ac * (vc * denom)));
}

class CorridorMap : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string path = "corridor_" + std::to_string(getpid()) + ".t3d";
        const std::string text = writeCorridorT3d(buildCorridorQuads());
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
        ASSERT_EQ(std::fclose(f), 0);
        model = new Model;
        loaded = model->loadT3d(path.c_str(), true, true, false, 256.0f);
        std::remove(path.c_str());
        ASSERT_TRUE(loaded);
        loadedIndexCount = model->indexCount;
        loadedBatches = model->batchCount();
        // The demo adds its collision triangles as (c0, c1, c2) and (c0, c2, c3) from each group of
        // six indices; that is the loader's fan of each polygon only if every polygon is a quad.
        const unsigned* X = model->stream(0).indices;
        for (unsigned g = 0; 6 * g < loadedIndexCount; g++) {
            const unsigned* q = X + 6 * g;
            quadFans = quadFans && q[3] == q[0] && q[4] == q[2] && q[1] == q[0] + 1 && q[2] == q[0] + 2 && q[5] == q[0] + 3;
        }
        bsp = new BspTree;
        ASSERT_TRUE(processLevel(*model, *bsp));
        const Stream& s = model->stream(model->findStream(ATTR_VERTEX, 0));
        auto corner = [&](unsigned i) {
            const float* p = s.data + size_t(s.indices[i]) * s.nComponents;
            return vec3(p[0], p[1], p[2]);
        };
        for (unsigned i = 0; i + 2 < model->indexCount; i += 3)
            triangles.push_back({corner(i), corner(i + 1), corner(i + 2)});
    }
    static void TearDownTestSuite() {
        delete bsp;
        delete model;
        triangles.clear();
    }

    static float clearance(const vec3& p) {
        float nearest = 1e30f;
        for (const Triangle& t : triangles) nearest = std::fmin(nearest, distanceToTriangle(p, t));
        return nearest;
    }

    static Model* model;
    static BspTree* bsp;
    static bool loaded, quadFans;
    static unsigned loadedIndexCount, loadedBatches;
    static std::vector<Triangle> triangles;
};

Model* CorridorMap::model = nullptr;
BspTree* CorridorMap::bsp = nullptr;
bool CorridorMap::loaded = false, CorridorMap::quadFans = true;
unsigned CorridorMap::loadedIndexCount = 0, CorridorMap::loadedBatches = 0;
std::vector<Triangle> CorridorMap::triangles;

TEST_F(CorridorMap, LoadsAsQuadsInThreeBatchesInTheTexturePairsOrder) {
    EXPECT_EQ(loadedIndexCount % 6, 0u) << "the demo reads its collision quads in groups of six indices";
    EXPECT_TRUE(quadFans);
    EXPECT_EQ(loadedBatches, 3u);
    ASSERT_EQ(model->batchCount(), 3u);
    EXPECT_LT(loadedIndexCount / 6, 400u) << "the bake and the tree build grow with the polygon count";

    // Batch 0 is drawn with floor_wood_3 (the floor), 1 with stone34 (walls, pillars), 2 with
    // floor_wood_4 (ceiling and beams).
    for (unsigned b = 0; b < 3; b++) {
        const Batch& batch = model->batch(int(b));
        ASSERT_GT(batch.nIndices, 0u);
        for (unsigned i = batch.startIndex; i < batch.startIndex + batch.nIndices; i += 3) {
            const Triangle& t = triangles[i / 3];
            const vec3 n = t.normal();
            const bool fits = b == 0 ? n.y > 0.99f && t.a.y == CORRIDOR_MIN.y
                              : b == 1 ? n.y == 0.0f
                                       : std::fabs(n.x) > 0.99f || t.a.y >= 600;
            EXPECT_TRUE(fits) << "batch " << b << ", triangle " << i / 3;
        }
    }
    float lo[3], hi[3];
    ASSERT_TRUE(model->getBoundingBox(0, lo, hi));
    const float expectedLo[3] = {CORRIDOR_MIN.x, CORRIDOR_MIN.y, CORRIDOR_MIN.z};
    const float expectedHi[3] = {CORRIDOR_MAX.x, CORRIDOR_MAX.y, CORRIDOR_MAX.z};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(lo[k], expectedLo[k]) << "axis " << k;
        EXPECT_EQ(hi[k], expectedHi[k]) << "axis " << k;
    }
}

TEST_F(CorridorMap, EveryFaceHasOpenSpaceInFrontAndSolidBehind) {
    for (size_t i = 0; i < triangles.size(); i++) {
        const Triangle& t = triangles[i];
        EXPECT_TRUE(bsp->isInFreeSpace(t.centre() + t.normal() * 1.0f)) << "in front of triangle " << i;
        EXPECT_FALSE(bsp->isInFreeSpace(t.centre() - t.normal() * 1.0f)) << "behind triangle " << i;
    }
}

TEST_F(CorridorMap, StartViewAndLightHaveRoomAroundThem) {
    EXPECT_TRUE(bsp->isInFreeSpace(START_POSITION));
    EXPECT_GE(clearance(START_POSITION), 20.0f);
    vec3 pushed = START_POSITION;
    EXPECT_FALSE(bsp->pushPointOut(pushed, 20.0f)) << "the camera's 20-unit push-out would move the start view";

    // The bake samples a ball of radius 50 around the light and pushes samples out by up to 9.9.
    EXPECT_TRUE(bsp->isInFreeSpace(LIGHT));
    EXPECT_GE(clearance(LIGHT), 50.0f + 20.0f);
    for (const vec3& d : sphereDirections(64)) EXPECT_TRUE(bsp->isInFreeSpace(LIGHT + d * 50.0f));
}

TEST_F(CorridorMap, StartViewLooksDownTheCorridorAtTheLight) {
    const vec3 forward(-std::cos(START_WX) * std::sin(START_WY), -std::sin(START_WX), std::cos(START_WX) * std::cos(START_WY));
    EXPECT_GT(forward.x, 0.7f) << "along the corridor";
    // The light is on screen in the demo's projection (1.5 radians across) at 4:3 and at 16:9...
    const mat4 view = rotationXY(-START_WX, -START_WY) * translation(-START_POSITION);
    for (const auto& [width, height] : {std::pair{640, 480}, std::pair{1280, 720}}) {
        const vec4 clip = projectionFovX(1.5f, width, height, 10, 2500) * view * vec4(LIGHT.x, LIGHT.y, LIGHT.z, 1);
        ASSERT_GT(clip.w, 0.0f);
        EXPECT_LT(std::fabs(clip.x / clip.w), 0.9f) << width << "x" << height;
        EXPECT_LT(std::fabs(clip.y / clip.w), 0.9f) << width << "x" << height;
    }
    // ...and nothing stands in between.
    vec3 hit;
    const BspTriangle* blocker = nullptr;
    EXPECT_FALSE(bsp->intersects(START_POSITION, LIGHT, hit, blocker)) << "the light is hidden at " << hit.x << ", "
                                                                          << hit.y << ", " << hit.z;
}

TEST_F(CorridorMap, IsClosedAndCastsShadowsAroundTheLight) {
    // Every ray from the light or the start view meets a wall before it gets far outside, and some
    // of the light's rays end on pillars or beams well before the outer walls.
    int shortRays = 0;
    for (const vec3& d : sphereDirections(2000)) {
        for (const vec3& from : {LIGHT, START_POSITION}) {
            vec3 hit;
            const BspTriangle* t = nullptr;
            ASSERT_TRUE(bsp->intersects(from, from + d * 10000.0f, hit, t)) << d.x << ", " << d.y << ", " << d.z;
        }
        vec3 hit;
        const BspTriangle* t = nullptr;
        bsp->intersects(LIGHT, LIGHT + d * 10000.0f, hit, t);
        const bool onOuterWall = hit.x <= CORRIDOR_MIN.x + 0.01f || hit.x >= CORRIDOR_MAX.x - 0.01f ||
                                 hit.y <= CORRIDOR_MIN.y + 0.01f || hit.y >= CORRIDOR_MAX.y - 0.01f ||
                                 hit.z <= CORRIDOR_MIN.z + 0.01f || hit.z >= CORRIDOR_MAX.z - 0.01f;
        if (!onOuterWall) shortRays++;
    }
    EXPECT_GT(shortRays, 2000 / 20) << "pillars and beams between the light and the walls";
}

TEST(CorridorMapText, IsTheSameEveryTimeAndInTheReadersNumberForm) {
    const std::string first = writeCorridorT3d(buildCorridorQuads());
    EXPECT_EQ(first, writeCorridorT3d(buildCorridorQuads()));
    EXPECT_NE(first.find("Begin Polygon Texture=B_Walls.Stone34 Flags=0\n"), std::string::npos);
    // The ceiling's height as the file holds it: the model's y is the file's third axis.
    EXPECT_NE(first.find(",+00960.000000\n"), std::string::npos);
    EXPECT_EQ(first.find("-00000.000000"), std::string::npos) << "negative zero";
}

}  // namespace
