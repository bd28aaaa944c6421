// Tangent frames of triangles from their positions and texture coordinates.
#pragma once

#include "math/Vector.h"

// Frame of one triangle: tangent and binormal follow the texture's u and v axes (not normalised),
// the normal is the unit normal of the winding. When the texture mapping is degenerate (its
// determinant is 0, or the axes come out non-finite) the tangent and binormal are a unit pair
// perpendicular to the normal instead, so the frame stays finite.
void computeTriangleTangentSpace(const vec3& p0, const vec3& p1, const vec3& p2, const vec2& t0, const vec2& t1,
                                 const vec2& t2, vec3& tangent, vec3& binormal, vec3& normal);
