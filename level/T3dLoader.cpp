// Model::loadT3d: the T3D text map reader. The text is cut by the Tokenizer with a ring of one
// buffer; polygon blocks are collected, sorted by texture name with the level quicksort and turned
// into the model's five streams and one batch per name.
#include "level/Model.h"
#include "level/Quicksort.h"
#include "level/T3d.h"
#include "math/Vector.h"
#include "util/ErrorMessage.h"
#include "util/FileRead.h"
#include "util/Tokenizer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

const unsigned SKIP_PORTAL_BIT = 0x4000000;
const unsigned SKIP_INVISIBLE_BIT = 0x1;
const unsigned SKIP_TWO_SIDED_BIT = 0x100;

struct Polygon {
    char* textureName;  // new[], null until a Texture entry
    unsigned flags;
    GrowArray<vec3> vertices;
    vec3 origin, normal, textureU, textureV;  // zero when the polygon gives no entry

    Polygon() : textureName(nullptr), flags(0) {}
    ~Polygon() { delete[] textureName; }
};

bool equalsIgnoringCase(const char* token, const char* word) { return token && strcasecmp(token, word) == 0; }

// Byte-wise, unsigned, like strcmp.
int compareNames(const Polygon* a, const Polygon* b) { return std::strcmp(a->textureName, b->textureName); }

// Three numbers with one separator token after each of the first two, in the map's axes (a, b, c),
// stored as (a, c, -b): the map's third axis is the model's second.
vec3 readVector(Tokenizer& tok) {
    const float a = readFloat(tok);
    tok.advance(isIdentChar);
    const float b = readFloat(tok);
    tok.advance(isIdentChar);
    const float c = readFloat(tok);
    return vec3(a, c, -b);
}

// A "Flags" value as strtoul reads it where unsigned long has 32 bits (Windows), on every build:
// blanks and a sign, then the digits up to the first other character; a value past
// 0xFFFFFFFF gives 0xFFFFFFFF. A 64-bit strtoul would keep the low bits of 4294967552 (256) instead,
// and the builds would keep different polygons.
unsigned readFlags(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    uint64_t value = 0;
    bool tooLarge = false;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + unsigned(*text - '0');
        if (value > 0xFFFFFFFFu) tooLarge = true;
        if (tooLarge) value = 0xFFFFFFFFu;
    }
    if (tooLarge) return 0xFFFFFFFFu;
    return negative ? 0u - unsigned(value) : unsigned(value);
}

// Reads one polygon block after "Begin Polygon" into poly; false when the text ended before the
// block's "End".
bool readPolygon(Tokenizer& tok, Polygon* poly) {
    for (;;) {
        const char* token = tok.nextToken(isIdentChar);
        if (!token) return false;
        if (equalsIgnoringCase(token, "End")) {
            tok.advance(isIdentChar);  // the word that closes the block
            return true;
        }
        if (equalsIgnoringCase(token, "Vertex")) {
            poly->vertices.append(readVector(tok));
        } else if (equalsIgnoringCase(token, "Origin")) {
            poly->origin = readVector(tok);
        } else if (equalsIgnoringCase(token, "Normal")) {
            poly->normal = readVector(tok);
        } else if (equalsIgnoringCase(token, "TextureU")) {
            poly->textureU = readVector(tok);
        } else if (equalsIgnoringCase(token, "TextureV")) {
            poly->textureV = readVector(tok);
        } else if (equalsIgnoringCase(token, "Texture")) {
            tok.advance(isIdentChar);  // "="
            if (const char* name = tok.nextToken(isTextureNameChar)) {
                delete[] poly->textureName;
                const size_t n = std::strlen(name);
                poly->textureName = new char[n + 1];
                std::memcpy(poly->textureName, name, n + 1);
            }
        } else if (equalsIgnoringCase(token, "Flags")) {
            tok.advance(isIdentChar);  // "="
            if (const char* value = tok.nextToken(isIdentChar)) poly->flags = readFlags(value);
        }
    }
}

void showCouldNotOpen(const char* path) {
    const std::string text = std::string("Couldn't open \"") + path + "\"";
    showErrorMessage(text.c_str());
}

// One line on stderr for a map that ends inside a polygon block: the polygons before it are
// loaded, the unfinished one (number, line and texture, as far as the text gave them) is not.
void warnUnfinishedPolygon(const char* path, const Tokenizer& tok, unsigned start, unsigned number,
                           const char* textureName) {
    unsigned line = 1;
    for (unsigned i = 0; i < start && i < tok.textLength; ++i) line += tok.text[i] == '\n';
    std::string texture = textureName ? std::string(", Texture=") + textureName : std::string();
    std::fprintf(stderr, "Warning: \"%s\" ends inside polygon %u (line %u%s); it is left out\n", path, number, line,
                 texture.c_str());
}

void showNoPolygons(const char* path) {
    const std::string text = std::string("No polygons in \"") + path + "\"";
    showErrorMessage(text.c_str());
}

}  // namespace

float readFloat(Tokenizer& tok) {
    const char* token = tok.nextToken(isIdentChar);
    if (!token) return 0.0f;
    if (token[0] == '-' && token[1] == '\0') {
        token = tok.nextToken(isIdentChar);
        return token ? -float(std::atof(token)) : -0.0f;
    }
    if (token[0] == '+' && token[1] == '\0') {
        token = tok.nextToken(isIdentChar);
        return token ? float(std::atof(token)) : 0.0f;
    }
    return float(std::atof(token));
}

bool isTextureNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' || c == '_';
}

bool Model::loadT3d(const char* path, bool skipPortals, bool skipInvisible, bool skipTwoSided, float scale) {
    std::string text;
    if (!readWholeFile(path, text, TOKENIZER_MAX_BYTES)) {
        showCouldNotOpen(path);
        return false;
    }
    return loadT3dText(path, text.data(), text.size(), skipPortals, skipInvisible, skipTwoSided, scale);
}

bool Model::loadT3dText(const char* path, const char* text, std::size_t size, bool skipPortals, bool skipInvisible,
                        bool skipTwoSided, float scale) {
    Tokenizer tok(1);
    if (!tok.loadText(text, size)) {
        showCouldNotOpen(path);
        return false;
    }
    const unsigned skipMask = (skipPortals ? SKIP_PORTAL_BIT : 0) | (skipInvisible ? SKIP_INVISIBLE_BIT : 0) |
                              (skipTwoSided ? SKIP_TWO_SIDED_BIT : 0);

    GrowArray<Polygon*> polygons;
    unsigned blocks = 0;
    while (const char* token = tok.nextToken(isIdentChar)) {
        if (!equalsIgnoringCase(token, "Begin")) continue;
        const unsigned start = tok.tokenStart;
        if (!equalsIgnoringCase(tok.nextToken(isIdentChar), "Polygon")) continue;
        ++blocks;
        Polygon* poly = new Polygon;
        if (!readPolygon(tok, poly)) {
            warnUnfinishedPolygon(path, tok, start, blocks, poly->textureName);
            delete poly;
            break;
        }
        // A polygon needs a texture, no skipped flag, and at least three vertices to make a triangle.
        if (!poly->textureName || (poly->flags & skipMask) || poly->vertices.count < 3) {
            delete poly;
            continue;
        }
        polygons.append(poly);
    }

    const unsigned P = polygons.count;
    if (P == 0) {
        showNoPolygons(path);
        return false;
    }
    if (P >= 2) {
        // quickSort's order, without its quadratic passes over the few texture names of a map.
        quickSortSkippingPlaced(polygons.data, 0, long(P) - 1,
                                [](const Polygon* a, const Polygon* b) { return compareNames(a, b) < 0; });
    }

    unsigned n = 0;
    for (unsigned i = 0; i < P; i++) n += polygons[i]->vertices.count;
    indexCount = 3 * n - 6 * P;

    float* positions = new float[size_t(n) * 3];
    float* texCoords = new float[size_t(n) * 2];
    unsigned* positionIndices = new unsigned[indexCount];
    float* tangents = new float[size_t(P) * 3];
    float* binormals = new float[size_t(P) * 3];
    float* normals = new float[size_t(P) * 3];
    unsigned* polygonIndices = new unsigned[indexCount];

    const float invScale = 1.0f / scale;
    unsigned vertex = 0, index = 0;
    for (unsigned i = 0; i < P; i++) {
        const Polygon& poly = *polygons[i];
        const vec3 u = poly.textureU * invScale;
        const vec3 v = poly.textureV * invScale;
        const unsigned o = vertex;
        for (unsigned j = 0; j < poly.vertices.count; j++) {
            const vec3& p = poly.vertices[j];
            positions[3 * vertex + 0] = p.x;
            positions[3 * vertex + 1] = p.y;
            positions[3 * vertex + 2] = p.z;
            texCoords[2 * vertex + 0] = dot(p - poly.origin, u);
            texCoords[2 * vertex + 1] = dot(p - poly.origin, v);
            vertex++;
            // The fan (o, o+1, o+2), (o, o+2, o+3), ...
            if (j >= 3) {
                polygonIndices[index] = i;
                positionIndices[index++] = o;
                polygonIndices[index] = i;
                positionIndices[index++] = o + j - 1;
            }
            polygonIndices[index] = i;
            positionIndices[index++] = o + j;
        }
        const vec3 t = normalize(poly.textureU), b = normalize(poly.textureV), nn = normalize(poly.normal);
        tangents[3 * i + 0] = t.x, tangents[3 * i + 1] = t.y, tangents[3 * i + 2] = t.z;
        binormals[3 * i + 0] = b.x, binormals[3 * i + 1] = b.y, binormals[3 * i + 2] = b.z;
        normals[3 * i + 0] = nn.x, normals[3 * i + 1] = nn.y, normals[3 * i + 2] = nn.z;
    }

    unsigned* texCoordIndices = new unsigned[indexCount];
    std::memcpy(texCoordIndices, positionIndices, sizeof(unsigned) * indexCount);
    unsigned* binormalIndices = new unsigned[indexCount];
    unsigned* normalIndices = new unsigned[indexCount];
    std::memcpy(binormalIndices, polygonIndices, sizeof(unsigned) * indexCount);
    std::memcpy(normalIndices, polygonIndices, sizeof(unsigned) * indexCount);

    addStream(ATTR_VERTEX, 3, int(n), positions, positionIndices, false);
    addStream(ATTR_TEXCOORD, 2, int(n), texCoords, texCoordIndices, false);
    addStream(ATTR_TANGENT, 3, int(P), tangents, polygonIndices, false);
    addStream(ATTR_BINORMAL, 3, int(P), binormals, binormalIndices, false);
    addStream(ATTR_NORMAL, 3, int(P), normals, normalIndices, false);

    // One batch per run of equal names, in the sorted (byte) order.
    unsigned start = 0;
    for (unsigned i = 0; i < P;) {
        unsigned count = 0;
        unsigned j = i;
        while (j < P && compareNames(polygons[j], polygons[i]) == 0) {
            count += 3 * (polygons[j]->vertices.count - 2);
            j++;
        }
        addBatch(start, count);
        start += count;
        i = j;
    }

    for (unsigned i = 0; i < P; i++) delete polygons[i];
    return true;
}
