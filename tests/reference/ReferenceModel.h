// The reference weld and T-junction removal, for the tests and benchmarks only (they do not ship).
#pragma once

class Model;

// Welds exactly equal values of the stream at position through a k-d tree, one value after the
// other: Model::optimizeStream must give the same numbers and bits. The tree degenerates into a
// list on sorted values. Outside the array: nothing.
void optimizeStreamReference(Model& model, int position);
// Splits at junctions by testing every edge against every position and regroups with quickSort:
// Model::removeTJunctions must give the same triangles, order and bits wherever this ends.
void removeTJunctionsReference(Model& model);
