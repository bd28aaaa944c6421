// Feeds arbitrary bytes to one image reader through a file (FUZZ_EXTENSION picks the reader via
// readFile; FUZZ_READER names a reader to call directly), then touches every pixel byte so the
// sanitizers see any byte the reader claims but never wrote or allocated.
#include "image/Image.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#ifndef FUZZ_EXTENSION
#error "FUZZ_EXTENSION must name the file extension, e.g. \".dds\""
#endif

static bool readWith(Image& img, const char* path, int flags) {
#ifdef FUZZ_READER
    (void)flags;
    return img.FUZZ_READER(path);
#elif defined(FUZZ_DDS)
    return img.readDds(path, flags);
#else
    return img.readFile(path, flags);
#endif
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/velmo_fuzz_image_" + std::to_string(getpid()) + FUZZ_EXTENSION;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    Image img;
    const int flags = size > 0 ? data[size - 1] & DDS_TOP_LEVEL_ONLY : 0;
    const bool ok = readWith(img, path.c_str(), flags);
    std::remove(path.c_str());
    if (!ok) {
        if (img.pixels) __builtin_trap();  // a failed read leaves nothing behind
        return 0;
    }
    if (!img.pixels || img.levelCount < 1) __builtin_trap();
    const int64_t n = img.byteSize(0, img.levelCount);
    unsigned sum = 0;
    for (int64_t i = 0; i < n; ++i) sum += img.pixels[i];
    for (int i = 0; i < img.trailerSize; ++i) sum += img.trailerData[i];
    // Small images also go through the operations their readers feed in practice.
    if (n < (1 << 20)) {
        img.buildMipChain(127);
        if (img.format == RGBE8) img.convertTo(RGBA32F);
        else if (isPlainFormat(img.format)) img.convertTo(RGBA8);
    }
    return int(sum & 0);
}
