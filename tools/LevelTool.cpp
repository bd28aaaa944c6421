// velmo-level: inspects T3D level maps the way the demo processes them.
//
//   velmo-level info MAP.t3d
//
// Loads the map (skipping portals and invisible polygons, texture scale 256, as the demo does),
// mirrors it, builds flat tangent frames, the collision BSP tree and removes T-junctions, then
// prints the counts before and after, the welded vertex count of the drawable mesh, the bounding
// box and the tree's size. An unreadable map or one without polygons gives a one-line message on
// stderr and exit code 1; a wrong command line gives the usage and exit code 2.
#include "level/BspTree.h"
#include "level/LevelProcessing.h"
#include "level/Model.h"

#include <cstdio>
#include <cstring>

namespace {

const bool SKIP_PORTALS = true;
const bool SKIP_INVISIBLE = true;
const bool SKIP_TWO_SIDED = false;
const float TEXTURE_SCALE = 256.0f;

int usage() {
    std::fprintf(stderr, "usage: velmo-level info MAP.t3d\n");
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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "info") == 0) return info(argv[2]);
    return usage();
}
