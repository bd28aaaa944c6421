// The demo on the headless backend: a runtime tree of its own per test (bin/ with the shaders,
// the staged textures and font, and a map), the window cycle driven step by step, and a renderer
// that records the constants and draws of each frame.
#pragma once

#include "demo/DemoApp.h"
#include "render/GLDeclarations.h"
#include "render/GlRenderer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// The small test map: the one-segment generated corridor moved so that the origin (the light) is
// in open space, 106 units from the nearest end wall, and a closet far away.
std::string smallCorridorT3d();

// A renderer that remembers every constant set and every indexed draw, in order.
class RecordingRenderer : public GlRenderer {
public:
    using GlRenderer::GlRenderer;
    struct Event {
        std::string name;  // constant name, or "draw"
        std::vector<float> values;
        ShaderHandle shader;  // the selected shader at the time
    };
    void setConstantBytes(const char* name, const void* data, int byteSize) override;
    void drawIndexed(Primitive primitive, int firstIndex, int indexCount, int firstVertex, int vertexCount) override;
    std::vector<Event> events;
};

// What GL itself holds at one glDrawElements call, read back from GL just before it runs.
struct DrawState {
    std::string call;  // as GL receives it: "glDrawElements(4, count, GL_UNSIGNED_SHORT, byte offset)"
    GLuint program = 0;
    std::map<std::string, GLuint> textures;  // per sampler of the program: the texture on its unit
    bool blend = false;
    GLint blendSrc = 0, blendDst = 0, blendEquation = 0;
    std::vector<bool> colorMask;  // red, green, blue, alpha
    bool cull = false;
    GLint cullFace = 0, polygonMode = 0, frontFace = 0;
    bool depthTest = false, depthWrite = false;
    GLint depthFunc = 0;
    GLuint elementBuffer = 0;
};

// Keeps the state of every glDrawElements into draws, from the GL trace (installed before the
// renderer was made) until stopWatchingDraws.
void watchDraws(std::vector<DrawState>& draws);
void stopWatchingDraws();

enum class MapKind { Small, Staged };

class DemoTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The runtime tree: <root>/bin (the working directory), <root>/Models/Corridor/Map.t3d,
    // <root>/Textures (a copy of the staged one, so tests may remove files).
    void makeTree(MapKind map);
    std::string bin(const std::string& file) const { return root + "/bin/" + file; }
    std::string file(const std::string& relative) const { return root + "/" + relative; }

    // A new application in the global pointer (the old one deleted).
    DemoApp& create();
    // readSettings, probeCapabilities, initGraphics and load; with record, the renderer is a
    // RecordingRenderer made before load on the traced GL entry points, with the given timing.
    bool startCycle(bool record = false, BindTiming timing = BindTiming::AtDraw);
    // onClose, unload and the window's teardown, as Alt+Enter's restart does.
    void endCycle();
    // A whole run from a fresh random generator: a new application, init, one window cycle, exit.
    // Returns false if init or the cycle failed (the caller asserts).
    bool runOnce();
    // Takes and dispatches the queued messages, advances the manual clock and runs one frame as
    // the entry point does.
    void frame(std::int64_t nanoseconds = 16666667);
    // Colour buffer of the last drawn frame (back buffer, before the swap), RGB, bottom row first.
    std::vector<unsigned char> drawOnly(int& width, int& height);
    RecordingRenderer* recorder() const;

    std::string root;
    DemoApp* demo = nullptr;

private:
    std::string oldCwd, oldConfig, oldHome;
};

// The file's bytes, empty when it can't be read.
std::vector<unsigned char> readBytes(const std::string& path);
// A pre-baked "LightMap.dds" (every voxel 128) for tests that are not about the bake.
void writeFlatLightMap(const std::string& path);
