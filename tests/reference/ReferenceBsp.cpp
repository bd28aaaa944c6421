// The reference BSP tree build: BspNode::build without a splitter search, on this thread.
#include "tests/reference/ReferenceBsp.h"

#include "level/BspTree.h"

void buildBspTreeReference(BspTree& tree, int splitCost, int balanceCost, float epsilon) {
    delete tree.root;  // as build replaces a tree: the old nodes freed, the remembered hit forgotten
    tree.root = nullptr;
    tree.lastHit = nullptr;
    if (tree.triangles.count == 0) return;
    tree.root = new BspNode;
    tree.root->build(tree.triangles, splitCost, balanceCost, epsilon, nullptr);
}
