/*
 * Loads a level and draws it with fogged, bump-mapped lighting taken from a 3D light volume. Data
 * moves in stages: startPreparing hands cache and picture names to the background preparation,
 * init builds the model, BSP and light volume in memory, load turns them into GL objects, and
 * drawFrame reads the results. Each stage relies on the members filled by the one before, so load
 * has to follow a successful init and needs a current GL context. Whatever the preparation can't
 * supply is read from disk or computed on the spot. The BSP stays in use afterwards, keeping the
 * moving camera out of the walls.
 */
#include "demo/DemoApp.h"

#include "app/CacheFile.h"

#include "image/Noise.h"
#include "level/LevelAsset.h"
#include "level/LightBake.h"
#include "level/LightMapCache.h"
#include "level/T3dMap.h"
#include "leveldraw/ModelDraw.h"
#include "math/Matrix.h"
#include "render/Extensions.h"
#include "render/GLDeclarations.h"
#include "render/GLEntryPoints.h"
#include "render/Renderer.h"
#include "util/ErrorMessage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <cstring>
#include <string>

namespace {

constexpr GLenum FRAGMENT_PROGRAM_ARB = 0x8804;
constexpr GLenum MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB = 0x8810;

// Entry i here and entry i of BUMP_TEXTURE_FILES form one texture pair, so both lists must keep
// the same order. The paths are relative to the working directory.
const char* const BASE_TEXTURE_FILES[3] = {"../Textures/floor_wood_3.dds", "../Textures/stone34.dds",
                                           "../Textures/floor_wood_4.dds"};
const char* const BUMP_TEXTURE_FILES[3] = {"../Textures/floor_wood_3Bump.dds", "../Textures/stone34Bump.dds",
                                           "../Textures/floor_wood_4Bump.dds"};

// A file that reads well but has the wrong shape counts as missing. The image is reset so that the
// caller starts from an empty one when it builds the volume itself.
bool readVolume(Image& image, const char* path, int size) {
    if (image.readDds(path, 0) && DemoApp::isCachedVolume(image, size)) return true;
    image.reset();
    return false;
}

// A texture from its picture as the preparation made it, else loaded (and any failure said) here.
TextureHandle loadTextureFile(Renderer& r, StartPreparation& preparation, const char* file, bool normalMap,
                              SamplerHandle sampler) {
    // A null picture isn't an error here: it means that the file still has to be loaded below.
    if (const std::unique_ptr<Image> image = preparation.takePicture(file, normalMap))
        return r.createTexture(*image, sampler, 0);
    return normalMap ? r.loadNormalMapTexture(file, RGBA8, true, sampler, 1.0f, 2.0f, 0)
                     : r.loadTexture(file, true, sampler, 0);
}

}  // namespace

// When set, it replaces the driver's vendor string in load, and nativeTexIndirectionsOverride then
// replaces the driver's limit as well, so either rendering path can be chosen on any card.
const char* DemoApp::vendorOverride = nullptr;
int DemoApp::nativeTexIndirectionsOverride = 0;

DemoApp::DemoApp() = default;

DemoApp::~DemoApp() = default;  // lightMapImage, then bsp, then GlApp and AppBase

// Guards against cache files with another size, format or mip chain: accepting one would upload a
// volume unlike the one the program builds.
bool DemoApp::isCachedVolume(const Image& image, int size) {
    return image.format == R8 && image.width == size && image.height == size && image.depth == size &&
           image.levelCount == 1;
}

// The in-memory counterpart of readVolume, with the same rule: on failure the image is left reset,
// never half accepted.
bool DemoApp::readCachedVolume(Image& image, const std::uint8_t* bytes, std::size_t n, int size) {
    if (image.readDds(bytes, n, 0) && isCachedVolume(image, size)) return true;
    image.reset();
    return false;
}

// With "ATI Technologies Inc." a limit of 4 gives true and 5 gives false. A null vendor gives
// false, and a limit of 0, which load passes when it can't query one, gives true.
bool DemoApp::selectsMultiPass(const char* vendor, int nativeTexIndirections) {
    return vendor && std::strstr(vendor, "ATI Technologies") && nativeTexIndirections <= 4;
}

// The first three components are an offset and w is a scale per world unit, which drawFrame also
// uses to place the later passes. Only y changes with time: at 10 seconds it is -0.6.
vec4 DemoApp::fogScaleBias(float time) { return vec4(0, -0.06f * time, 0, 0.0008f); }

// The trailing %c catches leftovers: "1,2,3" converts 3 items and passes, "1,2,3x" converts 4 and
// "1,2" only 2, so both fail. Since %f also accepts "inf" and "nan", the values are checked for
// being finite. On failure light keeps its old value.
bool DemoApp::readLightValue(const std::string& value, vec3& light) {
    float x, y, z;
    char end;
    if (std::sscanf(value.c_str(), "%f,%f,%f%c", &x, &y, &z, &end) != 3 || !std::isfinite(x) || !std::isfinite(y) ||
        !std::isfinite(z))
        return false;
    light = vec3(x, y, z);
    return true;
}

namespace {

// The picture files a texture name may have in a textures folder beside the map: for
// "Package.Group.Name", Package/Group/Name, Package/Name, Name and the whole name, each with every
// picture extension the image library reads; null where the name has no picture.
std::string findTexturePicture(const std::string& mapPath, const std::string& name, int& width, int& height) {
    // An empty result means no picture. The built-in corridor has an empty mapPath, so its names
    // end here and it keeps the demo's own textures.
    if (mapPath.empty() || name.empty()) return std::string();
    const std::filesystem::path mapFolder = std::filesystem::path(mapPath).parent_path();
    std::vector<std::string> parts;
    // Splits at each dot. A name without dots gives a single part, so parts is never empty and
    // front() and back() are valid below.
    for (size_t at = 0;;) {
        const size_t dot = name.find('.', at);
        parts.push_back(name.substr(at, dot == std::string::npos ? std::string::npos : dot - at));
        if (dot == std::string::npos) break;
        at = dot + 1;
    }
    // Candidates run from most to least specific, and the first readable one wins. "Pkg.Grp.Wall"
    // gives Pkg/Grp/Wall, Pkg/Wall, Wall and Pkg.Grp.Wall.
    std::vector<std::filesystem::path> stems;
    if (parts.size() >= 3) stems.push_back(std::filesystem::path(parts.front()) / parts[1] / parts.back());
    if (parts.size() >= 2) stems.push_back(std::filesystem::path(parts.front()) / parts.back());
    stems.push_back(parts.back());
    if (parts.size() >= 2) stems.push_back(name);
    // Both spellings are tried because file names are case-sensitive on some systems.
    for (const char* folder : {"Textures", "textures"}) {
        for (const std::filesystem::path& stem : stems) {
            for (const char* ext : TEXTURE_PICTURE_EXTENSIONS) {
                std::filesystem::path file = mapFolder / folder / stem;
                // Appending keeps the dots of a whole name such as "Pkg.Grp.Wall";
                // replace_extension would cut off ".Wall".
                file += ext;
                // The overload with an error code doesn't throw, so a folder that can't be
                // examined just counts as having no such file.
                std::error_code error;
                if (!std::filesystem::is_regular_file(file, error)) continue;
                Image picture;
                if (!picture.readFile(file.string().c_str(), 0) || picture.width <= 0 || picture.height <= 0) {
                    std::fprintf(stderr, "Warning: \"%s\" can't be read as a picture; texture %s is drawn with the demo's own\n",
                                 file.string().c_str(), name.c_str());
                    continue;
                }
                width = picture.width;
                height = picture.height;
                return file.string();
            }
        }
    }
    return std::string();
}

// A start that looks along Unreal's yaw (radians, in the map's axes) in the demo's mirrored axes.
float cameraYawFor(float unrealYaw) { return std::atan2(std::cos(unrealYaw), -std::sin(unrealYaw)); }

}  // namespace

// Swaps the up axis from z to y and mirrors x: (1, 2, 3) becomes (-1, 3, -2).
vec3 DemoApp::mapToLevel(const vec3& p) { return vec3(-p.x, p.z, -p.y); }

namespace {

// A placement from the loader (its axes) in the level's, which processLevel mirrored in x.
vec3 mirrored(const vec3& p) { return vec3(-p.x, p.y, p.z); }

}  // namespace

void DemoApp::startPreparing() {
    // The built-in corridor's volume with its own light is "LightMap.dds"; another map's name (and
    // the corridor's under --light, an argument too) comes from its bytes and its light, known
    // only once it is loaded.
    const std::string lightMapPath = arguments.empty() ? cacheFilePath(LIGHT_MAP_FILE) : std::string();
    // These are the same file names and normal map flags that load later passes to takePicture
    // through loadTextureFile; keep the two in step.
    std::vector<StartPreparation::Picture> pictures;
    for (const char* file : BASE_TEXTURE_FILES) pictures.push_back({file, false});
    for (const char* file : BUMP_TEXTURE_FILES) pictures.push_back({file, true});
    preparation.begin(lightMapPath, cacheFilePath(NOISE_FILE), pictures);
}

// Leaves everything load needs in memory: model, BSP, texture choice per batch, shadow transform,
// start view and light volume. The failure returns don't free the model, so exit has to be called
// after a failed init too.
bool DemoApp::init() {
    lightPos = vec3(0, 0, 0);
    mapPath.clear();
    hasLightOverride = false;
    const std::size_t prefix = std::strlen(LIGHT_ARGUMENT);
    // The first argument that isn't a light names the map and later ones are ignored, while a
    // later light replaces an earlier one.
    for (const std::string& argument : arguments) {
        if (argument.compare(0, prefix, LIGHT_ARGUMENT) != 0) {
            if (mapPath.empty()) mapPath = argument;
            continue;
        }
        hasLightOverride = readLightValue(argument.substr(prefix), lightOverride);
        if (!hasLightOverride) {  // the program checked it; another caller may not have
            showErrorMessage(("--light " + argument.substr(prefix) + ": not three numbers X,Y,Z").c_str());
            return false;
        }
    }
    model = new Model;
    const char* map = mapPath.empty() ? CORRIDOR_MAP_FILE : mapPath.c_str();
    T3dLoadOptions loadOptions;
    // Each name's picture, found once: the loader asks per polygon.
    std::map<std::string, std::pair<std::string, std::pair<int, int>>> pictures;
    // A name without a picture is remembered too, with an empty path, so the folder search and its
    // warnings aren't repeated. The same table supplies batchPictures after loading.
    loadOptions.textureSize = [&](const std::string& name, float& w, float& h) {
        auto found = pictures.find(name);
        if (found == pictures.end()) {
            int pw = 0, ph = 0;
            const std::string file = findTexturePicture(mapPath, name, pw, ph);
            found = pictures.emplace(name, std::make_pair(file, std::make_pair(pw, ph))).first;
        }
        if (found->second.first.empty()) return false;
        w = float(found->second.second.first);
        h = float(found->second.second.second);
        return true;
    };
    LevelAssetInfo level;
    const LevelAssetResult loaded =
        loadLevelAsset(map, mapPath, loadOptions, *model, bsp, level, 0, hasLightOverride ? &lightOverride : nullptr);
    if (loaded == LEVEL_ASSET_UNREADABLE) {  // the loader said why
        return false;
    }
    if (loaded == LEVEL_ASSET_UNPROCESSED) {
        // A loaded map always has positions and texture coordinates; should it lack them, say so.
        const std::string text = std::string("Couldn't build the level of \"") + map +
                                 "\": it has no positions or texture coordinates";
        showErrorMessage(text.c_str());
        return false;
    }
    const T3dLevelInfo& info = level.map;
    std::vector<std::string> names = info.batchNames;
    // unique drops only neighbouring repeats, and find below returns the first match. Names A, A,
    // B give ranks 0, 0, 1; A, B, A, C stay as they are, so both A batches get 0 and C gets 3.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // Each batch's textures: the picture of its name, else a texture pair by its surface where
    // the map's batches are split so, else by the rank of its name.
    batchPairs.clear();
    batchPictures.clear();
    for (size_t b = 0; b < info.batchNames.size(); b++) {
        const int surface = info.batchSurfaces[b];
        const auto rank = std::find(names.begin(), names.end(), info.batchNames[b]) - names.begin();
        // The remainder keeps a rank within the available pairs, but a surface number is stored
        // unchecked; drawFrame tests the range before it indexes.
        batchPairs.push_back(surface >= 0 ? surface : int(rank) % int(TEXTURE_PAIR_COUNT));
        const auto found = pictures.find(info.batchNames[b]);
        batchPictures.push_back(found == pictures.end() ? std::string() : found->second.first);
    }
    const vec3 min = level.boundsMin, max = level.boundsMax;
    // Together these map the level's bounds to 0..1 on each axis as p * scale + bias. With x from
    // -500 to 1500 the scale is 0.0005 and the bias 0.25, so x = 500 lands at 0.5. The bounds need
    // some extent on every axis, or the division has no finite result.
    shadowScale = vec3(1 / (max.x - min.x), 1 / (max.y - min.y), 1 / (max.z - min.z));
    shadowBias = vec3(-min.x * shadowScale.x, -min.y * shadowScale.y, -min.z * shadowScale.z);

    // Has to be set before chooseStart, which searches around the light, and before the bake.
    lightPos = level.light;
    chooseStart(info.placements);
    lightMapFile = level.cacheName;
    // Beside the program, or in the user's cache folder when the program's folder is read-only.
    const std::string lightMapPath = cacheFilePath(lightMapFile.c_str());
    // The prepared volume is tried first, then the cache file; only if both fail does the slow
    // bake below run.
    if (preparation.takeLightMap(lightMapPath, lightMapImage) ||
        readVolume(lightMapImage, lightMapPath.c_str(), LIGHT_MAP_SIZE))
        return true;

    // This is the shape isCachedVolume demands, so the file written below is accepted at the next
    // start.
    lightMapImage.allocate(R8, LIGHT_MAP_SIZE, LIGHT_MAP_SIZE, LIGHT_MAP_SIZE, 1);
    LightBakeOptions options;
    // A named string, because options.label only points at its characters and they must live until
    // the bake returns.
    const std::string label = "Baking " + lightMapFile;
    options.label = label.c_str();
    bakeLevelLightMap(bsp, min, max, lightPos, LIGHT_MAP_SIZE, lightMapImage.pixels, options);
    // A failed write means baking again next time; the user is told once why.
    writeCacheFile(lightMapPath, [this](const char* path) { return lightMapImage.writeDds(path); });
    return true;
}

// Needs the BSP and lightPos, so init calls it after both are set. It fills only the start values;
// resetCamera copies them to the camera.
void DemoApp::chooseStart(const T3dPlacements& placements) {
    // The start: the corridor's own view; for another map its player start, else a point in
    // open space near the light, looking at it.
    startPos = vec3(-384, 812, 0);
    startWx = 0.715f;
    startWy = 4.712389f;
    if (mapPath.empty()) return;
    // A player start inside solid space is ignored, and the search around the light takes over.
    if (placements.hasPlayerStart && bsp.isInFreeSpace(mirrored(placements.playerStart))) {
        startPos = mirrored(placements.playerStart);
        startWx = 0;
        startWy = cameraYawFor(placements.playerYaw);
    } else {
        const vec3 offsets[] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
        bool found = false;
        // Tries six axis directions at 300 units, then at 200, 100 and 50. A point must be in open
        // space with a clear line to the light. Once one is found, the first test in the condition
        // skips all the rest, so the farthest fitting distance wins.
        for (float d : {300.0f, 200.0f, 100.0f, 50.0f}) {
            for (const vec3& o : offsets) {
                const vec3 p = lightPos + o * d;
                if (found || !bsp.isInFreeSpace(p) || bsp.isSegmentBlocked(p, lightPos)) continue;
                startPos = p;
                found = true;
            }
        }
        if (!found) startPos = lightPos;
        const vec3 look = lightPos - startPos;
        const float flat = std::sqrt(look.x * look.x + look.z * look.z);
        // Positive pitch looks down: from 300 units straight above the light, look is (0, -300, 0)
        // and the pitch is pi/2. The yaw has no direction to follow there and stays 0. When the
        // start is the light itself, both angles are 0. The yaw formula agrees with cameraYawFor,
        // where Unreal's yaw 0 looks along -x and gives pi/2.
        startWx = flat > 0 || look.y != 0 ? std::atan2(-look.y, flat) : 0.0f;
        startWy = flat > 0 ? std::atan2(-look.x, look.z) : 0.0f;
    }
    // The same 20 units as in moveCamera, so the start keeps the clearance that later moves ask
    // for.
    bsp.pushPointOut(startPos, 20.0f);
}

// Clearing the pointer makes a second call harmless, as deleting null does nothing.
void DemoApp::exit() {
    delete model;
    model = nullptr;
}

// Each step runs only while ok holds, so the first failure skips the remaining ones and becomes
// the result.
bool DemoApp::load() {
    if (!(GL_ARB_shader_objects_supported && GL_ARB_shading_language_100_supported &&
          GL_ARB_fragment_shader_supported && GL_ARB_vertex_shader_supported)) {
        showErrorMessage("No GLSL support");
        return false;
    }
    // The GUI font is the framework's; without it (initGraphics has shown why) the frame counter
    // and the dialogs could not be drawn.
    if (defaultFont < 0) {
        return false;
    }
    bool ok = true;
    multiPass = false;
    const char* vendor = vendorOverride ? vendorOverride : reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    if (vendor && std::strstr(vendor, "ATI Technologies")) {
        // Stays 0 if the entry point is absent, which selects the multi-pass path.
        GLint v = 0;
        if (vendorOverride) v = nativeTexIndirectionsOverride;
        else if (glp::glGetProgramivARB) glp::glGetProgramivARB(FRAGMENT_PROGRAM_ARB, MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB, &v);
        multiPass = selectsMultiPass(vendor, v);
    }

    const char* const attribs[5] = {nullptr, "textureCoord", "tangent", "binormal", "normal"};
    Renderer& r = *renderer;
    // Stays -1 in the single-pass case, where drawFrame runs only pass 0 and never selects it.
    lightingShaderNext = -1;
    if (multiPass) {
        // The counts must add up to those of the single pass: 10 once and 15 in each of two later
        // passes make 40. drawFrame's pass count and start offsets depend on the same numbers.
        ok = (lightingShader = r.loadShaderFile("lighting.shd", attribs, 5, "#define COUNT 10\n#define FIRST_PASS\n")) >= 0 &&
             (lightingShaderNext = r.loadShaderFile("lighting.shd", attribs, 5, "#define COUNT 15\n")) >= 0;
    } else {
        ok = (lightingShader = r.loadShaderFile("lighting.shd", attribs, 5, "#define COUNT 40\n#define FIRST_PASS\n")) >= 0;
    }
    ok = ok && (preZShader = r.loadShaderFile("preZ.shd", nullptr)) >= 0;
    if (ok) {
        fogSampler = r.createSamplerState(FILTER_LINEAR, false, false, false, 0);
        textureSampler = r.createSamplerState(FILTER_TRILINEAR_ANISO, false, false, false, 0);
        ok = fogSampler >= 0 && textureSampler >= 0;
    }
    for (int i = 0; ok && i < 3; ++i)
        ok = (baseTextures[i] = loadTextureFile(r, preparation, BASE_TEXTURE_FILES[i], false, textureSampler)) >= 0;
    for (int i = 0; ok && i < 3; ++i)
        ok = (bumpTextures[i] = loadTextureFile(r, preparation, BUMP_TEXTURE_FILES[i], true, textureSampler)) >= 0;
    // The pictures of the map's texture names, each colour texture with a normal map made from it.
    batchBase.assign(batchPictures.size(), -1);
    // A handle of -1 marks a batch without its own picture, which drawFrame then draws with its
    // texture pair.
    batchBump.assign(batchPictures.size(), -1);
    // Batches naming the same picture share one pair of handles, so each file is loaded and
    // uploaded once.
    std::map<std::string, std::pair<TextureHandle, TextureHandle>> loaded;
    for (size_t b = 0; ok && b < batchPictures.size(); b++) {
        if (batchPictures[b].empty()) continue;
        auto found = loaded.find(batchPictures[b]);
        if (found == loaded.end()) {
            const char* file = batchPictures[b].c_str();
            const TextureHandle base = r.loadTexture(file, true, textureSampler, 0);
            const TextureHandle bump = base < 0 ? -1 : r.loadNormalMapTexture(file, RGBA8, true, textureSampler, 1.0f, 2.0f, 0);
            ok = base >= 0 && bump >= 0;
            found = loaded.emplace(batchPictures[b], std::make_pair(base, bump)).first;
        }
        batchBase[b] = found->second.first;
        batchBump[b] = found->second.second;
    }
    if (ok) {
        // The write mask of 0 lets the first drawing fill depth without touching colour.
        noColorWrite = r.createBlendState(BLEND_ONE, BLEND_ZERO, EQ_ADD, 0);
        // Adds the new colour to the old one scaled by the new alpha: 0.2 with alpha 0.5 over 0.6
        // gives 0.2 + 0.6 * 0.5 = 0.5.
        passBlend = r.createBlendState(BLEND_ONE, BLEND_SRC_ALPHA, EQ_ADD, WRITE_ALL);
        ok = noColorWrite >= 0 && passBlend >= 0;
    }
    if (ok) {
        Image noise;
        const std::string noisePath = cacheFilePath(NOISE_FILE);
        // Same order as for the light map: prepared, cached, then built. The result of the write
        // is ignored, since the volume in memory is enough for this run.
        if (!preparation.takeNoise(noisePath, noise) && !readVolume(noise, noisePath.c_str(), NOISE_VOLUME_SIZE)) {
            buildNoiseVolume(noise);
            writeCacheFile(noisePath, [&noise](const char* path) { return noise.writeDds(path); });
        }
        ok = (fogTexture = r.createTexture(noise, fogSampler, 0)) >= 0;
    }
    ok = ok && (lightMapTexture = r.createTexture(lightMapImage, linearClamp, 0)) >= 0;
    if (ok && !(model && uploadModel(r, *model, true, -1) != 0)) {
        showErrorMessage("Couldn't upload the level's vertex and index buffers");
        ok = false;
    }
    return ok;
}

// Draws the whole model into depth first, so the costly lighting shader can be spared for hidden
// surfaces. All passes use the same mvp, because the lighting passes redraw surfaces already in
// the depth buffer and their depths have to match.
void DemoApp::drawFrame() {
    Renderer& r = *renderer;
    const mat4 projection = projectionFovX(1.5f, width, height, 10, 2500);
    // The inverse of the camera's placement: move the world by -camPos, then turn it by the
    // negated angles.
    const mat4 view = rotationXY(-wx, -wy) * translation(-camPos);
    const mat4 mvp = projection * view;
    const vec4 fog = fogScaleBias(time);

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    r.clearSelection(RESET_ALL);
    r.selectShader(preZShader);
    r.setConstant4x4f("mvp", mvp);
    r.selectRasterState(cullBack);
    r.selectBlendState(noColorWrite);
    r.commit();
    drawModel(r, *model);

    const int passes = multiPass ? 3 : 1;
    const int batches = int(model->batchCount());
    // Passes form the outer loop because passBlend scales what the earlier passes left in the
    // colour buffer, so their order matters.
    for (int i = 0; i < passes; ++i) {
        for (int j = 0; j < batches; ++j) {
            // A batch beyond the list uses its own index as its pair. The range test comes before
            // baseTextures and bumpTextures are indexed.
            const int pair = j < int(batchPairs.size()) ? batchPairs[size_t(j)] : j;
            if (pair < 0 || pair >= int(TEXTURE_PAIR_COUNT)) continue;
            const bool picture = j < int(batchBase.size()) && batchBase[size_t(j)] >= 0;
            const TextureHandle base = picture ? batchBase[size_t(j)] : baseTextures[pair];
            const TextureHandle bump = picture ? batchBump[size_t(j)] : bumpTextures[pair];
            // Starts each batch from a cleared selection; pass 0 selects no blend state and must
            // not inherit noColorWrite from the depth drawing.
            r.clearSelection(RESET_ALL);
            r.selectRasterState(cullBack);
            if (i == 0) {
                r.selectShader(lightingShader);
            } else {
                r.selectShader(lightingShaderNext);
                r.selectBlendState(passBlend);
            }
            r.selectTextureWithSampler("Base", base, textureSampler);
            r.selectTextureWithSampler("Bump", bump, textureSampler);
            r.selectTextureWithSampler("Fog", fogTexture, fogSampler);
            r.selectTextureWithSampler("LightMap", lightMapTexture, linearClamp);
            r.setConstant4x4f("mvp", mvp);
            r.setConstant3f("camPos", camPos);
            r.setConstant3f("shadowScale", shadowScale);
            r.setConstant3f("shadowBias", shadowBias);
            r.setConstant4f("fogScaleBias", fog);
            if (i == 0) {
                r.setConstant3f("lightPos", lightPos);
            } else {
                // The number of steps the earlier passes covered: 10 for pass 1 and 25 for pass 2,
                // matching the counts of 10 and 15 compiled in load. The fog and shadow starts are
                // that many steps along their scales.
                const float s = float(15 * i - 5);
                r.setConstant1f("fogStart", fog.w * s);
                r.setConstant3f("shadowStart", shadowScale * s);
            }
            r.commit();
            drawModelBatch(r, *model, j);
        }
    }
}

// Only meaningful after init, which chooses the start values.
void DemoApp::resetCamera() {
    camPos = startPos;
    wx = startWx;
    wy = startWy;
}

// Scales the step by the frame time, so speed is in units per second: a unit dir at speed 500 over
// 0.02 seconds moves 10 units. Testing the whole segment, not just its end, keeps a long step from
// jumping through a thin wall.
void DemoApp::moveCamera(const vec3& dir) {
    vec3 target = camPos + dir * (frameTime * speed);
    vec3 hit;
    const BspTriangle* triangle = nullptr;
    // Puts the target on the side of the wall its normal points to, so that the push below starts
    // off the surface. The triangle is read only after a reported hit.
    if (bsp.intersects(camPos, target, hit, triangle))
        target = hit + vec3(triangle->plane.x, triangle->plane.y, triangle->plane.z);
    bsp.pushPointOut(target, 20.0f);
    camPos = target;
}
