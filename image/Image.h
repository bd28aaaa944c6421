// The one in-memory picture type: a 1D, 2D, volume or cube-map image with an optional mip chain,
// all levels (and the six faces of a cube map) in one heap block, level 0 first.
#pragma once

#include <cstddef>
#include <cstdint>

using uint8 = uint8_t;
using uint16 = uint16_t;

// Numeric values are fixed (files and the renderer's tables depend on them); 21 and 22 are unnamed.
// 1-4 8-bit, 5-8 16-bit, 9-12 half float, 13-16 float (1-16 "plain"), 17-20 packed, 23-27 compressed.
enum ImageFormat {
    NONE = 0,
    R8 = 1, RG8 = 2, RGB8 = 3, RGBA8 = 4,
    R16 = 5, RG16 = 6, RGB16 = 7, RGBA16 = 8,
    R16F = 9, RG16F = 10, RGB16F = 11, RGBA16F = 12,
    R32F = 13, RG32F = 14, RGB32F = 15, RGBA32F = 16,
    RGBE8 = 17, RGB565 = 18, RGBA4 = 19, RGB10A2 = 20,
    DXT1 = 23, DXT3 = 24, DXT5 = 25, ATI1N = 26, ATI2N = 27,
};

constexpr int IMAGE_FORMAT_COUNT = 28;

// Channels per pixel for every value 0-27 (1 for the unnamed 21 and 22).
extern const int channelCount[IMAGE_FORMAT_COUNT];
// Bytes per pixel for the values 0-20; compressed formats use imageBlockSize instead.
extern const int bytesPerPixel[21];

inline bool isPlainFormat(int f) { return f >= R8 && f <= RGBA32F; }
inline bool isPackedFormat(int f) { return f >= RGBE8 && f <= RGB10A2; }
inline bool isCompressedFormat(int f) { return f >= DXT1 && f <= ATI2N; }
inline bool isHalfFormat(int f) { return f >= R16F && f <= RGBA16F; }
// Bytes per 4x4 block of a compressed format (8 or 16), 0 for any other format.
int imageBlockSize(ImageFormat format);

// The table name of a format ("RGBA8"), or null for a value without a name.
const char* imageFormatName(ImageFormat format);
// Case-insensitive lookup of a table name, in table order; an unknown name gives NONE.
ImageFormat imageFormatFromName(const char* name);

// readDds flag: keep only level 0 of the file.
constexpr int DDS_TOP_LEVEL_ONLY = 1;

// Largest pixel block the library makes: what a reader accepts, whatever a header claims, and
// what an operation produces.
constexpr int64_t IMAGE_MAX_BYTES = int64_t(1) << 30;

struct Image {
    uint8* pixels;
    int width;
    int height;
    int depth;       // 1 for 1D and 2D, > 1 for a volume, 0 for a cube map
    int levelCount;
    ImageFormat format;
    int trailerSize;
    uint8* trailerData;  // the opaque block a version-2 VTEX file carries after its pixels

    // An empty image (no pixels, format NONE); the destructor frees both blocks.
    Image();
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Stores the sizes and gives pixels a fresh, uninitialised block of byteSize(0, levelCount);
    // null (and pixels null) when the block can't be had.
    uint8* allocate(ImageFormat format, int width, int height, int depth, int levelCount);
    // Takes over source (a malloc'd block of the right size) or copies byteSize(0, levelCount) from it.
    void assign(uint8* source, ImageFormat format, int width, int height, int depth, int levelCount,
                bool takeOwnership);
    // Frees both blocks; sizes, format and trailerSize stay.
    void releaseStorage();
    // Frees both blocks and zeroes every field.
    void reset();

    // A level's size in pixels: the full size halved per level, never below 1 (depth 0 stays 0
    // for a cube map).
    int levelWidth(int level) const;
    int levelHeight(int level) const;
    int levelDepth(int level) const;
    // Bit length of the largest dimension: the number of levels of a complete chain.
    int fullChainLength() const;
    // Bytes of levelCount levels from firstLevel in format (NONE: the image's own), x6 for a cube map.
    // Counted in 64 bits: any size a header can state fits (a 16384x8192 RGBA32F picture is 2^31).
    int64_t byteSize(int firstLevel, int levelCount, ImageFormat format = NONE) const;
    // Pixels in those levels (x6 for a cube map), whatever the format.
    int64_t texelCount(int firstLevel, int levelCount) const;
    // Start of a stored level, null past the last one.
    uint8* levelData(int level) const;

    // File readers start from a reset image and leave it reset when they fail. Pictures come out
    // top row first. readFile chooses the reader by the file's first bytes, else its extension;
    // flags: DDS_TOP_LEVEL_ONLY keeps level 0 of a DDS file.
    bool readFile(const char* path, int flags);
    bool readDds(const char* path, int flags);
    // Every level (and cube face) as a DDS file, replacing path whole; false if the write failed.
    bool writeDds(const char* path);
    // The framework's VTEX container, Radiance HDR (as RGBE8), TGA, BMP and PCX pictures.
    bool readVtex(const char* path);
    bool readHdr(const char* path);
    bool readTga(const char* path);
    bool readBmp(const char* path);
    bool readPcx(const char* path);
    // The same readers over a file's whole contents in memory (what the path readers hand them).
    bool readDds(const uint8* data, size_t size, int flags);
    bool readVtex(const uint8* data, size_t size);
    bool readHdr(const uint8* data, size_t size);
    bool readTga(const uint8* data, size_t size);
    bool readBmp(const uint8* data, size_t size);
    bool readPcx(const uint8* data, size_t size);
    // Level 0 of an R8, RGB8 or RGBA8 image. With createExclusively the write fails if the file
    // exists already (screenshots never overwrite a file).
    bool writeTga(const char* path, bool createExclusively = false);

    // Makes levels levels (at most the full chain) by box-filtering level 0; false for
    // compressed and packed formats or without memory.
    bool buildMipChain(int levels);
    // Converts every level's pixels to newFormat; false (image unchanged) for a conversion the
    // library has not or a result past IMAGE_MAX_BYTES.
    bool convertTo(ImageFormat newFormat);
    // Treats the R8 (or grey RGB8, RGBA8) pixels as heights and makes them a normal map in
    // newFormat: slopes scaled by scaleZ, times levelScaleZ for each smaller level.
    bool heightToNormalMap(ImageFormat newFormat, float scaleZ, float levelScaleZ);
    // RGB8, RGBA8, RGB16 or RGBA16 to one luminance channel of the same depth; false otherwise.
    bool toLuminance();
};

// The byte count of an image of these sizes, computed without overflow; -1 if it passes
// IMAGE_MAX_BYTES or a size is out of range. Readers check it before they call allocate, and the
// operations before they make a block in another format.
int64_t checkedImageBytes(ImageFormat format, int width, int height, int depth, int levelCount);

// A fresh block of n bytes (one spare byte, so an empty image still gets a block), or null when n
// is out of the range an image may hold or the memory is not there.
uint8* allocateImageBlock(int64_t n);
