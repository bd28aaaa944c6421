// velmo-level: inspects T3D level maps the way the demo processes them.
//
//   velmo-level info MAP.t3d
//   velmo-level bake MAP.t3d OUT.dds [--size N] [--threads N]
//
// Loads the map (skipping portals and invisible polygons, texture scale 256, as the demo does),
// mirrors it, builds flat tangent frames, the collision BSP tree and removes T-junctions, then
// prints the counts before and after, the welded vertex count of the drawable mesh, the bounding
// box, the tree's size and the file name under which marrowlight caches the map's volume. An unreadable map or one without polygons gives a one-line message on
// stderr and exit code 1; a wrong argument gives a one-line message naming it and exit code 2;
// --help (or -h) prints the usage on stdout.
//
// OUT.dds must be named .dds, or be - for standard output. --version prints the version.
//
// bake processes the map the same way and bakes the demo's light-visibility volume for the light where
// marrowlight puts it (N^3 voxels, default 128 as the demo's "LightMap.dds"; the tree build and the bake on
// every hardware thread unless --threads says otherwise, with the same bytes for any count), with
// the demo's progress line, and writes it as the demo writes
// "LightMap.dds": level designers copy it beside marrowlight instead of waiting for the start-up bake.
#include "level/BspTree.h"
#include "image/Image.h"
#include "level/LevelAsset.h"
#include "level/LightBake.h"
#include "level/Model.h"

#include "tools/ToolFiles.h"
#include "util/CommandLine.h"

#include <cerrno>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

namespace {

constexpr long MAX_SIZE = 1024;     // voxels along each side
constexpr long MAX_THREADS = 4096;

const char* const USAGE =
    "usage: velmo-level info MAP.t3d\n"
    "       velmo-level bake MAP.t3d OUT.dds [--size N] [--threads N]\n"
    "       velmo-level --version\n"
    "\n"
    "info   loads MAP.t3d, processes it as marrowlight does and prints its counts, bounds and tree\n"
    "bake   bakes MAP.t3d's light-visibility volume (the light where marrowlight puts it) into OUT.dds, the file\n"
    "       marrowlight caches; copy it where marrowlight keeps that map's cache to skip the start-up bake;\n"
    "       OUT.dds - writes it to standard output\n"
    "  --size N      voxels along each side, 1 to 1024 (default 128, as marrowlight bakes)\n"
    "  --threads N   worker threads, 1 to 4096 (default: every hardware thread)\n";

int help() {
    std::fputs(USAGE, stdout);
    return 0;
}

// False, after the operating system's reason, when the map can't be read at all.
bool mapReadable(const char* path) {
    const std::string why = whyUnreadable(path);
    if (why.empty()) return true;
    std::fprintf(stderr, "Error: Couldn't read \"%s\": %s\n", path, why.c_str());
    return false;
}

// Loads and processes the map as the demo does; false, with the message shown, when it can't.
bool loadLevel(const char* path, Model& model, BspTree& bsp, LevelAssetInfo& level, int threads) {
    switch (loadLevelAsset(path, path, T3dLoadOptions(), model, bsp, level, threads)) {
    case LEVEL_ASSET_LOADED: return true;
    case LEVEL_ASSET_UNREADABLE: return false;  // message shown
    case LEVEL_ASSET_UNPROCESSED: break;
    }
    std::fprintf(stderr, "Error: \"%s\" has no positions or texture coordinates\n", path);
    return false;
}

int info(const char* path) {
    if (!mapReadable(path)) return 1;
    Model model;
    BspTree bsp;
    LevelAssetInfo level;
    if (!loadLevel(path, model, bsp, level, 0)) return 1;
    const vec3 lo = level.boundsMin, hi = level.boundsMax;
    DrawableView view;
    const bool drawable = model.prepareUpload(false, view);
    const unsigned vertices = drawable ? view.vertexCount : 0;
    const unsigned indexSize = drawable ? view.indexSize : 0;
    model.finishUpload(false);

    std::printf("map: %s\n", path);
    std::printf("polygons: %u\n", level.loadedPolygons);
    std::printf("triangles: %u loaded, %u after T-junction removal\n", level.loadedTriangles, model.indexCount / 3);
    std::printf("batches: %u\n", model.batchCount());
    for (unsigned b = 0; b < model.batchCount(); b++) {
        const Batch& batch = model.batch(b);
        std::printf("  batch %u: %u triangles from index %u, vertices %u..%u\n", b, batch.nIndices / 3,
                    batch.startIndex, batch.startVertex, batch.nVertices ? batch.startVertex + batch.nVertices - 1 : 0);
    }
    std::printf("vertices: %u after welding (%u-bit indices), %u streams of %u bytes per vertex\n", vertices,
                indexSize * 8, model.streamCount(), model.getVertexSize());
    std::printf("bounds: (%g, %g, %g) to (%g, %g, %g)\n", double(lo.x), double(lo.y), double(lo.z), double(hi.x),
                double(hi.y), double(hi.z));
    std::printf("bsp: %u nodes, depth %u\n", bsp.nodeCount(), bsp.depth());
    std::printf("light map cache: %s\n", level.cacheName.c_str());
    return 0;
}

int bake(const char* path, const char* outPath, int size, int threads) {
    if (!mapReadable(path)) return 1;
    Model model;
    BspTree bsp;
    LevelAssetInfo level;
    if (!loadLevel(path, model, bsp, level, threads)) return 1;
    Image volume;
    if (!volume.allocate(R8, size, size, size, 1)) {
        std::fprintf(stderr, "Error: no memory for a %d^3 volume\n", size);
        return 1;
    }
    LightBakeOptions options;
    options.threads = threads;
    options.label = "Baking";
    bakeLevelLightMap(bsp, level.boundsMin, level.boundsMax, level.light, size, volume.pixels, options);
    // Standard output gets the bytes through a scratch file, as the file service writes whole files.
    const bool standardOutput = std::strcmp(outPath, "-") == 0;
    ScratchFolder scratch;
    const std::string file = standardOutput ? scratch.file("stdout.dds") : outPath;
    std::string reason;
    if (!writeWithReason([&] { return (!standardOutput || scratch.ok()) && volume.writeDds(file.c_str()); }, reason) ||
        (standardOutput && !writeWithReason([&] { return sendToStandardOutput(file); }, reason))) {
        if (standardOutput) std::fprintf(stderr, "Error: Couldn't write standard output%s\n", reason.c_str());
        else std::fprintf(stderr, "Error: Couldn't write \"%s\"%s\n", outPath, reason.c_str());
        return 1;
    }
    return 0;
}

// The bake command's arguments after the command word: two files and the options, in any order.
int bakeCommand(int argc, char** argv) {
    const char* files[2] = {nullptr, nullptr};
    int fileCount = 0;
    long size = 128, threads = 0;
    for (int i = 2; i < argc; i++) {
        if (std::strcmp(argv[i], "--size") == 0) {
            if (!readNumberOption(argc, argv, i, 1, MAX_SIZE, size)) return USAGE_EXIT_CODE;
        } else if (std::strcmp(argv[i], "--threads") == 0) {
            if (!readNumberOption(argc, argv, i, 1, MAX_THREADS, threads)) return USAGE_EXIT_CODE;
        } else if (argv[i][0] == '-' && argv[i][1] != 0) {
            return usageError("%s: unknown option; allowed: --size N, --threads N", argv[i]);
        } else if (fileCount == 2) {
            return usageError("%s: one argument too many; bake takes MAP.t3d and OUT.dds", argv[i]);
        } else {
            files[fileCount++] = argv[i];
        }
    }
    if (fileCount < 2) return usageError("bake: needs MAP.t3d and OUT.dds; see velmo-level --help");
    const size_t n = std::strlen(files[1]);
    if (std::strcmp(files[1], "-") != 0 && (n < 5 || strcasecmp(files[1] + n - 4, ".dds") != 0))
        return usageError("%s: the volume is written as .dds only (or - for standard output)", files[1]);
    try {
        return bake(files[0], files[1], int(size), int(threads));
    } catch (const std::bad_alloc&) {  // past the level's loading, which says so itself
        std::fprintf(stderr, "Error: \"%s\": not enough memory to bake its volume\n", files[0]);
        return 1;
    } catch (const std::system_error& e) {  // the bake's threads could not be started
        std::fprintf(stderr, "Error: \"%s\": couldn't bake its volume: %s\n", files[0], e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        if (isHelpOption(argv[i])) return help();
        if (isVersionOption(argv[i])) return printVersion("velmo-level");
    }
    if (argc < 2) return usageError("no command; allowed: info, bake (see velmo-level --help)");
    if (std::strcmp(argv[1], "info") == 0) {
        if (argc != 3) return usageError("info: needs exactly one MAP.t3d; see velmo-level --help");
        if (argv[2][0] == '-' && argv[2][1] != 0) return usageError("%s: unknown option; info takes none", argv[2]);
        try {
            return info(argv[2]);
        } catch (const std::bad_alloc&) {  // past the level's loading, which says so itself
            std::fprintf(stderr, "Error: \"%s\": not enough memory for its drawable mesh\n", argv[2]);
            return 1;
        }
    }
    if (std::strcmp(argv[1], "bake") == 0) return bakeCommand(argc, argv);
    return usageError("%s: unknown command; allowed: info, bake", argv[1]);
}
