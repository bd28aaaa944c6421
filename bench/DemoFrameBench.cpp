// The demo's frames at 640x480 on the headless backend (EGL, Mesa): frames per second of
// marrowlight's drawFrame against the least a frame costs (clear and swap) in the same run, in
// single-pass and three-pass mode, and the GL calls a steady frame issues against the minimum the
// frame needs.
//
//   demo_frame_bench [FRAMES]      (default 60; runs in the staged runtime tree, whose caches it
//                                   reads or writes like marrowlight)
#include "bench/FrameRate.h"
#include "demo/DemoApp.h"
#include "platform/headless/HeadlessControl.h"
#include "render/CommonResources.h"
#include "render/GLDeclarations.h"
#include "tests/render/GLTrace.h"
#include "util/ErrorMessage.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

namespace {

bool startCycle(DemoApp& d) {
    d.readSettings();
    return d.probeCapabilities() && d.initGraphics() && d.load();
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    if (chdir(VELMO_STAGE_BIN) != 0) {
        std::fprintf(stderr, "demo_frame_bench: no runtime tree at %s\n", VELMO_STAGE_BIN);
        return 1;
    }
    if (!platformInit(PlatformBackend::Headless)) return 1;
    setErrorMessageHandler(showErrorBox);
    WindowClass windowClass{};
    windowClass.windowProc = appWindowProc;
    windowClass.className = "Velmo";
    registerWindowClass(windowClass);

    auto* d = new DemoApp;
    app = d;
    d->settings.setInt("WindowedWidth", 640);
    d->settings.setInt("WindowedHeight", 480);
    d->initTime();
    if (!d->init()) return 1;
    d->resetCamera();
    std::printf("demo frames at 640x480 on the headless backend, %d frames each\n", frames);
    double single = 0, triple = 0, empty = 0;
    int batches = 0;
    for (int mode = 0; mode < 2; ++mode) {
        DemoApp::vendorOverride = mode ? "ATI Technologies Inc." : nullptr;
        DemoApp::nativeTexIndirectionsOverride = 4;
        if (!startCycle(*d)) return 1;
        if (mode == 0) {
            std::printf("renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
            empty = frameRate(*d, frames, [] { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); });
        }
        (mode ? triple : single) = frameRate(*d, frames, [d] { d->drawFrame(); });
        batches = int(d->model->batchCount());
        d->closeWindow(false, true);
    }
    std::printf("clear and swap only:     %8.1f frames/s (baseline)\n", empty);
    std::printf("one lighting pass:       %8.1f frames/s  %.3fx the baseline\n", single, single / empty);
    std::printf("three lighting passes:   %8.1f frames/s  %.3fx the baseline, %.3fx one pass\n", triple,
                triple / empty, triple / single);

    // GL calls of a steady single-pass frame with a moving camera: the renderer is made again on
    // the traced entry points.
    DemoApp::vendorOverride = nullptr;
    d->readSettings();
    if (!d->probeCapabilities() || !d->initGraphics()) return 1;
    installGLTrace();
    delete d->renderer;
    d->renderer = createRenderer(d->hdc, d->glContext, d->width, d->height);
    d->createCommonResources();
    if (!d->load()) return 1;
    std::vector<std::string> calls;
    for (int i = 0; i < 3; ++i) {
        d->time += 1.0f / 60;
        d->camPos.x += 1;
        d->beginFrame();
        if (i == 2) beginGLRecording();
        d->drawFrame();
        if (i == 2) calls = endGLRecording();
        d->endFrame();
    }
    std::map<std::string, int> byName;
    for (const std::string& c : calls) ++byName[c.substr(0, c.find('('))];
    // What a frame must send when the state of the previous frame is still bound: the clear, the
    // 1 + B draws, two program changes (pre-Z, lighting), two colour-mask changes, the two
    // textures of each batch (unit select and bind), and the constants that change every frame
    // with a moving camera and the clock (mvp of both programs, camPos, fogScaleBias).
    const int minimum = 1 + (1 + batches) + 2 + 2 + 4 * batches + 4;
    std::printf("GL calls in a steady frame: %zu, minimum the frame needs: %d, ratio %.2fx\n", calls.size(), minimum,
                double(calls.size()) / minimum);
    for (const auto& [name, count] : byName) std::printf("  %-28s %d\n", name.c_str(), count);
    d->closeWindow(true, true);
    d->exit();
    delete d;
    app = nullptr;
    platformShutdown();
    return 0;
}
