// The file name under which a map's baked light-visibility volume is cached.
#pragma once

#include "math/Vector.h"

#include <cstdint>
#include <string>

// The built-in corridor's cache.
constexpr const char* CORRIDOR_LIGHT_MAP_FILE = "LightMap.dds";

// "LightMap.dds" for the built-in map (an empty path) with its light at the origin, and
// "LightMap-Corridor-HASH.dds" (HASH of the light's position) with a light elsewhere, so that a
// volume baked for another light never takes the corridor's place; for another map a name made
// of the map's file name and a hash of its bytes, "LightMap-NAME-HASH.dds", so that maps never share a volume
// and an edited map is baked again. NAME keeps letters, digits, '-' and '_' of the file name
// without its extension (others become '_'), so the cache stays a file in the cache folder; a NAME
// longer than 225 characters is cut there, so the whole name fits in 255 bytes. A light elsewhere
// than the origin is part of the hash (the name stays the one of a light at the origin for every
// map whose light is there).
std::string lightMapCacheName(const std::string& mapPath, const std::string& mapBytes, const vec3& light = vec3());

// The hash of a map's bytes that lightMapCacheName takes (to be computed ahead, on another thread),
// and lightMapCacheName from it: lightMapCacheName(p, b, l) is lightMapCacheNameOfHash(p, mapBytesHash(b), l).
std::uint64_t mapBytesHash(const std::string& mapBytes);
std::string lightMapCacheNameOfHash(const std::string& mapPath, std::uint64_t bytesHash, const vec3& light = vec3());

// The whole file, or an empty string when it can't be read.
std::string readFileBytes(const std::string& path);
