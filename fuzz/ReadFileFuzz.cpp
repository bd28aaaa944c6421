// readFile over arbitrary bytes: the first byte picks the extension, the rest is the file. readFile
// chooses the reader by the file's first bytes (PNG, JPEG, GIF, PSD and PNM reach stb_image) and by
// the name where they carry no signature, so the input is a real file: in the working directory
// (the fuzz build's folder, never /tmp), removed after every input.
#include "image/Image.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* const extensions[] = {".dds", ".DDS", ".tga", ".bmp", ".pcx", ".hdr", ".vtex", ".png", ".jpg", ""};
    const char* ext = extensions[data[0] % (sizeof extensions / sizeof *extensions)];
    const std::string path = "velmo_fuzz_readfile_" + std::to_string(getpid()) + ext;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    Image img;
    const bool ok = img.readFile(path.c_str(), data[0] >> 7);
    std::remove(path.c_str());
    if (!ok) {
        if (img.pixels) __builtin_trap();
        return 0;
    }
    unsigned sum = 0;
    const int64_t n = img.byteSize(0, img.levelCount);
    for (int64_t i = 0; i < n; ++i) sum += img.pixels[i];
    return int(sum & 0);
}
