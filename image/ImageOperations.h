// Free functions behind the image operations (the operations themselves are members of Image).
#pragma once

#include "image/Image.h"

// One 2x2x2 box-filter step over 8-bit data with channels interleaved: writes the
// max(1, width/2) x max(1, height/2) x max(1, depth/2) pixels of the next level, each channel the
// truncated average of the eight source values at (2x, 2y, 2z) and its neighbours (a dimension of
// 1 repeats its only sample; the last column, row or slice of an odd size is left out).
void downsampleBox8(uint8* destination, const uint8* source, int width, int height, int depth, int channels);

// IEEE binary16 from a float, rounding half up; too small gives signed zero, too large infinity.
uint16 packHalf(float f);
// The exact binary16-to-binary32 conversion, denormals normalised, infinities and NaNs kept.
float unpackHalf(uint16 h);

// Radiance RGBE pixel from a linear colour, the inverse of decodeRgbe (black below 1e-32).
void encodeRgbe(float r, float g, float b, uint8 rgbe[4]);
