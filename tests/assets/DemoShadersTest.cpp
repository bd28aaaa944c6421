// The demo's two shader files on the real driver (Mesa, through the headless backend): they compile
// and link in every variant the demo builds, expose the attributes, uniforms and samplers the demo
// sets, the lighting passes land exactly on the pre-Z depth, and the three-pass split composes to
// the single-pass picture.
//
// The files are split and assembled as the renderer's shader-file loader does: an optional shared
// header before the first section marker, then "[Vertex shader]" / "[Fragment shader]" sections;
// each stage is compiled from the prelude, the defines, the header, a #line directive and its text.
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// GL enums used here (values from the OpenGL registry).
enum : unsigned {
    // The enum's underlying type is unsigned, so these pass straight into the unsigned parameters
    // below; where GL takes an int, such as a texture's internal format or a wrap mode, the calls
    // cast.
    GL_UNSIGNED_BYTE = 0x1401, GL_FLOAT = 0x1406, GL_RGBA = 0x1908, GL_RGB = 0x1907, GL_LUMINANCE = 0x1909,
    GL_TEXTURE_2D = 0x0DE1, GL_TEXTURE_3D = 0x806F, GL_TEXTURE0 = 0x84C0, GL_TEXTURE_MAG_FILTER = 0x2800,
    GL_TEXTURE_MIN_FILTER = 0x2801, GL_TEXTURE_WRAP_S = 0x2802, GL_TEXTURE_WRAP_T = 0x2803, GL_TEXTURE_WRAP_R = 0x8072,
    GL_LINEAR = 0x2601, GL_REPEAT = 0x2901, GL_CLAMP_TO_EDGE = 0x812F, GL_UNPACK_ALIGNMENT = 0x0CF5,
    GL_BLEND = 0x0BE2, GL_ONE = 1, GL_SRC_ALPHA = 0x0302, GL_DEPTH_TEST = 0x0B71, GL_LESS = 0x0201, GL_EQUAL = 0x0202,
    GL_COLOR_BUFFER_BIT = 0x4000, GL_DEPTH_BUFFER_BIT = 0x0100, GL_QUADS = 0x0007,
    GL_VERTEX_SHADER_ARB = 0x8B31, GL_FRAGMENT_SHADER_ARB = 0x8B30, GL_OBJECT_COMPILE_STATUS_ARB = 0x8B81,
    GL_OBJECT_LINK_STATUS_ARB = 0x8B82, GL_OBJECT_ACTIVE_UNIFORMS_ARB = 0x8B86,
    GL_FLOAT_VEC3 = 0x8B51, GL_FLOAT_VEC4 = 0x8B52, GL_FLOAT_MAT4 = 0x8B5C, GL_SAMPLER_2D = 0x8B5E, GL_SAMPLER_3D = 0x8B5F,
};

using Handle = unsigned;

// The entry points, fetched by name from the platform as the renderer's loader fetches them.
struct GL {
    // These signatures are written by hand and the cast in fetch cannot check them against the
    // driver: a wrong parameter type still compiles and goes wrong at the call.
    void (*Enable)(unsigned);
    void (*Disable)(unsigned);
    void (*Clear)(unsigned);
    void (*ClearColor)(float, float, float, float);
    void (*DepthFunc)(unsigned);
    void (*ColorMask)(unsigned char, unsigned char, unsigned char, unsigned char);
    void (*BlendFunc)(unsigned, unsigned);
    void (*PixelStorei)(unsigned, int);
    void (*ReadPixels)(int, int, int, int, unsigned, unsigned, void*);
    void (*GenTextures)(int, unsigned*);
    void (*BindTexture)(unsigned, unsigned);
    void (*TexParameteri)(unsigned, unsigned, int);
    void (*TexImage2D)(unsigned, int, int, int, int, int, unsigned, unsigned, const void*);
    void (*TexImage3D)(unsigned, int, int, int, int, int, int, unsigned, unsigned, const void*);
    void (*ActiveTextureARB)(unsigned);
    void (*Begin)(unsigned);
    void (*End)();
    void (*Vertex3f)(float, float, float);
    void (*VertexAttrib2fARB)(unsigned, float, float);
    void (*VertexAttrib3fARB)(unsigned, float, float, float);
    Handle (*CreateShaderObjectARB)(unsigned);
    void (*ShaderSourceARB)(Handle, int, const char**, const int*);
    void (*CompileShaderARB)(Handle);
    void (*GetObjectParameterivARB)(Handle, unsigned, int*);
    void (*GetInfoLogARB)(Handle, int, int*, char*);
    Handle (*CreateProgramObjectARB)();
    void (*AttachObjectARB)(Handle, Handle);
    void (*BindAttribLocationARB)(Handle, unsigned, const char*);
    void (*LinkProgramARB)(Handle);
    void (*UseProgramObjectARB)(Handle);
    void (*GetActiveUniformARB)(Handle, unsigned, int, int*, int*, unsigned*, char*);
    int (*GetAttribLocationARB)(Handle, const char*);
    int (*GetUniformLocationARB)(Handle, const char*);
    void (*Uniform1iARB)(int, int);
    void (*Uniform1fARB)(int, float);
    void (*Uniform3fARB)(int, float, float, float);
    void (*Uniform4fARB)(int, float, float, float, float);
    void (*UniformMatrix4fvARB)(int, int, unsigned char, const float*);
    void (*DeleteObjectARB)(Handle);
};

// F is deduced from the member passed in, so the looked-up address takes that member's own
// signature. A name the platform does not know leaves null in the member and returns false.
template <typename F>
bool fetch(F& f, const char* name) {
    f = reinterpret_cast<F>(getProcAddress(name));
    return f != nullptr;
}

// The chain stops at the first name that is missing, and the members after it keep their old
// value, which is null in the fixture. After a false result the table must not be used.
bool loadGL(GL& gl) {
    return fetch(gl.Enable, "glEnable") && fetch(gl.Disable, "glDisable") && fetch(gl.Clear, "glClear") &&
           fetch(gl.ClearColor, "glClearColor") && fetch(gl.DepthFunc, "glDepthFunc") &&
           fetch(gl.ColorMask, "glColorMask") && fetch(gl.BlendFunc, "glBlendFunc") &&
           fetch(gl.PixelStorei, "glPixelStorei") && fetch(gl.ReadPixels, "glReadPixels") &&
           fetch(gl.GenTextures, "glGenTextures") && fetch(gl.BindTexture, "glBindTexture") &&
           fetch(gl.TexParameteri, "glTexParameteri") && fetch(gl.TexImage2D, "glTexImage2D") &&
           fetch(gl.TexImage3D, "glTexImage3D") && fetch(gl.ActiveTextureARB, "glActiveTextureARB") &&
           fetch(gl.Begin, "glBegin") && fetch(gl.End, "glEnd") && fetch(gl.Vertex3f, "glVertex3f") &&
           fetch(gl.VertexAttrib2fARB, "glVertexAttrib2fARB") && fetch(gl.VertexAttrib3fARB, "glVertexAttrib3fARB") &&
           fetch(gl.CreateShaderObjectARB, "glCreateShaderObjectARB") && fetch(gl.ShaderSourceARB, "glShaderSourceARB") &&
           fetch(gl.CompileShaderARB, "glCompileShaderARB") &&
           fetch(gl.GetObjectParameterivARB, "glGetObjectParameterivARB") &&
           fetch(gl.GetInfoLogARB, "glGetInfoLogARB") && fetch(gl.CreateProgramObjectARB, "glCreateProgramObjectARB") &&
           fetch(gl.AttachObjectARB, "glAttachObjectARB") && fetch(gl.BindAttribLocationARB, "glBindAttribLocationARB") &&
           fetch(gl.LinkProgramARB, "glLinkProgramARB") && fetch(gl.UseProgramObjectARB, "glUseProgramObjectARB") &&
           fetch(gl.GetActiveUniformARB, "glGetActiveUniformARB") &&
           fetch(gl.GetAttribLocationARB, "glGetAttribLocationARB") &&
           fetch(gl.GetUniformLocationARB, "glGetUniformLocationARB") && fetch(gl.Uniform1iARB, "glUniform1iARB") &&
           fetch(gl.Uniform1fARB, "glUniform1fARB") && fetch(gl.Uniform3fARB, "glUniform3fARB") &&
           fetch(gl.Uniform4fARB, "glUniform4fARB") && fetch(gl.UniformMatrix4fvARB, "glUniformMatrix4fvARB") &&
           fetch(gl.DeleteObjectARB, "glDeleteObjectARB");
}

// Lets the shader text use saturate and lerp: saturate(x) becomes clamp(x,0.0,1.0) and lerp
// becomes mix. Both lines end in a line feed because the next source string follows directly.
const char* const PRELUDE = "#define saturate(x) clamp(x,0.0,1.0)\n#define lerp mix\n";
// The index is the attribute slot that buildProgram binds and drawWall feeds. Slot 0 has no name
// here because the position comes in through glVertex3f.
const char* const ATTRIBUTES[5] = {nullptr, "textureCoord", "tangent", "binormal", "normal"};

// The result of readShaderFile and the input of buildProgram. The line numbers count from zero and
// are meant for the #line directive, so that the driver's messages point into the file itself.
struct ShaderFile {
    std::string header;
    bool hasHeader = false;
    std::string vertex, fragment;
    int vertexLine = 0, fragmentLine = 0;
};

// The file cut as the loader cuts it: each section runs from after its marker and the line breaks
// behind it up to the next marker; its line number counts the line feeds before its first character.
bool readShaderFile(const char* path, ShaderFile& out) {
    // Binary mode keeps carriage returns as they are in the file; the skip behind each marker
    // handles both kinds of line break.
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    const char* markers[2] = {"[Vertex shader]", "[Fragment shader]"};
    size_t at[2];
    // The sections may come in either order, but both must be there; otherwise the function
    // returns false and leaves `out` as it was.
    for (int i = 0; i < 2; i++) at[i] = text.find(markers[i]);
    if (at[0] == std::string::npos || at[1] == std::string::npos) return false;
    // Both markers were found, so the text has a first character to look at. A file that opens
    // directly with a marker has no header.
    out.hasHeader = text[0] != '[';
    out.header = text.substr(0, std::min(at[0], at[1]));
    for (int i = 0; i < 2; i++) {
        size_t start = at[i] + std::strlen(markers[i]);
        while (start < text.size() && (text[start] == '\r' || text[start] == '\n')) start++;
        // With the vertex marker at 100 and the fragment marker at 500, the vertex section ends at
        // 500 and the fragment section at the end of the file.
        const size_t other = at[1 - i] > at[i] ? at[1 - i] : text.size();
        const std::string section = text.substr(start, other - start);
        // If the section's text starts on the file's eleventh line, ten line feeds come before it
        // and the result is 10.
        const int line = int(std::count(text.begin(), text.begin() + long(start), '\n'));
        (i == 0 ? out.vertex : out.fragment) = section;
        (i == 0 ? out.vertexLine : out.fragmentLine) = line;
    }
    return true;
}

std::string infoLog(const GL& gl, Handle object) {
    // A log longer than the buffer is cut off. The reported length leaves out the terminating
    // null, so it is the string's length as it stands.
    char log[4096] = {0};
    int length = 0;
    gl.GetInfoLogARB(object, sizeof log - 1, &length, log);
    return std::string(log, size_t(length));
}

// Compiles and links one variant; 0 with the driver's log in `log` on failure.
Handle buildProgram(const GL& gl, const ShaderFile& file, const char* defines, std::string& log) {
    const Handle program = gl.CreateProgramObjectARB();
    const struct {
        unsigned type;
        const std::string* text;
        int line;
    } stages[2] = {{GL_VERTEX_SHADER_ARB, &file.vertex, file.vertexLine}, {GL_FRAGMENT_SHADER_ARB, &file.fragment, file.fragmentLine}};
    for (const auto& stage : stages) {
        const std::string directive = "#line " + std::to_string(stage.line) + "\n";
        // The order matters: the macros must exist before the header and the section use them, and
        // the directive comes directly before the section so that the strings in front of it do
        // not shift its line numbers.
        std::vector<const char*> sources = {PRELUDE};
        if (defines) sources.push_back(defines);
        if (file.hasHeader) sources.push_back(file.header.c_str());
        sources.push_back(directive.c_str());
        sources.push_back(stage.text->c_str());
        const Handle shader = gl.CreateShaderObjectARB(stage.type);
        // With no length array, GL reads each string up to its terminating null. The pointers
        // refer to strings that outlive this call, and GL copies the text during it.
        gl.ShaderSourceARB(shader, int(sources.size()), sources.data(), nullptr);
        gl.CompileShaderARB(shader);
        int ok = 0;
        gl.GetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &ok);
        if (!ok) {
            log = (stage.type == GL_VERTEX_SHADER_ARB ? "vertex: " : "fragment: ") + infoLog(gl, shader);
            return 0;
        }
        gl.AttachObjectARB(program, shader);
    }
    // Slots are bound before linking because a binding takes effect at the next link; made
    // afterwards, it would leave the program with slots of the driver's choosing.
    for (unsigned i = 0; i < 5; i++)
        if (ATTRIBUTES[i]) gl.BindAttribLocationARB(program, i, ATTRIBUTES[i]);
    gl.LinkProgramARB(program);
    int linked = 0;
    gl.GetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &linked);
    if (!linked) {
        log = "link: " + infoLog(gl, program);
        return 0;
    }
    return program;
}

// Active uniforms by name with their GL types.
std::map<std::string, unsigned> activeUniforms(const GL& gl, Handle program) {
    // The linker drops uniforms that a program declares but does not use, so this map tells which
    // ones a variant really reads, not which ones its text mentions.
    std::map<std::string, unsigned> out;
    int count = 0;
    gl.GetObjectParameterivARB(program, GL_OBJECT_ACTIVE_UNIFORMS_ARB, &count);
    for (int i = 0; i < count; i++) {
        char name[256];
        int length = 0, size = 0;
        unsigned type = 0;
        gl.GetActiveUniformARB(program, unsigned(i), sizeof name, &length, &size, &type, name);
        out[std::string(name, size_t(length))] = type;
    }
    return out;
}

// The window class needs a procedure, and these tests have no messages of their own to handle.
LResult plainProc(WindowHandle w, unsigned m, WParam wp, LParam lp) { return defaultWindowProc(w, m, wp, lp); }

// The 4:3 shape also sets the aspect ratio of the projection in setConstants.
const int WIDTH = 64, HEIGHT = 48;

// Gives each test a fresh headless window and GL context with the entry points loaded and both
// shader files read. Since the context is new, a test starts from GL's default state and not from
// what the test before it left enabled.
class DemoShaders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platformInit(PlatformBackend::Headless));
        WindowClass wc{};
        wc.windowProc = plainProc;
        wc.className = "DemoShaders";
        ASSERT_NE(registerWindowClass(wc), 0);
        WindowHandle window = createWindow(0, "DemoShaders", "shaders", WINDOW_STYLE_POPUP | WINDOW_STYLE_VISIBLE, 0, 0,
                                           WIDTH, HEIGHT, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        DeviceContextHandle dc = getDC(window);
        PixelFormatDescriptor pfd{};
        pfd.size = 40;
        pfd.version = 1;
        pfd.flags = PIXEL_DRAW_TO_WINDOW | PIXEL_SUPPORT_OPENGL | PIXEL_DOUBLEBUFFER;
        pfd.pixelType = PIXEL_TYPE_RGBA;
        pfd.colorBits = 32;
        pfd.depthBits = 24;
        // The pixel format has to be set before the context is created from this device context.
        ASSERT_TRUE(setPixelFormat(dc, choosePixelFormat(dc, pfd), pfd));
        GLContextHandle context = createGLContext(dc);
        ASSERT_NE(context, nullptr);
        ASSERT_TRUE(makeCurrent(dc, context));
        // Loaded after makeCurrent, since entry points belong to a context and some platforms
        // return them only while one is current.
        ASSERT_TRUE(loadGL(gl));
        // The directory macro has to expand to a string literal, because it is joined to the file
        // name at compile time.
        ASSERT_TRUE(readShaderFile(VELMO_DEMO_DIR "/lighting.shd", lighting));
        ASSERT_TRUE(readShaderFile(VELMO_DEMO_DIR "/preZ.shd", preZ));
    }
    // GoogleTest runs this even when SetUp stopped at a failed assertion, so it may be called with
    // the platform only partly set up.
    void TearDown() override { platformShutdown(); }

    // A failure is reported with the driver's log but does not stop the test. The caller gets 0
    // and must check for it before using the program.
    Handle build(const ShaderFile& file, const char* defines) {
        std::string log;
        const Handle program = buildProgram(gl, file, defines, log);
        EXPECT_NE(program, 0u) << (defines ? defines : "(no defines)") << log;
        return program;
    }

    GL gl{};
    ShaderFile lighting, preZ;
};

// The counts have to add up: 10 for the first pass and 15 for each of the two further ones make
// the 40 of the single pass. setConstants starts the further passes at 10 and 25 to match, so a
// change here needs one there.
const char* const SINGLE_PASS = "#define COUNT 40\n#define FIRST_PASS\n";
const char* const FIRST_OF_THREE = "#define COUNT 10\n#define FIRST_PASS\n";
const char* const FURTHER_PASS = "#define COUNT 15\n";

TEST_F(DemoShaders, EveryVariantLinksWithTheDemosInterface) {
    // The header (comments, constants, varyings) is shared; sections start past their markers.
    EXPECT_TRUE(lighting.hasHeader);
    // A section that ran past the next marker would hand the other stage's text to the compiler.
    EXPECT_EQ(lighting.vertex.find("[Fragment shader]"), std::string::npos);
    EXPECT_EQ(lighting.vertex.find("#version"), std::string::npos) << "the prelude comes first";

    // Matched with commonNames by position, so both lists must keep the same order.
    const unsigned common[][2] = {{GL_FLOAT_MAT4, 0}, {GL_FLOAT_VEC3, 0}, {GL_FLOAT_VEC3, 0}, {GL_FLOAT_VEC3, 0},
                                  {GL_FLOAT_VEC4, 0}, {GL_SAMPLER_3D, 0}, {GL_SAMPLER_3D, 0}};
    const char* commonNames[] = {"mvp", "camPos", "shadowScale", "shadowBias", "fogScaleBias", "Fog", "LightMap"};
    // The first two variants differ in COUNT alone and so share one interface. A further pass
    // swaps lightPos for the two start values, and `absent` checks that neither kind keeps the
    // other's uniforms.
    const struct {
        const char* defines;
        std::vector<std::pair<const char*, unsigned>> own;  // present only in this kind of pass
        std::vector<const char*> absent;
    } variants[] = {
        {SINGLE_PASS, {{"lightPos", GL_FLOAT_VEC3}, {"Base", GL_SAMPLER_2D}, {"Bump", GL_SAMPLER_2D}}, {"fogStart", "shadowStart"}},
        {FIRST_OF_THREE, {{"lightPos", GL_FLOAT_VEC3}, {"Base", GL_SAMPLER_2D}, {"Bump", GL_SAMPLER_2D}}, {"fogStart", "shadowStart"}},
        {FURTHER_PASS, {{"fogStart", GL_FLOAT}, {"shadowStart", GL_FLOAT_VEC3}}, {"lightPos"}},
    };
    for (const auto& v : variants) {
        SCOPED_TRACE(v.defines);
        const Handle program = build(lighting, v.defines);
        // The failure is already reported by build; going on lets the remaining variants be
        // checked too.
        if (!program) continue;
        const auto uniforms = activeUniforms(gl, program);
        for (size_t i = 0; i < sizeof commonNames / sizeof *commonNames; i++) {
            // Fatal, because at() on the next line throws for a name that is not in the map.
            ASSERT_TRUE(uniforms.count(commonNames[i])) << commonNames[i];
            EXPECT_EQ(uniforms.at(commonNames[i]), common[i][0]) << commonNames[i];
        }
        for (const auto& [name, type] : v.own) {
            ASSERT_TRUE(uniforms.count(name)) << name;
            EXPECT_EQ(uniforms.at(name), type) << name;
        }
        for (const char* name : v.absent) EXPECT_FALSE(uniforms.count(name)) << name;
        // GL reports -1 for an attribute that a linked program does not use, so the slots are
        // compared just for the passes that compute the light from lightPos.
        if (uniforms.count("lightPos")) {
            for (int i = 1; i < 5; i++) EXPECT_EQ(gl.GetAttribLocationARB(program, ATTRIBUTES[i]), i) << ATTRIBUTES[i];
        }
        gl.DeleteObjectARB(program);
    }

    const Handle depthOnly = build(preZ, nullptr);
    ASSERT_NE(depthOnly, 0u);
    const auto uniforms = activeUniforms(gl, depthOnly);
    // With mvp as the single active uniform, the depth pass depends on nothing else that the demo
    // would have to set.
    EXPECT_EQ(uniforms.size(), 1u);
    EXPECT_EQ(uniforms.count("mvp"), 1u);
}

// A lit, fogged wall seen from the origin, drawn as the demo draws a batch, with textures that
// vary strongly from texel to texel so that any sample taken at the wrong place shows.
class DemoShadersScene : public DemoShaders {
protected:
    void SetUp() override {
        DemoShaders::SetUp();
        // A failed assertion in the base SetUp returns from that function alone. Without this
        // check the GL calls below could go through null pointers.
        if (HasFatalFailure()) return;
        unsigned names[4];
        gl.GenTextures(4, names);
        std::vector<uint8_t> base(16 * 16 * 3), bump(16 * 16 * 4), fog(8 * 8 * 8), light(8 * 8 * 8);
        // The fixed seed gives the same textures on every run. The top byte is taken because the
        // low bits of such a generator repeat after short periods.
        uint32_t state = 12345;
        auto next = [&]() { return uint8_t((state = state * 1664525u + 1013904223u) >> 24); };
        for (auto& b : base) b = next();
        for (size_t i = 0; i < bump.size(); i += 4) {
            // The first two channels stay within 96 to 159 (96 + 255 / 4 = 159) and the third is
            // fixed at 240, while the fourth uses the full byte range. The commas fix the order of
            // the draws and with it the texture.
            bump[i] = uint8_t(96 + next() / 4), bump[i + 1] = uint8_t(96 + next() / 4), bump[i + 2] = 240, bump[i + 3] = next();
        }
        for (auto& b : fog) b = next();
        for (auto& b : light) b = next();
        // The linear minifying filter is needed because just level 0 is uploaded: GL's default
        // filter expects mipmaps, and without them the texture would count as incomplete.
        auto parameters = [&](unsigned target, unsigned wrap) {
            gl.TexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl.TexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            gl.TexParameteri(target, GL_TEXTURE_WRAP_S, int(wrap));
            gl.TexParameteri(target, GL_TEXTURE_WRAP_T, int(wrap));
            gl.TexParameteri(target, GL_TEXTURE_WRAP_R, int(wrap));
        };
        // The rows are tightly packed. The present ones, 48 and 8 bytes long, would also fit the
        // default alignment of 4, but a size such as 5 RGB texels would not.
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        const struct {
            unsigned target;
            unsigned wrap;
        } setup[4] = {{GL_TEXTURE_2D, GL_REPEAT}, {GL_TEXTURE_2D, GL_REPEAT}, {GL_TEXTURE_3D, GL_REPEAT}, {GL_TEXTURE_3D, GL_CLAMP_TO_EDGE}};
        // The index is both the texture unit and the place in the sampler list of setConstants:
        // base, bump, fog, light. The bindings stay on their units, so drawing needs no further
        // binds.
        for (int t = 0; t < 4; t++) {
            gl.ActiveTextureARB(GL_TEXTURE0 + unsigned(t));
            gl.BindTexture(setup[t].target, names[t]);
            parameters(setup[t].target, setup[t].wrap);
        }
        gl.ActiveTextureARB(GL_TEXTURE0 + 0);
        gl.TexImage2D(GL_TEXTURE_2D, 0, int(GL_RGB), 16, 16, 0, GL_RGB, GL_UNSIGNED_BYTE, base.data());
        gl.ActiveTextureARB(GL_TEXTURE0 + 1);
        gl.TexImage2D(GL_TEXTURE_2D, 0, int(GL_RGBA), 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, bump.data());
        gl.ActiveTextureARB(GL_TEXTURE0 + 2);
        gl.TexImage3D(GL_TEXTURE_3D, 0, int(GL_LUMINANCE), 8, 8, 8, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, fog.data());
        gl.ActiveTextureARB(GL_TEXTURE0 + 3);
        gl.TexImage3D(GL_TEXTURE_3D, 0, int(GL_LUMINANCE), 8, 8, 8, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, light.data());
    }

    // Sets what the demo sets for pass i (s = 15 i - 5 in the further passes).
    void setConstants(Handle program, int pass) {
        // Must come first, since the glUniform calls act on the program in use.
        gl.UseProgramObjectARB(program);
        // A name the program lacks gives -1, and GL silently ignores a uniform set at -1. That
        // lets the pre-Z program, which has mvp alone, go through the same function.
        auto at = [&](const char* name) { return gl.GetUniformLocationARB(program, name); };
        // A 90-degree perspective looking down -z from the origin, near 10, far 2500 (column-major).
        const float f = 1.0f, aspect = float(WIDTH) / float(HEIGHT), n = 10, fa = 2500;
        const float mvp[16] = {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (fa + n) / (n - fa), -1, 0, 0, 2 * fa * n / (n - fa), 0};
        gl.UniformMatrix4fvARB(at("mvp"), 1, 0, mvp);
        gl.Uniform3fARB(at("camPos"), 0, 0, 0);
        const float scale[3] = {1.0f / 1000, 1.0f / 1000, 1.0f / 800};
        gl.Uniform3fARB(at("shadowScale"), scale[0], scale[1], scale[2]);
        gl.Uniform3fARB(at("shadowBias"), 0.5f, 0.5f, 700.0f / 800);
        const float fogScale = 0.0016f;  // twice the demo's, so the 8^3 test volume repeats along the ray
        gl.Uniform4fARB(at("fogScaleBias"), 0, -0.3f, 0, fogScale);
        if (pass == 0) {
            gl.Uniform3fARB(at("lightPos"), 40, 120, -300);
        } else {
            // s is the number of steps the earlier passes covered: 10 for pass 1 and 10 + 15 = 25
            // for pass 2. The start values are s steps of the fog and shadow scales, so fogStart
            // is 0.016 and then 0.04.
            const float s = float(15 * pass - 5);
            gl.Uniform1fARB(at("fogStart"), fogScale * s);
            gl.Uniform3fARB(at("shadowStart"), s * scale[0], s * scale[1], s * scale[2]);
        }
        const char* samplers[4] = {"Base", "Bump", "Fog", "LightMap"};
        for (int t = 0; t < 4; t++) {
            const int location = at(samplers[t]);
            if (location >= 0) gl.Uniform1iARB(location, t);
        }
    }

    // The wall at z = -600 (facing the camera, filling the view), as the demo's vertex format feeds it.
    void drawWall() {
        gl.Begin(GL_QUADS);
        // At a distance of 600 the view reaches 800 to each side and 600 up and down, so these
        // corners lie outside it and the wall covers the whole frame. The pre-Z test relies on
        // that when it counts leftover pixels.
        const float corners[4][2] = {{-900, -700}, {900, -700}, {900, 700}, {-900, 700}};
        for (const auto& c : corners) {
            // The attributes are set before glVertex3f because that call emits the vertex with the
            // values current at that moment. The coordinates run from about -3.5 to 3.5 across the
            // wall, so the texture repeats some seven times.
            gl.VertexAttrib2fARB(1, c[0] / 256, -c[1] / 256);
            gl.VertexAttrib3fARB(2, 1, 0, 0);
            // Points down because the second texture coordinate above grows as y falls.
            gl.VertexAttrib3fARB(3, 0, -1, 0);
            gl.VertexAttrib3fARB(4, 0, 0, 1);
            gl.Vertex3f(c[0], c[1], -600);
        }
        gl.End();
    }

    std::vector<uint8_t> readFrame() {
        // A row is 64 * 4 = 256 bytes, a multiple of GL's default pack alignment, so the rows
        // arrive without padding.
        std::vector<uint8_t> rgba(size_t(WIDTH) * HEIGHT * 4);
        gl.ReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }

    void clear() {
        // This blue is the marker for untouched pixels in the pre-Z test. Clearing obeys the
        // colour mask, so call it while colour writes are on.
        gl.ClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
};

// Skips every fourth byte, the alpha, and compares the colours alone. The second frame must be at
// least as long as the first.
int largestColourDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int largest = 0;
    for (size_t i = 0; i < a.size(); i++)
        if (i % 4 != 3) largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

TEST_F(DemoShadersScene, LightingLandsExactlyOnThePreZDepth) {
    const Handle depthOnly = build(preZ, nullptr), shade = build(lighting, SINGLE_PASS);
    ASSERT_TRUE(depthOnly && shade);
    clear();
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LESS);
    // With colour writes off, the pre-Z pass leaves the clear blue in place and fills just the
    // depth buffer.
    gl.ColorMask(0, 0, 0, 0);
    setConstants(depthOnly, 0);
    gl.UseProgramObjectARB(depthOnly);
    drawWall();
    gl.ColorMask(1, 1, 1, 1);
    // Stricter than the demo's less-or-equal: only a bit-identical depth passes.
    gl.DepthFunc(GL_EQUAL);
    setConstants(shade, 0);
    drawWall();
    const std::vector<uint8_t> frame = readFrame();
    // A pixel whose depth differs in the lighting pass fails the equal test and keeps the clear
    // colour, so it is counted here.
    int untouched = 0;
    for (size_t i = 0; i < frame.size(); i += 4)
        if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 255) untouched++;
    EXPECT_EQ(untouched, 0) << "pixels where the lighting pass's depth differs from the pre-Z pass's";
}

TEST_F(DemoShadersScene, ThreePassesComposeToTheSinglePassPicture) {
    const Handle single = build(lighting, SINGLE_PASS), first = build(lighting, FIRST_OF_THREE),
                 further = build(lighting, FURTHER_PASS);
    ASSERT_TRUE(single && first && further);
    // The depth test is off in a new context and this test leaves it off, so repeated drawing of
    // the same wall is not rejected.
    clear();
    setConstants(single, 0);
    drawWall();
    const std::vector<uint8_t> reference = readFrame();

    clear();
    setConstants(first, 0);
    drawWall();
    const std::vector<uint8_t> firstOnly = readFrame();
    // Turned on after the first pass, which has to replace the clear colour; blended, it would let
    // the blue into the picture.
    gl.Enable(GL_BLEND);
    // A stored 100 under a source of 20 with alpha 0.5 becomes 20 + 50 = 70. The alpha scales what
    // the earlier passes left, so the passes must run in order.
    gl.BlendFunc(GL_ONE, GL_SRC_ALPHA);  // result = source + destination * source alpha
    for (int pass = 1; pass <= 2; pass++) {
        setConstants(further, pass);
        drawWall();
    }
    gl.Disable(GL_BLEND);
    const std::vector<uint8_t> composed = readFrame();

    // Up to the rounding of the frame buffer between passes; the later passes do matter.
    EXPECT_LE(largestColourDifference(composed, reference), 3);
    // Guards the comparison above: if the further passes added next to nothing, a composition that
    // ignored them would pass as well.
    EXPECT_GE(largestColourDifference(firstOnly, reference), 24);
}

}  // namespace
