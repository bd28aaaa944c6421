#include "assets/TextureGenerator.h"

#include "math/Vector.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// A well-mixed 32-bit hash of three integers (multiply-xorshift finaliser).
uint32_t hash3(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = a * 0x8da6b343u ^ b * 0xd8163841u ^ c * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

float hashUnit(uint32_t a, uint32_t b, uint32_t c) { return float(hash3(a, b, c) >> 8) * (1.0f / 16777216.0f); }

int wrap(int i, int period) { return ((i % period) + period) % period; }

float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// Value noise on a lattice that repeats every periodX x periodY cells, 0..1, smoothly interpolated.
float valueNoise(float x, float y, int periodX, int periodY, uint32_t seed) {
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = int(fx), iy = int(fy);
    const float tx = smooth(x - fx), ty = smooth(y - fy);
    const uint32_t x0 = uint32_t(wrap(ix, periodX)), x1 = uint32_t(wrap(ix + 1, periodX));
    const uint32_t y0 = uint32_t(wrap(iy, periodY)), y1 = uint32_t(wrap(iy + 1, periodY));
    const float a = mix(hashUnit(x0, y0, seed), hashUnit(x1, y0, seed), tx);
    const float b = mix(hashUnit(x0, y1, seed), hashUnit(x1, y1, seed), tx);
    return mix(a, b, ty);
}

// Fractal sum of octaves over texture coordinates u, v in [0, 1): the first octave has
// periodX x periodY cells across the tile, each further one twice as many at half the weight, so
// the sum tiles with the texture. Normalised to 0..1.
float fractalNoise(float u, float v, int periodX, int periodY, int octaves, uint32_t seed) {
    float sum = 0, weight = 1, total = 0;
    for (int o = 0; o < octaves; o++) {
        sum += weight * valueNoise(u * float(periodX), v * float(periodY), periodX, periodY, seed + uint32_t(o) * 977u);
        total += weight;
        weight *= 0.5f;
        periodX *= 2;
        periodY *= 2;
    }
    return sum / total;
}

uint8 toByte(float f) { return uint8(clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); }

// A triangle wave 0..1..0 over each unit: the light and dark bands of growth rings.
float bands(float x) {
    const float f = x - std::floor(x);
    return f < 0.5f ? f * 2.0f : (1.0f - f) * 2.0f;
}

struct PlankStyle {
    int rows;          // plank rows across the tile (along v)
    int planksPerRow;  // planks along u in each row
    float gap;         // texels of dark gap along the long sides
    vec3 colour;       // mean colour of the wood
    float tintSpread;  // per-plank brightness variation
    float ringCount;   // growth bands across the grain noise range
    uint32_t seed;
};

struct Texel {
    vec3 colour;
    float height;  // 0..1
};

// Planks in staggered rows: each row shifted by its own amount, joints thinner than the long gaps,
// grain from noise stretched along the plank, banded into growth rings.
Texel plankTexel(const PlankStyle& s, int size, int i, int j) {
    const int rowHeight = size / s.rows, plankLength = size / s.planksPerRow;
    const int row = j / rowHeight, inRow = j - row * rowHeight;
    const int shifted = (i + int(hash3(uint32_t(row), 17u, s.seed) % uint32_t(size))) % size;
    const int plank = shifted / plankLength, along = shifted - plank * plankLength;
    const float acrossEdge = float(inRow < rowHeight - 1 - inRow ? inRow : rowHeight - 1 - inRow) + 0.5f;
    const float alongEdge = float(along < plankLength - 1 - along ? along : plankLength - 1 - along) + 0.5f;

    const float u = (float(i) + 0.5f) / float(size), v = (float(j) + 0.5f) / float(size);
    const uint32_t plankSeed = hash3(uint32_t(row), uint32_t(plank), s.seed);
    const float grain = fractalNoise(u, v, 2, s.rows * 6, 4, plankSeed);
    const float ring = bands(grain * s.ringCount);
    const float fine = fractalNoise(u, v, 16, s.rows * 24, 2, plankSeed ^ 0x5bd1e995u);
    const float tint = 1.0f + s.tintSpread * (hashUnit(uint32_t(row), uint32_t(plank), s.seed ^ 0x68e31da4u) - 0.5f);

    Texel t;
    t.colour = s.colour * (tint * (0.72f + 0.28f * ring) * (0.9f + 0.2f * fine));
    t.height = 0.72f + 0.08f * ring + 0.04f * fine;
    // Rounded plank edges: the surface falls off over the last two texels before a gap.
    const float edge = acrossEdge - s.gap < alongEdge - 1.0f ? acrossEdge - s.gap : alongEdge - 1.0f;
    if (edge <= 0) {
        t.colour = s.colour * 0.22f;
        t.height = 0.3f;
    } else if (edge < 2.0f) {
        const float k = smooth(edge * 0.5f);
        t.colour = t.colour * (0.55f + 0.45f * k);
        t.height = 0.3f + (t.height - 0.3f) * (0.5f + 0.5f * k);
    }
    return t;
}

// Dressed stone in running courses: each course shifted by half a block plus a little jitter,
// mortar joints, bevelled block edges and a rough face.
Texel stoneTexel(int size, int i, int j) {
    const int courses = 8, blocksPerCourse = 4;
    const uint32_t seed = 34u;
    const int courseHeight = size / courses, blockLength = size / blocksPerCourse;
    const int course = j / courseHeight, inCourse = j - course * courseHeight;
    const int shift = (course % 2) * (blockLength / 2) + int(hash3(uint32_t(course), 3u, seed) % 24u);
    const int shifted = (i + shift) % size;
    const int block = shifted / blockLength, along = shifted - block * blockLength;
    const float dv = float(inCourse < courseHeight - 1 - inCourse ? inCourse : courseHeight - 1 - inCourse) + 0.5f;
    const float du = float(along < blockLength - 1 - along ? along : blockLength - 1 - along) + 0.5f;
    const float edge = (du < dv ? du : dv) - 2.5f;  // mortar half-width 2.5 texels

    const float u = (float(i) + 0.5f) / float(size), v = (float(j) + 0.5f) / float(size);
    const uint32_t blockSeed = hash3(uint32_t(course), uint32_t(block), seed);
    const float rough = fractalNoise(u, v, 8, 8, 5, blockSeed);
    const float stain = fractalNoise(u, v, 4, 4, 3, seed ^ 0x27d4eb2fu);
    const float tint = 0.82f + 0.3f * hashUnit(uint32_t(course), uint32_t(block), seed ^ 0x165667b1u);
    const vec3 stone(0.56f, 0.52f, 0.46f), mortar(0.30f, 0.29f, 0.27f);

    Texel t;
    if (edge <= 0) {
        t.colour = mortar * (0.8f + 0.4f * rough);
        t.height = 0.18f + 0.06f * rough;
        return t;
    }
    const float bevel = edge < 6.0f ? smooth(edge / 6.0f) : 1.0f;
    t.colour = stone * (tint * (0.7f + 0.45f * rough) * (0.85f + 0.3f * stain) * (0.75f + 0.25f * bevel));
    t.height = 0.18f + (0.5f + 0.25f * rough) * bevel;
    return t;
}

const PlankStyle LIGHT_PLANKS = {8, 2, 1.5f, vec3(0.62f, 0.42f, 0.24f), 0.3f, 5.0f, 3u};
const PlankStyle DARK_PLANKS = {16, 4, 1.0f, vec3(0.36f, 0.23f, 0.14f), 0.35f, 7.0f, 4u};

}  // namespace

const char* surfaceFileStem(Surface surface) {
    switch (surface) {
    case Surface::LightPlanks: return "floor_wood_3";
    case Surface::StoneBlocks: return "stone34";
    case Surface::DarkPlanks: return "floor_wood_4";
    }
    return "";
}

void buildSurfaceTextures(Surface surface, int size, Image& colour, Image& height) {
    uint8* rgb = colour.allocate(RGB8, size, size, 1, 1);
    uint8* h = height.allocate(R8, size, size, 1, 1);
    for (int j = 0; j < size; j++) {
        for (int i = 0; i < size; i++) {
            const Texel t = surface == Surface::StoneBlocks ? stoneTexel(size, i, j)
                            : plankTexel(surface == Surface::LightPlanks ? LIGHT_PLANKS : DARK_PLANKS, size, i, j);
            const size_t at = size_t(j) * size_t(size) + size_t(i);
            rgb[3 * at] = toByte(t.colour.x);
            rgb[3 * at + 1] = toByte(t.colour.y);
            rgb[3 * at + 2] = toByte(t.colour.z);
            h[at] = toByte(t.height);
        }
    }
    colour.buildMipChain(127);
    height.buildMipChain(127);
}

bool writeSurfaceTextures(const char* folder) {
    for (Surface s : {Surface::LightPlanks, Surface::StoneBlocks, Surface::DarkPlanks}) {
        Image colour, height;
        buildSurfaceTextures(s, SURFACE_TEXTURE_SIZE, colour, height);
        const std::string stem = std::string(folder) + "/" + surfaceFileStem(s);
        for (auto [image, path] : {std::pair{&colour, stem + ".dds"}, std::pair{&height, stem + "Bump.dds"}}) {
            if (!image->writeDds(path.c_str())) {
                std::fprintf(stderr, "Error: Couldn't write \"%s\"\n", path.c_str());
                return false;
            }
        }
    }
    return true;
}
