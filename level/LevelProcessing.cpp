#include "level/LevelProcessing.h"

#include "level/BspTree.h"
#include "level/Model.h"

void addModelTriangles(BspTree& bsp, const Model& model) {
    const int v = model.findStream(ATTR_VERTEX, 0);
    if (v < 0) return;
    const Stream& s = model.stream(v);
    auto corner = [&](unsigned i) {
        const float* p = s.data + size_t(s.indices[i]) * s.nComponents;
        return vec3(p[0], p[1], p[2]);
    };
    for (unsigned i = 0; i + 2 < model.indexCount; i += 3) bsp.addTriangle(corner(i), corner(i + 1), corner(i + 2), 0);
}

bool processLevel(Model& model, BspTree& bsp, int threads) {
    const float mirror[3] = {-1, 1, 1};
    model.scaleStream(0, mirror);
    model.removeStream(4);
    model.removeStream(3);
    model.removeStream(2);
    if (!model.buildTangentFrames(true)) return false;
    addModelTriangles(bsp, model);
    bsp.build(LEVEL_BSP_SPLIT_COST, LEVEL_BSP_BALANCE_COST, LEVEL_BSP_EPSILON, threads);
    model.removeTJunctions();
    model.makeTypesGeneric(true);
    return true;
}
