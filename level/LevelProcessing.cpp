#include "level/LevelProcessing.h"

#include "level/BspTree.h"
#include "level/Model.h"
#include "level/WorkerPool.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

namespace {

// Appends the tree triangles of the index runs [first, end) of every listed run, each made as
// BspTree::addTriangle makes it, on the team: the triangles' places are known beforehand, so
// each member fills its own stretch of the list.
void addRunTriangles(BspTree& bsp, const Model& model, const std::vector<std::pair<unsigned, unsigned>>& runs,
                     int threads) {
    const int v = model.findStream(ATTR_VERTEX, 0);
    if (v < 0) return;
    const Stream& s = model.stream(v);
    auto corner = [&](unsigned i) {
        const float* p = s.data + size_t(s.indices[i]) * s.nComponents;
        return vec3(p[0], p[1], p[2]);
    };
    // Where each run's triangles start in the list.
    std::vector<unsigned> starts;
    unsigned total = bsp.triangles.count;
    for (const auto& [first, end] : runs) {
        starts.push_back(total);
        for (unsigned i = first; i + 2 < end && i + 2 < model.indexCount; i += 3) total++;
    }
    const unsigned added = total - bsp.triangles.count;
    if (added == 0) return;
    if (added < 4096) threads = 1;  // not worth waking a team for
    while (bsp.triangles.capacity < total) growForAppend(bsp.triangles.data, bsp.triangles.capacity, bsp.triangles.capacity);
    WorkerPool team(threads);
    std::atomic<size_t> next{0};
    team.run([&](int) {
        for (size_t r = next.fetch_add(1); r < runs.size(); r = next.fetch_add(1)) {
            unsigned at = starts[r];
            for (unsigned i = runs[r].first; i + 2 < runs[r].second && i + 2 < model.indexCount; i += 3, at++) {
                BspTriangle t;
                t.corners[0] = corner(i);
                t.corners[1] = corner(i + 1);
                t.corners[2] = corner(i + 2);
                t.value = 0;
                t.finalize();
                std::memcpy(static_cast<void*>(&bsp.triangles.data[at]), &t, sizeof t);
            }
        }
    });
    bsp.triangles.count = total;
}

// The index runs of the whole index array in pieces of whole triangles.
std::vector<std::pair<unsigned, unsigned>> wholeRuns(const Model& model) {
    std::vector<std::pair<unsigned, unsigned>> runs;
    const unsigned step = 3 * 2048;
    for (unsigned first = 0; first < model.indexCount; first += step) runs.push_back({first, std::min(model.indexCount, first + step)});
    // The last piece ends where the index array ends: a trailing partial triangle adds nothing.
    return runs;
}

}  // namespace

void addModelTriangles(BspTree& bsp, const Model& model, int threads) {
    addRunTriangles(bsp, model, wholeRuns(model), threads);
}

void addModelTriangles(BspTree& bsp, const Model& model, const std::vector<bool>& inTree, int threads) {
    std::vector<std::pair<unsigned, unsigned>> runs;
    for (unsigned b = 0; b < model.batchCount(); b++) {
        if (b < inTree.size() && !inTree[b]) continue;
        const Batch& batch = model.batch(int(b));
        runs.push_back({batch.startIndex, batch.startIndex + batch.nIndices});
    }
    addRunTriangles(bsp, model, runs, threads);
}

namespace {

// The steps of the processing, as the progress line and the messages name them.
enum Step { TANGENT_FRAMES, TREE, JUNCTIONS, STEP_COUNT };
const char* const STEP_NAMES[STEP_COUNT] = {"the tangent frames", "the collision tree", "T-junction removal"};

// A line on stderr that names the step and the time so far, shown by a thread of its own once the
// processing has taken `after` seconds (most levels take less and show nothing), again every
// quarter second, with the time taken at the end.
class ProcessingProgress {
public:
    ProcessingProgress(const char* mapName, bool enabled, double after) : mapName_(mapName), after_(after) {
        if (!enabled) return;
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
        // A page without threads: no thread can start (and what can't start aborts there).
        return;
#endif
        try {
            thread_ = std::thread([this] { watch(); });
        } catch (const std::exception&) {  // no thread: no progress line, the processing goes on
        }
    }
    ~ProcessingProgress() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        if (shown_) std::fprintf(stderr, "\rProcessing \"%s\": done in %.1f s%24s\n", mapName_, elapsed(), "");
    }
    void enter(Step step) { step_.store(step); }

private:
    double elapsed() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count(); }
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (after_ > 0 && wake_.wait_for(lock, std::chrono::duration<double>(after_), [this] { return stopping_; })) return;
        do {
            std::fprintf(stderr, "\rProcessing \"%s\": %s, %.0f s ", mapName_, STEP_NAMES[step_.load()], elapsed());
            std::fflush(stderr);
            shown_ = true;
        } while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopping_; }));
    }

    const char* mapName_;
    double after_;
    std::atomic<int> step_{TANGENT_FRAMES};
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool shown_ = false;  // written by the thread, read after it joined
    std::thread thread_;
};

// The map's own coordinates of a model position (the reader's axes and the mirror undone).
void mapCoordinates(const float p[3], double out[3]) {
    out[0] = -double(p[0]);
    out[1] = -double(p[2]);
    out[2] = double(p[1]);
}

}  // namespace

bool prepareLevelStreams(Model& model, int threads) {
    const float mirror[3] = {-1, 1, 1};
    model.scaleStream(0, mirror);
    model.removeStream(4);
    model.removeStream(3);
    model.removeStream(2);
    return model.buildTangentFrames(true, threads);
}

LevelProcessingResult processLevel(Model& model, BspTree& bsp, const char* mapName,
                                   const LevelProcessingOptions& options, std::string& error) {
    const std::string map = std::string("\"") + mapName + "\"";
    Step step = TANGENT_FRAMES;
    JunctionReport junctions;
    try {
        ProcessingProgress progress(mapName, options.progress, options.progressAfter);
        if (!prepareLevelStreams(model, options.threads)) {
            error = "Couldn't build the level of " + map + ": it has no positions or texture coordinates";
            return LEVEL_WITHOUT_STREAMS;
        }
        progress.enter(step = TREE);
        if (options.batchesInTree) addModelTriangles(bsp, model, *options.batchesInTree, options.threads);
        else addModelTriangles(bsp, model, options.threads);
        bsp.build(LEVEL_BSP_SPLIT_COST, LEVEL_BSP_BALANCE_COST, LEVEL_BSP_EPSILON, options.threads);
        progress.enter(step = JUNCTIONS);
        model.removeTJunctions(&junctions, options.threads);
        model.makeTypesGeneric(true);
    } catch (const std::bad_alloc&) {
        error = "Couldn't process " + map + ": not enough memory for " + STEP_NAMES[step];
        return LEVEL_OUT_OF_MEMORY;
    } catch (const std::length_error&) {
        error = "Couldn't process " + map + ": not enough memory for " + STEP_NAMES[step];
        return LEVEL_OUT_OF_MEMORY;
    }
    const unsigned left = junctions.repeatsRefused + junctions.budgetRefused;
    if (left > 0 && options.warnings) {
        double at[3];
        mapCoordinates(junctions.place, at);
        std::fprintf(stderr,
                     "Warning: %s has positions closer together than 0.01 that would split each other's edges "
                     "without end; %u T-junction%s left there, the first at (%g, %g, %g)\n",
                     map.c_str(), left, left == 1 ? "" : "s", at[0], at[1], at[2]);
    }
    return LEVEL_PROCESSED;
}

bool processLevel(Model& model, BspTree& bsp, int threads) {
    LevelProcessingOptions options;
    options.threads = threads;
    options.progress = false;
    options.warnings = false;
    std::string error;
    return processLevel(model, bsp, "level", options, error) == LEVEL_PROCESSED;
}
