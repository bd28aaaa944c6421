// The bitmap-font file: a 4-byte header word (skipped), then 256 glyph entries of five
// little-endian IEEE floats, indexed by the character's byte value; 5124 bytes in all.
#pragma once

#include <cstddef>
#include <cstdint>

struct Glyph {
    float s0, t0, s1, t1;  // texture rectangle, t0 at the top edge
    float width;           // advance, as a fraction of the character width
};

constexpr std::size_t FONT_FILE_SIZE = 4 + 256 * 20;

// Fills the 256 glyphs from the file's bytes; false (glyphs untouched) when fewer than
// FONT_FILE_SIZE bytes are given. Bytes past the table are ignored.
bool parseFontFile(const uint8_t* bytes, std::size_t size, Glyph glyphs[256]);
