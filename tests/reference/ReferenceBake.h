// The reference of the light bake, for the tests and benchmarks only (it does not ship): the
// serial loop the parallel bake's bytes are checked against.
#pragma once

#include "level/LightBake.h"

class BspTree;

// The serial loop itself, on bsp.isSegmentBlocked, one voxel after the other in z, y, x order.
void bakeLightVisibilitySerial(BspTree& bsp, const vec3& min, const vec3& max, const vec3& lightPos,
                               const vec3 offsets[LIGHT_SAMPLE_COUNT], int size, std::uint8_t* out);
