// UnrealEd's brushes in the world: each brush's polygons placed by its actor's transform, and the
// level carved out of a solid world by the brushes in the map's order.
#pragma once

#include "level/T3dMap.h"

#include <vector>

// A brush actor's transform, as UnrealEd applies it to the brush's local polygons: subtract the
// PrePivot, scale by MainScale, rotate by Rotation, scale by PostScale, add Location.
struct BrushPlacement {
    vec3 location;
    vec3 prePivot;
    vec3 mainScale = vec3(1, 1, 1);
    vec3 postScale = vec3(1, 1, 1);
    int pitch = 0, yaw = 0, roll = 0;  // 65536ths of a turn
};

// True when the actor carries any property of a placement (a brush at the origin without them is
// placed already).
bool hasPlacement(const T3dActor& actor);
// The actor's placement; a mover's is where it starts: BasePos + KeyPos(KeyNum) and BaseRot +
// KeyRot(KeyNum) when it has a BasePos, else its Location and Rotation.
BrushPlacement readPlacement(const T3dActor& actor);
// Unreal's rotation of v by pitch, yaw, roll (65536ths of a turn): roll about x, then pitch about y
// (nose up), then yaw about z (from x towards y).
vec3 rotateByRotator(const vec3& v, int pitch, int yaw, int roll);
// Moves the polygons (vertices, texture origin and axes, normal) into the world. The texture axes
// go with the inverse transpose, so every vertex keeps its texture coordinates; a mirroring
// transform reverses the vertex order, so faces keep pointing out of the brush.
void placePolygons(const BrushPlacement& placement, std::vector<T3dPolygon>& polygons);

// A placed brush for the CSG: its polygons in world coordinates, faces pointing out of the brush
// (UnrealEd's winding: clockwise seen from the front).
struct CsgBrush {
    std::vector<T3dPolygon> polygons;
    bool subtract = false;
    // Semisolid and non-solid brushes (and brushes that enclose no volume, such as sheets) don't
    // cut the world: they are added after the solid ones, where their faces see open space.
    bool solid = true;
    unsigned polyFlags = 0;  // the brush's PolyFlags, given to every face it leaves
    // False for non-solid brushes and sheets: their faces are drawn but stop nothing.
    bool blocks = true;
};

// True when the polygons close a volume (their area vectors sum to nearly zero).
bool enclosesVolume(const std::vector<T3dPolygon>& polygons);

// The level as UnrealEd builds it: the world starts solid; in order, subtractive brushes carve
// open space and additive ones fill it; then the semisolid and non-solid brushes are added.
// Returns the pieces of the brushes' faces that bound open space, each facing it (faces of
// subtractive brushes turned round), with their texture entries and the brush's flags.
// A carve that takes longer than a second shows its progress on stderr under progressLabel (null:
// never).
std::vector<T3dPolygon> carveLevel(const std::vector<CsgBrush>& brushes, const char* progressLabel = nullptr);
