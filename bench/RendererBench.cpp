// CPU cost of the renderer's select/commit/draw path for a frame-like sequence (clear the
// selection, select a shader, 4 textures and 6 constants, commit, draw; 3 batches per frame)
// against issuing the same GL calls directly, in the same run on a headless Mesa context.
// Draws are one small triangle into a 16x16 window so the GL work stays small next to the calls.
// The renderer sends its bindings at the draws (its default); without draws it sends them as a
// draw would.
#include "platform/Platform.h"
#include "render/Extensions.h"
#include "render/GlRenderer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

using namespace glp;

namespace {

double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The best of several timed runs of fn, in seconds.
double best(int runs, const std::function<void()>& fn) {
    double bestTime = 1e30;
    for (int i = 0; i < runs; ++i) {
        glFinish();
        const double t0 = seconds();
        fn();
        glFinish();
        bestTime = std::min(bestTime, seconds() - t0);
    }
    return bestTime;
}

LResult plainProc(WindowHandle w, unsigned m, WParam wp, LParam lp) { return defaultWindowProc(w, m, wp, lp); }

bool openContext(DeviceContextHandle& dc, GLContextHandle& context) {
    if (!platformInit(PlatformBackend::Headless)) return false;
    WindowClass wc{};
    wc.windowProc = plainProc;
    wc.className = "RendererBench";
    registerWindowClass(wc);
    WindowHandle window = createWindow(0, "RendererBench", "bench", WINDOW_STYLE_POPUP, 0, 0, 16, 16, nullptr, nullptr,
                                       nullptr, nullptr);
    if (window == nullptr) return false;
    dc = getDC(window);
    PixelFormatDescriptor pfd{};
    pfd.size = 40;
    pfd.version = 1;
    pfd.flags = PIXEL_DRAW_TO_WINDOW | PIXEL_SUPPORT_OPENGL | PIXEL_DOUBLEBUFFER;
    pfd.pixelType = PIXEL_TYPE_RGBA;
    pfd.colorBits = 32;
    pfd.depthBits = 24;
    if (!setPixelFormat(dc, choosePixelFormat(dc, pfd), pfd)) return false;
    context = createGLContext(dc);
    if (context == nullptr || !makeCurrent(dc, context)) return false;
    initExtensions(dc);
    return true;
}

const char* const vertexShader =
    "uniform mat4 mvp; uniform vec4 offset;\n"
    "void main() { gl_Position = mvp * (gl_Vertex + offset); }";
const char* const fragmentShader =
    "uniform sampler2D Base, Bump, Fog, LightMap; uniform vec4 colour; uniform vec3 lightPos;\n"
    "uniform float scale, bias;\n"
    "void main() { gl_FragColor = colour * (texture2D(Base, vec2(0.5)) + texture2D(Bump, vec2(0.5))\n"
    "  + texture2D(Fog, vec2(0.5)) + texture2D(LightMap, vec2(0.5))) * scale + bias + lightPos.x; }";
const char* const samplerNames[4] = {"Base", "Bump", "Fog", "LightMap"};

}  // namespace

int run(DeviceContextHandle dc, GLContextHandle context);

int main() {
    DeviceContextHandle dc = nullptr;
    GLContextHandle context = nullptr;
    if (!openContext(dc, context)) {
        std::fprintf(stderr, "renderer_bench: no headless GL context\n");
        return 1;
    }
    const int status = run(dc, context);
    makeCurrent(nullptr, nullptr);
    deleteGLContext(context);
    platformShutdown();
    return status;
}

// Builds the scene on a renderer that is gone before the context is.
int run(DeviceContextHandle dc, GLContextHandle context) {
    GlRenderer renderer(dc, context);
    renderer.setViewportSize(16, 16);
    const ShaderHandle shader = renderer.createShader(vertexShader, nullptr, fragmentShader, 0, 0, 0, nullptr,
                                                      nullptr, "bench", nullptr, 0);
    if (shader == -1) return 1;
    const SamplerHandle sampler = renderer.createSamplerState(FILTER_LINEAR, false, false, false, 0);
    TextureHandle textures[3][4];
    for (auto& batch : textures)
        for (TextureHandle& t : batch) {
            Image image;
            std::memset(image.allocate(RGBA8, 4, 4, 1, 1), 40, 64);
            t = renderer.createTexture(image, sampler, 0);
        }
    const float triangle[9] = {-1, -1, 0, -1, 1, 0, 1, -1, 0};
    const unsigned short indices[3] = {0, 1, 2};
    const VertexAttribDesc position[] = {{0, ATTR_VERTEX, ATTRFMT_FLOAT, 3}};
    const VertexFormatHandle format = renderer.createVertexFormat(position, 1, -1);
    const VertexBufferHandle vb = renderer.createVertexBuffer(sizeof triangle, USAGE_STATIC, triangle);
    const IndexBufferHandle ib = renderer.createIndexBuffer(3, 2, USAGE_STATIC, indices);
    const mat4 mvp;
    const vec3 lightPos(0.1f, 0.2f, 0.3f);

    // The renderer's way: what a demo frame does for each batch.
    bool draw = true;
    auto rendererFrame = [&] {
        for (int b = 0; b < 3; ++b) {
            renderer.clearSelection(RESET_ALL);
            renderer.selectShader(shader);
            for (int u = 0; u < 4; ++u) renderer.selectTexture(samplerNames[u], textures[b][u]);
            renderer.setConstant4x4f("mvp", mvp);
            renderer.setConstant4f("offset", vec4(0.01f * b, 0, 0, 0));
            renderer.setConstant4f("colour", vec4(1, 0.5f * b, 0, 1));
            renderer.setConstant3f("lightPos", lightPos);
            renderer.setConstant1f("scale", 0.25f);
            renderer.setConstant1f("bias", 0.0f);
            renderer.selectVertexFormat(format);
            renderer.selectVertexBuffer(0, vb, 0);
            renderer.selectIndexBuffer(ib);
            renderer.commit();
            if (draw)
                renderer.drawIndexed(PRIM_TRIANGLES, 0, 3, 0, 3);
            else
                renderer.sendBindings();  // what the draw would send, so both sides issue the same calls
        }
    };
    rendererFrame();  // the first frame enables the units and uploads the per-frame constants

    // The same GL calls the renderer issues in a steady frame, written out by hand: per batch the
    // two constants that change per batch (in name order), the four units' textures, and the draw.
    const ShaderRecord& program = renderer.shaders[shader];
    auto location = [&](const char* name) { return glGetUniformLocationARB(program.program, name); };
    const GLint offsetLocation = location("offset"), colourLocation = location("colour");
    GLuint names[3][4];
    for (int b = 0; b < 3; ++b)
        for (int u = 0; u < 4; ++u) names[b][u] = renderer.textures[textures[b][u]].glName;
    auto directFrame = [&] {
        for (int b = 0; b < 3; ++b) {
            const float offset[4] = {0.01f * b, 0, 0, 0}, colour[4] = {1, 0.5f * b, 0, 1};
            glUniform4fvARB(colourLocation, 1, colour);
            glUniform4fvARB(offsetLocation, 1, offset);
            for (int u = 0; u < 4; ++u) {
                glActiveTextureARB(GL_TEXTURE0_ARB + GLenum(u));
                glBindTexture(GL_TEXTURE_2D, names[b][u]);
            }
            if (draw) glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);
        }
    };

    const int frames = 2000, runs = 7;
    auto ratio = [&] {
        const double direct = best(runs, [&] {
            for (int i = 0; i < frames; ++i) directFrame();
        });
        const double cached = best(runs, [&] {
            for (int i = 0; i < frames; ++i) rendererFrame();
        });
        return cached / direct;
    };
    std::printf("renderer_bench: %d frames of 3 batches (4 textures, 6 constants each), best of %d runs\n", frames,
                runs);
    // Both timings issue these same calls in this frame (nothing cancels out); sent at the draws
    // is the renderer's default.
    for (BindTiming timing : {BindTiming::AtDraw, BindTiming::AtBind}) {
        renderer.setBindTiming(timing);
        draw = true;
        rendererFrame();
        renderer.resetDrawCallCount();
        const double withDraws = ratio();
        const int drawsPerFrame = renderer.drawCallCount / (frames * runs);
        draw = false;
        const double stateOnly = ratio();
        std::printf(" bindings sent %s:\n", timing == BindTiming::AtDraw ? "at the draws" : "at once");
        std::printf("  select + commit + draw through the renderer / the same GL calls issued directly: %.2f\n",
                    withDraws);
        std::printf("  the same without the draws (state changes only):                          %.2f\n", stateOnly);
        std::printf("  draw calls counted per frame: %d\n", drawsPerFrame);
    }
    glUseProgramObjectARB(0);
    return 0;
}
