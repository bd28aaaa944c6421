// velmo-level: inspects T3D level maps the way the demo processes them.
//
//   velmo-level info MAP.t3d
//   velmo-level bake MAP.t3d OUT.dds [--size N] [--threads N]
//
// Loads the map (skipping portals and invisible polygons, texture scale 256, as the demo does),
// mirrors it, builds flat tangent frames, the collision BSP tree and removes T-junctions, then
// prints the counts before and after, the welded vertex count of the drawable mesh, the bounding
// box and the tree's size. An unreadable map or one without polygons gives a one-line message on
// stderr and exit code 1; a wrong command line gives the usage and exit code 2.
//
// bake processes the map the same way and bakes the demo's light-visibility volume for the light at
// the origin (N^3 voxels, default 128 as the demo's "LightMap.dds"; the tree build and the bake on
// every hardware thread unless --threads says otherwise, with the same bytes for any count), with
// the demo's progress line, and writes it as the demo writes
// "LightMap.dds": level designers copy it beside marrowlight instead of waiting for the start-up bake.
#include "level/BspTree.h"
#include "image/Image.h"
#include "level/LevelProcessing.h"
#include "level/LightBake.h"
#include "level/Model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const bool SKIP_PORTALS = true;
const bool SKIP_INVISIBLE = true;
const bool SKIP_TWO_SIDED = false;
const float TEXTURE_SCALE = 256.0f;

int usage() {
    std::fprintf(stderr, "usage: velmo-level info MAP.t3d\n"
                         "       velmo-level bake MAP.t3d OUT.dds [--size N] [--threads N]\n");
    return 2;
}

int info(const char* path) {
    Model model;
    if (!model.loadT3d(path, SKIP_PORTALS, SKIP_INVISIBLE, SKIP_TWO_SIDED, TEXTURE_SCALE)) return 1;  // message shown
    const unsigned polygons = model.stream(4).nValues;  // the loader's per-polygon normals
    const unsigned loadedTriangles = model.indexCount / 3;

    BspTree bsp;
    if (!processLevel(model, bsp)) {
        std::fprintf(stderr, "Error: \"%s\" has no positions or texture coordinates\n", path);
        return 1;
    }
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    model.getBoundingBox(0, lo, hi);
    DrawableView view;
    const bool drawable = model.prepareUpload(false, view);
    const unsigned vertices = drawable ? view.vertexCount : 0;
    const unsigned indexSize = drawable ? view.indexSize : 0;
    model.finishUpload(false);

    std::printf("map: %s\n", path);
    std::printf("polygons: %u\n", polygons);
    std::printf("triangles: %u loaded, %u after T-junction removal\n", loadedTriangles, model.indexCount / 3);
    std::printf("batches: %u\n", model.batchCount());
    for (unsigned b = 0; b < model.batchCount(); b++) {
        const Batch& batch = model.batch(b);
        std::printf("  batch %u: %u triangles from index %u, vertices %u..%u\n", b, batch.nIndices / 3,
                    batch.startIndex, batch.startVertex, batch.nVertices ? batch.startVertex + batch.nVertices - 1 : 0);
    }
    std::printf("vertices: %u after welding (%u-bit indices), %u streams of %u bytes per vertex\n", vertices,
                indexSize * 8, model.streamCount(), model.getVertexSize());
    std::printf("bounds: (%g, %g, %g) to (%g, %g, %g)\n", double(lo[0]), double(lo[1]), double(lo[2]), double(hi[0]),
                double(hi[1]), double(hi[2]));
    std::printf("bsp: %u nodes, depth %u\n", bsp.nodeCount(), bsp.depth());
    return 0;
}

int bake(const char* path, const char* outPath, int size, int threads) {
    Model model;
    if (!model.loadT3d(path, SKIP_PORTALS, SKIP_INVISIBLE, SKIP_TWO_SIDED, TEXTURE_SCALE)) return 1;  // message shown
    BspTree bsp;
    float lo[3], hi[3];
    if (!processLevel(model, bsp, threads) || !model.getBoundingBox(0, lo, hi)) {
        std::fprintf(stderr, "Error: \"%s\" has no positions or texture coordinates\n", path);
        return 1;
    }
    Image volume;
    if (!volume.allocate(R8, size, size, size, 1)) {
        std::fprintf(stderr, "Error: no memory for a %d^3 volume\n", size);
        return 1;
    }
    LightBakeOptions options;
    options.threads = threads;
    options.label = "Baking";
    bakeLevelLightMap(bsp, vec3(lo[0], lo[1], lo[2]), vec3(hi[0], hi[1], hi[2]), vec3(0, 0, 0), size, volume.pixels,
                      options);
    if (!volume.writeDds(outPath)) {
        std::fprintf(stderr, "Error: Couldn't write \"%s\"\n", outPath);
        return 1;
    }
    return 0;
}

// A whole positive number no larger than limit, or 0.
int positive(const char* text, int limit) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    return (end && *end == 0 && v > 0 && v <= limit) ? int(v) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "info") == 0) return info(argv[2]);
    if (argc >= 4 && std::strcmp(argv[1], "bake") == 0) {
        int size = 128, threads = 0;
        for (int i = 4; i < argc; i += 2) {
            const bool known = std::strcmp(argv[i], "--size") == 0 || std::strcmp(argv[i], "--threads") == 0;
            const int value = (known && i + 1 < argc) ? positive(argv[i + 1], argv[i][2] == 's' ? 1024 : 4096) : 0;
            if (value == 0) return usage();
            (argv[i][2] == 's' ? size : threads) = value;
        }
        return bake(argv[2], argv[3], size, threads);
    }
    return usage();
}
