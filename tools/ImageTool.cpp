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

// Any compressed or packed image to plain bytes first.
bool toPlain(Image& img) {
    if (isCompressedFormat(img.format)) return decompressBlocks(img);
    if (img.format == RGB565 || img.format == RGBA4 || img.format == RGB10A2) return expandPacked(img);
    return true;
}

// TGA holds R8, RGB8 or RGBA8.
bool makeTgaReady(Image& img) {
    if (img.format == RGBE8 && !img.convertTo(RGB32F)) return false;
    if (!toPlain(img)) return false;
    if (img.format == R8 || img.format == RGB8 || img.format == RGBA8) return true;
    return img.convertTo(channelCount[img.format] == 4 ? RGBA8 : RGB8);
}

// DDS holds the plain formats except three-channel ones other than RGB8.
bool makeDdsReady(Image& img) {
    if (img.format == RGBE8) return img.convertTo(RGBA32F);
    if (!toPlain(img)) return false;
    switch (img.format) {
    case RGB16: return img.convertTo(RGBA16);
    case RGB16F: return img.convertTo(RGBA16F);
    case RGB32F: return img.convertTo(RGBA32F);
    default: return isPlainFormat(img.format);
    }
}

int info(const char* path) {
    Image img;
    if (!img.readFile(path, 0)) {
        std::fprintf(stderr, "velmo-image: couldn't read \"%s\"\n", path);
        return 1;
    }
    std::printf("%s: format %s, width %d, height %d, depth %d, levels %d, bytes %d\n", path,
                imageFormatName(img.format), img.width, img.height, img.depth, img.levelCount,
                img.byteSize(0, img.levelCount));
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
        std::fprintf(stderr, "velmo-image: \"%s\": can't store %s pixels as %s\n", in, from, tga ? "TGA" : "DDS");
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
