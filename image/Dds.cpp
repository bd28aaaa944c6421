// DDS files: a 128-byte little-endian header followed by the pixel data, cube maps face-major.
#include "image/Image.h"
#include "image/ImageFile.h"
#include "image/ReadFile.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The first letter lands in the low byte, so the result equals the four header bytes read by
// readLe32. The casts through uint8_t keep a negative char from spreading its sign into the higher
// bytes.
constexpr uint32_t fourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

constexpr uint32_t CAPS2_CUBEMAP = 0x200;

// Header fields by byte offset.
enum : int {
    OFS_HEIGHT = 12, OFS_WIDTH = 16, OFS_DEPTH = 24, OFS_MIPS = 28, OFS_PF_SIZE = 76,
    OFS_PF_FLAGS = 80, OFS_FOURCC = 84, OFS_BITS = 88, OFS_RMASK = 92, OFS_GMASK = 96,
    OFS_BMASK = 100, OFS_AMASK = 104, OFS_CAPS1 = 108, OFS_CAPS2 = 112,
};

// The field holds either a plain number or four letters. The numbers have to agree with the codes
// table in buildHeader, or written files would not read back in the same format.
ImageFormat formatFromFourCC(uint32_t code) {
    switch (code) {
    case 34: return RG16;
    case 36: return RGBA16;
    case 111: return R16F;
    case 112: return RG16F;
    case 113: return RGBA16F;
    case 114: return R32F;
    case 115: return RG32F;
    case 116: return RGBA32F;
    case fourCC('D', 'X', 'T', '1'): return DXT1;
    case fourCC('D', 'X', 'T', '3'): return DXT3;
    case fourCC('D', 'X', 'T', '5'): return DXT5;
    case fourCC('A', 'T', 'I', '1'): return ATI1N;
    case fourCC('A', 'T', 'I', '2'): return ATI2N;
    default: return NONE;
    }
}

ImageFormat formatFromBits(uint32_t bits, uint32_t blueMask, uint32_t alphaMask) {
    switch (bits) {
    case 8: return R8;
    // Four formats share 16 bits, so the masks tell them apart, and R16 is what remains when none
    // matches.
    case 16:
        if (alphaMask == 0xF000) return RGBA4;
        if (alphaMask == 0xFF00) return RG8;
        if (blueMask == 0x1F) return RGB565;
        return R16;
    case 24: return RGB8;
    case 32: return RGBA8;
    default: return NONE;
    }
}

// A4R4G4B4, the usual Direct3D order of 16-bit RGBA4 files, keeps red in bits 8-11 and blue in
// 0-3; the image holds red in 0-3 and blue in 8-11.
bool isA4R4G4B4(uint32_t redMask, uint32_t blueMask) { return redMask == 0x0F00 && blueMask == 0x000F; }

// Exchanges the red and blue nibbles (bits 0-3 and 8-11) of every little-endian 16-bit word.
void swapRedBlueNibbles(uint8* p, size_t bytes) {
    // The word 0x1234 is stored as 34 12 and becomes 32 14, which reads as 0x1432. A last odd byte
    // is left alone.
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        const uint8 low = p[i], high = p[i + 1];
        p[i] = uint8((low & 0xF0) | (high & 0x0F));
        p[i + 1] = uint8((high & 0xF0) | (low & 0x0F));
    }
}

// Exchanges bytes 0 and 2 of every pixel: the file holds 24- and 32-bit colour blue first.
void swapRedBlue(uint8* p, size_t bytes, int stride) {
    for (size_t i = 0; i + 2 < bytes; i += size_t(stride)) std::swap(p[i], p[i + 2]);
}

// Describes the image so that readDds recovers the same format and shape. Formats up to R16 are
// described by bit count and masks, later ones by a code. The caller must have ruled out formats
// that neither branch can express, as writeDds does.
void buildHeader(const Image& img, uint8 h[128]) {
    std::memset(h, 0, 128);
    const int c = channelCount[img.format];
    std::memcpy(h, "DDS ", 4);
    writeLe32(h + 4, 124);
    uint32_t flags = 0x1007;
    if (img.levelCount > 1) flags |= 0x20000;
    if (img.depth > 1) flags |= 0x800000;
    writeLe32(h + 8, flags);
    writeLe32(h + OFS_HEIGHT, uint32_t(img.height));
    writeLe32(h + OFS_WIDTH, uint32_t(img.width));
    // Depth and level count stay 0 when there is only one; readDds takes 0 as 1 for both.
    writeLe32(h + OFS_DEPTH, img.depth > 1 ? uint32_t(img.depth) : 0);
    writeLe32(h + OFS_MIPS, img.levelCount > 1 ? uint32_t(img.levelCount) : 0);
    writeLe32(h + OFS_PF_SIZE, 32);
    if (img.format <= R16) {
        uint32_t pfFlags = (c < 3 ? 0x20000u : 0x40u) + ((c % 2 == 0) ? 1u : 0u);
        writeLe32(h + OFS_PF_FLAGS, pfFlags);
        writeLe32(h + OFS_BITS, uint32_t(c * (img.format == R16 ? 2 : 1) * 8));
        writeLe32(h + OFS_RMASK, img.format == R16 ? 0xFFFFu : (c <= 2 ? 0xFFu : 0xFF0000u));
        if (c >= 2) {
            writeLe32(h + OFS_GMASK, 0xFF00);
            writeLe32(h + OFS_BMASK, 0xFF);
        }
        // RG8 names its second channel as alpha, and that 0xFF00 mask is how formatFromBits tells
        // it from R16.
        writeLe32(h + OFS_AMASK, c == 4 ? 0xFF000000u : (c == 2 ? 0xFF00u : 0u));
    } else {
        // Indexed by distance from RG16, so the table depends on the order of the ImageFormat
        // values. The zeros hold the places of formats without a code.
        static const uint32_t codes[] = {34, 0, 36, 111, 112, 0, 113, 114, 115, 0, 116};
        writeLe32(h + OFS_PF_FLAGS, 0x4);
        writeLe32(h + OFS_FOURCC, codes[img.format - RG16]);
    }
    uint32_t caps1 = 0x1000;
    if (img.depth != 1) caps1 |= 0x8;
    if (img.levelCount > 1) caps1 |= 0x400008;
    writeLe32(h + OFS_CAPS1, caps1);
    // The cube value 0xFE00 includes CAPS2_CUBEMAP, the bit readDds tests.
    writeLe32(h + OFS_CAPS2, img.depth > 1 ? 0x200000u : (img.depth == 0 ? 0xFE00u : 0u));
}

// Writes n bytes, red and blue exchanged through a scratch buffer so the image stays untouched.
bool writeSwapped(OutputFile& out, const uint8* p, size_t n, int stride) {
    // The size, 49152 bytes, is a multiple of both 3 and 4. A full chunk therefore ends on a pixel
    // boundary; otherwise the next chunk would exchange the wrong bytes.
    uint8 scratch[3 * 4 * 4096];
    while (n > 0) {
        size_t chunk = std::min(n, sizeof(scratch));
        std::memcpy(scratch, p, chunk);
        swapRedBlue(scratch, chunk, stride);
        if (!out.write(scratch, chunk)) return false;
        p += chunk;
        n -= chunk;
    }
    return true;
}

}  // namespace

bool Image::readDds(const char* path, int flags) {
    return readImagePath(*this, path, [&](const uint8* bytes, size_t n) { return readDds(bytes, n, flags); });
}

bool Image::readDds(const uint8* fileBytes, size_t fileSize, int flags) {
    reset();
    ByteCursor in(fileBytes, fileSize);
    uint8 h[128];
    if (!in.read(h, 128) || std::memcmp(h, "DDS ", 4) != 0) return false;

    const bool topOnly = (flags & DDS_TOP_LEVEL_ONLY) != 0;
    const uint32_t rawWidth = readLe32(h + OFS_WIDTH), rawHeight = readLe32(h + OFS_HEIGHT);
    const uint32_t rawDepth = readLe32(h + OFS_DEPTH), rawMips = readLe32(h + OFS_MIPS);
    const bool cube = (readLe32(h + OFS_CAPS2) & CAPS2_CUBEMAP) != 0;
    // The limits keep the casts to int below from turning negative. Depth may be 0, since files
    // without a volume leave it so.
    if (rawWidth < 1 || rawWidth > 0x7FFFFFFF || rawHeight < 1 || rawHeight > 0x7FFFFFFF ||
        rawDepth > 0x7FFFFFFF)
        return false;
    width = int(rawWidth);
    height = int(rawHeight);
    // In the image a depth of 0 means a cube map, so a 0 from any other file has to become 1.
    depth = cube ? 0 : (rawDepth == 0 ? 1 : int(rawDepth));
    // A count beyond the complete chain would place levels past the block: clamp it.
    const int fileLevels = std::min<uint32_t>(std::max<uint32_t>(rawMips, 1), uint32_t(fullChainLength()));
    levelCount = topOnly ? 1 : fileLevels;

    format = formatFromFourCC(readLe32(h + OFS_FOURCC));
    if (format == NONE)
        format = formatFromBits(readLe32(h + OFS_BITS), readLe32(h + OFS_BMASK), readLe32(h + OFS_AMASK));
    // The size is compared with what is left in the file before allocating, so a header that
    // promises more pixels than follow costs no memory.
    const int64_t n = checkedImageBytes(format, width, height, depth, levelCount);
    if (format == NONE || n < 0 || n > in.remaining()) {
        reset();
        return false;
    }
    if (!allocate(format, width, height, depth, levelCount)) {
        reset();
        return false;
    }

    bool ok = true;
    if (!cube) {
        ok = in.read(pixels, n);
    } else {
        // The file stores face after face, each with its levels, while the image keeps the six
        // faces of a level together. For a 4x4 RGBA8 level s is 64, so face 2 goes to byte 128 of
        // that level.
        for (int f = 0; f < 6 && ok; ++f) {
            for (int L = 0; L < levelCount && ok; ++L) {
                const int64_t s = byteSize(L, 1) / 6;
                ok = in.read(levelData(L) + f * s, s);
            }
            // The unwanted smaller levels lie before the next face and must be stepped over. After
            // the last face nothing more is read, so no skip is needed.
            if (ok && topOnly && fileLevels > 1 && f < 5) ok = in.skip(byteSize(1, fileLevels - 1) / 6);
        }
    }
    if (!ok) {
        reset();
        return false;
    }
    // A blue mask of 0xFF means blue comes first in the file. With another mask the bytes are kept
    // in their stored order.
    if ((format == RGB8 || format == RGBA8) && readLe32(h + OFS_BMASK) == 0xFF)
        swapRedBlue(pixels, size_t(n), channelCount[format]);
    if (format == RGBA4 && isA4R4G4B4(readLe32(h + OFS_RMASK), readLe32(h + OFS_BMASK)))
        swapRedBlueNibbles(pixels, size_t(n));
    return true;
}

bool Image::writeDds(const char* path) {
    if (format < R8 || format > RGBA32F || (channelCount[format] == 3 && format != RGB8)) return false;
    if (!pixels || levelCount < 1) return false;
    uint8 h[128];
    buildHeader(*this, h);
    OutputFile out;
    if (!out.open(path) || !out.write(h, 128)) return false;

    // buildHeader declares blue in the lowest byte for these two formats, so the bytes must be
    // exchanged to match; readDds undoes it.
    const bool swap = format == RGB8 || format == RGBA8;
    const int stride = channelCount[format];
    auto put = [&](const uint8* p, size_t n) { return swap ? writeSwapped(out, p, n, stride) : out.write(p, n); };
    bool ok = true;
    if (depth != 0) {
        ok = put(pixels, size_t(byteSize(0, levelCount)));
    } else {
        // Gathers each face from all levels before moving to the next, the reverse of the
        // placement in readDds.
        for (int f = 0; f < 6 && ok; ++f)
            for (int L = 0; L < levelCount && ok; ++L) {
                const int64_t s = byteSize(L, 1) / 6;
                ok = put(levelData(L) + f * s, size_t(s));
            }
    }
    return ok && out.finish();  // on failure the half-written file is removed
}

// Repeats the checks of readDds on the header alone and words the first one that fails; an empty
// string means none did. Lengths are judged by fileSize, so bytes need hold only the head of the
// file. A change to the checks in readDds has to be made here too.
std::string describeDdsProblem(const uint8_t* bytes, size_t headBytes, int64_t fileSize, int flags) {
    if (headBytes < 4 || std::memcmp(bytes, "DDS ", 4) != 0) return "it does not begin with \"DDS \"";
    if (headBytes < 128) return "truncated: needs 128 bytes, has " + std::to_string(fileSize);
    const uint32_t w = readLe32(bytes + OFS_WIDTH), h = readLe32(bytes + OFS_HEIGHT), d = readLe32(bytes + OFS_DEPTH);
    if (w < 1 || w > 0x7FFFFFFF || h < 1 || h > 0x7FFFFFFF || d > 0x7FFFFFFF)
        return "its size " + std::to_string(w) + "x" + std::to_string(h) + " is out of range";
    const uint32_t code = readLe32(bytes + OFS_FOURCC);
    ImageFormat format = formatFromFourCC(code);
    if (format == NONE) format = formatFromBits(readLe32(bytes + OFS_BITS), readLe32(bytes + OFS_BMASK), readLe32(bytes + OFS_AMASK));
    if (format == NONE) {
        if (readLe32(bytes + OFS_PF_FLAGS) & 0x4) {
            std::string name;
            for (int i = 0; i < 4; ++i) {
                const char c = char((code >> (8 * i)) & 0xFF);
                name += c >= 32 && c < 127 ? c : '?';
            }
            return "unsupported format (FourCC \"" + name + "\")";
        }
        return "unsupported format (" + std::to_string(readLe32(bytes + OFS_BITS)) + " bits a pixel)";
    }
    // Never given pixels; it only lends its size to fullChainLength, so that levels are clamped as
    // in readDds.
    Image shape;
    shape.width = int(w);
    shape.height = int(h);
    const bool cube = (readLe32(bytes + OFS_CAPS2) & CAPS2_CUBEMAP) != 0;
    shape.depth = cube ? 0 : (d == 0 ? 1 : int(d));
    const int levels = std::min<uint32_t>(std::max<uint32_t>(readLe32(bytes + OFS_MIPS), 1), uint32_t(shape.fullChainLength()));
    // A cube map counts its whole chain even when only the top level is wanted, because the
    // smaller levels of one face lie before the next face.
    const int read = (flags & DDS_TOP_LEVEL_ONLY) && !cube ? 1 : levels;
    const int64_t needed = checkedImageBytes(format, shape.width, shape.height, shape.depth, read);
    if (needed < 0) return "its " + std::to_string(w) + "x" + std::to_string(h) + " pixels are more than an image may hold";
    // A 256x256 RGBA8 picture with one level needs 128 + 262144 = 262272 bytes.
    if (128 + needed > fileSize)
        return "truncated: needs " + std::to_string(128 + needed) + " bytes, has " + std::to_string(fileSize);
    return std::string();
}
