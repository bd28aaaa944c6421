// Reading an image file: the reader chosen by the first bytes where they carry a signature, by the
// extension otherwise; PNG, JPEG, GIF, PSD and PNM through stb_image.
#include "image/ReadFile.h"

#include "image/ImageFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <utility>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_PSD
#define STBI_ONLY_PNM
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wcast-qual"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

const char* const IMAGE_READ_TYPES = "DDS, TGA, BMP, PCX, HDR, VTEX, PNG, JPEG, GIF, PSD, PNM";

const char* imageFileTypeName(ImageFileType type) {
    switch (type) {
    case ImageFileType::DDS: return "DDS";
    case ImageFileType::VTEX: return "VTEX";
    case ImageFileType::HDR: return "HDR";
    case ImageFileType::TGA: return "TGA";
    case ImageFileType::BMP: return "BMP";
    case ImageFileType::PCX: return "PCX";
    case ImageFileType::PNG: return "PNG";
    case ImageFileType::JPEG: return "JPEG";
    case ImageFileType::GIF: return "GIF";
    case ImageFileType::PSD: return "PSD";
    case ImageFileType::PNM: return "PNM";
    case ImageFileType::UNKNOWN: break;
    }
    return "unknown";
}

namespace {

// The type the first bytes announce, UNKNOWN where they carry no signature. TGA has none, and
// PCX's (0x0A, a version, encoding 1) is weak: a TGA may start so too, so it counts only where the
// name doesn't say TGA.
ImageFileType typeFromContent(const uint8_t* b, size_t n, bool namedTga) {
    auto starts = [&](const char* s, size_t len) { return n >= len && std::memcmp(b, s, len) == 0; };
    if (starts("DDS ", 4)) return ImageFileType::DDS;
    if (starts("VTEX", 4)) return ImageFileType::VTEX;
    if (starts("\x89PNG\r\n\x1a\n", 8)) return ImageFileType::PNG;
    if (starts("\xFF\xD8\xFF", 3)) return ImageFileType::JPEG;
    if (starts("GIF87a", 6) || starts("GIF89a", 6)) return ImageFileType::GIF;
    if (starts("8BPS", 4)) return ImageFileType::PSD;
    if (starts("#?", 2)) return ImageFileType::HDR;
    if (starts("BM", 2)) return ImageFileType::BMP;
    if (n >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6' &&
        (b[2] == ' ' || b[2] == '\n' || b[2] == '\r' || b[2] == '\t' || b[2] == '#'))
        return ImageFileType::PNM;
    if (!namedTga && n >= 3 && b[0] == 0x0A && (b[1] == 0 || (b[1] >= 2 && b[1] <= 5)) && b[2] == 1)
        return ImageFileType::PCX;
    return ImageFileType::UNKNOWN;
}

ImageFileType typeFromExtension(const char* ext) {
    if (!ext) return ImageFileType::UNKNOWN;
    static const struct {
        const char* ext;
        ImageFileType type;
    } names[] = {
        {".dds", ImageFileType::DDS}, {".vtex", ImageFileType::VTEX}, {".hdr", ImageFileType::HDR},
        {".tga", ImageFileType::TGA}, {".bmp", ImageFileType::BMP},   {".pcx", ImageFileType::PCX},
    };
    for (const auto& n : names)
        if (strcasecmp(ext, n.ext) == 0) return n.type;
    return ImageFileType::UNKNOWN;
}

// Some versions of stb_image hand out a 16-bit PNM's samples in the file's big-endian byte order
// rather than as native numbers. Which one this build has is seen on a one-pixel file.
bool stbSwapsWidePnm() {
    static const bool swaps = [] {
        const unsigned char probe[] = {'P', '5', ' ', '1', ' ', '1', ' ', '6', '5', '5', '3', '5', '\n', 0x01, 0x02};
        int w = 0, h = 0, n = 0;
        stbi_us* v = stbi_load_16_from_memory(probe, int(sizeof probe), &w, &h, &n, 1);
        const bool swapped = v && *v == 0x0201;
        stbi_image_free(v);
        return swapped;
    }();
    return swaps;
}

}  // namespace

namespace {

// Whether every Huffman table of a JPEG holds at most the 256 codes a table has room for. The
// stb_image of Debian 12 (2.27) sums a DHT segment's 16 code counts without checking them and
// writes that many sizes and values into fixed arrays of 257 and 256, so a few hostile bytes
// overflow the decoder's state. This walks the file as the decoder does: segments by their length
// up to a scan, then the entropy-coded bytes up to the next marker, and each DHT table by table
// from where the previous one ended (the decoder reads past a segment whose length lies, and a
// missing byte reads as 0), so it sees every table the decoder will build.
bool jpegHuffmanTablesFit(const uint8_t* b, size_t n) {
    auto at = [&](size_t i) -> unsigned { return i < n ? b[i] : 0u; };
    size_t i = 2;  // after SOI
    bool inScan = false;
    while (i + 1 < n) {
        if (b[i] != 0xFF || (inScan && (b[i + 1] == 0x00 || (b[i + 1] >= 0xD0 && b[i + 1] <= 0xD7)))) {
            i += b[i] == 0xFF ? 2 : 1;  // entropy-coded data, a stuffed 0xFF or a restart marker
            continue;
        }
        const unsigned marker = b[i + 1];
        if (marker == 0xFF) { ++i; continue; }  // fill byte before a marker
        if (marker == 0xD9) return true;        // EOI
        const long length = long(at(i + 2) << 8 | at(i + 3));
        inScan = marker == 0xDA;
        if (marker != 0xC4) {
            i += 2 + size_t(length);
            continue;
        }
        size_t p = i + 4;
        for (long left = length - 2; left > 0;) {
            const unsigned kind = at(p++);
            if ((kind >> 4) > 1 || (kind & 15) > 3) return true;  // the decoder refuses the file here
            unsigned codes = 0;
            for (int k = 0; k < 16; ++k) codes += at(p++);
            if (codes > 256) return false;
            p += codes;
            left -= 17 + long(codes);
        }
        i = p;
    }
    return true;
}

}  // namespace

bool decodeStbPicture(Image& image, const uint8_t* bytes, size_t size, ImageReadResult& result) {
    image.reset();
    if (size > size_t(IMAGE_MAX_BYTES)) {
        result.detail = "the file is larger than the 1 GiB a picture may hold";
        return false;
    }
    const int len = int(size);
    if (typeFromContent(bytes, size, false) == ImageFileType::JPEG && !jpegHuffmanTablesFit(bytes, size)) {
        result.detail = "a Huffman table holds more than 256 codes";
        return false;
    }
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(bytes, len, &w, &h, &channels)) {
        // stb tries every decoder and reports the last one's refusal; the header is what failed.
        result.detail = "its header is broken or cut short";
        return false;
    }
    const bool wide = stbi_is_16_bit_from_memory(bytes, len) != 0;
    const int want = channels == 1 ? 1 : channels == 3 ? 3 : 4;  // grey with alpha becomes RGBA
    const ImageFormat format = want == 1 ? (wide ? R16 : R8) : want == 3 ? (wide ? RGB16 : RGB8) : (wide ? RGBA16 : RGBA8);
    const int64_t bytesNeeded = checkedImageBytes(format, w, h, 1, 1);
    if (bytesNeeded < 0) {
        result.detail = std::to_string(w) + "x" + std::to_string(h) + " pixels are more than an image may hold";
        return false;
    }
    // stb_image decodes into buffers of its own before the copy into the image: a GIF keeps a
    // canvas, a background and a history of 9 bytes a pixel, the other decoders up to twice the
    // picture (raw rows and the converted result). A header is a few bytes that can announce any
    // size, so the whole working set, not just the picture, has to fit what a picture may hold.
    const int64_t pixels = int64_t(w) * int64_t(h);
    const int64_t decoderBytes = typeFromContent(bytes, size, false) == ImageFileType::GIF ? pixels * 9 + bytesNeeded : 2 * bytesNeeded;
    if (decoderBytes + bytesNeeded > IMAGE_MAX_BYTES) {
        result.detail = std::to_string(w) + "x" + std::to_string(h) + " pixels need more memory to decode than an image may hold";
        return false;
    }
    int gotW = 0, gotH = 0, gotChannels = 0;
    void* decoded = wide ? static_cast<void*>(stbi_load_16_from_memory(bytes, len, &gotW, &gotH, &gotChannels, want))
                         : static_cast<void*>(stbi_load_from_memory(bytes, len, &gotW, &gotH, &gotChannels, want));
    if (!decoded) {
        result.detail = stbi_failure_reason() ? stbi_failure_reason() : "broken pixel data";
        return false;
    }
    if (gotW != w || gotH != h || !image.allocate(format, w, h, 1, 1)) {
        stbi_image_free(decoded);
        image.reset();
        result.detail = gotW != w || gotH != h ? "its size changed while decoding" : "not enough memory for its pixels";
        return false;
    }
    std::memcpy(image.pixels, decoded, size_t(bytesNeeded));
    stbi_image_free(decoded);
    if (wide && bytes[0] == 'P' && stbSwapsWidePnm()) {
        for (int64_t i = 0; i + 1 < bytesNeeded; i += 2) std::swap(image.pixels[i], image.pixels[i + 1]);
    }
    return true;
}

bool readImageFile(Image& image, const char* path, int flags, ImageReadResult& result, const char* extensionHint) {
    image.reset();
    result = ImageReadResult{};
    if (!path) return false;
    std::vector<uint8_t> bytes;
    const ReadStatus status = readWholeFile(path, bytes, IMAGE_FILE_MAX_BYTES);
    if (!status) {
        if (status.failure == READ_NOT_REGULAR) result.notRegular = true;
        else if (status.failure == READ_SYSTEM || status.failure == READ_FOLDER || status.failure == READ_NO_MEMORY)
            result.osError = status.failure == READ_FOLDER ? EISDIR : status.failure == READ_NO_MEMORY ? ENOMEM
                             : status.systemError != 0 ? status.systemError : EIO;
        else result.fileProblem = status.reason();
        return false;
    }
    return readImageBytes(image, path, bytes.data(), bytes.size(), flags, result, extensionHint);
}

bool readImageBytes(Image& image, const char* name, const uint8_t* bytes, size_t size, int flags,
                    ImageReadResult& result, const char* extensionHint) {
    image.reset();
    result = ImageReadResult{};
    const char* dot = extensionHint ? extensionHint : name ? std::strrchr(name, '.') : nullptr;
    const ImageFileType named = typeFromExtension(dot);
    ImageFileType type = typeFromContent(bytes, size, named == ImageFileType::TGA);
    if (type == ImageFileType::UNKNOWN) type = named;
    result.type = type;
    bool ok = false;
    switch (type) {
    case ImageFileType::DDS:
        ok = image.readDds(bytes, size, flags);
        if (!ok) result.detail = describeDdsProblem(bytes, size < 128 ? size : 128, int64_t(size), flags);
        break;
    case ImageFileType::VTEX: ok = image.readVtex(bytes, size); break;
    case ImageFileType::HDR: ok = image.readHdr(bytes, size); break;
    case ImageFileType::TGA: ok = image.readTga(bytes, size); break;
    case ImageFileType::BMP: ok = image.readBmp(bytes, size); break;
    case ImageFileType::PCX: ok = image.readPcx(bytes, size); break;
    case ImageFileType::UNKNOWN: return false;
    case ImageFileType::PNM:
        if (size < 2 || (bytes[1] != '5' && bytes[1] != '6')) {
            result.detail = "of the kinds read, binary PGM and PPM (P5, P6)";
            return false;
        }
        ok = decodeStbPicture(image, bytes, size, result);
        break;
    default: ok = decodeStbPicture(image, bytes, size, result); break;
    }
    if (!ok) image.reset();
    return ok;
}

std::string describeReadFailure(const ImageReadResult& result) {
    if (result.osError) return std::strerror(result.osError);
    if (result.notRegular) return "not a regular file";
    if (!result.fileProblem.empty()) return result.fileProblem;
    if (result.type == ImageFileType::UNKNOWN) return "not a format the library reads";
    std::string text = std::string("not a valid ") + imageFileTypeName(result.type) + " file";
    if (result.type == ImageFileType::PNM && result.detail.rfind("of the kinds", 0) == 0) return text + " " + result.detail;
    if (!result.detail.empty()) text += ": " + result.detail;
    return text;
}

bool Image::readFile(const char* path, int flags) {
    ImageReadResult result;
    return readImageFile(*this, path, flags, result);
}
