// Level geometry benchmark. Every figure is a count or a ratio against a baseline measured in
// this run:
//  - segment queries: the BSP tree against brute force over all triangles, on the same random
//    segments through a generated corridor (blocked test, with and without the lastHit shortcut,
//    and the nearest hit);
//  - BSP build and T-junction removal on 1x, 4x and 16x the corridor: time relative to 1x next to
//    the polygon count relative to 1x, and the growth exponent log(time ratio) / log(count ratio).
#include "LevelMaps.h"
#include "level/BspTree.h"
#include "level/LevelProcessing.h"
#include "level/Model.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

const int BASE_SEGMENTS = 4;  // the 1x corridor

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Best of `runs` timings of f.
template <typename F>
double timeBest(int runs, F f) {
    double best = 1e30;
    for (int r = 0; r < runs; r++) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::fmin(best, seconds(t0, std::chrono::steady_clock::now()));
    }
    return best;
}

// Loads the corridor as the demo does, up to the point where the tree is built.
bool loadCorridor(int segments, Model& model) {
    TempFile file("bench" + std::to_string(segments), writeT3d(makeCorridor(segments), true));
    if (!model.loadT3d(file.path(), true, true, false, 256.0f)) return false;
    const float mirror[3] = {-1, 1, 1};
    model.scaleStream(0, mirror);
    model.removeStream(4);
    model.removeStream(3);
    model.removeStream(2);
    return model.buildTangentFrames(true);
}

struct Segment {
    vec3 p0, p1;
};

void segmentQueries(int scale, bool bakeLike) {
    Model model;
    if (!loadCorridor(BASE_SEGMENTS * scale, model)) return;
    BspTree tree;
    addModelTriangles(tree, model);
    const std::vector<BspTriangle> all(tree.triangles.data, tree.triangles.data + tree.triangles.count);
    tree.build(LEVEL_BSP_SPLIT_COST, LEVEL_BSP_BALANCE_COST, LEVEL_BSP_EPSILON);
    float lo[3], hi[3];
    model.getBoundingBox(0, lo, hi);

    // Bake-like: from random points of the bounding box to 32 points in a ball of radius 50
    // around a light in the middle of the corridor; otherwise to points in random directions
    // within 300 of them.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> ux(lo[0], hi[0]), uy(lo[1], hi[1]), uz(lo[2], hi[2]), off(-300, 300);
    std::uniform_real_distribution<float> unit(-1, 1);
    const vec3 light(0, 256, 0);
    std::vector<Segment> segments;
    const int origins = scale > 1 ? 500 : 2000;  // brute force on the large map is slow
    for (int i = 0; i < origins; i++) {
        const vec3 p0(ux(rng), uy(rng), uz(rng));
        for (int k = 0; k < 32; k++) {
            if (bakeLike) {
                vec3 o;
                do o = vec3(unit(rng), unit(rng), unit(rng));
                while (dot(o, o) > 1);
                segments.push_back({p0, light + o * 50});
            } else {
                segments.push_back({p0, p0 + vec3(off(rng), off(rng), off(rng))});
            }
        }
    }

    unsigned blockedBrute = 0, blockedTree = 0, blockedNoShortcut = 0, nearestTree = 0, nearestBrute = 0;
    const double brute = timeBest(3, [&] {
        blockedBrute = 0;
        for (const Segment& s : segments) {
            for (const BspTriangle& t : all) {
                if (t.intersects(s.p0, s.p1)) {
                    blockedBrute++;
                    break;
                }
            }
        }
    });
    const double withShortcut = timeBest(3, [&] {
        blockedTree = 0;
        for (const Segment& s : segments) blockedTree += tree.isSegmentBlocked(s.p0, s.p1);
    });
    const double withoutShortcut = timeBest(3, [&] {
        blockedNoShortcut = 0;
        for (const Segment& s : segments) {
            tree.lastHit = nullptr;
            blockedNoShortcut += tree.isSegmentBlocked(s.p0, s.p1);
        }
    });
    const double nearestBruteTime = timeBest(3, [&] {
        nearestBrute = 0;
        for (const Segment& s : segments) {
            // The nearest hit: every triangle must be tested.
            float best = 2;
            for (const BspTriangle& t : all) {
                const float denom = dot(vec3(t.plane.x, t.plane.y, t.plane.z), s.p0 - s.p1);
                if (denom != 0 && t.intersects(s.p0, s.p1)) best = std::fmin(best, planeDistance(t.plane, s.p0) / denom);
            }
            nearestBrute += best <= 1;
        }
    });
    const double nearestTreeTime = timeBest(3, [&] {
        nearestTree = 0;
        for (const Segment& s : segments) {
            vec3 at;
            const BspTriangle* tri = nullptr;
            nearestTree += tree.intersects(s.p0, s.p1, at, tri);
        }
    });

    std::printf("segment queries, %dx corridor, %s: %zu segments, %zu triangles, %u tree nodes (depth %u)\n", scale,
                bakeLike ? "towards a light (bake-like)" : "random directions", segments.size(), all.size(),
                tree.nodeCount(), tree.depth());
    std::printf("  blocked segments: brute force %u, tree %u, tree without lastHit %u\n", blockedBrute, blockedTree,
                blockedNoShortcut);
    std::printf("  isSegmentBlocked speed-up over brute force (first hit ends the search): %.1fx with lastHit, %.1fx without\n",
                brute / withShortcut, brute / withoutShortcut);
    std::printf("  intersects (nearest hit) speed-up over brute force over all triangles: %.1fx (hits %u vs %u)\n",
                nearestBruteTime / nearestTreeTime, nearestTree, nearestBrute);
}

void growth() {
    struct Row {
        int scale;
        unsigned polygons, triangles, nodes, depth, splitTriangles;
        double build, junctions;
    };
    std::vector<Row> rows;
    for (int scale : {1, 4, 16}) {
        Model model;
        if (!loadCorridor(BASE_SEGMENTS * scale, model)) return;
        Row row{scale, unsigned(makeCorridor(BASE_SEGMENTS * scale).size()), model.indexCount / 3, 0, 0, 0, 0, 0};
        const int runs = scale == 16 ? 1 : 3;
        row.build = timeBest(runs, [&] {
            BspTree tree;
            addModelTriangles(tree, model);
            tree.build(LEVEL_BSP_SPLIT_COST, LEVEL_BSP_BALANCE_COST, LEVEL_BSP_EPSILON);
            row.nodes = tree.nodeCount();
            row.depth = tree.depth();
        });
        row.junctions = 1e30;
        for (int r = 0; r < runs; r++) {
            Model copy;
            if (!loadCorridor(BASE_SEGMENTS * scale, copy)) return;
            const auto t0 = std::chrono::steady_clock::now();
            copy.removeTJunctions();
            row.junctions = std::fmin(row.junctions, seconds(t0, std::chrono::steady_clock::now()));
            row.splitTriangles = copy.indexCount / 3;
        }
        rows.push_back(row);
    }
    std::printf("\ngrowth with the corridor's size (ratios against 1x, exponent = log(time ratio) / log(polygon ratio)):\n");
    std::printf("  scale  polygons  triangles  after-split  bsp-nodes  depth  polygon-ratio  build-ratio  exponent  junction-ratio  exponent\n");
    for (const Row& r : rows) {
        const double n = double(r.polygons) / rows[0].polygons;
        const double b = r.build / rows[0].build, j = r.junctions / rows[0].junctions;
        std::printf("  %4dx  %8u  %9u  %11u  %9u  %5u  %13.1f  %11.1f  %8.2f  %14.1f  %8.2f\n", r.scale, r.polygons,
                    r.triangles, r.splitTriangles, r.nodes, r.depth, n, b, n > 1 ? std::log(b) / std::log(n) : 0.0, j,
                    n > 1 ? std::log(j) / std::log(n) : 0.0);
    }
}

}  // namespace

int main() {
    for (int scale : {1, 16}) {
        segmentQueries(scale, true);
        segmentQueries(scale, false);
    }
    growth();
    return 0;
}
