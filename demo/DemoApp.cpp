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
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr GLenum FRAGMENT_PROGRAM_ARB = 0x8804;
constexpr GLenum MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB = 0x8810;

const char* const BASE_TEXTURE_FILES[3] = {"../Textures/floor_wood_3.dds", "../Textures/stone34.dds",
                                           "../Textures/floor_wood_4.dds"};
const char* const BUMP_TEXTURE_FILES[3] = {"../Textures/floor_wood_3Bump.dds", "../Textures/stone34Bump.dds",
                                           "../Textures/floor_wood_4Bump.dds"};

// A cache file that reads but is not the volume the demo writes (another size or format) is as
// unusable as a truncated one: it is made again.
bool readVolume(Image& image, const char* path, int size) {
    if (!image.readDds(path, 0)) return false;
    if (image.format == R8 && image.width == size && image.height == size && image.depth == size &&
        image.levelCount == 1)
        return true;
    image.reset();
    return false;
}

}  // namespace

bool DemoApp::startFailed = false;
std::string DemoApp::mapPath;
const char* DemoApp::vendorOverride = nullptr;
int DemoApp::nativeTexIndirectionsOverride = 0;

DemoApp::DemoApp() = default;

DemoApp::~DemoApp() = default;  // lightMapImage, then bsp, then GlApp and AppBase

bool DemoApp::selectsMultiPass(const char* vendor, int nativeTexIndirections) {
    return vendor && std::strstr(vendor, "ATI Technologies") && nativeTexIndirections <= 4;
}

vec4 DemoApp::fogScaleBias(float time) { return vec4(0, -0.06f * time, 0, 0.0008f); }

bool DemoApp::init() {
    lightPos = vec3(0, 0, 0);
    model = new Model;
    const char* map = mapPath.empty() ? CORRIDOR_MAP_FILE : mapPath.c_str();
    LevelAssetInfo level;
    const LevelAssetResult loaded = loadLevelAsset(map, mapPath, T3dLoadOptions(), *model, bsp, level);
    if (loaded == LEVEL_ASSET_UNREADABLE) {  // the loader said why
        startFailed = true;
        return false;
    }
    if (loaded == LEVEL_ASSET_UNPROCESSED) {
        // A loaded map always has positions and texture coordinates; should it lack them, say so.
        const std::string text = std::string("Couldn't build the level of \"") + map +
                                 "\": it has no positions or texture coordinates";
        showErrorMessage(text.c_str());
        startFailed = true;
        return false;
    }
    const T3dLevelInfo& info = level.map;
    std::vector<std::string> names = info.batchNames;
    names.erase(std::unique(names.begin(), names.end()), names.end());
    if (names.size() > TEXTURE_PAIR_COUNT) {
        char text[1200];
        std::snprintf(text, sizeof text, "\"%.1000s\" has %u texture names; Marrowlight draws at most %u (one per texture pair)",
                      map, unsigned(names.size()), TEXTURE_PAIR_COUNT);
        showErrorMessage(text);
        startFailed = true;
        return false;
    }
    // Each batch's texture pair: by its surface where the map's batches are split so, else by
    // the rank of its name.
    batchPairs.clear();
    for (size_t b = 0; b < info.batchNames.size(); b++) {
        const int surface = info.batchSurfaces[b];
        const auto rank = std::find(names.begin(), names.end(), info.batchNames[b]) - names.begin();
        batchPairs.push_back(surface >= 0 ? surface : int(rank));
    }
    const vec3 min = level.boundsMin, max = level.boundsMax;
    shadowScale = vec3(1 / (max.x - min.x), 1 / (max.y - min.y), 1 / (max.z - min.z));
    shadowBias = vec3(-min.x * shadowScale.x, -min.y * shadowScale.y, -min.z * shadowScale.z);

    lightMapFile = level.cacheName;
    // Beside the program, or in the user's cache folder when the program's folder is read-only.
    const std::string lightMapPath = cacheFilePath(lightMapFile.c_str());
    if (readVolume(lightMapImage, lightMapPath.c_str(), LIGHT_MAP_SIZE)) return true;

    lightMapImage.allocate(R8, LIGHT_MAP_SIZE, LIGHT_MAP_SIZE, LIGHT_MAP_SIZE, 1);
    LightBakeOptions options;
    const std::string label = "Baking " + lightMapFile;
    options.label = label.c_str();
    bakeLevelLightMap(bsp, min, max, lightPos, LIGHT_MAP_SIZE, lightMapImage.pixels, options);
    lightMapImage.writeDds(lightMapPath.c_str());  // a failed write only means baking again next time
    return true;
}

void DemoApp::exit() {
    delete model;
    model = nullptr;
}

bool DemoApp::probeCapabilities() {
    if (GlApp::probeCapabilities()) return true;
    startFailed = true;
    return false;
}

bool DemoApp::initGraphics() {
    if (GlApp::initGraphics()) return true;
    startFailed = true;
    return false;
}

bool DemoApp::load() {
    if (!(GL_ARB_shader_objects_supported && GL_ARB_shading_language_100_supported &&
          GL_ARB_fragment_shader_supported && GL_ARB_vertex_shader_supported)) {
        showErrorMessage("No GLSL support");
        startFailed = true;
        return false;
    }
    // The GUI font is the framework's; without it (initGraphics has shown why) the frame counter
    // and the dialogs could not be drawn.
    if (defaultFont < 0) {
        startFailed = true;
        return false;
    }
    bool ok = true;
    multiPass = false;
    const char* vendor = vendorOverride ? vendorOverride : reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    if (vendor && std::strstr(vendor, "ATI Technologies")) {
        GLint v = 0;
        if (vendorOverride) v = nativeTexIndirectionsOverride;
        else if (glp::glGetProgramivARB) glp::glGetProgramivARB(FRAGMENT_PROGRAM_ARB, MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB, &v);
        multiPass = selectsMultiPass(vendor, v);
    }

    const char* const attribs[5] = {nullptr, "textureCoord", "tangent", "binormal", "normal"};
    Renderer& r = *renderer;
    lightingShaderNext = -1;
    if (multiPass) {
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
        ok = (baseTextures[i] = r.loadTexture(BASE_TEXTURE_FILES[i], true, textureSampler, 0)) >= 0;
    for (int i = 0; ok && i < 3; ++i)
        ok = (bumpTextures[i] = r.loadNormalMapTexture(BUMP_TEXTURE_FILES[i], RGBA8, true, textureSampler, 1.0f,
                                                       2.0f, 0)) >= 0;
    if (ok) {
        noColorWrite = r.createBlendState(BLEND_ONE, BLEND_ZERO, EQ_ADD, 0);
        passBlend = r.createBlendState(BLEND_ONE, BLEND_SRC_ALPHA, EQ_ADD, WRITE_ALL);
        ok = noColorWrite >= 0 && passBlend >= 0;
    }
    if (ok) {
        Image noise;
        const std::string noisePath = cacheFilePath(NOISE_FILE);
        if (!readVolume(noise, noisePath.c_str(), NOISE_VOLUME_SIZE)) {
            buildNoiseVolume(noise);
            noise.writeDds(noisePath.c_str());
        }
        ok = (fogTexture = r.createTexture(noise, fogSampler, 0)) >= 0;
    }
    ok = ok && (lightMapTexture = r.createTexture(lightMapImage, linearClamp, 0)) >= 0;
    if (ok && !(model && uploadModel(r, *model, true, -1) != 0)) {
        showErrorMessage("Couldn't upload the level's vertex and index buffers");
        ok = false;
    }
    if (!ok) startFailed = true;
    return ok;
}

void DemoApp::drawFrame() {
    Renderer& r = *renderer;
    const mat4 projection = projectionFovX(1.5f, width, height, 10, 2500);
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
    for (int i = 0; i < passes; ++i) {
        for (int j = 0; j < batches; ++j) {
            const int pair = j < int(batchPairs.size()) ? batchPairs[size_t(j)] : j;
            if (pair < 0 || pair >= int(TEXTURE_PAIR_COUNT)) continue;
            r.clearSelection(RESET_ALL);
            r.selectRasterState(cullBack);
            if (i == 0) {
                r.selectShader(lightingShader);
            } else {
                r.selectShader(lightingShaderNext);
                r.selectBlendState(passBlend);
            }
            r.selectTextureWithSampler("Base", baseTextures[pair], textureSampler);
            r.selectTextureWithSampler("Bump", bumpTextures[pair], textureSampler);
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
                const float s = float(15 * i - 5);
                r.setConstant1f("fogStart", fog.w * s);
                r.setConstant3f("shadowStart", shadowScale * s);
            }
            r.commit();
            drawModelBatch(r, *model, j);
        }
    }
}

void DemoApp::resetCamera() {
    camPos = vec3(-384, 812, 0);
    wx = 0.715f;
    wy = 4.712389f;
}

void DemoApp::moveCamera(const vec3& dir) {
    vec3 target = camPos + dir * (frameTime * speed);
    vec3 hit;
    const BspTriangle* triangle = nullptr;
    if (bsp.intersects(camPos, target, hit, triangle))
        target = hit + vec3(triangle->plane.x, triangle->plane.y, triangle->plane.z);
    bsp.pushPointOut(target, 20.0f);
    camPos = target;
}
