// DemoApp on the headless backend with the real renderer: the start view and collision, the
// frame's passes with their constants and draw calls, the multi-pass rule, the two volume caches
// and their restart behaviour, and the failures that end the program.
#include "DemoTestSupport.h"

#include "CsgMaps.h"
#include "LevelMaps.h"

#include "image/Noise.h"
#include "level/LevelAsset.h"
#include "level/LightMapCache.h"
#include "platform/headless/HeadlessControl.h"
#include "render/Extensions.h"
#include "render/GLDeclarations.h"
#include "util/CrtRandom.h"
#include "util/ErrorMessage.h"

#include "tests/render/GLTrace.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// ---- camera -----------------------------------------------------------------------------------

TEST(DemoCamera, ResetRestoresTheStartViewWhereverTheCameraIs) {
    DemoApp demo;
    demo.camPos = vec3(5, 6, 7);
    demo.wx = 1;
    demo.wy = 2;
    demo.resetCamera();
    EXPECT_EQ(demo.camPos.x, -384.0f);
    EXPECT_EQ(demo.camPos.y, 812.0f);
    EXPECT_EQ(demo.camPos.z, 0.0f);
    EXPECT_EQ(demo.wx, 0.715f);
    EXPECT_EQ(demo.wy, 4.712389f);
}

TEST(DemoCamera, MovesStopAtWallsAndKeepTwentyUnits) {
    // A wall in the plane z = 0 facing +z, 2000 units wide.
    struct Case {
        const char* what;
        vec3 start, dir;
        float frameTime;
        vec3 end;
    } cases[] = {
        {"100 in front, moving 150 towards it", vec3(0, 0, 100), vec3(0, 0, -1), 0.15f, vec3(0, 0, 20)},
        {"30 in front, moving parallel", vec3(0, 0, 30), vec3(1, 0, 0), 0.1f, vec3(100, 0, 30)},
        {"10 in front, frame time 0", vec3(0, 0, 10), vec3(0, 0, -1), 0.0f, vec3(0, 0, 20)},
        {"far away, moving freely", vec3(0, 0, 500), vec3(0, 0, -1), 0.1f, vec3(0, 0, 400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DemoApp demo;
        demo.bsp.addTriangle(vec3(-1000, -1000, 0), vec3(1000, -1000, 0), vec3(1000, 1000, 0), 0);
        demo.bsp.addTriangle(vec3(-1000, -1000, 0), vec3(1000, 1000, 0), vec3(-1000, 1000, 0), 0);
        demo.bsp.build(3, 1, 0.001f);
        demo.speed = 1000;
        demo.frameTime = c.frameTime;
        demo.camPos = c.start;
        demo.moveCamera(c.dir);
        EXPECT_NEAR(demo.camPos.x, c.end.x, 1e-3f);
        EXPECT_NEAR(demo.camPos.y, c.end.y, 1e-3f);
        EXPECT_NEAR(demo.camPos.z, c.end.z, 1e-3f);
    }
}

TEST(DemoCamera, WithoutALevelTheCameraMovesFreely) {
    DemoApp demo;
    demo.frameTime = 0.5f;
    demo.camPos = vec3(0, 0, 0);
    demo.moveCamera(vec3(0, 1, 0));
    EXPECT_EQ(demo.camPos.y, 500.0f);
}

// ---- the staged corridor: start view, flight -----------------------------------------------------

TEST_F(DemoTest, FlyingForwardTenSecondsFromTheStartViewStaysInFreeSpace) {
    makeTree(MapKind::Staged);
    writeFlatLightMap(bin(LIGHT_MAP_FILE));  // not about the bake
    DemoApp& d = create();
    ASSERT_TRUE(d.init());
    d.resetCamera();
    EXPECT_TRUE(d.bsp.isInFreeSpace(d.camPos));
    EXPECT_TRUE(d.bsp.isInFreeSpace(d.lightPos));
    ASSERT_TRUE(startCycle());
    frame();
    headlessKey(VKEY_UP, true);
    float moved = 0;
    vec3 last = d.camPos;
    for (int i = 0; i < 200; ++i) {  // 10 s at 20 frames per second
        frame(50000000);
        ASSERT_TRUE(d.bsp.isInFreeSpace(d.camPos)) << "frame " << i;
        moved += std::sqrt(dot(d.camPos - last, d.camPos - last));
        last = d.camPos;
    }
    headlessKey(VKEY_UP, false);
    EXPECT_GT(moved, 100.0f);  // it flew, then the walls held it
}

TEST_F(DemoTest, FlyingWithTheArrowKeysStopsBeforeWallsAndSlidesAlongThem) {
    makeTree(MapKind::Small);  // side walls at z = -192 and 192, facing the corridor
    writeFlatLightMap(bin(LIGHT_MAP_FILE));
    DemoApp& d = create();
    ASSERT_TRUE(d.init());
    ASSERT_TRUE(startCycle());
    frame();
    struct Case {
        const char* what;
        vec3 start;
        float wy;  // 0: forward is +z; pi/2: forward is -x
        std::int64_t nanoseconds;
        vec3 end;
    } cases[] = {
        {"100 before the wall, 150 towards it", vec3(-50, 0, 92), 0.0f, 150000000, vec3(-50, 0, 172)},
        {"30 from the wall, 100 along it", vec3(-50, 0, 162), 1.5707964f, 100000000, vec3(-150, 0, 162)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d.camPos = c.start;
        d.wx = 0;
        d.wy = c.wy;
        headlessKey(VKEY_UP, true);
        frame(c.nanoseconds);  // one frame with the key held: speed 1000 x the frame's time
        headlessKey(VKEY_UP, false);
        frame(0);
        EXPECT_NEAR(d.camPos.x, c.end.x, 1e-2f);
        EXPECT_NEAR(d.camPos.y, c.end.y, 1e-2f);
        EXPECT_NEAR(d.camPos.z, c.end.z, 1e-2f);
    }
}

// ---- frame ----------------------------------------------------------------------------------------

struct Pass {
    std::vector<RecordingRenderer::Event> constants;  // set before its first draw
    int draws = 0;
    ShaderHandle shader = -1;
};

// Cuts a frame's events into draws: the pre-Z draw, then one entry per lighting draw.
std::vector<Pass> drawsOf(const std::vector<RecordingRenderer::Event>& events) {
    std::vector<Pass> draws;
    Pass current;
    for (const auto& e : events) {
        if (e.name == "draw") {
            current.draws = 1;
            current.shader = e.shader;
            draws.push_back(current);
            current = Pass();
        } else {
            current.constants.push_back(e);
        }
    }
    return draws;
}

const RecordingRenderer::Event* find(const Pass& p, const char* name) {
    for (const auto& e : p.constants)
        if (e.name == name) return &e;
    return nullptr;
}

TEST_F(DemoTest, FramesDrawPreZThenEachPassBatchByBatchWithItsConstants) {
    makeTree(MapKind::Small);
    writeFlatLightMap(bin(LIGHT_MAP_FILE));
    for (bool multi : {false, true}) {
        SCOPED_TRACE(multi ? "three passes" : "one pass");
        DemoApp::vendorOverride = multi ? "ATI Technologies Inc." : nullptr;
        DemoApp::nativeTexIndirectionsOverride = 4;
        DemoApp& d = create();
        ASSERT_TRUE(d.init());
        ASSERT_TRUE(startCycle(true));
        ASSERT_EQ(d.multiPass, multi);
        const int B = int(d.model->batchCount());
        ASSERT_EQ(B, 3);
        d.camPos = vec3(-300, 0, 120);
        for (float t : {0.0f, 10.0f}) {
            SCOPED_TRACE(t);
            d.time = t;
            recorder()->events.clear();
            d.renderer->resetDrawCallCount();
            d.beginFrame();
            d.drawFrame();
            EXPECT_EQ(d.renderer->getDrawCallCount(), multi ? 1 + 3 * B : 1 + B);
            const std::vector<Pass> draws = drawsOf(recorder()->events);
            ASSERT_EQ(int(draws.size()), multi ? 1 + 3 * B : 1 + B);
            EXPECT_EQ(draws[0].shader, d.preZShader);
            ASSERT_NE(find(draws[0], "mvp"), nullptr);
            for (std::size_t k = 1; k < draws.size(); ++k) {
                const int pass = int(k - 1) / B;
                SCOPED_TRACE(pass);
                const Pass& p = draws[k];
                EXPECT_EQ(p.shader, pass == 0 ? d.lightingShader : d.lightingShaderNext);
                for (const char* name : {"mvp", "camPos", "shadowScale", "shadowBias", "fogScaleBias"})
                    EXPECT_NE(find(p, name), nullptr) << name;
                const auto* fog = find(p, "fogScaleBias");
                ASSERT_NE(fog, nullptr);
                EXPECT_EQ(fog->values, (std::vector<float>{0, -0.06f * t, 0, 0.0008f}));
                EXPECT_EQ(find(p, "lightPos") != nullptr, pass == 0);
                EXPECT_EQ(find(p, "fogStart") != nullptr, pass > 0);
                if (pass > 0) {
                    const float s = pass == 1 ? 10.0f : 25.0f;
                    EXPECT_FLOAT_EQ(find(p, "fogStart")->values[0], pass == 1 ? 0.008f : 0.02f);
                    const auto& start = find(p, "shadowStart")->values;
                    EXPECT_EQ(start, (std::vector<float>{s * d.shadowScale.x, s * d.shadowScale.y, s * d.shadowScale.z}));
                }
            }
        }
        endCycle();
        d.exit();
    }
}

// A draw of the demo's frame, derived from the demo's resources and the model's batches.
struct ExpectedDraw {
    std::string call;
    GLuint program;
    std::map<std::string, GLuint> textures;
    bool blend;   // passes 1 and 2 add the destination times the source alpha
    bool colour;  // colour writes: off in the pre-Z pass
};

// The pre-Z draw of every index of the model, then for each pass and batch the batch's range
// with its textures: "Base" and "Bump" of the batch, the fog and the light-visibility volumes.
std::vector<ExpectedDraw> expectedFrame(const DemoApp& d) {
    const Renderer& r = *d.renderer;
    const Model& m = *d.model;
    const unsigned indexSize = m.keptVertexCount <= 65535 ? 2 : 4;
    auto drawCall = [&](unsigned first, unsigned count) {
        return "glDrawElements(4, " + std::to_string(count) + ", " +
               (indexSize == 2 ? "GL_UNSIGNED_SHORT" : "GL_UNSIGNED_INT") + ", " + std::to_string(first * indexSize) +
               ")";
    };
    unsigned allIndices = 0;
    for (unsigned j = 0; j < m.batchCount(); ++j) allIndices += m.batch(int(j)).nIndices;
    std::vector<ExpectedDraw> draws;
    draws.push_back({drawCall(0, allIndices), r.shaders[d.preZShader].program, {}, false, false});
    for (int pass = 0; pass < (d.multiPass ? 3 : 1); ++pass) {
        const ShaderHandle shader = pass == 0 ? d.lightingShader : d.lightingShaderNext;
        for (int j = 0; j < int(m.batchCount()); ++j) {
            const std::map<std::string, GLuint> textures = {{"Base", r.textures[d.baseTextures[j]].glName},
                                                            {"Bump", r.textures[d.bumpTextures[j]].glName},
                                                            {"Fog", r.textures[d.fogTexture].glName},
                                                            {"LightMap", r.textures[d.lightMapTexture].glName}};
            draws.push_back({drawCall(m.batch(j).startIndex, m.batch(j).nIndices), r.shaders[shader].program, textures,
                             pass > 0, true});
        }
    }
    return draws;
}

// Every draw GL received against the frame derived from the model: range, program, textures, and the states
// every pass shares (back faces culled, filled, clockwise fronts, depth test and writes on with
// less-or-equal, the model's index buffer).
void expectTheFramesDraws(const DemoApp& d, const std::vector<DrawState>& draws) {
    const std::vector<ExpectedDraw> expected = expectedFrame(d);
    ASSERT_EQ(draws.size(), expected.size());
    const GLuint indexBuffer = d.renderer->indexBuffers[d.model->indexBuffer].glName;
    for (std::size_t k = 0; k < draws.size(); ++k) {
        SCOPED_TRACE("draw " + std::to_string(k));
        const DrawState& s = draws[k];
        const ExpectedDraw& e = expected[k];
        EXPECT_EQ(s.call, e.call);
        EXPECT_EQ(s.program, e.program);
        // The later passes' program needs no surface textures: GL reports only the samplers a
        // program uses, and each must show the batch's texture of its name.
        for (const auto& [name, texture] : s.textures) {
            ASSERT_EQ(e.textures.count(name), 1u) << name;
            EXPECT_EQ(texture, e.textures.at(name)) << name;
        }
        if (k > 0 && k <= d.model->batchCount()) {
            EXPECT_EQ(s.textures.size(), 4u);  // the first pass samples all four
        }
        EXPECT_EQ(s.blend, e.blend);
        if (e.blend) {
            EXPECT_EQ(s.blendSrc, GLint(GL_ONE));
            EXPECT_EQ(s.blendDst, GLint(GL_SRC_ALPHA));
            EXPECT_EQ(s.blendEquation, GLint(GL_FUNC_ADD));
        }
        EXPECT_EQ(s.colorMask, std::vector<bool>(4, e.colour));
        EXPECT_TRUE(s.cull);
        EXPECT_EQ(s.cullFace, GLint(GL_BACK));
        EXPECT_EQ(s.polygonMode, GLint(GL_FILL));
        EXPECT_EQ(s.frontFace, GLint(GL_CW));
        EXPECT_TRUE(s.depthTest);
        EXPECT_TRUE(s.depthWrite);
        EXPECT_EQ(s.depthFunc, GLint(GL_LEQUAL));
        EXPECT_EQ(s.elementBuffer, indexBuffer);
    }
}

const BindTiming bothTimings[] = {BindTiming::AtBind, BindTiming::AtDraw};
const char* timingName(BindTiming timing) { return timing == BindTiming::AtBind ? "sent at bind" : "sent at draw"; }

TEST_F(DemoTest, EveryDrawHasTheRangeTexturesAndStatesOfItsPassAndBatch) {
    makeTree(MapKind::Small);
    writeFlatLightMap(bin(LIGHT_MAP_FILE));
    for (bool multi : {false, true}) {
        for (BindTiming timing : bothTimings) {
            SCOPED_TRACE(std::string(multi ? "three passes, " : "one pass, ") + timingName(timing));
            DemoApp::vendorOverride = multi ? "ATI Technologies Inc." : nullptr;
            DemoApp::nativeTexIndirectionsOverride = 4;
            DemoApp& d = create();
            ASSERT_TRUE(d.init());
            ASSERT_TRUE(startCycle(true, timing));
            ASSERT_EQ(d.multiPass, multi);
            ASSERT_EQ(d.model->batchCount(), 3u);
            d.camPos = vec3(-300, 0, 120);
            frame();  // with the overlay's 2D drawing after it, as between any two frames
            std::vector<DrawState> draws;
            watchDraws(draws);
            frame();
            stopWatchingDraws();
            expectTheFramesDraws(d, draws);
            endCycle();
            d.exit();
        }
    }
}

// The calls a steady single-pass frame needs when the previous frame's bindings are still in GL,
// with the camera and the clock moving: the clear; pre-Z's program, "mvp", colour writes off and
// its draw; the lighting program, its three constants that moved ("camPos", "fogScaleBias",
// "mvp", in name order), colour writes on; per batch its "Base" and "Bump" textures, unit by
// unit, and its draw. "Fog" and "LightMap" stay bound from the frame before.
std::vector<std::string> steadyFrameCalls(const DemoApp& d) {
    const Renderer& r = *d.renderer;
    const std::vector<ExpectedDraw> draws = expectedFrame(d);
    const GLuint lighting = r.shaders[d.lightingShader].program;
    auto unitOf = [&](const char* sampler) {
        GLint unit = -1;
        glp::glGetUniformivARB(lighting, glp::glGetUniformLocationARB(lighting, sampler), &unit);
        return unit;
    };
    std::vector<std::string> calls = {"glClear",
                                      "glUseProgramObjectARB(" + std::to_string(r.shaders[d.preZShader].program) + ")",
                                      "glUniformMatrix4fvARB",
                                      "glColorMask(0, 0, 0, 0)",
                                      draws[0].call,
                                      "glUseProgramObjectARB(" + std::to_string(lighting) + ")",
                                      "glUniform3fvARB",
                                      "glUniform4fvARB",
                                      "glUniformMatrix4fvARB",
                                      "glColorMask(1, 1, 1, 1)"};
    std::vector<std::pair<GLint, const char*>> units = {{unitOf("Base"), "Base"}, {unitOf("Bump"), "Bump"}};
    std::sort(units.begin(), units.end());
    for (std::size_t k = 1; k < draws.size(); ++k) {
        for (const auto& [unit, sampler] : units) {
            calls.push_back("glActiveTextureARB(" + std::to_string(GL_TEXTURE0_ARB + unit) + ")");
            calls.push_back("glBindTexture(GL_TEXTURE_2D, " + std::to_string(draws[k].textures.at(sampler)) + ")");
        }
        calls.push_back(draws[k].call);
    }
    return calls;
}

// Uniform uploads and the clear compared by name: their arguments are locations and pointers.
std::vector<std::string> comparable(std::vector<std::string> calls) {
    for (std::string& c : calls)
        if (c.rfind("glUniform", 0) == 0 || c.rfind("glClear(", 0) == 0) c = c.substr(0, c.find('('));
    return calls;
}

TEST_F(DemoTest, ASteadyFrameIssuesOnlyTheCallsItNeedsAndDrawsThePictureOfBindsSentAtOnce) {
    makeTree(MapKind::Small);
    writeFlatLightMap(bin(LIGHT_MAP_FILE));
    for (bool multi : {false, true}) {
        SCOPED_TRACE(multi ? "three passes" : "one pass");
        DemoApp::vendorOverride = multi ? "ATI Technologies Inc." : nullptr;
        DemoApp::nativeTexIndirectionsOverride = 4;
        DemoApp& d = create();
        ASSERT_TRUE(d.init());
        ASSERT_TRUE(startCycle(true));
        auto* renderer = static_cast<GlRenderer*>(d.renderer);
        d.camPos = vec3(-300, 0, 120);
        d.wy = -1.5707964f;
        frame();
        if (!multi) {
            std::vector<std::string> calls;
            for (int i = 0; i < 2; ++i) {
                d.camPos.x += 1;
                d.time += 1.0f / 60;
                d.beginFrame();
                beginGLRecording();
                d.drawFrame();
                calls = endGLRecording();
                d.endFrame();
            }
            EXPECT_EQ(comparable(calls), steadyFrameCalls(d));
        }
        // The same frame with every bind sent at once, as the selection sequence makes them, and
        // with the calls sent at the draws: the same pixels.
        std::vector<unsigned char> pictures[2];
        for (BindTiming timing : bothTimings) {
            renderer->setBindTiming(timing);
            int w = 0, h = 0;
            drawOnly(w, h);  // one frame to reach the timing's steady state
            pictures[int(timing)] = drawOnly(w, h);
        }
        ASSERT_FALSE(pictures[0].empty());
        EXPECT_TRUE(pictures[0] == pictures[1]);
        long lit = 0;
        for (unsigned char c : pictures[1]) lit += c > 24;
        EXPECT_GT(lit, long(pictures[1].size() / 4));
        endCycle();
        d.exit();
    }
}

// Everything GL receives between two swaps of the running program, camera and clock moving, with
// the previous frame's state in GL: the frame's own calls (above), and with the frame counter on,
// what its one text draw needs and what the next frame's pre-Z pass takes back. The text: fixed
// function (no program), no depth test, blending, no culling, the 2D draws' vertex array (the
// level's stays bound in the renderer's own), opaque white (the level's draws read attribute 3,
// which some GL implementations alias with the colour), and "60" as two glyph quads. Its font
// stays bound on unit 0 beside the fog volume there, and its matrices from the frame before.
std::vector<std::string> wholeFrameCalls(const DemoApp& d, bool counter) {
    std::vector<std::string> calls = steadyFrameCalls(d);
    if (!counter) return calls;
    const auto* r = static_cast<const GlRenderer*>(d.renderer);
    const std::string levelArrays = "glBindVertexArray(" + std::to_string(r->bufferArraysName) + ")";
    // After the colour writes go off: the pre-Z pass's depth, blend and raster states, then at its
    // draw the level's arrays.
    const auto colourOff = std::find(calls.begin(), calls.end(), "glColorMask(0, 0, 0, 0)");
    calls.insert(colourOff + 1, "glEnable(GL_CULL_FACE)");
    calls.insert(std::find(calls.begin(), calls.end(), "glColorMask(0, 0, 0, 0)"),
                 {"glEnable(GL_DEPTH_TEST)", "glDisable(GL_BLEND)"});
    calls.insert(std::find(calls.begin(), calls.end(), expectedFrame(d)[0].call), levelArrays);
    const std::vector<std::string> text = {"glUseProgramObjectARB(0)", "glDisable(GL_DEPTH_TEST)",
                                           "glEnable(GL_BLEND)",       "glDisable(GL_CULL_FACE)",
                                           "glBindVertexArray(0)",     "glColor3f(1, 1, 1)",
                                           "glDrawArrays(4, 0, 12)"};
    calls.insert(calls.end(), text.begin(), text.end());
    return calls;
}

TEST_F(DemoTest, TheWholeSteadyFrameBetweenTwoSwapsIssuesOnlyTheCallsThePictureNeeds) {
    makeTree(MapKind::Small);
    writeFlatLightMap(bin(LIGHT_MAP_FILE));
    DemoApp& d = create();
    ASSERT_TRUE(d.init());
    ASSERT_TRUE(startCycle(true));
    if (!GL_vertex_array_object_supported) GTEST_SKIP() << "the context has no vertex array objects";
    ASSERT_FALSE(d.multiPass);
    d.camPos = vec3(-300, 0, 120);
    d.wy = -1.5707964f;
    for (bool counter : {true, false}) {
        SCOPED_TRACE(counter ? "frame counter on" : "frame counter off");
        d.showFPS = counter;
        std::vector<std::string> calls;
        // Frames of 1/60 s, as the entry point runs them: the counter shows 60 once its first
        // stretch is over, and the state of the frame before is in GL.
        for (int i = 0; i < 12; ++i) {
            d.camPos.x += 1;
            if (i == 11) beginGLRecording();
            frame();
            if (i == 11) calls = endGLRecording();
        }
        if (counter) {
            ASSERT_EQ(d.fpsValue, 60);
        }
        EXPECT_EQ(comparable(calls), wholeFrameCalls(d, counter));
    }
    // The same frame, overlay included, with every bind sent at once: the same pixels.
    d.showFPS = true;
    std::vector<unsigned char> pictures[2];
    for (BindTiming timing : bothTimings) {
        static_cast<GlRenderer*>(d.renderer)->setBindTiming(timing);
        for (int i = 0; i < 2; ++i) {  // the first reaches the timing's steady state; clock held
            d.beginFrame();
            d.drawFrame();
            d.drawOverlay();
            if (i == 1) {
                pictures[int(timing)].resize(std::size_t(d.width) * std::size_t(d.height) * 3);
                glFinish();
                glReadBuffer(GL_BACK);
                glPixelStorei(GL_PACK_ALIGNMENT, 1);
                glReadPixels(0, 0, d.width, d.height, GL_RGB, GL_UNSIGNED_BYTE, pictures[int(timing)].data());
            }
            d.endFrame();
        }
    }
    ASSERT_FALSE(pictures[0].empty());
    EXPECT_TRUE(pictures[0] == pictures[1]);
    endCycle();
    d.exit();
}

TEST(DemoFrame, FogScaleBiasMovesTheFogWithTime) {
    const vec4 start = DemoApp::fogScaleBias(0), later = DemoApp::fogScaleBias(10);
    EXPECT_EQ(start.y, 0.0f);
    EXPECT_EQ(start.w, 0.0008f);
    EXPECT_FLOAT_EQ(later.y, -0.6f);
    EXPECT_EQ(later.x, 0.0f);
    EXPECT_EQ(later.z, 0.0f);
}

TEST(DemoFrame, ThreePassesOnlyOnAtiWithAtMostFourIndirections) {
    struct Case {
        const char* vendor;
        int indirections;
        bool multi;
    } cases[] = {
        {"ATI Technologies Inc.", 4, true}, {"ATI Technologies", 1, true}, {"ATI Technologies Inc.", 5, false},
        {"NVIDIA Corporation", 4, false},   {"Mesa", 0, false},             {nullptr, 4, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DemoApp::selectsMultiPass(c.vendor, c.indirections), c.multi)
            << (c.vendor ? c.vendor : "null") << " " << c.indirections;
}

double meanDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

TEST_F(DemoTest, LightingPassesDrawOnThePreZDepthAndThreePassesMatchOne) {
    makeTree(MapKind::Small);
    DemoApp& d = create();
    ASSERT_TRUE(d.init());  // bakes the small corridor
    ASSERT_TRUE(startCycle());
    // A whole frame first, so that the overlay's no-depth-test state has been in force.
    d.camPos = vec3(-380, 0, 150);
    d.wx = 0;
    d.wy = -1.5707964f;
    frame();
    GLint depthFunc = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    EXPECT_EQ(depthFunc, GLint(GL_LEQUAL));
    d.time = 3;
    int w = 0, h = 0;
    const auto single = drawOnly(w, h);
    // Lit: the lighting passes drew where pre-Z left the depth (pre-Z writes no colour).
    long bright = 0;
    for (unsigned char c : single) bright += c > 24;
    EXPECT_GT(bright, long(single.size() / 4));

    endCycle();
    DemoApp::vendorOverride = "ATI Technologies Inc.";
    DemoApp::nativeTexIndirectionsOverride = 4;
    ASSERT_TRUE(startCycle());
    ASSERT_TRUE(d.multiPass);
    frame();
    d.time = 3;
    const auto triple = drawOnly(w, h);
    ASSERT_EQ(triple.size(), single.size());
    EXPECT_LT(meanDifference(single, triple), 1.5);
}

// ---- caches -----------------------------------------------------------------------------------

TEST_F(DemoTest, FirstRunWritesBothCachesAndTheSecondReadsThem) {
    makeTree(MapKind::Small);
    ASSERT_TRUE(runOnce());
    const auto lightMap = readBytes(bin(LIGHT_MAP_FILE)), noise = readBytes(bin(NOISE_FILE));
    ASSERT_EQ(lightMap.size(), 128u + 128u * 128u * 128u);  // header and one R8 volume
    ASSERT_EQ(noise.size(), 128u + 64u * 64u * 64u);

    crtSeed(1);
    DemoApp& d = create();
    ASSERT_TRUE(d.init());
    ASSERT_TRUE(startCycle());
    EXPECT_EQ(crtRand(), 41);  // nothing was generated: the random sequence is untouched
    EXPECT_EQ(readBytes(bin(LIGHT_MAP_FILE)), lightMap);
    EXPECT_EQ(readBytes(bin(NOISE_FILE)), noise);
    EXPECT_EQ(std::memcmp(d.lightMapImage.pixels, lightMap.data() + 128, 128u * 128u * 128u), 0);
}

TEST_F(DemoTest, NoiseMadeAfterTheBakeDiffersFromNoiseMadeAlone) {
    makeTree(MapKind::Small);
    ASSERT_TRUE(runOnce());
    const auto afterBake = readBytes(bin(NOISE_FILE));
    fs::remove(bin(NOISE_FILE));
    ASSERT_TRUE(runOnce());  // reads LightMap.dds
    const auto alone = readBytes(bin(NOISE_FILE));
    ASSERT_EQ(alone.size(), afterBake.size());
    EXPECT_NE(alone, afterBake);
    // Alone, it is the volume from the start of the sequence.
    crtSeed(1);
    Image expected;
    buildNoiseVolume(expected);
    EXPECT_EQ(std::memcmp(alone.data() + 128, expected.pixels, 64u * 64u * 64u), 0);
}

TEST_F(DemoTest, TruncatedCachesAreMadeAgain) {
    makeTree(MapKind::Small);
    ASSERT_TRUE(runOnce());
    const auto lightMap = readBytes(bin(LIGHT_MAP_FILE)), noise = readBytes(bin(NOISE_FILE));
    fs::resize_file(bin(LIGHT_MAP_FILE), 5000);
    fs::resize_file(bin(NOISE_FILE), 100);
    crtSeed(1);
    DemoApp& d = create();
    ASSERT_TRUE(d.init());
    ASSERT_TRUE(startCycle());
    EXPECT_EQ(readBytes(bin(LIGHT_MAP_FILE)), lightMap);
    EXPECT_EQ(readBytes(bin(NOISE_FILE)), noise);
}

// A start whose caches and textures are read on worker threads while the window is made
// (startPreparing, as the entry point calls it) ends as one that reads them itself: the same
// volumes, the same random sequence left, the same caches on disk and the same picture, whether
// the caches are there, broken or missing.
TEST_F(DemoTest, APreparedStartEndsAsAStartThatReadsItsFilesItself) {
    makeTree(MapKind::Small);
    ASSERT_TRUE(runOnce());
    const auto lightMap = readBytes(bin(LIGHT_MAP_FILE)), noise = readBytes(bin(NOISE_FILE));
    struct Case {
        const char* caches;
        std::uintmax_t lightMapSize, noiseSize;  // 0: removed; else cut to that size (-1: kept)
    } cases[] = {
        {"both read", std::uintmax_t(-1), std::uintmax_t(-1)},
        {"both truncated", 5000, 100},
        {"light map missing", 0, std::uintmax_t(-1)},
        {"noise missing", std::uintmax_t(-1), 0},
    };
    auto setCaches = [&](const Case& c) {
        std::ofstream(bin(LIGHT_MAP_FILE), std::ios::binary).write(reinterpret_cast<const char*>(lightMap.data()),
                                                                    std::streamsize(lightMap.size()));
        std::ofstream(bin(NOISE_FILE), std::ios::binary).write(reinterpret_cast<const char*>(noise.data()),
                                                               std::streamsize(noise.size()));
        for (auto [file, size] : {std::pair{LIGHT_MAP_FILE, c.lightMapSize}, std::pair{NOISE_FILE, c.noiseSize}}) {
            if (size == 0) fs::remove(bin(file));
            else if (size != std::uintmax_t(-1)) fs::resize_file(bin(file), size);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caches);
        struct Outcome {
            std::vector<unsigned char> lightMapVolume, picture, lightMapFile, noiseFile;
            int nextRandom = 0;
        } outcomes[2];
        for (int prepared = 0; prepared < 2; ++prepared) {
            SCOPED_TRACE(prepared ? "prepared" : "read by init and load");
            setCaches(c);
            headlessClearMessageBoxes();
            crtSeed(1);
            DemoApp& d = create();
            if (prepared) d.startPreparing();
            ASSERT_TRUE(d.init());
            ASSERT_TRUE(startCycle());
            EXPECT_TRUE(headlessMessageBoxes().empty());
            Outcome& o = outcomes[prepared];
            o.lightMapVolume.assign(d.lightMapImage.pixels, d.lightMapImage.pixels + 128 * 128 * 128);
            o.nextRandom = crtRand();
            int w = 0, h = 0;
            o.picture = drawOnly(w, h);
            o.lightMapFile = readBytes(bin(LIGHT_MAP_FILE));
            o.noiseFile = readBytes(bin(NOISE_FILE));
            endCycle();
            d.exit();
        }
        EXPECT_EQ(outcomes[1].lightMapVolume, outcomes[0].lightMapVolume);
        EXPECT_EQ(outcomes[1].nextRandom, outcomes[0].nextRandom);
        EXPECT_EQ(outcomes[1].lightMapFile, lightMap);
        // (Noise made without a bake before it differs from the first run's: compared between the two.)
        EXPECT_EQ(outcomes[1].noiseFile, outcomes[0].noiseFile);
        EXPECT_TRUE(outcomes[1].picture == outcomes[0].picture) << "the prepared start's picture differs";
    }
}

TEST_F(DemoTest, RestartReuploadsFromTheKeptCopyWithoutReadingTheVolumeAgain) {
    makeTree(MapKind::Small);
    writeFlatLightMap(bin(LIGHT_MAP_FILE));
    DemoApp& d = create();
    ASSERT_TRUE(d.init());
    ASSERT_TRUE(startCycle());
    const unsigned vertices = d.model->keptVertexCount;
    ASSERT_GT(vertices, 0u);
    frame();
    endCycle();
    // The volume on disk goes away and the streams change: the restart needs neither.
    fs::remove(bin(LIGHT_MAP_FILE));
    const float moved[3] = {2, 2, 2};
    d.model->scaleStream(0, moved);
    d.model->removeStream(1);
    ASSERT_TRUE(startCycle());
    EXPECT_FALSE(fs::exists(bin(LIGHT_MAP_FILE)));
    EXPECT_GE(d.lightMapTexture, 0);
    EXPECT_GE(d.model->vertexBuffer, 0);
    EXPECT_EQ(d.model->keptVertexCount, vertices);
    std::vector<DrawState> draws;
    watchDraws(draws);
    frame();
    stopWatchingDraws();
    expectTheFramesDraws(d, draws);
}

// A map of another layout with the corridor's texture names: a room around the light with two
// pillars, and a closet far away in solid space that keeps the bake short.
std::string roomT3d(int textureNames) {
    std::vector<MapPolygon> polygons;
    addBoxFaces(polygons, vec3(-200, -150, -300), vec3(250, 200, 180), true, 2, 2, "Corridor.Stone-2");
    addBoxFaces(polygons, vec3(-150, -150, -200), vec3(-90, 200, -140), false, 1, 1, "Corridor.Wood_3");
    addBoxFaces(polygons, vec3(60, -60, -120), vec3(120, 0, -60), false, 1, 1, "Corridor.Floor_1");
    addBoxFaces(polygons, vec3(1900, 1400, 1700), vec3(1964, 1464, 1764), true, 1, 1,
                textureNames > 3 ? "Corridor.Glass_4" : "Corridor.Stone-2");
    return writeT3d(polygons, true);
}

TEST_F(DemoTest, AnotherMapBakesACacheOfItsOwnAndShowsItsOwnPicture) {
    // The picture of the loaded map from a camera inside both test maps.
    const auto pictureOf = [this](DemoApp& d) {
        d.camPos = vec3(0, 0, 120);
        d.wx = 0;
        d.wy = -1.5707964f;
        d.time = 3;
        int w = 0, h = 0;
        return drawOnly(w, h);
    };
    makeTree(MapKind::Small);
    crtSeed(1);
    DemoApp* d = &create();
    ASSERT_TRUE(d->init());
    ASSERT_TRUE(startCycle());
    EXPECT_EQ(d->lightMapFile, LIGHT_MAP_FILE);
    frame();
    const auto corridorPicture = pictureOf(*d);
    const auto corridorCache = readBytes(bin(LIGHT_MAP_FILE));
    ASSERT_FALSE(corridorCache.empty());

    const std::string map = file("Room.t3d"), text = roomT3d(3);
    std::ofstream(map, std::ios::binary) << text;
    const std::string cache = lightMapCacheName(map, text);
    EXPECT_EQ(cache.rfind("LightMap-Room-", 0), 0u) << cache;
    d->exit();
    crtSeed(1);
    d = &create();
    d->arguments = {map};  // as the entry point hands over the program's map operand
    ASSERT_TRUE(d->init());
    ASSERT_TRUE(startCycle());
    EXPECT_EQ(d->lightMapFile, cache);
    frame();
    const auto roomPicture = pictureOf(*d);
    const auto roomCache = readBytes(bin(cache));
    ASSERT_EQ(roomCache.size(), corridorCache.size());
    EXPECT_NE(roomCache, corridorCache);
    EXPECT_EQ(readBytes(bin(LIGHT_MAP_FILE)), corridorCache);  // the corridor's cache is left alone
    ASSERT_EQ(roomPicture.size(), corridorPicture.size());
    EXPECT_GT(meanDifference(roomPicture, corridorPicture), 4.0);

    // A second start reads the room's cache: nothing is drawn from the random generator.
    d->exit();
    crtSeed(1);
    d = &create();
    d->arguments = {map};
    ASSERT_TRUE(d->init());
    EXPECT_EQ(crtRand(), 41);
    EXPECT_EQ(std::memcmp(d->lightMapImage.pixels, roomCache.data() + 128, roomCache.size() - 128), 0);

    // An edited map is another cache; a map's name cannot lead the cache out of its folder.
    EXPECT_NE(lightMapCacheName(map, text + " "), cache);
    EXPECT_EQ(lightMapCacheName("/maps/my map.v2.t3d", text).rfind("LightMap-my_map_v2-", 0), 0u);
    EXPECT_EQ(lightMapCacheName("C:\\maps\\..\\x.t3d", "").find_first_of("/\\"), std::string::npos);
}

// A plain map with more texture names than the demo has pairs is drawn with them by surface.
// Maps with names as long as a file name may be: the cache's name stays within 255 bytes (a long
// map name is cut, the hash still tells maps apart), it is written without a warning, and the
// next start reads it instead of baking.
TEST_F(DemoTest, LongMapNamesKeepTheirCaches) {
    makeTree(MapKind::Small);
    const std::string text = roomT3d(3);
    for (std::size_t stem : {200u, 225u, 226u, 251u}) {
        SCOPED_TRACE(stem);
        const std::string map = file(std::string(stem, 'r') + ".t3d");
        std::ofstream(map, std::ios::binary) << text;
        const std::string cache = lightMapCacheName(map, text);
        EXPECT_LE(cache.size(), 255u);
        testing::internal::CaptureStderr();
        DemoApp* d = &create();
        d->arguments = {map};
        ASSERT_TRUE(d->init());
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.find("Warning: "), std::string::npos) << said;
        EXPECT_EQ(d->lightMapFile, cache);
        ASSERT_EQ(readBytes(bin(cache)).size(), 128u + 128 * 128 * 128);
        d->exit();
        crtSeed(1);
        d = &create();
        d->arguments = {map};
        ASSERT_TRUE(d->init());
        EXPECT_EQ(crtRand(), 41);  // read, not baked: nothing was drawn from the generator
        d->exit();
        fs::remove(map);
        fs::remove(bin(cache));
    }
}

// A coordinate too large for a float is refused with a message before anything is built from it:
// it would give infinite bounds, and with them a light volume over nothing.
TEST_F(DemoTest, AVertexBeyondTheRangeOfAFloatIsRefused) {
    std::string text = roomT3d(3);
    const std::size_t vertex = text.find("Vertex");
    ASSERT_NE(vertex, std::string::npos);
    const std::size_t number = text.find_first_of("+-0123456789", vertex);
    text.replace(number, text.find(',', number) - number, "-1" + std::string(45, '0'));
    static std::vector<std::string> said;
    said.clear();
    const ErrorMessageHandler previous = setErrorMessageHandler([](const char* message) { said.push_back(message); });
    Model model;
    BspTree bsp;
    LevelAssetInfo info;
    const LevelAssetResult result = loadLevelAssetText("Huge.t3d", text, "Huge.t3d", T3dLoadOptions{}, model, bsp, info, 1);
    setErrorMessageHandler(previous);
    EXPECT_EQ(result, LEVEL_ASSET_UNREADABLE);
    EXPECT_EQ(said, std::vector<std::string>{
                        "Couldn't build the level of \"Huge.t3d\": some of its coordinates are not finite numbers"});
}

TEST_F(DemoTest, AMapWithMoreTextureNamesThanTexturePairsDrawsThemBySurface) {
    makeTree(MapKind::Small);
    const std::string map = file("Four.t3d");
    std::ofstream(map, std::ios::binary) << roomT3d(4);
    headlessClearMessageBoxes();
    DemoApp& d = create();
    d.arguments = {map};
    ASSERT_TRUE(d.init());
    EXPECT_TRUE(headlessMessageBoxes().empty());
    ASSERT_EQ(d.batchPairs.size(), d.model->batchCount());
    for (int pair : d.batchPairs) EXPECT_TRUE(pair >= 0 && pair < int(TEXTURE_PAIR_COUNT));
}

// A picture of width x height in one colour, as a TGA.
void writePicture(const std::string& path, int width, int height, unsigned char red) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    Image picture;
    uint8* p = picture.allocate(RGB8, width, height, 1, 1);
    for (int i = 0; i < width * height; i++) p[3 * i] = red, p[3 * i + 1] = 90, p[3 * i + 2] = 40;
    ASSERT_TRUE(picture.writeTga(path.c_str()));
}

// The generated three-room CSG map with 12 texture names: the start inside at its player start,
// the light at its light actor (its origin is solid), two names drawn with pictures from the
// Textures folder beside it and the others by surface, and a second start reads its cache.
TEST_F(DemoTest, AGeneratedCsgMapStartsInsideWithItsPicturesAndCachesItsBake) {
    makeTree(MapKind::Small);
    const std::string map = file("maps/Row.t3d");
    std::filesystem::create_directories(file("maps"));
    std::ofstream(map, std::ios::binary) << roomRowCsgMap(3, true);
    writePicture(file("maps/Textures/Room1/Floor.tga"), 64, 32, 200);
    writePicture(file("maps/Textures/Door/Frame.tga"), 32, 32, 30);
    crtSeed(1);
    DemoApp* d = &create();
    d->arguments = {map};
    ASSERT_TRUE(d->init());
    std::vector<std::string> names;
    for (size_t b = 0; b < d->batchPictures.size(); b++) {
        SCOPED_TRACE(b);
        const bool named = d->batchPictures[b].find("Floor.tga") != std::string::npos ||
                           d->batchPictures[b].find("Frame.tga") != std::string::npos;
        EXPECT_EQ(named, !d->batchPictures[b].empty());
    }
    EXPECT_NE(std::count_if(d->batchPictures.begin(), d->batchPictures.end(), [](const std::string& p) { return p.empty(); }), 0);
    // Room1's floor and the doorways: two pictures, the other ten names by surface.
    std::vector<std::string> pictures = d->batchPictures;
    std::sort(pictures.begin(), pictures.end());
    pictures.erase(std::unique(pictures.begin(), pictures.end()), pictures.end());
    EXPECT_EQ(pictures.size(), 3u);  // the empty one and two files
    EXPECT_FALSE(d->bsp.isInFreeSpace(vec3(0, 0, 0)));
    EXPECT_TRUE(d->bsp.isInFreeSpace(d->lightPos));
    const vec3 light = DemoApp::mapToLevel(vec3(940, 100, 180));
    EXPECT_EQ(d->lightPos.x, light.x);
    EXPECT_EQ(d->lightPos.z, light.z);
    d->resetCamera();
    EXPECT_TRUE(d->bsp.isInFreeSpace(d->camPos));
    const vec3 start = DemoApp::mapToLevel(vec3(820, 60, 80));
    EXPECT_NEAR(d->camPos.x, start.x, 1e-3);
    EXPECT_NEAR(d->camPos.z, start.z, 1e-3);
    ASSERT_TRUE(startCycle());
    frame();
    for (size_t b = 0; b < d->batchBase.size(); b++) EXPECT_EQ(d->batchBase[b] >= 0, !d->batchPictures[b].empty()) << b;
    // Return brings the camera back to the start.
    d->camPos = vec3(1, 2, 3);
    d->resetCamera();
    EXPECT_NEAR(d->camPos.x, start.x, 1e-3);
    const std::string cache = d->lightMapFile;
    EXPECT_NE(cache, lightMapCacheName(map, readFileBytes(map)));  // the light is part of the name
    const auto baked = readBytes(bin(cache));
    ASSERT_FALSE(baked.empty());
    endCycle();
    d->exit();
    crtSeed(1);
    d = &create();
    d->arguments = {map};
    ASSERT_TRUE(d->init());
    EXPECT_EQ(crtRand(), 41);  // nothing baked
    EXPECT_EQ(d->lightMapFile, cache);
}

// The two-room level carved from placed brushes and the same level written as world polygons
// look the same from their start.
TEST_F(DemoTest, ACarvedLevelLooksAsItsFacesWrittenAsWorldPolygons) {
    makeTree(MapKind::Small);
    std::vector<std::vector<unsigned char>> pictures;
    for (const std::string& text : {twoRoomCsgMap(), twoRoomWorldMap()}) {
        const std::string map = file("TwoRooms" + std::to_string(pictures.size()) + ".t3d");
        std::ofstream(map, std::ios::binary) << text;
        // Not about the bake: a flat volume under the name of the map's light (its light actor).
        writeFlatLightMap(bin(lightMapCacheName(map, text, vec3(-600, 120, -0.0f))));
        crtSeed(1);
        DemoApp* d = &create();
        d->arguments = {map};
        ASSERT_TRUE(d->init());
        EXPECT_EQ(crtRand(), 41);  // read, not baked
        ASSERT_TRUE(startCycle());
        frame();
        d->resetCamera();
        d->time = 3;
        int w = 0, h = 0;
        pictures.push_back(drawOnly(w, h));
        endCycle();
        d->exit();
    }
    ASSERT_EQ(pictures[0].size(), pictures[1].size());
    EXPECT_LT(meanDifference(pictures[0], pictures[1]), 1.5);
}

// The light the program hands over as "--light=X,Y,Z" (map axes), before or after the map: it
// puts the light and names the cache, which a start with it then reads; without it the light is
// the map's own. The corridor lit from elsewhere is cached under a name of its own, so the next
// plain start still reads the corridor's volume. A value no one checked is refused with a message
// before anything is built.
TEST_F(DemoTest, TheLightArgumentPutsTheLightAndNamesItsCache) {
    makeTree(MapKind::Small);
    const std::string text = twoRoomCsgMap(), map = file("Lit.t3d");
    std::ofstream(map, std::ios::binary) << text;
    const vec3 asked(560, 20, 100), actor = vec3(-600, 120, -0.0f);
    struct Case {
        std::vector<std::string> arguments;
        vec3 light;  // the level's axes
    };
    const Case cases[] = {
        {{map, "--light=560,20,100"}, DemoApp::mapToLevel(asked)},
        {{"--light=560,20,100", map}, DemoApp::mapToLevel(asked)},
        {{map}, actor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        writeFlatLightMap(bin(lightMapCacheName(map, text, c.light)));
        crtSeed(1);
        DemoApp& d = create();
        d.arguments = c.arguments;
        ASSERT_TRUE(d.init());
        EXPECT_EQ(d.mapPath, map);
        EXPECT_EQ(d.lightPos.x, c.light.x);
        EXPECT_EQ(d.lightPos.y, c.light.y);
        EXPECT_EQ(d.lightPos.z, c.light.z);
        EXPECT_TRUE(d.bsp.isInFreeSpace(d.lightPos));
        EXPECT_EQ(d.lightMapFile, lightMapCacheName(map, text, c.light));
        EXPECT_EQ(crtRand(), 41);  // the cache of that light was read, not baked
        d.exit();
    }
    // The corridor lit from elsewhere has a volume of its own: the corridor's stays as it was.
    writeFlatLightMap(bin(LIGHT_MAP_FILE));
    const auto corridorCache = readBytes(bin(LIGHT_MAP_FILE));
    const vec3 corridorLight = DemoApp::mapToLevel(vec3(10, 0, 10));
    const std::string lit = lightMapCacheName("", "", corridorLight);
    EXPECT_EQ(lit.rfind("LightMap-Corridor-", 0), 0u) << lit;
    writeFlatLightMap(bin(lit));
    for (const bool withLight : {true, false}) {
        SCOPED_TRACE(withLight ? "the corridor with --light" : "the corridor");
        crtSeed(1);
        DemoApp& d = create();
        if (withLight) d.arguments = {"--light=10,0,10"};
        ASSERT_TRUE(d.init());
        EXPECT_EQ(d.lightMapFile, withLight ? lit : std::string(LIGHT_MAP_FILE));
        EXPECT_EQ(crtRand(), 41);  // read, not baked
        d.exit();
    }
    EXPECT_EQ(readBytes(bin(LIGHT_MAP_FILE)), corridorCache);

    headlessClearMessageBoxes();
    DemoApp& d = create();
    d.arguments = {map, "--light=1,2"};
    EXPECT_FALSE(d.init());
    ASSERT_EQ(headlessMessageBoxes().size(), 1u);
    EXPECT_EQ(headlessMessageBoxes()[0].text, "--light 1,2: not three numbers X,Y,Z");
    EXPECT_EQ(d.model, nullptr);
}

// ---- failures -------------------------------------------------------------------------------------

// A DDS file of one level with the given size and pixel layout (bits a pixel, or a FourCC when
// bits is 0) whose pixel data holds only `payload` bytes.
std::string ddsOf(unsigned width, unsigned height, unsigned bits, unsigned fourCC, std::size_t payload) {
    std::string h(128, '\0');
    const auto put = [&h](std::size_t at, unsigned v) {
        for (int i = 0; i < 4; ++i) h[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    h.replace(0, 4, "DDS ");
    put(4, 124);
    put(8, 0x1007);
    put(12, height);
    put(16, width);
    put(76, 32);
    put(80, bits ? 0x41 : 0x4);
    put(84, fourCC);
    put(88, bits);
    if (bits) put(92, 0xFF0000), put(96, 0xFF00), put(100, 0xFF), put(104, bits == 32 ? 0xFF000000u : 0);
    put(108, 0x1000);
    return h + std::string(payload, '\x55');
}

// Every file of the start, missing or broken, ends the start with the message that says which file
// and what is wrong (the program then exits with 1: the entry point sees the failed stage).
TEST_F(DemoTest, FailedStartsSayWhy) {
    const std::string randomBytes = "\x93\x11\xfe\x07 not a file of any kind \x01\x80";
    struct Case {
        const char* file;      // relative to the tree's root
        bool broken;           // replaced by `content` (else removed)
        std::string content;
        bool initFails;
        std::string message;   // the whole text, or its start when it ends in "..."
    } cases[] = {
        {"Models/Corridor/Map.t3d", false, "", true,
         "Couldn't open \"../Models/Corridor/Map.t3d\": No such file or directory"},
        {"Models/Corridor/Map.t3d", true, randomBytes, true,
         "No polygons in \"../Models/Corridor/Map.t3d\": it holds no \"Begin Polygon\" block"},
        {"bin/lighting.shd", false, "", false, "Couldn't load \"lighting.shd\": No such file or directory"},
        {"bin/lighting.shd", true, randomBytes, false,
         "Couldn't load \"lighting.shd\": it has no [Vertex shader] or [Fragment shader] section"},
        {"bin/preZ.shd", false, "", false, "Couldn't load \"preZ.shd\": No such file or directory"},
        {"bin/preZ.shd", true, "[Vertex shader]\nvoid main() { gl_Position = ; }\n", false,
         "Vertex shader error:\nin \"preZ.shd\", vertex stage (lines as in the file):\n0:2(..."},
        {"bin/preZ.shd", true,
         "// depth only\n[Vertex shader]\nvoid main() { gl_Position = ftransform(); }\n[Fragment shader]\n"
         "void main() {\n  gl_FragColor = missing;\n}\n",
         false, "Fragment shader error:\nin \"preZ.shd\", fragment stage (lines as in the file):\n0:6(..."},
        {"Textures/stone34.dds", false, "", false, "Couldn't open \"../Textures/stone34.dds\": No such file or directory"},
        {"Textures/stone34.dds", true, randomBytes, false,
         "Couldn't open \"../Textures/stone34.dds\": not a valid DDS file: it does not begin with \"DDS \""},
        {"Textures/stone34.dds", true, ddsOf(128, 64, 32, 0, 1000), false,
         "Couldn't open \"../Textures/stone34.dds\": not a valid DDS file: truncated: needs 32896 bytes, has 1128"},
        {"Textures/stone34.dds", true, ddsOf(64, 64, 0, 0x33495441 /* ATI3 */, 0), false,
         "Couldn't open \"../Textures/stone34.dds\": not a valid DDS file: unsupported format (FourCC \"ATI3\")"},
        {"Textures/floor_wood_4Bump.dds", false, "", false,
         "Couldn't open \"../Textures/floor_wood_4Bump.dds\": No such file or directory"},
        {"Textures/Fonts/Future.dds", false, "", false,
         "Couldn't open \"../Textures/Fonts/Future.dds\": No such file or directory"},
        {"Textures/Fonts/Future.dds", true, "DDS " + randomBytes, false,
         "Couldn't open \"../Textures/Fonts/Future.dds\": not a valid DDS file: truncated: needs 128 bytes, has 34"},
        {"Textures/Fonts/Future.dds", true, ddsOf(512, 512, 8, 0, 4096), false,
         "Couldn't open \"../Textures/Fonts/Future.dds\": not a valid DDS file: truncated: needs 262272 bytes, has 4224"},
        {"Textures/Fonts/Future.font", false, "", false,
         "Couldn't open \"../Textures/Fonts/Future.font\": No such file or directory"},
        {"Textures/Fonts/Future.font", true, std::string(100, '\0'), false,
         "Couldn't load \"../Textures/Fonts/Future.font\": a font file holds 5124 bytes, this one only 100"},
    };
    makeTree(MapKind::Small);
    writeFlatLightMap(bin(LIGHT_MAP_FILE));
    // Each case also with the files read on worker threads from before init (as the entry point
    // starts): a file found missing or broken there is said at the same place, once, as without.
    for (const bool prepared : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.broken ? " broken" : " missing") + (prepared ? ", prepared" : ""));
        const std::string path = file(c.file), kept = path + ".kept";
        fs::rename(path, kept);
        if (c.broken) std::ofstream(path, std::ios::binary) << c.content;
        headlessClearMessageBoxes();
        DemoApp& d = create();
        if (prepared) d.startPreparing();
        const bool initOk = d.init();
        EXPECT_EQ(initOk, !c.initFails);
        if (initOk) {
            EXPECT_FALSE(startCycle());
        }
        ASSERT_EQ(headlessMessageBoxes().size(), 1u);
        const std::string& text = headlessMessageBoxes()[0].text;
        const bool prefix = c.message.size() > 3 && c.message.compare(c.message.size() - 3, 3, "...") == 0;
        if (prefix)
            EXPECT_EQ(text.substr(0, c.message.size() - 3), c.message.substr(0, c.message.size() - 3)) << text;
        else
            EXPECT_EQ(text, c.message);
        if (d.renderer) d.closeWindow(true, false);
        d.exit();
        fs::remove(path);
        fs::rename(kept, path);
    }
}

TEST_F(DemoTest, LoadWithoutGlslSaysSo) {
    makeTree(MapKind::Small);
    writeFlatLightMap(bin(LIGHT_MAP_FILE));
    DemoApp& d = create();
    ASSERT_TRUE(d.init());
    d.readSettings();
    ASSERT_TRUE(d.probeCapabilities());
    ASSERT_TRUE(d.initGraphics());
    headlessClearMessageBoxes();
    bool* flags[] = {&GL_ARB_shader_objects_supported, &GL_ARB_shading_language_100_supported,
                     &GL_ARB_fragment_shader_supported, &GL_ARB_vertex_shader_supported};
    for (bool* flag : flags) {
        const bool saved = *flag;
        *flag = false;
        EXPECT_FALSE(d.load());
        *flag = saved;
    }
    ASSERT_EQ(headlessMessageBoxes().size(), 4u);
    for (const auto& box : headlessMessageBoxes()) EXPECT_EQ(box.text, "No GLSL support");
}

}  // namespace
