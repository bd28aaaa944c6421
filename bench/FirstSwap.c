/* Loaded with LD_PRELOAD by startup_bench into the program it times: at the return of the
 * program's first glXSwapBuffers it writes the monotonic clock and the CPU time of the thread that
 * swapped (seconds, as text) to the file descriptor named by VELMO_FIRST_SWAP_FD and ends the
 * process at once. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef void (*SwapBuffers)(void* display, unsigned long drawable);

void glXSwapBuffers(void* display, unsigned long drawable) {
    SwapBuffers real = (SwapBuffers)dlsym(RTLD_NEXT, "glXSwapBuffers");
    if (real) real(display, drawable);
    struct timespec now, cpu;
    clock_gettime(CLOCK_MONOTONIC, &now);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    const char* fd = getenv("VELMO_FIRST_SWAP_FD");
    if (fd) {
        char text[96];
        int n = snprintf(text, sizeof text, "%lld.%09ld %lld.%09ld\n", (long long)now.tv_sec, now.tv_nsec,
                         (long long)cpu.tv_sec, cpu.tv_nsec);
        if (write(atoi(fd), text, (size_t)n) != n) _exit(3);
    }
    _exit(0);
}
