#include "level/LightMapCache.h"

#include "util/FileRead.h"
#include "util/Tokenizer.h"

#include <cstdint>
#include <cstdio>

namespace {

// FNV-1a, 64 bits: stable across builds and machines.
std::uint64_t hashBytes(const std::string& bytes, std::uint64_t h = 14695981039346656037ull) {
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// The map's bytes (their hash h), then the light's position as text where it isn't the origin.
std::uint64_t hashOf(std::uint64_t h, const vec3& light) {
    if (light.x == 0 && light.y == 0 && light.z == 0) return h;
    char text[96];
    std::snprintf(text, sizeof text, " light %.9g %.9g %.9g", double(light.x), double(light.y), double(light.z));
    return hashBytes(text, h);
}

}  // namespace

std::uint64_t mapBytesHash(const std::string& mapBytes) { return hashBytes(mapBytes); }

std::string lightMapCacheName(const std::string& mapPath, const std::string& mapBytes, const vec3& light) {
    const bool atOrigin = light.x == 0 && light.y == 0 && light.z == 0;
    if (mapPath.empty() && atOrigin) return CORRIDOR_LIGHT_MAP_FILE;
    return lightMapCacheNameOfHash(mapPath, hashBytes(mapBytes), light);
}

std::string lightMapCacheNameOfHash(const std::string& mapPath, std::uint64_t bytesHash, const vec3& light) {
    const bool atOrigin = light.x == 0 && light.y == 0 && light.z == 0;
    if (mapPath.empty() && atOrigin) return CORRIDOR_LIGHT_MAP_FILE;
    // The corridor lit from elsewhere (--light) gets a volume of its own: under the corridor's
    // name it would be read back as the corridor's on the next start without the light.
    std::string stem = mapPath.empty() ? std::string("Corridor") : mapPath.substr(mapPath.find_last_of("/\\") + 1);
    const std::size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0) stem.resize(dot);
    // The whole name must fit in a file name of 255 bytes: "LightMap-", "-", the hash and ".dds"
    // take 30; a longer stem is cut (the hash still tells the maps apart).
    if (stem.size() > 225) stem.resize(225);
    for (char& c : stem) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!plain) c = '_';
    }
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(hashOf(bytesHash, light)));
    return "LightMap-" + stem + "-" + hash + ".dds";
}

std::string readFileBytes(const std::string& path) {
    std::string bytes;
    readWholeFile(path.c_str(), bytes, TOKENIZER_MAX_BYTES);  // empty when it can't be read
    return bytes;
}
