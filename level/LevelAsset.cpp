// The demo's level from a map file: read once, parsed from memory, processed, bounded and named.
#include "level/LevelAsset.h"

#include "level/BspTree.h"
#include "level/LevelProcessing.h"
#include "level/LightMapCache.h"
#include "level/Model.h"
#include "level/WorkerPool.h"
#include "util/ErrorMessage.h"
#include "util/FileRead.h"
#include "util/Tokenizer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <thread>

namespace {

// The loader's per-polygon normals: one value per polygon read.
constexpr int LOADED_NORMAL_STREAM = 4;

// The hash of the map's bytes for its cache name (of none: an empty key names no file). Where the
// processing may run on more than one thread (outside the browser) it is made on a thread of its
// own while the map is parsed, which takes longer; otherwise when it is asked for.
class BytesHashAhead {
public:
    BytesHashAhead(const std::string& bytes, int threads) : bytes_(bytes) {
        // Not in the browser: a thread started from the page's main thread may wait there for a worker.
#if !defined(__EMSCRIPTEN__)
        if (threads == 1 || (threads <= 0 && levelThreadCount() < 2)) return;
        try {
            thread_ = std::thread([this] { hash_ = mapBytesHash(bytes_); });
        } catch (const std::exception&) {  // no thread: made when asked for
        }
#else
        (void)threads;
#endif
    }
    ~BytesHashAhead() {
        if (thread_.joinable()) thread_.join();
    }
    std::uint64_t get() {
        if (!thread_.joinable()) return mapBytesHash(bytes_);
        thread_.join();
        return hash_;
    }

private:
    const std::string& bytes_;
    std::uint64_t hash_ = 0;
    std::thread thread_;
};

// A placement from the loader (its axes) in the processed level's, which are mirrored in x.
vec3 mirrored(const vec3& p) { return vec3(-p.x, p.y, p.z); }

}  // namespace

vec3 chooseLevelLight(const BspTree& bsp, const T3dPlacements& placements, const vec3* lightOverride, const char* map) {
    if (lightOverride) {
        const vec3 light(-lightOverride->x, lightOverride->z, -lightOverride->y);
        if (!bsp.isInFreeSpace(light))
            std::fprintf(stderr, "Warning: the light asked for lies in solid space of \"%s\"; the fog stays dark\n", map);
        return light;
    }
    const vec3 origin(0, 0, 0);
    if (bsp.isInFreeSpace(origin)) return origin;
    for (const vec3& light : placements.lights) {
        if (bsp.isInFreeSpace(mirrored(light))) return mirrored(light);
    }
    if (placements.hasPlayerStart && bsp.isInFreeSpace(mirrored(placements.playerStart)))
        return mirrored(placements.playerStart);
    std::fprintf(stderr,
                 "Warning: \"%s\" has no light in open space and its origin is solid; give one with --light X,Y,Z\n",
                 map);
    return origin;
}

LevelAssetResult loadLevelAsset(const char* path, const std::string& cacheKey, const T3dLoadOptions& options,
                                Model& model, BspTree& bsp, LevelAssetInfo& info, int threads,
                                const vec3* lightOverride) {
    info = LevelAssetInfo{};
    std::string bytes;
    try {
        const ReadStatus read = readWholeFile(path, bytes, TOKENIZER_MAX_BYTES);
        if (read.failure == READ_NO_MEMORY) throw std::bad_alloc();
        if (!read) {
            showErrorMessage((std::string("Couldn't open \"") + path + "\": " + read.reason()).c_str());
            return LEVEL_ASSET_UNREADABLE;
        }
    } catch (const std::bad_alloc&) {
        // Out of memory while reading: said as any failed read, naming the map.
        model.clear();
        showErrorMessage((std::string("Couldn't load \"") + path + "\": not enough memory").c_str());
        return LEVEL_ASSET_UNREADABLE;
    }
    return loadLevelAssetText(path, bytes, cacheKey, options, model, bsp, info, threads, lightOverride);
}

LevelAssetResult loadLevelAssetText(const char* path, const std::string& bytes, const std::string& cacheKey,
                                    const T3dLoadOptions& options, Model& model, BspTree& bsp, LevelAssetInfo& info,
                                    int threads, const vec3* lightOverride) {
    info = LevelAssetInfo{};
    static const std::string noBytes;
    BytesHashAhead bytesHash(cacheKey.empty() ? noBytes : bytes, cacheKey.empty() ? 1 : threads);
    try {
        if (!loadT3dLevelText(model, path, bytes.data(), bytes.size(), options, info.map)) return LEVEL_ASSET_UNREADABLE;
    } catch (const std::bad_alloc&) {
        // Out of memory while parsing: said as any failed read, naming the map.
        model.clear();
        showErrorMessage((std::string("Couldn't load \"") + path + "\": not enough memory").c_str());
        return LEVEL_ASSET_UNREADABLE;
    }
    info.loadedPolygons = model.streamCount() > LOADED_NORMAL_STREAM ? model.stream(LOADED_NORMAL_STREAM).nValues : 0;
    info.loadedTriangles = model.indexCount / 3;
    float lo[3], hi[3];
    // What the loaded polygons tell is told before the tree is built: a level in one plane has no
    // space to fly in (and no bounds for the light volume).
    if (model.getBoundingBox(0, lo, hi) &&
        !(std::isfinite(lo[0]) && std::isfinite(lo[1]) && std::isfinite(lo[2]) && std::isfinite(hi[0]) &&
          std::isfinite(hi[1]) && std::isfinite(hi[2]))) {
        showErrorMessage((std::string("Couldn't build the level of \"") + path +
                          "\": some of its coordinates are not finite numbers")
                             .c_str());
        return LEVEL_ASSET_UNREADABLE;
    }
    if (model.getBoundingBox(0, lo, hi) && !(lo[0] < hi[0] && lo[1] < hi[1] && lo[2] < hi[2])) {
        showErrorMessage((std::string("Couldn't build the level of \"") + path +
                          "\": its polygons lie in one plane, so it has no space to fly in")
                             .c_str());
        return LEVEL_ASSET_UNREADABLE;
    }
    LevelProcessingOptions processing;
    processing.threads = threads;
    const std::vector<bool>& solid = info.map.batchBlocks;
    if (std::find(solid.begin(), solid.end(), false) != solid.end()) processing.batchesInTree = &solid;
    std::string error;
    switch (processLevel(model, bsp, path, processing, error)) {
    case LEVEL_PROCESSED: break;
    case LEVEL_WITHOUT_STREAMS: return LEVEL_ASSET_UNPROCESSED;
    case LEVEL_OUT_OF_MEMORY:
        showErrorMessage(error.c_str());  // names the map and the step
        return LEVEL_ASSET_UNREADABLE;
    }
    if (!model.getBoundingBox(0, lo, hi)) return LEVEL_ASSET_UNPROCESSED;
    info.boundsMin = vec3(lo[0], lo[1], lo[2]);
    info.boundsMax = vec3(hi[0], hi[1], hi[2]);
    info.light = chooseLevelLight(bsp, info.map.placements, lightOverride, path);
    try {
        info.cacheName = lightMapCacheNameOfHash(cacheKey, bytesHash.get(), info.light);
    } catch (const std::bad_alloc&) {
        showErrorMessage((std::string("Couldn't load \"") + path + "\": not enough memory").c_str());
        return LEVEL_ASSET_UNREADABLE;
    }
    return LEVEL_ASSET_LOADED;
}
