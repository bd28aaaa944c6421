/*
 * Rewrites old-style shader text word by word and builds the declarations the rewritten text
 * needs. The scan looks up identifiers outside comments in the replacement tables and collects
 * bits in `used` for the built-ins it meets; glslEsHeader turns those bits into uniforms, inputs
 * and outputs. A stage is therefore translated first, and its header is made from the bits
 * afterwards. The new names occur in the tables, the header text and the attribute list, and must
 * agree in all three.
 */
#include "render/GlslTranslation.h"

#include <cctype>
#include <cstring>

// The last entry lands on 9 + 6 = 15, the highest location OpenGL ES 3.0 guarantees.
const GlslEsAttribute glslEsAttributes[2 + GLSL_ES_TEXCOORD_UNITS] = {
    {"velmo_Vertex", GLSL_ES_VERTEX_LOCATION},
    {"velmo_Normal", GLSL_ES_NORMAL_LOCATION},
    {"velmo_MultiTexCoord0", GLSL_ES_TEXCOORD_LOCATION + 0},
    {"velmo_MultiTexCoord1", GLSL_ES_TEXCOORD_LOCATION + 1},
    {"velmo_MultiTexCoord2", GLSL_ES_TEXCOORD_LOCATION + 2},
    {"velmo_MultiTexCoord3", GLSL_ES_TEXCOORD_LOCATION + 3},
    {"velmo_MultiTexCoord4", GLSL_ES_TEXCOORD_LOCATION + 4},
    {"velmo_MultiTexCoord5", GLSL_ES_TEXCOORD_LOCATION + 5},
    {"velmo_MultiTexCoord6", GLSL_ES_TEXCOORD_LOCATION + 6},
};

namespace {

// `uses` holds the declarations the new word depends on; 0 means the word is part of the language
// and needs none.
struct Replacement {
    const char* from;
    const char* to;
    unsigned uses;
};

// Both stages: the sampling functions took their sampler's type in the name.
const Replacement commonReplacements[] = {
    {"texture1D", "texture", 0},        {"texture2D", "texture", 0},         {"texture3D", "texture", 0},
    {"textureCube", "texture", 0},      {"shadow2D", "texture", 0},          {"texture2DLod", "textureLod", 0},
    {"texture3DLod", "textureLod", 0},  {"textureCubeLod", "textureLod", 0}, {"texture2DProj", "textureProj", 0},
    {"texture3DProj", "textureProj", 0}, {"gl_Color", "velmo_Color", GLSL_USES_COLOR},
    {"gl_ModelViewProjectionMatrix", "velmo_ModelViewProjectionMatrix", GLSL_USES_MVP},
};

// ftransform carries three bits because the function the header defines for it reads both the
// matrix and the vertex.
const Replacement vertexReplacements[] = {
    {"attribute", "in", 0},
    {"varying", "out", 0},
    {"gl_Vertex", "velmo_Vertex", GLSL_USES_VERTEX},
    {"gl_Normal", "velmo_Normal", GLSL_USES_NORMAL},
    {"ftransform", "velmo_ftransform", GLSL_USES_FTRANSFORM | GLSL_USES_MVP | GLSL_USES_VERTEX},
    {"gl_MultiTexCoord0", "velmo_MultiTexCoord0", GLSL_USES_TEXCOORD0 << 0},
    {"gl_MultiTexCoord1", "velmo_MultiTexCoord1", GLSL_USES_TEXCOORD0 << 1},
    {"gl_MultiTexCoord2", "velmo_MultiTexCoord2", GLSL_USES_TEXCOORD0 << 2},
    {"gl_MultiTexCoord3", "velmo_MultiTexCoord3", GLSL_USES_TEXCOORD0 << 3},
    {"gl_MultiTexCoord4", "velmo_MultiTexCoord4", GLSL_USES_TEXCOORD0 << 4},
    {"gl_MultiTexCoord5", "velmo_MultiTexCoord5", GLSL_USES_TEXCOORD0 << 5},
    {"gl_MultiTexCoord6", "velmo_MultiTexCoord6", GLSL_USES_TEXCOORD0 << 6},
};

// `varying` is an input here but an output in the vertex stage, so it cannot sit in the common
// table.
const Replacement fragmentReplacements[] = {
    {"varying", "in", 0},
    {"gl_FragColor", "velmo_FragColor", GLSL_USES_FRAG_COLOR},
    {"gl_FragData", "velmo_FragData", GLSL_USES_FRAG_DATA},
};

// The word points into the shader text and has no NUL after it, hence the explicit length.
// Comparing lengths first also keeps "texture2D" from matching the start of "texture2DLod". Null
// when the table lacks the word.
template <std::size_t N>
const Replacement* findIn(const Replacement (&table)[N], const char* word, std::size_t length) {
    for (const Replacement& r : table)
        if (std::strlen(r.from) == length && std::memcmp(r.from, word, length) == 0) return &r;
    return nullptr;
}

// The cast matters: isalpha is undefined for negative char values, which bytes above 127 can be.
bool isIdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

std::string translateGlslToEs(const std::string& text, GlslStage stage, unsigned& used) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    const char* p = text.c_str();
    const char* end = p + text.size();
    bool lineStart = true;  // only blanks since the last newline
    while (p < end) {
        const char c = *p;
        if (c == '/' && p + 1 < end && p[1] == '/') {
            const char* stop = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
            if (stop == nullptr) stop = end;
            // The newline is left for the main loop, which copies it and sets lineStart.
            out.append(p, stop);
            p = stop;
            continue;
        }
        if (c == '/' && p + 1 < end && p[1] == '*') {
            const char* stop = std::strstr(p + 2, "*/");
            stop = stop == nullptr ? end : stop + 2;
            out.append(p, stop);
            p = stop;
            continue;
        }
        if (c == '#' && lineStart) {
            const char* q = p + 1;
            while (q < end && (*q == ' ' || *q == '\t')) ++q;
            // Accepts "# version" too, but not a longer word such as "versions". Other directives
            // fall through, so names inside a #define body are translated as well.
            if (end - q >= 7 && std::memcmp(q, "version", 7) == 0 && (q + 7 == end || !isIdentifierChar(q[7]))) {
                // The header brings the version; the line stays, empty, so the numbering holds.
                const char* stop = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
                p = stop == nullptr ? end : stop;
                continue;
            }
        }
        // Takes the longest possible word, so "my_texture2D" is looked up whole and stays
        // unchanged.
        if (isIdentifierStart(c)) {
            const char* start = p;
            while (p < end && isIdentifierChar(*p)) ++p;
            const std::size_t length = std::size_t(p - start);
            const Replacement* r = findIn(commonReplacements, start, length);
            if (r == nullptr)
                r = stage == GlslStage::Vertex ? findIn(vertexReplacements, start, length)
                                               : findIn(fragmentReplacements, start, length);
            if (r != nullptr) {
                out += r->to;
                // Bits are only added, so the caller must set `used` to a starting value before
                // the call.
                used |= r->uses;
            } else {
                out.append(start, length);
            }
            lineStart = false;
            continue;
        }
        if (c == '\n')
            lineStart = true;
        else if (c != ' ' && c != '\t' && c != '\r')
            lineStart = false;
        // A number's letters (1.0e5, 0x1F) must not start an identifier: copy the whole token.
        if (std::isdigit(static_cast<unsigned char>(c))) {
            while (p < end && (isIdentifierChar(*p) || *p == '.')) out += *p++;
            continue;
        }
        // Operators, blanks and punctuation go through one byte at a time. In "1.0e-5" the number
        // token ends at "-", which is copied here, and "5" starts the next token.
        out += c;
        ++p;
    }
    return out;
}

// GLSL ES wants #version before everything else, so this text must open the stage. Bits that only
// concern the other stage are ignored.
std::string glslEsHeader(GlslStage stage, unsigned used) {
    // sampler3D and the shadow sampler have no default precision in either stage.
    std::string h =
        "#version 300 es\n"
        "precision highp float;\n"
        "precision highp int;\n"
        "precision highp sampler3D;\n"
        "precision highp sampler2DShadow;\n";
    if (used & GLSL_USES_COLOR) h += "uniform vec4 velmo_Color;\n";
    if (used & GLSL_USES_MVP) h += "uniform mat4 velmo_ModelViewProjectionMatrix;\n";
    if (stage == GlslStage::Vertex) {
        if (used & GLSL_USES_VERTEX) h += "in vec4 velmo_Vertex;\n";
        if (used & GLSL_USES_NORMAL) h += "in vec3 velmo_Normal;\n";
        // Bit 8 + unit selects the declaration: a text using gl_MultiTexCoord2 has bit 10 set and
        // gets velmo_MultiTexCoord2.
        for (int unit = 0; unit < GLSL_ES_TEXCOORD_UNITS; ++unit)
            if (used & (GLSL_USES_TEXCOORD0 << unit)) h += "in vec4 velmo_MultiTexCoord" + std::to_string(unit) + ";\n";
        // Must follow the matrix and vertex declarations, as GLSL needs names declared before use.
        if (used & GLSL_USES_FTRANSFORM)
            h += "vec4 velmo_ftransform() { return velmo_ModelViewProjectionMatrix * velmo_Vertex; }\n";
    } else {
        if (used & GLSL_USES_FRAG_COLOR) h += "out vec4 velmo_FragColor;\n";
        // An array output takes one location per element, here 0 to 3.
        if (used & GLSL_USES_FRAG_DATA) h += "layout(location = 0) out vec4 velmo_FragData[4];\n";
    }
    return h;
}
