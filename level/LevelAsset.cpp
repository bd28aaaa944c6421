// The demo's level from a map file: read once, parsed from memory, processed, bounded and named.
#include "level/LevelAsset.h"

#include "level/BspTree.h"
#include "level/LevelProcessing.h"
#include "level/LightMapCache.h"
#include "level/Model.h"
#include "util/ErrorMessage.h"
#include "util/FileRead.h"
#include "util/Tokenizer.h"

#include <new>

namespace {

// The loader's per-polygon normals: one value per polygon read.
constexpr int LOADED_NORMAL_STREAM = 4;

}  // namespace

LevelAssetResult loadLevelAsset(const char* path, const std::string& cacheKey, const T3dLoadOptions& options,
                                Model& model, BspTree& bsp, LevelAssetInfo& info, int threads) {
    info = LevelAssetInfo{};
    std::string bytes;
    try {
        const ReadStatus read = readWholeFile(path, bytes, TOKENIZER_MAX_BYTES);
        if (read.failure == READ_NO_MEMORY) throw std::bad_alloc();
        if (!read) {
            showErrorMessage((std::string("Couldn't open \"") + path + "\"").c_str());
            return LEVEL_ASSET_UNREADABLE;
        }
        if (!loadT3dLevelText(model, path, bytes.data(), bytes.size(), options, info.map)) return LEVEL_ASSET_UNREADABLE;
    } catch (const std::bad_alloc&) {
        // Out of memory while reading: said as any failed read, naming the map.
        model.clear();
        showErrorMessage((std::string("Couldn't load \"") + path + "\": not enough memory").c_str());
        return LEVEL_ASSET_UNREADABLE;
    }
    info.loadedPolygons = model.streamCount() > LOADED_NORMAL_STREAM ? model.stream(LOADED_NORMAL_STREAM).nValues : 0;
    info.loadedTriangles = model.indexCount / 3;
    LevelProcessingOptions processing;
    processing.threads = threads;
    std::string error;
    switch (processLevel(model, bsp, path, processing, error)) {
    case LEVEL_PROCESSED: break;
    case LEVEL_WITHOUT_STREAMS: return LEVEL_ASSET_UNPROCESSED;
    case LEVEL_OUT_OF_MEMORY:
        showErrorMessage(error.c_str());  // names the map and the step
        return LEVEL_ASSET_UNREADABLE;
    }
    float lo[3], hi[3];
    if (!model.getBoundingBox(0, lo, hi)) return LEVEL_ASSET_UNPROCESSED;
    info.boundsMin = vec3(lo[0], lo[1], lo[2]);
    info.boundsMax = vec3(hi[0], hi[1], hi[2]);
    try {
        info.cacheName = lightMapCacheName(cacheKey, cacheKey.empty() ? std::string() : bytes);
    } catch (const std::bad_alloc&) {
        showErrorMessage((std::string("Couldn't load \"") + path + "\": not enough memory").c_str());
        return LEVEL_ASSET_UNREADABLE;
    }
    return LEVEL_ASSET_LOADED;
}
