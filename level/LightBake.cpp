#include "level/LightBake.h"

#include "level/BspTree.h"
#include "level/WorkerPool.h"
#include "util/CrtRandom.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#ifdef __SSE2__
#include <emmintrin.h>
#endif
// Eight-lane hit tests where the processor has AVX (chosen at run time; the build targets SSE2).
// Not on Windows: there GCC keeps the stack 16-byte aligned only, and a spilled 256-bit value
// would be stored misaligned (GCC bug 54412); the four-lane test gives the same bytes.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32)
#define VELMO_BAKE_AVX 1
#include <immintrin.h>
#else
#define VELMO_BAKE_AVX 0
#endif

namespace {

// The tree flattened for the bake. findHit is a pure function of the segment; only the
// remembered-hit shortcut in front of it depends on the order. All 255 segments of a voxel start
// at its sample, so they meet the nodes in the same order (the near side of a plane is the
// sample's side): one walk of the tree answers findHit for all of them at once, each segment
// leaving the walk at the node where findHit would return. Every value is computed with findHit's
// arithmetic, so each segment gets the very triangle findHit returns; the shortcut is then played
// in the serial order over those answers.
//
// At a node whose plane some segments cross, the walk tests the triangle only for the segments of
// bundles that come near it: every point findHit's test can accept lies, widened for rounding,
// inside a box around the triangle, and a bundle (the hull of the sample and its targets' box) that
// misses the box holds no segment the test passes. Those segments go on to the far side at once,
// as findHit's would after a failed test, so the answers are the same.
//
// Why the widening bounds findHit's arithmetic: with all coordinates at most S in size, a plane
// distance is off by at most a = 64 * 2^-24 * S (several times the worst case). Where a segment
// crosses a node's plane and its target is farther than 4a from the plane, the computed crossing
// parameter lies in [0, 1], so the point tested lies within rounding of the segment; the point is
// in the triangle's prism and within a few a of its plane, so within the triangle's corners,
// projected onto its plane, widened by 16a. Targets within 4a of a node's plane (a handful of
// node-target pairs, at most) are the exception: their segments are always tested there.
constexpr int K = LIGHT_SAMPLE_COUNT;
constexpr int KP = 256;  // padded row
constexpr int WORDS = KP / 64;

// A set of the voxel's segments, one bit each (BakeContext::bitOf numbers them).
struct SegmentSet {
    std::uint64_t w[WORDS] = {0, 0, 0, 0};

    bool any() const { return ((w[0] | w[1]) | (w[2] | w[3])) != 0; }
    void add(int k) { w[k >> 6] |= std::uint64_t(1) << (k & 63); }
    void remove(int k) { w[k >> 6] &= ~(std::uint64_t(1) << (k & 63)); }
    friend SegmentSet operator&(const SegmentSet& a, const SegmentSet& b) {
        SegmentSet s;
        for (int i = 0; i < WORDS; ++i) s.w[i] = a.w[i] & b.w[i];
        return s;
    }
    SegmentSet& operator|=(const SegmentSet& b) {
        for (int i = 0; i < WORDS; ++i) w[i] |= b.w[i];
        return *this;
    }
};

// An axis-aligned box, empty until a point is added.
struct Box {
    float lo[3] = {INFINITY, INFINITY, INFINITY};
    float hi[3] = {-INFINITY, -INFINITY, -INFINITY};

    void add(const vec3& p) {
        const float c[3] = {p.x, p.y, p.z};
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], c[i]);
            hi[i] = std::max(hi[i], c[i]);
        }
    }
    bool empty() const { return !(lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2]); }
};

// What the walk reads at every node it enters; the triangle's edges are read only where a segment
// crosses the plane.
struct FlatNode {
    vec4 plane;
    int front, back;            // -1: none
    SegmentSet crossFromFront;  // targets strictly behind the plane
    SegmentSet crossFromBack;   // targets strictly in front of the plane
};

// What the hit test reads.
struct FlatTriangle {
    float centre[3], half[3];  // the triangle's own hit box, widened (half < 0: never hit)
    vec4 edges[3];
    const BspTriangle* triangle;
};

inline float distanceTo(const vec4& plane, const vec3& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

// BspTriangle::intersects with its arithmetic, inlined.
inline bool intersects(const BspTriangle& t, const vec3& p0, const vec3& p1) {
    const vec3 e(p0.x - p1.x, p0.y - p1.y, p0.z - p1.z);
    const float denom = t.plane.x * e.x + t.plane.y * e.y + t.plane.z * e.z;
    if (denom == 0) return false;
    const float s = distanceTo(t.plane, p0) / denom;
    if (s < 0 || s > 1) return false;
    const vec3 x(p0.x - s * e.x, p0.y - s * e.y, p0.z - s * e.z);
    return !(distanceTo(t.edges[0], x) < 0) && !(distanceTo(t.edges[1], x) < 0) && !(distanceTo(t.edges[2], x) < 0);
}

bool isFinite(const vec4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

struct BakeContext {
    const BspTree* tree;
    std::vector<FlatNode> nodes;
    std::vector<FlatTriangle> triangles;
    std::vector<SegmentSet> nearPlane;       // [node]: targets within 4a of the node's plane
    vec3 min, extent, lightPos;
    vec3 targets[K];  // lightPos + offsets[k]
    // The walk numbers the segments by bit: bitOf[k] is segment k's bit, bitTarget[b] its target
    // (padding bits have none and are never set). Each word holds a cluster of nearby targets.
    int bitOf[K];
    int segmentOf[KP];  // the inverse (padding bits: 0)
    vec3 bitTarget[KP];
    alignas(16) float targetX[KP];  // bitTarget in rows, for the four-lane loops
    alignas(16) float targetY[KP];
    alignas(16) float targetZ[KP];
    float wordLo[WORDS][3], wordHi[WORDS][3];
    SegmentSet allSegments;
    bool avx;  // the eight-lane hit test runs here
    float coordinateLimit;  // S above: samples beyond it are tested against every triangle crossed
    float rounding;         // a above
    int size;
    float last;  // size - 1
};

float maxAbs(const vec3& p) { return std::max(std::fabs(p.x), std::max(std::fabs(p.y), std::fabs(p.z))); }

// The largest coordinate of any corner in the subtree.
float cornerLimit(const BspNode* node) {
    float m = 0;
    for (; node; node = node->front) {
        for (const vec3& c : node->triangle.corners) m = std::max(m, maxAbs(c));
        m = std::max(m, cornerLimit(node->back));
    }
    return m;
}

// The triangle's corners and their projections onto its plane, widened.
Box hitBox(const BspTriangle& t, float widen) {
    Box box;
    if (!isFinite(t.plane) || !isFinite(t.edges[0]) || !isFinite(t.edges[1]) || !isFinite(t.edges[2]))
        return box;  // NaN planes never pass the hit test
    const vec3 n(t.plane.x, t.plane.y, t.plane.z);
    for (const vec3& c : t.corners) {
        box.add(c);
        box.add(c - n * distanceTo(t.plane, c));
    }
    for (int i = 0; i < 3; ++i) {
        box.lo[i] -= widen;
        box.hi[i] += widen;
    }
    return box;
}

// A box as centre and half size, the half size grown by `grow` for the rounding of the centre;
// an empty box gets half sizes below 0.
void setCentreAndHalf(const Box& box, float grow, float centre[3], float half[3]) {
    for (int i = 0; i < 3; ++i) {
        centre[i] = box.empty() ? 0 : (box.lo[i] + box.hi[i]) * 0.5f;
        half[i] = box.empty() ? -1 : (box.hi[i] - box.lo[i]) * 0.5f + grow;
    }
}

// Copies the subtree into the context in preorder and returns its index.
int flatten(const BspNode* node, BakeContext& c) {
    if (!node) return -1;
    const int index = int(c.nodes.size());
    const BspTriangle& t = node->triangle;
    c.nodes.push_back(FlatNode{t.plane, -1, -1, SegmentSet(), SegmentSet()});
    FlatTriangle flat{{0, 0, 0}, {0, 0, 0}, {t.edges[0], t.edges[1], t.edges[2]}, &t};
    setCentreAndHalf(hitBox(t, 16 * c.rounding), c.rounding, flat.centre, flat.half);
    c.triangles.push_back(flat);
    SegmentSet front, back, near;
    for (int k = 0; k < K; ++k) {
        const int bit = c.bitOf[k];
        const float d1 = distanceTo(t.plane, c.targets[k]);
        if (!(d1 >= 0)) front.add(bit);  // findHit's test from the front side: d1 >= 0 stays
        if (!(d1 <= 0)) back.add(bit);
        if (std::fabs(d1) <= 4 * c.rounding) near.add(bit);
    }
    c.nodes.back().crossFromFront = front;
    c.nodes.back().crossFromBack = back;
    c.nearPlane.push_back(near);
    const int f = flatten(node->front, c);
    const int b = flatten(node->back, c);
    c.nodes[std::size_t(index)].front = f;
    c.nodes[std::size_t(index)].back = b;
    return index;
}

// The voxel's segments in four bundles, one per word of a SegmentSet (the targets are numbered so
// that each word holds a cluster of them), each seen along six axes: x, y, z, the direction d from
// the sample to its targets' centre and two axes across d. Along each axis every point of every
// segment of a bundle projects into [lo, hi] (slack for rounding included). Lane i is word i.
struct Bundle {
    static constexpr int AXES = 6;
    alignas(16) float vx[AXES][4];
    alignas(16) float vy[AXES][4];
    alignas(16) float vz[AXES][4];
    alignas(16) float ax[AXES][4];  // |v|, for a box's half size
    alignas(16) float ay[AXES][4];
    alignas(16) float az[AXES][4];
    alignas(16) float lo[AXES][4];
    alignas(16) float hi[AXES][4];
    bool skipping;  // false: the sample is too far out for the rounding bound, test every crossing

    void set(const BakeContext& c, const vec3& p0) {
        skipping = maxAbs(p0) <= c.coordinateLimit;
        const float p[3] = {p0.x, p0.y, p0.z};
        for (int w = 0; w < WORDS; ++w) {
            float tc[3], th[3], d[3];
            for (int i = 0; i < 3; ++i) {
                tc[i] = (c.wordLo[w][i] + c.wordHi[w][i]) * 0.5f;
                th[i] = (c.wordHi[w][i] - c.wordLo[w][i]) * 0.5f;
                d[i] = tc[i] - p[i];
            }
            // Two axes across d: d x (the coordinate axis least along d), and d x that.
            const int m = std::fabs(d[0]) <= std::fabs(d[1]) ? (std::fabs(d[0]) <= std::fabs(d[2]) ? 0 : 2)
                                                              : (std::fabs(d[1]) <= std::fabs(d[2]) ? 1 : 2);
            float e[3] = {0, 0, 0};
            e[m] = 1;
            const float a1[3] = {d[1] * e[2] - d[2] * e[1], d[2] * e[0] - d[0] * e[2], d[0] * e[1] - d[1] * e[0]};
            const float a2[3] = {d[1] * a1[2] - d[2] * a1[1], d[2] * a1[0] - d[0] * a1[2], d[0] * a1[1] - d[1] * a1[0]};
            const float axes[AXES][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {a1[0], a1[1], a1[2]}, {a2[0], a2[1], a2[2]}, {d[0], d[1], d[2]}};
            for (int a = 0; a < AXES; ++a) {
                const float* v = axes[a];
                const float l1 = std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]);
                const float atSample = v[0] * p[0] + v[1] * p[1] + v[2] * p[2];
                const float atTargets = v[0] * tc[0] + v[1] * tc[1] + v[2] * tc[2];
                const float spread = std::fabs(v[0]) * th[0] + std::fabs(v[1]) * th[1] + std::fabs(v[2]) * th[2];
                const float slack = l1 * 2 * c.rounding;
                lo[a][w] = std::min(atSample, atTargets - spread) - slack;
                hi[a][w] = std::max(atSample, atTargets + spread) + slack;
                vx[a][w] = v[0], vy[a][w] = v[1], vz[a][w] = v[2];
                ax[a][w] = std::fabs(v[0]), ay[a][w] = std::fabs(v[1]), az[a][w] = std::fabs(v[2]);
            }
        }
    }

    // Bit i set when the box lies outside bundle i along one of the axes.
    unsigned misses(const float* boxCentre, const float* boxHalf) const {
        if (boxHalf[0] < 0) return 15;
#ifdef __SSE2__
        const __m128 c0 = _mm_set1_ps(boxCentre[0]), c1 = _mm_set1_ps(boxCentre[1]), c2 = _mm_set1_ps(boxCentre[2]);
        const __m128 h0 = _mm_set1_ps(boxHalf[0]), h1 = _mm_set1_ps(boxHalf[1]), h2 = _mm_set1_ps(boxHalf[2]);
        __m128 out = _mm_setzero_ps();
        for (int a = 0; a < AXES; ++a) {
            const __m128 centre = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(vx[a]), c0), _mm_mul_ps(_mm_load_ps(vy[a]), c1)),
                                             _mm_mul_ps(_mm_load_ps(vz[a]), c2));
            const __m128 half = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(ax[a]), h0), _mm_mul_ps(_mm_load_ps(ay[a]), h1)),
                                           _mm_mul_ps(_mm_load_ps(az[a]), h2));
            out = _mm_or_ps(out, _mm_or_ps(_mm_cmpgt_ps(_mm_sub_ps(centre, half), _mm_load_ps(hi[a])),
                                           _mm_cmplt_ps(_mm_add_ps(centre, half), _mm_load_ps(lo[a]))));
        }
        return unsigned(_mm_movemask_ps(out));
#else
        unsigned out = 0;
        for (int w = 0; w < WORDS; ++w) {
            for (int a = 0; a < AXES; ++a) {
                const float centre = vx[a][w] * boxCentre[0] + vy[a][w] * boxCentre[1] + vz[a][w] * boxCentre[2];
                const float half = ax[a][w] * boxHalf[0] + ay[a][w] * boxHalf[1] + az[a][w] * boxHalf[2];
                if (centre - half > hi[a][w] || centre + half < lo[a][w]) out |= 1u << w;
            }
        }
        return out;
#endif
    }
};

// The segments of the set whose bundle is in `missed`, except those in `keep`, dropped.
SegmentSet dropMissed(SegmentSet s, unsigned missed, const SegmentSet& keep) {
    for (int w = 0; w < WORDS; ++w) {
        const std::uint64_t all = 0 - std::uint64_t((missed >> w) & 1);  // every bit when missed
        s.w[w] &= (keep.w[w] & all) | ~all;
    }
    return s;
}

// One worker's scratch: the findHit answers of the current voxel.
struct Walker {
    const BakeContext& c;
    const BspTriangle* found[K];  // findHit's answer for segment k (null: none)
    SegmentSet open;  // the segments without an answer yet
    Bundle bundle;
    vec3 p0;
    const BspTriangle* shortcutOf = nullptr;  // the triangle shortcutLanes are for
    std::uint64_t shortcutKnown = 0;  // bit g: shortcutLanes[g] is worked out
    std::uint8_t shortcutLanes[KP / 4];
    alignas(32) float dx[KP];
    alignas(32) float dy[KP];
    alignas(32) float dz[KP];

    explicit Walker(const BakeContext& context) : c(context) {
        // Padding lanes take part in the four-lane tests (and are masked out): keep them tame.
        for (int b = 0; b < KP; ++b) dx[b] = dy[b] = dz[b] = 0;
    }

    // The node's own test for the segments that cross its plane; the ones hit are answered and
    // leave `crossing`.
    void testTriangle(int index, float d, const SegmentSet& tested, SegmentSet& crossing) {
#if VELMO_BAKE_AVX
        if (c.avx) {
            testTriangleEight(index, d, tested, crossing);
            return;
        }
#endif
        const vec4& plane = c.nodes[std::size_t(index)].plane;
        const FlatTriangle& t = c.triangles[std::size_t(index)];
        for (int word = 0; word < WORDS; ++word) {
            std::uint64_t bits = tested.w[word];
            while (bits) {
                // Four neighbouring segments at a time, those of the set among them kept.
                const int group = __builtin_ctzll(bits) & ~3;
                const unsigned lanes = unsigned(bits >> group) & 15u;
                bits &= ~(std::uint64_t(15) << group);
                const int k0 = word * 64 + group;
                answer(t, k0, lanes & hitLanes(plane, t, d, k0), crossing);
            }
        }
    }

    // Segments k0 + j for the bits j of hits are answered with the triangle.
    void answer(const FlatTriangle& t, int k0, unsigned hits, SegmentSet& crossing) {
        while (hits) {
            const int k = k0 + __builtin_ctz(hits);
            hits &= hits - 1;
            found[c.segmentOf[k]] = t.triangle;
            open.remove(k);
            crossing.remove(k);
        }
    }

#if VELMO_BAKE_AVX
    // testTriangle eight lanes at a time, on processors with AVX: the same operations on the
    // same IEEE single-precision values in the same order per lane (no fused multiply-add), so
    // the same answers.
    __attribute__((target("avx"))) void testTriangleEight(int index, float d, const SegmentSet& tested,
                                                          SegmentSet& crossing) {
        const vec4& plane = c.nodes[std::size_t(index)].plane;
        const FlatTriangle& t = c.triangles[std::size_t(index)];
        const __m256 nx = _mm256_set1_ps(plane.x), ny = _mm256_set1_ps(plane.y), nz = _mm256_set1_ps(plane.z);
        const __m256 dd = _mm256_set1_ps(d), zero = _mm256_setzero_ps();
        const __m256 px = _mm256_set1_ps(p0.x), py = _mm256_set1_ps(p0.y), pz = _mm256_set1_ps(p0.z);
        for (int word = 0; word < WORDS; ++word) {
            std::uint64_t bits = tested.w[word];
            while (bits) {
                const int group = __builtin_ctzll(bits) & ~7;
                const unsigned lanes = unsigned(bits >> group) & 255u;
                bits &= ~(std::uint64_t(255) << group);
                const int k0 = word * 64 + group;
                const __m256 vx = _mm256_load_ps(dx + k0), vy = _mm256_load_ps(dy + k0), vz = _mm256_load_ps(dz + k0);
                const __m256 denom =
                    _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(nx, vx), _mm256_mul_ps(ny, vy)), _mm256_mul_ps(nz, vz));
                __m256 inside = _mm256_cmp_ps(denom, zero, _CMP_NEQ_UQ);
                const __m256 s = _mm256_div_ps(dd, denom);
                const __m256 x = _mm256_sub_ps(px, _mm256_mul_ps(s, vx));
                const __m256 y = _mm256_sub_ps(py, _mm256_mul_ps(s, vy));
                const __m256 z = _mm256_sub_ps(pz, _mm256_mul_ps(s, vz));
                for (const vec4& e : t.edges) {
                    const __m256 dist = _mm256_add_ps(
                        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(e.x), x), _mm256_mul_ps(_mm256_set1_ps(e.y), y)),
                                      _mm256_mul_ps(_mm256_set1_ps(e.z), z)),
                        _mm256_set1_ps(e.w));
                    inside = _mm256_and_ps(inside, _mm256_cmp_ps(dist, zero, _CMP_GE_OQ));
                }
                answer(t, k0, lanes & unsigned(_mm256_movemask_ps(inside)), crossing);
            }
        }
    }
#endif

#ifdef __SSE2__
    // findHit's test of segments k0..k0+3 against the node's triangle, one lane each, with the
    // scalar code's operations in its order (SSE arithmetic is the same IEEE single precision):
    // bit j set when segment k0 + j crosses the plane inside the triangle.
    unsigned hitLanes(const vec4& plane, const FlatTriangle& t, float d, int k0) const {
        const __m128 vx = _mm_load_ps(dx + k0), vy = _mm_load_ps(dy + k0), vz = _mm_load_ps(dz + k0);
        const __m128 denom = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(plane.x), vx), _mm_mul_ps(_mm_set1_ps(plane.y), vy)),
                                        _mm_mul_ps(_mm_set1_ps(plane.z), vz));
        const __m128 nonZero = _mm_cmpneq_ps(denom, _mm_setzero_ps());
        const __m128 s = _mm_div_ps(_mm_set1_ps(d), denom);
        const __m128 x = _mm_sub_ps(_mm_set1_ps(p0.x), _mm_mul_ps(s, vx));
        const __m128 y = _mm_sub_ps(_mm_set1_ps(p0.y), _mm_mul_ps(s, vy));
        const __m128 z = _mm_sub_ps(_mm_set1_ps(p0.z), _mm_mul_ps(s, vz));
        __m128 inside = nonZero;
        for (const vec4& e : t.edges) {
            const __m128 dist = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(e.x), x), _mm_mul_ps(_mm_set1_ps(e.y), y)),
                           _mm_mul_ps(_mm_set1_ps(e.z), z)),
                _mm_set1_ps(e.w));
            inside = _mm_and_ps(inside, _mm_cmpge_ps(dist, _mm_setzero_ps()));
        }
        return unsigned(_mm_movemask_ps(inside));
    }


    // intersects() of the segments k0..k0+3 with the sample, one lane each, with its operations in
    // its order; sample - target is -dir exactly. A NaN passes, as it passes there.
    unsigned intersectsLanes(const BspTriangle& t, int k0) const {
        const __m128 zero = _mm_setzero_ps();
        const __m128 ex = _mm_sub_ps(zero, _mm_load_ps(dx + k0)), ey = _mm_sub_ps(zero, _mm_load_ps(dy + k0)),
                     ez = _mm_sub_ps(zero, _mm_load_ps(dz + k0));
        const __m128 denom = _mm_add_ps(
            _mm_add_ps(_mm_mul_ps(_mm_set1_ps(t.plane.x), ex), _mm_mul_ps(_mm_set1_ps(t.plane.y), ey)),
            _mm_mul_ps(_mm_set1_ps(t.plane.z), ez));
        const __m128 s = _mm_div_ps(_mm_set1_ps(distanceTo(t.plane, p0)), denom);
        __m128 fail = _mm_or_ps(_mm_cmpeq_ps(denom, zero),
                                _mm_or_ps(_mm_cmplt_ps(s, zero), _mm_cmpgt_ps(s, _mm_set1_ps(1.0f))));
        const __m128 x = _mm_sub_ps(_mm_set1_ps(p0.x), _mm_mul_ps(s, ex));
        const __m128 y = _mm_sub_ps(_mm_set1_ps(p0.y), _mm_mul_ps(s, ey));
        const __m128 z = _mm_sub_ps(_mm_set1_ps(p0.z), _mm_mul_ps(s, ez));
        for (const vec4& e : t.edges) {
            const __m128 dist = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(e.x), x), _mm_mul_ps(_mm_set1_ps(e.y), y)),
                           _mm_mul_ps(_mm_set1_ps(e.z), z)),
                _mm_set1_ps(e.w));
            fail = _mm_or_ps(fail, _mm_cmplt_ps(dist, zero));
        }
        return unsigned(~_mm_movemask_ps(fail)) & 15u;
    }
#else
    unsigned hitLanes(const vec4& plane, const FlatTriangle& t, float d, int k0) const {
        unsigned mask = 0;
        for (int j = 0; j < 4; ++j) {
            const int k = k0 + j;
            const float denom = plane.x * dx[k] + plane.y * dy[k] + plane.z * dz[k];
            if (denom == 0) continue;
            const float s = d / denom;
            const vec3 x(p0.x - s * dx[k], p0.y - s * dy[k], p0.z - s * dz[k]);
            if (distanceTo(t.edges[0], x) >= 0 && distanceTo(t.edges[1], x) >= 0 && distanceTo(t.edges[2], x) >= 0)
                mask |= 1u << j;
        }
        return mask;
    }
#endif

    // in: the segments that enter this subtree (findHit's walk reaches it for them).
    void find(int index, const SegmentSet& in) {
        const SegmentSet live = in & open;
        if (!live.any()) return;
        const FlatNode& node = c.nodes[std::size_t(index)];
        const float d = distanceTo(node.plane, p0);
        const int nearSide = d > 0 ? node.front : node.back;
        const int farSide = d > 0 ? node.back : node.front;
        if (nearSide >= 0) find(nearSide, live);
        // findHit returns null here for a segment that does not cross the plane.
        SegmentSet crossing =
            live & open & (d > 0 ? node.crossFromFront : node.crossFromBack);
        if (!crossing.any()) return;
        // Only segments whose bundle comes near the triangle can hit it; all go on to the far side.
        const FlatTriangle& own = c.triangles[std::size_t(index)];
        const unsigned missed = bundle.skipping ? bundle.misses(own.centre, own.half) : 0;
        SegmentSet tested = dropMissed(crossing, missed, c.nearPlane[std::size_t(index)]);
        if (tested.any()) testTriangle(index, d, tested, crossing);
        if (farSide >= 0 && crossing.any()) find(farSide, crossing);
    }

    // BspTriangle::intersects(sample, target) of the segment with that bit.
    bool shortcutHolds(const BspTriangle* t, int bit) {
        if (t != shortcutOf) {
            shortcutOf = t;
            shortcutKnown = 0;
        }
#ifdef __SSE2__
        // Four neighbouring bits at a time, kept while the remembered triangle stays.
        const int group = bit >> 2;
        const std::uint64_t groupBit = std::uint64_t(1) << group;
        if (!(shortcutKnown & groupBit)) {
            shortcutKnown |= groupBit;
            shortcutLanes[group] = std::uint8_t(intersectsLanes(*t, group * 4));
        }
        return (shortcutLanes[group] >> (bit & 3)) & 1;
#else
        return intersects(*t, p0, c.bitTarget[bit]);
#endif
    }

    // One voxel from remembered-hit state `hit`, as the serial loop of BspTree::isSegmentBlocked
    // calls would run it.
    std::uint8_t bake(std::size_t index, const BspTriangle*& hit) {
        const int n = c.size;
        const int x = int(index % std::size_t(n));
        const int y = int(index / std::size_t(n) % std::size_t(n));
        const int z = int(index / (std::size_t(n) * std::size_t(n)));
        vec3 sample = c.min + (vec3(float(x), float(y), float(z)) / c.last) * c.extent;
        c.tree->pushPointOut(sample, 9.9f);
        c.tree->pushPointOut(sample, 9.8f);
        c.tree->pushPointOut(sample, 9.7f);
        if (!c.tree->isInFreeSpace(sample)) return 0;
        p0 = sample;
        // target - sample per bit (padding bits get -sample; their lanes are never used).
        for (int b = 0; b < KP; ++b) {
            dx[b] = c.targetX[b] - sample.x;
            dy[b] = c.targetY[b] - sample.y;
            dz[b] = c.targetZ[b] - sample.z;
        }
        for (int k = 0; k < K; ++k) found[k] = nullptr;
        open = c.allSegments;
        bundle.set(c, sample);
        find(0, c.allSegments);
        int count = 0;
        shortcutOf = nullptr;
        for (int k = 0; k < K; ++k) {
            // The shortcut: a remembered triangle on the segment blocks it and stays remembered.
            // When findHit's answer is that very triangle, both ways end the same: blocked, with
            // the same memory. Bits never answered are findHit's null.
            if (hit && (hit == found[k] || shortcutHolds(hit, c.bitOf[k]))) continue;
            hit = found[k];
            if (!hit) ++count;
        }
        return std::uint8_t(count);
    }
};

float axisOf(const vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Sorts the targets' numbers by one axis (ties by number, so every build agrees).
void sortBy(std::vector<int>::iterator begin, std::vector<int>::iterator end, const vec3* targets, int axis) {
    std::sort(begin, end, [&](int a, int b) {
        const float pa = axisOf(targets[a], axis), pb = axisOf(targets[b], axis);
        return pa < pb || (pa == pb && a < b);
    });
}

// Orders a cluster so that runs of four (the hit test's lanes) are near each other: halves by
// median, cycling through the axes.
void orderCluster(std::vector<int>::iterator begin, std::vector<int>::iterator end, const vec3* targets, int axis) {
    if (end - begin <= 4) return;
    sortBy(begin, end, targets, axis);
    const auto middle = begin + (end - begin) / 2;
    orderCluster(begin, middle, targets, (axis + 1) % 3);
    orderCluster(middle, end, targets, (axis + 1) % 3);
}

// Gives the targets their bits: the ball is cut by the x median and each half by its z median
// (the level's views run mostly sideways), one quarter per word; the bundles of the words are
// thinner than the whole one, so more of the tree misses them.
void numberTargets(BakeContext& c) {
    for (int b = 0; b < KP; ++b) {
        c.segmentOf[b] = 0;
        c.targetX[b] = c.targetY[b] = c.targetZ[b] = 0;
    }
    std::vector<int> ks(K);
    for (int k = 0; k < K; ++k) ks[std::size_t(k)] = k;
    sortBy(ks.begin(), ks.end(), c.targets, 0);
    const int half = (K + 1) / 2;  // 128 and 127: three full words and one of 63
    sortBy(ks.begin(), ks.begin() + half, c.targets, 2);
    sortBy(ks.begin() + half, ks.end(), c.targets, 2);
    for (int w = 0; w < WORDS; ++w) {
        const int from = w * 64, to = std::min(K, from + 64);
        orderCluster(ks.begin() + from, ks.begin() + to, c.targets, 1);
        for (int i = 0; i < 3; ++i) {
            c.wordLo[w][i] = INFINITY;
            c.wordHi[w][i] = -INFINITY;
        }
        for (int b = from; b < to; ++b) {
            const int k = ks[std::size_t(b)];
            c.bitOf[k] = b;
            c.bitTarget[b] = c.targets[k];
            c.segmentOf[b] = k;
            c.targetX[b] = c.targets[k].x;
            c.targetY[b] = c.targets[k].y;
            c.targetZ[b] = c.targets[k].z;
            for (int i = 0; i < 3; ++i) {
                c.wordLo[w][i] = std::min(c.wordLo[w][i], axisOf(c.targets[k], i));
                c.wordHi[w][i] = std::max(c.wordHi[w][i], axisOf(c.targets[k], i));
            }
        }
    }
}

// Flattens the tree and precomputes what the walks share.
void prepareContext(BakeContext& c, const BspTree& bsp, const vec3& min, const vec3& max, const vec3& lightPos,
                    const vec3 offsets[LIGHT_SAMPLE_COUNT], int size, bool eightLanes) {
    c.tree = &bsp;
#if VELMO_BAKE_AVX
    c.avx = eightLanes && __builtin_cpu_supports("avx");
#else
    c.avx = false;
    (void)eightLanes;
#endif
    c.min = min;
    c.extent = max - min;
    c.lightPos = lightPos;
    float largest = std::max(maxAbs(min), maxAbs(max));
    for (int k = 0; k < K; ++k) {
        c.targets[k] = lightPos + offsets[k];
        largest = std::max(largest, maxAbs(c.targets[k]));
    }
    numberTargets(c);
    for (int k = 0; k < K; ++k) c.allSegments.add(c.bitOf[k]);
    largest = std::max(largest, cornerLimit(bsp.root));
    c.coordinateLimit = 2 * largest + 64;
    c.rounding = c.coordinateLimit * (64.0f / 16777216.0f);
    flatten(bsp.root, c);
    c.size = size;
    c.last = float(size - 1);
}

// On a terminal one line that updates in place; into a file or a pipe a whole line at each
// quarter, so a log holds a few readable lines instead of carriage returns.
class ProgressLine {
public:
    ProgressLine(const char* label, bool enabled) : label(label), enabled(enabled), terminal(stderrIsTerminal()) {}
    void show(double fraction) {
        if (!enabled) return;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const int percent = int(fraction * 100.0);
        if (!terminal) {
            if (percent / 25 <= quartersShown || percent >= 100) return;
            quartersShown = percent / 25;
            std::fprintf(stderr, "%s: %d%%, %.0f s left\n", label, quartersShown * 25,
                         elapsed * (1.0 - fraction) / fraction);
            std::fflush(stderr);
            return;
        }
        if (fraction > 0.005) {
            const double left = elapsed * (1.0 - fraction) / fraction;
            std::fprintf(stderr, "\r%s: %3d%%, %4.0f s left ", label, percent, left);
        } else {
            std::fprintf(stderr, "\r%s: %3d%%, estimating time left", label, percent);
        }
        std::fflush(stderr);
    }
    void finish() {
        if (!enabled) return;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::fprintf(stderr, terminal ? "\r%s: 100%%, done in %.1f s        \n" : "%s: 100%%, done in %.1f s\n", label,
                     elapsed);
    }

private:
    static bool stderrIsTerminal() {
#ifdef _WIN32
        return _isatty(_fileno(stderr)) != 0;
#else
        return isatty(fileno(stderr)) != 0;
#endif
    }
    const char* label;
    bool enabled;
    bool terminal;
    int quartersShown = 0;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

}  // namespace

void makeLightSampleOffsets(vec3 offsets[LIGHT_SAMPLE_COUNT]) {
    const float scale = 2.0f / 32767.0f;
    offsets[0] = vec3(0, 0, 0);
    for (int k = 1; k < LIGHT_SAMPLE_COUNT; ++k) {
        float x, y, z;
        do {
            x = float(crtRand()) * scale - 1;
            y = float(crtRand()) * scale - 1;
            z = float(crtRand()) * scale - 1;
        } while (x * x + y * y + z * z > 1);
        offsets[k] = vec3(x, y, z) * LIGHT_SAMPLE_RADIUS;
    }
}

int lightBakeThreadCount() { return levelThreadCount(); }

void bakeLightVisibilitySerial(BspTree& bsp, const vec3& min, const vec3& max, const vec3& lightPos,
                               const vec3 offsets[LIGHT_SAMPLE_COUNT], int size, std::uint8_t* out) {
    const float last = float(size - 1);
    for (int z = 0; z < size; ++z) {
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                vec3 sample = min + (vec3(float(x), float(y), float(z)) / last) * (max - min);
                bsp.pushPointOut(sample, 9.9f);
                bsp.pushPointOut(sample, 9.8f);
                bsp.pushPointOut(sample, 9.7f);
                int count = 0;
                if (bsp.isInFreeSpace(sample)) {
                    for (int k = 0; k < LIGHT_SAMPLE_COUNT; ++k)
                        if (!bsp.isSegmentBlocked(sample, lightPos + offsets[k])) ++count;
                }
                out[(std::size_t(z) * std::size_t(size) + std::size_t(y)) * std::size_t(size) + std::size_t(x)] =
                    std::uint8_t(count);
            }
        }
    }
}

void bakeLightVisibility(BspTree& bsp, const vec3& min, const vec3& max, const vec3& lightPos,
                         const vec3 offsets[LIGHT_SAMPLE_COUNT], int size, std::uint8_t* out,
                         const LightBakeOptions& options) {
    if (size <= 0) return;
    const std::size_t total = std::size_t(size) * std::size_t(size) * std::size_t(size);
    ProgressLine progress(options.label, options.progress);
    if (!bsp.root || size < 2) {
        // No tree: nothing is in free space. A single voxel has no spacing; take the serial loop.
        if (size < 2) bakeLightVisibilitySerial(bsp, min, max, lightPos, offsets, size, out);
        else std::fill(out, out + total, std::uint8_t(0));
        progress.finish();
        return;
    }

    BakeContext c;
    prepareContext(c, bsp, min, max, lightPos, offsets, size, options.eightLanes);

    const int threads = std::max(1, options.threads > 0 ? options.threads : lightBakeThreadCount());
    // Runs of voxels handed out in order; enough of them that uneven runs (solid voxels cost
    // nothing) balance out, few enough that the replays at their starts stay cheap.
    const std::size_t runs = std::min<std::size_t>(total, std::size_t(threads) * 64);
    const std::size_t runLength = (total + runs - 1) / runs;
    const std::size_t runCount = (total + runLength - 1) / runLength;

    // The remembered hit at the start of every voxel as the speculative bake saw it, and at the
    // end of every run.
    std::vector<const BspTriangle*> startState(total);
    std::vector<const BspTriangle*> endState(runCount);
    std::atomic<std::size_t> nextRun{0};
    std::atomic<std::size_t> voxelsDone{0};

    // The calling thread bakes too, and between its runs shows the progress now and then.
    auto worker = [&](bool caller) {
        if (!caller) unpinWorkerThread();
        Walker walker(c);
        auto shown = std::chrono::steady_clock::now();
        for (;;) {
            if (caller && std::chrono::steady_clock::now() - shown > std::chrono::milliseconds(250)) {
                progress.show(double(voxelsDone.load()) / double(total));
                shown = std::chrono::steady_clock::now();
            }
            const std::size_t r = nextRun.fetch_add(1);
            if (r >= runCount) return;
            const std::size_t begin = r * runLength, end = std::min(total, begin + runLength);
            // Run 0 starts from the tree's own state. The others guess: the state after the
            // previous voxel baked from "no remembered hit", which is nearly always the true one
            // (a voxel's first segment the remembered triangle does not block sets a new one), so
            // the replay below rarely has anything to redo.
            const BspTriangle* hit = r == 0 ? bsp.lastHit : nullptr;
            if (r > 0) walker.bake(begin - 1, hit);
            for (std::size_t i = begin; i < end; ++i) {
                startState[i] = hit;
                out[i] = walker.bake(i, hit);
            }
            endState[r] = hit;
            voxelsDone.fetch_add(end - begin);
        }
    };

    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(worker, false);
    worker(true);
    for (std::thread& t : pool) t.join();

    // Replay: each run's true start state is the previous run's true end state. Where it differs
    // from the guess, bake again from the true state until the state at a voxel boundary equals
    // the speculative one; from there on both walks are the same.
    Walker walker(c);
    const BspTriangle* state = endState[0];
    for (std::size_t r = 1; r < runCount; ++r) {
        const std::size_t begin = r * runLength, end = std::min(total, begin + runLength);
        const BspTriangle* hit = state;
        std::size_t i = begin;
        while (i < end && hit != startState[i]) {
            out[i] = walker.bake(i, hit);
            ++i;
        }
        state = i < end ? endState[r] : hit;
    }
    bsp.lastHit = state;
    progress.finish();
}

void bakeLevelLightMap(BspTree& bsp, const vec3& min, const vec3& max, const vec3& lightPos, int size,
                       std::uint8_t* out, const LightBakeOptions& options) {
    vec3 offsets[LIGHT_SAMPLE_COUNT];
    makeLightSampleOffsets(offsets);
    bakeLightVisibility(bsp, min, max, lightPos, offsets, size, out, options);
}
