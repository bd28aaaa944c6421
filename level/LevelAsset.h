// A map made into the demo's level in one call: the map's bytes read once, parsed from memory,
// processed as the demo processes it (mirror, tangent frames, collision tree, T-junction removal),
// with the bounds the bake and the shaders use and the name of the light-map cache keyed by those
// same bytes. The demo, the level tool and the benchmarks load their levels through it.
#pragma once

#include "level/T3dMap.h"
#include "math/Vector.h"

#include <string>

class BspTree;
class Model;

// What loading a level made besides the model and its tree.
struct LevelAssetInfo {
    T3dLevelInfo map;              // the reader's account: batch names and surfaces, placements
    unsigned loadedPolygons = 0;   // as read, before processing
    unsigned loadedTriangles = 0;
    vec3 boundsMin, boundsMax;     // of the processed positions (the mirrored model)
    std::string cacheName;         // lightMapCacheName of the map's path, bytes and light
    vec3 light;                    // where the light is baked from (see chooseLevelLight)
};

enum LevelAssetResult {
    LEVEL_ASSET_LOADED,
    LEVEL_ASSET_UNREADABLE,   // the file can't be read or holds no usable polygon, or memory ran out while
                              // reading or processing it: the message (naming the map) is shown
    LEVEL_ASSET_UNPROCESSED,  // the model has no positions or texture coordinates: nothing said yet
};

// Loads the map at path into the empty model and builds bsp (tree build on `threads` threads, 0
// for every hardware thread; the same tree for any count). cacheKey is the path the light-map
// cache is named by: empty for the built-in corridor ("LightMap.dds"), else the path as the user
// gave it.
// lightOverride, when given, is the light's position in the map's own axes.
LevelAssetResult loadLevelAsset(const char* path, const std::string& cacheKey, const T3dLoadOptions& options,
                                Model& model, BspTree& bsp, LevelAssetInfo& info, int threads = 0,
                                const vec3* lightOverride = nullptr);

// The same for a map's bytes already in memory (path names the map in messages): what
// loadLevelAsset does once it has read the file.
LevelAssetResult loadLevelAssetText(const char* path, const std::string& bytes, const std::string& cacheKey,
                                    const T3dLoadOptions& options, Model& model, BspTree& bsp, LevelAssetInfo& info,
                                    int threads = 0, const vec3* lightOverride = nullptr);

// The light of a processed level (mirrored axes): lightOverride (map axes) when given; else the
// origin when it is open space (the corridor's light); else the map's first light actor in open
// space; else its player start in open space; else the origin, with a warning naming the map.
vec3 chooseLevelLight(const BspTree& bsp, const T3dPlacements& placements, const vec3* lightOverride, const char* map);
