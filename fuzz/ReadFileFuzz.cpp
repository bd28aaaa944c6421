// readFile's memory core over arbitrary bytes: the first byte picks the file's name (and so its
// extension, which decides where the content carries no signature), the rest is the file.
// readFile chooses the reader by the file's first bytes (PNG, JPEG, GIF, PSD and PNM reach
// stb_image) and by the name where they carry no signature.
#include "image/Image.h"
#include "image/ReadFile.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* const extensions[] = {".dds", ".DDS", ".tga", ".bmp", ".pcx", ".hdr", ".vtex", ".png", ".jpg", ""};
    const char* ext = extensions[data[0] % (sizeof extensions / sizeof *extensions)];
    const std::string name = std::string("input") + ext;
    Image img;
    ImageReadResult result;
    const bool ok = readImageBytes(img, name.c_str(), data + 1, size - 1, data[0] >> 7, result);
    if (!ok) {
        if (img.pixels) __builtin_trap();
        return 0;
    }
    unsigned sum = 0;
    const int64_t n = img.byteSize(0, img.levelCount);
    for (int64_t i = 0; i < n; ++i) sum += img.pixels[i];
    return int(sum & 0);
}
