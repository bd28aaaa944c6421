#include "level/LightBake.h"

#include "level/BspTree.h"
#include "level/WorkerPool.h"
#include "util/CrtRandom.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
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
// bundles that come near it: every point findHit's test can accept lies inside the triangle's
// accept box (below), and a bundle (the hull of the sample and its targets' box) that misses the
// box by more than rounding holds no segment the test passes. Those segments go on to the far
// side at once, as findHit's would after a failed test, so the answers are the same.
//
// Why a skipped segment fails findHit's test. Notation: u = 2^-24 (float rounding), u_d = 2^-53
// (double), S the coordinate limit (every |coordinate| of the corners and the targets is at most
// S / 2 and, where the skip is used, every |coordinate| of the sample at most S; 64 <= S <= 2^36 or
// nothing is skipped), a = 64 u S (the near-plane rule's unit), |v|_1 the sum of |v_i|. All float
// code here and in BspTree is built without contraction (no fused multiply-add); the sums run left
// to right. Standard bounds:
// fl(((p1 + p2) + p3) + s), with p1..p3 rounded products and s a float, carries four roundings on
// p1 and p2, three on p3 and one on s, so it is within gamma_4 (|p1| + |p2| + |p3|) + u |s| of the
// exact sum, gamma_m = m u / (1 - m u) < 1.01 m u. Products that underflow add at most 2^-150 each,
// far below every margin (each has a term u S >= 2^-18 or, in the edge slack, 2^-140). The node's
// plane is n, w (floats, |n|_1 <= 2 and |w| <= 2 S, checked per node; any node outside that, or with
// anything not finite, has its triangle always tested).
//
// A. Where the tested point lies. The segment runs from p0 (the sample) to p1 (a target); d0, d1
//    are the float plane distances, D0, D1 the exact ones of the same floats: |d - D| <=
//    4.01 u (2 S) + u (2 S) <= 10.1 u S for either end. dir = fl(p1 - p0) is within u |p1 - p0| <=
//    1.5 u S of p1 - p0 per coordinate; denom = fl(n . dir) is within 3.01 u (2 * 1.5 S) (its
//    rounding) + 2 * 1.5 u S (dir's) <= 12.1 u S of n . (p1 - p0) = D1 - D0, so within 12.1 u S +
//    2 * 10.1 u S = 32.3 u S of d1 - d0. The walk skips only where |d1| > 4a = 256 u S (targets
//    nearer the node's plane are always tested there, `nearPlane`). Crossing means d0 > 0 > d1 or
//    d0 <= 0 < d1, so |d1 - d0| = |d0| + |d1| and denom has the sign of d1 - d0 with |denom| >
//    |d0|: q = fl(d0 / denom) is in [-1, 0]. Let t = -q and P = p0 + t (p1 - p0), a point of the
//    segment (|P_i| <= S). The tested point x = fl(p0 - fl(q dir)) is within rho = (2.01 u)(1.5 S) +
//    u S (1 + 3.1 u) <= 4.02 u S of P per coordinate, so |x_i| <= R = S + 8 u S. Its exact plane
//    distance: n . P + w = D0 + t (D1 - D0) = (D0 - d0) - e d0 + t (D1 - D0 - denom) with q =
//    (d0 / denom)(1 + e), |e| <= u, |d0| <= 4.01 S: at most 10.1 u S + 4.01 u S + 12.1 u S, plus
//    |n . (x - P)| <= 2 rho = 8.04 u S: |n . x + w| <= 34.3 u S <= delta = 35 u S.
// B. What the edge tests accept. Each is fl(((ex x + ey y) + ez z) + ew) >= 0, so the exact
//    e . x + ew >= -(gamma_4 |e|_1 R + u |ew|) >= -eta, eta = 4.01 u |e|_1 R + 1.01 u |ew| + 2^-140
//    (the spare 0.01 covers eta's own rounding in double). An accepted x of A therefore lies in the
//    polytope T: |n . x + w| <= delta, e_k . x + ew_k >= -eta_k (k = 0, 1, 2), all with the stored
//    floats as exact numbers.
// C. The accept box holds T. Let det_ij = n . (e_i x e_j) for ij = 01, 12, 20. When the three have
//    the same sign (checked with their rounding bound, below), the projections of the e_k onto
//    the plane span it positively, so every slice n . x + w = h of T is empty or the triangle with
//    corners V_ij(h), where the planes of e_i, e_j and the slice meet; V_ij(h) is linear in h, so
//    T lies in the box of the six V_ij(+-delta). Otherwise the slices may be unbounded (the
//    corner angle is too sharp for the rounding, or a plane is degenerate): the triangle is
//    always tested. V = (b0 (e_i x e_j) + b1 (e_j x n) + b2 (n x e_i)) / det_ij, in double, with
//    b = (h - w, -eta_i - ew_i, -eta_j - ew_j): a product of two floats is exact in double, so a
//    cross product component is off by u_d times A = |first product| + |second|; det by at most
//    errDet = 8 u_d (|n| . A); a numerator component by at most errN = 8 u_d sum |b_l| A_l. With
//    r = errDet / |det| <= 1/4 (else: always tested), the exact V is within 2 (errN / |det| +
//    r |V| + u_d |V|) of the computed one. The box is widened by that, cut to [-R, R] (x lies
//    there by A) and rounded outwards to float: its corners lo, hi have |lo_i|, |hi_i| <= R' =
//    R (1 + 2 u).
// D. The miss test. The box goes to the walk as centre c = fl(lo + hi) / 2 and half size h =
//    fl(hi - lo) / 2, not grown: per axis c is within u |lo_i + hi_i| / 2 and h within
//    u (hi_i - lo_i) / 2 of the exact centre and half size (2^-150 more where they are subnormal),
//    together at most u max(|lo_i|, |hi_i|) <= u R'. For an axis v (floats), the walk's
//    fl(fl(v . c) - fl(|v| . h)) and fl(fl(v . c) + fl(|v| . h)) are within (gamma_3 + 1.01 u)
//    R' (1 + u) |v|_1 <= 4.01 u S |v|_1 of v . c -+ |v| . h, so for every y in [lo, hi], v . y lies
//    in the computed ends widened by E = 4.01 u S |v|_1 + u R' |v|_1 <= 5.02 u S |v|_1.
//    The bundle's interval along v is [fl(m - sigma), fl(M + sigma)], m and M the float minimum and
//    maximum of v . p0 and of v . (the targets' box), sigma = fl(l1 k) with l1 = fl(|v|_1) and k the
//    float at or above 13.1 u S (`bundleSlack`). v . p0 is within gamma_3 S |v|_1 <= 3.01 u S |v|_1
//    of its float. The targets' box enters as its float centre and half size (together within
//    u (S / 2) |v|_1 of exact along v), two dot products (gamma_3 (S / 2) (1 + u) |v|_1) and their
//    sum or difference (u (S / 2) (1 + 4 u) |v|_1): within 2.51 u S |v|_1. So m exceeds the exact
//    minimum over the hull of p0 and the targets' box by at most 3.01 u S |v|_1, and fl(m - sigma)
//    adds at most u (S |v|_1 (1 + 3.1 u) + sigma); sigma >= k |v|_1 (1 - u)^3. The interval therefore
//    reaches past the hull, on either side, by at least sigma (1 - u) - 4.02 u S |v|_1 >=
//    9.05 u S |v|_1 >= rho |v|_1 + E: it holds v . x widened by E for every tested point x of the
//    bundle's segments (x is within rho of a point of the hull), and a box whose computed ends lie
//    outside it holds no such x. By A to C the test of a skipped segment fails. Axes with |v|_1
//    below 2^-100 are dropped (they could only underflow).
// E. Whole subtrees. The box of a subtree's accept boxes (an always-tested triangle makes it
//    unbounded) holds each of them, so a bundle outside it (D) fails every node's test in the
//    subtree for its segments whose targets are not near any plane there: findHit returns null
//    from that subtree for them, and the walk leaves them out of it.
// F. Marks. A BSP subtree's box is loose (its triangles spread over a large cell). So the tree is
//    cut into pieces, the largest subtrees of at most PIECE nodes, each with a bounding-volume
//    hierarchy over its accept boxes (the bounded, non-empty ones), and a group of neighbouring
//    voxels of a row finds a piece's candidates when its walk first enters the piece: the
//    triangles of the piece whose accept box some bundle of the group does not miss. The group's
//    bundles are those of D with the interval along each axis taken over every sample of the
//    group: a segment from any of them to a target of the word lies in the hull of the samples
//    and the targets' box, so along v its points project into the float [min, max] of the
//    samples' and the box's projections, each with the rounding D counts (D holds for any axes).
//    So a bundle of the group that misses an accept box holds no segment of any voxel of the
//    group the triangle's test accepts. A hierarchy node's box is the union of its children's
//    (cut to [-R, R] as theirs are, grown as D grows a box), so a bundle that misses it misses
//    every accept box below, as in E. An always-tested triangle is a candidate of every bundle.
//    Each candidate marks itself with its bundles, and the subtrees of its ancestors up to the
//    piece's root. Then, for a voxel of the group:
//    1. Its bundle k holds a subset of the segments of the group's bundle k, so a triangle that is
//       not a candidate of the group's bundle k fails its test for every segment of the voxel's
//       bundle k whose target is not near its plane (D).
//    2. Above the pieces and at a piece's root the walk drops segments as in E. In a piece it
//       enters a subtree with a segment only when the subtree is marked with the segment's bundle
//       or its target is near a plane in there. An unmarked subtree holds no candidate of that
//       bundle, so by 1 every test in it fails for the segment: findHit returns null from it, and
//       the segment goes on exactly as it would after walking it. The walk's order, each node's
//       side and the crossing tests are findHit's, unchanged; the marks only leave out subtrees.
//    3. At a node of a piece the walk tests the triangle for the crossing segments of the bundles
//       the node is marked with, less those the voxel's own bundle misses (D, either set of axes
//       is sound), and for the targets near its plane; every other crossing segment fails (1).
//    So each segment leaves the walk at findHit's node, as before. A piece is marked only when a
//    walk of the group reaches it, so the search covers the part of the cone the segments reach
//    before they are blocked, not the whole cone up to the light.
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

// What the walk reads at every node it enters, in one cache line (in the preorder the walk mostly
// follows); the triangle's edges are read only where a segment crosses the plane, the sets by the
// plane only where some target lies near it or on each side.
struct alignas(64) FlatNode {
    vec4 plane;
    int front, back;  // -1: none
    int piece;        // its piece's root (-1: above the pieces)
    // What the subtree holds, for skipping it whole: the box of its triangles' accept boxes (as
    // centre and half size; half INFINITY: some triangle is always tested); the targets near any
    // of its nodes' planes are in BakeContext::subtreeNear, where subtreeNear is set.
    float centre[3], half[3];
    std::uint8_t targets;  // where the targets lie by the plane: a TargetSide
    bool subtreeNear;
};

// FlatNode::targets. ALL_BEHIND: every target strictly behind the plane and none within 4a of it
// (crossFromFront all, crossFromBack and nearPlane empty); ALL_IN_FRONT the other way round;
// MIXED: BakeContext::crossings and nearPlane hold the sets.
enum TargetSide : std::uint8_t { MIXED, ALL_BEHIND, ALL_IN_FRONT };

// The targets by a node's plane where they lie on both sides or near it.
struct CrossSets {
    SegmentSet crossFromFront;  // targets strictly behind the plane
    SegmentSet crossFromBack;   // targets strictly in front of the plane
};

// What the hit test reads.
struct FlatTriangle {
    float centre[3], half[3];  // the triangle's own hit box, widened (half < 0: never hit)
    vec4 edges[3];
    const BspTriangle* triangle;
};

// A node of a piece's candidate tree, a bounding-volume hierarchy over the accept boxes of the
// piece's triangles (those that are bounded and not empty): the box of its triangles' boxes as
// centre and half size, and either two children (at first and first + 1) or one triangle (the
// flat node `first`, when leaf).
struct CandidateNode {
    float centre[3], half[3];
    int first;
    bool leaf;
};

// The marks of a node for one group of voxels (Walker::marks): the bundles that have a candidate
// in the node's subtree (bits 0-3) and those for which the node's own triangle is one (bits 4-7).
constexpr unsigned SUBTREE_MARKS = 15, OWN_MARKS = 15 << 4;
// The nodes of a piece of the tree whose candidates are found at once.
constexpr int PIECE = 128;

inline float distanceTo(const vec4& plane, const vec3& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

// BspTriangle::intersects with its arithmetic, inlined (the walk without SSE2 uses it, as on the web).
[[maybe_unused]] inline bool intersects(const BspTriangle& t, const vec3& p0, const vec3& p1) {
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

// One element per node of the tree, allocated untouched: the elements are written first by the
// team that fills them. On a large level these arrays are tens of MiB, and zeroing them on one
// thread first (a page fault every 4 KiB) took longer than filling them on all threads. Every
// element must be assigned before it is read.
template <typename T>
class NodeArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    static constexpr std::align_val_t ALIGN{alignof(T) > 16 ? alignof(T) : 16};
    struct Free {
        void operator()(T* p) const { ::operator delete(p, ALIGN); }
    };

public:
    void allocate(std::size_t n) {
        items.reset(static_cast<T*>(::operator new(std::max<std::size_t>(1, n) * sizeof(T), ALIGN)));
        count = n;
    }
    std::size_t size() const { return count; }
    T& operator[](std::size_t i) { return items[i]; }
    const T& operator[](std::size_t i) const { return items[i]; }

private:
    std::unique_ptr<T[], Free> items;
    std::size_t count = 0;
};

struct BakeContext {
    const BspTree* tree;
    const LightBakeSampler* sampler;
    NodeArray<FlatNode> nodes;
    NodeArray<FlatTriangle> triangles;
    NodeArray<CrossSets> crossings;        // [node]: where MIXED, the targets on each side
    NodeArray<SegmentSet> nearPlane;       // [node]: where MIXED, targets within 4a of the node's plane
    NodeArray<SegmentSet> subtreeNear;     // [node]: the targets within 4a of a plane in its subtree
    NodeArray<int> parent;                 // [node]: -1 for the root
    NodeArray<std::uint8_t> alwaysMarks;   // [node]: the marks every group has (always-tested triangles)
    // The walk marks the candidates of one piece of the tree at a time, when it first enters the
    // piece (F above).
    std::vector<int> pieceTree;              // [node]: for a piece's root its candidate tree's root (-1: none)
    NodeArray<CandidateNode> candidates;     // the pieces' candidate trees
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
    alignas(16) float wordCentre[3][WORDS];  // each word's targets' box as centre and half size, per axis
    alignas(16) float wordHalf[3][WORDS];
    float targetsLo[3], targetsHi[3];  // the box of all targets
    float targetsMax;                  // their largest |coordinate|
    bool targetsBoxFinite;
    SegmentSet allSegments;
    bool avx;  // the eight-lane hit test runs here
    int boxLanes;  // Bundle::width: the lanes the box tests run on here
    int hitLanes;  // 16: the sixteen-lane hit test runs here (else as `avx` says)
    float coordinateLimit;  // S above: samples beyond it are tested against every triangle crossed
    float rounding;         // a above
    float bundleSlack;      // k of D above: a bundle's interval is widened by k |v|_1 along axis v
    bool skipAllowed;       // S is finite and at most 2^36: the bounds above hold
    int size;
    float last;  // size - 1
};

float maxAbs(const vec3& p) { return std::max(std::fabs(p.x), std::max(std::fabs(p.y), std::fabs(p.z))); }


// The accept box of C above: a box holding every point x with |x_i| <= R that findHit's test of
// the triangle can accept at a crossing of A; false where no such box is known (always tested).
// An empty box means no such point.
bool acceptBox(const BspTriangle& t, float S, Box& box) {
    const vec4& pl = t.plane;
    if (!isFinite(pl) || !isFinite(t.edges[0]) || !isFinite(t.edges[1]) || !isFinite(t.edges[2])) return false;
    const double n[3] = {pl.x, pl.y, pl.z}, w = pl.w;
    if (std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2]) > 2 || std::fabs(w) > 2 * double(S)) return false;
    const double u = 1.0 / 16777216.0, ud = 1.0 / 9007199254740992.0;
    const double R = double(S) + 8 * u * double(S), delta = 35 * u * double(S);
    double e[3][3], ew[3], eta[3];
    for (int k = 0; k < 3; ++k) {
        e[k][0] = t.edges[k].x, e[k][1] = t.edges[k].y, e[k][2] = t.edges[k].z, ew[k] = t.edges[k].w;
        eta[k] = 4.01 * u * (std::fabs(e[k][0]) + std::fabs(e[k][1]) + std::fabs(e[k][2])) * R +
                 1.01 * u * std::fabs(ew[k]) + std::ldexp(1.0, -140);
    }
    // a x b of float vectors and the sums A of its products' sizes.
    auto cross = [](const double* a, const double* b, double* c, double* A) {
        c[0] = a[1] * b[2] - a[2] * b[1], A[0] = std::fabs(a[1] * b[2]) + std::fabs(a[2] * b[1]);
        c[1] = a[2] * b[0] - a[0] * b[2], A[1] = std::fabs(a[2] * b[0]) + std::fabs(a[0] * b[2]);
        c[2] = a[0] * b[1] - a[1] * b[0], A[2] = std::fabs(a[0] * b[1]) + std::fabs(a[1] * b[0]);
    };
    double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    int sign = 0;
    for (int pair = 0; pair < 3; ++pair) {
        const int i = pair, j = (pair + 1) % 3;
        double cij[3], Aij[3], cjn[3], Ajn[3], cni[3], Ani[3];
        cross(e[i], e[j], cij, Aij);
        cross(e[j], n, cjn, Ajn);
        cross(n, e[i], cni, Ani);
        const double det = n[0] * cij[0] + n[1] * cij[1] + n[2] * cij[2];
        const double errDet = 8 * ud * (std::fabs(n[0]) * Aij[0] + std::fabs(n[1]) * Aij[1] + std::fabs(n[2]) * Aij[2]);
        if (!(std::fabs(det) >= 4 * errDet) || det == 0) return false;
        const int s = det > 0 ? 1 : -1;
        if (sign != 0 && s != sign) return false;
        sign = s;
        const double r = errDet / std::fabs(det);
        for (double h : {-delta, delta}) {
            const double b[3] = {h - w, -eta[i] - ew[i], -eta[j] - ew[j]};
            for (int m = 0; m < 3; ++m) {
                const double num = b[0] * cij[m] + b[1] * cjn[m] + b[2] * cni[m];
                const double errN = 8 * ud * (std::fabs(b[0]) * Aij[m] + std::fabs(b[1]) * Ajn[m] + std::fabs(b[2]) * Ani[m]);
                const double v = num / det;
                const double pad = 2 * (errN / std::fabs(det) + r * std::fabs(v) + ud * std::fabs(v));
                if (!std::isfinite(v) || !std::isfinite(pad)) return false;
                lo[m] = std::min(lo[m], v - pad);
                hi[m] = std::max(hi[m], v + pad);
            }
        }
    }
    for (int m = 0; m < 3; ++m) {
        const double l = std::max(lo[m], -R), h = std::min(hi[m], R);
        if (l > h) {
            box = Box();  // nothing accepted within reach
            return true;
        }
        float fl = float(l), fh = float(h);
        if (double(fl) > l) fl = std::nextafter(fl, -INFINITY);
        if (double(fh) < h) fh = std::nextafter(fh, INFINITY);
        box.lo[m] = fl;
        box.hi[m] = fh;
    }
    return true;
}

// A box as centre and half size, not grown: their rounding is counted in the bundle's slack (D
// above). An empty box gets half sizes below 0.
void setCentreAndHalf(const Box& box, float centre[3], float half[3]) {
    for (int i = 0; i < 3; ++i) {
        centre[i] = box.empty() ? 0 : (box.lo[i] + box.hi[i]) * 0.5f;
        half[i] = box.empty() ? -1 : (box.hi[i] - box.lo[i]) * 0.5f;
    }
}

// k of D above: the float at or above 13.1 u S.
float bundleSlackOf(float S) {
    const double k = 13.1 / 16777216.0 * double(S);
    float f = float(k);
    if (double(f) < k) f = std::nextafter(f, INFINITY);
    return f;
}

// f(i) for every i < count on the bake's team, `chunk` items at a time handed out in order; the
// items must not depend on each other. Work of fewer than two chunks stays on the calling thread.
template <typename F>
void forEachOnTeam(WorkerPool& team, std::size_t count, std::size_t chunk, const F& f) {
    if (team.size() == 1 || count < 2 * chunk) {
        for (std::size_t i = 0; i < count; ++i) f(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    team.run([&](int) {
        for (;;) {
            const std::size_t from = next.fetch_add(chunk);
            if (from >= count) return;
            const std::size_t to = std::min(count, from + chunk);
            for (std::size_t i = from; i < to; ++i) f(i);
        }
    });
}

// The tree in preorder (a node, its front subtree, its back subtree), as both the walk's copy and
// the push-out's number it; subtree i holds the indices [i, end[i]).
struct Preorder {
    std::vector<const BspNode*> nodes;
    std::vector<int> front, back;  // -1: none
    std::vector<int> end;
    int depth = 0;        // nodes on the longest path from the root
    float cornerMax = 0;  // the largest |coordinate| of any corner
};

// The preorder of root's subtree appended to p without recursion (a tree may be a chain as deep
// as its triangle count), the root at depth `rootDepth`.
void appendPreorder(const BspNode* root, int rootDepth, Preorder& p) {
    struct Pending {
        const BspNode* node;
        int parent;  // -1 for the root
        bool isFront;
        int depth;
    };
    std::vector<Pending> pending{{root, -1, false, rootDepth}};
    float m = p.cornerMax;
    while (!pending.empty()) {
        const Pending q = pending.back();
        pending.pop_back();
        const int index = int(p.nodes.size());
        p.nodes.push_back(q.node);
        p.front.push_back(-1);
        p.back.push_back(-1);
        if (q.parent >= 0) (q.isFront ? p.front : p.back)[std::size_t(q.parent)] = index;
        p.depth = std::max(p.depth, q.depth);
        for (const vec3& c : q.node->triangle.corners) m = std::max(m, maxAbs(c));
        // The nodes lie where the tree build allocated them: ask for the children early, so
        // that their loads overlap instead of following each other.
        if (q.node->back) {
            __builtin_prefetch(q.node->back);
            pending.push_back({q.node->back, index, false, q.depth + 1});
        }
        if (q.node->front) {
            __builtin_prefetch(q.node->front);
            pending.push_back({q.node->front, index, true, q.depth + 1});
        }
    }
    p.cornerMax = m;
}

// The preorder of the whole tree. With a team, the subtrees below the first levels are ordered
// on it, each on its own, then placed one after the other: the walk down a tree is a chain of
// loads from memory, and the team's walks overlap them.
void makePreorder(const BspNode* root, Preorder& p, WorkerPool* team) {
    if (!root) return;
    // The levels from the root down to where there are enough subtrees for the team (a chain
    // has too few ever: it is ordered as one).
    struct Above {
        const BspNode* node;
        int depth;
    };
    std::vector<Above> above;  // breadth first
    std::vector<const BspNode*> roots;
    std::vector<int> rootDepth;
    if (team && team->size() > 1) {
        const std::size_t wanted = 8 * std::size_t(team->size());
        std::vector<Above> level{{root, 1}};
        for (int step = 0; step < 24 && level.size() < wanted && !level.empty(); ++step) {
            std::vector<Above> next;
            for (const Above& a : level) {
                above.push_back(a);
                if (a.node->front) next.push_back({a.node->front, a.depth + 1});
                if (a.node->back) next.push_back({a.node->back, a.depth + 1});
            }
            level.swap(next);
        }
        if (level.size() < 2) {
            above.clear();  // not worth it
        } else {
            for (const Above& a : level) {
                roots.push_back(a.node);
                rootDepth.push_back(a.depth);
            }
        }
    }
    if (roots.empty()) {
        appendPreorder(root, 1, p);
    } else {
        std::vector<Preorder> parts(roots.size());
        forEachOnTeam(*team, roots.size(), 1, [&](std::size_t i) { appendPreorder(roots[i], rootDepth[i], parts[i]); });
        // The nodes above the subtrees, in preorder, each followed by its subtrees where they are.
        std::vector<const BspNode*> isAbove;
        for (const Above& a : above) isAbove.push_back(a.node);
        std::sort(isAbove.begin(), isAbove.end());
        std::vector<std::pair<const BspNode*, std::size_t>> partOf;
        for (std::size_t i = 0; i < roots.size(); ++i) partOf.push_back({roots[i], i});
        std::sort(partOf.begin(), partOf.end());
        std::size_t total = 0;
        for (const Preorder& part : parts) total += part.nodes.size();
        total += above.size();
        p.nodes.resize(total);
        p.front.assign(total, -1);
        p.back.assign(total, -1);
        struct Pending {
            const BspNode* node;
            int parent;
            bool isFront;
        };
        std::vector<Pending> pending{{root, -1, false}};
        std::vector<std::pair<std::size_t, int>> placed;  // part, its first index
        int index = 0;
        while (!pending.empty()) {
            const Pending q = pending.back();
            pending.pop_back();
            if (q.parent >= 0) (q.isFront ? p.front : p.back)[std::size_t(q.parent)] = index;
            if (std::binary_search(isAbove.begin(), isAbove.end(), q.node)) {
                p.nodes[std::size_t(index)] = q.node;
                for (const vec3& c : q.node->triangle.corners) p.cornerMax = std::max(p.cornerMax, maxAbs(c));
                const int me = index++;
                if (q.node->back) pending.push_back({q.node->back, me, false});
                if (q.node->front) pending.push_back({q.node->front, me, true});
            } else {
                const auto it = std::lower_bound(partOf.begin(), partOf.end(), std::make_pair(q.node, std::size_t(0)));
                placed.push_back({it->second, index});
                index += int(parts[it->second].nodes.size());
            }
        }
        for (const Above& a : above) p.depth = std::max(p.depth, a.depth);
        for (const Preorder& part : parts) {
            p.depth = std::max(p.depth, part.depth);
            p.cornerMax = std::max(p.cornerMax, part.cornerMax);
        }
        forEachOnTeam(*team, placed.size(), 1, [&](std::size_t i) {
            const Preorder& part = parts[placed[i].first];
            const int first = placed[i].second;
            for (std::size_t j = 0; j < part.nodes.size(); ++j) {
                const std::size_t to = std::size_t(first) + j;
                p.nodes[to] = part.nodes[j];
                p.front[to] = part.front[j] >= 0 ? part.front[j] + first : -1;
                p.back[to] = part.back[j] >= 0 ? part.back[j] + first : -1;
            }
        });
    }
    const std::size_t count = p.nodes.size();
    p.end.resize(count);
    for (std::size_t r = count; r-- > 0;) {
        const int last = p.back[r] >= 0 ? p.back[r] : p.front[r];  // the child placed last
        p.end[r] = last >= 0 ? p.end[std::size_t(last)] : int(r) + 1;
    }
}

// f(r) for every node r of the tree, each after all the nodes of its subtree: whole subtrees of
// about count / (8 * team) nodes on the team, each from its last node back to its root, then the
// few nodes above them on the calling thread, from the last one back to the root.
template <typename F>
void forEachLeavesFirst(WorkerPool& team, const Preorder& p, const F& f) {
    const std::size_t count = p.nodes.size();
    if (count == 0) return;
    const std::size_t grain = std::max<std::size_t>(1024, count / (8 * std::size_t(team.size())));
    std::vector<int> tasks, above;
    std::vector<int> pending{0};
    while (!pending.empty()) {
        const int r = pending.back();
        pending.pop_back();
        if (std::size_t(p.end[std::size_t(r)] - r) <= grain) {
            tasks.push_back(r);
            continue;
        }
        above.push_back(r);
        for (int child : {p.front[std::size_t(r)], p.back[std::size_t(r)]})
            if (child >= 0) pending.push_back(child);
    }
    forEachOnTeam(team, tasks.size(), 1, [&](std::size_t t) {
        const int root = tasks[t];
        for (int r = p.end[std::size_t(root)]; r-- > root;) f(std::size_t(r));
    });
    std::sort(above.begin(), above.end());
    for (std::size_t i = above.size(); i-- > 0;) f(std::size_t(above[i]));
}

}  // namespace

// The bake's access to the push-out's copy: filled node by node on the bake's threads, from the
// preorder the walk's copy uses too.
struct LightBakeSamplerAccess {
    static void start(LightBakeSampler& s, const Preorder& p) {
        s.nodes.reset(static_cast<LightBakeSampler::Node*>(::operator new(p.nodes.size() * sizeof(LightBakeSampler::Node))));
        s.count = p.nodes.size();
        s.depth = p.depth;
    }
    static void set(LightBakeSampler& s, const Preorder& p, std::size_t i) {
        const BspTriangle& t = p.nodes[i]->triangle;
        new (&s.nodes[i]) LightBakeSampler::Node{t.plane, {t.edges[0], t.edges[1], t.edges[2]}, p.front[i], p.back[i]};
    }
};

namespace {

// The walk's sets of the targets by the node's plane, as flatten keeps them: the targets strictly
// behind it (findHit's test from the front side: d1 >= 0 stays), strictly in front, and those
// within 4a. distanceTo's operations in its order, four bits at a time.
void classifyTargets(const BakeContext& c, const vec4& plane, SegmentSet& front, SegmentSet& back, SegmentSet& near) {
    const float limit = 4 * c.rounding;
    // Most planes lie far from the light's ball: every target is then on one side, beyond the
    // near band, and the sets are known without the 255 distances. Each float distance d is
    // fl(fl(fl(fl(nx tx) + fl(ny ty)) + fl(nz tz)) + w), within gamma_4 (|n|_1 T + |w|) <
    // 4.01 u (|n|_1 T + |w|) of the exact D = n . t + w (T the targets' largest |coordinate|, u =
    // 2^-24; underflowing products add at most 2^-149 each). D over the targets is at least
    // sum_i min(n_i lo_i, n_i hi_i) + w (and at most the same with max) over the targets' box:
    // float products are exact in double, and the double sum of four terms is within 4 u_d of
    // the sum of their sizes. So when that bound clears limit + the float error with room to
    // spare, every d lies beyond limit on that side.
    if (c.targetsBoxFinite && isFinite(plane)) {
        const double n[3] = {plane.x, plane.y, plane.z}, w = plane.w;
        double lowest = w, highest = w, size = std::fabs(w), l1 = 0;
        for (int i = 0; i < 3; ++i) {
            const double a = n[i] * double(c.targetsLo[i]), b = n[i] * double(c.targetsHi[i]);
            lowest += std::min(a, b);
            highest += std::max(a, b);
            size += std::max(std::fabs(a), std::fabs(b));
            l1 += std::fabs(n[i]);
        }
        const double rounding = 8 * 0x1p-53 * size;  // the double sums' own error, twice over
        const double floatError = 5 * 0x1p-24 * (l1 * double(c.targetsMax) + std::fabs(w)) + 0x1p-140;
        const double clear = double(limit) + floatError + rounding;
        if (lowest > clear) {  // every d > limit >= 0: crossing from the back only
            front = SegmentSet();
            back = c.allSegments;
            near = SegmentSet();
            return;
        }
        if (highest < -clear) {  // every d < -limit <= 0: crossing from the front only
            front = c.allSegments;
            back = SegmentSet();
            near = SegmentSet();
            return;
        }
    }
#ifdef __SSE2__
    const __m128 nx = _mm_set1_ps(plane.x), ny = _mm_set1_ps(plane.y), nz = _mm_set1_ps(plane.z),
                 nw = _mm_set1_ps(plane.w), zero = _mm_setzero_ps(), sign = _mm_set1_ps(-0.0f),
                 within = _mm_set1_ps(limit);
    for (int w = 0; w < WORDS; ++w) {
        std::uint64_t f = 0, b = 0, n = 0;
        for (int g = 0; g < 64; g += 4) {
            const int k = w * 64 + g;
            const __m128 d = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, _mm_load_ps(c.targetX + k)), _mm_mul_ps(ny, _mm_load_ps(c.targetY + k))),
                           _mm_mul_ps(nz, _mm_load_ps(c.targetZ + k))),
                nw);
            f |= std::uint64_t(_mm_movemask_ps(_mm_cmpnge_ps(d, zero))) << g;
            b |= std::uint64_t(_mm_movemask_ps(_mm_cmpnle_ps(d, zero))) << g;
            n |= std::uint64_t(_mm_movemask_ps(_mm_cmple_ps(_mm_andnot_ps(sign, d), within))) << g;
        }
        // Padding bits stand for no segment.
        front.w[w] = f & c.allSegments.w[w];
        back.w[w] = b & c.allSegments.w[w];
        near.w[w] = n & c.allSegments.w[w];
    }
#else
    front = back = near = SegmentSet();
    for (int k = 0; k < K; ++k) {
        const int bit = c.bitOf[k];
        const float d1 = distanceTo(plane, c.targets[k]);
        if (!(d1 >= 0)) front.add(bit);
        if (!(d1 <= 0)) back.add(bit);
        if (std::fabs(d1) <= limit) near.add(bit);
    }
#endif
}

// Builds the candidate tree over the accept boxes that are bounded and not empty (an empty one
// holds no accepted point, an unbounded one is always tested and marked once for the bake): each
// node's boxes are binned by their centres along the axis where the centres spread most and split
// where the surface-area cost is lowest, down to one triangle per leaf. Any split gives the same
// candidates, so the shape only decides the speed.
// The tree covers the flat nodes [from, to) (a piece of the BSP tree), with n bounded boxes, and
// takes the 2 n - 1 nodes of c.candidates from `base` on, its root first.
bool isCandidate(const FlatTriangle& t) { return t.half[0] >= 0 && !std::isinf(t.half[0]); }

void buildCandidateTree(BakeContext& c, const NodeArray<Box>& boxes, int from, int to, int base) {
    std::vector<int> items;
    for (int i = from; i < to; ++i)
        if (isCandidate(c.triangles[std::size_t(i)])) items.push_back(i);
    if (items.empty()) return;
    int next = base + 1;  // the next free node
    auto centreOf = [&](int item, int axis) { return (boxes[std::size_t(item)].lo[axis] + boxes[std::size_t(item)].hi[axis]) * 0.5f; };
    auto area = [](const Box& b) {
        if (b.empty()) return 0.0f;
        const float x = b.hi[0] - b.lo[0], y = b.hi[1] - b.lo[1], z = b.hi[2] - b.lo[2];
        return x * y + y * z + z * x;
    };
    auto grow = [](Box& to, const Box& b) {
        for (int i = 0; i < 3; ++i) {
            to.lo[i] = std::min(to.lo[i], b.lo[i]);
            to.hi[i] = std::max(to.hi[i], b.hi[i]);
        }
    };
    struct Task {
        int node, begin, end;
    };
    std::vector<Task> stack{{base, 0, int(items.size())}};
    constexpr int BINS = 16;
    while (!stack.empty()) {
        const Task t = stack.back();
        stack.pop_back();
        Box all, centres;
        for (int k = t.begin; k < t.end; ++k) {
            const Box& b = boxes[std::size_t(items[std::size_t(k)])];
            grow(all, b);
            centres.add(vec3(centreOf(items[std::size_t(k)], 0), centreOf(items[std::size_t(k)], 1),
                             centreOf(items[std::size_t(k)], 2)));
        }
        CandidateNode& node = c.candidates[std::size_t(t.node)];
        setCentreAndHalf(all, node.centre, node.half);
        if (t.end - t.begin == 1) {
            node.leaf = true;
            node.first = items[std::size_t(t.begin)];
            continue;
        }
        int axis = 0;
        for (int i = 1; i < 3; ++i)
            if (centres.hi[i] - centres.lo[i] > centres.hi[axis] - centres.lo[axis]) axis = i;
        const float lo = centres.lo[axis], spread = centres.hi[axis] - lo;
        int middle = (t.begin + t.end) / 2;
        const auto first = items.begin() + t.begin, last = items.begin() + t.end;
        bool split = false;
        if (spread > 0) {
            auto binOf = [&](int item) {
                return std::min(BINS - 1, int(float(BINS) * ((centreOf(item, axis) - lo) / spread)));
            };
            Box bin[BINS];
            int binCount[BINS] = {};
            for (auto it = first; it != last; ++it) {
                const int b = binOf(*it);
                grow(bin[b], boxes[std::size_t(*it)]);
                ++binCount[b];
            }
            // Cost of cutting after bin b: area times count on either side.
            float rightCost[BINS];
            Box right;
            int rightCount = 0;
            for (int b = BINS - 1; b > 0; --b) {
                grow(right, bin[b]);
                rightCount += binCount[b];
                rightCost[b] = area(right) * float(rightCount);
            }
            Box left;
            int leftCount = 0, best = -1;
            float bestCost = INFINITY;
            for (int b = 0; b < BINS - 1; ++b) {
                grow(left, bin[b]);
                leftCount += binCount[b];
                if (leftCount == 0 || leftCount == t.end - t.begin) continue;
                const float cost = area(left) * float(leftCount) + rightCost[b + 1];
                if (cost < bestCost) bestCost = cost, best = b;
            }
            if (best >= 0) {
                middle = int(std::partition(first, last, [&](int item) { return binOf(item) <= best; }) - items.begin());
                split = middle > t.begin && middle < t.end;
            }
        }
        if (!split) {
            // Centres that coincide (or one bin holding them all): halves by count.
            middle = (t.begin + t.end) / 2;
            std::nth_element(first, items.begin() + middle, last, [&](int a, int b) {
                const float ca = centreOf(a, axis), cb = centreOf(b, axis);
                return ca < cb || (ca == cb && a < b);
            });
        }
        const int children = next;
        next += 2;
        node.leaf = false;
        node.first = children;
        stack.push_back({children, t.begin, middle});
        stack.push_back({children + 1, middle, t.end});
    }
}

// Copies the tree into the context in its preorder, and into the push-out's copy; each node's
// own data is computed on the bake's team, then the subtrees' bounds from the leaves up.
void flatten(const Preorder& order, BakeContext& c, WorkerPool& team, LightBakeSampler& sampler) {
    const std::size_t count = order.nodes.size();
    LightBakeSamplerAccess::start(sampler, order);
    if (count == 0) return;
    c.nodes.allocate(count);
    c.triangles.allocate(count);
    c.crossings.allocate(count);
    c.nearPlane.allocate(count);
    c.subtreeNear.allocate(count);
    c.parent.allocate(count);
    c.alwaysMarks.allocate(count);
    c.parent[0] = -1;
    NodeArray<Box> boxes;  // accept boxes, then the subtrees' boxes
    boxes.allocate(count);
    auto own = [&](std::size_t index) {
        LightBakeSamplerAccess::set(sampler, order, index);
        const BspTriangle& t = order.nodes[index]->triangle;
        FlatTriangle flat{{0, 0, 0}, {0, 0, 0}, {t.edges[0], t.edges[1], t.edges[2]}, &t};
        Box& accept = boxes[index];
        accept = Box();
        if (c.skipAllowed && acceptBox(t, c.coordinateLimit, accept)) {
            setCentreAndHalf(accept, flat.centre, flat.half);
        } else {
            for (int i = 0; i < 3; ++i) flat.centre[i] = 0, flat.half[i] = INFINITY;  // never missed
            for (int i = 0; i < 3; ++i) accept.lo[i] = -INFINITY, accept.hi[i] = INFINITY;
        }
        c.triangles[index] = flat;
        FlatNode& node = c.nodes[index];
        node = FlatNode{t.plane, order.front[index], order.back[index], -1, {0, 0, 0}, {0, 0, 0}, MIXED, false};
        for (int child : {node.front, node.back})
            if (child >= 0) c.parent[std::size_t(child)] = int(index);
        CrossSets& sets = c.crossings[index];
        SegmentSet& near = c.nearPlane[index];
        classifyTargets(c, t.plane, sets.crossFromFront, sets.crossFromBack, near);
        const auto same = [](const SegmentSet& a, const SegmentSet& b) {
            return ((a.w[0] ^ b.w[0]) | (a.w[1] ^ b.w[1]) | (a.w[2] ^ b.w[2]) | (a.w[3] ^ b.w[3])) == 0;
        };
        if (!near.any() && !sets.crossFromBack.any() && same(sets.crossFromFront, c.allSegments)) node.targets = ALL_BEHIND;
        if (!near.any() && !sets.crossFromFront.any() && same(sets.crossFromBack, c.allSegments)) node.targets = ALL_IN_FRONT;
    };
    forEachOnTeam(team, count, 256, own);
    // The pieces: the largest subtrees of at most PIECE nodes (a subtree is the range [r, end[r])
    // of the preorder), each with its candidate tree, built on the team in its own place.
    c.pieceTree.assign(count, -1);
    std::vector<int> roots, bases;
    std::size_t total = 0;
    for (std::size_t r = 0; r < count;) {
        const std::size_t end = std::size_t(order.end[r]);
        if (end - r > std::size_t(PIECE)) {
            ++r;  // above the pieces: its children follow
            continue;
        }
        int bounded = 0;
        for (std::size_t i = r; i < end; ++i) {
            c.nodes[i].piece = int(r);
            bounded += isCandidate(c.triangles[i]);
        }
        if (bounded > 0) {
            c.pieceTree[r] = int(total);
            roots.push_back(int(r));
            bases.push_back(int(total));
            total += std::size_t(2 * bounded - 1);
        }
        r = end;
    }
    c.candidates.allocate(total);
    forEachOnTeam(team, roots.size(), 16, [&](std::size_t i) {
        buildCandidateTree(c, boxes, roots[i], order.end[std::size_t(roots[i])], bases[i]);
    });
    // The subtrees' boxes: a node's accept box and its children's.
    forEachLeavesFirst(team, order, [&](std::size_t r) {
        FlatNode& bound = c.nodes[r];
        Box& subtree = boxes[r];
        SegmentSet& near = c.subtreeNear[r];
        near = bound.targets == MIXED ? c.nearPlane[r] : SegmentSet();
        std::uint8_t always = std::isinf(c.triangles[r].half[0]) ? std::uint8_t(SUBTREE_MARKS | OWN_MARKS) : 0;
        for (int child : {bound.front, bound.back}) {
            if (child < 0) continue;
            near |= c.subtreeNear[std::size_t(child)];
            always |= c.alwaysMarks[std::size_t(child)] & SUBTREE_MARKS;
            for (int i = 0; i < 3; ++i) {
                subtree.lo[i] = std::min(subtree.lo[i], boxes[std::size_t(child)].lo[i]);
                subtree.hi[i] = std::max(subtree.hi[i], boxes[std::size_t(child)].hi[i]);
            }
        }
        c.alwaysMarks[r] = always;
        bound.subtreeNear = near.any();
        bool infinite = false;
        for (int i = 0; i < 3; ++i) infinite = infinite || std::isinf(subtree.lo[i]) || std::isinf(subtree.hi[i]);
        if (infinite) {
            for (int i = 0; i < 3; ++i) bound.centre[i] = 0, bound.half[i] = INFINITY;
        } else {
            setCentreAndHalf(subtree, bound.centre, bound.half);
        }
    });
}

// The voxel's segments in four bundles, one per word of a SegmentSet (the targets are numbered so
// that each word holds a cluster of them), each seen along eight axes: x, y, z, the direction d from
// the sample to its targets' centre and four axes across d tilted towards it, so that the bundle
// narrows to the sample as its segments do. Along each axis every point of every
// segment of a bundle projects into [lo, hi] (slack for rounding included). Lane i is word i.
struct Bundle {
    static constexpr int AXES = 8;
    alignas(16) float vx[AXES][4];
    alignas(16) float vy[AXES][4];
    alignas(16) float vz[AXES][4];
    alignas(16) float ax[AXES][4];  // |v|, for a box's half size
    alignas(16) float ay[AXES][4];
    alignas(16) float az[AXES][4];
    alignas(16) float lo[AXES][4];
    alignas(16) float hi[AXES][4];
    bool skipping;  // false: the sample is too far out for the rounding bound, test every crossing
    int width = 4;  // the lanes misses runs on: 4 (SSE), 8 (AVX) or 16 (AVX-512)

    // The bundles of the segments from every one of the `count` samples (at least one).
    void set(const BakeContext& c, const vec3* samples, int count) {
        skipping = c.skipAllowed;
        width = c.boxLanes;
        Box box;
        for (int s = 0; s < count; ++s) {
            skipping = skipping && maxAbs(samples[s]) <= c.coordinateLimit;
            box.add(samples[s]);
        }
        // The axes start from the samples' centre (any axes are sound; for one sample this is
        // the sample itself).
        const float p[3] = {(box.lo[0] + box.hi[0]) * 0.5f, (box.lo[1] + box.hi[1]) * 0.5f, (box.lo[2] + box.hi[2]) * 0.5f};
#ifdef __SSE2__
        setWords(c, p, samples, count);
#else
        for (int w = 0; w < WORDS; ++w) {
            float tc[3], th[3], d[3];
            for (int i = 0; i < 3; ++i) {
                tc[i] = c.wordCentre[i][w];
                th[i] = c.wordHalf[i][w];
                d[i] = tc[i] - p[i];
            }
            // Two directions across d: d x (the coordinate axis least along d), and d x that.
            const int m = std::fabs(d[0]) <= std::fabs(d[1]) ? (std::fabs(d[0]) <= std::fabs(d[2]) ? 0 : 2)
                                                              : (std::fabs(d[1]) <= std::fabs(d[2]) ? 1 : 2);
            float e[3] = {0, 0, 0};
            e[m] = 1;
            float a1[3] = {d[1] * e[2] - d[2] * e[1], d[2] * e[0] - d[0] * e[2], d[0] * e[1] - d[1] * e[0]};
            float a2[3] = {d[1] * a1[2] - d[2] * a1[1], d[2] * a1[0] - d[0] * a1[2], d[0] * a1[1] - d[1] * a1[0]};
            float dn[3] = {d[0], d[1], d[2]};
            // The bundle narrows towards the samples: instead of the two directions across d, four
            // axes tilted towards d, each bounding the hull on one side by a plane through the
            // samples' centre that leaves the targets' box on the other side (along u - s d, the
            // box lies at or below the samples when s >= (the box's reach across) / (its distance
            // along d less its reach along d)). Any axes bound the hull soundly; these only make
            // it tight. Where the samples are near the box the axes stay untilted.
            const auto unit = [](float* v) {
                const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                if (l > 0 && std::isfinite(l)) v[0] /= l, v[1] /= l, v[2] /= l;
            };
            unit(a1), unit(a2), unit(dn);
            const float along = dn[0] * d[0] + dn[1] * d[1] + dn[2] * d[2];
            const float reachD = std::fabs(dn[0]) * th[0] + std::fabs(dn[1]) * th[1] + std::fabs(dn[2]) * th[2];
            const float reach1 = std::fabs(a1[0]) * th[0] + std::fabs(a1[1]) * th[1] + std::fabs(a1[2]) * th[2];
            const float reach2 = std::fabs(a2[0]) * th[0] + std::fabs(a2[1]) * th[1] + std::fabs(a2[2]) * th[2];
            const float gap = along - reachD;
            const bool tilt = gap > 0.01f * along && std::isfinite(gap);
            const float s1 = tilt ? reach1 / gap : 0, s2 = tilt ? reach2 / gap : 0;
            const float axes[AXES][3] = {{1, 0, 0},
                                         {0, 1, 0},
                                         {0, 0, 1},
                                         {a1[0] - s1 * dn[0], a1[1] - s1 * dn[1], a1[2] - s1 * dn[2]},
                                         {a1[0] + s1 * dn[0], a1[1] + s1 * dn[1], a1[2] + s1 * dn[2]},
                                         {a2[0] - s2 * dn[0], a2[1] - s2 * dn[1], a2[2] - s2 * dn[2]},
                                         {a2[0] + s2 * dn[0], a2[1] + s2 * dn[1], a2[2] + s2 * dn[2]},
                                         {dn[0], dn[1], dn[2]}};
            for (int a = 0; a < AXES; ++a) {
                float v[3] = {axes[a][0], axes[a][1], axes[a][2]};
                float l1 = std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]);
                if (!(l1 >= 0x1p-100f)) v[0] = v[1] = v[2] = l1 = 0;  // could underflow: never separates
                float atSampleLo = INFINITY, atSampleHi = -INFINITY;
                for (int s = 0; s < count; ++s) {
                    const float at = v[0] * samples[s].x + v[1] * samples[s].y + v[2] * samples[s].z;
                    atSampleLo = std::min(atSampleLo, at);
                    atSampleHi = std::max(atSampleHi, at);
                }
                const float atTargets = v[0] * tc[0] + v[1] * tc[1] + v[2] * tc[2];
                const float spread = std::fabs(v[0]) * th[0] + std::fabs(v[1]) * th[1] + std::fabs(v[2]) * th[2];
                const float slack = l1 * c.bundleSlack;
                lo[a][w] = std::min(atSampleLo, atTargets - spread) - slack;
                hi[a][w] = std::max(atSampleHi, atTargets + spread) + slack;
                vx[a][w] = v[0], vy[a][w] = v[1], vz[a][w] = v[2];
                ax[a][w] = std::fabs(v[0]), ay[a][w] = std::fabs(v[1]), az[a][w] = std::fabs(v[2]);
            }
        }
#endif
    }

#ifdef __SSE2__
    // The axes and intervals of the four bundles at once, lane i for bundle i: the scalar steps
    // above (kept where there is no SSE2) with the same operations in the same order on each
    // lane, so the same bundles.
    void setWords(const BakeContext& c, const float p[3], const vec3* samples, int count) {
        const __m128 sign = _mm_set1_ps(-0.0f), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f),
                     infinity = _mm_set1_ps(INFINITY);
        const auto abs = [&](__m128 v) { return _mm_andnot_ps(sign, v); };
        const auto select = [](__m128 mask, __m128 yes, __m128 no) {
            return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
        };
        // ((a0 b0 + a1 b1) + a2 b2)
        const auto dot = [](const __m128* a, const __m128* b) {
            return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a[0], b[0]), _mm_mul_ps(a[1], b[1])), _mm_mul_ps(a[2], b[2]));
        };
        __m128 tc[3], th[3], d[3];
        for (int i = 0; i < 3; ++i) {
            tc[i] = _mm_load_ps(c.wordCentre[i]);
            th[i] = _mm_load_ps(c.wordHalf[i]);
            d[i] = _mm_sub_ps(tc[i], _mm_set1_ps(p[i]));
        }
        // The coordinate axis least along d.
        const __m128 d0 = abs(d[0]), d1 = abs(d[1]), d2 = abs(d[2]);
        const __m128 le01 = _mm_cmple_ps(d0, d1), is0 = _mm_and_ps(le01, _mm_cmple_ps(d0, d2)),
                     is1 = _mm_andnot_ps(le01, _mm_cmple_ps(d1, d2));
        const __m128 e[3] = {_mm_and_ps(is0, one), _mm_and_ps(is1, one), _mm_andnot_ps(_mm_or_ps(is0, is1), one)};
        const auto cross = [](const __m128* a, const __m128* b, __m128* out) {
            out[0] = _mm_sub_ps(_mm_mul_ps(a[1], b[2]), _mm_mul_ps(a[2], b[1]));
            out[1] = _mm_sub_ps(_mm_mul_ps(a[2], b[0]), _mm_mul_ps(a[0], b[2]));
            out[2] = _mm_sub_ps(_mm_mul_ps(a[0], b[1]), _mm_mul_ps(a[1], b[0]));
        };
        __m128 a1[3], a2[3], dn[3] = {d[0], d[1], d[2]};
        cross(d, e, a1);
        cross(d, a1, a2);
        const auto unit = [&](__m128* v) {
            const __m128 l = _mm_sqrt_ps(dot(v, v));
            const __m128 ok = _mm_and_ps(_mm_cmpgt_ps(l, zero), _mm_cmplt_ps(l, infinity));
            for (int i = 0; i < 3; ++i) v[i] = select(ok, _mm_div_ps(v[i], l), v[i]);
        };
        unit(a1), unit(a2), unit(dn);
        const __m128 along = dot(dn, d);
        const __m128 adn[3] = {abs(dn[0]), abs(dn[1]), abs(dn[2])}, aa1[3] = {abs(a1[0]), abs(a1[1]), abs(a1[2])},
                     aa2[3] = {abs(a2[0]), abs(a2[1]), abs(a2[2])};
        const __m128 reachD = dot(adn, th), reach1 = dot(aa1, th), reach2 = dot(aa2, th);
        const __m128 gap = _mm_sub_ps(along, reachD);
        const __m128 tilt = _mm_and_ps(_mm_cmpgt_ps(gap, _mm_mul_ps(_mm_set1_ps(0.01f), along)), _mm_cmplt_ps(abs(gap), infinity));
        const __m128 s1 = _mm_and_ps(tilt, _mm_div_ps(reach1, gap)), s2 = _mm_and_ps(tilt, _mm_div_ps(reach2, gap));
        const __m128 slackK = _mm_set1_ps(c.bundleSlack), smallest = _mm_set1_ps(0x1p-100f);
        for (int a = 0; a < AXES; ++a) {
            __m128 v[3];
            if (a < 3) {
                for (int i = 0; i < 3; ++i) v[i] = i == a ? one : zero;
            } else if (a < 7) {
                const __m128* across = a < 5 ? a1 : a2;
                const __m128 s = a < 5 ? s1 : s2;
                for (int i = 0; i < 3; ++i) {
                    const __m128 t = _mm_mul_ps(s, dn[i]);
                    v[i] = (a & 1) ? _mm_sub_ps(across[i], t) : _mm_add_ps(across[i], t);
                }
            } else {
                for (int i = 0; i < 3; ++i) v[i] = dn[i];
            }
            __m128 av[3] = {abs(v[0]), abs(v[1]), abs(v[2])};
            __m128 l1 = _mm_add_ps(_mm_add_ps(av[0], av[1]), av[2]);
            const __m128 keep = _mm_cmpge_ps(l1, smallest);  // could underflow: never separates
            for (int i = 0; i < 3; ++i) v[i] = _mm_and_ps(keep, v[i]), av[i] = _mm_and_ps(keep, av[i]);
            l1 = _mm_and_ps(keep, l1);
            __m128 atSampleLo = infinity, atSampleHi = _mm_set1_ps(-INFINITY);
            for (int k = 0; k < count; ++k) {
                const __m128 at = _mm_add_ps(_mm_add_ps(_mm_mul_ps(v[0], _mm_set1_ps(samples[k].x)), _mm_mul_ps(v[1], _mm_set1_ps(samples[k].y))),
                                             _mm_mul_ps(v[2], _mm_set1_ps(samples[k].z)));
                atSampleLo = _mm_min_ps(at, atSampleLo);  // std::min(lo, at)
                atSampleHi = _mm_max_ps(at, atSampleHi);  // std::max(hi, at)
            }
            const __m128 atTargets = dot(v, tc), spread = dot(av, th), slack = _mm_mul_ps(l1, slackK);
            _mm_store_ps(lo[a], _mm_sub_ps(_mm_min_ps(_mm_sub_ps(atTargets, spread), atSampleLo), slack));
            _mm_store_ps(hi[a], _mm_add_ps(_mm_max_ps(_mm_add_ps(atTargets, spread), atSampleHi), slack));
            _mm_store_ps(vx[a], v[0]), _mm_store_ps(vy[a], v[1]), _mm_store_ps(vz[a], v[2]);
            _mm_store_ps(ax[a], av[0]), _mm_store_ps(ay[a], av[1]), _mm_store_ps(az[a], av[2]);
        }
    }
#endif

    // Bit i set when the box lies outside bundle i along one of the axes.
    unsigned misses(const float* boxCentre, const float* boxHalf) const {
        if (boxHalf[0] < 0) return 15;
#if VELMO_BAKE_AVX
        if (width == 16) return missesSixteen(boxCentre, boxHalf);
        if (width == 8) return missesEight(boxCentre, boxHalf);
#endif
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

#if VELMO_BAKE_AVX
    // misses on two axes at a time (AVX) or four (AVX-512): lane a * 4 + i is axis a of bundle i,
    // with the same operations on each lane in the same order, so the same answers.
    __attribute__((target("avx"))) unsigned missesEight(const float* boxCentre, const float* boxHalf) const {
        const __m256 c0 = _mm256_set1_ps(boxCentre[0]), c1 = _mm256_set1_ps(boxCentre[1]), c2 = _mm256_set1_ps(boxCentre[2]);
        const __m256 h0 = _mm256_set1_ps(boxHalf[0]), h1 = _mm256_set1_ps(boxHalf[1]), h2 = _mm256_set1_ps(boxHalf[2]);
        __m256 out = _mm256_setzero_ps();
        for (int a = 0; a < AXES; a += 2) {
            const __m256 centre = _mm256_add_ps(
                _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(vx[a]), c0), _mm256_mul_ps(_mm256_loadu_ps(vy[a]), c1)),
                _mm256_mul_ps(_mm256_loadu_ps(vz[a]), c2));
            const __m256 half = _mm256_add_ps(
                _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(ax[a]), h0), _mm256_mul_ps(_mm256_loadu_ps(ay[a]), h1)),
                _mm256_mul_ps(_mm256_loadu_ps(az[a]), h2));
            out = _mm256_or_ps(out, _mm256_or_ps(_mm256_cmp_ps(_mm256_sub_ps(centre, half), _mm256_loadu_ps(hi[a]), _CMP_GT_OQ),
                                                 _mm256_cmp_ps(_mm256_add_ps(centre, half), _mm256_loadu_ps(lo[a]), _CMP_LT_OQ)));
        }
        const unsigned m = unsigned(_mm256_movemask_ps(out));
        return (m | m >> 4) & 15u;
    }

    __attribute__((target("avx512f"))) unsigned missesSixteen(const float* boxCentre, const float* boxHalf) const {
        const __m512 c0 = _mm512_set1_ps(boxCentre[0]), c1 = _mm512_set1_ps(boxCentre[1]), c2 = _mm512_set1_ps(boxCentre[2]);
        const __m512 h0 = _mm512_set1_ps(boxHalf[0]), h1 = _mm512_set1_ps(boxHalf[1]), h2 = _mm512_set1_ps(boxHalf[2]);
        unsigned m = 0;
        for (int a = 0; a < AXES; a += 4) {
            const __m512 centre = _mm512_add_ps(
                _mm512_add_ps(_mm512_mul_ps(_mm512_loadu_ps(vx[a]), c0), _mm512_mul_ps(_mm512_loadu_ps(vy[a]), c1)),
                _mm512_mul_ps(_mm512_loadu_ps(vz[a]), c2));
            const __m512 half = _mm512_add_ps(
                _mm512_add_ps(_mm512_mul_ps(_mm512_loadu_ps(ax[a]), h0), _mm512_mul_ps(_mm512_loadu_ps(ay[a]), h1)),
                _mm512_mul_ps(_mm512_loadu_ps(az[a]), h2));
            m |= unsigned(_mm512_cmp_ps_mask(_mm512_sub_ps(centre, half), _mm512_loadu_ps(hi[a]), _CMP_GT_OQ)) |
                 unsigned(_mm512_cmp_ps_mask(_mm512_add_ps(centre, half), _mm512_loadu_ps(lo[a]), _CMP_LT_OQ));
        }
        m |= m >> 8;
        return (m | m >> 4) & 15u;
    }
#endif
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
    // findHit's answer for the segment with bit b, where b is not in `open` (a bit still open at
    // the end of the walk has none: findHit's null; its entry is stale and never read), or the
    // remembered triangle for a segment the walk was not asked about (bake).
    const BspTriangle* found[KP];
    SegmentSet open;  // the segments without an answer yet
    Bundle bundle;
    vec3 p0;
    const BspTriangle* shortcutOf = nullptr;  // the triangle shortcutLanes are for
    std::uint64_t shortcutKnown = 0;  // bit g: shortcutLanes[g] is worked out
    std::uint8_t shortcutLanes[KP / 4];
    alignas(32) float dx[KP];
    alignas(32) float dy[KP];
    alignas(32) float dz[KP];

    // The group's marks of every node (SUBTREE_MARKS, OWN_MARKS) in bits 0-7, valid where bits
    // 8-31 hold `stamp`; a piece root's `pieceStamp` is `stamp` once its piece is marked. A new
    // group takes the next stamp instead of clearing them.
    std::vector<std::uint32_t> marks;
    std::vector<std::uint32_t> pieceStamp;
    std::uint32_t stamp = 0;
    struct Visit {
        int node;
        unsigned bundles;  // the bundles that do not miss the candidate node's box
    };
    std::vector<Visit> visits;  // the candidate tree's nodes still to visit

    // The voxels [groupBegin, groupEnd) of one row, whose samples are taken together and whose
    // candidates are found with the bundles of all their segments (`group`), for every voxel of
    // the group. groupMarked: the group's bundles are seen (all its samples within the
    // coordinate limit), so the pieces are walked with marks.
    static constexpr int GROUP = 4;
    std::size_t groupBegin = 0, groupEnd = 0;
    vec3 groupSample[GROUP];
    bool groupFree[GROUP];
    bool groupMarked = false;
    Bundle group;

    // Which walk a group takes. Marks pay where a piece's cone holds few triangles beside those
    // the segments meet; where it holds many more, the subtree boxes cost less. Both walks give
    // the same answers: the choice follows the work each did (boxes tested, plus nodes entered,
    // per voxel, as running averages), and every few groups the other walk is tried again.
    float boxWork = -1, markWork = -1;  // below 0: not measured yet
    long work = 0;                      // the current voxel's so far
    int groupsChosen = 0;               // groups since the other walk was last tried

    bool walked = false;  // the last voxel baked was in free space (its segments were tested)

    explicit Walker(const BakeContext& context)
        : c(context), marks(context.nodes.size(), 0), pieceStamp(context.nodes.size(), 0) {
        // Padding lanes take part in the four-lane tests (and are masked out): keep them tame.
        for (int b = 0; b < KP; ++b) dx[b] = dy[b] = dz[b] = 0;
        for (int b = 0; b < KP; ++b) found[b] = nullptr;
    }

    // The marks of node `index` for the current group, the always-tested triangles' included.
    unsigned marksOf(int index) const {
        const std::uint32_t m = marks[std::size_t(index)];
        return ((m >> 8) == stamp ? m & 255u : 0u) | c.alwaysMarks[std::size_t(index)];
    }

    // Finds the group's candidates in the piece at `root`, the triangles whose accept box some
    // bundle does not miss, in the piece's candidate tree (a bundle that misses a node's box
    // misses every box below it, which the node's box holds), and marks each with those bundles,
    // its ancestors' subtrees up to the piece's root too.
    void markPiece(int root) {
        pieceStamp[std::size_t(root)] = stamp;
        const int top = c.pieceTree[std::size_t(root)];
        if (top < 0) return;
        const std::uint32_t fresh = stamp << 8;
        const unsigned atTop = 15u & ~group.misses(c.candidates[std::size_t(top)].centre, c.candidates[std::size_t(top)].half);
        if (!atTop) return;
        visits.clear();
        visits.push_back(Visit{top, atTop});
        while (!visits.empty()) {
            const Visit v = visits.back();
            visits.pop_back();
            const CandidateNode& node = c.candidates[std::size_t(v.node)];
            work += 2;
            if (node.leaf) {
                // The triangle's own marks, then its ancestors' up to the first that has them.
                std::uint32_t* m = &marks[std::size_t(node.first)];
                if ((*m >> 8) != stamp) *m = fresh;
                *m |= v.bundles << 4;
                for (int a = node.first;; a = c.parent[std::size_t(a)]) {
                    std::uint32_t& am = marks[std::size_t(a)];
                    if ((am >> 8) != stamp) am = fresh;
                    else if ((am & v.bundles) == v.bundles) break;
                    am |= v.bundles;
                    if (a == root) break;
                }
                continue;
            }
            for (int child = node.first; child < node.first + 2; ++child) {
                const CandidateNode& n = c.candidates[std::size_t(child)];
                const unsigned bundles = v.bundles & ~group.misses(n.centre, n.half);
                if (bundles) visits.push_back(Visit{child, bundles});
            }
        }
    }

    // The node's own test for the segments that cross its plane; the ones hit are answered and
    // leave `crossing`.
    void testTriangle(int index, float d, const SegmentSet& tested, SegmentSet& crossing) {
#if VELMO_BAKE_AVX
        if (c.hitLanes == 16) {
            testTriangleSixteen(index, d, tested, crossing);
            return;
        }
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

    // Segments k0 + j for the bits j of hits are answered with the triangle (k0 a multiple of
    // four; the lanes lie in one word). The sets lose the bits a word at a time: clearing them
    // one by one chained every step through the same word in memory.
    void answer(const FlatTriangle& t, int k0, unsigned hits, SegmentSet& crossing) {
        if (!hits) return;
        const std::uint64_t gone = std::uint64_t(hits) << (k0 & 63);
        open.w[k0 >> 6] &= ~gone;
        crossing.w[k0 >> 6] &= ~gone;
        const BspTriangle** to = found + k0;
        do {
            to[__builtin_ctz(hits)] = t.triangle;
            hits &= hits - 1;
        } while (hits);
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

    // testTriangle sixteen lanes at a time, on processors with AVX-512, as testTriangleEight does
    // with eight: the same operations per lane in the same order, so the same answers.
    __attribute__((target("avx512f"))) void testTriangleSixteen(int index, float d, const SegmentSet& tested,
                                                                SegmentSet& crossing) {
        const vec4& plane = c.nodes[std::size_t(index)].plane;
        const FlatTriangle& t = c.triangles[std::size_t(index)];
        const __m512 nx = _mm512_set1_ps(plane.x), ny = _mm512_set1_ps(plane.y), nz = _mm512_set1_ps(plane.z);
        const __m512 dd = _mm512_set1_ps(d), zero = _mm512_setzero_ps();
        const __m512 px = _mm512_set1_ps(p0.x), py = _mm512_set1_ps(p0.y), pz = _mm512_set1_ps(p0.z);
        __m512 e[3][4];
        for (int k = 0; k < 3; ++k) {
            e[k][0] = _mm512_set1_ps(t.edges[k].x), e[k][1] = _mm512_set1_ps(t.edges[k].y);
            e[k][2] = _mm512_set1_ps(t.edges[k].z), e[k][3] = _mm512_set1_ps(t.edges[k].w);
        }
        const __m512i answer = _mm512_set1_epi64(static_cast<long long>(reinterpret_cast<std::uintptr_t>(t.triangle)));
        for (int word = 0; word < WORDS; ++word) {
            std::uint64_t bits = tested.w[word];
            std::uint64_t hits = 0;
            while (bits) {
                const int group = __builtin_ctzll(bits) & ~15;
                const __mmask16 lanes = __mmask16(bits >> group);
                bits &= ~(std::uint64_t(0xffff) << group);
                const int k0 = word * 64 + group;
                const __m512 vx = _mm512_loadu_ps(dx + k0), vy = _mm512_loadu_ps(dy + k0), vz = _mm512_loadu_ps(dz + k0);
                const __m512 denom =
                    _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(nx, vx), _mm512_mul_ps(ny, vy)), _mm512_mul_ps(nz, vz));
                __mmask16 inside = _mm512_mask_cmp_ps_mask(lanes, denom, zero, _CMP_NEQ_UQ);
                const __m512 s = _mm512_div_ps(dd, denom);
                const __m512 x = _mm512_sub_ps(px, _mm512_mul_ps(s, vx));
                const __m512 y = _mm512_sub_ps(py, _mm512_mul_ps(s, vy));
                const __m512 z = _mm512_sub_ps(pz, _mm512_mul_ps(s, vz));
                for (int k = 0; k < 3; ++k) {
                    const __m512 dist = _mm512_add_ps(
                        _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(e[k][0], x), _mm512_mul_ps(e[k][1], y)), _mm512_mul_ps(e[k][2], z)),
                        e[k][3]);
                    inside = _mm512_mask_cmp_ps_mask(inside, dist, zero, _CMP_GE_OQ);
                }
                if (inside) {
                    _mm512_mask_storeu_epi64(found + k0, __mmask8(inside), answer);
                    _mm512_mask_storeu_epi64(found + k0 + 8, __mmask8(inside >> 8), answer);
                    hits |= std::uint64_t(inside) << group;
                }
            }
            open.w[word] &= ~hits;
            crossing.w[word] &= ~hits;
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

    // A node whose near side is being walked: what is left of it once that side is done.
    struct Pending {
        int index;
        float d;
        SegmentSet live;
    };
    std::vector<Pending> pending;  // kept between voxels: no allocation once it has grown

    // The targets near a plane in the node's subtree.
    SegmentSet subtreeNear(const FlatNode& node, int index) const {
        return node.subtreeNear ? c.subtreeNear[std::size_t(index)] : SegmentSet();
    }

    // findHit's walk for the segments `in` that enter the subtree at `index`, without recursion
    // (a tree may be a chain as deep as its triangle count): a node's near side is walked first,
    // then its own triangle for the segments that cross its plane and are still open, then its
    // far side for those that pass the triangle. The far side is a tail step; the node waits on
    // `pending` while its near side is walked.
    void find(int index, SegmentSet in) {
        if (groupMarked) {
            walk<true>(index, in);
        } else {
            walk<false>(index, in);
        }
    }

    // find with the subtree boxes and the voxel's bundles above the pieces, and inside a piece
    // with the group's marks (MARKED), or with the subtree boxes everywhere.
    template <bool MARKED>
    void walk(int index, SegmentSet in) {
        pending.clear();
        const bool skipping = bundle.skipping;
        for (;;) {
            while (index >= 0) {
                SegmentSet live = in & open;
                const FlatNode& node = c.nodes[std::size_t(index)];
                const int piece = MARKED ? node.piece : -1;
                if (piece < 0 || piece == index) {
                    if (skipping && (node.front >= 0 || node.back >= 0)) {
                        // A bundle that misses the subtree's box meets no triangle in it (E
                        // above): its segments, but for targets near a plane in there, pass the
                        // subtree with findHit's null. (A leaf's subtree box is its own accept
                        // box, tested where segments cross.)
                        const unsigned missed = bundle.misses(node.centre, node.half);
                        ++work;
                        if (missed) live = dropMissed(live, missed, subtreeNear(node, index));
                    }
                    if (piece == index && live.any() && pieceStamp[std::size_t(index)] != stamp) markPiece(index);
                }
                if (piece >= 0) {
                    // In a piece the marks hold: a bundle unmarked here has no candidate below.
                    const unsigned missed = ~marksOf(index) & SUBTREE_MARKS;
                    if (missed) live = dropMissed(live, missed, subtreeNear(node, index));
                }
                if (!live.any()) break;
                ++work;
                const float d = distanceTo(node.plane, p0);
                pending.push_back(Pending{index, d, live});
                index = d > 0 ? node.front : node.back;
                in = live;
            }
            if (pending.empty()) return;
            const Pending p = pending.back();
            pending.pop_back();
            const FlatNode& node = c.nodes[std::size_t(p.index)];
            // findHit returns null here for a segment that does not cross the plane.
            index = -1;
            if (node.targets != MIXED && (node.targets == ALL_BEHIND) != (p.d > 0)) continue;
            SegmentSet crossing = p.live & open;
            if (node.targets == MIXED) {
                const CrossSets& sets = c.crossings[std::size_t(p.index)];
                crossing = crossing & (p.d > 0 ? sets.crossFromFront : sets.crossFromBack);
            }
            if (!crossing.any()) continue;
            // Only segments whose bundle comes near the triangle can hit it; all go on to the far
            // side. In a piece, the bundles the group's marks leave are seen along the voxel's
            // own axes too (both are sound; each may drop bundles the other keeps).
            const FlatTriangle& own = c.triangles[std::size_t(p.index)];
            unsigned missed = 0;
            if (MARKED && node.piece >= 0) {
                missed = ~(marksOf(p.index) >> 4) & 15u;
                if (missed != 15u) missed |= bundle.misses(own.centre, own.half), ++work;
            } else if (skipping) {
                missed = bundle.misses(own.centre, own.half);
                ++work;
            }
            SegmentSet tested = missed ? dropMissed(crossing, missed, node.targets == MIXED ? c.nearPlane[std::size_t(p.index)] : SegmentSet()) : crossing;
            if (tested.any()) testTriangle(p.index, p.d, tested, crossing);
            if (crossing.any()) {
                index = p.d > 0 ? node.back : node.front;
                in = crossing;
            }
        }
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

    // The group from voxel (x, y, z), at `index`, to the end of its row or GROUP voxels.
    void startGroup(std::size_t index, int x, int y, int z) {
        groupBegin = index;
        const int count = std::min(GROUP, c.size - x);
        groupEnd = index + std::size_t(count);
        vec3 free[GROUP];
        int freeCount = 0;
        for (int g = 0; g < count; ++g) {
            groupFree[g] = c.sampler->sample(c.min, c.extent, c.last, x + g, y, z, groupSample[g]);
            if (groupFree[g]) free[freeCount++] = groupSample[g];
        }
        groupMarked = false;
        if (freeCount == 0) return;
        bool mark;
        if (boxWork < 0 || markWork < 0) {
            mark = boxWork >= 0;
        } else {
            mark = markWork < boxWork;
            if (++groupsChosen == 16) {
                groupsChosen = 0;
                mark = !mark;
            }
        }
        if (!mark) return;
        group.set(c, free, freeCount);
        groupMarked = group.skipping;
        if (++stamp == (1u << 24)) {
            std::fill(marks.begin(), marks.end(), 0u);
            std::fill(pieceStamp.begin(), pieceStamp.end(), 0u);
            stamp = 1;
        }
    }

    // The end of a voxel's walk: its work goes into the running average of its kind.
    void countWork() {
        float& average = groupMarked ? markWork : boxWork;
        average = average < 0 ? float(work) : average + (float(work) - average) * (1.0f / 16);
        work = 0;
    }

    // One voxel from remembered-hit state `hit`, as the serial loop of BspTree::isSegmentBlocked
    // calls would run it.
    std::uint8_t bake(std::size_t index, const BspTriangle*& hit) {
        const int n = c.size;
        const int x = int(index % std::size_t(n));
        const int y = int(index / std::size_t(n) % std::size_t(n));
        const int z = int(index / (std::size_t(n) * std::size_t(n)));
        if (index < groupBegin || index >= groupEnd) startGroup(index, x, y, z);
        const std::size_t g = index - groupBegin;
        walked = groupFree[g];
        if (!walked) return 0;  // solid: the remembered hit stays
        const vec3 sample = groupSample[g];
        p0 = sample;
        // target - sample per bit (padding bits get -sample; their lanes are never used).
        for (int b = 0; b < KP; ++b) {
            dx[b] = c.targetX[b] - sample.x;
            dy[b] = c.targetY[b] - sample.y;
            dz[b] = c.targetZ[b] - sample.z;
        }
        // The segments before the first one the remembered triangle does not block are blocked
        // by it, and it stays remembered through them: their findHit answers are never read, so
        // the walk leaves them out (and when it blocks every segment, there is no walk). The
        // replay takes the triangle as their answer, which ends the same: blocked, same memory.
        shortcutOf = nullptr;
        int first = 0;
        if (hit)
            while (first < K && shortcutHolds(hit, c.bitOf[first])) ++first;
        if (first == K) return 0;
        SegmentSet asked = c.allSegments;
        for (int k = 0; k < first; ++k) {
            asked.remove(c.bitOf[k]);
            found[c.bitOf[k]] = hit;
        }
        open = asked;
        bundle.set(c, &sample, 1);
        find(0, asked);
        if (bundle.skipping) countWork();
        return std::uint8_t(replay(hit));
    }

    // The serial order over the walk's answers, from remembered hit `hit`: the light seen.
    // The shortcut: a remembered triangle on the segment blocks it and stays remembered. When
    // findHit's answer is that very triangle, both ways end the same: blocked, with the same
    // memory. Bits never answered (still open) are findHit's null. The shortcut's lanes worked
    // out for `hit` in bake are kept.
    int replay(const BspTriangle*& hit) {
        // The common ends first: every segment answered with the remembered triangle (blocked,
        // nothing changes), or none answered and nothing remembered (all seen, nothing changes).
        if (hit && !open.any()) {
            std::uintptr_t differ = 0;  // the segments hold bits [0, K) (numberTargets)
            for (int b = 0; b < K; ++b) differ |= reinterpret_cast<std::uintptr_t>(found[b]) ^ reinterpret_cast<std::uintptr_t>(hit);
            if (differ == 0) return 0;
        }
        if (!hit && ((open.w[0] ^ c.allSegments.w[0]) | (open.w[1] ^ c.allSegments.w[1]) |
                     (open.w[2] ^ c.allSegments.w[2]) | (open.w[3] ^ c.allSegments.w[3])) == 0)
            return K;
        int count = 0;
        for (int k = 0; k < K; ++k) {
            const int b = c.bitOf[k];
            const BspTriangle* answer = (open.w[b >> 6] >> (b & 63)) & 1 ? nullptr : found[b];
            if (hit && (hit == answer || shortcutHolds(hit, b))) continue;
            hit = answer;
            if (!hit) ++count;
        }
        return count;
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
        for (int i = 0; i < 3; ++i) {
            c.wordCentre[i][w] = (c.wordLo[w][i] + c.wordHi[w][i]) * 0.5f;
            c.wordHalf[i][w] = (c.wordHi[w][i] - c.wordLo[w][i]) * 0.5f;
        }
    }
}

// Flattens the tree and precomputes what the walks share.
void prepareContext(BakeContext& c, const BspTree& bsp, const vec3& min, const vec3& max, const vec3& lightPos,
                    const vec3 offsets[LIGHT_SAMPLE_COUNT], int size, const LightBakeOptions& options, WorkerPool& team,
                    LightBakeSampler& sampler) {
    c.tree = &bsp;
    c.sampler = &sampler;
#if VELMO_BAKE_AVX
    c.avx = options.eightLanes && __builtin_cpu_supports("avx");
    c.boxLanes = c.avx && options.sixteenLanes && __builtin_cpu_supports("avx512f") ? 16 : c.avx ? 8 : 4;
    c.hitLanes = c.boxLanes == 16 ? 16 : c.avx ? 8 : 4;
#else
    c.boxLanes = 4;
    c.hitLanes = 4;
    c.avx = false;
    (void)options;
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
    c.targetsMax = 0;
    c.targetsBoxFinite = true;
    for (int i = 0; i < 3; ++i) {
        c.targetsLo[i] = INFINITY;
        c.targetsHi[i] = -INFINITY;
        for (int k = 0; k < K; ++k) {
            c.targetsLo[i] = std::min(c.targetsLo[i], axisOf(c.targets[k], i));
            c.targetsHi[i] = std::max(c.targetsHi[i], axisOf(c.targets[k], i));
            c.targetsBoxFinite = c.targetsBoxFinite && std::isfinite(axisOf(c.targets[k], i));
        }
        c.targetsMax = std::max(c.targetsMax, std::max(std::fabs(c.targetsLo[i]), std::fabs(c.targetsHi[i])));
    }
    Preorder order;
    makePreorder(bsp.root, order, &team);
    largest = std::max(largest, order.cornerMax);
    c.coordinateLimit = 2 * largest + 64;
    c.skipAllowed = c.coordinateLimit <= 0x1p36f;  // false for infinity and NaN too
    c.rounding = c.coordinateLimit * (64.0f / 16777216.0f);
    c.bundleSlack = bundleSlackOf(c.coordinateLimit);
    flatten(order, c, team, sampler);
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
#ifdef __EMSCRIPTEN__
        // A page gets whole lines only, and shows them when the bake lets the browser run.
        // The page's log and its progress line say how many threads bake.
        if (fraction > 0.005)
            std::fprintf(stderr, "%s: %3d%%, %4.0f s left, on %s\n", label, percent,
                         elapsed * (1.0 - fraction) / fraction, threadsText().c_str());
        else
            std::fprintf(stderr, "%s: %3d%%, estimating time left, on %s\n", label, percent, threadsText().c_str());
        emscripten_sleep(0);
        return;
#endif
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
    // The time to the hundredth of a second: benchmarks read it.
    void finish() {
        if (!enabled) return;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
#ifdef __EMSCRIPTEN__
        std::fprintf(stderr, "%s: 100%%, done in %.2f s on %s\n", label, elapsed, threadsText().c_str());
        return;
#endif
        std::fprintf(stderr, terminal ? "\r%s: 100%%, done in %.2f s       \n" : "%s: 100%%, done in %.2f s\n", label,
                     elapsed);
    }
    // The threads that bake, the caller included (before the bake starts: 1).
    void setThreads(int count) { threads = count; }

private:
    std::string threadsText() const { return std::to_string(threads) + (threads == 1 ? " thread" : " threads"); }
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
    int threads = 1;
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

LightBakeSampler::LightBakeSampler(const BspTree& bsp) {
    Preorder order;
    makePreorder(bsp.root, order, nullptr);
    LightBakeSamplerAccess::start(*this, order);
    for (std::size_t i = 0; i < order.nodes.size(); ++i) LightBakeSamplerAccess::set(*this, order, i);
}

void LightBakeSampler::FreeNodes::operator()(Node* nodes) const {
    static_assert(std::is_trivially_destructible_v<Node>);
    ::operator delete(nodes);
}

void LightBakeSampler::pushPointOut(vec3& pos, float radius) const {
    if (count == 0) return;
    // Pending back sides: at most one per level of the tree.
    int local[256];
    std::vector<int> heap;
    int* stack = local;
    if (depth > 256) {
        heap.resize(std::size_t(depth));
        stack = heap.data();
    }
    int top = 0, i = 0;
    for (;;) {
        const Node& node = nodes[std::size_t(i)];
        const float d = distanceTo(node.plane, pos);  // the branch decisions below use this d
        if (std::fabs(d) < radius && distanceTo(node.edges[0], pos) >= 0 && distanceTo(node.edges[1], pos) >= 0 &&
            distanceTo(node.edges[2], pos) >= 0)
        {
            // pos + normal * (radius - d), written out.
            const float k = radius - d;
            pos = vec3(pos.x + node.plane.x * k, pos.y + node.plane.y * k, pos.z + node.plane.z * k);
        }
        const bool front = node.front >= 0 && d > -radius, back = node.back >= 0 && d < radius;
        if (front) {
            if (back) stack[top++] = node.back;
            i = node.front;
        } else if (back) {
            i = node.back;
        } else if (top > 0) {
            i = stack[--top];
        } else {
            return;
        }
    }
}

bool LightBakeSampler::isInFreeSpace(const vec3& p) const {
    if (count == 0) return false;
    int i = 0;
    for (;;) {
        const Node& node = nodes[std::size_t(i)];
        i = distanceTo(node.plane, p) > 0 ? node.front : node.back;
        if (i < 0) return distanceTo(node.plane, p) > 0;
    }
}

bool LightBakeSampler::sample(const vec3& min, const vec3& extent, float last, int x, int y, int z, vec3& out) const {
    // min + (vec3(x, y, z) / last) * extent, written out with the same operations.
    const float r = 1.0f / last;
    vec3 sample(min.x + (float(x) * r) * extent.x, min.y + (float(y) * r) * extent.y, min.z + (float(z) * r) * extent.z);
    pushPointOut(sample, 9.9f);
    pushPointOut(sample, 9.8f);
    pushPointOut(sample, 9.7f);
    out = sample;
    return isInFreeSpace(sample);
}

namespace {

// The one voxel of a 1x1x1 volume, whose sample has no spacing (0 / 0, as the serial loop makes
// it): pushed out, and its light counted, on bsp.isSegmentBlocked.
void bakeSingleVoxel(BspTree& bsp, const vec3& min, const vec3& max, const vec3& lightPos,
                     const vec3 offsets[LIGHT_SAMPLE_COUNT], std::uint8_t* out) {
    const float last = 0.0f;
    vec3 sample = min + (vec3(0.0f, 0.0f, 0.0f) / last) * (max - min);
    bsp.pushPointOut(sample, 9.9f);
    bsp.pushPointOut(sample, 9.8f);
    bsp.pushPointOut(sample, 9.7f);
    int count = 0;
    if (bsp.isInFreeSpace(sample)) {
        for (int k = 0; k < LIGHT_SAMPLE_COUNT; ++k)
            if (!bsp.isSegmentBlocked(sample, lightPos + offsets[k])) ++count;
    }
    out[0] = std::uint8_t(count);
}

}  // namespace

void bakeLightVisibility(BspTree& bsp, const vec3& min, const vec3& max, const vec3& lightPos,
                         const vec3 offsets[LIGHT_SAMPLE_COUNT], int size, std::uint8_t* out,
                         const LightBakeOptions& options) {
    if (size <= 0) return;
    const std::size_t total = std::size_t(size) * std::size_t(size) * std::size_t(size);
    ProgressLine progress(options.label, options.progress);
    if (!bsp.root || size < 2) {
        // No tree: nothing is in free space. A single voxel has no spacing.
        if (size < 2) bakeSingleVoxel(bsp, min, max, lightPos, offsets, out);
        else std::fill(out, out + total, std::uint8_t(0));
        progress.finish();
        return;
    }

    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
    const Clock::time_point started = Clock::now();
    // One team of threads for the whole bake: the preparation's per-node steps, then the runs.
    const int threads = std::max(1, options.threads > 0 ? options.threads : lightBakeThreadCount());
    WorkerPool team(threads);
    progress.setThreads(team.size());
    BakeContext c;
    LightBakeSampler sampler;
    prepareContext(c, bsp, min, max, lightPos, offsets, size, options, team, sampler);

    // Runs of voxels handed out in order: on one thread a single run (nothing to guess or replay);
    // otherwise long runs first and shorter ones towards the end (each about 1/8 of what is left
    // per thread, between 1/512 and 1/32 of a thread's share), so that uneven runs (solid voxels
    // cost nothing) balance out and the threads finish together, while the runs stay few enough
    // that the guesses and replays at their starts stay cheap.
    std::vector<std::size_t> runBegin{0};
    if (threads == 1) {
        runBegin.push_back(total);
    } else {
        const std::size_t share = (total + std::size_t(threads) - 1) / std::size_t(threads);
        const std::size_t longest = std::max<std::size_t>(1, share / 32), shortest = std::max<std::size_t>(1, share / 512);
        for (std::size_t at = 0; at < total;) {
            const std::size_t left = total - at;
            const std::size_t length = std::min(left, std::clamp(left / (8 * std::size_t(threads)), shortest, longest));
            at += length;
            runBegin.push_back(at);
        }
    }
    const std::size_t runCount = runBegin.size() - 1;

    // The remembered hit at the start of the first free-space voxels of every run as the
    // speculative bake saw it, and at the end of every run. Solid voxels leave the remembered hit
    // as it is, so two walks that differ before a solid stretch differ after it, and agree from
    // the first free-space voxel before which they agree. The replay below nearly always meets
    // the guess at the first free-space voxel; one that has not met it within the kept voxels
    // bakes the rest of the run again.
    constexpr std::size_t KEPT = 16;
    struct StartRecord {
        std::size_t voxel;
        const BspTriangle* state;
    };
    std::vector<StartRecord> startState(runCount * KEPT);
    std::vector<std::size_t> startCount(runCount);
    std::vector<const BspTriangle*> endState(runCount);
    std::atomic<std::size_t> nextRun{0};
    std::atomic<std::size_t> voxelsDone{0};
    std::vector<Clock::time_point> finished(static_cast<std::size_t>(threads));
    const Clock::time_point prepared = Clock::now();

    // The calling thread bakes too, and shows the progress now and then: between its runs and
    // every few thousand voxels inside one (on one thread the whole bake is one run, and a page
    // shows the line, and keeps answering, only when the bake lets the browser run).
    auto worker = [&](int member) {
        const bool caller = member == 0;
        Walker walker(c);
        auto shown = std::chrono::steady_clock::now();
        const auto showProgress = [&](std::size_t inRun) {
            if (std::chrono::steady_clock::now() - shown <= std::chrono::milliseconds(250)) return;
            progress.show(double(voxelsDone.load() + inRun) / double(total));
            shown = std::chrono::steady_clock::now();
        };
        for (;;) {
            if (caller) showProgress(0);
            const std::size_t r = nextRun.fetch_add(1);
            if (r >= runCount) {
                if (options.phases) finished[std::size_t(member)] = Clock::now();
                return;
            }
            const std::size_t begin = runBegin[r], end = runBegin[r + 1];
            // Run 0 starts from the tree's own state. The others guess: the state after the
            // last free-space voxel before the run (solid ones leave the state as it is; looked
            // for up to 64 voxels back) baked from "no remembered hit", which is nearly always
            // the true one (a voxel's first segment the remembered triangle does not block sets a
            // new one), so the replay below rarely has anything to redo.
            const BspTriangle* hit = r == 0 ? bsp.lastHit : nullptr;
            for (std::size_t j = begin; r > 0 && j-- > 0 && begin - j <= 64;) {
                walker.bake(j, hit);
                if (walker.walked) break;
            }
            std::size_t kept = 0;
            for (std::size_t i = begin; i < end; ++i) {
                const BspTriangle* before = hit;
                out[i] = walker.bake(i, hit);
                if (walker.walked && kept < KEPT) startState[r * KEPT + kept++] = StartRecord{i, before};
                if (caller && ((i - begin) & 4095) == 4095) showProgress(i + 1 - begin);
            }
            startCount[r] = kept;
            endState[r] = hit;
            voxelsDone.fetch_add(end - begin);
        }
    };

    team.run(worker);
    const Clock::time_point ran = Clock::now();
    std::size_t replayed = 0;

    // Replay: each run's true start state is the previous run's true end state. Where it differs
    // from the guess, bake again from the true state until the state before a kept free-space
    // voxel equals the speculative one; from there on both walks are the same.
    Walker walker(c);
    const BspTriangle* state = endState[0];
    for (std::size_t r = 1; r < runCount; ++r) {
        const std::size_t begin = runBegin[r], end = runBegin[r + 1];
        const StartRecord* kept = startState.data() + r * KEPT;
        const std::size_t keptCount = startCount[r];
        const BspTriangle* hit = state;
        bool met = false;
        std::size_t j = 0;
        for (std::size_t i = begin; i < end; ++i) {
            if (j < keptCount && kept[j].voxel == i) {
                if (hit == kept[j].state) {
                    met = true;
                    break;
                }
                ++j;
            }
            out[i] = walker.bake(i, hit);
            ++replayed;
        }
        state = met ? endState[r] : hit;
    }
    bsp.lastHit = state;
    if (options.phases) {
        const Clock::time_point done = Clock::now();
        LightBakePhases& phases = *options.phases;
        phases.prepare = seconds(started, prepared);
        phases.parallel = seconds(prepared, ran);
        double idle = 0;
        for (const Clock::time_point& f : finished) idle += seconds(f, ran);
        phases.idle = idle / double(threads);
        phases.replay = seconds(ran, done);
        phases.replayed = replayed;
    }
    progress.finish();
}

void bakeLevelLightMap(BspTree& bsp, const vec3& min, const vec3& max, const vec3& lightPos, int size,
                       std::uint8_t* out, const LightBakeOptions& options) {
    vec3 offsets[LIGHT_SAMPLE_COUNT];
    makeLightSampleOffsets(offsets);
    bakeLightVisibility(bsp, min, max, lightPos, offsets, size, out, options);
}
