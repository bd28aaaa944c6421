// The demo's six textures: two kinds of wooden planks and stone blocks, each as a colour picture
// (RGB8) and a height map (R8) that the texture loader turns into a normal map. Procedural, tileable
// in both directions, and the same bytes on every run: the patterns come from integer hashing of
// lattice points, not from the process-wide random sequence.
#pragma once

#include "image/Image.h"

enum class Surface {
    LightPlanks,  // floor_wood_3: the floor, long planks of warm wood
    StoneBlocks,  // stone34: walls and pillars, courses of dressed stone
    DarkPlanks,   // floor_wood_4: the ceiling and the beams, narrow dark planks
};

// Side of every texture, in texels; one tile covers 256 units of the level.
const int SURFACE_TEXTURE_SIZE = 512;

// The file name stem the demo loads for a surface ("floor_wood_3"; "+Bump" for the height map).
const char* surfaceFileStem(Surface surface);

// Fills colour (RGB8) and height (R8) with the surface's pictures, size x size (a power of two of
// at least 64), with complete mip chains built by the image library's box filter.
void buildSurfaceTextures(Surface surface, int size, Image& colour, Image& height);

// Writes the six DDS files into the folder ("<folder>/floor_wood_3.dds", ".../floor_wood_3Bump.dds",
// ...). False, with a message on stderr naming the file, when one can't be written.
bool writeSurfaceTextures(const char* folder);
