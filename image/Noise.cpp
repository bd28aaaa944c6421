// Gradient noise, its periodic blend and the fractal sum; the demo's noise volume.
#include "image/Noise.h"

#include "util/CrtRandom.h"

#include <cmath>

// Evaluates smooth lattice noise from two shared tables and bakes a tileable volume of it.
// seedNoise must fill the tables before any evaluation; buildNoiseVolume does so itself, then
// takes one fractal sum per voxel. That sum calls the periodic blend once per octave, and each
// blend mixes eight gradientNoise3 samples. Evaluation only reads the tables, so results stay
// repeatable until the next seeding.
int noisePermutation[NOISE_TABLE_ENTRIES];
vec3 noiseGradients[NOISE_TABLE_ENTRIES];

namespace {

constexpr int LATTICE_MASK = 255;

// A multiple of 1/4096 in [-1, 4095/4096].
float randomUnit() { return float((crtRand() % 8192) - 4096) / 4096.0f; }

// The slope is zero at t = 0 and t = 1, so neighbouring cells join without a visible crease.
float fade(float t) { return t * t * (3.0f - 2.0f * t); }

float lerp(float w, float p, float q) { return p + w * (q - p); }

float corner(const vec3& g, float a, float b, float c) { return a * g.x + b * g.y + c * g.z; }

struct Axis {
    int b0, b1;
    float r0, r1;
};

Axis latticeAxis(float c) {
    // 4096 is a multiple of 256, so the shift leaves the wrapped indices unchanged: c = -0.25
    // gives n = 4095, b0 = 255, b1 = 0, r0 = 0.75 and r1 = -0.25.
    const float t = c + 4096.0f;  // truncation equals flooring above -4096
    const int n = int(t);
    Axis a;
    a.b0 = n & LATTICE_MASK;
    a.b1 = (a.b0 + 1) & LATTICE_MASK;
    a.r0 = t - float(n);
    a.r1 = a.r0 - 1.0f;
    return a;
}

}  // namespace

void seedNoise() {
    for (int i = 0; i < NOISE_TABLE_SIZE; ++i) {
        noisePermutation[i] = i;
        for (int k = 0; k < 3; ++k) randomUnit();  // drawn and not used, keeping the sequence
        // Separate statements fix the draw order; as constructor arguments the three calls could
        // run in any order.
        const float gx = randomUnit();
        const float gy = randomUnit();
        const float gz = randomUnit();
        noiseGradients[i] = normalize(vec3(gx, gy, gz));
    }
    for (int i = NOISE_TABLE_SIZE - 1; i > 0; --i) {
        const int j = crtRand() % NOISE_TABLE_SIZE;
        const int k = noisePermutation[i];
        noisePermutation[i] = noisePermutation[j];
        noisePermutation[j] = k;
    }
    // The copy has to follow the shuffle, or the repeated tail would disagree with the head.
    for (int i = 0; i < NOISE_TABLE_SIZE + 2; ++i) {
        noisePermutation[NOISE_TABLE_SIZE + i] = noisePermutation[i];
        noiseGradients[NOISE_TABLE_SIZE + i] = noiseGradients[i];
    }
}

float gradientNoise3(float x, float y, float z) {
    const Axis ax = latticeAxis(x), ay = latticeAxis(y), az = latticeAxis(z);
    const int i = noisePermutation[ax.b0], j = noisePermutation[ax.b1];
    // The sum reaches 4095 + 255 = 4350, so this lookup relies on the repeated tail.
    const int b00 = noisePermutation[i + ay.b0], b10 = noisePermutation[j + ay.b0];
    const int b01 = noisePermutation[i + ay.b1], b11 = noisePermutation[j + ay.b1];
    const float sx = fade(ax.r0), sy = fade(ay.r0), sz = fade(az.r0);

    float u = corner(noiseGradients[b00 + az.b0], ax.r0, ay.r0, az.r0);
    float v = corner(noiseGradients[b10 + az.b0], ax.r1, ay.r0, az.r0);
    const float a0 = lerp(sx, u, v);
    u = corner(noiseGradients[b01 + az.b0], ax.r0, ay.r1, az.r0);
    v = corner(noiseGradients[b11 + az.b0], ax.r1, ay.r1, az.r0);
    const float b0 = lerp(sx, u, v);
    const float c = lerp(sy, a0, b0);

    u = corner(noiseGradients[b00 + az.b1], ax.r0, ay.r0, az.r1);
    v = corner(noiseGradients[b10 + az.b1], ax.r1, ay.r0, az.r1);
    const float a1 = lerp(sx, u, v);
    u = corner(noiseGradients[b01 + az.b1], ax.r0, ay.r1, az.r1);
    v = corner(noiseGradients[b11 + az.b1], ax.r1, ay.r1, az.r1);
    const float b1 = lerp(sx, u, v);
    const float d = lerp(sy, a1, b1);
    return lerp(sz, c, d);
}

float periodicNoise3(float x, float y, float z, float w, float h, float d) {
    // The eight weights add up to w * h * d. At x = 0 only the unshifted samples count and at x =
    // w only those at x - w, so both ends read the noise at 0 and the faces match.
    const float sum = gradientNoise3(x, y, z) * (w - x) * (h - y) * (d - z) +
                      gradientNoise3(x - w, y, z) * x * (h - y) * (d - z) +
                      gradientNoise3(x, y - h, z) * (w - x) * y * (d - z) +
                      gradientNoise3(x - w, y - h, z) * x * y * (d - z) +
                      gradientNoise3(x, y, z - d) * (w - x) * (h - y) * z +
                      gradientNoise3(x - w, y, z - d) * x * (h - y) * z +
                      gradientNoise3(x, y - h, z - d) * (w - x) * y * z +
                      gradientNoise3(x - w, y - h, z - d) * x * y * z;
    return sum / (w * h * d);
}

float periodicFractal3(float x, float y, float z, float w, float h, float d, float f) {
    float sum = 0.0f;
    do {
        // Scaling position and period together keeps every octave tiling over the same box. A
        // start of 8 adds octaves 8, 4, 2 and 1, weighted 1/8, 1/4, 1/2 and 1.
        sum += periodicNoise3(f * x, f * y, f * z, f * w, f * h, f * d) / f;
        f = f * 0.5f;
    } while (f >= 1.0f);
    return sum;
}

uint8 noiseVolumeByte(float v) { return uint8(int(clamp(v + 0.5f, 0.0f, 1.0f) * 255.0f + 0.5f)); }

void buildNoiseVolume(Image& image) {
    seedNoise();
    image.reset();
    uint8* p = image.allocate(R8, NOISE_VOLUME_SIZE, NOISE_VOLUME_SIZE, NOISE_VOLUME_SIZE, 1);
    const float k = 0.18293f;
    const float period = 11.70752f;  // 64 * k
    for (int z = 0; z < NOISE_VOLUME_SIZE; ++z)
        for (int y = 0; y < NOISE_VOLUME_SIZE; ++y)
            for (int x = 0; x < NOISE_VOLUME_SIZE; ++x) {
                // Sample 64 would land on the period and equal sample 0, so the volume wraps
                // without a doubled slice.
                const float v = periodicFractal3(float(x) * k, float(y) * k, float(z) * k, period, period, period, 8.0f);
                *p++ = noiseVolumeByte(v);
            }
}
