#include "level/LevelProcessing.h"

#include "level/BspTree.h"
#include "level/Model.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

void addModelTriangles(BspTree& bsp, const Model& model) {
    const int v = model.findStream(ATTR_VERTEX, 0);
    if (v < 0) return;
    const Stream& s = model.stream(v);
    auto corner = [&](unsigned i) {
        const float* p = s.data + size_t(s.indices[i]) * s.nComponents;
        return vec3(p[0], p[1], p[2]);
    };
    for (unsigned i = 0; i + 2 < model.indexCount; i += 3) bsp.addTriangle(corner(i), corner(i + 1), corner(i + 2), 0);
}

void addModelTriangles(BspTree& bsp, const Model& model, const std::vector<bool>& inTree) {
    const int v = model.findStream(ATTR_VERTEX, 0);
    if (v < 0) return;
    const Stream& s = model.stream(v);
    auto corner = [&](unsigned i) {
        const float* p = s.data + size_t(s.indices[i]) * s.nComponents;
        return vec3(p[0], p[1], p[2]);
    };
    for (unsigned b = 0; b < model.batchCount(); b++) {
        if (b < inTree.size() && !inTree[b]) continue;
        const Batch& batch = model.batch(int(b));
        const unsigned end = batch.startIndex + batch.nIndices;
        for (unsigned i = batch.startIndex; i + 2 < end && i + 2 < model.indexCount; i += 3)
            bsp.addTriangle(corner(i), corner(i + 1), corner(i + 2), 0);
    }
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

LevelProcessingResult processLevel(Model& model, BspTree& bsp, const char* mapName,
                                   const LevelProcessingOptions& options, std::string& error) {
    const std::string map = std::string("\"") + mapName + "\"";
    Step step = TANGENT_FRAMES;
    JunctionReport junctions;
    try {
        ProcessingProgress progress(mapName, options.progress, options.progressAfter);
        const float mirror[3] = {-1, 1, 1};
        model.scaleStream(0, mirror);
        model.removeStream(4);
        model.removeStream(3);
        model.removeStream(2);
        if (!model.buildTangentFrames(true)) {
            error = "Couldn't build the level of " + map + ": it has no positions or texture coordinates";
            return LEVEL_WITHOUT_STREAMS;
        }
        progress.enter(step = TREE);
        if (options.batchesInTree) addModelTriangles(bsp, model, *options.batchesInTree);
        else addModelTriangles(bsp, model);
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
