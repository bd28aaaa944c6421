// GlesRenderer: textures with their ES upload formats, sampler states and texture units; shader
// programs from translated text, their reflection and constants; vertex formats, buffers and the
// attribute arrays.
#include "render/GlesEntryPoints.h"
#include "render/GlesRenderer.h"
#include "render/GlslTranslation.h"

#include "image/ImageOperations.h"
#include "util/ErrorMessage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace gles;

namespace {

// These S3TC and anisotropy values come from extensions, not core ES 3.0, so they are defined here
// and may be passed to GL only where the context offers the extension. The DXT1 value is the RGB
// variant, so such a texture samples with alpha 1.
constexpr GLenum COMPRESSED_RGB_S3TC_DXT1 = 0x83F0;
constexpr GLenum COMPRESSED_RGBA_S3TC_DXT3 = 0x83F2;
constexpr GLenum COMPRESSED_RGBA_S3TC_DXT5 = 0x83F3;
constexpr GLenum TEXTURE_MAX_ANISOTROPY = 0x84FE;

// The three arguments glTexImage2D needs to describe the pixels. For compressed blocks only
// internalFormat counts, and the other two stay 0.
struct UploadFormat {
    GLenum internalFormat, externalFormat, type;
    bool compressed;
};

// Brings the image into a form ES uploads as it stands (see GlesRenderer.h) and names it; false
// when the conversion failed (no memory).
bool prepareUpload(Image& image, unsigned flags, bool s3tc, GLenum target, UploadFormat& f) {
    // The steps below run in a fixed order, each testing the format the previous one left: blocks
    // are decoded, packed texels expanded, odd float and 16-bit formats widened, one- and
    // two-channel bytes spread to RGBA8. Only then does the switch name the GL format. A false
    // return can leave the image partly converted, so callers pass a copy whenever a step may
    // apply.
    const int format = image.format;
    if (format == DXT1 || format == DXT3 || format == DXT5) {
        // Volume textures are decoded even when S3TC is available, as uploadLevels has a
        // compressed path only for 2D and cube targets.
        if (s3tc && target != GL_TEXTURE_3D) {
            f = {format == DXT1 ? COMPRESSED_RGB_S3TC_DXT1 : format == DXT3 ? COMPRESSED_RGBA_S3TC_DXT3
                                                                              : COMPRESSED_RGBA_S3TC_DXT5,
                 0, 0, true};
            return true;
        }
        if (!decompressBlocks(image)) return false;
    } else if (format == ATI1N || format == ATI2N) {
        if (!decompressBlocks(image)) return false;
    }
    if (image.format == RGBA4 && !expandPacked(image)) return false;
    if (image.format == RGBE8 || image.format == R16 || image.format == RG16 || image.format == RGB16 ||
        image.format == RGBA16 || image.format == R16F || image.format == RG16F || image.format == R32F ||
        image.format == RG32F) {
        // Formats with three colour channels become RGB32F, the rest RGBA32F. An R16F image, for
        // example, becomes RGBA32F here and is then named GL_RGBA16F with GL_FLOAT data by the
        // switch, so GL narrows it to 16 bits during the upload.
        if (!image.convertTo(image.format == RGBE8 || image.format == RGB16 ? RGB32F : RGBA32F)) return false;
    }
    if (image.format == R8 || image.format == RG8) {
        // Intensity (i, i, i, i) and luminance-alpha (l, l, l, a), as the desktop path samples them.
        const bool intensity = image.format == R8;
        // The count spans all mip levels, so one pass converts the whole chain and the level
        // layout carries over to the new block.
        const int64_t pixels = image.texelCount(0, image.levelCount);
        uint8* rgba = allocateImageBlock(pixels * 4);
        if (rgba == nullptr) return false;
        const uint8* in = image.pixels;
        for (int64_t i = 0; i < pixels; ++i) {
            // An R8 texel of 200 becomes (200, 200, 200, 200); an RG8 texel of (200, 50) becomes
            // (200, 200, 200, 50).
            const uint8 l = intensity ? in[i] : in[2 * i];
            const uint8 a = intensity ? in[i] : in[2 * i + 1];
            rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = l;
            rgba[4 * i + 3] = a;
        }
        // The new block replaces the old pixels only after the loop, because the loop still reads
        // them through in.
        image.assign(rgba, RGBA8, image.width, image.height, image.depth, image.levelCount, true);
    }
    // 32-bit float colours are kept as 16-bit whatever the flags say: ES filters no 32-bit floats.
    (void)flags;
    switch (image.format) {
    case RGB8: f = {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, false}; return true;
    case RGBA8: f = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false}; return true;
    case RGB16F: f = {GL_RGB16F, GL_RGB, GL_HALF_FLOAT, false}; return true;
    case RGBA16F: f = {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, false}; return true;
    // The data stays 32-bit in memory while the texture is 16-bit: ES 3.0 accepts GL_FLOAT input
    // for the half-float internal formats and converts it itself.
    case RGB32F: f = {GL_RGB16F, GL_RGB, GL_FLOAT, false}; return true;
    case RGBA32F: f = {GL_RGBA16F, GL_RGBA, GL_FLOAT, false}; return true;
    case RGB565: f = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false}; return true;
    case RGB10A2: f = {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, false}; return true;
    // Whatever is still in another format here has no ES form; createTexture turns this false into
    // its error message.
    default: return false;
    }
}

// The order matters: uploadLevels walks this table while it steps through the image's faces, so it
// must match the order in which they are stored.
const GLenum cubeFaces[6] = {GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_X,
                             GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
                             GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z};

// ES has no 1D textures: an image one row high is a 2D texture.
GLenum imageTarget(const Image& image) {
    // A depth of 0 is the mark of a cube map, so this test has to come before the one for volumes;
    // a depth of 1 is a plain 2D image.
    if (image.depth == 0) return GL_TEXTURE_CUBE_MAP;
    return image.depth > 1 ? GL_TEXTURE_3D : GL_TEXTURE_2D;
}

// Fills the texture currently bound to target, level by level, until the image has no data for the
// next level. The format must come from prepareUpload for this same image, since GL reads the
// bytes as f describes them.
void uploadLevels(const Image& image, GLenum target, const UploadFormat& f) {
    for (int level = 0; image.levelData(level) != nullptr; ++level) {
        const uint8* data = image.levelData(level);
        const int w = image.levelWidth(level), h = image.levelHeight(level), d = image.levelDepth(level);
        const GLsizei size = GLsizei(image.byteSize(level, 1));
        if (target == GL_TEXTURE_CUBE_MAP) {
            // The six faces of a level lie one after another and are equally large. A 4x4 RGBA8
            // cube level has 384 bytes, so each face takes 64 and data moves on by 64 after each
            // upload.
            const GLsizei faceSize = size / 6;
            for (GLenum face : cubeFaces) {
                if (f.compressed)
                    glCompressedTexImage2D(face, level, f.internalFormat, w, h, 0, faceSize, data);
                else
                    glTexImage2D(face, level, GLint(f.internalFormat), w, h, 0, f.externalFormat, f.type, data);
                data += faceSize;
            }
        } else if (target == GL_TEXTURE_3D) {
            glTexImage3D(target, level, GLint(f.internalFormat), w, h, d, 0, f.externalFormat, f.type, data);
        } else if (f.compressed) {
            glCompressedTexImage2D(target, level, f.internalFormat, w, h, 0, size, data);
        } else {
            glTexImage2D(target, level, GLint(f.internalFormat), w, h, 0, f.externalFormat, f.type, data);
        }
    }
}

// Sets the parameters on the texture object bound to target on the active unit, so the texture
// must be bound first. The state lives in the texture, which is why binding a texture for a draw
// sends no sampler state.
void applySampler(GLenum target, const SamplerStateRecord& s, bool anisotropic) {
    glTexParameteri(target, GL_TEXTURE_WRAP_S, s.wrapS);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, s.wrapT);
    if (target == GL_TEXTURE_3D) glTexParameteri(target, GL_TEXTURE_WRAP_R, s.wrapR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, s.magFilter);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, s.minFilter);
    // The anisotropy parameter is an extension's, and a context without it would raise
    // GL_INVALID_ENUM, hence the caller's flag.
    if (s.maxAnisotropy > 1 && target == GL_TEXTURE_2D && anisotropic)
        glTexParameteri(target, TEXTURE_MAX_ANISOTROPY, s.maxAnisotropy);
}

// ---- shaders

const char* const shaderPrelude = "#define saturate(x) clamp(x,0.0,1.0)\n#define lerp mix\n";
constexpr int logSize = 2048;

// Collects the messages of both compiles and the link, cut to 2047 characters. Text added after
// the limit is reached is dropped, so the earliest errors are the ones kept.
struct ShaderLog {
    std::string text;
    void append(const char* s) {
        text += s;
        if (text.size() > logSize - 1) text.resize(logSize - 1);
    }
};

bool isSamplerType(GLenum type) {
    switch (type) {
    case GL_SAMPLER_2D: case GL_SAMPLER_3D: case GL_SAMPLER_CUBE: case GL_SAMPLER_2D_SHADOW:
    case GL_SAMPLER_2D_ARRAY: case GL_SAMPLER_2D_ARRAY_SHADOW: case GL_SAMPLER_CUBE_SHADOW:
    case GL_INT_SAMPLER_2D: case GL_INT_SAMPLER_3D: case GL_INT_SAMPLER_CUBE: case GL_INT_SAMPLER_2D_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_2D: case GL_UNSIGNED_INT_SAMPLER_3D: case GL_UNSIGNED_INT_SAMPLER_CUBE:
    case GL_UNSIGNED_INT_SAMPLER_2D_ARRAY:
        return true;
    default: return false;
    }
}

// Maps a reflected uniform type to the renderer's constant type, which later picks the glUniform
// call in uploadConstants. Types without a counterpart, such as unsigned integers and non-square
// matrices, give -1.
int esTypeToConstantType(GLenum type) {
    switch (type) {
    case GL_FLOAT: return CONST_FLOAT;
    case GL_FLOAT_VEC2: return CONST_VEC2;
    case GL_FLOAT_VEC3: return CONST_VEC3;
    case GL_FLOAT_VEC4: return CONST_VEC4;
    case GL_INT: return CONST_INT;
    case GL_INT_VEC2: return CONST_IVEC2;
    case GL_INT_VEC3: return CONST_IVEC3;
    case GL_INT_VEC4: return CONST_IVEC4;
    case GL_BOOL: return CONST_BOOL;
    case GL_BOOL_VEC2: return CONST_BVEC2;
    case GL_BOOL_VEC3: return CONST_BVEC3;
    case GL_BOOL_VEC4: return CONST_BVEC4;
    case GL_FLOAT_MAT2: return CONST_MAT2;
    case GL_FLOAT_MAT3: return CONST_MAT3;
    case GL_FLOAT_MAT4: return CONST_MAT4;
    default: return -1;
    }
}

// Compiles one stage: the ES header of what the translated text uses, the prelude, defines,
// header, a line directive and the stage text.
GLuint compileStage(GLenum kind, GlslStage stage, const char* defines, const char* header, int firstLine,
                    const char* text, const char* errorHeader, ShaderLog& log) {
    // Each translation adds to this set what its text uses, and glslEsHeader turns the total into
    // declarations. All three texts must therefore be translated before the preamble is built,
    // even though the preamble goes first in the source.
    unsigned used = 0;
    const std::string definesEs = defines != nullptr ? translateGlslToEs(defines, stage, used) : std::string();
    const std::string headerEs = header != nullptr ? translateGlslToEs(header, stage, used) : std::string();
    const std::string textEs = translateGlslToEs(text, stage, used);
    const std::string preamble = glslEsHeader(stage, used) + shaderPrelude;
    // Restarts the line count just before the stage text, so the compiler's messages refer to
    // lines of the caller's text and not to the preamble, defines and header in front of it.
    const std::string line = "#line " + std::to_string(firstLine) + "\n";
    const char* sources[] = {preamble.c_str(), definesEs.c_str(), headerEs.c_str(), line.c_str(), textEs.c_str()};
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 5, sources, nullptr);
    glCompileShader(shader);
    GLint compiled = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    char info[logSize] = {};
    GLsizei length = 0;
    glGetShaderInfoLog(shader, logSize - 1, &length, info);
    if (!compiled) log.append(errorHeader);
    // The compiler's text is logged on success too, so warnings of a good stage appear beside the
    // errors if the other stage or the link fails.
    log.append(info);
    if (!compiled) {
        glDeleteShader(shader);
        // 0 is never a valid shader name, so buildProgram takes it as the sign of failure; the
        // failed object is already deleted.
        return 0;
    }
    return shader;
}

// The queries of reflectProgram.
const ProgramQueries programQueries = {
    [](unsigned program, int& uniforms, int& longestName) {
        glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &uniforms);
        // GL counts the terminating zero in this length, so a buffer of this size holds the
        // longest name.
        glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longestName);
    },
    [](unsigned program, unsigned index, int bufferSize, int* size, unsigned* type, char* name) {
        GLsizei length = 0;
        glGetActiveUniform(program, index, bufferSize, &length, size, type, name);
    },
    [](unsigned program, const char* name) { return int(glGetUniformLocation(program, name)); },
    [](int location, int unit) { glUniform1i(location, unit); },
    [](unsigned type) { return isSamplerType(type); },
    [](unsigned type) { return esTypeToConstantType(type); },
};

}  // namespace

// ---- textures

void GlesRenderer::restoreUnitBinding(unsigned target) {
    // Creating a texture binds it on whichever unit is active, behind the cache's back. This puts
    // back what sentTextures records for that unit. The cache holds one texture per unit, so if
    // that texture belongs to another target, the target just used goes back to 0 and the recorded
    // binding was never disturbed.
    const TextureHandle c = sentTextures[activeTextureUnit];
    const bool sentHere = c >= 0 && textures[c].target == target;
    glBindTexture(target, sentHere ? textures[c].glName : 0);
}

TextureHandle GlesRenderer::createTexture(Image& image, SamplerHandle sampler, unsigned flags) {
    RENDERER_CHECK(samplerStates.contains(sampler));
    const GLenum target = imageTarget(image);
    // The caller's image stays as it is; a conversion works on a copy.
    Image converted;
    const Image* source = &image;
    UploadFormat f{};
    {
        // These are exactly the formats prepareUpload names without touching the pixels, which is
        // why its result needs no check below and the caller's image can be passed directly. The
        // two lists must stay in step: a format listed here that prepareUpload converts would
        // change the caller's image.
        const bool asIs = (image.format == RGB8 || image.format == RGBA8 || image.format == RGB16F ||
                           image.format == RGBA16F || image.format == RGB32F || image.format == RGBA32F ||
                           image.format == RGB565 || image.format == RGB10A2 ||
                           (s3tcSupported && target != GL_TEXTURE_3D &&
                            (image.format == DXT1 || image.format == DXT3 || image.format == DXT5)));
        if (asIs) {
            prepareUpload(image, flags, s3tcSupported, target, f);
        } else {
            converted.assign(image.pixels, image.format, image.width, image.height, image.depth, image.levelCount,
                             false);
            if (converted.pixels == nullptr || !prepareUpload(converted, flags, s3tcSupported, target, f)) {
                char message[256];
                std::snprintf(message, sizeof message, "Couldn't upload a %dx%d %s texture: no OpenGL ES form for it",
                              image.width, image.height,
                              imageFormatName(image.format) ? imageFormatName(image.format) : "unknown");
                showErrorMessage(message);
                return -1;
            }
            // The copy must live until uploadLevels has run, so it is declared outside this block.
            source = &converted;
        }
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    applySampler(target, samplerStates[sampler], maxAnisotropy > 1);
    uploadLevels(*source, target, f);
    restoreUnitBinding(target);
    // The record keeps the format of the caller's image, not the one it was converted to for the
    // upload.
    return textures.append(TextureRecord{name, target, image.format, 0, 0, 0, sampler});
}

TextureHandle GlesRenderer::createRenderTarget(int width, int height, ImageFormat format, SamplerHandle sampler,
                                               unsigned flags) {
    // GL cannot render into compressed blocks, so this is refused before any GL object is created.
    if (isCompressedFormat(format)) return -1;
    RENDERER_CHECK(samplerStates.contains(sampler));
    const GLenum target = (flags & TEX_CUBEMAP) ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    applySampler(target, samplerStates[sampler], maxAnisotropy > 1);
    const TextureHandle handle = textures.append(TextureRecord{name, target, format, flags, width, height, sampler});
    // Renderable ES formats: 8-bit colours as RGBA8, float ones as RGBA16F.
    const bool floating = format >= R16F && format <= RGBE8;
    const GLenum internal = floating ? GL_RGBA16F : GL_RGBA8;
    const GLenum type = floating ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE;
    if (flags & TEX_CUBEMAP) {
        // A null pointer allocates storage without filling it, so the contents are undefined until
        // something is drawn or cleared there.
        for (GLenum face : cubeFaces) glTexImage2D(face, 0, GLint(internal), width, height, 0, GL_RGBA, type, nullptr);
    } else {
        glTexImage2D(target, 0, GLint(internal), width, height, 0, GL_RGBA, type, nullptr);
    }
    restoreUnitBinding(target);
    return handle;
}

// Depth targets are renderbuffers, which can be attached to a framebuffer but not sampled.
// Requests above 16 bits get 24, so 32 gives 24 as well. No texture unit is touched, hence no
// restoreUnitBinding.
TextureHandle GlesRenderer::createDepthTarget(int width, int height, int depthBits) {
    GLuint name = 0;
    glGenRenderbuffers(1, &name);
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    glRenderbufferStorage(GL_RENDERBUFFER, depthBits > 16 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return textures.append(TextureRecord{name, GL_RENDERBUFFER, depthBits, 0, width, height, 0});
}

void GlesRenderer::releaseTexture(TextureHandle handle) {
    RENDERER_CHECK(textures.contains(handle));
    TextureRecord& r = textures[handle];
    // A target of 0 marks a released record, so releasing the same handle again does nothing.
    if (r.target == 0) return;
    if (r.target == GL_RENDERBUFFER) {
        glDeleteRenderbuffers(1, &r.glName);
    } else {
        for (int unit = 0; unit < MAX_TEXTURE_UNITS; ++unit) {
            // Deleting a texture makes GL drop it from the units it is bound to, so both caches
            // must forget it. A handle left in currentTextures would fail the check in
            // sendSampledUnit, and one left in sentTextures would claim a binding GL no longer
            // has.
            if (currentTextures[unit] == handle) currentTextures[unit] = -1;
            if (sentTextures[unit] == handle) sentTextures[unit] = -1;
        }
        glDeleteTextures(1, &r.glName);
    }
    r.target = 0;
}

// Every ES draw runs a program, which reads only the units of its samplers; a unit going to none
// keeps its binding (nothing reads it), so showing the texture again costs nothing.
void GlesRenderer::sendSampledUnit(int unit) {
    const TextureHandle t = currentTextures[unit];
    if (t == -1 || sentTextures[unit] == t) return;
    RENDERER_CHECK(textures[t].target != 0);
    // glBindTexture acts on the active unit, so the switch has to come first. activeTextureUnit
    // follows it because restoreUnitBinding relies on knowing which unit is active.
    if (activeTextureUnit != unit) {
        glActiveTexture(GL_TEXTURE0 + GLenum(unit));
        activeTextureUnit = unit;
    }
    glBindTexture(textures[t].target, textures[t].glName);
    sentTextures[unit] = t;
}

void GlesRenderer::sendTexturesForDraw(const ShaderRecord* program) {
    if (program == nullptr) return;
    // Samplers are taken to occupy units 0 to samplerCount - 1; the limit keeps the loop inside
    // the per-unit arrays.
    const int units = std::min(program->samplerCount, MAX_TEXTURE_UNITS);
    for (int unit = 0; unit < units; ++unit) sendSampledUnit(unit);
}

// ---- shaders

ShaderHandle GlesRenderer::createShader(const char* vertexText, const char* geometryText, const char* fragmentText,
                                        int vertexLine, int, int fragmentLine, const char* header, const char* defines,
                                        const char*, const char* const* attribNames, int attribCount) {
    // One missing stage is allowed, as buildProgram supplies a default, but not both. A geometry
    // stage is refused because ES 3.0 has none. Each failure returns -1 with nothing added to the
    // shader table.
    if (vertexText == nullptr && fragmentText == nullptr) return -1;
    if (geometryText != nullptr) return -1;
    // Zeroed so that the clean-up in buildProgram can tell which GL objects exist.
    ShaderRecord record{};
    if (!buildProgram(record, vertexText, fragmentText, vertexLine, fragmentLine, header, defines, attribNames,
                      attribCount))
        return -1;
    return shaders.append(record);
}

bool GlesRenderer::buildProgram(ShaderRecord& record, const char* vertexText, const char* fragmentText,
                                int vertexLine, int fragmentLine, const char* header, const char* defines,
                                const char* const* attribNames, int attribCount) {
    // ES links no program without both stages: a missing one is the fixed-function stage's
    // equivalent (the position transformed by the 2D matrix, or the colour).
    static const char* const defaultVertex = "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n";
    static const char* const defaultFragment = "void main() { gl_FragColor = gl_Color; }\n";

    // Both stages are compiled before either result is tested, so a single message can show the
    // errors of both.
    ShaderLog log;
    record.vertexShader = compileStage(GL_VERTEX_SHADER, GlslStage::Vertex, defines, header,
                                       vertexText ? vertexLine : 0, vertexText ? vertexText : defaultVertex,
                                       "Vertex shader error:\n", log);
    record.fragmentShader = compileStage(GL_FRAGMENT_SHADER, GlslStage::Fragment, defines, header,
                                         fragmentText ? fragmentLine : 0, fragmentText ? fragmentText : defaultFragment,
                                         "Fragment shader error:\n", log);
    // Deletes whatever has been created so far. Names still 0 are skipped, which lets the compile
    // failure and the link failure share it.
    auto discard = [&record]() {
        if (record.vertexShader != 0) glDeleteShader(record.vertexShader);
        if (record.fragmentShader != 0) glDeleteShader(record.fragmentShader);
        if (record.program != 0) glDeleteProgram(record.program);
    };
    if (record.vertexShader == 0 || record.fragmentShader == 0) {
        showErrorMessage(log.text.c_str());
        discard();
        return false;
    }
    record.program = glCreateProgram();
    glAttachShader(record.program, record.vertexShader);
    glAttachShader(record.program, record.fragmentShader);
    // Attribute locations take effect only at the link, so they must all be bound before it. The
    // caller's names follow the built-in ones, and for a name in both sets the later binding wins.
    // A null entry in attribNames leaves its index unassigned.
    for (const GlslEsAttribute& a : glslEsAttributes) glBindAttribLocation(record.program, a.location, a.name);
    for (int i = 0; i < attribCount; ++i)
        if (attribNames[i] != nullptr) glBindAttribLocation(record.program, GLuint(i), attribNames[i]);
    glLinkProgram(record.program);
    GLint linked = 0;
    glGetProgramiv(record.program, GL_LINK_STATUS, &linked);
    {
        char info[logSize] = {};
        GLsizei length = 0;
        glGetProgramInfoLog(record.program, logSize - 1, &length, info);
        log.append(info);
    }
    if (!linked) {
        showErrorMessage(log.text.c_str());
        discard();
        return false;
    }

    // reflectProgram assigns sampler units through glUniform1i, which writes to the program in
    // use, so the new one must be current. Afterwards the program recorded in sentProgram is made
    // current again; otherwise bindShader could skip a switch that is needed.
    glUseProgram(record.program);
    reflectProgram(record, programQueries);
    glUseProgram(sentProgram);
    return true;
}

void GlesRenderer::bindShader(ShaderHandle s) {
    RENDERER_CHECK_HANDLE(shaders, s);
    currentShader = s;
    // A fixed-function draw picks its built-in program itself.
    if (s == -1 || shaders[s].program == sentProgram) return;
    glUseProgram(shaders[s].program);
    sentProgram = shaders[s].program;
}

void GlesRenderer::setConstantBytes(const char* name, const void* data, int byteSize) {
    // Writes go to the selected shader, which need not be the current one: they only change the
    // CPU copy, and GL sees them once that shader is current and its constants are committed.
    RENDERER_CHECK(shaders.contains(selectedShader));
    if (!shaders.contains(selectedShader)) return;
    setUniformBytes(shaders[selectedShader], name, data, byteSize);
}

void GlesRenderer::setUniformBytes(ShaderRecord& r, const char* name, const void* data, int byteSize) {
    const int i = findByName(r.uniforms, r.uniformCount, name);
    // An unknown name is ignored, since GLSL compilers drop uniforms the program doesn't use and
    // callers may still set them.
    if (i < 0) return;
    Uniform& u = r.uniforms[i];
    const int shadowSize = constantTypeSize[u.type] * u.arraySize;
    RENDERER_CHECK(byteSize <= shadowSize);
    // Fewer bytes than the constant holds are fine and change only its start. For a vec4 array of
    // 10 (160 bytes), passing 64 replaces the first four elements; the whole array is uploaded
    // later.
    if (byteSize > shadowSize) byteSize = shadowSize;
    // Bytes equal to the copy leave the dirty flag as it is, so setting the same value again costs
    // no GL call and doesn't cancel an upload still pending.
    if (std::memcmp(u.data, data, std::size_t(byteSize)) == 0) return;
    std::memcpy(u.data, data, std::size_t(byteSize));
    u.dirty = true;
}

// Uploads the dirty constants of the current shader, which GL uses.
void GlesRenderer::commitConstants() {
    if (currentShader != -1) uploadConstants(shaders[currentShader]);
}

// The glUniform calls write to the program in use, so r's program must be current when this runs.
// Each flag is cleared as its value is sent, so a second call without changes sends nothing.
void GlesRenderer::uploadConstants(ShaderRecord& r) {
    for (int i = 0; i < r.uniformCount; ++i) {
        Uniform& u = r.uniforms[i];
        if (!u.dirty) continue;
        const GLfloat* floats = reinterpret_cast<const GLfloat*>(u.data);
        const GLint* ints = reinterpret_cast<const GLint*>(u.data);
        switch (u.type) {
        case CONST_FLOAT: glUniform1fv(u.location, u.arraySize, floats); break;
        case CONST_VEC2: glUniform2fv(u.location, u.arraySize, floats); break;
        case CONST_VEC3: glUniform3fv(u.location, u.arraySize, floats); break;
        case CONST_VEC4: glUniform4fv(u.location, u.arraySize, floats); break;
        case CONST_INT: case CONST_BOOL: glUniform1iv(u.location, u.arraySize, ints); break;
        case CONST_IVEC2: case CONST_BVEC2: glUniform2iv(u.location, u.arraySize, ints); break;
        case CONST_IVEC3: case CONST_BVEC3: glUniform3iv(u.location, u.arraySize, ints); break;
        case CONST_IVEC4: case CONST_BVEC4: glUniform4iv(u.location, u.arraySize, ints); break;
        // The renderer's matrices are row-major; ES 3.0 transposes on upload.
        case CONST_MAT2: glUniformMatrix2fv(u.location, u.arraySize, GL_TRUE, floats); break;
        case CONST_MAT3: glUniformMatrix3fv(u.location, u.arraySize, GL_TRUE, floats); break;
        case CONST_MAT4: glUniformMatrix4fv(u.location, u.arraySize, GL_TRUE, floats); break;
        }
        u.dirty = false;
    }
}

// ---- vertex data

namespace {

GLenum attribType(int format) {
    switch (format) {
    case ATTRFMT_FLOAT: return GL_FLOAT;
    case ATTRFMT_HALF: return GL_HALF_FLOAT;
    case ATTRFMT_UBYTE: return GL_UNSIGNED_BYTE;
    }
    return 0;
}

// Indexed directly by BufferUsage, so the order must follow that enum.
const GLenum bufferUsage[] = {GL_STATIC_DRAW, GL_DYNAMIC_DRAW, GL_STREAM_DRAW};
// Stands in for handle -1. All its slots have size 0, so it enables no location.
const VertexFormatRecord noVertexFormat{};

// Each slot of a format with its attribute location.
template <typename Fn>
void forEachSlot(const VertexFormatRecord& f, Fn fn) {
    // A slot of size 0 is absent. Generic slot i goes to location i, except that slot 0 gives way
    // when the format has a vertex position. The functions below all go through this walk, so
    // enabling arrays and setting their pointers agree on the locations.
    if (f.vertex.size != 0) fn(f.vertex, GLSL_ES_VERTEX_LOCATION);
    for (GLuint i = 0; i < 8; ++i)
        if (f.generic[i].size != 0 && !(i == 0 && f.vertex.size != 0)) fn(f.generic[i], i);
    if (f.normal.size != 0) fn(f.normal, GLSL_ES_NORMAL_LOCATION);
    for (GLuint i = 0; i < GLuint(GLSL_ES_TEXCOORD_UNITS); ++i)
        if (f.texCoord[i].size != 0) fn(f.texCoord[i], GLSL_ES_TEXCOORD_LOCATION + i);
}

// The locations a format enables, as bits.
unsigned enabledLocations(const VertexFormatRecord& f) {
    unsigned bits = 0;
    forEachSlot(f, [&](const AttribSlot&, GLuint location) { bits |= 1u << location; });
    return bits;
}

bool formatUsesStream(const VertexFormatRecord& f, int stream) {
    bool uses = false;
    forEachSlot(f, [&](const AttribSlot& a, GLuint) { uses = uses || a.stream == stream; });
    return uses;
}

}  // namespace

// Draw-time binds go through here so that lastArrayBuffer stays true. glVertexAttribPointer
// captures the buffer bound at that moment, so a stale value would attach pointers to the wrong
// buffer.
void GlesRenderer::bindArrayBuffer(unsigned buffer) {
    if (buffer == lastArrayBuffer) return;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    lastArrayBuffer = buffer;
}

VertexBufferHandle GlesRenderer::createVertexBuffer(int byteSize, BufferUsage usage, const void* data) {
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glBufferData(GL_ARRAY_BUFFER, byteSize, data, bufferUsage[usage]);
    // Binds directly and then puts the cached buffer back, so creating a buffer in the middle of
    // drawing leaves lastArrayBuffer correct.
    glBindBuffer(GL_ARRAY_BUFFER, lastArrayBuffer);
    return vertexBuffers.append(VertexBufferRecord{name, byteSize});
}

IndexBufferHandle GlesRenderer::createIndexBuffer(int indexCount, int indexSize, BufferUsage usage, const void* data) {
    RENDERER_CHECK(indexSize == 2 || indexSize == 4);
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indexCount) * indexSize, data, bufferUsage[usage]);
    // sentIndexBuffer still describes the binding from before this call, so that buffer is bound
    // again and the next sendIndexBuffer can trust its comparison.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, sentIndexBuffer < 0 ? 0 : indexBuffers[sentIndexBuffer].glName);
    // The CPU copy wireframe draws build their line lists from (zeros where no data was given).
    const IndexBufferHandle handle = indexBuffers.append(IndexBufferRecord{name, indexCount, indexSize});
    if (handle < 0) return handle;
    // The copies are found by handle, so the table grows to reach this one. Six 16-bit indices,
    // for example, take 12 bytes in their entry.
    if (indexCopies.size() <= std::size_t(handle)) indexCopies.resize(std::size_t(handle) + 1);
    std::vector<unsigned char>& copy = indexCopies[std::size_t(handle)];
    copy.assign(std::size_t(indexCount) * std::size_t(indexSize), 0);
    if (data != nullptr && !copy.empty()) std::memcpy(copy.data(), data, copy.size());
    return handle;
}

void GlesRenderer::sendVertexFormat() {
    const VertexFormatHandle f = currentVertexFormat;
    if (f == sentVertexFormat) return;
    const unsigned from = enabledLocations(sentVertexFormat == -1 ? noVertexFormat : vertexFormats[sentVertexFormat]);
    const unsigned to = enabledLocations(f == -1 ? noVertexFormat : vertexFormats[f]);
    // Only locations that differ between the two formats are switched. Going from bits 0101 to
    // 0011 enables location 1, disables location 2 and leaves location 0 alone. ES 3.0 guarantees
    // at least 16 locations.
    for (GLuint location = 0; location < 16; ++location) {
        const unsigned bit = 1u << location;
        if ((from & bit) == (to & bit)) continue;
        if (to & bit)
            glEnableVertexAttribArray(location);
        else
            glDisableVertexAttribArray(location);
    }
    // The pointers are not set here. sendVertexBuffer reads sentVertexFormat for them, so the
    // format has to be sent before the streams.
    sentVertexFormat = f;
}

// A stream in a buffer of ours: its pointers, unless GL has them for this buffer, offset and
// format. A stream in client memory: the vertices the draw reads (vertexEnd of them; none at a
// bind) are copied into the stream's own buffer, whose pointers start at 0 and so stay set.
void GlesRenderer::sendVertexBuffer(int stream, int vertexEnd) {
    const VertexBufferHandle b = currentVertexBuffers[stream];
    const intptr_t offset = currentOffsets[stream];
    const bool used = sentVertexFormat != -1 && formatUsesStream(vertexFormats[sentVertexFormat], stream);
    // Without a buffer, the offset is a client address; with one, it is a byte offset into it. No
    // buffer and offset 0 means the stream is unset.
    const bool clientMemory = b == -1 && offset != 0;
    if (clientMemory && used && vertexEnd > 0) {
        const VertexFormatRecord& f = vertexFormats[sentVertexFormat];
        if (streamBuffers[stream] == 0) glGenBuffers(1, &streamBuffers[stream]);
        bindArrayBuffer(streamBuffers[stream]);
        // The copy starts at vertex 0, since the pointers do too: 6 vertices with a stride of 20
        // bytes copy 120 bytes. It happens at each draw, before the early return below, because
        // the caller may have changed the memory without changing its address.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexEnd) * f.vertexSize[stream], reinterpret_cast<const void*>(offset),
                     GL_STREAM_DRAW);
    }
    // Client-memory pointers refer to the stream's own buffer from 0, whatever the source address.
    // Two draws from different addresses with one format thus need a new copy but no new pointers.
    // This is why sentOffsets only has to be non-zero here.
    const bool sameClient = clientMemory && sentVertexBuffers[stream] == -1 && sentOffsets[stream] != 0;
    if ((b == sentVertexBuffers[stream] && (offset == sentOffsets[stream] || sameClient)) &&
        sentVertexFormat == streamFormats[stream])
        return;
    if (used && (!clientMemory || vertexEnd > 0)) {
        const GLuint buffer = clientMemory ? streamBuffers[stream] : b == -1 ? 0 : vertexBuffers[b].glName;
        bindArrayBuffer(buffer);
        const VertexFormatRecord& f = vertexFormats[sentVertexFormat];
        const GLsizei stride = f.vertexSize[stream];
        const intptr_t base = clientMemory ? 0 : offset;
        forEachSlot(f, [&](const AttribSlot& a, GLuint location) {
            if (a.stream != stream) return;
            // Unsigned bytes are normalised, so 255 reaches the shader as 1.0; the other types
            // arrive with their own values.
            glVertexAttribPointer(location, a.size, attribType(a.format), a.format == ATTRFMT_UBYTE ? GL_TRUE : GL_FALSE,
                                  stride, reinterpret_cast<const void*>(base + a.offset));
        });
    } else if (used) {
        // Returns without recording anything, so the first draw still sees a difference and sets
        // the pointers.
        return;  // client memory at a bind: its pointers go with the first draw
    }
    // A stream the format doesn't use is recorded too, though no pointers were sent. That holds
    // because streamFormats is stored with it: a format that does use the stream will not match.
    sentVertexBuffers[stream] = b;
    sentOffsets[stream] = offset;
    streamFormats[stream] = sentVertexFormat;
}

void GlesRenderer::sendIndexBuffer() {
    if (sentIndexBuffer == currentIndexBuffer) return;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, currentIndexBuffer == -1 ? 0 : indexBuffers[currentIndexBuffer].glName);
    sentIndexBuffer = currentIndexBuffer;
}
