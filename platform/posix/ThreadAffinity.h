// The main thread's processor pinning and the threads a GL driver starts (Linux).
//
// A thread created on Linux inherits the affinity mask of the thread that creates it, whereas on
// Windows it gets the process's mask. The program pins its one thread to the first processor
// before any GL context exists, so without care a software rasterizer's worker threads (Mesa's
// llvmpipe starts one per processor when a context is created) would all share that processor.
// Around the driver calls that start threads the calling thread takes back the mask it had
// before it was pinned, and is pinned again afterwards.
#pragma once

#include <sched.h>

class DriverThreadsUnpinned {
public:
    DriverThreadsUnpinned();
    ~DriverThreadsUnpinned();
    DriverThreadsUnpinned(const DriverThreadsUnpinned&) = delete;
    DriverThreadsUnpinned& operator=(const DriverThreadsUnpinned&) = delete;

private:
    cpu_set_t pinned_;
    bool restore_ = false;
};
