// Renderer's bitmap-font text: fonts of 256 glyph records, widths, and strings drawn as one
// textured triangle list from a scratch buffer that only grows.
#include "render/Renderer.h"

#include "util/ErrorMessage.h"
#include "util/FileRead.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The largest font file read (only its first FONT_FILE_SIZE bytes count).
constexpr std::uint64_t FONT_FILE_MAX_BYTES = 16u << 20;

// The glyph table of a font file, or false, with a message, if it can't be opened or holds fewer
// than its 5124 bytes (a partial table would leave glyphs undefined).
bool readFontFile(const char* fileName, Glyph glyphs[256]) {
    char message[1024];
    std::vector<uint8_t> bytes;
    if (const ReadStatus status = readWholeFile(fileName, bytes, FONT_FILE_MAX_BYTES); !status) {
        std::snprintf(message, sizeof message, "Couldn't open \"%s\": %s", fileName, status.reason().c_str());
        showErrorMessage(message);
        return false;
    }
    if (parseFontFile(bytes.data(), bytes.size(), glyphs)) return true;
    std::snprintf(message, sizeof message, "Couldn't load \"%s\": a font file holds %zu bytes, this one only %zu",
                  fileName, FONT_FILE_SIZE, bytes.size());
    showErrorMessage(message);
    return false;
}

}  // namespace

// Returns false on short input before touching glyphs; bytes past the table are ignored.
bool parseFontFile(const uint8_t* bytes, std::size_t size, Glyph glyphs[256]) {
    if (size < FONT_FILE_SIZE) return false;
    static_assert(sizeof(Glyph) == 20, "glyph records are five floats");
    for (int i = 0; i < 256; ++i) {
        float values[5];
        for (int k = 0; k < 5; ++k) {
            // Records start at byte 4, 20 bytes apart: glyph 65 starts at 4 + 65 * 20 = 1304, and
            // glyph 255 ends at 5124.
            const uint8_t* p = bytes + 4 + i * 20 + k * 4;
            // Assembles the float's bits from little-endian bytes, so neither host byte order nor
            // alignment matters; memcpy then reinterprets them without breaking aliasing rules.
            const uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            std::memcpy(&values[k], &bits, 4);
        }
        glyphs[i] = Glyph{values[0], values[1], values[2], values[3], values[4]};
    }
    return true;
}

FontHandle Renderer::createFont(const char* textureFile, const char* fontFile, SamplerHandle sampler) {
    FontRecord font;
    // Read before the texture is loaded, so a bad font file leaves no texture behind.
    if (!readFontFile(fontFile, font.glyphs)) return -1;
    font.texture = loadTexture(textureFile, false, sampler, 0);
    if (font.texture == -1) return -1;
    return fonts.append(font);
}

// The result is in units of drawText's charWidth: 3.5 at a charWidth of 16 spans 56. A negative
// length measures up to the NUL; otherwise exactly length bytes are read and no NUL is needed.
float Renderer::getTextWidth(FontHandle font, const char* text, int length) const {
    RENDERER_CHECK_HANDLE(fonts, font);  // -1 (a font that failed to load) measures 0
    if (!fonts.contains(font)) return 0;
    if (length < 0) length = int(std::strlen(text));
    const Glyph* glyphs = fonts[font].glyphs;
    float width = 0;
    // Without the cast, a byte such as 0xE9 would index at -23 where char is signed.
    for (int i = 0; i < length; ++i) width += glyphs[static_cast<unsigned char>(text[i])].width;
    return width;
}

// x and y place the first glyph's corner, and each line feed returns to x and adds charHeight to
// y. Text with nothing to draw counts as success.
bool Renderer::drawText(const char* text, float x, float y, float charWidth, float charHeight, FontHandle font,
                        SamplerHandle sampler, BlendStateHandle blend, DepthStateHandle depth) {
    if (font == -1) return false;
    RENDERER_CHECK(fonts.contains(font));
    int vertexCount = 0;
    // Two triangles per glyph: "Ab\nc" needs 18 vertices. This count must skip exactly what the
    // fill loop skips, or that loop would write past the buffer.
    for (const char* p = text; *p != '\0'; ++p)
        if (*p != '\n') vertexCount += 6;
    if (vertexCount == 0) return true;
    if (vertexCount > textVertexCapacity) {
        // Kept in a separate pointer so that, if realloc fails, the old block and its capacity
        // still match for the next call.
        TexVertex* grown = static_cast<TexVertex*>(std::realloc(textVertices, sizeof(TexVertex) * std::size_t(vertexCount)));
        if (grown == nullptr) return false;
        textVertices = grown;
        textVertexCapacity = vertexCount;
    }
    const FontRecord& f = fonts[font];
    TexVertex* v = textVertices;
    float px = x, py = y;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n') {
            py += charHeight;
            px = x;
            continue;
        }
        const Glyph& g = f.glyphs[static_cast<unsigned char>(*p)];
        // The quad's right edge is also the next glyph's left edge: from px 10, a width of 0.5 at
        // charWidth 16 gives 18.
        const float x1 = px + g.width * charWidth, y1 = py + charHeight;
        *v++ = {px, py, g.s0, g.t0};
        *v++ = {x1, py, g.s1, g.t0};
        *v++ = {px, y1, g.s0, g.t1};
        *v++ = {px, y1, g.s0, g.t1};
        *v++ = {x1, py, g.s1, g.t0};
        *v++ = {x1, y1, g.s1, g.t1};
        px = x1;
    }
    // Passes vertexCount, not the capacity, since the buffer may still hold vertices of a longer
    // earlier string.
    drawTextured2D(PRIM_TRIANGLES, textVertices, vertexCount, f.texture, sampler, blend, depth, nullptr);
    return true;
}
