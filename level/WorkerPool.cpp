#include "level/WorkerPool.h"

#include <algorithm>
#include <exception>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

namespace {

#ifdef __linux__
// The processors the process may use, read before main runs: the entry point later pins the main
// thread to one of them, and threads started from it would inherit that pin.
struct StartAffinity {
    cpu_set_t set;
    bool valid;
    StartAffinity() {
        CPU_ZERO(&set);
        valid = sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0;
    }
};
const StartAffinity startAffinity;

#endif

}  // namespace

void unpinWorkerThread() {
#ifdef __linux__
    if (startAffinity.valid) {
        pthread_setaffinity_np(pthread_self(), sizeof startAffinity.set, &startAffinity.set);
        return;
    }
    cpu_set_t all;
    CPU_ZERO(&all);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &all);
    pthread_setaffinity_np(pthread_self(), sizeof all, &all);
#endif
}

int levelThreadCount() {
#ifdef __linux__
    if (startAffinity.valid) return CPU_COUNT(&startAffinity.set);
#endif
#ifdef VELMO_WEB_THREAD_LIMIT
    // A page's threads are Web Workers started with it, at most this many (each holds a copy of
    // the program's script): more can't start while the page's main thread waits for them.
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, unsigned(VELMO_WEB_THREAD_LIMIT)));
#endif
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

WorkerPool::WorkerPool(int threads) : size_(std::max(1, threads > 0 ? threads : levelThreadCount())) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void WorkerPool::run(const std::function<void(int)>& job) {
    if (size_ == 1) {
        job(0);
        return;
    }
    if (workers_.empty()) {
        // A thread the system refuses is no failure: the caller runs that member's part itself.
        try {
            workers_.reserve(size_t(size_ - 1));
            for (int member = 1; member < size_; member++) workers_.emplace_back(&WorkerPool::workerLoop, this, member);
        } catch (const std::exception&) {
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = &job;
        failure_ = nullptr;
        running_ = int(workers_.size());
        generation_++;
    }
    wake_.notify_all();
    std::exception_ptr failure;
    try {
        job(0);
        for (int member = int(workers_.size()) + 1; member < size_; member++) job(member);
    } catch (...) {
        failure = std::current_exception();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return running_ == 0; });
    job_ = nullptr;
    // The first failure of any member (out of memory, say) reaches the caller once all are done.
    if (!failure) failure = failure_;
    failure_ = nullptr;
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
}

void WorkerPool::workerLoop(int member) {
    unpinWorkerThread();
    unsigned seen = 0;
    for (;;) {
        const std::function<void(int)>* job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            job = job_;
        }
        std::exception_ptr failure;
        try {
            (*job)(member);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (failure && !failure_) failure_ = failure;
            running_--;
        }
        done_.notify_one();
    }
}
