#include "math/Vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

void expectSame(const vec3& want, const vec3& got) {
    EXPECT_EQ(want.x, got.x);
    EXPECT_EQ(want.y, got.y);
    EXPECT_EQ(want.z, got.z);
}

TEST(Vector, DivisionMultipliesByTheRoundedReciprocal) {
    struct Case { vec3 v; float s; };
    const Case cases[] = {{{3, 3, 3}, 3}, {{1, 10, 100}, 7}, {{-5, 0.1f, 49}, 49}};
    for (const Case& c : cases) {
        const float r = 1.0f / c.s;
        expectSame(vec3(c.v.x * r, c.v.y * r, c.v.z * r), c.v / c.s);
    }
    // The point of the rule: 41 * (1/41 rounded) is not 1 in single precision.
    EXPECT_NE(1.0f, (vec3(41, 41, 41) / 41.0f).x);
    expectSame(vec3(2, 0.5f, -4), 4.0f / vec3(2, 8, -1));
}

TEST(Vector, ProductsAndPlanes) {
    expectSame(vec3(-3, 6, -3), cross(vec3(1, 2, 3), vec3(4, 5, 6)));
    EXPECT_EQ(32.0f, dot(vec3(1, 2, 3), vec3(4, 5, 6)));
    // Plane z = 5 with normal +z: a point at z = 8 lies 3 units in front of it.
    EXPECT_EQ(3.0f, planeDistance(vec4(0, 0, 1, -5), vec3(1, 2, 8)));
    vec4 colour(1, 2, 3, 4);
    colour *= vec4(0.5f, 0.5f, 2, 0);
    EXPECT_EQ(0.5f, colour.x);
    EXPECT_EQ(6.0f, colour.z);
    EXPECT_EQ(0.0f, colour.w);
}

TEST(Vector, NormalizeScalesToUnitLengthAndZeroIsNotFinite) {
    const vec3 n = normalize(vec3(3, 0, 4));
    expectSame(vec3(3, 0, 4) * (1.0f / 5.0f), n);
    const vec3 zero = normalize(vec3(0, 0, 0));
    EXPECT_FALSE(std::isfinite(zero.x));
    EXPECT_FALSE(std::isfinite(zero.y));
    EXPECT_FALSE(std::isfinite(zero.z));
}

TEST(Vector, ClampComparesLowFirstThenHigh) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { float x, lo, hi, want; };
    const Case cases[] = {
        {0.5f, 0, 1, 0.5f},
        {-2, 0, 1, 0},
        {7, 0, 1, 1},
        {0.5f, 2, 1, 1},  // lo > hi: hi wins
        {nan, 0, 1, 0},   // NaN fails x > lo, so lo is taken
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, clamp(c.x, c.lo, c.hi)) << c.x << " " << c.lo << " " << c.hi;
    EXPECT_EQ(2.5f, mix(1, 3, 0.75f));
}

TEST(Vector, DecodeRgbe) {
    struct Case { unsigned char rgbe[4]; vec3 want; };
    const Case cases[] = {
        {{255, 255, 255, 0}, {0, 0, 0}},
        {{128, 64, 0, 129}, {1, 0.5f, 0}},
        {{128, 128, 128, 128}, {0.5f, 0.5f, 0.5f}},  // no half-unit offset on the mantissa
        {{1, 0, 0, 1}, {float(std::ldexp(1.0, -135)), 0, 0}},  // the power is taken in double
    };
    for (const Case& c : cases) expectSame(c.want, decodeRgbe(c.rgbe));
}

}  // namespace
