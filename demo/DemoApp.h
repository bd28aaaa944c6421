// Marrowlight: one corridor lit by a point light, bump-mapped, seen through volumetric fog whose
// light shafts come from a light-visibility volume baked through the level's BSP tree.
#pragma once

#include "app/GlApp.h"
#include "demo/StartPreparation.h"
#include "image/Image.h"
#include "level/BspTree.h"
#include "level/Model.h"
#include "level/T3dMap.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class DemoApp : public GlApp {
public:
    DemoApp();
    ~DemoApp() override;

    const char* getTitle() const override { return "Marrowlight"; }
    bool init() override;
    void exit() override;
    bool load() override;
    void unload() override {}
    void drawFrame() override;
    void resetCamera() override;
    void moveCamera(const vec3& dir) override;
    // Begins reading the caches and the textures on worker threads (see StartPreparation).
    void startPreparing() override;

    // Whether a cache file's image is the volume the demo writes: R8, size³, one level. Another
    // size or format is as unusable as a truncated file: it is made again.
    static bool isCachedVolume(const Image& image, int size);
    // Reads a cached volume from the bytes of its file; false (image empty) unless it is one.
    static bool readCachedVolume(Image& image, const std::uint8_t* bytes, std::size_t n, int size);
    // Three lighting passes on ATI hardware with at most four native texture indirections.
    static bool selectsMultiPass(const char* vendor, int nativeTexIndirections);
    // The fog's scale and scroll at a time: (0, -0.06 time, 0, 0.0008).
    static vec4 fogScaleBias(float time);

    Model* model = nullptr;
    BspTree bsp;
    vec3 lightPos;
    vec3 shadowScale;
    vec3 shadowBias;
    TextureHandle baseTextures[3] = {-1, -1, -1};
    TextureHandle bumpTextures[3] = {-1, -1, -1};
    TextureHandle fogTexture = -1;
    TextureHandle lightMapTexture = -1;
    SamplerHandle fogSampler = -1;
    SamplerHandle textureSampler = -1;
    ShaderHandle lightingShader = -1;
    ShaderHandle lightingShaderNext = -1;
    ShaderHandle preZShader = -1;
    BlendStateHandle noColorWrite = -1;
    BlendStateHandle passBlend = -1;
    Image lightMapImage;
    bool multiPass = false;

    // Set by init from `arguments`: the map flown, empty for the built-in corridor, else the
    // argument that is not --light (made absolute by the program, as the working directory moves
    // to the program's folder before init).
    std::string mapPath;
    // Set by init: the texture pair of each batch, and the picture file of its name (empty: none).
    std::vector<int> batchPairs;
    std::vector<std::string> batchPictures;
    // Set by load: each batch's own textures from its picture (-1: it takes its pair).
    std::vector<TextureHandle> batchBase, batchBump;
    // Set by init: the start view Return brings back.
    vec3 startPos = vec3(-384, 812, 0);
    float startWx = 0.715f, startWy = 4.712389f;
    // Set by init from an argument "--light=X,Y,Z": the light asked for on the command line, in
    // the map's own axes.
    bool hasLightOverride = false;
    vec3 lightOverride;
    // The argument that carries the light to init: this prefix, then X,Y,Z.
    static constexpr const char* LIGHT_ARGUMENT = "--light=";
    // Reads "X,Y,Z" (three finite numbers, nothing after them) into light; false otherwise.
    static bool readLightValue(const std::string& value, vec3& light);
    // A point in the map's axes in the level's (the loader's axes, mirrored in x).
    static vec3 mapToLevel(const vec3& p);
    // Puts the start view, from the map's placements and the light (see README "Your own levels").
    void chooseStart(const T3dPlacements& placements);
    // Set by init: the light-visibility cache's file name (see lightMapCacheName).
    std::string lightMapFile;
    // What load asks the driver for the multi-pass rule; tests put another vendor string and
    // indirection count here (null: ask GL).
    static const char* vendorOverride;
    static int nativeTexIndirectionsOverride;
    // The start's file work begun by startPreparing; init and load take what it made.
    StartPreparation preparation;
};

// The volumes' cache files, next to the binary.
constexpr const char* LIGHT_MAP_FILE = "LightMap.dds";
constexpr const char* NOISE_FILE = "Noise.dds";
constexpr int LIGHT_MAP_SIZE = 128;
// The built-in map, relative to the program's folder.
constexpr const char* CORRIDOR_MAP_FILE = "../Models/Corridor/Map.t3d";
// The texture pairs the batches draw with: floors, walls, ceilings (the corridor's names in order).
constexpr unsigned TEXTURE_PAIR_COUNT = 3;
// The picture files a texture name is looked for as, in this order.
constexpr const char* TEXTURE_PICTURE_EXTENSIONS[] = {".dds", ".tga", ".png", ".bmp", ".pcx", ".jpg", ".jpeg", ".gif"};
