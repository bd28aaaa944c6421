// GlRenderer: textures, render and depth targets, sampler states and the texture units.
#include "render/GlRenderer.h"

#include "render/Extensions.h"
#include "render/GLFallbacks.h"
#include "image/ImageOperations.h"
#include "util/ErrorMessage.h"

#include <cstdio>

#include <algorithm>

using namespace glp;

namespace {

struct GLFormat {
    GLenum internalFormat;
    GLenum type;  // 0 for the compressed formats
};

// By ImageFormat value. The half-float rows upload with GL's half-float type; RGBE8 is decoded to
// float RGB before the upload, so its row names what it is stored as; ATI1N (one-channel 3Dc, the
// same block as LATC1) is stored as compressed luminance, like ATI2N's luminance-alpha.
const GLFormat formatTable[IMAGE_FORMAT_COUNT] = {
    {0, 0},
    {GL_INTENSITY8, GL_UNSIGNED_BYTE},
    {GL_LUMINANCE8_ALPHA8, GL_UNSIGNED_BYTE},
    {GL_RGB8, GL_UNSIGNED_BYTE},
    {GL_RGBA8, GL_UNSIGNED_BYTE},
    {GL_INTENSITY16, GL_UNSIGNED_SHORT},
    {GL_LUMINANCE16_ALPHA16, GL_UNSIGNED_SHORT},
    {GL_RGB16, GL_UNSIGNED_SHORT},
    {GL_RGBA16, GL_UNSIGNED_SHORT},
    {GL_INTENSITY16F_ARB, GL_HALF_FLOAT_ARB},
    {GL_LUMINANCE_ALPHA16F_ARB, GL_HALF_FLOAT_ARB},
    {GL_RGB16F_ARB, GL_HALF_FLOAT_ARB},
    {GL_RGBA16F_ARB, GL_HALF_FLOAT_ARB},
    {GL_INTENSITY32F_ARB, GL_FLOAT},
    {GL_LUMINANCE_ALPHA32F_ARB, GL_FLOAT},
    {GL_RGB32F_ARB, GL_FLOAT},
    {GL_RGBA32F_ARB, GL_FLOAT},
    {GL_RGB32F_ARB, GL_FLOAT},  // RGBE8, decoded
    {GL_RGB5, GL_UNSIGNED_SHORT_5_6_5},
    {GL_RGBA4, GL_UNSIGNED_SHORT_4_4_4_4_REV},
    {GL_RGB10_A2, GL_UNSIGNED_INT_2_10_10_10_REV},
    {GL_DEPTH_COMPONENT16, GL_UNSIGNED_SHORT},
    {GL_DEPTH_COMPONENT24, GL_UNSIGNED_INT},
    {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0},
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0},
    {GL_COMPRESSED_LUMINANCE_LATC1_EXT, 0},
    {GL_COMPRESSED_LUMINANCE_ALPHA_3DC_ATI, 0},
};

struct UploadFormat {
    GLenum internalFormat, externalFormat, type;
};

// Internal, external format and pixel type of an ImageFormat, with the TEX_HALF_FLOAT rule. The
// unnamed depth formats 21 and 22 take the depth external format rather than a luminance one.
UploadFormat uploadFormat(int format, unsigned flags) {
    static const GLenum byChannels[] = {0, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB, GL_RGBA};
    if (format < 0 || format >= IMAGE_FORMAT_COUNT) return {0, 0, 0};
    UploadFormat f{formatTable[format].internalFormat, byChannels[channelCount[format]], formatTable[format].type};
    if (format == 21 || format == 22) f.externalFormat = GL_DEPTH_COMPONENT;
    if (format == RGBE8) f.externalFormat = GL_RGB;
    if ((flags & TEX_HALF_FLOAT) && ((format >= R32F && format <= RGBA32F) || format == RGBE8))
        f.internalFormat = formatTable[format == RGBE8 ? int(RGB16F) : format - 4].internalFormat;
    return f;
}

const GLenum cubeFaces[6] = {GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB, GL_TEXTURE_CUBE_MAP_NEGATIVE_X_ARB,
                             GL_TEXTURE_CUBE_MAP_POSITIVE_Y_ARB, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y_ARB,
                             GL_TEXTURE_CUBE_MAP_POSITIVE_Z_ARB, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB};

GLenum imageTarget(const Image& image) {
    if (image.depth == 0) return GL_TEXTURE_CUBE_MAP_ARB;
    if (image.depth > 1) return GL_TEXTURE_3D;
    return image.height > 1 ? GL_TEXTURE_2D : GL_TEXTURE_1D;
}

// Uploads every stored level of the image to the texture bound to target.
void uploadLevels(const Image& image, GLenum target, const UploadFormat& f) {
    const bool compressed = isCompressedFormat(image.format);
    for (int level = 0; image.levelData(level) != nullptr; ++level) {
        const uint8* data = image.levelData(level);
        const int w = image.levelWidth(level), h = image.levelHeight(level), d = image.levelDepth(level);
        // Levels are at most IMAGE_MAX_BYTES (2^30), so their sizes fit GL's int sizes.
        const GLsizei size = GLsizei(image.byteSize(level, 1));
        if (target == GL_TEXTURE_CUBE_MAP_ARB) {
            const GLsizei faceSize = size / 6;
            for (GLenum face : cubeFaces) {
                if (compressed)
                    glCompressedTexImage2DARB(face, level, f.internalFormat, w, h, 0, faceSize, data);
                else
                    glTexImage2D(face, level, GLint(f.internalFormat), w, h, 0, f.externalFormat, f.type, data);
                data += faceSize;
            }
        } else if (target == GL_TEXTURE_3D) {
            if (compressed)
                glCompressedTexImage3DARB(target, level, f.internalFormat, w, h, d, 0, size, data);
            else
                texImage3D(target, level, GLint(f.internalFormat), w, h, d, f.externalFormat, f.type, data);
        } else if (target == GL_TEXTURE_2D) {
            if (compressed)
                glCompressedTexImage2DARB(target, level, f.internalFormat, w, h, 0, size, data);
            else
                glTexImage2D(target, level, GLint(f.internalFormat), w, h, 0, f.externalFormat, f.type, data);
        } else {
            glTexImage1D(target, level, GLint(f.internalFormat), w, 0, f.externalFormat, f.type, data);
        }
    }
}

// Says that an RGBE8 image could not be decoded to floats for its upload (its decoded pixels take
// three times its bytes).
void showTooLargeToDecode(const Image& image) {
    char message[256];
    std::snprintf(message, sizeof message,
                  "Couldn't upload a %dx%d RGBE8 texture: not enough memory for its %lld bytes of decoded colours",
                  image.width, image.height, (long long)(image.byteSize(0, image.levelCount) * 3));
    showErrorMessage(message);
}

}  // namespace

// A new texture was bound to target on the active unit: give that binding back to what GL held
// there as sent, so the next send starts from the truth.
void GlRenderer::restoreUnitBinding(unsigned target) {
    const TextureHandle c = sentTextures[activeTextureUnit][targetKind(target)];
    glBindTexture(target, c >= 0 ? textures[c].glName : 0);
}

int GlRenderer::targetKind(unsigned target) {
    switch (target) {
    case GL_TEXTURE_1D: return 0;
    case GL_TEXTURE_2D: return 1;
    case GL_TEXTURE_3D: return 2;
    case GL_TEXTURE_CUBE_MAP_ARB: return 3;
    }
    return 4;  // none of the four (a depth target, which can't be bound): a slot of its own
}

TextureHandle GlRenderer::createTexture(Image& image, SamplerHandle sampler, unsigned flags) {
    RENDERER_CHECK(samplerStates.contains(sampler));
    const UploadFormat f = uploadFormat(image.format, flags);
    const GLenum target = imageTarget(image);

    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    applySamplerState(target, samplerStates[sampler]);
    if (image.format == RGBE8) {
        // GL has no shared-exponent type of this layout: upload the decoded colours.
        // No copy is made when the decoded colours could not be held anyway.
        Image decoded;
        if (resultBytes(image, RGB32F) >= 0)
            decoded.assign(image.pixels, image.format, image.width, image.height, image.depth, image.levelCount, false);
        if (!decoded.pixels || !decoded.convertTo(RGB32F)) {
            showTooLargeToDecode(image);
            restoreUnitBinding(target);
            glDeleteTextures(1, &name);
            return -1;
        }
        uploadLevels(decoded, target, f);
    } else {
        uploadLevels(image, target, f);
    }
    restoreUnitBinding(target);
    return textures.append(TextureRecord{name, target, image.format, 0, 0, 0, sampler});
}

TextureHandle GlRenderer::createRenderTarget(int width, int height, ImageFormat format, SamplerHandle sampler,
                                             unsigned flags) {
    if (isCompressedFormat(format)) return -1;
    RENDERER_CHECK(samplerStates.contains(sampler));
    RENDERER_CHECK(!(flags & TEX_CUBEMAP) || width == height);  // cube faces are square
    const GLenum target = (flags & TEX_CUBEMAP) ? GL_TEXTURE_CUBE_MAP_ARB : GL_TEXTURE_2D;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    applySamplerState(target, samplerStates[sampler]);
    const TextureHandle handle = textures.append(TextureRecord{name, target, format, flags, 0, 0, sampler});
    allocateTargetStorage(handle, width, height);
    return handle;
}

TextureHandle GlRenderer::createDepthTarget(int width, int height, int depthBits) {
    GLuint name = 0;
    glGenRenderbuffersEXT(1, &name);
    const TextureHandle handle = textures.append(TextureRecord{name, GL_RENDERBUFFER_EXT, depthBits, 0, 0, 0, 0});
    allocateTargetStorage(handle, width, height);
    return handle;
}

void GlRenderer::allocateTargetStorage(TextureHandle handle, int width, int height) {
    TextureRecord& r = textures[handle];
    r.width = width;
    r.height = height;
    if (r.target == GL_RENDERBUFFER_EXT) {
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, r.glName);
        glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, r.format > 16 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16,
                                 width, height);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
        return;
    }
    UploadFormat f = uploadFormat(r.format, r.flags);
    if (r.format >= R16F && r.format <= RGBE8) f.type = GL_FLOAT;
    glBindTexture(r.target, r.glName);
    if (r.flags & TEX_CUBEMAP) {
        for (GLenum face : cubeFaces)
            glTexImage2D(face, 0, GLint(f.internalFormat), width, height, 0, f.externalFormat, f.type, nullptr);
    } else {
        glTexImage2D(r.target, 0, GLint(f.internalFormat), width, height, 0, f.externalFormat, f.type, nullptr);
    }
    restoreUnitBinding(r.target);
}

void GlRenderer::releaseTexture(TextureHandle handle) {
    RENDERER_CHECK(textures.contains(handle));
    TextureRecord& r = textures[handle];
    if (r.target == 0) return;
    if (r.target == GL_RENDERBUFFER_EXT) {
        glDeleteRenderbuffersEXT(1, &r.glName);
    } else {
        // GL unbinds a deleted texture but leaves its target enabled: a unit that shows it goes
        // back to none first, so the unit cache stays true (GL reuses the name).
        for (int unit = 0; unit < MAX_TEXTURE_UNITS; ++unit) {
            if (currentTextures[unit] == handle) currentTextures[unit] = -1;
            TextureHandle& sent = sentTextures[unit][targetKind(r.target)];
            if (sent != handle) continue;
            if (sentTextureTargets[unit] == r.target) {
                glActiveTextureARB(GL_TEXTURE0_ARB + GLenum(unit));
                activeTextureUnit = unit;
                glDisable(r.target);
                sentTextureTargets[unit] = 0;
            }
            sent = -1;
        }
        glDeleteTextures(1, &r.glName);
    }
    r.target = 0;
}

void GlRenderer::applySamplerState(unsigned target, const SamplerStateRecord& s) {
    glTexParameteri(target, GL_TEXTURE_WRAP_S, s.wrapS);
    if (target != GL_TEXTURE_1D) glTexParameteri(target, GL_TEXTURE_WRAP_T, s.wrapT);
    if (target == GL_TEXTURE_3D) glTexParameteri(target, GL_TEXTURE_WRAP_R, s.wrapR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, s.magFilter);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, s.minFilter);
    if (s.maxAnisotropy > 1 && target == GL_TEXTURE_2D && GL_EXT_texture_filter_anisotropic_supported)
        glTexParameteri(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, s.maxAnisotropy);
}

// Fixed-function texturing reads the enabled target of every unit: exactly the current texture's
// target is enabled, and the texture is bound. A unit going to none only has its target disabled.
void GlRenderer::sendTextureUnit(int unit) {
    const TextureHandle t = currentTextures[unit];
    const GLenum target = t == -1 ? 0 : textures[t].target;
    RENDERER_CHECK(t == -1 || target != 0);  // a released texture can't be selected
    const bool bound = t == -1 || sentTextures[unit][targetKind(target)] == t;
    if (sentTextureTargets[unit] == target && bound) return;
    glActiveTextureARB(GL_TEXTURE0_ARB + GLenum(unit));
    activeTextureUnit = unit;
    if (sentTextureTargets[unit] != target) {
        if (sentTextureTargets[unit] != 0) glDisable(sentTextureTargets[unit]);
        if (target != 0) glEnable(target);
        sentTextureTargets[unit] = target;
    }
    if (!bound) glBindTexture(target, textures[t].glName);
    // Bound at once, a unit that went to none counts as empty, so that showing the same texture
    // again binds it again; sent at draws, GL's binding is remembered.
    if (t != -1)
        sentTextures[unit][targetKind(target)] = t;
    else if (bindTiming == BindTiming::AtBind)
        for (TextureHandle& sent : sentTextures[unit]) sent = -1;
}

// A fragment shader ignores the fixed-function enables: a unit it samples needs its binding only.
void GlRenderer::sendSampledUnit(int unit) {
    const TextureHandle t = currentTextures[unit];
    if (t == -1 || sentTextures[unit][targetKind(textures[t].target)] == t) return;
    RENDERER_CHECK(textures[t].target != 0);
    glActiveTextureARB(GL_TEXTURE0_ARB + GLenum(unit));
    activeTextureUnit = unit;
    glBindTexture(textures[t].target, textures[t].glName);
    sentTextures[unit][targetKind(textures[t].target)] = t;
}

// The units a draw reads: those of the program's samplers (units 0, 1, ... in the order the
// program was reflected), or every unit for fixed-function fragment processing.
void GlRenderer::sendTexturesForDraw() {
    if (currentShader != -1 && shaders[currentShader].fragmentShader != 0) {
        const int units = std::min(shaders[currentShader].samplerCount, MAX_TEXTURE_UNITS);
        for (int unit = 0; unit < units; ++unit) sendSampledUnit(unit);
    } else {
        for (int unit = 0; unit < MAX_TEXTURE_UNITS; ++unit) sendTextureUnit(unit);
    }
}
