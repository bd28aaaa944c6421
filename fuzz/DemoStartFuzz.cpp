// The demo's start from memory: a map made into the level as marrowlight makes it (read, mirrored,
// tangent frames, collision tree, T-junction removal, welding), then its two caches read and
// accepted or refused as the start does. The input holds all three:
//   2 bytes   the map's length M (little-endian), at most 4 KiB
//   M bytes   the map's T3D text
//   2 bytes   the light-map cache's length L (little-endian), at most 64 KiB
//   L bytes   the light-map cache file; the rest is the noise cache file
// The sizes are capped so that one input stays within the run's memory and time caps (its map of
// at most a few hundred polygons; the light bake, which every unusable cache would start, is left
// out: it has its own tests). What must hold: the cache's name fits a file name and stays in its
// folder, the light and the bounds are numbers, every index names a value and the batches tile
// the indices, and a cache is accepted only as the volume the demo writes.
#include "demo/DemoApp.h"
#include "fuzz/FuzzChecks.h"
#include "level/BspTree.h"
#include "level/LevelAsset.h"
#include "level/Model.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {

constexpr std::size_t MAP_CAP = 4096, CACHE_CAP = 64 * 1024;

// A length prefix and the piece it measures, cut at the cap and at the end of the input.
std::string take(const std::uint8_t*& data, std::size_t& size, std::size_t cap) {
    if (size < 2) {
        size = 0;
        return std::string();
    }
    std::size_t n = std::size_t(data[0]) | std::size_t(data[1]) << 8;
    data += 2, size -= 2;
    if (n > cap) n = cap;
    if (n > size) n = size;
    std::string piece(reinterpret_cast<const char*>(data), n);
    data += n, size -= n;
    return piece;
}

bool finite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void checkCache(const std::string& bytes, int edge) {
    Image image;
    const bool accepted =
        DemoApp::readCachedVolume(image, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), edge);
    if (accepted != (image.pixels != nullptr)) __builtin_trap();
    if (accepted && !DemoApp::isCachedVolume(image, edge)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    silenceErrorMessages();

    const std::string map = take(data, size, MAP_CAP);
    const std::string lightMap = take(data, size, CACHE_CAP);
    const std::string noise(reinterpret_cast<const char*>(data), size < CACHE_CAP ? size : CACHE_CAP);

    Model model;
    BspTree bsp;
    LevelAssetInfo info;
    T3dLoadOptions options;  // the demo's switches; no pictures beside a map in memory
    const LevelAssetResult loaded =
        loadLevelAssetText("fuzz.t3d", map, "/maps/fuzz.t3d", options, model, bsp, info, 1);
    if (loaded == LEVEL_ASSET_LOADED) {
        if (info.cacheName.empty() || info.cacheName.size() > 255 ||
            info.cacheName.find_first_of("/\\") != std::string::npos)
            __builtin_trap();
        if (!finite(info.light) || !finite(info.boundsMin) || !finite(info.boundsMax)) __builtin_trap();
        checkModelIndices(model);
    }
    checkCache(lightMap, LIGHT_MAP_SIZE);
    checkCache(noise, 64);
    return 0;
}
