// Runs a piece of a test in a child process with a memory limit (the address space, as `ulimit -v`)
// and a time limit, so that a level that grows without bound ends the child, not the machine.
#pragma once

#include <functional>
#include <string>

struct ChildResult {
    bool finished = false;  // the child returned (not killed, not out of time)
    std::string text;       // what the body returned: empty for success, else what went wrong
    std::string how;        // how the child ended when it did not finish
};

// Whether runInLimitedChild limits the child's memory (not under AddressSanitizer, not on Windows).
bool childMemoryIsLimited();

// The address space the calling process uses now, in bytes (0 where unknown).
unsigned long long addressSpaceInUse();

// Runs body in a child under the limits (memoryBytes more address space than the child starts
// with), on a thread with a stack of stackBytes (0: on the child's main thread); what it returns,
// or the exception it threw, comes back in text. Under AddressSanitizer, which reserves terabytes
// of address space, the memory limit is left out. On Windows the body runs on a thread of this
// process with the stack size and no other limit.
ChildResult runInLimitedChild(const std::function<std::string()>& body, unsigned long long memoryBytes, unsigned seconds,
                              size_t stackBytes = 0);
