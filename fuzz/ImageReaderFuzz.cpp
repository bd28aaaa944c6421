// Feeds arbitrary bytes to one image reader's memory core (FUZZ_READER names the reader, FUZZ_DDS
// reads DDS with the flags), then touches every pixel byte so the sanitizers see any byte the
// reader claims but never wrote or allocated.
#include "image/Image.h"

#include <cstdint>

#if !defined(FUZZ_READER) && !defined(FUZZ_DDS)
#error "FUZZ_READER must name the reader (e.g. readTga), or FUZZ_DDS be defined"
#endif

static bool readWith(Image& img, const uint8_t* data, size_t size, int flags) {
#ifdef FUZZ_READER
    (void)flags;
    return img.FUZZ_READER(data, size);
#else
    return img.readDds(data, size, flags);
#endif
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Image img;
    const int flags = size > 0 ? data[size - 1] & DDS_TOP_LEVEL_ONLY : 0;
    const bool ok = readWith(img, data, size, flags);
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
