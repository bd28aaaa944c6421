// Renderer's loading helpers: shader files split into header and stages, image files into
// textures. They report what went wrong with showErrorMessage and return -1.
#include "render/Renderer.h"

#include "render/ShaderFile.h"

#include "image/ReadFile.h"

#include "util/ErrorMessage.h"
#include "util/FileRead.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The largest shader file read.
constexpr std::uint64_t SHADER_FILE_MAX_BYTES = 64u << 20;

}  // namespace

ShaderHandle Renderer::loadShaderFile(const char* fileName, const char* defines) {
    return loadShaderFile(fileName, nullptr, 0, defines);
}

ShaderHandle Renderer::loadShaderFile(const char* fileName, const char* const* attribNames, int attribCount,
                                      const char* defines) {
    std::string text;  // the whole file; std::string keeps a NUL after it
    if (const ReadStatus status = readWholeFile(fileName, text, SHADER_FILE_MAX_BYTES); !status) {
        showErrorMessage((std::string("Couldn't load \"") + fileName + "\": " + status.reason()).c_str());
        return -1;
    }
    const ShaderFileSections s = splitShaderFile(text.data());
    const ShaderHandle shader = createShader(s.vertex, s.geometry, s.fragment, s.vertexLine, s.geometryLine,
                                             s.fragmentLine, s.header, defines, fileName, attribNames, attribCount);
    // createShader refuses a file without a stage to compile, or with a stage this renderer has no
    // use for, without a word: say what is wrong with the file.
    const char* problem = nullptr;
    if (s.vertex == nullptr && s.fragment == nullptr)
        problem = "\": it has no [Vertex shader] or [Fragment shader] section";
    else if (s.geometry != nullptr)
        problem = "\": its [Geometry shader] section can't be used, geometry shaders are not supported";
    if (shader == -1 && problem != nullptr) showErrorMessage((std::string("Couldn't load \"") + fileName + problem).c_str());
    return shader;
}

namespace {

// Shows format (one %s for the file name) with the file's name.
void showFileMessage(const char* format, const char* fileName) {
    char message[1024];
    std::snprintf(message, sizeof message, format, fileName);
    showErrorMessage(message);
}

// What makeTextureImage found wrong, for the message the loaders show.
enum TextureImageFailure { TEXTURE_IMAGE_MADE, TEXTURE_IMAGE_UNREADABLE, TEXTURE_IMAGE_NO_MIPMAPS, TEXTURE_IMAGE_NO_NORMAL_MAP };

// Reads the image (only level 0 of a DDS file without mipmaps), completes its chain when mipmaps
// are wanted (compressed images keep the levels their file brings) and, given a normal format,
// turns the heights into normals; says nothing, so that it may run on any thread.
TextureImageFailure makeTextureImage(Image& image, const char* fileName, bool useMipmaps, ImageReadResult& result,
                                     const TextureNormalMap* normalMap) {
    if (!readImageFile(image, fileName, useMipmaps ? 0 : DDS_TOP_LEVEL_ONLY, result)) return TEXTURE_IMAGE_UNREADABLE;
    if (useMipmaps && image.levelCount <= 1 && !isCompressedFormat(image.format) && !image.buildMipChain(127))
        return TEXTURE_IMAGE_NO_MIPMAPS;
    if (normalMap && !image.heightToNormalMap(normalMap->format, normalMap->scaleZ, normalMap->levelScaleZ))
        return TEXTURE_IMAGE_NO_NORMAL_MAP;
    return TEXTURE_IMAGE_MADE;
}

// A format's table name, "?" for a value without one.
const char* formatName(ImageFormat format) {
    const char* name = imageFormatName(format);
    return name ? name : "?";
}

// Says why a height map gave no normal map: pixels that are no heights, a layout with no normal
// fields, or no memory for the result.
void showNoNormalMap(const Image& image, const char* fileName, ImageFormat normalFormat) {
    static const ImageFormat layouts[] = {RG8, RGBA8, RGBA16, RGB565, RGBA4, RGB10A2};
    const bool heights = image.format == R8 || image.format == RGB8 || image.format == RGBA8;
    bool layout = false;
    for (ImageFormat f : layouts) layout = layout || f == normalFormat;
    char message[1024];
    if (!heights)
        std::snprintf(message, sizeof message, "Couldn't load \"%s\": a height map holds R8, RGB8 or RGBA8 pixels, not %s",
                      fileName, formatName(image.format));
    else if (!layout)
        std::snprintf(message, sizeof message, "Couldn't load \"%s\": no normal map can be stored as %s", fileName,
                      formatName(normalFormat));
    else
        std::snprintf(message, sizeof message, "Couldn't load \"%s\": not enough memory for its normal map", fileName);
    showErrorMessage(message);
}

// Shows why makeTextureImage failed: "Couldn't open" with the reason ("No such file or
// directory", "not a valid DDS file: truncated: needs N bytes, has M"), or that the mipmaps or
// the normal map can't be had.
void showTextureImageFailure(TextureImageFailure failure, const Image& image, const char* fileName,
                             const ImageReadResult& result, const TextureNormalMap* normalMap) {
    switch (failure) {
    case TEXTURE_IMAGE_MADE: break;
    case TEXTURE_IMAGE_UNREADABLE:
        showErrorMessage(("Couldn't open \"" + std::string(fileName) + "\": " + describeReadFailure(result)).c_str());
        break;
    case TEXTURE_IMAGE_NO_MIPMAPS: showFileMessage("Couldn't load \"%s\": not enough memory for its mipmaps", fileName); break;
    case TEXTURE_IMAGE_NO_NORMAL_MAP: showNoNormalMap(image, fileName, normalMap->format); break;
    }
}

}  // namespace

bool Renderer::prepareTextureImage(Image& image, const char* fileName, bool useMipmaps,
                                   const TextureNormalMap* normalMap) {
    ImageReadResult result;
    if (makeTextureImage(image, fileName, useMipmaps, result, normalMap) == TEXTURE_IMAGE_MADE) return true;
    image.reset();
    return false;
}

TextureHandle Renderer::loadTexture(const char* fileName, bool useMipmaps, SamplerHandle sampler, unsigned flags) {
    Image image;
    ImageReadResult result;
    const TextureImageFailure failure = makeTextureImage(image, fileName, useMipmaps, result, nullptr);
    if (failure != TEXTURE_IMAGE_MADE) {
        showTextureImageFailure(failure, image, fileName, result, nullptr);
        return -1;
    }
    return createTexture(image, sampler, flags);
}

TextureHandle Renderer::loadNormalMapTexture(const char* fileName, ImageFormat normalFormat, bool useMipmaps,
                                             SamplerHandle sampler, float scaleZ, float levelScaleZ,
                                             unsigned flags) {
    Image image;
    ImageReadResult result;
    const TextureNormalMap normalMap{normalFormat, scaleZ, levelScaleZ};
    const TextureImageFailure failure = makeTextureImage(image, fileName, useMipmaps, result, &normalMap);
    if (failure != TEXTURE_IMAGE_MADE) {
        showTextureImageFailure(failure, image, fileName, result, &normalMap);
        return -1;
    }
    return createTexture(image, sampler, flags);
}
