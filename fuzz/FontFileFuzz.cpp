// Parses arbitrary bytes as a font file: short input is refused, anything else fills all glyphs
// from the bytes that are there.
#include "render/FontFile.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Glyph glyphs[256];
    std::memset(glyphs, 0xA5, sizeof glyphs);
    const bool parsed = parseFontFile(data, size, glyphs);
    if (parsed != (size >= FONT_FILE_SIZE)) __builtin_trap();
    if (parsed && std::memcmp(glyphs, data + 4, sizeof glyphs) != 0) __builtin_trap();  // little-endian host
    return 0;
}
