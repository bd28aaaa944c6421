/* Loaded with LD_PRELOAD by startup_bench into the program it times: at the return of the
 * program's first glXSwapBuffers it writes the monotonic clock, the CPU time of the thread that
 * swapped and the monotonic clock at the call (seconds, as text; the call is where the program's
 * own work for the frame ends and the driver's finishing of it, a software rasteriser's shading
 * included, begins) to the file descriptor named by VELMO_FIRST_SWAP_FD and ends the process at
 * once. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef void (*SwapBuffers)(void* display, unsigned long drawable);

void glXSwapBuffers(void* display, unsigned long drawable) {
    struct timespec called, now, cpu;
    SwapBuffers real = (SwapBuffers)dlsym(RTLD_NEXT, "glXSwapBuffers");
    clock_gettime(CLOCK_MONOTONIC, &called);
    if (real) real(display, drawable);
    clock_gettime(CLOCK_MONOTONIC, &now);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    const char* fd = getenv("VELMO_FIRST_SWAP_FD");
    if (fd) {
        char text[128];
        int n = snprintf(text, sizeof text, "%lld.%09ld %lld.%09ld %lld.%09ld\n", (long long)now.tv_sec, now.tv_nsec,
                         (long long)cpu.tv_sec, cpu.tv_nsec, (long long)called.tv_sec, called.tv_nsec);
        if (write(atoi(fd), text, (size_t)n) != n) _exit(3);
    }
    _exit(0);
}
