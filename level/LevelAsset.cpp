// The demo's level from a map file: read once, parsed from memory, processed, bounded and named.
#include "level/LevelAsset.h"

#include "level/BspTree.h"
#include "level/LevelProcessing.h"
#include "level/LightMapCache.h"
#include "level/Model.h"
#include "util/ErrorMessage.h"
#include "util/FileRead.h"
#include "util/Tokenizer.h"

namespace {

// The loader's per-polygon normals: one value per polygon read.
constexpr int LOADED_NORMAL_STREAM = 4;

}  // namespace

LevelAssetResult loadLevelAsset(const char* path, const std::string& cacheKey, const T3dLoadOptions& options,
                                Model& model, BspTree& bsp, LevelAssetInfo& info, int threads) {
    info = LevelAssetInfo{};
    std::string bytes;
    if (!readWholeFile(path, bytes, TOKENIZER_MAX_BYTES)) {
        showErrorMessage((std::string("Couldn't open \"") + path + "\"").c_str());
        return LEVEL_ASSET_UNREADABLE;
    }
    if (!loadT3dLevelText(model, path, bytes.data(), bytes.size(), options, info.map)) return LEVEL_ASSET_UNREADABLE;
    info.loadedPolygons = model.streamCount() > LOADED_NORMAL_STREAM ? model.stream(LOADED_NORMAL_STREAM).nValues : 0;
    info.loadedTriangles = model.indexCount / 3;
    float lo[3], hi[3];
    if (!processLevel(model, bsp, threads) || !model.getBoundingBox(0, lo, hi)) return LEVEL_ASSET_UNPROCESSED;
    info.boundsMin = vec3(lo[0], lo[1], lo[2]);
    info.boundsMax = vec3(hi[0], hi[1], hi[2]);
    info.cacheName = lightMapCacheName(cacheKey, cacheKey.empty() ? std::string() : bytes);
    return LEVEL_ASSET_LOADED;
}
