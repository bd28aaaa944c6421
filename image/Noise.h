// Gradient noise on an integer lattice (the permutation-and-gradient form of Perlin noise), a
// periodic variant that makes a box of chosen size tile, and a fractal sum of periodic octaves.
// The tables are process-wide, filled by seedNoise from the shared C-runtime random sequence.
#pragma once

#include "image/Image.h"
#include "math/Vector.h"

constexpr int NOISE_TABLE_SIZE = 4096;
// Entries 4096..8193 repeat entries 0..4097, so a permutation entry plus a wrapped coordinate
// (plus one) always stays inside the tables.
constexpr int NOISE_TABLE_ENTRIES = 2 * NOISE_TABLE_SIZE + 2;

extern int noisePermutation[NOISE_TABLE_ENTRIES];
extern vec3 noiseGradients[NOISE_TABLE_ENTRIES];

// Fills the tables from crtRand(); must run before the first evaluation. Running it again
// re-seeds from the generator's current state.
void seedNoise();
// 0 at every lattice point, roughly within -1..1; repeats every 256 units along each axis.
float gradientNoise3(float x, float y, float z);
// Repeats with the given periods for coordinates in [0, period] along each axis.
float periodicNoise3(float x, float y, float z, float periodX, float periodY, float periodZ);
// Sum of periodic octaves from startFrequency down to 1, each weighted by 1 / frequency.
float periodicFractal3(float x, float y, float z, float periodX, float periodY, float periodZ,
                       float startFrequency);

// The fog's noise volume, cached by the demo as "Noise.dds".
constexpr int NOISE_VOLUME_SIZE = 64;

// A noise value as a volume byte: floor(clamp(v + 0.5, 0, 1) * 255 + 0.5).
uint8 noiseVolumeByte(float v);

// Seeds the tables (seedNoise, drawing from the shared generator) and fills image with the
// 64x64x64 R8 tileable fractal-noise volume, x fastest: byte z*4096 + y*64 + x.
void buildNoiseVolume(Image& image);
