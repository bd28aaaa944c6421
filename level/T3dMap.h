// A T3D map as UnrealEd exports it: polygon records, the brush actors that hold them (placement,
// CSG operation, flags) and the actors the demo places itself by (player starts, lights).
#pragma once

#include "math/Vector.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class Model;

// One polygon block, in the map's own axes (Unreal's: x forward, y right, z up).
struct T3dPolygon {
    std::string texture;  // its bytes; empty with hasTexture false until a Texture entry
    bool hasTexture = false;
    unsigned flags = 0;
    std::vector<vec3> vertices;
    vec3 origin, normal, textureU, textureV;  // zero when the block gives no entry
    float panU = 0, panV = 0;
    unsigned line = 0;  // where its "Begin Polygon" stands
    bool blocks = true;  // false for the faces of non-solid brushes and sheets: drawn, not collided
};

// The polygon flags UnrealEd writes that the reader and the CSG look at.
constexpr unsigned POLY_INVISIBLE = 0x1;
constexpr unsigned POLY_NOT_SOLID = 0x8;
constexpr unsigned POLY_SEMISOLID = 0x20;
constexpr unsigned POLY_TWO_SIDED = 0x100;
constexpr unsigned POLY_PORTAL = 0x4000000;

// One "Begin Actor" block: its class, its properties as written (names in lower case, values the
// rest of their line) and the polygons of its brush, if it has one.
struct T3dActor {
    std::string className;
    std::string name;
    std::vector<std::pair<std::string, std::string>> properties;
    std::vector<T3dPolygon> polygons;
    unsigned line = 0;

    // The value of a property (its name in lower case, e.g. "location" or "keypos(1)"), or null.
    const std::string* property(const char* lowerName) const;
};

// Where the map's actors put the demo's camera and light, in the model's axes as loadT3d gives
// them (before the demo mirrors x).
struct T3dPlacements {
    bool hasPlayerStart = false;
    vec3 playerStart;
    float playerYaw = 0;  // radians, Unreal's: 0 looks along the map's +x, pi/2 along its +y
    std::vector<vec3> lights;  // every light actor, in map order
};

// How a map came out of the reader, beside its model.
struct T3dLevelInfo {
    // True when the map was read as a plain list of world polygons, as the corridor is: no
    // placed brushes, no CSG, no movers. Such a map reads exactly as it always did.
    bool plain = true;
    // Per batch: its texture name, and for a map whose batches are split by orientation the
    // surface class of its polygons (0 floors, 1 walls, 2 ceilings), else -1.
    std::vector<std::string> batchNames;
    std::vector<int> batchSurfaces;
    // Per batch: false where its faces are non-solid (drawn, but no part of the collision tree).
    std::vector<bool> batchBlocks;
    T3dPlacements placements;
};

struct T3dLoadOptions {
    bool skipPortals = true;
    bool skipInvisible = true;
    bool skipTwoSided = false;
    // Texels per unit of texture space, both axes, for names textureSize knows nothing of.
    float scale = 256.0f;
    // The texture's size in texels (width, height) for a name drawn with a picture of its own, or
    // false to use `scale`.
    std::function<bool(const std::string& name, float& width, float& height)> textureSize;
};

// The surface class of a polygon whose (map-axis) unit normal is n: floors face up, ceilings down.
int surfaceClass(const vec3& n);

// Reads the map's level polygons (placed and carved where the map has brushes to place, in the
// map's axes), those kept by the skip switches, with a texture and at least three vertices, in
// map order. False (with the message shown) when the file can't be read or yields none.
bool readT3dLevel(const char* path, const T3dLoadOptions& options, std::vector<T3dPolygon>& level, T3dLevelInfo& info);
// The same over a map's whole text in memory (size bytes); path names the map in messages.
bool readT3dLevelText(const char* path, const char* text, std::size_t size, const T3dLoadOptions& options,
                      std::vector<T3dPolygon>& level, T3dLevelInfo& info);
// The same over a map's text in a string, read where it stands (not copied).
bool readT3dLevelText(const char* path, const std::string& text, const T3dLoadOptions& options,
                      std::vector<T3dPolygon>& level, T3dLevelInfo& info);
// Reads the map into an empty model as Model::loadT3d does, and fills info. False (with the
// message shown) when the file can't be read or yields no polygon.
bool loadT3dLevel(Model& model, const char* path, const T3dLoadOptions& options, T3dLevelInfo& info);
bool loadT3dLevelText(Model& model, const char* path, const char* text, std::size_t size, const T3dLoadOptions& options,
                      T3dLevelInfo& info);
bool loadT3dLevelText(Model& model, const char* path, const std::string& text, const T3dLoadOptions& options,
                      T3dLevelInfo& info);
