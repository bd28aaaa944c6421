// Free functions behind the image operations (the operations themselves are members of Image).
#pragma once

#include "image/Image.h"

// One 2x2x2 box-filter step over 8-bit data with channels interleaved: writes the
// max(1, width/2) x max(1, height/2) x max(1, depth/2) pixels of the next level, each channel the
// truncated average of the eight source values at (2x, 2y, 2z) and its neighbours (a dimension of
// 1 repeats its only sample; the last column, row or slice of an odd size is left out).
void downsampleBox8(uint8* destination, const uint8* source, int width, int height, int depth, int channels);

// Bytes of the image's levels in another format, or -1 when that block would pass IMAGE_MAX_BYTES:
// the operations size their result with it before they allocate.
int64_t resultBytes(const Image& image, ImageFormat format);

// IEEE binary16 from a float, rounding half up; too small gives signed zero, too large infinity.
uint16 packHalf(float f);
// The exact binary16-to-binary32 conversion, denormals normalised, infinities and NaNs kept.
float unpackHalf(uint16 h);

// Radiance RGBE pixel from a linear colour, the inverse of decodeRgbe (black below 1e-32).
void encodeRgbe(float r, float g, float b, uint8 rgbe[4]);

// Decodes block-compressed pixels in place: DXT1, DXT3 and DXT5 become RGBA8, ATI1N becomes R8
// and ATI2N RG8 (BC4/BC5 layout, the first channel in the first 8 bytes of each block). Every
// level and face is decoded; false (image unchanged) for any other format.
bool decompressBlocks(Image& image);
// Expands the packed 16- and 32-bit formats in place: RGB565 to RGB8, RGBA4 and RGB10A2 to
// RGBA8, the fields scaled to the full byte range. False (unchanged) for any other format.
bool expandPacked(Image& image);
