// marrowlight's start-up on the x11 backend, with its caches present: from the process's start to
// the return of its first glXSwapBuffers, against the same for a bare GLX window (open the
// display, choose an FBConfig, make a window and a context, clear, swap) in the same run. Each
// program runs as a child with a small preloaded library (velmo_first_swap) that reports the
// moment of the first swap and ends the process there; the pairs alternate (bare, demo, bare,
// demo, ...) and the ratio is taken pair by pair, for the time to the first frame and for the CPU
// time of the thread that swapped (the program's main thread; less moved by other load). The bench
// holds a connection to the display throughout, so the server never resets between the starts. The time
// to the first frame is also split at the swap's call: before it the program's own start (up to
// its last draw call), inside it the driver finishing the frame (on a software rasteriser the
// shading of the whole picture, which the call waits for). Default settings (a settings folder of its
// own); the first, uncounted, pair makes the caches when they are missing.
//
//   startup_bench [PAIRS [PROGRAM [BASELINE]]]   (default 7 pairs of the staged marrowlight;
//                                      PROGRAM: another build's; BASELINE: a marrowlight to time it
//                                      against instead of the bare window, to compare two builds in
//                                      the same pairs; needs $DISPLAY; pin it:
//                                      taskset -c 2-5 startup_bench)
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The least a GL program does before its first picture is on screen.
int bareWindow() {
    auto fail = [](const char* what) {
        std::fprintf(stderr, "startup_bench --bare-window: %s\n", what);
        return 1;
    };
    Display* display = XOpenDisplay(nullptr);
    if (!display) return fail("no display");
    const int screen = DefaultScreen(display);
    const int attributes[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                              GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 24,
                              GLX_DOUBLEBUFFER, True, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, screen, attributes, &count);
    if (!configs || count == 0) return fail("no FBConfig");
    const GLXFBConfig config = configs[0];
    XFree(configs);
    XVisualInfo* visual = glXGetVisualFromFBConfig(display, config);
    if (!visual) return fail("no visual");
    XSetWindowAttributes wa{};
    wa.colormap = XCreateColormap(display, RootWindow(display, screen), visual->visual, AllocNone);
    wa.event_mask = StructureNotifyMask;
    const Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, 640, 480, 0, visual->depth,
                                        InputOutput, visual->visual, CWColormap | CWEventMask, &wa);
    XFree(visual);
    XStoreName(display, window, "bare GLX window");
    XMapWindow(display, window);
    const GLXContext context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
    if (!context || !glXMakeContextCurrent(display, window, window, context)) return fail("no context");
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glXSwapBuffers(display, window);  // the preloaded library ends the process here
    return 0;
}

double monotonicSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct FirstSwap {
    double seconds = -1;        // from just before the child's start; negative: it ended without a swap
    double cpuSeconds = -1;     // the swapping thread's CPU time until then
    double calledSeconds = -1;  // from the same start to the swap's call
};

FirstSwap timeToFirstSwap(const std::vector<std::string>& argv, const std::string& preload, const std::string& config) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const double start = monotonicSeconds();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setenv("LD_PRELOAD", preload.c_str(), 1);
        setenv("VELMO_FIRST_SWAP_FD", std::to_string(fds[1]).c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    char buffer[64];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer, std::size_t(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (text.empty()) {
        std::fprintf(stderr, "startup_bench: %s ended without a frame (%s %d)\n", argv[0].c_str(),
                     WIFEXITED(status) ? "exit code" : "signal", WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
        return {};
    }
    char* rest = nullptr;
    const double at = std::strtod(text.c_str(), &rest);
    const double cpu = std::strtod(rest, &rest);
    const double called = std::strtod(rest, nullptr);
    return {at - start, cpu, called - start};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--bare-window") == 0) return bareWindow();
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "startup_bench: needs an X display ($DISPLAY), e.g. under xvfb-run\n");
        return 1;
    }
    // Held for the whole run, as a desktop's own clients hold theirs: an X server whose last client
    // leaves resets itself, and each program's connection would then wait for that reset (about
    // 30 ms under Xvfb) after every start of the one before.
    Display* held = XOpenDisplay(nullptr);
    if (!held) {
        std::fprintf(stderr, "startup_bench: cannot open the X display \"%s\"\n", XDisplayName(nullptr));
        return 1;
    }
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const std::string preload = std::filesystem::path(self).parent_path() / "libvelmo_first_swap.so";
    const std::string demo = argc > 2 ? std::filesystem::absolute(argv[2]).string() : VELMO_STAGE_BIN "/marrowlight";
    char folder[] = "/tmp/velmo-startup-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string config = folder;
    const bool againstProgram = argc > 3;
    const std::vector<std::string> bare = againstProgram ? std::vector<std::string>{std::filesystem::absolute(argv[3]).string()}
                                                         : std::vector<std::string>{self, "--bare-window"};
    const std::vector<std::string> program = {demo};
    const char* baselineName = againstProgram ? "baseline program:" : "bare GLX window: ";

    // Uncounted: the caches (a missing one is made before the first frame) and the file caches.
    if (timeToFirstSwap(program, preload, config).seconds < 0 || timeToFirstSwap(bare, preload, config).seconds < 0) {
        std::fprintf(stderr, "startup_bench: a program ended without a frame (%s)\n", demo.c_str());
        return 1;
    }
    std::vector<double> bareTimes, demoTimes, ratios, bareCpu, demoCpu, cpuRatios;
    std::vector<double> bareCalled, demoCalled, calledRatios, bareInside, demoInside;
    for (int i = 0; i < pairs; ++i) {
        const FirstSwap b = timeToFirstSwap(bare, preload, config);
        const FirstSwap d = timeToFirstSwap(program, preload, config);
        if (b.seconds <= 0 || d.seconds <= 0) {
            std::fprintf(stderr, "startup_bench: a program ended without a frame\n");
            return 1;
        }
        bareTimes.push_back(b.seconds);
        demoTimes.push_back(d.seconds);
        ratios.push_back(d.seconds / b.seconds);
        bareCpu.push_back(b.cpuSeconds);
        demoCpu.push_back(d.cpuSeconds);
        cpuRatios.push_back(d.cpuSeconds / b.cpuSeconds);
        bareCalled.push_back(b.calledSeconds);
        demoCalled.push_back(d.calledSeconds);
        calledRatios.push_back(d.calledSeconds / b.calledSeconds);
        bareInside.push_back(b.seconds - b.calledSeconds);
        demoInside.push_back(d.seconds - d.calledSeconds);
    }
    std::filesystem::remove_all(config);
    XCloseDisplay(held);
    std::printf("start-up to the first frame on the x11 backend, caches present, %d alternated pairs (medians)\n",
                pairs);
    auto row = [&](const char* what, const std::vector<double>& bareValues, const std::vector<double>& demoValues,
                   const std::vector<double>& pairRatios) {
        std::printf("  %s\n    %s %6.1f ms (baseline)\n", what, baselineName, 1e3 * median(bareValues));
        std::printf("    marrowlight:      %6.1f ms  %.2fx the baseline (median of the pairs' ratios; %.2f to %.2f)\n",
                    1e3 * median(demoValues), median(pairRatios),
                    *std::min_element(pairRatios.begin(), pairRatios.end()),
                    *std::max_element(pairRatios.begin(), pairRatios.end()));
    };
    row("time to the first frame:", bareTimes, demoTimes, ratios);
    row("of which until the first swap is called (the program's own start):", bareCalled, demoCalled, calledRatios);
    std::printf("  and inside the first swap (the driver finishing the frame):\n    %s %6.1f ms\n    marrowlight:      %6.1f ms\n",
                baselineName, 1e3 * median(bareInside), 1e3 * median(demoInside));
    row("CPU time of the main thread until then:", bareCpu, demoCpu, cpuRatios);
    std::printf("  (%s%s%s)\n", demo.c_str(), againstProgram ? " against " : "", againstProgram ? bare[0].c_str() : "");
    return 0;
}
