// velmo-image: inspects and converts the image files the framework reads.
//   velmo-image info FILE       format, width, height, depth (0 = cube map), levels, bytes
//   velmo-image convert IN OUT  level 0 as TGA or PNG, or every level as DDS, chosen by OUT's extension
//   velmo-image noise OUT.dds   the demo's 64^3 noise volume ("Noise.dds") from a fresh generator
// An unreadable input or a failed write gives a one-line message and exit code 1, a wrong argument
// one naming it and exit code 2; --help (or -h) prints the usage on stdout.
#include "image/Image.h"
#include "image/ImageFile.h"
#include "image/ImageOperations.h"
#include "image/Noise.h"
#include "util/CommandLine.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

const char* const USAGE =
    "usage: velmo-image info FILE\n"
    "       velmo-image convert IN OUT\n"
    "       velmo-image noise OUT.dds\n"
    "\n"
    "info      prints the format, size, levels and byte size of a .dds .vtex .hdr .tga .bmp or .pcx file\n"
    "convert   reads IN (any of those) and writes OUT by its extension: .tga or .png (level 0, 8 bits a\n"
    "          channel, upright in every viewer) or .dds (every level)\n"
    "noise     writes marrowlight's 64^3 noise volume (\"Noise.dds\") from a fresh random generator\n";

bool hasExtension(const char* path, const char* ext) {
    const char* dot = std::strrchr(path, '.');
    return dot && strcasecmp(dot, ext) == 0;
}

// Why the last conversion step failed: the format it was making, and whether that block would
// have passed the largest an image may hold (otherwise the memory was not there).
struct StepFailure {
    ImageFormat target = NONE;
    int64_t bytes = 0;
    bool tooLarge = false;
};
StepFailure failure;

// One conversion step that the pipeline below knows to be allowed, checked for its result's size.
bool step(Image& img, ImageFormat target, bool (*operation)(Image&, ImageFormat)) {
    const int64_t bytes = resultBytes(img, target);
    failure = StepFailure{target, img.byteSize(0, img.levelCount, target), bytes < 0};
    if (failure.tooLarge || !operation(img, target)) return false;
    failure = StepFailure{};
    return true;
}

bool convertPixels(Image& img, ImageFormat f) { return img.convertTo(f); }
bool decodeBlocks(Image& img, ImageFormat) { return decompressBlocks(img); }
bool expandWords(Image& img, ImageFormat) { return expandPacked(img); }

// Any compressed or packed image to plain bytes first.
bool toPlain(Image& img) {
    if (isCompressedFormat(img.format))
        return step(img, img.format == ATI1N ? R8 : (img.format == ATI2N ? RG8 : RGBA8), decodeBlocks);
    if (img.format == RGB565 || img.format == RGBA4 || img.format == RGB10A2)
        return step(img, img.format == RGB565 ? RGB8 : RGBA8, expandWords);
    return true;
}

// TGA and PNG hold R8, RGB8 or RGBA8.
bool makeEightBitReady(Image& img) {
    if (img.format == RGBE8 && !step(img, RGB32F, convertPixels)) return false;
    if (!toPlain(img)) return false;
    if (img.format == R8 || img.format == RGB8 || img.format == RGBA8) return true;
    if (!isPlainFormat(img.format)) return false;
    return step(img, channelCount[img.format] == 4 ? RGBA8 : RGB8, convertPixels);
}

// DDS holds the plain formats except three-channel ones other than RGB8.
bool makeDdsReady(Image& img) {
    if (img.format == RGBE8) return step(img, RGBA32F, convertPixels);
    if (!toPlain(img)) return false;
    switch (img.format) {
    case RGB16: return step(img, RGBA16, convertPixels);
    case RGB16F: return step(img, RGBA16F, convertPixels);
    case RGB32F: return step(img, RGBA32F, convertPixels);
    default: return isPlainFormat(img.format);
    }
}

void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<unsigned char>*>(context);
    const auto* bytes = static_cast<const unsigned char*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// Level 0 (of the first face or slice) of an R8, RGB8 or RGBA8 image as PNG. Our rows are stored
// top first, as PNG stores them, so every viewer shows the picture upright.
bool writePng(const Image& img, const char* path) {
    const int channels = img.format == R8 ? 1 : img.format == RGB8 ? 3 : 4;
    std::vector<unsigned char> png;
    if (!stbi_write_png_to_func(appendBytes, &png, img.width, img.height, channels, img.pixels,
                                img.width * channels))
        return false;
    OutputFile file;
    return file.open(path) && file.write(png.data(), png.size()) && file.finish();
}

// The message for a picture that could not be made ready for its output.
void sayCantStore(const char* in, const char* from, const char* kind) {
    if (failure.target == NONE) {
        std::fprintf(stderr, "Error: \"%s\": can't store %s pixels as %s\n", in, from, kind);
    } else if (failure.tooLarge) {
        std::fprintf(stderr, "Error: \"%s\": as %s its pixels would take %lld bytes, more than the %lld an image may hold\n",
                     in, imageFormatName(failure.target), (long long)failure.bytes, (long long)IMAGE_MAX_BYTES);
    } else {
        std::fprintf(stderr, "Error: \"%s\": not enough memory for its %lld bytes as %s\n", in,
                     (long long)failure.bytes, imageFormatName(failure.target));
    }
}

int info(const char* path) {
    Image img;
    if (!img.readFile(path, 0)) {
        std::fprintf(stderr, "Error: Couldn't read \"%s\"\n", path);
        return 1;
    }
    std::printf("%s: format %s, width %d, height %d, depth %d, levels %d, bytes %lld\n", path,
                imageFormatName(img.format), img.width, img.height, img.depth, img.levelCount,
                (long long)img.byteSize(0, img.levelCount));
    return 0;
}

int convert(const char* in, const char* out) {
    enum { TGA, PNG, DDS } kind;
    if (hasExtension(out, ".tga")) kind = TGA;
    else if (hasExtension(out, ".png")) kind = PNG;
    else if (hasExtension(out, ".dds")) kind = DDS;
    else return usageError("%s: unknown output type; allowed: .tga, .png, .dds", out);
    Image img;
    if (!img.readFile(in, 0)) {
        std::fprintf(stderr, "Error: Couldn't read \"%s\"\n", in);
        return 1;
    }
    const char* from = imageFormatName(img.format);
    const char* const kindNames[] = {"TGA", "PNG", "DDS"};
    if (!(kind == DDS ? makeDdsReady(img) : makeEightBitReady(img))) {
        sayCantStore(in, from, kindNames[kind]);
        return 1;
    }
    const bool written = kind == TGA ? img.writeTga(out) : kind == PNG ? writePng(img, out) : img.writeDds(out);
    if (!written) {
        std::fprintf(stderr, "Error: Couldn't write \"%s\"\n", out);
        return 1;
    }
    return 0;
}

int noise(const char* out) {
    if (!hasExtension(out, ".dds")) return usageError("%s: the noise volume is written as .dds only", out);
    Image img;
    buildNoiseVolume(img);
    if (!img.writeDds(out)) {
        std::fprintf(stderr, "Error: Couldn't write \"%s\"\n", out);
        return 1;
    }
    return 0;
}

// The number of operands a command takes, or -1 for an unknown command.
int operandCount(const char* command) {
    if (std::strcmp(command, "info") == 0 || std::strcmp(command, "noise") == 0) return 1;
    if (std::strcmp(command, "convert") == 0) return 2;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; i++)
        if (isHelpOption(argv[i])) return std::fputs(USAGE, stdout), 0;
    if (argc < 2) return usageError("no command; allowed: info, convert, noise (see velmo-image --help)");
    const int operands = operandCount(argv[1]);
    if (operands < 0) return usageError("%s: unknown command; allowed: info, convert, noise", argv[1]);
    for (int i = 2; i < argc; i++)
        if (argv[i][0] == '-' && argv[i][1] != 0) return usageError("%s: unknown option; %s takes none", argv[i], argv[1]);
    if (argc - 2 != operands)
        return usageError("%s: takes %s; see velmo-image --help", argv[1],
                          operands == 2 ? "IN and OUT" : std::strcmp(argv[1], "info") == 0 ? "one FILE" : "one OUT.dds");
    if (std::strcmp(argv[1], "info") == 0) return info(argv[2]);
    if (std::strcmp(argv[1], "convert") == 0) return convert(argv[2], argv[3]);
    return noise(argv[2]);
}
