// The image record, its format tables and the size arithmetic every other image file relies on.
#include "image/Image.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

// Describes the formats by table and does the size arithmetic by which pixel blocks are laid out,
// allocated and released. byteSize adds up the bytes of consecutive levels from the stored sizes;
// allocate, assign and levelData build on it, so the size fields must be set before it is called.
// checkedImageBytes does the same sum for sizes not yet stored and answers -1 past the limit,
// whereas byteSize holds at INT64_MAX, which allocateImageBlock refuses.
const int channelCount[IMAGE_FORMAT_COUNT] = {
    0, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 3, 3, 4, 4, 1, 1, 3, 4, 4, 1, 2,
};

// Ends at RGB10A2, so an index above 20 would read past the table; unitSize checks the range
// first.
const int bytesPerPixel[21] = {
    0, 1, 2, 3, 4, 2, 4, 6, 8, 2, 4, 6, 8, 4, 8, 12, 16, 4, 2, 2, 4,
};

namespace {

struct FormatName {
    const char* name;
    ImageFormat format;
};

// The name table, in the order the lookup walks it.
const FormatName formatNames[] = {
    {"NONE", NONE},       {"R8", R8},           {"RG8", RG8},         {"RGB8", RGB8},
    {"RGBA8", RGBA8},     {"R16", R16},         {"RG16", RG16},       {"RGB16", RGB16},
    {"RGBA16", RGBA16},   {"R16F", R16F},       {"RG16F", RG16F},     {"RGB16F", RGB16F},
    {"RGBA16F", RGBA16F}, {"R32F", R32F},       {"RG32F", RG32F},     {"RGB32F", RGB32F},
    {"RGBA32F", RGBA32F}, {"RGBE8", RGBE8},     {"RGB565", RGB565},   {"RGBA4", RGBA4},
    {"RGB10A2", RGB10A2}, {"DXT1", DXT1},       {"DXT3", DXT3},       {"DXT5", DXT5},
    {"ATI1N", ATI1N},     {"ATI2N", ATI2N},
};

int bitLength(int v) {
    int n = 0;
    while (v > 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

// Bytes per pixel, or per 4x4 block for the compressed formats.
int unitSize(ImageFormat f) {
    if (isCompressedFormat(f)) return imageBlockSize(f);
    // The unnamed values 21 and 22 give 0, which checkedImageBytes turns into -1.
    return (f >= 0 && f <= RGB10A2) ? bytesPerPixel[f] : 0;
}

// a * b and a + b for counts that are never negative, held at INT64_MAX instead of overflowing:
// a size no image can have stays too large to be allocated.
int64_t mulHeld(int64_t a, int64_t b) { return (a != 0 && b > INT64_MAX / a) ? INT64_MAX : a * b; }
int64_t addHeld(int64_t a, int64_t b) { return b > INT64_MAX - a ? INT64_MAX : a + b; }

// Steps a level's size to the next level's (each side halved, at least 1); false past the 1x1x1 level.
template <typename T>
bool nextLevelSize(T& w, T& h, T& d) {
    w >>= 1;
    h >>= 1;
    d >>= 1;
    // Tested before the zeros are raised to 1, or the end would never show: 5x1x1 steps to 2x1x1,
    // then 1x1x1, then false.
    if (w == 0 && h == 0 && d == 0) return false;
    if (!w) w = 1;
    if (!h) h = 1;
    if (!d) d = 1;
    return true;
}

}  // namespace

int imageBlockSize(ImageFormat format) {
    switch (format) {
    case DXT1: case ATI1N: return 8;
    case DXT3: case DXT5: case ATI2N: return 16;
    default: return 0;
    }
}

const char* imageFormatName(ImageFormat format) {
    for (const FormatName& n : formatNames)
        if (n.format == format) return n.name;
    return nullptr;
}

ImageFormat imageFormatFromName(const char* name) {
    if (!name) return NONE;
    for (const FormatName& n : formatNames)
        if (strcasecmp(n.name, name) == 0) return n.format;
    // The same answer as for the name "NONE" itself, so a caller can't tell the two apart.
    return NONE;
}

Image::Image()
    : pixels(nullptr), width(0), height(0), depth(0), levelCount(0), format(NONE), trailerSize(0),
      trailerData(nullptr) {}

Image::~Image() { releaseStorage(); }

// The sizes are stored first because byteSize reads them. They stay set when the block can't be
// had, so a caller that fails here has to reset the image itself. The trailer is not touched.
uint8* Image::allocate(ImageFormat format_, int width_, int height_, int depth_, int levelCount_) {
    format = format_;
    width = width_;
    height = height_;
    depth = depth_;
    levelCount = levelCount_;
    std::free(pixels);
    pixels = allocateImageBlock(byteSize(0, levelCount));
    return pixels;
}

// The old blocks are freed before source is read, so source must not be this image's own pixels.
// An owned block is later released with free. A failed copy shows only as null pixels.
void Image::assign(uint8* source, ImageFormat format_, int width_, int height_, int depth_,
                   int levelCount_, bool takeOwnership) {
    releaseStorage();
    format = format_;
    width = width_;
    height = height_;
    depth = depth_;
    levelCount = levelCount_;
    if (takeOwnership) {
        pixels = source;
    } else {
        const int64_t n = byteSize(0, levelCount);
        pixels = allocateImageBlock(n);
        if (pixels && n > 0) std::memcpy(pixels, source, size_t(n));
    }
}

// Both pointers are nulled so that a later call, or the destructor, frees nothing twice.
void Image::releaseStorage() {
    std::free(pixels);
    std::free(trailerData);
    pixels = nullptr;
    trailerData = nullptr;
}

void Image::reset() {
    releaseStorage();
    width = height = depth = levelCount = 0;
    format = NONE;
    trailerSize = 0;
}

int Image::levelWidth(int level) const {
    int v = width >> level;
    return v ? v : 1;
}

int Image::levelHeight(int level) const {
    int v = height >> level;
    return v ? v : 1;
}

// A cube map's depth of 0 comes out as 1, so width times height times depth counts one face.
int Image::levelDepth(int level) const {
    int v = depth >> level;
    return v ? v : 1;
}

// 640x480 gives 10: the widths 640, 320, 160, 80, 40, 20, 10, 5, 2 and 1.
int Image::fullChainLength() const {
    int m = width;
    if (height > m) m = height;
    if (depth > m) m = depth;
    return bitLength(m);
}

int64_t Image::byteSize(int firstLevel, int n, ImageFormat f) const {
    int64_t w = levelWidth(firstLevel), h = levelHeight(firstLevel), d = levelDepth(firstLevel);
    if (f == NONE) f = format;
    const bool blocks = isCompressedFormat(f);
    int64_t total = 0;
    for (int i = 0; i < n; ++i) {
        // Blocks are rounded up per side: a 5x5 level takes 2x2 blocks. w * h can't overflow, as
        // both come from an int.
        total = addHeld(total, blocks ? mulHeld((w + 3) / 4 * ((h + 3) / 4), d) : mulHeld(w * h, d));
        if (!nextLevelSize(w, h, d)) break;
    }
    total = mulHeld(total, unitSize(f));
    // Depth 0 marks a cube map, whose levels each hold six faces. A 4x4 RGBA8 image with 3 levels
    // has 16 + 4 + 1 pixels, 84 bytes, or 504 as a cube map.
    if (depth == 0) total = mulHeld(total, 6);
    return total;
}

int64_t Image::texelCount(int firstLevel, int n) const {
    int64_t w = levelWidth(firstLevel), h = levelHeight(firstLevel), d = levelDepth(firstLevel);
    int64_t total = 0;
    for (int i = 0; i < n; ++i) {
        total = addHeld(total, mulHeld(w * h, d));
        if (!nextLevelSize(w, h, d)) break;
    }
    if (depth == 0) total = mulHeld(total, 6);
    return total;
}

uint8* Image::levelData(int level) const {
    if (level >= levelCount || !pixels) return nullptr;
    // The offset is the size of all levels before this one; level 0 sums nothing and starts at the
    // block.
    return pixels + byteSize(0, level);
}

int64_t checkedImageBytes(ImageFormat format, int width, int height, int depth, int levelCount) {
    if (width < 1 || height < 1 || depth < 0 || levelCount < 1) return -1;
    const int64_t unit = unitSize(format);
    if (unit <= 0) return -1;
    const bool blocks = isCompressedFormat(format);
    int64_t w = width, h = height, d = depth ? depth : 1, total = 0;
    for (int i = 0; i < levelCount; ++i) {
        int64_t n = blocks ? ((w + 3) / 4) * ((h + 3) / 4) : w * h;  // < 2^62
        // Checked after each multiplication, so the next one starts from at most 2^30 and stays
        // within 64 bits.
        if (n > IMAGE_MAX_BYTES) return -1;
        n *= d;  // < 2^61
        if (n > IMAGE_MAX_BYTES) return -1;
        total += n * unit;
        if (total > IMAGE_MAX_BYTES) return -1;
        // Levels asked for beyond 1x1x1 add nothing, as in byteSize.
        if (!nextLevelSize(w, h, d)) break;
    }
    if (depth == 0) total *= 6;
    return total > IMAGE_MAX_BYTES ? -1 : total;
}

uint8* allocateImageBlock(int64_t n) {
    if (n < 0 || n > IMAGE_MAX_BYTES) return nullptr;
    return static_cast<uint8*>(std::malloc(size_t(n) + 1));
}
