// velmo-image: inspects and converts the image files the framework reads.
//   velmo-image info FILE       format, width, height, depth (0 = cube map), levels, bytes
//   velmo-image convert IN OUT  level 0 as TGA or every level as DDS, chosen by OUT's extension
//   velmo-image noise OUT       the demo's 64^3 noise volume ("Noise.dds") from a fresh generator
#include "image/Image.h"
#include "image/ImageOperations.h"
#include "image/Noise.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: velmo-image info FILE\n"
                 "       velmo-image convert IN OUT   (OUT ending in .tga or .dds)\n"
                 "       velmo-image noise OUT.dds\n");
    return 2;
}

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

// TGA holds R8, RGB8 or RGBA8.
bool makeTgaReady(Image& img) {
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

// The message for a picture that could not be made ready for its output.
void sayCantStore(const char* in, const char* from, bool tga) {
    if (failure.target == NONE) {
        std::fprintf(stderr, "velmo-image: \"%s\": can't store %s pixels as %s\n", in, from, tga ? "TGA" : "DDS");
    } else if (failure.tooLarge) {
        std::fprintf(stderr, "velmo-image: \"%s\": as %s its pixels would take %lld bytes, more than the %lld an image may hold\n",
                     in, imageFormatName(failure.target), (long long)failure.bytes, (long long)IMAGE_MAX_BYTES);
    } else {
        std::fprintf(stderr, "velmo-image: \"%s\": not enough memory for its %lld bytes as %s\n", in,
                     (long long)failure.bytes, imageFormatName(failure.target));
    }
}

int info(const char* path) {
    Image img;
    if (!img.readFile(path, 0)) {
        std::fprintf(stderr, "velmo-image: couldn't read \"%s\"\n", path);
        return 1;
    }
    std::printf("%s: format %s, width %d, height %d, depth %d, levels %d, bytes %lld\n", path,
                imageFormatName(img.format), img.width, img.height, img.depth, img.levelCount,
                (long long)img.byteSize(0, img.levelCount));
    return 0;
}

int convert(const char* in, const char* out) {
    const bool tga = hasExtension(out, ".tga"), dds = hasExtension(out, ".dds");
    if (!tga && !dds) {
        std::fprintf(stderr, "velmo-image: \"%s\": the output must end in .tga or .dds\n", out);
        return 2;
    }
    Image img;
    if (!img.readFile(in, 0)) {
        std::fprintf(stderr, "velmo-image: couldn't read \"%s\"\n", in);
        return 1;
    }
    const char* from = imageFormatName(img.format);
    if (!(tga ? makeTgaReady(img) : makeDdsReady(img))) {
        sayCantStore(in, from, tga);
        return 1;
    }
    if (!(tga ? img.writeTga(out) : img.writeDds(out))) {
        std::fprintf(stderr, "velmo-image: couldn't write \"%s\"\n", out);
        return 1;
    }
    return 0;
}

int noise(const char* out) {
    Image img;
    buildNoiseVolume(img);
    if (!img.writeDds(out)) {
        std::fprintf(stderr, "velmo-image: couldn't write \"%s\"\n", out);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "info") == 0) return info(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "convert") == 0) return convert(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "noise") == 0) return noise(argv[2]);
    return usage();
}
