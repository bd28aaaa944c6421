// The demo's frames at 640x480 on the headless backend (EGL, Mesa): frames per second of
// marrowlight's drawFrame against the least a frame costs (clear and swap) in the same run, in
// single-pass and three-pass mode; the GL calls a steady frame issues against the minimum the
// frame needs, with the bindings sent at the draws (the renderer's default) and with every bind
// sent at once; and the main thread's CPU time of a steady frame through the renderer against
// the same GL calls issued directly.
//
//   demo_frame_bench [FRAMES]      (default 60; runs in the staged runtime tree, whose caches it
//                                   reads or writes like marrowlight)
#include "bench/FrameRate.h"
#include "demo/DemoApp.h"
#include "platform/headless/HeadlessControl.h"
#include "render/CommonResources.h"
#include "render/GlRenderer.h"
#include "render/GLDeclarations.h"
#include "tests/render/GLTrace.h"
#include "util/ErrorMessage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

bool startCycle(DemoApp& d) {
    d.readSettings();
    return d.probeCapabilities() && d.initGraphics() && d.load();
}

// CPU seconds the calling thread has used (waits for the GPU threads do not count).
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The camera and clock move every frame, so the constants that follow them are sent each time.
void advance(DemoApp& d) {
    d.time += 1.0f / 60;
    d.camPos.x += 1;
}

// One steady frame's calls, recorded: two frames settle the bindings first.
std::vector<std::string> steadyFrameCalls(DemoApp& d) {
    std::vector<std::string> calls;
    for (int i = 0; i < 3; ++i) {
        advance(d);
        d.beginFrame();
        if (i == 2) beginGLRecording();
        d.drawFrame();
        if (i == 2) calls = endGLRecording();
        d.endFrame();
    }
    return calls;
}

// The GL calls of a steady single-pass frame written out by hand, from the demo's resources and
// the model's batches: what the renderer sends, without the renderer.
std::function<void()> directFrame(DemoApp& d) {
    const Renderer& r = *d.renderer;
    const GLhandleARB preZ = r.shaders[d.preZShader].program, lighting = r.shaders[d.lightingShader].program;
    const GLint preZMvp = glp::glGetUniformLocationARB(preZ, "mvp");
    const GLint mvpAt = glp::glGetUniformLocationARB(lighting, "mvp");
    const GLint camPosAt = glp::glGetUniformLocationARB(lighting, "camPos");
    const GLint fogAt = glp::glGetUniformLocationARB(lighting, "fogScaleBias");
    std::vector<std::pair<GLint, int>> units;  // (unit, 0 for "Base" or 1 for "Bump")
    for (int k = 0; k < 2; ++k) {
        GLint unit = 0;
        glp::glGetUniformivARB(lighting, glp::glGetUniformLocationARB(lighting, k == 0 ? "Base" : "Bump"), &unit);
        units.push_back({unit, k});
    }
    std::sort(units.begin(), units.end());
    const Model& m = *d.model;
    const int batches = int(m.batchCount());
    const unsigned indexSize = m.keptVertexCount <= 65535 ? 2 : 4;
    const GLenum indexType = indexSize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    GLsizei allIndices = 0;
    for (int j = 0; j < batches; ++j) allIndices += GLsizei(m.batch(j).nIndices);
    return [&d, &r, &m, preZ, lighting, preZMvp, mvpAt, camPosAt, fogAt, units, batches, indexSize, indexType,
            allIndices] {
        const mat4 mvp = projectionFovX(1.5f, d.width, d.height, 10, 2500) * rotationXY(-d.wx, -d.wy) *
                         translation(-d.camPos);
        const vec4 fog = DemoApp::fogScaleBias(d.time);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glp::glUseProgramObjectARB(preZ);
        glp::glUniformMatrix4fvARB(preZMvp, 1, GL_TRUE, mvp.m);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDrawElements(GL_TRIANGLES, allIndices, indexType, nullptr);
        glp::glUseProgramObjectARB(lighting);
        glp::glUniform3fvARB(camPosAt, 1, &d.camPos.x);
        glp::glUniform4fvARB(fogAt, 1, &fog.x);
        glp::glUniformMatrix4fvARB(mvpAt, 1, GL_TRUE, mvp.m);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        for (int j = 0; j < batches; ++j) {
            for (const auto& [unit, which] : units) {
                glp::glActiveTextureARB(GL_TEXTURE0_ARB + GLenum(unit));
                glBindTexture(GL_TEXTURE_2D, r.textures[which == 0 ? d.baseTextures[j] : d.bumpTextures[j]].glName);
            }
            const Batch& b = m.batch(j);
            glDrawElements(GL_TRIANGLES, GLsizei(b.nIndices), indexType,
                           reinterpret_cast<const void*>(std::uintptr_t(b.startIndex) * indexSize));
        }
    };
}

// The CPU time of the calling thread for issuing `frames` frames; each frame is finished on the
// GPU outside the count.
double measure(DemoApp& d, int frames, const std::function<void()>& frame) {
    double seconds = 0;
    for (int i = 0; i < frames; ++i) {
        advance(d);
        d.beginFrame();
        const double t0 = threadSeconds();
        frame();
        seconds += threadSeconds() - t0;
        glFinish();
        d.endFrame();
    }
    return seconds;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
    auto* gl = static_cast<GlRenderer*>(d->renderer);
    gl->setBindTiming(BindTiming::AtBind);
    const std::vector<std::string> atBind = steadyFrameCalls(*d);
    gl->setBindTiming(BindTiming::AtDraw);
    const std::vector<std::string> calls = steadyFrameCalls(*d);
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
    std::printf("with every bind sent at once (the selection sequence call by call): %zu calls, %.2fx the minimum\n",
                atBind.size(), double(atBind.size()) / minimum);
    // The whole frame as the program runs it: runFrame (drawFrame, the 2D overlay, the swap), with
    // the frame counter on (the default) and off.
    for (bool counter : {true, false}) {
        d->showFPS = counter;
        std::vector<std::string> whole;
        for (int i = 0; i < 3; ++i) {
            advance(*d);
            if (i == 2) beginGLRecording();
            d->runFrame();
            if (i == 2) whole = endGLRecording();
        }
        std::printf("GL calls of the whole frame (runFrame, between two swaps), frame counter %s: %zu, %zu beyond "
                    "drawFrame's\n",
                    counter ? "on" : "off", whole.size(), whole.size() - calls.size());
    }
    d->showFPS = true;

    // CPU time of the main thread: the renderer's frame against its calls written out by hand.
    const std::function<void()> direct = directFrame(*d);
    beginGLRecording();
    direct();
    const std::vector<std::string> directCalls = endGLRecording();
    const bool same = directCalls == calls;
    // At the frame's own size, and in a 16x16 viewport, where the GPU's share of the main thread
    // is smallest and the renderer's the largest (the calls are the same at any size).
    const std::function<void()> viaRenderer = [d] { d->drawFrame(); };
    const int sizes[2][3] = {{d->width, d->height, std::max(6, frames / 4)}, {16, 16, std::max(20, frames)}};
    for (const auto& [w, h, runs] : sizes) {
        glViewport(0, 0, w, h);
        const int cpuFrames = w > 16 ? 10 : 50;
        // Each run times the three back to back, each first in turn; the medians of the per-run
        // ratios cancel the machine's drifts, and the direct calls against themselves show the noise.
        std::vector<double> rendererRatios, againRatios, directTimes;
        for (int run = 0; run < runs; ++run) {
            const std::function<void()>* order[3] = {&viaRenderer, &direct, &direct};
            double seconds[3];
            for (int k = 0; k < 3; ++k) {
                const int which = (k + run) % 3;
                seconds[which] = measure(*d, cpuFrames, *order[which]);
            }
            rendererRatios.push_back(seconds[0] / seconds[1]);
            againRatios.push_back(seconds[2] / seconds[1]);
            directTimes.push_back(seconds[1]);
        }
        std::printf("main-thread CPU time of a steady frame at %dx%d (%d runs of %d frames, medians):\n", w, h, runs,
                    cpuFrames);
        std::printf("  the same GL calls issued directly: %.3f ms a frame (baseline; calls %s)\n",
                    1e3 * median(directTimes) / cpuFrames, same ? "identical" : "DIFFER");
        std::printf("  through the renderer:              %.3fx the baseline\n", median(rendererRatios));
        std::printf("  the direct calls once more:        %.3fx the baseline (the measurement's noise)\n",
                    median(againRatios));
    }
    glViewport(0, 0, d->width, d->height);
    d->closeWindow(true, true);
    d->exit();
    delete d;
    app = nullptr;
    platformShutdown();
    return 0;
}
