/*
 * Runs a function in a forked child under an address space limit and an alarm, and brings its
 * string back through a pipe. The parent reads until the child's end of the pipe closes, then
 * collects the exit status and turns it into the result. On Windows there is no child: the
 * function runs on a thread of the calling process.
 */
#include "ChildProcess.h"

#include <cstdio>
#include <cstring>
#include <exception>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang tells of the sanitizer through __has_feature, GCC through the macro tested below. The
// check is nested because a compiler without __has_feature could not parse the call.
#define VELMO_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELMO_TEST_ASAN 1
#endif

namespace {

// Holds only a pointer to the body, so the body must outlive the thread. runOnThread joins before
// it returns, which also makes the result ready to read.
struct ThreadJob {
    const std::function<std::string()>* body;
    std::string result;
};

// The body's result, or what it threw: nothing may leave the child but its result.
void runBody(ThreadJob& job) {
    try {
        // An allocation that fails under the memory limit and throws ends up as text, so such a
        // child still counts as finished.
        job.result = (*job.body)();
    } catch (const std::exception& e) {
        job.result = std::string("threw ") + e.what();
    } catch (...) {
        job.result = "threw";
    }
}

#ifdef _WIN32
DWORD WINAPI runJob(void* p) {
    runBody(*static_cast<ThreadJob*>(p));
    return 0;
}
#else
void* runJob(void* p) {
    runBody(*static_cast<ThreadJob*>(p));
    return nullptr;
}
#endif

// Runs the body on a thread with the given stack size; false when the thread can't be made.
bool runOnThread(ThreadJob& job, size_t stackBytes) {
#ifdef _WIN32
    // Without the flag the size would set the memory committed at the start, not the reserved
    // stack. Zero keeps the default size.
    HANDLE h = CreateThread(nullptr, stackBytes, runJob, &job, stackBytes ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr);
    if (!h) return false;
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    return true;
#else
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackBytes) pthread_attr_setstacksize(&attr, stackBytes);
    pthread_t thread;
    const bool made = pthread_create(&thread, &attr, runJob, &job) == 0;
    pthread_attr_destroy(&attr);
    if (made) pthread_join(thread, nullptr);
    return made;
#endif
}

}  // namespace

unsigned long long addressSpaceInUse() {
#ifdef __linux__
    unsigned long long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%llu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    // The first number in statm is the total program size in pages.
    return pages * (unsigned long long)sysconf(_SC_PAGESIZE);
#else
    return 0;
#endif
}

bool childMemoryIsLimited() {
#if defined(_WIN32) || defined(VELMO_TEST_ASAN)
    return false;
#else
    return true;
#endif
}

ChildResult runInLimitedChild(const std::function<std::string()>& body, unsigned long long memoryBytes, unsigned seconds,
                              size_t stackBytes) {
    ChildResult result;
#ifdef _WIN32
    (void)memoryBytes;
    (void)seconds;
    ThreadJob job{&body, {}};
    result.finished = runOnThread(job, stackBytes);
    result.text = job.result;
    if (!result.finished) result.how = "no thread";
#else
    int fds[2];
    if (pipe(fds) != 0) {
        result.how = "no pipe";
        return result;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        result.how = "no fork";
        return result;
    }
    if (pid == 0) {
        close(fds[0]);
#ifndef VELMO_TEST_ASAN
        // Above what the child has already (it inherits the test process's address space).
        memoryBytes += addressSpaceInUse();
        // Where addressSpaceInUse gives 0, the limit is memoryBytes alone.
        const rlimit memory{rlim_t(memoryBytes), rlim_t(memoryBytes)};
        setrlimit(RLIMIT_AS, &memory);
#else
        (void)memoryBytes;
#endif
        // The unhandled SIGALRM kills the child, which the parent reports as out of time.
        alarm(seconds);
        ThreadJob job{&body, {}};
        if (stackBytes == 0) {
            runJob(&job);  // on the child's own thread: nothing to start under the limit
        } else if (!runOnThread(job, stackBytes)) {
            job.result = "no thread with that stack";
        }
        const char* p = job.result.data();
        size_t left = job.result.size();
        while (left > 0) {
            // A write may take only part of the text, so the loop goes on from where it stopped.
            const ssize_t n = write(fds[1], p, left);
            if (n <= 0) break;
            p += n;
            left -= size_t(n);
        }
        close(fds[1]);
        // Skips exit handlers and the flushing of stdio buffers copied from the test process,
        // whose output could otherwise appear twice.
        _exit(0);
    }
    // While the parent held this end open, its read would never see the end of the text.
    close(fds[1]);
    char buffer[4096];
    // Read before waiting: a text larger than the pipe holds would block the child in write while
    // the parent waited for it to exit.
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        result.text.append(buffer, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        result.finished = true;
    } else if (WIFSIGNALED(status)) {
        result.how = WTERMSIG(status) == SIGALRM ? "out of time" : std::string("killed by signal ") + strsignal(WTERMSIG(status));
    } else {
        result.how = "exit code " + std::to_string(WEXITSTATUS(status));
    }
#endif
    return result;
}
