// Writes the framework's bitmap font: 256 glyphs of a TrueType face rasterised with FreeType into
// a 16 x 16 grid of 32-pixel cells (an RG8 DDS: white luminance, coverage in alpha, so that the
// fixed-function modulate and source-alpha blending draw white text with smooth edges), and the
// 5124-byte font file of glyph rectangles and widths that Renderer::createFont reads.
//
//   velmo-font-generator <font.ttf> <Future.dds> <Future.font>
//
// Byte values map to Latin-1 code points. Values without a glyph (the control ranges 0-31 and
// 127-159, or anything the face lacks) get an empty cell with the width of a space.
#include "image/Image.h"
#include "image/ImageFile.h"
#include "util/CommandLine.h"
#include "util/FileRead.h"
#include "util/FileService.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

constexpr int cellSize = 32;
constexpr int gridSize = 16;
constexpr int atlasSize = cellSize * gridSize;
constexpr int pixelSize = 26;  // DejaVu Sans' ascender + descender fit in a 32-pixel line
// drawText scales widths by the character width, which callers take as 0.75 of the line height.
constexpr float nominalCharWidth = 0.75f * cellSize;

struct GlyphEntry {
    float s0, t0, s1, t1, width;
};

bool hasGlyph(unsigned byteValue) { return !(byteValue < 32 || (byteValue >= 127 && byteValue < 160)); }

// Copies the rendered bitmap into the atlas at the pen position, clipped to the glyph's cell.
void blit(std::vector<uint8_t>& atlas, const FT_Bitmap& bitmap, int cellX, int cellY, int left, int top) {
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const int y = cellY + top + int(row);
        if (y < cellY || y >= cellY + cellSize) continue;
        for (unsigned column = 0; column < bitmap.width; ++column) {
            const int x = cellX + left + int(column);
            if (x < cellX || x >= cellX + cellSize) continue;
            const uint8_t coverage = bitmap.buffer[row * unsigned(bitmap.pitch) + column];
            uint8_t* texel = &atlas[(size_t(y) * atlasSize + size_t(x)) * 2];
            texel[1] = std::max(texel[1], coverage);
        }
    }
}

bool writeFontFile(const char* path, const GlyphEntry glyphs[256]) {
    uint8_t bytes[4 + 256 * 20] = {};
    writeLe32(bytes, uint32_t(cellSize));  // header word: the cell size (readers skip it)
    for (int i = 0; i < 256; ++i) {
        const float values[5] = {glyphs[i].s0, glyphs[i].t0, glyphs[i].s1, glyphs[i].t1, glyphs[i].width};
        for (int k = 0; k < 5; ++k) {
            uint32_t bits;
            std::memcpy(&bits, &values[k], 4);
            writeLe32(bytes + 4 + i * 20 + k * 4, bits);
        }
    }
    OutputFile out;
    return out.open(path) && out.write(bytes, sizeof bytes) && out.finish();
}

bool endsWith(const char* path, const char* ext) {
    const size_t n = std::strlen(path), e = std::strlen(ext);
    return n > e && strcasecmp(path + n - e, ext) == 0;
}

// The failed write's reason, as the file service gave it.
void sayCantWrite(const char* path) {
    const std::string& reason = lastOutputFailure();
    if (!reason.empty()) std::fprintf(stderr, "Error: Couldn't write \"%s\": %s\n", path, reason.c_str());
    else std::fprintf(stderr, "Error: Couldn't write \"%s\"\n", path);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        if (isVersionOption(argv[i])) return printVersion("velmo-font-generator");
        if (isHelpOption(argv[i])) {
            std::printf("usage: velmo-font-generator FONT.ttf OUT.dds OUT.font\n\n"
                        "rasterises the 256 glyphs of FONT.ttf into the GUI font: its texture OUT.dds and its\n"
                        "glyph records OUT.font\n");
            return 0;
        }
        if (argv[i][0] == '-' && argv[i][1] != 0) return usageError("%s: unknown option; see velmo-font-generator --help", argv[i]);
    }
    if (argc != 4) return usageError("needs FONT.ttf, OUT.dds and OUT.font; see velmo-font-generator --help");
    // The texture is DDS and the glyph records are a .font file, whatever else the names say.
    if (!endsWith(argv[2], ".dds")) return usageError("%s: the font's texture is written as .dds only", argv[2]);
    if (!endsWith(argv[3], ".font")) return usageError("%s: the glyph records are written as .font only", argv[3]);
    // The font through the reading service (the system's reason when it can't be had); FreeType
    // reads it from memory, which must outlive the face.
    std::vector<uint8_t> fontBytes;
    const ReadStatus read = readWholeFile(argv[1], fontBytes, uint64_t(1) << 30);
    if (!read) {
        std::fprintf(stderr, "Error: Couldn't read the font \"%s\": %s\n", argv[1], read.reason().c_str());
        return 1;
    }
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0) {
        std::fprintf(stderr, "Error: Couldn't start FreeType\n");
        return 1;
    }
    if (FT_New_Memory_Face(library, fontBytes.data(), FT_Long(fontBytes.size()), 0, &face) != 0) {
        std::fprintf(stderr, "Error: Couldn't read the font \"%s\": not a font file FreeType reads\n", argv[1]);
        return 1;
    }
    FT_Set_Pixel_Sizes(face, 0, pixelSize);
    const int ascender = int(face->size->metrics.ascender >> 6);
    const int descender = int(-(face->size->metrics.descender >> 6));
    const int baseline = (cellSize - (ascender + descender)) / 2 + ascender;  // line box centred in the cell

    std::vector<uint8_t> atlas(size_t(atlasSize) * atlasSize * 2, 0);
    for (size_t i = 0; i < atlas.size(); i += 2) atlas[i] = 255;  // luminance white, coverage in alpha

    float spaceAdvance = pixelSize * 0.3f;
    if (FT_Load_Char(face, ' ', FT_LOAD_DEFAULT) == 0) spaceAdvance = float(face->glyph->advance.x) / 64.0f;

    GlyphEntry glyphs[256];
    for (unsigned c = 0; c < 256; ++c) {
        const int cellX = int(c % gridSize) * cellSize, cellY = int(c / gridSize) * cellSize;
        float advance = spaceAdvance;
        if (hasGlyph(c) && FT_Get_Char_Index(face, c) != 0 &&
            FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
            const FT_GlyphSlot slot = face->glyph;
            advance = std::min(float(slot->advance.x) / 64.0f, float(cellSize));
            blit(atlas, slot->bitmap, cellX, cellY, slot->bitmap_left, baseline - slot->bitmap_top);
        }
        glyphs[c] = GlyphEntry{float(cellX) / atlasSize, float(cellY) / atlasSize, (float(cellX) + advance) / atlasSize,
                               float(cellY + cellSize) / atlasSize, advance / nominalCharWidth};
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    Image image;
    std::memcpy(image.allocate(RG8, atlasSize, atlasSize, 1, 1), atlas.data(), atlas.size());
    clearOutputFailure();
    if (!image.writeDds(argv[2])) {
        sayCantWrite(argv[2]);
        return 1;
    }
    clearOutputFailure();
    if (!writeFontFile(argv[3], glyphs)) {
        sayCantWrite(argv[3]);
        return 1;
    }
    return 0;
}
