// The reference of the BSP tree build, for the tests and benchmarks only (it does not ship).
#pragma once

class BspTree;

// Builds the tree from the added triangles by scoring every candidate splitter in full, one after
// the other, on this thread: the tree BspTree::build must give for every thread count. Replaces
// an earlier tree as build does.
void buildBspTreeReference(BspTree& tree, int splitCost, int balanceCost, float epsilon);
