// velmo-image: inspects and converts the picture files the framework reads.
//   velmo-image info FILE [--from TYPE]      format, width, height, depth (0 = cube map), levels, bytes
//   velmo-image convert IN OUT [--from TYPE] [--to TYPE]
//                                            level 0 as TGA or PNG, or every level as DDS, by OUT's name
//   velmo-image noise OUT.dds                the demo's 64^3 noise volume ("Noise.dds") from a fresh generator
// "-" reads standard input or writes standard output (the output's type then from --to). An
// unreadable input or a failed write gives a one-line message with the reason and exit code 1, a
// wrong argument one naming it and exit code 2; --help (or -h) prints the usage on stdout.
#include "image/Image.h"
#include "image/ImageFile.h"
#include "image/ImageOperations.h"
#include "image/Noise.h"
#include "image/ReadFile.h"
#include "tools/ToolFiles.h"
#include "util/CommandLine.h"

#include <cerrno>
#include <cstdio>
#include <string>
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
    "usage: velmo-image info FILE [--from TYPE]\n"
    "       velmo-image convert IN OUT [--from TYPE] [--to TYPE]\n"
    "       velmo-image noise OUT.dds\n"
    "       velmo-image --version\n"
    "\n"
    "info      prints the format, size, levels and byte size of a picture: DDS, TGA, BMP, PCX, HDR, VTEX,\n"
    "          PNG, JPEG, GIF, PSD or PNM, chosen by the file's first bytes (by its extension, or\n"
    "          --from, where they can't tell, as for TGA)\n"
    "convert   reads IN (any of those) and writes OUT by its extension: .tga or .png (level 0, 8 bits a\n"
    "          channel, upright in every viewer) or .dds (every level)\n"
    "noise     writes marrowlight's 64^3 noise volume (\"Noise.dds\") from a fresh random generator\n"
    "\n"
    "FILE, IN or OUT may be - for standard input or output.\n"
    "  --from TYPE   what IN is where its first bytes can't tell: tga, dds, hdr, bmp, pcx, vtex, png, jpg,\n"
    "                gif, psd or pnm (needed for TGA on standard input)\n"
    "  --to TYPE     what OUT is written as: tga, png or dds (needed for - as OUT; a named OUT must\n"
    "                have that extension)\n";

const char* const READ_TYPES[] = {"tga", "dds", "hdr", "bmp", "pcx", "vtex", "png", "jpg", "jpeg", "gif", "psd", "pnm", "ppm", "pgm"};
const char* const WRITE_TYPES[] = {"tga", "png", "dds"};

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

// Reads a picture (standard input for "-", through a scratch file); on failure says why.
bool readInput(Image& img, const char* path, const char* fromType, ScratchFolder& scratch) {
    const std::string hint = fromType ? std::string(".") + fromType : std::string();
    const bool standardInput = std::strcmp(path, "-") == 0;
    const char* shown = standardInput ? "standard input" : path;
    std::string file = path;
    if (standardInput) {
        file = scratch.file("stdin");
        if (!scratch.ok() || !saveStandardInput(file)) {
            std::fprintf(stderr, "Error: Couldn't read standard input%s\n", writeFailureReason(errno).c_str());
            return false;
        }
    }
    ImageReadResult result;
    if (readImageFile(img, file.c_str(), 0, result, hint.empty() ? nullptr : hint.c_str())) return true;
    std::string why = describeReadFailure(result);
    if (result.type == ImageFileType::UNKNOWN && !result.osError && !result.notRegular && result.fileProblem.empty())
        why = std::string("not a format velmo-image reads; it reads ") + IMAGE_READ_TYPES;
    if (standardInput) std::fprintf(stderr, "Error: Couldn't read standard input: %s\n", why.c_str());
    else std::fprintf(stderr, "Error: Couldn't read \"%s\": %s\n", shown, why.c_str());
    return false;
}

// Writes through write(path) to OUT, or to standard output for "-" through a scratch file.
template <class Write>
bool writeOutput(const char* out, const char* extension, ScratchFolder& scratch, Write write) {
    const bool standardOutput = std::strcmp(out, "-") == 0;
    const std::string file = standardOutput ? scratch.file((std::string("stdout") + extension).c_str()) : out;
    std::string reason;
    if (writeWithReason([&] { return (!standardOutput || scratch.ok()) && write(file.c_str()); }, reason) &&
        (!standardOutput || writeWithReason([&] { return sendToStandardOutput(file); }, reason)))
        return true;
    if (standardOutput) std::fprintf(stderr, "Error: Couldn't write standard output%s\n", reason.c_str());
    else std::fprintf(stderr, "Error: Couldn't write \"%s\"%s\n", out, reason.c_str());
    return false;
}

int info(const char* path, const char* fromType) {
    Image img;
    ScratchFolder scratch;
    if (!readInput(img, path, fromType, scratch)) return 1;
    std::printf("%s: format %s, width %d, height %d, depth %d, levels %d, bytes %lld\n", path,
                imageFormatName(img.format), img.width, img.height, img.depth, img.levelCount,
                (long long)img.byteSize(0, img.levelCount));
    return 0;
}

enum OutputKind { TGA, PNG, DDS };

int convert(const char* in, const char* out, OutputKind kind, const char* fromType) {
    Image img;
    ScratchFolder scratch;
    if (!readInput(img, in, fromType, scratch)) return 1;
    const char* shown = std::strcmp(in, "-") == 0 ? "-" : in;
    const char* from = imageFormatName(img.format);
    const char* const kindNames[] = {"TGA", "PNG", "DDS"};
    const char* const extensions[] = {".tga", ".png", ".dds"};
    if (!(kind == DDS ? makeDdsReady(img) : makeEightBitReady(img))) {
        sayCantStore(shown, from, kindNames[kind]);
        return 1;
    }
    const bool written = writeOutput(out, extensions[kind], scratch, [&](const char* path) {
        return kind == TGA ? img.writeTga(path) : kind == PNG ? writePng(img, path) : img.writeDds(path);
    });
    return written ? 0 : 1;
}

int noise(const char* out) {
    Image img;
    buildNoiseVolume(img);
    ScratchFolder scratch;
    return writeOutput(out, ".dds", scratch, [&](const char* path) { return img.writeDds(path); }) ? 0 : 1;
}

bool isOneOf(const char* value, const char* const* list, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (strcasecmp(value, list[i]) == 0) return true;
    return false;
}

// The number of operands a command takes, or -1 for an unknown command.
int operandCount(const char* command) {
    if (std::strcmp(command, "info") == 0 || std::strcmp(command, "noise") == 0) return 1;
    if (std::strcmp(command, "convert") == 0) return 2;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        if (isHelpOption(argv[i])) return std::fputs(USAGE, stdout), 0;
        if (isVersionOption(argv[i])) return printVersion("velmo-image");
    }
    if (argc < 2) return usageError("no command; allowed: info, convert, noise (see velmo-image --help)");
    const char* command = argv[1];
    const int operands = operandCount(command);
    if (operands < 0) return usageError("%s: unknown command; allowed: info, convert, noise", command);
    const bool isConvert = std::strcmp(command, "convert") == 0, isInfo = std::strcmp(command, "info") == 0;
    const char* files[2] = {nullptr, nullptr};
    int fileCount = 0;
    const char* fromType = nullptr;
    const char* toType = nullptr;
    for (int i = 2; i < argc; i++) {
        const char* arg = argv[i];
        const bool from = std::strcmp(arg, "--from") == 0, to = std::strcmp(arg, "--to") == 0;
        if ((from && (isConvert || isInfo)) || (to && isConvert)) {
            if (i + 1 >= argc) return usageError("%s: needs a value; see velmo-image --help", arg);
            const char* value = argv[++i];
            if (from && !isOneOf(value, READ_TYPES, sizeof READ_TYPES / sizeof *READ_TYPES))
                return usageError("--from %s: unknown type; allowed: tga, dds, hdr, bmp, pcx, vtex, png, jpg, gif, psd, pnm", value);
            if (to && !isOneOf(value, WRITE_TYPES, 3)) return usageError("--to %s: unknown type; allowed: tga, png, dds", value);
            (from ? fromType : toType) = value;
        } else if (arg[0] == '-' && arg[1] != 0) {
            if (isConvert) return usageError("%s: unknown option; allowed: --from TYPE, --to TYPE", arg);
            if (isInfo) return usageError("%s: unknown option; allowed: --from TYPE", arg);
            return usageError("%s: unknown option; %s takes none", arg, command);
        } else if (fileCount == operands) {
            fileCount++;
            break;
        } else {
            files[fileCount++] = arg;
        }
    }
    if (fileCount != operands)
        return usageError("%s: takes %s; see velmo-image --help", command,
                          operands == 2 ? "IN and OUT" : isInfo ? "one FILE" : "one OUT.dds");
    if (isInfo) return info(files[0], fromType);
    if (!isConvert) {
        if (std::strcmp(files[0], "-") != 0 && !hasExtension(files[0], ".dds"))
            return usageError("%s: the noise volume is written as .dds only", files[0]);
        return noise(files[0]);
    }
    const char* in = files[0];
    const char* out = files[1];
    OutputKind kind;
    const bool standardOutput = std::strcmp(out, "-") == 0;
    if (standardOutput) {
        if (!toType) return usageError("-: standard output needs --to tga, png or dds");
    } else if (hasExtension(out, ".tga") || hasExtension(out, ".png") || hasExtension(out, ".dds")) {
        const char* ext = std::strrchr(out, '.') + 1;
        if (toType && strcasecmp(ext, toType) != 0)
            return usageError("%s: --to %s writes .%s; the name says .%s", out, toType, toType, ext);
        toType = ext;
    } else {
        return usageError("%s: unknown output type; allowed: .tga, .png, .dds", out);
    }
    kind = strcasecmp(toType, "tga") == 0 ? TGA : strcasecmp(toType, "png") == 0 ? PNG : DDS;
    return convert(in, out, kind, fromType);
}
