// A fixed team of threads for the level processing: the caller and size() - 1 workers run one job
// at a time together. Jobs hand out their work themselves (an atomic counter), and everything
// they compute must come out the same whatever the team size.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
public:
    // threads: the team size including the caller; 0 means every hardware thread the process
    // may run on (levelThreadCount()). The workers start with the first job.
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int size() const { return size_; }
    // Runs job(member) on every member of the team, the caller as member 0, and returns when all
    // of them have finished. A member whose thread could not be started is run by the caller. An
    // exception thrown by a member (the first one) is thrown again here once all have finished.
    void run(const std::function<void(int)>& job);

private:
    void workerLoop(int member);

    int size_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int)>* job_ = nullptr;
    unsigned generation_ = 0;  // counts the jobs started, so a worker runs each one once
    int running_ = 0;          // workers still inside the current job
    bool stopping_ = false;
    std::exception_ptr failure_;  // the first exception of a worker in the current job
};

// Hardware threads the process may run on (its affinity when the program started, before the
// entry point pinned the main thread), at least 1.
int levelThreadCount();

// Gives the calling worker thread every processor the process started with, undoing the pin to
// one processor that threads started from the main thread inherit.
void unpinWorkerThread();
