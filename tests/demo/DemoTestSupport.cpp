/*
 * Test support that builds a throwaway runtime tree, runs the demo on the headless backend and
 * captures what it draws. Each test's environment is redirected into a temporary root before the
 * application exists and put back at teardown. A window cycle is started, stepped frame by frame
 * on a manual clock, and ended. Draws can be captured at two levels: as events in a renderer
 * subclass, or as GL state read back by an observer on the GL trace. The observer needs the trace
 * that a recording cycle installs.
 */
#include "DemoTestSupport.h"

#include "LevelMaps.h"
#include "platform/headless/HeadlessControl.h"
#include "render/GLDeclarations.h"
#include "tests/render/GLTrace.h"
#include "util/CrtRandom.h"
#include "util/ErrorMessage.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;

std::string smallCorridorT3d() {
    std::vector<MapPolygon> polygons = makeCorridor(1);
    const vec3 shift(-150, -256, 0);
    for (MapPolygon& p : polygons) {
        // Vertices and origin move by the same shift, so each polygon keeps its placement relative
        // to its own origin.
        for (vec3& v : p.vertices) v = v + shift;
        p.origin = p.origin + shift;
    }
    // A closet far away in solid space: the bounding box, and so the baked volume, grows to the
    // closet's corner while the free space stays small, which keeps the bake short.
    addBoxFaces(polygons, vec3(1900, 1400, 1700), vec3(1964, 1464, 1764), true, 1, 1, "Corridor.Stone-2");
    return writeT3d(polygons, true);
}

void RecordingRenderer::setConstantBytes(const char* name, const void* data, int byteSize) {
    // One float is kept per four bytes, so a 64-byte constant gives 16 values. A remainder is
    // dropped: 18 bytes give 4 values, and the copy below is sized from the vector to match.
    Event e{name, std::vector<float>(std::size_t(byteSize / 4)), selectedShader};
    std::memcpy(e.values.data(), data, e.values.size() * 4);
    events.push_back(std::move(e));
    GlRenderer::setConstantBytes(name, data, byteSize);
}

void RecordingRenderer::drawIndexed(Primitive primitive, int firstIndex, int indexCount, int firstVertex,
                                    int vertexCount) {
    // Draw events store currentShader, while constant events store selectedShader. It is read
    // before the base class call, so a change made by that call doesn't show in this event.
    events.push_back(Event{"draw", {float(firstIndex), float(indexCount)}, currentShader});
    GlRenderer::drawIndexed(primitive, firstIndex, indexCount, firstVertex, vertexCount);
}

namespace {

// The texture a sampler of the program reads: the binding of the sampler's target on its unit.
GLuint sampledTexture(GLuint program, const char* name, GLenum type) {
    const GLint location = glp::glGetUniformLocationARB(program, name);
    GLint unit = 0, active = 0, bound = 0;
    glp::glGetUniformivARB(program, location, &unit);
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    // Binding queries answer for the active unit only, so the sampler's unit is made active for
    // the query: a sampler set to 2 selects GL_TEXTURE0_ARB + 2. The earlier unit is restored
    // afterwards because this runs in the middle of the renderer's own draw call.
    glp::glActiveTextureARB(GL_TEXTURE0_ARB + GLenum(unit));
    glGetIntegerv(type == GL_SAMPLER_3D_ARB ? GL_TEXTURE_BINDING_3D : GL_TEXTURE_BINDING_2D, &bound);
    glp::glActiveTextureARB(GLenum(active));
    return GLuint(bound);
}

std::map<std::string, GLuint> samplerTextures(GLuint program) {
    std::map<std::string, GLuint> textures;
    GLint count = 0;
    glp::glGetObjectParameterivARB(program, GL_OBJECT_ACTIVE_UNIFORMS_ARB, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[256];
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glp::glGetActiveUniformARB(program, GLuint(i), sizeof name, &length, &size, &type, name);
        // Other uniforms and sampler types are left out of the map. An entry of 0 means that no
        // texture is bound to that sampler's unit.
        if (type == GL_SAMPLER_2D_ARB || type == GL_SAMPLER_3D_ARB) textures[name] = sampledTexture(program, name, type);
    }
    return textures;
}

// Only for names with a single value: GL writes as many integers as the name has, and there is
// room for one here.
GLint integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

DrawState readDrawState(const std::string& call) {
    DrawState s;
    s.call = call;
    s.program = GLuint(integer(GL_CURRENT_PROGRAM));
    // Program 0 is no program object and has no uniforms to list, so the map stays empty.
    if (s.program != 0) s.textures = samplerTextures(s.program);
    s.blend = glIsEnabled(GL_BLEND);
    s.blendSrc = integer(GL_BLEND_SRC);
    s.blendDst = integer(GL_BLEND_DST);
    s.blendEquation = integer(GL_BLEND_EQUATION);
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    s.colorMask = {bool(mask[0]), bool(mask[1]), bool(mask[2]), bool(mask[3])};
    s.cull = glIsEnabled(GL_CULL_FACE);
    s.cullFace = integer(GL_CULL_FACE_MODE);
    // GL_POLYGON_MODE returns two values, front and back; the front one is kept.
    GLint polygonModes[2] = {};
    glGetIntegerv(GL_POLYGON_MODE, polygonModes);
    s.polygonMode = polygonModes[0];
    s.frontFace = integer(GL_FRONT_FACE);
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    GLboolean depthWrite = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrite);
    s.depthWrite = depthWrite;
    s.depthFunc = integer(GL_DEPTH_FUNC);
    s.elementBuffer = GLuint(integer(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB));
    return s;
}

}  // namespace

void watchDraws(std::vector<DrawState>& draws) {
    // The observer holds a reference, so the vector must outlive the watching.
    setGLCallObserver([&draws](const std::string& call) {
        // A starts-with test; the parenthesis keeps out longer names that begin the same way.
        if (call.rfind("glDrawElements(", 0) == 0) draws.push_back(readDrawState(call));
    });
}

void stopWatchingDraws() { setGLCallObserver({}); }

void DemoTest::SetUp() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/velmo-demo-XXXXXX";
    root = mkdtemp(pattern);
    char cwd[4096];
    oldCwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
    if (const char* v = std::getenv("XDG_CONFIG_HOME")) oldConfig = v;
    if (const char* v = std::getenv("HOME")) oldHome = v;
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("HOME", root.c_str(), 1);
    ASSERT_TRUE(platformInit(PlatformBackend::Headless));
    headlessUseManualClock(true);
    setErrorMessageHandler(showErrorBox);
    WindowClass windowClass{};
    windowClass.windowProc = appWindowProc;
    windowClass.className = "Velmo";
    ASSERT_NE(registerWindowClass(windowClass), 0);
    DemoApp::vendorOverride = nullptr;
}

void DemoTest::TearDown() {
    // This comes first because the observer may refer to a vector local to the test body, which is
    // gone by now, and closing the window could still reach it.
    stopWatchingDraws();
    if (app) {
        if (demo && demo->renderer) demo->closeWindow(true, true);
        if (demo) demo->exit();
        delete app;
        app = nullptr;
    }
    DemoApp::vendorOverride = nullptr;
    unregisterWindowClass("Velmo", nullptr);
    setErrorMessageHandler(nullptr);
    uninstallGLTrace();
    platformShutdown();
    // The working directory may be the tree's bin, so it is left before the tree is removed.
    if (chdir(oldCwd.c_str()) != 0) ADD_FAILURE() << "chdir back";
    if (!oldConfig.empty()) setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
    if (!oldHome.empty()) setenv("HOME", oldHome.c_str(), 1);
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

void DemoTest::makeTree(MapKind map) {
    fs::create_directories(root + "/bin");
    fs::create_directories(root + "/Models/Corridor");
    fs::copy(fs::path(VELMO_STAGE_DIR) / "Textures", root + "/Textures", fs::copy_options::recursive);
    for (const char* shader : {"lighting.shd", "preZ.shd"})
        fs::copy_file(fs::path(VELMO_DEMO_DIR) / shader, bin(shader));
    const std::string mapPath = file("Models/Corridor/Map.t3d");
    if (map == MapKind::Staged) {
        fs::copy_file(fs::path(VELMO_STAGE_DIR) / "Models/Corridor/Map.t3d", mapPath);
    } else {
        // The temporary stream is flushed and closed at the end of this statement, so the map is
        // complete on disk before anything loads it.
        std::ofstream(mapPath, std::ios::binary) << smallCorridorT3d();
    }
    ASSERT_EQ(chdir((root + "/bin").c_str()), 0);
}

DemoApp& DemoTest::create() {
    // Deleting the old application invalidates references returned by earlier calls.
    if (demo && demo->renderer) demo->closeWindow(true, true);
    delete app;
    demo = new DemoApp;
    app = demo;
    // A small window keeps the software renderer's frames short.
    demo->settings.setInt("WindowedWidth", 256);
    demo->settings.setInt("WindowedHeight", 192);
    demo->initTime();
    return *demo;
}

bool DemoTest::startCycle(bool record, BindTiming timing) {
    demo->readSettings();
    if (!demo->probeCapabilities() || !demo->initGraphics()) return false;
    if (record) {
        // The trace goes in before the recorder is constructed, and the recorder then gets its
        // viewport and common resources before load uses it.
        delete demo->renderer;
        installGLTrace();
        auto* recorder = new RecordingRenderer(demo->hdc, demo->glContext);
        recorder->setBindTiming(timing);
        demo->renderer = recorder;
        demo->renderer->setViewportSize(demo->width, demo->height);
        demo->createCommonResources();
    }
    return demo->load();
}

void DemoTest::endCycle() {
    demo->closeWindow(false, true);
    // The window's destruction posted the quit message of the cycle; take it.
    Message message;
    while (peekMessage(message, nullptr, 0, 0, PEEK_REMOVE)) {
        // The quit message is dropped so that the next cycle's message loop doesn't meet it; the
        // others are still dispatched.
        if (message.message != MSG_QUIT) dispatchMessage(message);
    }
}

bool DemoTest::runOnce() {
    // Seeding before construction gives every run the same random sequence.
    crtSeed(1);
    DemoApp& d = create();
    if (!d.init() || !startCycle()) return false;
    endCycle();
    d.exit();
    return true;
}

void DemoTest::frame(std::int64_t nanoseconds) {
    Message message;
    while (peekMessage(message, nullptr, 0, 0, PEEK_REMOVE)) {
        // Quit ends only the message loop: the frame below still runs, and later messages stay
        // queued.
        if (message.message == MSG_QUIT) break;
        dispatchMessage(message);
    }
    // The clock moves before updateTime, so this frame already sees the step.
    headlessAdvanceClock(nanoseconds);
    demo->updateTime();
    demo->runFrame();
}

std::vector<unsigned char> DemoTest::drawOnly(int& width, int& height) {
    demo->beginFrame();
    demo->drawFrame();
    width = demo->width;
    height = demo->height;
    std::vector<unsigned char> rgb(std::size_t(width) * std::size_t(height) * 3);
    glFinish();
    glReadBuffer(GL_BACK);
    // Rows must be tightly packed to fit the buffer. With GL's default alignment of 4, a width of
    // 255 would pad each row from 765 to 768 bytes and write past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

// The cast is unchecked: valid only after startCycle with record set.
RecordingRenderer* DemoTest::recorder() const { return static_cast<RecordingRenderer*>(demo->renderer); }

std::vector<unsigned char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFlatLightMap(const std::string& path) {
    Image image;
    std::memset(image.allocate(R8, LIGHT_MAP_SIZE, LIGHT_MAP_SIZE, LIGHT_MAP_SIZE, 1), 128,
                std::size_t(LIGHT_MAP_SIZE) * LIGHT_MAP_SIZE * LIGHT_MAP_SIZE);
    // A failed assertion returns from this helper only; the calling test goes on.
    ASSERT_TRUE(image.writeDds(path.c_str()));
}
