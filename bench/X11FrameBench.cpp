// The demo's frames at 640x480 on the x11 backend (GLX; under Xvfb that is Mesa's llvmpipe with a
// software image transfer per swap), with the main thread as the program leaves it:
//   - free: the thread keeps every processor (the baseline of this run);
//   - pinned by the program: pinThreadToFirstProcessor before the context exists, as marrowlight's
//     entry point does; the context is created with the mask from before the pinning, so the
//     driver's worker threads are spread over every processor;
//   - pinned, threads inherit: the thread restricted to one processor behind the platform's back,
//     so every worker thread the driver starts inherits that one processor (how the program ran
//     before its contexts were created unpinned).
// Each mode runs in a process of its own and also measures a bare clear and swap on the same window: the cost of the GLX transfer.
//
//   x11_frame_bench [FRAMES]   (default 40; needs $DISPLAY, e.g. xvfb-run -s "-screen 0 1024x768x24")
#include "bench/FrameRate.h"
#include "demo/DemoApp.h"
#include "render/GLDeclarations.h"
#include "util/ErrorMessage.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

struct Rates {
    double demo = 0, clearSwap = 0;
};

bool measure(DemoApp& d, int frames, Rates& out) {
    d.readSettings();
    if (!d.probeCapabilities() || !d.initGraphics() || !d.load()) return false;
    out.clearSwap = frameRate(d, frames, [] { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); });
    out.demo = frameRate(d, frames, [&d] { d.drawFrame(); });
    d.closeWindow(false, true);
    return true;
}

bool firstProcessorOnly(cpu_set_t& saved) {
    if (sched_getaffinity(0, sizeof saved, &saved) != 0) return false;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &saved)) continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        return sched_setaffinity(0, sizeof one, &one) == 0;
    }
    return false;
}

enum class Mode { Free, PinnedByProgram, Inherited };

// One mode in a process of its own: Mesa keeps its worker threads for the process once started,
// so the mask they got at the first context decides for every later one.
bool runMode(Mode mode, int frames, Rates& out) {
    if (!platformInit(PlatformBackend::X11)) return false;
    setErrorMessageHandler(showErrorBox);
    WindowClass windowClass{};
    windowClass.windowProc = appWindowProc;
    windowClass.className = "Velmo";
    registerWindowClass(windowClass);
    auto* d = new DemoApp;
    app = d;
    d->settings.setInt("Fullscreen", 0);
    d->settings.setInt("WindowedWidth", 640);
    d->settings.setInt("WindowedHeight", 480);
    d->settings.setInt("AntiAliasSamples", 0);
    d->initTime();
    bool ok = d->init();
    d->resetCamera();
    cpu_set_t saved;
    if (ok && mode == Mode::PinnedByProgram) ok = pinThreadToFirstProcessor();
    if (ok && mode == Mode::Inherited) ok = firstProcessorOnly(saved);
    ok = ok && measure(*d, frames, out);
    d->exit();
    delete d;
    app = nullptr;
    platformShutdown();
    return ok;
}

bool runModeInChild(Mode mode, int frames, Rates& out) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::fflush(stdout);
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(fds[0]);
        Rates r;
        bool ok = runMode(mode, frames, r);
        ssize_t written = ok ? write(fds[1], &r, sizeof r) : 0;
        _exit(written == ssize_t(sizeof r) ? 0 : 1);
    }
    close(fds[1]);
    ssize_t got = read(fds[0], &out, sizeof out);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return got == ssize_t(sizeof out) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "x11_frame_bench: no $DISPLAY (run it under xvfb-run or on a desktop)\n");
        return 1;
    }
    if (chdir(VELMO_STAGE_BIN) != 0) {
        std::fprintf(stderr, "x11_frame_bench: no runtime tree at %s\n", VELMO_STAGE_BIN);
        return 1;
    }
    std::printf("demo frames at 640x480 on the x11 backend, %d frames each, %u processors\n", frames,
                std::thread::hardware_concurrency());
    Rates free, pinned, inherited;
    if (!runModeInChild(Mode::Free, frames, free) || !runModeInChild(Mode::PinnedByProgram, frames, pinned) ||
        !runModeInChild(Mode::Inherited, frames, inherited)) {
        std::fprintf(stderr, "x11_frame_bench: a run failed\n");
        return 1;
    }
    auto line = [&](const char* name, const Rates& r) {
        std::printf("%-34s demo %7.1f frames/s  %.3fx the baseline   clear+swap %7.1f frames/s  %.3fx\n", name,
                    r.demo, r.demo / free.demo, r.clearSwap, r.clearSwap / free.clearSwap);
    };
    line("free thread (baseline):", free);
    line("pinned by the program:", pinned);
    line("pinned, driver threads inherit:", inherited);
    std::printf("the demo frame against a bare clear and swap on the same window: %.3fx (free)\n",
                free.demo / free.clearSwap);
    return 0;
}
