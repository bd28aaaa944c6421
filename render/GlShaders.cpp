// GlRenderer: GLSL programs, their reflection, the constant shadows and their upload.
#include "render/GlRenderer.h"

#include "render/Extensions.h"
#include "util/ErrorMessage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

using namespace glp;

namespace {

// Turns GLSL text into linked programs and feeds them their constants. createShader compiles the
// given stages into one program, links it, has its uniforms reflected into a ShaderRecord and
// returns the record's handle, or -1 on failure. Constants then travel in two steps:
// setConstantBytes changes the CPU shadow of the selected shader and marks the uniform dirty, and
// commitConstants uploads the dirty uniforms of the current shader. bindShader has to come before
// that upload, because GL's uniform calls act on the program in use.
const char* const shaderPrelude = "#define saturate(x) clamp(x,0.0,1.0)\n#define lerp mix\n";
constexpr int logSize = 2048;

// The accumulated compile and link log: at most logSize bytes including the terminator.
struct ShaderLog {
    // After every append text[fill] is the terminator and fill is at most logSize - 1, so both
    // methods can carry on writing at text + fill.
    char text[logSize] = {};
    int fill = 0;

    // Cuts a string that doesn't fit: with fill at 2040 the room is 7, so ten characters become
    // seven, fill reaches 2047 and the terminator takes the last byte. A full log accepts nothing
    // more.
    void append(const char* s) {
        const int room = logSize - 1 - fill;
        int n = int(std::strlen(s));
        if (n > room) n = room;
        std::memcpy(text + fill, s, std::size_t(n));
        fill += n;
        text[fill] = '\0';
    }
    // The driver writes straight into the tail of the log. The size it is given counts the
    // terminator, so it is logSize - fill and at least 1, while the length it reports leaves the
    // terminator out.
    void appendInfoLog(GLhandleARB object) {
        GLsizei length = 0;
        glGetInfoLogARB(object, logSize - fill, &length, text + fill);
        // The reported length is clamped before it moves fill, as a value outside the room would
        // put the terminator outside text.
        if (length < 0) length = 0;
        if (length > logSize - 1 - fill) length = logSize - 1 - fill;
        fill += length;
        text[fill] = '\0';
    }
};

// Compiles one stage from the shared strings plus its line directive and text; attaches it when
// it compiled. The error header goes at the log's fill position before the driver's log, followed
// by a line naming the shader file and the stage (where the shader came from a file), so the
// driver's line numbers can be looked up.
bool compileStage(GLhandleARB program, GLenum kind, const char** sources, int count, int firstLine, const char* text,
                  const char* errorHeader, const char* fileName, ShaderLog& log, GLhandleARB& shader) {
    // The longest int, -2147483648, makes 19 bytes with the newline and the terminator, so 32 are
    // enough.
    char lineDirective[32];
    std::snprintf(lineDirective, sizeof lineDirective, "#line %d\n", firstLine);
    // The last two slots are filled anew for each stage, while the leading strings are shared by
    // both. The pointer to the local buffer only has to last until glShaderSourceARB, which copies
    // the strings.
    sources[count - 2] = lineDirective;
    sources[count - 1] = text;
    // Handed back through the reference even when compiling fails, so that createShader can delete
    // the object.
    shader = glCreateShaderObjectARB(kind);
    glShaderSourceARB(shader, count, sources, nullptr);
    glCompileShaderARB(shader);
    GLint compiled = 0;
    glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
    if (compiled) {
        glAttachObjectARB(program, shader);
    } else {
        log.append(errorHeader);
        if (fileName != nullptr) {
            log.append("in \"");
            log.append(fileName);
            log.append(kind == GL_VERTEX_SHADER_ARB ? "\", vertex stage (lines as in the file):\n"
                                                     : "\", fragment stage (lines as in the file):\n");
        }
    }
    // Also runs after a successful compile, so a stage's warnings are in the log if a later step
    // fails and shows it.
    log.appendInfoLog(shader);
    return compiled != 0;
}

// A range test is enough because the ARB sampler enums are consecutive from the first to the last
// named here.
bool isSamplerType(GLenum type) { return type >= GL_SAMPLER_1D_ARB && type <= GL_SAMPLER_2D_RECT_SHADOW_ARB; }

// The OpenGL 2.0 entry points reflection uses, with the ARB forms on a context below 2.0.
void useProgram(GLhandleARB program) {
    if (glUseProgram != nullptr)
        glUseProgram(program);
    else
        glUseProgramObjectARB(program);
}
void getActiveUniform(GLhandleARB program, GLuint index, GLsizei bufSize, GLsizei* length, GLint* size, GLenum* type,
                      GLchar* name) {
    if (glGetActiveUniform != nullptr)
        glGetActiveUniform(program, index, bufSize, length, size, type, name);
    else
        glGetActiveUniformARB(program, index, bufSize, length, size, type, name);
}
GLint getUniformLocation(GLhandleARB program, const char* name) {
    return glGetUniformLocation != nullptr ? glGetUniformLocation(program, name) : glGetUniformLocationARB(program, name);
}
void setUniform1i(GLint location, GLint value) {
    if (glUniform1i != nullptr)
        glUniform1i(location, value);
    else
        glUniform1iARB(location, value);
}

// The queries of reflectProgram, with the ARB forms on a context below 2.0.
const ProgramQueries programQueries = {
    [](unsigned program, int& uniforms, int& longestName) {
        // The longest name as GL reports it includes the terminator.
        glGetObjectParameterivARB(program, GL_OBJECT_ACTIVE_UNIFORMS_ARB, &uniforms);
        glGetObjectParameterivARB(program, GL_OBJECT_ACTIVE_UNIFORM_MAX_LENGTH_ARB, &longestName);
    },
    [](unsigned program, unsigned index, int bufferSize, int* size, unsigned* type, char* name) {
        GLsizei length = 0;
        getActiveUniform(program, index, bufferSize, &length, size, type, name);
    },
    [](unsigned program, const char* name) { return int(getUniformLocation(program, name)); },
    [](int location, int unit) { setUniform1i(location, unit); },
    [](unsigned type) { return isSamplerType(type); },
    [](unsigned type) { return GlRenderer::glslTypeToConstantType(type); },
};

// The built-ins through which a program reads the current colour or the fixed-function matrices.
bool namesFixedFunctionState(const char* text) {
    // These are searched as substrings, so "gl_ModelView" also finds gl_ModelViewProjectionMatrix.
    // A name inside a GLSL comment counts as well, which makes the answer "may read" rather than
    // "does read".
    static const char* const names[] = {"gl_Color", "gl_ModelView", "gl_Projection", "gl_NormalMatrix",
                                        "gl_TextureMatrix", "ftransform"};
    for (const char* name : names)
        if (std::strstr(text, name) != nullptr) return true;
    return false;
}

}  // namespace

// Gives -1 for every type not listed, samplers among them; those are recognised by isSamplerType
// instead.
int GlRenderer::glslTypeToConstantType(unsigned glType) {
    switch (glType) {
    case GL_FLOAT: return CONST_FLOAT;
    case GL_FLOAT_VEC2_ARB: return CONST_VEC2;
    case GL_FLOAT_VEC3_ARB: return CONST_VEC3;
    case GL_FLOAT_VEC4_ARB: return CONST_VEC4;
    case GL_INT: return CONST_INT;
    case GL_INT_VEC2_ARB: return CONST_IVEC2;
    case GL_INT_VEC3_ARB: return CONST_IVEC3;
    case GL_INT_VEC4_ARB: return CONST_IVEC4;
    case GL_BOOL_ARB: return CONST_BOOL;
    case GL_BOOL_VEC2_ARB: return CONST_BVEC2;
    case GL_BOOL_VEC3_ARB: return CONST_BVEC3;
    case GL_BOOL_VEC4_ARB: return CONST_BVEC4;
    case GL_FLOAT_MAT2_ARB: return CONST_MAT2;
    case GL_FLOAT_MAT3_ARB: return CONST_MAT3;
    case GL_FLOAT_MAT4_ARB: return CONST_MAT4;
    default: return -1;
    }
}

// Geometry text is refused and the line number that belongs to it is ignored. One of the two other
// stages may be missing, but not both. The attribute names are indexed by location, and a null
// entry leaves that location unnamed.
ShaderHandle GlRenderer::createShader(const char* vertexText, const char* geometryText, const char* fragmentText,
                                      int vertexLine, int, int fragmentLine, const char* header, const char* defines,
                                      const char* fileName, const char* const* attribNames, int attribCount) {
    if (!(GL_ARB_shader_objects_supported && GL_ARB_shading_language_100_supported &&
          GL_ARB_fragment_shader_supported && GL_ARB_vertex_shader_supported))
        return -1;
    if (vertexText == nullptr && fragmentText == nullptr) return -1;
    if (geometryText != nullptr) return -1;

    // Five slots cover the fullest case: prelude, defines, header, line directive and stage text.
    // Without defines and header the count is 3, and compileStage still finds its two slots at the
    // end.
    const char* sources[5];
    int count = 0;
    sources[count++] = shaderPrelude;
    if (defines != nullptr) sources[count++] = defines;
    if (header != nullptr) sources[count++] = header;
    count += 2;  // the line directive and the stage text

    // Zeroed, so a stage that was not given keeps handle 0 and is skipped when a failed program is
    // discarded.
    ShaderRecord record{};
    for (const char* text : {defines, header, vertexText, fragmentText})
        if (text != nullptr && namesFixedFunctionState(text)) record.readsFixedFunctionState = true;
    record.program = glCreateProgramObjectARB();
    ShaderLog log;
    bool vertexOk = true, fragmentOk = true;
    if (vertexText != nullptr)
        vertexOk = compileStage(record.program, GL_VERTEX_SHADER_ARB, sources, count, vertexLine, vertexText,
                                "Vertex shader error:\n", fileName, log, record.vertexShader);
    if (fragmentText != nullptr)
        fragmentOk = compileStage(record.program, GL_FRAGMENT_SHADER_ARB, sources, count, fragmentLine, fragmentText,
                                  "Fragment shader error:\n", fileName, log, record.fragmentShader);

    // The objects of a failed program are deleted at once; nothing would ever use them.
    auto discard = [&record]() {
        if (record.vertexShader != 0) glDeleteObjectARB(record.vertexShader);
        if (record.fragmentShader != 0) glDeleteObjectARB(record.fragmentShader);
        glDeleteObjectARB(record.program);
    };
    // Tested only after both stages were compiled, so one message can carry the errors of both.
    if (!vertexOk || !fragmentOk) {
        showErrorMessage(log.text);
        discard();
        return -1;
    }

    // Attribute locations take effect at the next link, so they have to be bound before it.
    for (int i = 0; i < attribCount; ++i)
        if (attribNames[i] != nullptr) glBindAttribLocationARB(record.program, GLuint(i), attribNames[i]);
    glLinkProgramARB(record.program);
    GLint linked = 0;
    glGetObjectParameterivARB(record.program, GL_OBJECT_LINK_STATUS_ARB, &linked);
    if (!linked && fileName != nullptr) {
        log.append("Link error in \"");
        log.append(fileName);
        log.append("\":\n");
    }
    log.appendInfoLog(record.program);
    if (!linked) {
        showErrorMessage(log.text);
        discard();
        return -1;
    }

    // Setting a sampler's unit acts on the program in use, so the new program is made current for
    // the reflection. The earlier one, or 0 for none, is put back afterwards, which keeps
    // currentShader true.
    const GLhandleARB previous = currentShader >= 0 ? shaders[currentShader].program : 0;
    useProgram(record.program);
    reflectProgram(record, programQueries);
    useProgram(previous);
    return shaders.append(record);
}

// A handle of -1 goes back to fixed-function processing. No constants are sent here; dirty ones
// wait for commitConstants.
void GlRenderer::bindShader(ShaderHandle s) {
    if (s == currentShader) return;
    RENDERER_CHECK_HANDLE(shaders, s);
    glUseProgramObjectARB(s == -1 ? 0 : shaders[s].program);
    currentShader = s;
}

// Writes to selectedShader, not to the shader GL has in use, and makes no GL call. A name the
// program doesn't have is ignored, so callers may set constants that a shader variant lacks.
void GlRenderer::setConstantBytes(const char* name, const void* data, int byteSize) {
    RENDERER_CHECK(shaders.contains(selectedShader));
    if (!shaders.contains(selectedShader)) return;
    ShaderRecord& r = shaders[selectedShader];
    const int i = findByName(r.uniforms, r.uniformCount, name);
    if (i < 0) return;
    Uniform& u = r.uniforms[i];
    // The shadow covers the whole array: a type size of 16 with arraySize 4 gives 64 bytes. A
    // shorter write replaces only the leading bytes and leaves the rest as they were.
    const int shadowSize = constantTypeSize[u.type] * u.arraySize;
    RENDERER_CHECK(byteSize <= shadowSize);
    if (byteSize > shadowSize) byteSize = shadowSize;  // never write past the shadow
    // Equal bytes leave the dirty flag as it is, so an earlier change that is still waiting is not
    // lost.
    if (std::memcmp(u.data, data, std::size_t(byteSize)) == 0) return;
    std::memcpy(u.data, data, std::size_t(byteSize));
    u.dirty = true;
}

// Has to run after the constants are set and before the draw that reads them. Constants of other
// shaders stay dirty until those shaders are current.
void GlRenderer::commitConstants() {
    if (currentShader == -1) return;
    ShaderRecord& r = shaders[currentShader];
    for (int i = 0; i < r.uniformCount; ++i) {
        Uniform& u = r.uniforms[i];
        if (!u.dirty) continue;
        const UniformUpload& upload = uniformUpload[u.type];
        // The tests rely on the order of the constant types: floats first, then ints and bools,
        // then matrices. Bools go through the int calls. GL_TRUE makes GL transpose, so matrices
        // lie row by row in the shadow.
        if (u.type >= CONST_MAT2)
            upload.matrices(u.location, u.arraySize, GL_TRUE, reinterpret_cast<const GLfloat*>(u.data));
        else if (u.type >= CONST_INT)
            upload.ints(u.location, u.arraySize, reinterpret_cast<const GLint*>(u.data));
        else
            upload.floats(u.location, u.arraySize, reinterpret_cast<const GLfloat*>(u.data));
        // The upload sent the entire array, however few bytes had changed, so one flag per uniform
        // is enough.
        u.dirty = false;
    }
}
