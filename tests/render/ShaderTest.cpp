// GLSL programs: building, logs, reflection, constants, and shader files.
#include "render/Extensions.h"
#include "tests/render/RendererFixture.h"
#include "util/ErrorMessage.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Error messages raised during a test collect here in order. The handler is a plain function with
// no object of its own to write to, so the list sits at file scope and SetUp empties it before
// each test.
std::vector<std::string> messages;
// Stores a copy of the text as a std::string, so a test can read it after the caller's buffer is
// gone.
void recordMessage(const char* text) { messages.push_back(text); }

// Uses x and y as clip-space coordinates with w = 1, so a vertex at (-1, -1) lands in a corner of
// the viewport whatever matrices are set.
const char* const passThroughVertex = "void main() { gl_Position = vec4(gl_Vertex.xy, 0.0, 1.0); }";

}  // namespace

// Routes error messages into the list above for the length of one test, so a test can check both
// that a call failed and what the user was told.
class Shaders : public RendererTest {
protected:
    // The handler goes in after the base fixture has built the renderer, so the list starts empty
    // for the test body and holds nothing from the set-up.
    void SetUp() override {
        RendererTest::SetUp();
        messages.clear();
        previousHandler = setErrorMessageHandler(recordMessage);
    }
    // Puts the old handler back before the base fixture tears down, so nothing reported there
    // reaches this test's list and the next test starts from the handler it expects.
    void TearDown() override {
        setErrorMessageHandler(previousHandler);
        RendererTest::TearDown();
    }
    // Shortens createShader for programs without a geometry stage or named attributes. The two
    // line numbers count the lines that come before each stage's text.
    ShaderHandle create(const char* vertex, const char* fragment, int vertexLine = 0, int fragmentLine = 0,
                        const char* header = nullptr, const char* defines = nullptr) {
        return renderer->createShader(vertex, nullptr, fragment, vertexLine, 0, fragmentLine, header, defines, "t.shd",
                                      nullptr, 0);
    }
    ErrorMessageHandler previousHandler = nullptr;
};

// Each colour channel depends on one source of text, so a wrong channel tells which piece is lost.
// A piece placed after the stage's text would leave its name undeclared and fail the compile.
TEST_F(Shaders, PreludeDefinesAndHeaderComeBeforeEveryStage) {
    // saturate and lerp come from the prelude, COLOR from the defines, tint from the header.
    const ShaderHandle s = create(passThroughVertex,
                                  "void main() { gl_FragColor = vec4(saturate(2.0), lerp(0.0, 1.0, 0.5), tint, COLOR); }",
                                  0, 0, "const float tint = 0.25;\n", "#define COLOR 1.0\n");
    // Prints the compiler's log on failure. The test for an empty list keeps messages[0] from
    // being read when nothing was reported.
    ASSERT_NE(s, -1) << (messages.empty() ? "" : messages[0]);
    clear(0, 0, 0);
    renderer->clearSelection(RESET_ALL);
    renderer->selectShader(s);
    // Two triangles as x, y pairs that together cover the whole clip-space square, so the centre
    // pixel is certain to be drawn.
    const float fullScreen[] = {-1, -1, -1, 1, 1, -1, 1, -1, -1, 1, 1, 1};
    drawNdc(fullScreen, 6);
    // saturate(2.0) clamps to 1 and gives 255, lerp gives 0.5 * 255 = 127.5, tint gives 0.25 * 255
    // = 63.75, and COLOR gives 255.
    EXPECT_TRUE(pixelNear(pixelAt(32, 32), {255, 128, 64, 255}));
    EXPECT_TRUE(messages.empty());
}

// If the matrix arrived transposed, 1.5 would land in the w row: x would stay and w would become
// 1.5x + 1, so the quad would not move to the right.
TEST_F(Shaders, MatricesReachGLSLRowByRow) {
    // A translation (elements 3, 7, 11 of the row-major matrix) moves a small quad to the right.
    const ShaderHandle s = create("uniform mat4 mvp; void main() { gl_Position = mvp * gl_Vertex; }",
                                  "void main() { gl_FragColor = vec4(1.0); }");
    ASSERT_NE(s, -1);
    // The quad spans -1 to -0.5 in x and y. Adding 1.5 to x moves it to 0.5 to 1, so the old and
    // new places don't overlap and one pixel in each tells them apart.
    const float quad[] = {-1, -1, -1, -0.5f, -0.5f, -1, -0.5f, -1, -1, -0.5f, -0.5f, -0.5f};
    clear(0, 0, 0);
    renderer->clearSelection(RESET_ALL);
    renderer->selectShader(s);
    renderer->setConstant4x4f("mvp", translation(vec3(1.5f, 0, 0)));
    drawNdc(quad, 6);
    EXPECT_TRUE(pixelNear(pixelAt(4, 60), {0, 0, 0, -1}));       // where the quad was
    EXPECT_TRUE(pixelNear(pixelAt(52, 60), {255, 255, 255, -1}));  // where it went
}

// Covers a failure in the fragment stage, in the vertex stage and in both. The last row wants both
// headers in one message, so the fragment stage has to be compiled even after the vertex stage has
// failed.
TEST_F(Shaders, CompileErrorsShowOneMessageWithTheStageHeaders) {
    struct Row {
        const char* vertex;
        const char* fragment;
        const char* expectedStart;
        const char* alsoContains;
    };
    const char* const broken = "void main() { gl_FragColor = undefinedThing; }";
    const Row rows[] = {
        {passThroughVertex, broken, "Fragment shader error:\n", "undefinedThing"},
        {"void main() { gl_Position = nothing; }", "void main() { gl_FragColor = vec4(1.0); }", "Vertex shader error:\n",
         "nothing"},
        {"void main() { gl_Position = nothing; }", broken, "Vertex shader error:\n", "\nFragment shader error:\n"},
    };
    // The list is emptied for each row, so the count of one below belongs to this program alone.
    for (const Row& row : rows) {
        messages.clear();
        EXPECT_EQ(create(row.vertex, row.fragment), -1);
        // An assertion that stops the test, because the lines after it read messages[0].
        ASSERT_EQ(messages.size(), 1u) << row.expectedStart;
        // The vertex stage compiled cleanly in the first row: its (empty) log comes first.
        EXPECT_EQ(messages[0].rfind(row.expectedStart, 0), 0u) << messages[0];
        // For the first two rows this is the undeclared name out of the compiler's own log; for
        // the third it is the second stage's header, which has to start on a new line.
        EXPECT_NE(messages[0].find(row.alsoContains), std::string::npos) << messages[0];
    }
}

// Both stages fail, so their logs share the one limit. 2047 characters and the closing zero make
// 2048 bytes, and the lower bound shows that a long log is cut and not dropped.
TEST_F(Shaders, TheLogStaysWithin2048Bytes) {
    std::string fragment = "void main() {\n";
    // Gives every line its own undeclared name, so the compiler can't report one name once and
    // leave the log short.
    for (int i = 0; i < 400; ++i) fragment += "  gl_FragColor = undefinedName" + std::to_string(i) + ";\n";
    fragment += "}\n";
    EXPECT_EQ(create("void main() { gl_Position = nothing; }", fragment.c_str()), -1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_LE(messages[0].size(), 2047u);
    EXPECT_GT(messages[0].size(), 1000u);
}

// Forty lines come before the stage, so its first line is number 41 and the bad assignment on its
// third line is 43. The bracket after the number follows Mesa's layout, where the column comes
// next.
TEST_F(Shaders, LineDirectiveNumbersTheCompilerMessages) {
    EXPECT_EQ(create(passThroughVertex, "void main()\n{\n  gl_FragColor = missing;\n}\n", 0, 40), -1);
    ASSERT_EQ(messages.size(), 1u);
    // The error sits two lines below the stage's first line.
    EXPECT_NE(messages[0].find(":43("), std::string::npos) << messages[0];
}

// Covers a program with no stage at all, one with a geometry stage, and one on a driver without
// vertex shaders. Each must return -1, report nothing and leave no record behind.
TEST_F(Shaders, RefusedWithoutAMessage) {
    EXPECT_EQ(create(nullptr, nullptr), -1);
    EXPECT_EQ(renderer->createShader(passThroughVertex, "void main() {}", nullptr, 0, 0, 0, nullptr, nullptr, "g",
                                     nullptr, 0),
              -1);
    // The flag is global, so it has to be set back before the test ends. The check in between is
    // an EXPECT, which doesn't leave the function on failure, so the next line still runs.
    GL_ARB_vertex_shader_supported = false;
    EXPECT_EQ(create(passThroughVertex, nullptr), -1);
    GL_ARB_vertex_shader_supported = true;
    EXPECT_TRUE(messages.empty());
    // A refused program must not take up a slot, or later handles would shift.
    EXPECT_EQ(renderer->shaders.count, 0);
}

// An attribute's place in the array is the index it is bound to.
TEST_F(Shaders, AttributesAreBoundToTheirIndices) {
    // Entry 0 names nothing, since the position comes through gl_Vertex, but it still counts:
    // textureCoord is 1, tangent is 2, and the count passed is 3.
    const char* const names[] = {nullptr, "textureCoord", "tangent"};
    // The shader has to use both attributes. A linker may drop an unused one, and its location
    // would then read -1.
    const ShaderHandle s = renderer->createShader(
        "attribute vec2 textureCoord; attribute vec3 tangent; varying vec4 c;\n"
        "void main() { c = vec4(textureCoord, tangent.x, 1.0); gl_Position = gl_Vertex; }",
        nullptr, "varying vec4 c; void main() { gl_FragColor = c; }", 0, 0, 0, nullptr, nullptr, "a", names, 3);
    ASSERT_NE(s, -1);
    EXPECT_EQ(glp::glGetAttribLocationARB(renderer->shaders[s].program, "textureCoord"), 1);
    EXPECT_EQ(glp::glGetAttribLocationARB(renderer->shaders[s].program, "tangent"), 2);
}

// ---- reflection with the driver's answers replaced, so both ways of reporting arrays are seen

namespace {

// One answer to glGetActiveUniform: the name as the driver spells it, the type, and the number of
// array elements.
struct ReportedUniform {
    const char* name;
    GLenum type;
    GLint size;
};
// What the two fakes below report. The position in the list is the uniform's index, so its order
// is the order GL lists the uniforms in.
std::vector<ReportedUniform> reported;
// The driver's own entry points, kept so the fakes can be taken out again and so other queries can
// be passed on.
glp::glGetObjectParameterivARB_type realGetObjectParameteriv = nullptr;
glp::glGetActiveUniform_type realGetActiveUniform = nullptr;

// Replaces just the number of uniforms and the longest name. Everything else, such as the link
// status, still comes from the driver, so the program is really compiled and linked.
void fakeGetObjectParameteriv(GLhandleARB object, GLenum name, GLint* value) {
    if (name == GL_OBJECT_ACTIVE_UNIFORMS_ARB) {
        *value = GLint(reported.size());
    } else if (name == GL_OBJECT_ACTIVE_UNIFORM_MAX_LENGTH_ARB) {
        *value = 0;
        // GL counts the closing zero in this length. For the common names below the longest is
        // gl_ModelViewMatrix with 18 characters, so the answer is 19.
        for (const ReportedUniform& u : reported) *value = std::max(*value, GLint(std::strlen(u.name) + 1));
    } else {
        realGetObjectParameteriv(object, name, value);
    }
}

// Answers from the list, so the index must be below the count the other fake reports. The name is
// cut to the caller's buffer and its length is measured after that, so the two agree.
void fakeGetActiveUniform(GLuint, GLuint index, GLsizei bufSize, GLsizei* length, GLint* size, GLenum* type,
                          GLchar* name) {
    const ReportedUniform& u = reported[index];
    std::snprintf(name, std::size_t(bufSize), "%s", u.name);
    *length = GLsizei(std::strlen(name));
    *size = u.size;
    *type = u.type;
}

}  // namespace

// Both ways a driver may list an array must end in the same record. Names are found in
// alphabetical order, while sampler units follow the order in which GL listed the samplers.
TEST_F(Shaders, ReflectionFoldsArraysEitherWayAndNumbersSamplersInGLOrder) {
    // Fog is listed before Base so that the order by name and the order of units differ. The
    // built-in gl_ name and the two names with malformed indices must not turn into constants.
    const std::vector<ReportedUniform> common = {{"mvp", GL_FLOAT_MAT4_ARB, 1},      {"Fog", GL_SAMPLER_3D_ARB, 1},
                                                 {"gl_ModelViewMatrix", GL_FLOAT_MAT4_ARB, 1},
                                                 {"Base", GL_SAMPLER_2D_ARB, 1},     {"odd[0x]", GL_FLOAT, 1},
                                                 {"weird[-1]", GL_FLOAT, 1}};
    struct Style {
        const char* name;
        std::vector<ReportedUniform> arrays;
    };
    const Style styles[] = {
        {"one entry with the size", {{"lights[0]", GL_FLOAT_VEC4_ARB, 3}}},
        {"one entry per element",
         {{"lights[0]", GL_FLOAT_VEC4_ARB, 1}, {"lights[1]", GL_FLOAT_VEC4_ARB, 1}, {"lights[2]", GL_FLOAT_VEC4_ARB, 1}}},
    };
    realGetObjectParameteriv = glp::glGetObjectParameterivARB;
    realGetActiveUniform = glp::glGetActiveUniform;
    for (const Style& style : styles) {
        // The array entries come first and the shared ones after them, so the two styles differ in
        // nothing but how lights is listed.
        reported = style.arrays;
        reported.insert(reported.end(), common.begin(), common.end());
        glp::glGetObjectParameterivARB = fakeGetObjectParameteriv;
        glp::glGetActiveUniform = fakeGetActiveUniform;
        // The source declares no uniforms itself; all that reflection sees comes from the fakes.
        const ShaderHandle s = create(passThroughVertex, "void main() { gl_FragColor = vec4(1.0); }");
        // The real entry points go back before the assertions, since a failed ASSERT leaves the
        // function and would keep the fakes in place for later tests.
        glp::glGetObjectParameterivARB = realGetObjectParameteriv;
        glp::glGetActiveUniform = realGetActiveUniform;
        ASSERT_NE(s, -1);
        const ShaderRecord& r = renderer->shaders[s];
        // lights and mvp are left out of six common entries plus the array: two are samplers, one
        // is built in and two have indices that aren't plain numbers.
        ASSERT_EQ(r.uniformCount, 2) << style.name;
        EXPECT_STREQ(r.uniforms[0].name, "lights");
        EXPECT_EQ(r.uniforms[0].arraySize, 3) << style.name;
        EXPECT_EQ(r.uniforms[0].type, CONST_VEC4);
        EXPECT_STREQ(r.uniforms[1].name, "mvp");
        ASSERT_EQ(r.samplerCount, 2);
        EXPECT_STREQ(r.samplers[0].name, "Base");
        // Base sorts first by name but was listed second, so it has unit 1 and Fog has unit 0.
        EXPECT_EQ(r.samplers[0].unit, 1);
        EXPECT_STREQ(r.samplers[1].name, "Fog");
        EXPECT_EQ(r.samplers[1].unit, 0);
        EXPECT_EQ(renderer->findSamplerUnit(s, "Fog"), 0);
        EXPECT_EQ(renderer->findSamplerUnit(s, "Base"), 1);
        EXPECT_EQ(renderer->findSamplerUnit(s, "Bump"), -1);
        // The shadow holds all three vec4s: 48 bytes are accepted and compared.
        renderer->selectShader(s);
        const float three[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        renderer->setConstantBytes("lights", three, 48);
        EXPECT_TRUE(r.uniforms[0].dirty);
        EXPECT_EQ(std::memcmp(r.uniforms[0].data, three, 48), 0);
    }
}

// The same rules against the real driver. The order in which it lists the two samplers isn't fixed
// here, so the units are read back from the program and compared with the record.
TEST_F(Shaders, MesaReflectsAUniformArrayAndSamplerUnitsThatSample) {
    const ShaderHandle s = create(passThroughVertex,
                                  "uniform vec4 lights[3]; uniform sampler2D Fog; uniform sampler2D Base;\n"
                                  "void main() { gl_FragColor = lights[0] + lights[2] + texture2D(Fog, vec2(0.5))\n"
                                  "  + texture2D(Base, vec2(0.5)); }");
    ASSERT_NE(s, -1);
    const ShaderRecord& r = renderer->shaders[s];
    ASSERT_EQ(r.uniformCount, 1);
    EXPECT_STREQ(r.uniforms[0].name, "lights");
    EXPECT_EQ(r.uniforms[0].arraySize, 3);
    // Each sampler's uniform holds the unit the record gives it.
    for (int i = 0; i < r.samplerCount; ++i) {
        // Starts at a value no unit has, so a query that writes nothing can't pass by chance.
        GLint unit = -1;
        glp::glGetUniformivARB(r.program, glp::glGetUniformLocationARB(r.program, r.samplers[i].name), &unit);
        EXPECT_EQ(unit, r.samplers[i].unit) << r.samplers[i].name;
    }
    // Red through one unit, blue through the other, lights adding green.
    const SamplerHandle nearest = renderer->createSamplerState(FILTER_NEAREST, true, true, true, 0);
    Image red, blue;
    // Alpha is 0 in both colours, so the alpha of the result comes from lights alone.
    const uint8 redPixel[4] = {255, 0, 0, 0}, bluePixel[4] = {0, 0, 255, 0};
    // Each image holds two equal pixels, the second 4 bytes after the first. Sampling at 0.5 falls
    // on the border between them, and it doesn't matter which one is taken.
    std::memcpy(red.allocate(RGBA8, 1, 2, 1, 1), redPixel, 4);
    std::memcpy(red.pixels + 4, redPixel, 4);
    std::memcpy(blue.allocate(RGBA8, 1, 2, 1, 1), bluePixel, 4);
    std::memcpy(blue.pixels + 4, bluePixel, 4);
    clear(0, 0, 0);
    renderer->clearSelection(RESET_ALL);
    renderer->selectShader(s);
    EXPECT_GE(renderer->selectTexture("Fog", renderer->createTexture(red, nearest, 0)), 0);
    EXPECT_GE(renderer->selectTexture("Base", renderer->createTexture(blue, nearest, 0)), 0);
    // A name the shader has no sampler for gives -1, where the two calls above give a result of 0
    // or more.
    EXPECT_EQ(renderer->selectTexture("Bump", 0), -1);
    // Elements 0 and 2 each add 0.25 green and 0.5 alpha, giving 128 and 255. If the upload
    // stopped after the first element, green would be about 64 and alpha about 128.
    const float lights[12] = {0, 0.25f, 0, 0.5f, 0, 0, 0, 0, 0, 0.25f, 0, 0.5f};
    renderer->setConstantBytes("lights", lights, 48);
    const float fullScreen[] = {-1, -1, -1, 1, 1, -1, 1, -1, -1, 1, 1, 1};
    drawNdc(fullScreen, 6);
    EXPECT_TRUE(pixelNear(pixelAt(32, 32), {255, 128, 255, 255}));
}

// ---- shader files

namespace {

// Captures what loadShaderFile hands to createShader, then builds it for real.
class CapturingRenderer : public GlRenderer {
public:
    using GlRenderer::GlRenderer;
    // The strings are copies, so they outlive the loader's text. A null pointer is stored as an
    // empty string, and the flags keep the two cases apart.
    struct Call {
        std::string vertex, geometry, fragment, header, defines;
        bool hasVertex, hasGeometry, hasFragment, hasHeader;
        int vertexLine, geometryLine, fragmentLine;
    } last{};
    ShaderHandle createShader(const char* v, const char* g, const char* f, int vl, int gl, int fl, const char* header,
                              const char* defines, const char* fileName, const char* const* names, int count) override {
        // The values are matched to the fields of Call by position, so this list has to change
        // along with the struct.
        last = {v ? v : "", g ? g : "", f ? f : "", header ? header : "", defines ? defines : "",
                v != nullptr, g != nullptr, f != nullptr, header != nullptr, vl, gl, fl};
        return GlRenderer::createShader(v, g, f, vl, gl, fl, header, defines, fileName, names, count);
    }
};

// The process id in the name keeps test runs side by side from overwriting each other's files. The
// caller removes the file.
std::string writeTempFile(const std::string& name, const std::string& content) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("velmo_render_" + std::to_string(getpid()) + "_" + name)).string();
    // Binary mode keeps \r\n and odd bytes as given. The stream is a temporary that closes at the
    // end of this statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

}  // namespace

TEST_F(Shaders, ShaderFilesSplitIntoHeaderAndStages) {
    struct Row {
        const char* name;
        const char* content;
        const char* header;  // null: none
        const char* vertex;
        int vertexLine;
        const char* fragment;
        int fragmentLine;
        bool builds;
        const char* message = nullptr;  // what the user is told, if anything
    };
    const Row rows[] = {
        {"no header", "[Vertex shader]\nvoid main() { gl_Position = gl_Vertex; }\n[Fragment shader]\n"
                      "void main() { gl_FragColor = vec4(1.0); }\n",
         nullptr, "void main() { gl_Position = gl_Vertex; }\n", 1, "void main() { gl_FragColor = vec4(1.0); }\n", 3, true},
        {"comment line as header", "// shared\n[Vertex shader]\nvoid main() { gl_Position = gl_Vertex; }\n",
         "// shared\n", "void main() { gl_Position = gl_Vertex; }\n", 2, nullptr, 0, true},
        {"blank lines after a marker are skipped and counted",
         "uniform float k;\r\n[Fragment shader]\r\n\r\n\r\nvoid main() { gl_FragColor = vec4(k); }",
         "uniform float k;\r\n", nullptr, 0, "void main() { gl_FragColor = vec4(k); }", 4, true},
        {"sections in any order", "#define X 1.0\n[Fragment shader]\nvoid main() { gl_FragColor = vec4(X); }\n"
                                  "[Vertex shader]\nvoid main() { gl_Position = gl_Vertex * X; }\n",
         "#define X 1.0\n", "void main() { gl_Position = gl_Vertex * X; }\n", 4,
         "void main() { gl_FragColor = vec4(X); }\n", 2, true},
        {"a geometry section refuses the program",
         "[Vertex shader]\nvoid main() {}\n[Geometry shader]\nvoid main() {}\n[Fragment shader]\nvoid main() {}\n",
         nullptr, "void main() {}\n", 1, "void main() {}\n", 5, false,
         "its [Geometry shader] section can't be used, geometry shaders are not supported"},
        {"no section at all", "\x93\x11 random bytes \xfe\n[Vertex]\n", "\x93\x11 random bytes \xfe\n[Vertex]\n", nullptr,
         0, nullptr, 0, false, "it has no [Vertex shader] or [Fragment shader] section"},
    };
    // A renderer of its own on the fixture's context, so that loadShaderFile reaches the
    // overridden createShader.
    CapturingRenderer capturing(dc, context);
    for (const Row& row : rows) {
        const std::string path = writeTempFile("split.shd", row.content);
        messages.clear();
        const ShaderHandle s = capturing.loadShaderFile(path.c_str(), "#define D\n");
        EXPECT_EQ(s != -1, row.builds) << row.name << (messages.empty() ? "" : messages[0]);
        const CapturingRenderer::Call& c = capturing.last;
        EXPECT_EQ(c.hasHeader, row.header != nullptr) << row.name;
        // The guard is needed because a null expected text can't be compared with a std::string;
        // the flag above has already checked that case. The same holds for the stages below.
        if (row.header) {
            EXPECT_EQ(c.header, row.header) << row.name;
        }
        EXPECT_EQ(c.hasVertex, row.vertex != nullptr) << row.name;
        if (row.vertex) {
            EXPECT_EQ(c.vertex, row.vertex) << row.name;
        }
        EXPECT_EQ(c.vertexLine, row.vertexLine) << row.name;
        EXPECT_EQ(c.hasFragment, row.fragment != nullptr) << row.name;
        if (row.fragment) {
            EXPECT_EQ(c.fragment, row.fragment) << row.name;
        }
        EXPECT_EQ(c.fragmentLine, row.fragmentLine) << row.name;
        EXPECT_EQ(c.defines, "#define D\n");
        // Each of the three markers ends in these characters, so finding them would mean a marker
        // line was left in the text handed to the compiler.
        for (const std::string* text : {&c.header, &c.vertex, &c.fragment, &c.geometry})
            EXPECT_EQ(text->find("shader]"), std::string::npos) << row.name;
        // Where a message is expected it must be the one and only message, which also shows that
        // createShader's refusal adds none of its own.
        if (row.message)
            EXPECT_EQ(messages, std::vector<std::string>{"Couldn't load \"" + path + "\": " + row.message}) << row.name;
        else
            EXPECT_TRUE(messages.empty()) << row.name;
        // The checks in this loop are all EXPECTs, so a failed row still gets here and its file is
        // removed.
        std::filesystem::remove(path);
    }
}

// The reason after the path is the system's own text for a missing file, so the user sees why the
// load failed.
TEST_F(Shaders, AMissingShaderFileIsReported) {
    EXPECT_EQ(renderer->loadShaderFile("/nonexistent/lighting.shd", nullptr), -1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Couldn't load \"/nonexistent/lighting.shd\": No such file or directory");
}
