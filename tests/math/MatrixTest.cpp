/*
 * Checks the 4x4 matrix functions against elements worked out by hand, products of simpler
 * matrices and transformed points. Together the tests fix the storage order, the order in which a
 * product applies its operands, and the signs used by the rotations and the projection.
 */
#include "math/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// With a tolerance of 0 the elements must be equal, though 0 and -0 still match.
void expectNear(const mat4& want, const mat4& got, float tolerance) {
    for (int i = 0; i < 16; i++) EXPECT_NEAR(want.m[i], got.m[i], tolerance) << "element " << i;
}

TEST(Matrix, LayoutIsRowMajorWithTranslationInTheLastColumn) {
    const mat4 t = translation(vec3(1, 2, 3));
    EXPECT_EQ(1.0f, t.m[3]);
    EXPECT_EQ(2.0f, t.m[7]);
    EXPECT_EQ(3.0f, t.m[11]);
    const vec4 p = t * vec4(10, 20, 30, 1);
    EXPECT_EQ(11.0f, p.x);
    EXPECT_EQ(22.0f, p.y);
    EXPECT_EQ(33.0f, p.z);
    EXPECT_EQ(1.0f, p.w);
}

TEST(Matrix, CompositionRules) {
    const vec3 a(1.5f, -2, 4), b(-7, 0.25f, 3);
    expectNear(translation(a + b), translation(a) * translation(b), 0);
    expectNear(mat4(), rotationXY(0, 0), 0);

    // The product applies its right operand first: (A * B) * p == A * (B * p).
    const mat4 r = rotationXY(0.3f, -1.1f), t = translation(a);
    const vec4 p(2, 3, 5, 1);
    const vec4 left = (r * t) * p, right = r * (t * p);
    EXPECT_NEAR(left.x, right.x, 1e-5f);
    EXPECT_NEAR(left.y, right.y, 1e-5f);
    EXPECT_NEAR(left.z, right.z, 1e-5f);
}

TEST(Matrix, RotationXYIsRotationXTimesRotationY) {
    const float ax = 0.7f, ay = -0.4f;
    // A default mat4 is the identity, so setting the four rotation elements is enough.
    mat4 rx, ry;
    rx(1, 1) = std::cos(ax); rx(1, 2) = -std::sin(ax);
    rx(2, 1) = std::sin(ax); rx(2, 2) = std::cos(ax);
    // The minus sign stands at (0, 2), not at (2, 0) as in the common right-handed rotation about
    // y.
    ry(0, 0) = std::cos(ay); ry(0, 2) = -std::sin(ay);
    ry(2, 0) = std::sin(ay); ry(2, 2) = std::cos(ay);
    expectNear(rx * ry, rotationXY(ax, ay), 1e-6f);
}

TEST(Matrix, ProjectionMapsNearAndFarToTheGlDepthRange) {
    const mat4 p = projectionFovX(1.5f, 800, 600, 10, 2500);
    struct Case { float z, depth; };
    const Case cases[] = {{10, -1}, {2500, 1}};
    for (const Case& c : cases) {
        const vec4 clip = p * vec4(0, 0, c.z, 1);
        EXPECT_EQ(c.z, clip.w);  // clip w is the view-space z
        EXPECT_NEAR(c.depth, clip.z / clip.w, 1e-6f) << "z = " << c.z;
    }
    // 1.5 is the full horizontal angle, so its half, 0.75, enters the tangent. The vertical scale
    // is the horizontal one times 800 / 600.
    EXPECT_NEAR(800.0f / (600.0f * std::tan(0.75f)), p(1, 1), 1e-6f);
    EXPECT_NEAR(1.0f / std::tan(0.75f), p(0, 0), 1e-6f);
}

}  // namespace
