// Noise: the tables drawn from the C-runtime sequence, lattice zeros, periods, seams, octaves,
// and the demo's volume byte for byte.
#include "image/Noise.h"
#include "tests/image/TestFiles.h"
#include "util/CrtRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The sequence spelled out here rather than through crtRand, so the order of draws is checked.
struct Lcg {
    // Starts where crtSeed(1) does: the first step gives 214013 + 2531011 = 2745024, and shifting
    // that right by 16 leaves 41.
    uint32_t state = 1;
    int next() {
        state = state * 214013u + 2531011u;
        return int((state >> 16) & 0x7FFF);
    }
    // Maps a draw to [-1, 1) in steps of 1/4096: 26500 % 8192 = 1924, and 1924 - 4096 = -2172, the
    // numerator checked below.
    float unit() { return float((next() % 8192) - 4096) / 4096.0f; }
};

class NoiseTables : public ::testing::Test {
protected:
    // The seed comes first because seedNoise draws from that generator. The tables are global, so
    // each test fills them again.
    void SetUp() override {
        crtSeed(1);
        seedNoise();
    }
};

TEST_F(NoiseTables, FollowTheSequence) {
    Lcg lcg;
    vec3 expected[4];
    // Runs over the whole table though only four entries are kept, so that lcg ends up where the
    // shuffle's draws begin.
    for (int i = 0; i < NOISE_TABLE_SIZE; ++i) {
        for (int k = 0; k < 3; ++k) lcg.unit();
        // Separate declarators fix the order x, y, z; as arguments of one call the draws could be
        // evaluated in any order.
        const float x = lcg.unit(), y = lcg.unit(), z = lcg.unit();
        if (i < 4) expected[i] = normalize(vec3(x, y, z));
    }
    // The first draws are 41, 18467, 6334 (unused), then 26500, 19169, 15724.
    EXPECT_FLOAT_EQ(expected[0].x * std::sqrt(2172.0f * 2172 + 1311.0f * 1311 + 3436.0f * 3436) / -2172.0f, 1.0f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(noiseGradients[i].x, expected[i].x) << i;
        EXPECT_EQ(noiseGradients[i].y, expected[i].y) << i;
        EXPECT_EQ(noiseGradients[i].z, expected[i].z) << i;
    }
    int perm[NOISE_TABLE_SIZE];
    for (int i = 0; i < NOISE_TABLE_SIZE; ++i) perm[i] = i;
    // The walk goes down from the last entry and draws modulo the full table size, not i + 1;
    // changing either gives another permutation from the same draws.
    for (int i = NOISE_TABLE_SIZE - 1; i > 0; --i) std::swap(perm[i], perm[lcg.next() % NOISE_TABLE_SIZE]);
    EXPECT_TRUE(std::equal(perm, perm + NOISE_TABLE_SIZE, noisePermutation));

    // In range and without repeats over the whole table means every index occurs exactly once. The
    // range checks are ASSERTs because the value then indexes seen.
    std::vector<bool> seen(NOISE_TABLE_SIZE);
    for (int i = 0; i < NOISE_TABLE_SIZE; ++i) {
        ASSERT_GE(noisePermutation[i], 0);
        ASSERT_LT(noisePermutation[i], NOISE_TABLE_SIZE);
        EXPECT_FALSE(seen[noisePermutation[i]]);
        seen[noisePermutation[i]] = true;
        EXPECT_NEAR(dot(noiseGradients[i], noiseGradients[i]), 1.0f, 1e-6f);
    }
    // Both tables continue with a copy of their first entries, so an index up to 2 *
    // NOISE_TABLE_SIZE + 1 reads the wrapped entry without a modulo.
    for (int i = 0; i < NOISE_TABLE_SIZE + 2; ++i) {
        EXPECT_EQ(noisePermutation[NOISE_TABLE_SIZE + i], noisePermutation[i]);
        EXPECT_EQ(noiseGradients[NOISE_TABLE_SIZE + i].x, noiseGradients[i].x);
    }
}

TEST_F(NoiseTables, LatticeZerosAndPeriods) {
    const float points[][3] = {{0, 0, 0}, {1, 2, 3}, {-5, 7, 255}, {100, -100, 31}, {-4095, 4000, 0}};
    for (auto& p : points) EXPECT_EQ(gradientNoise3(p[0], p[1], p[2]), 0.0f);
    float largest = 0;
    // The fractions are multiples of 1/16, so shifting by 256 is exact in float and the results
    // can be compared for equality.
    const float samples[][3] = {{0.5f, 0.25f, 0.75f}, {3.125f, -7.5f, 12.0625f}, {-100.375f, 0.5f, 9.25f}, {17.5f, 17.5f, 17.5f}};
    for (auto& s : samples) {
        const float v = gradientNoise3(s[0], s[1], s[2]);
        EXPECT_EQ(gradientNoise3(s[0] + 256, s[1], s[2]), v);
        EXPECT_EQ(gradientNoise3(s[0], s[1] + 256, s[2]), v);
        EXPECT_EQ(gradientNoise3(s[0], s[1], s[2] - 256), v);
        largest = std::max(largest, std::fabs(v));
    }
    // Noise that is zero everywhere would pass all the equalities above.
    EXPECT_GT(largest, 0.01f);
    EXPECT_LT(largest, 1.5f);
}

TEST_F(NoiseTables, PeriodicSeamsAndOctaves) {
    const float w = 11.70752f, h = 5.5f, d = 3.25f;
    for (float a : {0.0f, 0.3f, 1.7f, 2.9f}) {
        const float b = a * 0.5f;
        EXPECT_NEAR(periodicNoise3(0, a, b, w, h, d), periodicNoise3(w, a, b, w, h, d), 1e-6f);
        EXPECT_NEAR(periodicNoise3(a, 0, b, w, h, d), periodicNoise3(a, h, b, w, h, d), 1e-6f);
        EXPECT_NEAR(periodicNoise3(a, b, 0, w, h, d), periodicNoise3(a, b, d, w, h, d), 1e-6f);
    }
    const float x = 1.3f, y = 2.1f, z = 0.7f;
    EXPECT_EQ(periodicFractal3(x, y, z, w, h, d, 1.0f), periodicNoise3(x, y, z, w, h, d));
    // A start below 1 still yields one octave, and dividing by 0.5 doubles its amplitude.
    EXPECT_EQ(periodicFractal3(x, y, z, w, h, d, 0.5f),
              periodicNoise3(0.5f * x, 0.5f * y, 0.5f * z, 0.5f * w, 0.5f * h, 0.5f * d) / 0.5f);
    float sum = 0;
    // Coordinates and periods scale together, so each octave still repeats over w, h and d. The
    // sum runs from 8 down to 1 because float addition depends on order and the comparison is
    // exact.
    for (float f : {8.0f, 4.0f, 2.0f, 1.0f}) sum += periodicNoise3(f * x, f * y, f * z, f * w, f * h, f * d) / f;
    EXPECT_EQ(periodicFractal3(x, y, z, w, h, d, 8.0f), sum);
}

TEST(NoiseVolume, Bytes) {
    EXPECT_EQ(noiseVolumeByte(-0.5f), 0);
    EXPECT_EQ(noiseVolumeByte(-3.0f), 0);
    EXPECT_EQ(noiseVolumeByte(0.5f), 255);
    EXPECT_EQ(noiseVolumeByte(7.0f), 255);
    EXPECT_EQ(noiseVolumeByte(0.0f), 128);
    // NaN fails every ordered comparison, so the clamp has to catch it before the conversion to an
    // integer, which is undefined for NaN.
    EXPECT_EQ(noiseVolumeByte(NAN), 0);
}

// Keeps the 64 hex digits that sha256sum prints before the file name; if the command can't run,
// the result is empty and matches no hash.
std::string sha256(const std::string& path) {
    FILE* p = popen(("sha256sum '" + path + "'").c_str(), "r");
    if (!p) return "";
    char buf[65] = {};
    const size_t n = std::fread(buf, 1, 64, p);
    pclose(p);
    return std::string(buf, n);
}

TEST(NoiseVolume, DeterministicAndTileable) {
    crtSeed(1);
    Image a;
    buildNoiseVolume(a);
    ASSERT_EQ(a.format, R8);
    ASSERT_EQ(a.depth, 64);
    crtSeed(1);
    Image b;
    buildNoiseVolume(b);
    ASSERT_EQ(std::memcmp(a.pixels, b.pixels, 262144), 0);

    // The plane x = 63 continues into x = 0: neighbours across the seam differ no more than inside.
    int seam = 0, inside = 0;
    for (int z = 0; z < 64; ++z)
        for (int y = 0; y < 64; ++y) {
            // One byte per voxel, 64 * 64 = 4096 per slice: z = 2, y = 3 starts at 8192 + 192 =
            // 8384.
            const uint8* row = a.pixels + z * 4096 + y * 64;
            seam = std::max(seam, std::abs(row[63] - row[0]));
            for (int x = 0; x < 63; ++x) inside = std::max(inside, std::abs(row[x + 1] - row[x]));
        }
    EXPECT_LE(seam, inside);
    int lo = 255, hi = 0;
    for (int i = 0; i < 262144; ++i) lo = std::min<int>(lo, a.pixels[i]), hi = std::max<int>(hi, a.pixels[i]);
    // A flat volume would pass the seam check with 0 <= 0, so values must reach more than 28 to
    // either side of the middle, 128.
    EXPECT_LT(lo, 100);
    EXPECT_GT(hi, 156);

    // The cached file, as the demo writes it from a fresh generator.
    const std::string path = scratchPath("Noise.dds");
    ASSERT_TRUE(a.writeDds(path.c_str()));
    if (!haveTool("sha256sum")) GTEST_SKIP() << "sha256sum missing";
    EXPECT_EQ(sha256(path), "9ae9d1a114fb3bcc201de76465150531481db1608192adc4e13f32ddc24d45d9");
}

}  // namespace
