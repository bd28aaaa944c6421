// VTEX, the framework's own container: a 32-byte header (plus 8 bytes in version 2), the pixels
// (block-compressed formats stored as planes, one field of every block after the other), a trailer.
#include "image/Image.h"
#include "image/ImageFile.h"

#include <cstdlib>
#include <cstring>

namespace {

// One field of a compressed block: its offset inside the block and its size.
struct Field {
    int offset, size;
};

// Scatters one plane: value i of the plane goes to the field in block i.
bool readPlane(ByteCursor& in, uint8* level, int blocks, int blockSize, Field field) {
    for (int i = 0; i < blocks; ++i)
        if (!in.read(level + int64_t(i) * blockSize + field.offset, field.size)) return false;
    return true;
}

// Number of 4x4 blocks of a level, every face of a cube map included.
int levelBlocks(const Image& img, int L) {
    return img.byteSize(L, 1) / imageBlockSize(img.format);
}

bool readPlanes(Image& img, ByteCursor& in) {
    const Field colour[] = {{0, 2}, {2, 2}, {4, 4}};
    const Field colourInDxt5[] = {{8, 2}, {10, 2}, {12, 4}};
    const Field alpha[] = {{0, 1}, {1, 1}, {2, 6}};
    // Planes of ATI2N: end-0 of both channels, end-1 of both, then the index groups; the result is
    // the usual 16-byte block, first channel in bytes 0-7 and second in 8-15, as DDS holds it.
    const Field ati2[] = {{0, 1}, {8, 1}, {1, 1}, {9, 1}, {2, 6}, {10, 6}};
    const int bs = imageBlockSize(img.format);
    auto planes = [&](const Field* fields, int count) {
        for (int L = 0; L < img.levelCount; ++L)
            for (int k = 0; k < count; ++k)
                if (!readPlane(in, img.levelData(L), levelBlocks(img, L), bs, fields[k])) return false;
        return true;
    };
    switch (img.format) {
    case DXT1: return planes(colour, 3);
    case DXT5: return planes(colourInDxt5, 3) && planes(alpha, 3);
    case ATI1N: return planes(alpha, 3);
    case ATI2N: return planes(ati2, 6);
    default: return false;
    }
}

}  // namespace

bool Image::readVtex(const char* path) {
    return readImagePath(*this, path, [&](const uint8* bytes, size_t n) { return readVtex(bytes, n); });
}

bool Image::readVtex(const uint8* fileBytes, size_t fileSize) {
    reset();
    ByteCursor in(fileBytes, fileSize);
    uint8 h[40];
    if (!in.read(h, 32) || std::memcmp(h, "VTEX", 4) != 0) return false;
    const uint32_t version = readLe32(h + 4);
    if (version > 2 || (version == 2 && !in.read(h + 32, 8))) return false;

    char name[9] = {};
    std::memcpy(name, h + 8, 8);
    const ImageFormat f = imageFormatFromName(name);
    const int w = int(readLe32(h + 16)), hh = int(readLe32(h + 20));
    const int d = int(readLe32(h + 24));
    int levels = int(readLe32(h + 28));
    const uint32_t trailer = version == 2 ? readLe32(h + 36) : 0;
    // Only formats whose storage is known: the plain ones byte for byte, and the planes of
    // DXT1, DXT5, ATI1N and ATI2N. Packed formats and DXT3 have no defined layout here.
    const bool planar = f == DXT1 || f == DXT5 || f == ATI1N || f == ATI2N;
    if (!isPlainFormat(f) && !planar) return false;
    Image probe;
    probe.width = w;
    probe.height = hh;
    probe.depth = d;
    if (levels < 1) return false;
    if (levels > probe.fullChainLength()) levels = probe.fullChainLength();  // extra levels would hold nothing
    const int64_t n = checkedImageBytes(f, w, hh, d, levels);
    if (n < 0 || n > in.remaining() || int64_t(trailer) > in.remaining() - n || trailer > 0x7FFFFFFF) return false;

    if (!allocate(f, w, hh, d, levels)) {
        reset();
        return false;
    }
    const bool ok = planar ? readPlanes(*this, in) : in.read(pixels, n);
    trailerSize = int(trailer);
    if (ok && trailer) {
        trailerData = static_cast<uint8*>(std::malloc(trailer));
        if (trailerData && in.read(trailerData, trailer)) return true;
    } else if (ok) {
        return true;
    }
    reset();
    return false;
}
