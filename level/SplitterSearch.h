// The splitter choice of the BSP tree build, fast and with chooseSplitter's answer: only the first
// candidate of each plane is scored (a later one with the same plane bits ties and loses), the
// corners are scored four at a time from columns of floats with the same arithmetic, a candidate
// is dropped as soon as a lower bound of its score shows it cannot win, and the candidates of long
// lists are shared out over a team of threads. Ties still go to the first candidate with the
// lowest score.
#pragma once

#include "level/BspTree.h"
#include "level/WorkerPool.h"

#include <vector>

class SplitterSearch {
public:
    // Lists whose distinct candidates times triangles reach this are scored by the whole team
    // (about a millisecond of work on one thread); below it, waking the team costs more than it
    // saves.
    static constexpr double TEAM_MIN_WORK = 2.0e6;

    // team: the threads that score the candidates of long lists, or null for this thread alone.
    SplitterSearch(WorkerPool* team, int splitCost, int balanceCost, float epsilon, double teamMinWork = TEAM_MIN_WORK);

    // The index chooseSplitter(list, count, splitCost, balanceCost, epsilon) gives, -1 for an
    // empty list.
    int choose(const BspTriangle* list, unsigned count);

    // After choose: for every triangle of the list it was given (in that list's order), on which
    // sides of the plane its corners lie beyond epsilon, as the tree build classifies them
    // (SIDE_BEHIND, SIDE_IN_FRONT, both or neither). Valid until the next choose.
    static constexpr unsigned char SIDE_BEHIND = 1, SIDE_IN_FRONT = 2;
    const unsigned char* sides(const vec4& plane);

private:
    struct Best {
        long score;
        unsigned index;
    };
    void loadColumns(const BspTriangle* list, unsigned count);
    // The columns and run boxes of runs [firstRun, endRun) (the arrays sized by loadColumns).
    void fillRuns(const BspTriangle* list, unsigned firstRun, unsigned endRun);
    // loadColumns and findDistinctPlanes on the team.
    void prepareOnTeam(const BspTriangle* list, unsigned count);
    // The candidates worth scoring into candidates_: the first of every set with the same plane.
    void findDistinctPlanes(unsigned count);
    // The score of the candidate with this plane into result, when it is at most `limit`; false
    // as soon as it is known to be above it.
    bool score(const vec4& plane, long limit, long& result) const;
    // The lowest score among a few candidates spread over candidates_ (or the highest bound).
    long sampledBound(const BspTriangle* list) const;
    // Scores candidates_[first..end) in order into best, dropping those above `shared` as well.
    void scoreRange(const BspTriangle* list, unsigned first, unsigned end, Best& best, long shared) const;

    // A run of BOX_SIZE triangles in list order: its bounding box, as centre and half extents, and
    // its largest absolute coordinate.
    struct RunBox {
        double center[3], extent[3], magnitude;
    };
    // 1 when every corner of the run lies beyond epsilon in front of the plane in float, -1 when
    // behind, 0 when that is not sure (magnitude: the plane's absolute components).
    static inline int boxSide(const RunBox& box, const double plane[4], const double magnitude[4], float epsilon);

    WorkerPool* team_;
    int splitCost_, balanceCost_;
    float epsilon_;
    bool canPrune_;  // the bound needs costs that never lower a score
    double teamMinWork_;
    unsigned count_ = 0;
    std::vector<float> columns_[9];  // corner k's x, y, z in columns 3k, 3k + 1, 3k + 2
    std::vector<vec4> planes_;       // the triangles' planes, for findDistinctPlanes
    std::vector<RunBox> boxes_;      // per run of the list, on long lists
    std::vector<float> runBounds_;   // per run: its corners' lowest x, y, z, highest x, y, z, and 1 when all finite
    std::vector<RunBox> blockBoxes_;  // per block of SCORE_BLOCK triangles, where there are run boxes
    // The block boxes from the run bounds (after the runs are filled).
    void fillBlocks();
    // A box as fillRuns makes it from float bounds.
    static void makeBox(const float lo[3], const float hi[3], bool finite, RunBox& box);
    std::vector<unsigned> candidates_;
    std::vector<unsigned char> sides_;  // what sides() gives
    std::vector<unsigned> table_;    // the plane hash of findDistinctPlanes
};
