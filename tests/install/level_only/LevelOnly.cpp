// Loads a map given on the command line and processes it as the demo does, with nothing but the
// installed level library.
#include "level/LevelProcessing.h"
#include "level/BspTree.h"
#include "level/Model.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    Model model;
    BspTree tree;
    if (!model.loadT3d(argv[1], true, true, false, 256.0f) || !processLevel(model, tree)) return 1;
    std::printf("triangles: %u\n", model.indexCount / 3);
    return 0;
}
