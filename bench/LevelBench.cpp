// Level geometry benchmark. Every figure is a count or a ratio against a baseline measured in
// this run:
//  - segment queries: the BSP tree against brute force over all triangles, on the same random
//    segments through a generated corridor (blocked test, with and without the lastHit shortcut,
//    and the nearest hit);
//  - BSP build and T-junction removal on 1x, 4x and 16x the corridor: time relative to 1x next to
//    the polygon count relative to 1x, and the growth exponent log(time ratio) / log(count ratio);
//  - the staged hard levels (build/bench/levels): the tree build and the T-junction removal against
//    the reference algorithms, medians of alternated pairs, with the outputs compared bit for bit;
//  - a grid of coplanar floor tiles, whose tree is a chain as long as its triangle count: the
//    build against the reference build, which scores every node of the chain;
//  - phases MAP...: where a level's loading and processing spends its time, step by step as the
//    level-asset loader goes, on one thread and on all, medians of alternated runs, each step's
//    share of the whole;
//  - hash MAP...: a checksum of each map's processed level (streams, batches, tree) on one thread
//    and on all, and of generated corridors and rooms, to compare builds of the processing.
#include "LevelMaps.h"
#include "level/BspTree.h"
#include "tests/reference/ReferenceBsp.h"
#include "tests/reference/ReferenceModel.h"
#include "level/LevelAsset.h"
#include "level/LevelProcessing.h"
#include "level/LightMapCache.h"
#include "level/T3dMap.h"
#include "level/Model.h"
#include "level/WorkerPool.h"
#include "util/FileRead.h"
#include "util/Tokenizer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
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
// With tilted, the positions are turned about two axes, so that the planes of coplanar
// triangles no longer come out with the same bits and every candidate splitter is scored.
bool loadCorridor(int segments, Model& model, bool tilted = false) {
    TempFile file("bench" + std::to_string(segments), writeT3d(makeCorridor(segments), true));
    if (!model.loadT3d(file.path(), true, true, false, 256.0f)) return false;
    const float mirror[3] = {-1, 1, 1};
    model.scaleStream(0, mirror);
    if (tilted) {
        const Stream& s = model.stream(0);
        const float cy = std::cos(0.37f), sy = std::sin(0.37f), cx = std::cos(0.21f), sx = std::sin(0.21f);
        for (unsigned i = 0; i < s.nValues; i++) {
            float* p = s.data + size_t(i) * s.nComponents;
            const float x = cy * p[0] + sy * p[2], z = -sy * p[0] + cy * p[2];
            p[0] = x;
            p[2] = sx * p[1] + cx * z;
            p[1] = cx * p[1] - sx * z;
        }
    }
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

// Whether two trees have the same shape and the same triangles bit for bit.
bool sameTree(const BspNode* a, const BspNode* b) {
    // Walked with a stack of its own: a tree can be as deep as its node count.
    std::vector<std::pair<const BspNode*, const BspNode*>> stack{{a, b}};
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        if (!x || !y) {
            if (x != y) return false;
            continue;
        }
        if (std::memcmp(&x->triangle, &y->triangle, sizeof(BspTriangle)) != 0) return false;
        stack.push_back({x->back, y->back});
        stack.push_back({x->front, y->front});
    }
    return true;
}

// Whether two models hold the same streams, batches and index count bit for bit.
bool sameModel(const Model& a, const Model& b) {
    if (a.indexCount != b.indexCount || a.streamCount() != b.streamCount() || a.batchCount() != b.batchCount()) return false;
    for (int s = 0; s < int(a.streamCount()); s++) {
        const Stream &x = a.stream(s), &y = b.stream(s);
        if (x.nValues != y.nValues || x.nComponents != y.nComponents ||
            std::memcmp(x.data, y.data, size_t(x.nValues) * x.nComponents * sizeof(float)) != 0 ||
            std::memcmp(x.indices, y.indices, size_t(a.indexCount) * sizeof(unsigned)) != 0) {
            return false;
        }
    }
    for (int k = 0; k < int(a.batchCount()); k++) {
        if (std::memcmp(&a.batch(k), &b.batch(k), sizeof(Batch)) != 0) return false;
    }
    return true;
}

// One way of processing: the tree build and the junction removal, timed on a corridor.
struct Timing {
    double build = 0, junctions = 0;
};

// Times the reference (old) or the fast processing of the corridor and keeps its results.
Timing processCorridor(int segments, bool reference, int threads, int runs, BspTree& tree, Model& junctionModel,
                       bool tilted = false) {
    Timing best{1e30, 1e30};
    for (int r = 0; r < runs; r++) {
        Model model;
        if (!loadCorridor(segments, model, tilted)) return best;
        BspTree t;
        addModelTriangles(t, model);
        const auto t0 = std::chrono::steady_clock::now();
        if (reference) {
            buildBspTreeReference(t, LEVEL_BSP_SPLIT_COST, LEVEL_BSP_BALANCE_COST, LEVEL_BSP_EPSILON);
        } else {
            t.build(LEVEL_BSP_SPLIT_COST, LEVEL_BSP_BALANCE_COST, LEVEL_BSP_EPSILON, threads);
        }
        const auto t1 = std::chrono::steady_clock::now();
        if (reference) {
            removeTJunctionsReference(model);
        } else {
            model.removeTJunctions();
        }
        const auto t2 = std::chrono::steady_clock::now();
        best.build = std::fmin(best.build, seconds(t0, t1));
        best.junctions = std::fmin(best.junctions, seconds(t1, t2));
        if (r + 1 == runs) {
            delete tree.root;
            tree.root = t.root;  // the last run's tree and model are the results compared
            t.root = nullptr;
            junctionModel.clear();
            for (unsigned s = 0; s < model.streamCount(); s++) {
                const Stream& st = model.stream(int(s));
                float* data = new float[size_t(st.nValues) * st.nComponents];
                std::memcpy(data, st.data, size_t(st.nValues) * st.nComponents * sizeof(float));
                unsigned* indices = new unsigned[model.indexCount];
                std::memcpy(indices, st.indices, size_t(model.indexCount) * sizeof(unsigned));
                junctionModel.indexCount = model.indexCount;
                junctionModel.addStream(st.type, int(st.nComponents), int(st.nValues), data, indices, st.optimized);
            }
            for (unsigned k = 0; k < model.batchCount(); k++) junctionModel.batches.append(model.batch(int(k)));
        }
    }
    return best;
}

double exponent(double timeRatio, double sizeRatio) { return sizeRatio > 1 ? std::log(timeRatio) / std::log(sizeRatio) : 0.0; }

void growth() {
    const int threads = levelThreadCount();
    struct Row {
        int scale;
        unsigned polygons, triangles, splitTriangles, nodes, depth;
        Timing old, fast, fastOneThread;
        bool sameTree, sameModel, sameOneThread;
    };
    std::vector<Row> rows;
    for (int scale : {1, 4, 16}) {
        const int segments = BASE_SEGMENTS * scale;
        Row row{};
        row.scale = scale;
        row.polygons = unsigned(makeCorridor(segments).size());
        const int runs = scale == 16 ? 1 : 3;
        BspTree oldTree, fastTree, oneTree;
        Model oldModel, fastModel, oneModel;
        row.old = processCorridor(segments, true, 0, runs, oldTree, oldModel);
        row.fast = processCorridor(segments, false, threads, runs * 3, fastTree, fastModel);
        row.fastOneThread = processCorridor(segments, false, 1, runs * 3, oneTree, oneModel);
        Model loaded;
        loadCorridor(segments, loaded);
        row.triangles = loaded.indexCount / 3;
        row.splitTriangles = fastModel.indexCount / 3;
        row.nodes = fastTree.nodeCount();
        row.depth = fastTree.depth();
        row.sameTree = sameTree(oldTree.root, fastTree.root);
        row.sameOneThread = sameTree(oldTree.root, oneTree.root) && sameModel(oldModel, oneModel);
        row.sameModel = sameModel(oldModel, fastModel);
        rows.push_back(row);
    }

    std::printf("\nlevel processing against the corridor's size, old (reference) and new code, %d threads\n", threads);
    std::printf("(time ratios against the old code at 1x; exponent = log(time ratio) / log(polygon ratio) from 1x)\n");
    std::printf("  scale  polygons  triangles  after-split  bsp-nodes  depth  | build: old  exp   new  exp  1-thread  | junctions: old  exp   new  exp  | identical\n");
    const Row& base = rows[0];
    for (const Row& r : rows) {
        const double n = double(r.polygons) / base.polygons;
        auto ratio = [](double t, double b) { return t / b; };
        const double bo = ratio(r.old.build, base.old.build), bn = ratio(r.fast.build, base.old.build);
        const double bnx = ratio(r.fast.build, base.fast.build), b1 = ratio(r.fastOneThread.build, base.old.build);
        const double jo = ratio(r.old.junctions, base.old.junctions), jn = ratio(r.fast.junctions, base.old.junctions);
        const double jnx = ratio(r.fast.junctions, base.fast.junctions);
        std::printf("  %4dx  %8u  %9u  %11u  %9u  %5u  | %10.2f %4.2f %5.2f %4.2f %9.2f  | %14.2f %4.2f %5.2f %4.2f  | %s\n",
                    r.scale, r.polygons, r.triangles, r.splitTriangles, r.nodes, r.depth, bo, exponent(bo, n), bn,
                    exponent(bnx, n), b1, jo, exponent(jo, n), jn, exponent(jnx, n),
                    r.sameTree && r.sameModel && r.sameOneThread ? "yes" : "NO");
    }
    const Row& big = rows.back();
    std::printf("at 16x: tree build %.1fx faster than the old code on %d threads (%.1fx on 1 thread), "
                "T-junction removal %.1fx faster\n",
                big.old.build / big.fast.build, threads, big.old.build / big.fastOneThread.build,
                big.old.junctions / big.fast.junctions);
    std::printf("output identical to the old code's (tree bit for bit; streams, indices and batches bit for bit; also on 1 thread): %s\n",
                big.sameTree && big.sameModel && big.sameOneThread ? "yes" : "NO");
}

// The tree build on all threads against one, on the tilted 16x corridor where no two candidates
// share a plane's bits.
void threadScaling() {
    const int threads = levelThreadCount(), segments = BASE_SEGMENTS * 16;
    BspTree oldTree, oneTree, allTree;
    Model oldModel, oneModel, allModel;
    const Timing old = processCorridor(segments, true, 0, 1, oldTree, oldModel, true);
    const Timing one = processCorridor(segments, false, 1, 3, oneTree, oneModel, true);
    const Timing all = processCorridor(segments, false, threads, 3, allTree, allModel, true);
    std::printf("\ntree build on the 16x corridor tilted (every candidate plane distinct), %d threads:\n", threads);
    std::printf("  new code %.1fx faster than the old on 1 thread, %.1fx on %d threads (%.1fx from the threads); "
                "identical: %s\n",
                old.build / one.build, old.build / all.build, threads, one.build / all.build,
                sameTree(oldTree.root, oneTree.root) && sameTree(oldTree.root, allTree.root) ? "yes" : "NO");
}

// Welding 65,536 ascending values, where the old k-d tree is a list, and random ones.
void welding() {
    const unsigned n = 65536;
    std::printf("\nwelding %u values (one component each), old (reference) against new:\n", n);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> pick(0, int(n / 4));
    for (int kind = 0; kind < 2; kind++) {
        std::vector<float> values(n);
        for (unsigned i = 0; i < n; i++) values[i] = kind == 0 ? float(i) : float(pick(rng));
        double times[2];
        Model results[2];
        for (int old = 0; old < 2; old++) {
            Model& m = results[old];
            float* data = new float[n];
            std::memcpy(data, values.data(), n * sizeof(float));
            m.indexCount = n;
            m.addStream(ATTR_VERTEX, 1, int(n), data, nullptr, false);
            const auto t0 = std::chrono::steady_clock::now();
            if (old) {
                optimizeStreamReference(m, 0);
            } else {
                m.optimizeStream(0);
            }
            times[old] = seconds(t0, std::chrono::steady_clock::now());
        }
        std::printf("  %-28s new %.0fx faster than old (%u distinct), identical: %s\n",
                    kind == 0 ? "ascending (sorted) values:" : "random values, many repeats:", times[1] / times[0],
                    results[0].stream(0).nValues, sameModel(results[0], results[1]) ? "yes" : "NO");
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A staged level loaded and prepared as the demo does up to the tree build (mirror, flat frames).
bool loadStagedLevel(const std::string& path, Model& model) {
    return model.loadT3d(path.c_str(), true, true, false, 256.0f) && prepareLevelStreams(model);
}

// The hard levels: fast processing against the reference, pair by pair (reference, fast, in
// turn), the medians of the pairs' ratios; the outputs of the last pair are compared.
void hardLevels(const char* dir, int pairs) {
    const int threads = levelThreadCount();
    std::printf("\nstaged levels, tree build (%d threads and 1) and T-junction removal against the reference algorithms,\n"
                "median of %d alternated pairs (ratio = reference time / new time):\n", threads, pairs);
    std::printf("  level     triangles  after-split | build ref s  new s  ratio  1-thread ratio | junctions ref s  new s  ratio | identical\n");
    for (const char* name : {"Hard1", "Hard4", "Hard16"}) {
        const std::string path = std::string(dir) + "/" + name + ".t3d";
        Model probe;
        if (!loadStagedLevel(path, probe)) {
            std::printf("  %-8s  (not staged: %s)\n", name, path.c_str());
            continue;
        }
        // The reference tree build scores every candidate of every node and the reference removal
        // tests every edge against every position: on the 16x level they take minutes, so there
        // only the new code is timed (its tree on all threads against one thread).
        const bool referenceTree = probe.indexCount / 3 < 40000;
        std::vector<double> refBuild, newBuild, oneBuild, refJunctions, newJunctions, buildRatio, oneRatio, junctionRatio;
        bool identical = true;
        unsigned after = 0;
        for (int p = 0; p < pairs; p++) {
            Model ref, fast, one;
            BspTree refTree, fastTree, oneTree;
            for (Model* m : {&ref, &fast, &one}) loadStagedLevel(path, *m);
            addModelTriangles(refTree, ref);
            addModelTriangles(fastTree, fast);
            addModelTriangles(oneTree, one);
            auto t0 = std::chrono::steady_clock::now();
            if (referenceTree) buildBspTreeReference(refTree, LEVEL_BSP_SPLIT_COST, LEVEL_BSP_BALANCE_COST, LEVEL_BSP_EPSILON);
            auto t1 = std::chrono::steady_clock::now();
            if (referenceTree) removeTJunctionsReference(ref);
            auto t2 = std::chrono::steady_clock::now();
            fastTree.build(LEVEL_BSP_SPLIT_COST, LEVEL_BSP_BALANCE_COST, LEVEL_BSP_EPSILON, threads);
            auto t3 = std::chrono::steady_clock::now();
            fast.removeTJunctions();
            auto t4 = std::chrono::steady_clock::now();
            oneTree.build(LEVEL_BSP_SPLIT_COST, LEVEL_BSP_BALANCE_COST, LEVEL_BSP_EPSILON, 1);
            auto t5 = std::chrono::steady_clock::now();
            newBuild.push_back(seconds(t2, t3));
            newJunctions.push_back(seconds(t3, t4));
            oneBuild.push_back(seconds(t4, t5));
            if (referenceTree) {
                refBuild.push_back(seconds(t0, t1));
                buildRatio.push_back(seconds(t0, t1) / seconds(t2, t3));
                oneRatio.push_back(seconds(t0, t1) / seconds(t4, t5));
                identical = identical && sameTree(refTree.root, fastTree.root) && sameTree(refTree.root, oneTree.root);
            } else {
                identical = identical && sameTree(fastTree.root, oneTree.root);
            }
            if (referenceTree) {
                refJunctions.push_back(seconds(t1, t2));
                junctionRatio.push_back(seconds(t1, t2) / seconds(t3, t4));
                identical = identical && sameModel(ref, fast);
            }
            after = fast.indexCount / 3;
        }
        if (referenceTree) {
            std::printf("  %-8s  %9u  %11u | %11.3f %6.3f %6.1fx %14.1fx | %15.3f %6.3f %5.1fx | %s\n", name,
                        probe.indexCount / 3, after, median(refBuild), median(newBuild), median(buildRatio),
                        median(oneRatio), median(refJunctions), median(newJunctions), median(junctionRatio),
                        identical ? "yes" : "NO");
        } else {
            std::printf("  %-8s  %9u  %11u | %11s %6.3f %7s %15s | %15s %6.3f %6s | %s (the tree on %d threads = on 1, "
                        "which takes %.1fx as long)\n",
                        name, probe.indexCount / 3, after, "-", median(newBuild), "-", "-", "-", median(newJunctions), "-",
                        identical ? "yes" : "NO", threads, median(oneBuild) / median(newBuild));
        }
    }
}

// K x K floor tiles at one height (two triangles each): every candidate splitter ties, the tree is
// a chain, and the reference build scores every candidate of every node of it again (the cube of
// the triangle count, so the sizes stay small here; the new build is linear in them).
void coplanarGrid(int pairs) {
    std::printf("\ncoplanar floor grid, tree build against the reference build (median of %d alternated pairs):\n", pairs);
    std::printf("  triangles | reference s   new s   ratio | depth | identical\n");
    for (int k : {8, 16, 24}) {
        std::vector<double> ref, fast, ratio;
        bool identical = true;
        unsigned depth = 0;
        for (int p = 0; p < pairs; p++) {
            BspTree a, b;
            for (BspTree* t : {&a, &b}) {
                for (int i = 0; i < k; i++) {
                    for (int j = 0; j < k; j++) {
                        const vec3 o(16 * float(i), 32, 16 * float(j));
                        t->addTriangle(o, o + vec3(0, 0, 16), o + vec3(16, 0, 0), 0);
                        t->addTriangle(o + vec3(16, 0, 0), o + vec3(0, 0, 16), o + vec3(16, 0, 16), 0);
                    }
                }
            }
            const auto t0 = std::chrono::steady_clock::now();
            buildBspTreeReference(a, LEVEL_BSP_SPLIT_COST, LEVEL_BSP_BALANCE_COST, LEVEL_BSP_EPSILON);
            const auto t1 = std::chrono::steady_clock::now();
            b.build(LEVEL_BSP_SPLIT_COST, LEVEL_BSP_BALANCE_COST, LEVEL_BSP_EPSILON);
            const auto t2 = std::chrono::steady_clock::now();
            ref.push_back(seconds(t0, t1));
            fast.push_back(seconds(t1, t2));
            ratio.push_back(seconds(t0, t1) / seconds(t1, t2));
            identical = identical && sameTree(a.root, b.root);
            depth = b.depth();
        }
        std::printf("  %9d | %11.4f %7.4f %6.0fx | %5u | %s\n", 2 * k * k, median(ref), median(fast), median(ratio), depth,
                    identical ? "yes" : "NO");
    }
}


// The steps of loading a level as loadLevelAssetText takes them, timed one by one.
enum Phase {
    PHASE_READ, PHASE_PARSE, PHASE_MODEL, PHASE_STREAMS, PHASE_FRAMES, PHASE_TRIANGLES, PHASE_TREE, PHASE_WELD,
    PHASE_JUNCTIONS, PHASE_REST, PHASE_PROCESS, PHASE_COUNT
};
const char* const PHASE_NAMES[PHASE_COUNT] = {
    "read the file", "T3D parse and CSG", "model streams and batches", "mirror, loader frames dropped",
    "tangent frames", "tree's triangle list", "BSP tree build", "position weld", "T-junction removal",
    "bounds, light, cache name", "(processLevel as the demo runs it)"};
// The steps that add up to the whole; the last one times the processing again in one call.
const int PHASE_STEPS = PHASE_PROCESS;

// One load of the map, step by step; false when it could not be loaded.
bool timePhases(const char* path, int threads, double out[PHASE_COUNT]) {
    auto t = std::chrono::steady_clock::now();
    auto lap = [&](Phase p) {
        const auto n = std::chrono::steady_clock::now();
        out[p] = seconds(t, n);
        t = n;
    };
    std::string bytes;
    if (!readWholeFile(path, bytes, TOKENIZER_MAX_BYTES)) return false;
    lap(PHASE_READ);
    // As the loader does: on more than one thread the bytes' hash for the cache name is made on a
    // thread of its own from here on, and waited for at the end.
    std::uint64_t bytesHash = 0;
    struct Joined {
        std::thread thread;
        ~Joined() {
            if (thread.joinable()) thread.join();
        }
    } hashing;
    if (threads > 1) hashing.thread = std::thread([&] { bytesHash = mapBytesHash(bytes); });
    {
        std::vector<T3dPolygon> polygons;
        T3dLevelInfo parsed;
        if (!readT3dLevelText(path, bytes, T3dLoadOptions(), polygons, parsed)) return false;
    }
    lap(PHASE_PARSE);
    Model model;
    T3dLevelInfo info;
    t = std::chrono::steady_clock::now();
    if (!loadT3dLevelText(model, path, bytes, T3dLoadOptions(), info)) return false;
    lap(PHASE_MODEL);
    out[PHASE_MODEL] = std::max(0.0, out[PHASE_MODEL] - out[PHASE_PARSE]);  // the parse is timed above
    const float mirror[3] = {-1, 1, 1};
    model.scaleStream(0, mirror);
    model.removeStream(4);
    model.removeStream(3);
    model.removeStream(2);
    lap(PHASE_STREAMS);
    if (!model.buildTangentFrames(true, threads)) return false;
    lap(PHASE_FRAMES);
    BspTree bsp;
    const std::vector<bool>& solid = info.batchBlocks;
    if (std::find(solid.begin(), solid.end(), false) != solid.end()) addModelTriangles(bsp, model, solid, threads);
    else addModelTriangles(bsp, model, threads);
    lap(PHASE_TRIANGLES);
    bsp.build(LEVEL_BSP_SPLIT_COST, LEVEL_BSP_BALANCE_COST, LEVEL_BSP_EPSILON, threads);
    lap(PHASE_TREE);
    model.optimizeStream(model.findStream(ATTR_VERTEX, 0));
    lap(PHASE_WELD);
    model.removeTJunctions(nullptr, threads);
    model.makeTypesGeneric(true);
    lap(PHASE_JUNCTIONS);
    float lo[3], hi[3];
    model.getBoundingBox(0, lo, hi);
    const vec3 light = chooseLevelLight(bsp, info.placements, nullptr, path);
    if (hashing.thread.joinable()) hashing.thread.join();
    else bytesHash = mapBytesHash(bytes);
    const std::string name = lightMapCacheNameOfHash(path, bytesHash, light);
    lap(PHASE_REST);
    Model again;
    BspTree againTree;
    if (!loadT3dLevelText(again, path, bytes, T3dLoadOptions(), info)) return false;
    LevelProcessingOptions processing;
    processing.threads = threads;
    processing.progress = false;
    processing.warnings = false;
    if (std::find(solid.begin(), solid.end(), false) != solid.end()) processing.batchesInTree = &solid;
    std::string error;
    t = std::chrono::steady_clock::now();
    if (processLevel(again, againTree, path, processing, error) != LEVEL_PROCESSED) return false;
    lap(PHASE_PROCESS);
    return !name.empty();
}

void phases(const std::vector<std::string>& maps, int threads, int pairs) {
    std::printf("\nwhere loading a level spends its time (seconds, median of %d alternated runs on 1 and %d threads;\n"
                "share = the step's part of its column's total):\n", pairs, threads);
    for (const std::string& map : maps) {
        std::vector<double> times[2][PHASE_COUNT], totals[2];
        bool ok = true;
        for (int p = 0; p < pairs && ok; p++) {
            for (int k = 0; k < 2 && ok; k++) {
                double t[PHASE_COUNT] = {};
                ok = timePhases(map.c_str(), k == 0 ? 1 : threads, t);
                double total = 0;
                for (int i = 0; i < PHASE_COUNT; i++) {
                    times[k][i].push_back(t[i]);
                    if (i < PHASE_STEPS) total += t[i];
                }
                totals[k].push_back(total);
            }
        }
        if (!ok) {
            std::printf("  %s: could not be loaded\n", map.c_str());
            continue;
        }
        const double whole[2] = {median(totals[0]), median(totals[1])};
        std::printf("  %s\n  %-32s %9s %6s %9s %6s\n", map.c_str(), "step", "1 thread", "share", "all", "share");
        for (int i = 0; i < PHASE_COUNT; i++) {
            if (i == PHASE_STEPS) std::printf("  %-32s %9.4f %6s %9.4f\n", "whole (median of the totals)", whole[0], "", whole[1]);
            const double a = median(times[0][i]), b = median(times[1][i]);
            std::printf("  %-32s %9.4f %5.1f%% %9.4f %5.1f%%\n", PHASE_NAMES[i], a, 100 * a / whole[0], b,
                        100 * b / whole[1]);
        }
    }
}

// FNV-1a over bytes, chained.
uint64_t fnv(uint64_t h, const void* data, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 0x100000001b3ull;
    return h;
}

// The processed level's checksum: every stream (values and indices), the batches and the tree in
// preorder with a mark for each missing child.
uint64_t processedHash(const Model& model, const BspTree& bsp) {
    uint64_t h = 0xcbf29ce484222325ull;
    h = fnv(h, &model.indexCount, sizeof model.indexCount);
    for (unsigned s = 0; s < model.streamCount(); s++) {
        const Stream& st = model.stream(int(s));
        h = fnv(h, &st.nValues, sizeof st.nValues);
        h = fnv(h, &st.nComponents, sizeof st.nComponents);
        h = fnv(h, &st.type, sizeof st.type);
        h = fnv(h, st.data, size_t(st.nValues) * st.nComponents * sizeof(float));
        h = fnv(h, st.indices, size_t(model.indexCount) * sizeof(unsigned));
    }
    for (unsigned b = 0; b < model.batchCount(); b++) h = fnv(h, &model.batch(int(b)), 2 * sizeof(unsigned));
    std::vector<const BspNode*> stack{bsp.root};
    while (!stack.empty()) {
        const BspNode* n = stack.back();
        stack.pop_back();
        const unsigned char mark = n ? 1 : 0;
        h = fnv(h, &mark, 1);
        if (!n) continue;
        h = fnv(h, &n->triangle, sizeof n->triangle);
        stack.push_back(n->back);
        stack.push_back(n->front);
    }
    return h;
}

// The map loaded as the demo loads it, on `threads` threads; its checksum, or 0.
uint64_t hashOfMap(const char* path, int threads, unsigned& triangles, unsigned& nodes) {
    Model model;
    BspTree bsp;
    LevelAssetInfo info;
    if (loadLevelAsset(path, path, T3dLoadOptions(), model, bsp, info, threads) != LEVEL_ASSET_LOADED) return 0;
    triangles = model.indexCount / 3;
    nodes = bsp.nodeCount();
    return processedHash(model, bsp);
}

void hashes(std::vector<std::string> maps) {
    const int threads = levelThreadCount();
    std::vector<std::unique_ptr<TempFile>> generated;
    std::vector<std::string> names = maps;
    for (int segments : {1, 4, 16, 64}) {
        generated.push_back(std::make_unique<TempFile>("hash" + std::to_string(segments), writeT3d(makeCorridor(segments), true)));
        maps.push_back(generated.back()->path());
        names.push_back("corridor of " + std::to_string(segments) + " segments");
    }
    for (unsigned seed = 1; seed <= 24; seed++) {
        generated.push_back(std::make_unique<TempFile>("room" + std::to_string(seed),
                                                       writeT3d(makeRandomRoom(seed, int(seed % 9)), true)));
        maps.push_back(generated.back()->path());
        names.push_back("random room " + std::to_string(seed));
    }
    std::printf("\nprocessed levels' checksums (streams, batches, tree), on 1 and %d threads:\n", threads);
    for (size_t i = 0; i < maps.size(); i++) {
        unsigned triangles = 0, nodes = 0;
        const uint64_t one = hashOfMap(maps[i].c_str(), 1, triangles, nodes);
        const uint64_t all = hashOfMap(maps[i].c_str(), threads, triangles, nodes);
        std::printf("  %016llx %s  %7u triangles %7u nodes  %s\n", (unsigned long long)one,
                    one == all ? "same on all threads" : "DIFFERS on all threads", triangles, nodes, names[i].c_str());
    }
}
}  // namespace

// level_bench [queries|processing|welding|hard|grid]: one part, or all of them;
// level_bench phases [--threads N] [--pairs P] MAP...; level_bench hash [MAP...].
int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    if (only == "phases" || only == "hash") {
        int threads = levelThreadCount(), pairs = 5;
        std::vector<std::string> maps;
        for (int i = 2; i < argc; i++) {
            if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::atoi(argv[++i]);
            else if (std::strcmp(argv[i], "--pairs") == 0 && i + 1 < argc) pairs = std::atoi(argv[++i]);
            else maps.push_back(argv[i]);
        }
        if (only == "hash") {
            hashes(maps);
        } else {
            phases(maps, threads < 1 ? 1 : threads, pairs < 1 ? 1 : pairs);
        }
        return 0;
    }
    if (only.empty() || only == "queries") {
        for (int scale : {1, 16}) {
            segmentQueries(scale, true);
            segmentQueries(scale, false);
        }
    }
    if (only.empty() || only == "processing") {
        growth();
        threadScaling();
    }
    if (only.empty() || only == "welding") welding();
    if (only.empty() || only == "hard") hardLevels(VELMO_BENCH_LEVEL_DIR, 5);
    if (only.empty() || only == "grid") coplanarGrid(5);
    return 0;
}
