#include "level/SplitterSearch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cfloat>

namespace {

// Triangles scored between two looks at the candidate's lower bound (a multiple of BOX_SIZE).
const unsigned SCORE_BLOCK = 256;

// Runs of this many triangles in list order share a bounding box (a multiple of 4), on lists of at
// least BOX_MIN_TRIANGLES: a candidate whose plane has the whole box beyond epsilon on one side
// classifies the run without looking at its corners.
const unsigned BOX_SIZE = 16;
const unsigned BOX_MIN_TRIANGLES = 256;

// Lists from this long have their columns, boxes and distinct planes prepared by the team.
const unsigned TEAM_PREPARE_MIN_TRIANGLES = 16384;

// Candidates scored in full first, to bound the scores of all the others, on lists with at least
// SAMPLE_MIN_CANDIDATES distinct candidates.
const unsigned BOUND_SAMPLES = 16;
const unsigned SAMPLE_MIN_CANDIDATES = 256;

// Four floats or ints side by side (SSE on x86, NEON on ARM). Each lane is computed with the
// same single operations as the scalar code, so the distances are bit for bit planeDistance's.
typedef float Floats4 __attribute__((vector_size(16)));
typedef int Ints4 __attribute__((vector_size(16)));

Floats4 load4(const float* p) {
    Floats4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

Floats4 splat4(float x) { return Floats4{x, x, x, x}; }

// Lowers the shared best score to s if s is lower.
void lowerTo(std::atomic<long>& shared, long s) {
    long seen = shared.load(std::memory_order_relaxed);
    while (s < seen && !shared.compare_exchange_weak(seen, s, std::memory_order_relaxed)) {
    }
}

uint32_t planeHash(const vec4& plane) {
    uint32_t words[4];
    std::memcpy(words, &plane, sizeof words);
    uint32_t h = 0x811c9dc5u;
    for (uint32_t w : words) {
        h ^= w;
        h *= 0x85ebca6bu;
        h ^= h >> 15;
    }
    return h;
}

// Enters plane i of the column into an open-addressed table (a power of two of slots, at least one
// free; ~0u marks a free slot): true when no plane with the same bits was there before.
bool enterPlane(std::vector<unsigned>& table, const vec4* planes, unsigned i) {
    const unsigned mask = unsigned(table.size()) - 1;
    unsigned slot = planeHash(planes[i]) & mask;
    for (;;) {
        const unsigned k = table[slot];
        if (k == ~0u) {
            table[slot] = i;
            return true;
        }
        if (std::memcmp(&planes[k], &planes[i], sizeof(vec4)) == 0) return false;
        slot = (slot + 1) & mask;
    }
}

}  // namespace

SplitterSearch::SplitterSearch(WorkerPool* team, int splitCost, int balanceCost, float epsilon, double teamMinWork)
    : team_(team), splitCost_(splitCost), balanceCost_(balanceCost), epsilon_(epsilon),
      canPrune_(splitCost >= 0 && balanceCost >= 0), teamMinWork_(teamMinWork) {}

void SplitterSearch::loadColumns(const BspTriangle* list, unsigned count) {
    count_ = count;
    for (std::vector<float>& c : columns_) c.resize(count);
    planes_.resize(count);
    boxes_.clear();
    if (count >= BOX_MIN_TRIANGLES) {
        boxes_.resize((count + BOX_SIZE - 1) / BOX_SIZE);
        runBounds_.resize(boxes_.size() * 7);
    }
    fillRuns(list, 0, (count + BOX_SIZE - 1) / BOX_SIZE);
    fillBlocks();
}

void SplitterSearch::makeBox(const float lo[3], const float hi[3], bool finite, RunBox& box) {
    box.magnitude = 0;
    for (int a = 0; a < 3; a++) {
        box.center[a] = 0.5 * (double(lo[a]) + double(hi[a]));
        box.extent[a] = 0.5 * (double(hi[a]) - double(lo[a]));
        box.magnitude = std::max(box.magnitude, std::max(std::fabs(double(lo[a])), std::fabs(double(hi[a]))));
    }
    // A run with a corner that is not finite is always scored one by one: its box is made
    // to straddle every plane.
    if (!finite) box.center[0] = box.center[1] = box.center[2] = 0, box.extent[0] = box.extent[1] = box.extent[2] = HUGE_VAL;
}

void SplitterSearch::fillBlocks() {
    // A block's box is made from the float bounds of its runs as a run's is from its corners, so
    // it holds every corner of the block and boxSide's reasoning holds for it as it stands.
    blockBoxes_.clear();
    if (boxes_.empty()) return;
    const unsigned runsPerBlock = SCORE_BLOCK / BOX_SIZE, runs = unsigned(boxes_.size());
    blockBoxes_.resize((runs + runsPerBlock - 1) / runsPerBlock);
    for (unsigned b = 0; b < blockBoxes_.size(); b++) {
        const unsigned first = b * runsPerBlock, end = std::min(runs, first + runsPerBlock);
        float lo[3], hi[3];
        bool finite = true;
        for (int a = 0; a < 3; a++) lo[a] = runBounds_[size_t(first) * 7 + unsigned(a)], hi[a] = runBounds_[size_t(first) * 7 + 3 + unsigned(a)];
        for (unsigned r = first; r < end; r++) {
            const float* bounds = &runBounds_[size_t(r) * 7];
            for (int a = 0; a < 3; a++) {
                lo[a] = std::min(lo[a], bounds[a]);
                hi[a] = std::max(hi[a], bounds[3 + a]);
            }
            finite = finite && bounds[6] != 0;
        }
        makeBox(lo, hi, finite, blockBoxes_[b]);
    }
}

void SplitterSearch::fillRuns(const BspTriangle* list, unsigned firstRun, unsigned endRun) {
    // The list is read once, in order, into the columns and the plane column; the run boxes then
    // come from the columns alone. The columns' pointers are kept in locals: loaded through the
    // vectors, every store would make the compiler load them again.
    const unsigned count = count_;
    float* const x0 = columns_[0].data();
    float* const y0 = columns_[1].data();
    float* const z0 = columns_[2].data();
    float* const x1 = columns_[3].data();
    float* const y1 = columns_[4].data();
    float* const z1 = columns_[5].data();
    float* const x2 = columns_[6].data();
    float* const y2 = columns_[7].data();
    float* const z2 = columns_[8].data();
    vec4* const planes = planes_.data();
    const unsigned firstTriangle = firstRun * BOX_SIZE, endTriangle = std::min(count, endRun * BOX_SIZE);
    for (unsigned j = firstTriangle; j < endTriangle; j++) {
        const BspTriangle& t = list[j];
        x0[j] = t.corners[0].x, y0[j] = t.corners[0].y, z0[j] = t.corners[0].z;
        x1[j] = t.corners[1].x, y1[j] = t.corners[1].y, z1[j] = t.corners[1].z;
        x2[j] = t.corners[2].x, y2[j] = t.corners[2].y, z2[j] = t.corners[2].z;
        planes[j] = t.plane;
    }
    if (boxes_.empty()) return;
    const float* const axis[3][3] = {{x0, x1, x2}, {y0, y1, y2}, {z0, z1, z2}};
    const Floats4 largest = splat4(FLT_MAX);
    for (unsigned b = firstRun; b < endRun; b++) {
        const unsigned first = b * BOX_SIZE, end = std::min(count, first + BOX_SIZE);
        float lo[3], hi[3];
        unsigned finite = 1;
        for (int a = 0; a < 3; a++) {
            // A NaN or an infinity makes the run not finite (its bounds then serve no one), so
            // the order the corners are taken in changes nothing that is used: at most the sign
            // of a zero bound, which no distance computed from the box tells from the other.
            float l = axis[a][0][first], h = l;
            if (end - first == BOX_SIZE) {
                Floats4 l4 = splat4(l), h4 = l4;
                Ints4 ok4 = {-1, -1, -1, -1};
                for (int k = 0; k < 3; k++) {
                    for (unsigned q = 0; q < BOX_SIZE; q += 4) {
                        const Floats4 v = load4(axis[a][k] + first + q);
                        const Ints4 below = v < l4, above = h4 < v;
                        l4 = (Floats4)(((Ints4)v & below) | ((Ints4)l4 & ~below));
                        h4 = (Floats4)(((Ints4)v & above) | ((Ints4)h4 & ~above));
                        const Floats4 magnitude = (Floats4)((Ints4)v & Ints4{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff});
                        ok4 &= magnitude <= largest;
                    }
                }
                for (int lane = 0; lane < 4; lane++) {
                    l = l4[lane] < l ? l4[lane] : l;
                    h = h < h4[lane] ? h4[lane] : h;
                    finite &= unsigned(ok4[lane] != 0);
                }
            } else {
                for (int k = 0; k < 3; k++) {
                    const float* c = axis[a][k];
                    for (unsigned j = first; j < end; j++) {
                        const float v = c[j];
                        l = v < l ? v : l;
                        h = h < v ? v : h;
                        finite &= unsigned(std::fabs(v) <= FLT_MAX);
                    }
                }
            }
            lo[a] = l;
            hi[a] = h;
        }
        makeBox(lo, hi, finite != 0, boxes_[b]);
        float* bounds = &runBounds_[size_t(b) * 7];
        for (int a = 0; a < 3; a++) bounds[a] = lo[a], bounds[3 + a] = hi[a];
        bounds[6] = finite ? 1.0f : 0.0f;
    }
}

void SplitterSearch::prepareOnTeam(const BspTriangle* list, unsigned count) {
    // The columns and run boxes in pieces side by side; each piece's first occurrences of a plane
    // found on its own, then merged piece after piece: a plane's first occurrence in the list is
    // its first in the first piece that has it, so the candidates come out as findDistinctPlanes
    // finds them, in the same order.
    count_ = count;
    for (std::vector<float>& c : columns_) c.resize(count);
    planes_.resize(count);
    const unsigned runs = (count + BOX_SIZE - 1) / BOX_SIZE;
    boxes_.assign(runs, RunBox{});
    runBounds_.resize(size_t(runs) * 7);
    const unsigned pieces = unsigned(team_->size()) * 4;
    const unsigned runsPer = (runs + pieces - 1) / pieces;
    std::vector<std::vector<unsigned>> firsts(pieces);
    std::atomic<unsigned> next{0};
    team_->run([&](int) {
        std::vector<unsigned> table;
        for (unsigned k = next.fetch_add(1); k < pieces; k = next.fetch_add(1)) {
            const unsigned firstRun = std::min(runs, k * runsPer), endRun = std::min(runs, (k + 1) * runsPer);
            if (firstRun >= endRun) continue;  // the last pieces may be empty
            fillRuns(list, firstRun, endRun);
            const unsigned first = firstRun * BOX_SIZE, end = std::min(count, endRun * BOX_SIZE);
            unsigned slots = 1;
            while (slots < 2 * (end - first)) slots *= 2;
            table.assign(slots, ~0u);
            for (unsigned i = first; i < end; i++)
                if (enterPlane(table, planes_.data(), i)) firsts[k].push_back(i);
        }
    });
    fillBlocks();
    unsigned slots = 1;
    while (slots < 2 * count) slots *= 2;
    table_.assign(slots, ~0u);
    candidates_.clear();
    for (const std::vector<unsigned>& piece : firsts) {
        for (unsigned i : piece)
            if (enterPlane(table_, planes_.data(), i)) candidates_.push_back(i);
    }
}

inline int SplitterSearch::boxSide(const RunBox& box, const double plane[4], const double magnitude[4], float epsilon) {
    // A corner's distance is computed in float as ((px*x + py*y) + pz*z) + pw: six roundings,
    // each at most 2^-24 times a value no larger than S, the sum of the four absolute terms (plus
    // the earlier roundings), so the float distance lies within 6 * 2^-24 * S (about 3.6e-7 * S;
    // 1e-6 * S here, with room) of the exact one, as long as nothing overflows (S is kept far from
    // the float range) and with a tiny absolute term for products that underflow. S is at most
    // (|px| + |py| + |pz|) * m + |pw|, m the box's largest absolute coordinate. In double the
    // box's nearest and farthest exact distances are off by far less (products of floats are
    // exact in double, and the sums round at 2^-53). A box whose exact distances all lie beyond
    // epsilon by that margin has every corner's float distance beyond epsilon on the same side;
    // otherwise the run's corners are scored one by one. (magnitude: |px|, |py|, |pz|, and
    // |px| + |py| + |pz| in place of |pw|, which is plane[3]'s absolute value.)
    const double d = plane[0] * box.center[0] + plane[1] * box.center[1] + plane[2] * box.center[2] + plane[3];
    const double r = magnitude[0] * box.extent[0] + magnitude[1] * box.extent[1] + magnitude[2] * box.extent[2];
    const double sum = magnitude[3] * box.magnitude + std::fabs(plane[3]);
    const double margin = 1e-6 * sum + 1e-30;
    if (d - r - margin > double(epsilon) && sum < 1e30) return 1;
    if (d + r + margin < -double(epsilon) && sum < 1e30) return -1;
    return 0;
}

void SplitterSearch::findDistinctPlanes(unsigned count) {
    // A candidate whose plane has the very bits of an earlier one's gets the same score from the
    // same operations, and the earlier one wins the tie: only first occurrences are scored.
    unsigned slots = 1;
    while (slots < 2 * count) slots *= 2;
    table_.assign(slots, ~0u);
    candidates_.clear();
    for (unsigned i = 0; i < count; i++)
        if (enterPlane(table_, planes_.data(), i)) candidates_.push_back(i);
}

bool SplitterSearch::score(const vec4& plane, long limit, long& result) const {
    // The corner distances exactly as planeDistance computes them, and chooseSplitter's sides.
    const float px = plane.x, py = plane.y, pz = plane.z, pw = plane.w;
    const float eps = epsilon_, negEps = -epsilon_;
    const Floats4 px4 = splat4(px), py4 = splat4(py), pz4 = splat4(pz), pw4 = splat4(pw);
    const Floats4 eps4 = splat4(eps), negEps4 = splat4(negEps);
    const float* x0 = columns_[0].data();
    const float* y0 = columns_[1].data();
    const float* z0 = columns_[2].data();
    const float* x1 = columns_[3].data();
    const float* y1 = columns_[4].data();
    const float* z1 = columns_[5].data();
    const float* x2 = columns_[6].data();
    const float* y2 = columns_[7].data();
    const float* z2 = columns_[8].data();
    // The run boxes serve a finite plane only (a NaN or infinite one classifies corners its own way).
    const double planeD[4] = {double(px), double(py), double(pz), double(pw)};
    const double magnitude[4] = {std::fabs(planeD[0]), std::fabs(planeD[1]), std::fabs(planeD[2]),
                                 std::fabs(planeD[0]) + std::fabs(planeD[1]) + std::fabs(planeD[2])};
    const bool boxes = !boxes_.empty() && std::isfinite(px) && std::isfinite(py) && std::isfinite(pz) &&
                       std::isfinite(pw) && std::isfinite(eps);
    unsigned splits = 0, backs = 0;
    for (unsigned start = 0; start < count_; start += SCORE_BLOCK) {
        const unsigned end = count_ - start > SCORE_BLOCK ? start + SCORE_BLOCK : count_;
        // Lanes count down by one (a true comparison is -1).
        Ints4 splitLanes = {0, 0, 0, 0}, backLanes = {0, 0, 0, 0};
        unsigned blockSplits = 0, blockBacks = 0;
        // A block whose box lies beyond epsilon on one side is classified whole, as its runs would be.
        int blockSide = 0;
        if (boxes) {
            blockSide = boxSide(blockBoxes_[start / SCORE_BLOCK], planeD, magnitude, eps);
            if (blockSide < 0) blockBacks += end - start;
        }
        for (unsigned run = start; run < end && blockSide == 0; run += BOX_SIZE) {
            const unsigned runEnd = end - run > BOX_SIZE ? run + BOX_SIZE : end;
            if (boxes) {
                const int side = boxSide(boxes_[run / BOX_SIZE], planeD, magnitude, eps);
                if (side > 0) continue;  // every triangle of the run in front
                if (side < 0) {
                    blockBacks += runEnd - run;  // every one behind
                    continue;
                }
            }
            unsigned j = run;
            for (; j + 4 <= runEnd; j += 4) {
                const Floats4 d0 = px4 * load4(x0 + j) + py4 * load4(y0 + j) + pz4 * load4(z0 + j) + pw4;
                const Floats4 d1 = px4 * load4(x1 + j) + py4 * load4(y1 + j) + pz4 * load4(z1 + j) + pw4;
                const Floats4 d2 = px4 * load4(x2 + j) + py4 * load4(y2 + j) + pz4 * load4(z2 + j) + pw4;
                const Ints4 behind = (d0 < negEps4) | (d1 < negEps4) | (d2 < negEps4);
                const Ints4 inFront = (d0 > eps4) | (d1 > eps4) | (d2 > eps4);
                splitLanes += behind & inFront;
                backLanes += behind & ~inFront;
            }
            for (; j < runEnd; j++) {
                const float d0 = px * x0[j] + py * y0[j] + pz * z0[j] + pw;
                const float d1 = px * x1[j] + py * y1[j] + pz * z1[j] + pw;
                const float d2 = px * x2[j] + py * y2[j] + pz * z2[j] + pw;
                const unsigned behind = unsigned(d0 < negEps) | unsigned(d1 < negEps) | unsigned(d2 < negEps);
                const unsigned inFront = unsigned(d0 > eps) | unsigned(d1 > eps) | unsigned(d2 > eps);
                blockSplits += behind & inFront;
                blockBacks += behind & (inFront ^ 1u);
            }
        }
        blockSplits += unsigned(-(splitLanes[0] + splitLanes[1] + splitLanes[2] + splitLanes[3]));
        blockBacks += unsigned(-(backLanes[0] + backLanes[1] + backLanes[2] + backLanes[3]));
        splits += blockSplits;
        backs += blockBacks;
        // Every triangle left can move the balance by one at most, and none lowers the splits.
        const long fronts = long(end) - splits - backs;
        const long imbalance = fronts > long(backs) ? fronts - long(backs) : long(backs) - fronts;
        const long left = long(count_ - end);
        const long bound = long(splits) * splitCost_ + long(balanceCost_) * (imbalance > left ? imbalance - left : 0);
        if (canPrune_ && bound > limit) return false;
        if (end == count_) {
            result = long(splits) * splitCost_ + long(balanceCost_) * imbalance;
            return result <= limit;
        }
    }
    return false;  // an empty list: no candidate reaches here
}

void SplitterSearch::scoreRange(const BspTriangle* list, unsigned first, unsigned end, Best& best, long shared) const {
    for (unsigned c = first; c < end; c++) {
        const unsigned i = candidates_[c];
        // A candidate that cannot get below the best of an earlier candidate, or below any best
        // at all, cannot win: the first lowest score does.
        const long limit = best.score - 1 < shared ? best.score - 1 : shared;
        long s;
        if (score(list[i].plane, limit, s)) best = Best{s, i};
    }
}

long SplitterSearch::sampledBound(const BspTriangle* list) const {
    // The lowest score of a few candidates spread over the list: a score above it cannot win, so
    // from the first candidate on the bound cuts the scoring short. Worth it on long lists only.
    const unsigned n = unsigned(candidates_.size());
    long bound = LONG_MAX - 1;
    if (n < SAMPLE_MIN_CANDIDATES) return bound;
    for (unsigned k = 0; k < BOUND_SAMPLES; k++) {
        long s;
        if (score(list[candidates_[size_t(k) * n / BOUND_SAMPLES]].plane, bound, s)) bound = s;
    }
    return bound;
}

int SplitterSearch::choose(const BspTriangle* list, unsigned count) {
    if (count == 0) return -1;
    if (team_ && team_->size() > 1 && count >= TEAM_PREPARE_MIN_TRIANGLES) {
        prepareOnTeam(list, count);
    } else {
        loadColumns(list, count);
        findDistinctPlanes(count);
    }
    const unsigned n = unsigned(candidates_.size());
    // A score can exceed INT_MAX, which the reference's first candidate still wins with; LONG_MAX
    // as the start keeps that (every real score is below it).
    if (n < 2 || double(n) * count < teamMinWork_ || !team_ || team_->size() == 1) {
        const long bound = sampledBound(list);
        Best best{LONG_MAX, 0};
        scoreRange(list, 0, n, best, bound);
        return int(best.index);
    }

    const unsigned members = unsigned(team_->size());
    const unsigned chunk = n / (members * 8) > 2 ? n / (members * 8) : 2;
    std::atomic<long> shared{LONG_MAX - 1};
    std::vector<Best> bests(members, Best{LONG_MAX, 0});
    team_->run([&](int member) {
        Best& best = bests[unsigned(member)];
        // The sampled candidates are shared out too: each one's score only bounds the others'.
        if (n >= SAMPLE_MIN_CANDIDATES) {
            for (unsigned k = unsigned(member); k < BOUND_SAMPLES; k += members) {
                long s;
                if (score(list[candidates_[size_t(k) * n / BOUND_SAMPLES]].plane, shared.load(std::memory_order_relaxed), s))
                    lowerTo(shared, s);
            }
        }
        // Member m scores chunks m, m + members, ... in ascending order, so its own best always
        // comes from an earlier candidate than the one it scores. The chunks are small and dealt
        // out in turn, which spreads the costly ones evenly.
        for (unsigned first = unsigned(member) * chunk; first < n; first += members * chunk) {
            const unsigned end = n - first > chunk ? first + chunk : n;
            scoreRange(list, first, end, best, shared.load(std::memory_order_relaxed));
            if (best.score != LONG_MAX) lowerTo(shared, best.score);
        }
    });
    Best winner{LONG_MAX, 0};
    for (const Best& b : bests) {
        if (b.score < winner.score || (b.score == winner.score && b.score != LONG_MAX && b.index < winner.index)) winner = b;
    }
    return int(winner.index);
}

const unsigned char* SplitterSearch::sides(const vec4& plane) {
    // classify's distances and comparisons, four triangles at a time from the columns (the same
    // single operations, so the same bits), and a run whose box lies beyond epsilon on one side
    // classified whole, as score does.
    sides_.resize(count_);
    unsigned char* out = sides_.data();
    const float px = plane.x, py = plane.y, pz = plane.z, pw = plane.w;
    const float eps = epsilon_, negEps = -epsilon_;
    const Floats4 px4 = splat4(px), py4 = splat4(py), pz4 = splat4(pz), pw4 = splat4(pw);
    const Floats4 eps4 = splat4(eps), negEps4 = splat4(negEps);
    const float* x0 = columns_[0].data();
    const float* y0 = columns_[1].data();
    const float* z0 = columns_[2].data();
    const float* x1 = columns_[3].data();
    const float* y1 = columns_[4].data();
    const float* z1 = columns_[5].data();
    const float* x2 = columns_[6].data();
    const float* y2 = columns_[7].data();
    const float* z2 = columns_[8].data();
    const double planeD[4] = {double(px), double(py), double(pz), double(pw)};
    const double magnitude[4] = {std::fabs(planeD[0]), std::fabs(planeD[1]), std::fabs(planeD[2]),
                                 std::fabs(planeD[0]) + std::fabs(planeD[1]) + std::fabs(planeD[2])};
    const bool boxes = !boxes_.empty() && std::isfinite(px) && std::isfinite(py) && std::isfinite(pz) &&
                       std::isfinite(pw) && std::isfinite(eps);
    for (unsigned run = 0; run < count_; run += BOX_SIZE) {
        const unsigned runEnd = count_ - run > BOX_SIZE ? run + BOX_SIZE : count_;
        if (boxes) {
            const int side = boxSide(boxes_[run / BOX_SIZE], planeD, magnitude, eps);
            if (side != 0) {
                std::memset(out + run, side > 0 ? SIDE_IN_FRONT : SIDE_BEHIND, runEnd - run);
                continue;
            }
        }
        unsigned j = run;
        for (; j + 4 <= runEnd; j += 4) {
            const Floats4 d0 = px4 * load4(x0 + j) + py4 * load4(y0 + j) + pz4 * load4(z0 + j) + pw4;
            const Floats4 d1 = px4 * load4(x1 + j) + py4 * load4(y1 + j) + pz4 * load4(z1 + j) + pw4;
            const Floats4 d2 = px4 * load4(x2 + j) + py4 * load4(y2 + j) + pz4 * load4(z2 + j) + pw4;
            const Ints4 behind = (d0 < negEps4) | (d1 < negEps4) | (d2 < negEps4);
            const Ints4 inFront = (d0 > eps4) | (d1 > eps4) | (d2 > eps4);
            const Ints4 code = (behind & Ints4{SIDE_BEHIND, SIDE_BEHIND, SIDE_BEHIND, SIDE_BEHIND}) |
                               (inFront & Ints4{SIDE_IN_FRONT, SIDE_IN_FRONT, SIDE_IN_FRONT, SIDE_IN_FRONT});
            for (int l = 0; l < 4; l++) out[j + unsigned(l)] = (unsigned char)code[l];
        }
        for (; j < runEnd; j++) {
            const float d0 = px * x0[j] + py * y0[j] + pz * z0[j] + pw;
            const float d1 = px * x1[j] + py * y1[j] + pz * z1[j] + pw;
            const float d2 = px * x2[j] + py * y2[j] + pz * z2[j] + pw;
            const bool behind = d0 < negEps || d1 < negEps || d2 < negEps;
            const bool inFront = d0 > eps || d1 > eps || d2 > eps;
            out[j] = (unsigned char)((behind ? SIDE_BEHIND : 0) | (inFront ? SIDE_IN_FRONT : 0));
        }
    }
    return out;
}
