// Model::loadT3d: the T3D text map reader. The text is cut by the Tokenizer with a ring of one
// buffer; polygon blocks are collected, sorted by texture name with the level quicksort and turned
// into the model's five streams and one batch per name.
//
// A map of world polygons (the corridor, every map we generate) reads exactly that way. A map as
// UnrealEd exports it holds brush actors with a placement and a CSG operation: their polygons are
// placed, carved into the faces that bound open space (BrushCsg), and only then turned into the
// model; its batches are split by surface orientation, so that a texture name without a picture
// of its own can be drawn with the demo's floor, wall or ceiling textures.
#include "level/BrushCsg.h"
#include "level/Model.h"
#include "level/Quicksort.h"
#include "level/T3d.h"
#include "level/T3dMap.h"
#include "math/Vector.h"
#include "util/ErrorMessage.h"
#include "util/FileRead.h"
#include "util/Tokenizer.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const unsigned SKIP_PORTAL_BIT = POLY_PORTAL;
const unsigned SKIP_INVISIBLE_BIT = POLY_INVISIBLE;
const unsigned SKIP_TWO_SIDED_BIT = POLY_TWO_SIDED;

// strcasecmp's answer in the C locale (the program never sets another): ASCII letters match in
// either case, every other byte only itself. Written out, as every token of a map is compared.
bool equalsIgnoringCase(const char* token, const char* word) {
    if (!token) return false;
    for (;; ++token, ++word) {
        const unsigned char a = static_cast<unsigned char>(*token), b = static_cast<unsigned char>(*word);
        const unsigned char la = a >= 'A' && a <= 'Z' ? a + 32 : a, lb = b >= 'A' && b <= 'Z' ? b + 32 : b;
        if (la != lb) return false;
        if (la == 0) return true;
    }
}

std::string lowerCase(std::string s) {
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return s;
}

// Three numbers with one separator token after each of the first two, kept in the map's axes.
vec3 readVector(Tokenizer& tok) {
    const float a = readFloat(tok);
    tok.advance(isIdentChar);
    const float b = readFloat(tok);
    tok.advance(isIdentChar);
    const float c = readFloat(tok);
    return vec3(a, b, c);
}

// The map's axes (a, b, c) as the model's (a, c, -b): the map's third axis is the model's second.
vec3 modelAxes(const vec3& v) { return vec3(v.x, v.z, -v.y); }

// A "Flags" value as strtoul reads it where unsigned long has 32 bits (Windows), on every build:
// blanks and a sign, then the digits up to the first other character; a value past
// 0xFFFFFFFF gives 0xFFFFFFFF. A 64-bit strtoul would keep the low bits of 4294967552 (256) instead,
// and the builds would keep different polygons. A negative value is its 32-bit pattern, as
// UnrealEd writes flags with the top bits set (-1073741824 is 0xC0000000).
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

// Line numbers of text positions, counted forwards from the last position asked for.
struct LineCounter {
    const Tokenizer& tok;
    unsigned pos = 0, line = 1;
    unsigned at(unsigned target) {
        if (target < pos) pos = 0, line = 1;
        for (; pos < target && pos < tok.textLength; ++pos) line += tok.text[pos] == '\n';
        return line;
    }
};

// The texture name after "Texture" and its "=": the bytes of the name characters (digits
// included, bytes of 128 and above too, so names in other alphabets stay apart).
void readTextureName(Tokenizer& tok, T3dPolygon& poly) {
    tok.advance(isIdentChar);  // "="
    unsigned at = tok.cursor;
    while (at < tok.textLength && isBlank(tok.text[at])) ++at;
    unsigned end = at;
    while (end < tok.textLength && (isTextureNameChar(tok.text[end]) || isDecimalDigit(tok.text[end]))) ++end;
    if (end == at) {
        // No name character: the token there, as one character, is the name.
        if (const char* name = tok.nextToken(isTextureNameChar)) {
            poly.texture = name;
            poly.hasTexture = true;
        }
        return;
    }
    poly.texture.assign(tok.text + at, end - at);
    poly.hasTexture = true;
    tok.tokenStart = at;
    tok.cursor = end;
}

// "Pan U=12 V=-4": the texture's shift in texels.
void readPan(Tokenizer& tok, T3dPolygon& poly) {
    for (int k = 0; k < 2; k++) {
        const unsigned save = tok.cursor;
        const char* axis = tok.nextToken(isIdentChar);
        if (!axis || (!equalsIgnoringCase(axis, "U") && !equalsIgnoringCase(axis, "V"))) {
            tok.cursor = save;
            return;
        }
        const bool u = equalsIgnoringCase(axis, "U");
        tok.advance(isIdentChar);  // "="
        (u ? poly.panU : poly.panV) = readFloat(tok);
    }
}

enum class PolygonEnd { Closed, NextBegins, TextEnded };

// Reads one polygon block after "Begin Polygon". A "Begin Polygon" inside it means its own "End
// Polygon" is missing: it ends there, and nextStart is where the next one begins.
PolygonEnd readPolygon(Tokenizer& tok, T3dPolygon& poly, unsigned& nextStart, std::string& endWord) {
    for (;;) {
        const char* token = tok.nextToken(isIdentChar);
        if (!token) return PolygonEnd::TextEnded;
        if (equalsIgnoringCase(token, "End")) {
            const char* word = tok.nextToken(isIdentChar);  // the word that closes the block
            endWord = word ? word : "";
            return PolygonEnd::Closed;
        }
        if (equalsIgnoringCase(token, "Begin")) {
            const unsigned start = tok.tokenStart;
            if (equalsIgnoringCase(tok.nextToken(isIdentChar), "Polygon")) {
                nextStart = start;
                return PolygonEnd::NextBegins;
            }
        } else if (equalsIgnoringCase(token, "Vertex")) {
            poly.vertices.push_back(readVector(tok));
        } else if (equalsIgnoringCase(token, "Origin")) {
            poly.origin = readVector(tok);
        } else if (equalsIgnoringCase(token, "Normal")) {
            poly.normal = readVector(tok);
        } else if (equalsIgnoringCase(token, "TextureU")) {
            poly.textureU = readVector(tok);
        } else if (equalsIgnoringCase(token, "TextureV")) {
            poly.textureV = readVector(tok);
        } else if (equalsIgnoringCase(token, "Texture")) {
            readTextureName(tok, poly);
        } else if (equalsIgnoringCase(token, "Pan")) {
            readPan(tok, poly);
        } else if (equalsIgnoringCase(token, "Flags")) {
            tok.advance(isIdentChar);  // "="
            if (const char* value = tok.nextToken(isIdentChar)) {
                if ((value[0] == '-' || value[0] == '+') && value[1] == '\0') {
                    const std::string sign = value;
                    const char* digits = tok.nextToken(isIdentChar);
                    poly.flags = readFlags((sign + (digits ? digits : "")).c_str());
                } else {
                    poly.flags = readFlags(value);
                }
            }
        }
    }
}

// True when the token stands first on its line.
bool startsLine(const Tokenizer& tok) {
    for (unsigned i = tok.tokenStart; i > 0; --i) {
        const char c = tok.text[i - 1];
        if (c == '\n') return true;
        if (c != ' ' && c != '\t' && c != '\r') return false;
    }
    return true;
}

// An actor's property line "Name=Value" or "Name(1)=Value", the name token just read: stores it
// and moves past the line. False (nothing consumed) when no "=" follows.
bool readProperty(Tokenizer& tok, const char* name, T3dActor& actor) {
    unsigned at = tok.cursor;
    std::string key = lowerCase(name);
    if (at < tok.textLength && (tok.text[at] == '(' || tok.text[at] == '[')) {
        const char close = tok.text[at] == '(' ? ')' : ']';
        const unsigned open = at;
        while (at < tok.textLength && tok.text[at] != close && tok.text[at] != '\n') ++at;
        if (at >= tok.textLength || tok.text[at] != close) return false;
        key += "(" + std::string(tok.text + open + 1, at - open - 1) + ")";
        ++at;
    }
    if (at >= tok.textLength || tok.text[at] != '=') return false;
    unsigned end = ++at;
    while (end < tok.textLength && tok.text[end] != '\n') ++end;
    unsigned last = end;
    while (last > at && isBlank(tok.text[last - 1])) --last;
    actor.properties.push_back({key, std::string(tok.text + at, last - at)});
    tok.cursor = end;
    return true;
}

// "Begin Actor Class=Brush Name=Brush1": the class and name from the rest of the line.
void readActorHead(Tokenizer& tok, T3dActor& actor) {
    unsigned end = tok.cursor;
    while (end < tok.textLength && tok.text[end] != '\n') ++end;
    const std::string line(tok.text + tok.cursor, end - tok.cursor);
    auto value = [&](const char* key) {
        const std::string lower = lowerCase(line);
        const size_t at = lower.find(key);
        if (at == std::string::npos) return std::string();
        size_t stop = at + std::strlen(key);
        while (stop < line.size() && !isBlank(line[stop])) ++stop;
        return line.substr(at + std::strlen(key), stop - at - std::strlen(key));
    };
    actor.className = value("class=");
    actor.name = value("name=");
    tok.cursor = end;
}

// ---- Text encodings ----------------------------------------------------------------------

void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// 0 for 8-bit text; 1 for UTF-16 little-endian, 2 big-endian: by its byte-order mark, or
// without one by the zero bytes of ASCII characters standing on one side of most pairs.
int utf16Order(const unsigned char* b, unsigned n) {
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) return 1;
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) return 2;
    if (n < 4) return 0;
    unsigned zeroEven = 0, zeroOdd = 0;
    const unsigned pairs = (n < 4096 ? n : 4096) / 2;
    for (unsigned i = 0; i < pairs; i++) {
        zeroEven += b[2 * i] == 0;
        zeroOdd += b[2 * i + 1] == 0;
    }
    if (zeroOdd * 10 >= pairs * 7 && zeroEven * 10 <= pairs) return 1;
    if (zeroEven * 10 >= pairs * 7 && zeroOdd * 10 <= pairs) return 2;
    return 0;
}

// Replaces UTF-16 text (UnrealEd 2 and later may save T3D so) by its UTF-8; true if it was UTF-16.
bool transcodeUtf16(Tokenizer& tok) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(tok.text);
    const int order = utf16Order(b, tok.textLength);
    if (order == 0) return false;
    std::string out;
    out.reserve(tok.textLength / 2 + 1);
    unsigned i = (b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF) ? 2 : 0;
    auto unit = [&](unsigned k) -> uint32_t { return order == 1 ? b[k] | (b[k + 1] << 8) : (b[k] << 8) | b[k + 1]; };
    for (; i + 1 < tok.textLength; i += 2) {
        uint32_t c = unit(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < tok.textLength) {
            const uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        appendUtf8(out, c == 0 ? ' ' : c);
    }
    char* text = new char[out.size() + 1];
    std::memcpy(text, out.data(), out.size());
    text[out.size()] = '\0';
    tok.takeText(text, unsigned(out.size()));
    return true;
}

// ---- Messages ----------------------------------------------------------------------------

void showCouldNotOpen(const char* path) {
    const std::string text = std::string("Couldn't open \"") + path + "\"";
    showErrorMessage(text.c_str());
}

// One line on stderr for a map that ends inside a polygon block: the polygons before it are
// loaded, the unfinished one (number, line and texture, as far as the text gave them) is not.
void warnUnfinishedPolygon(const char* path, unsigned line, unsigned number, const T3dPolygon& poly) {
    std::string texture = poly.hasTexture ? ", Texture=" + poly.texture : std::string();
    std::fprintf(stderr, "Warning: \"%s\" ends inside polygon %u (line %u%s); it is left out\n", path, number, line,
                 texture.c_str());
}

void warnMissingEnd(const char* path, unsigned line, unsigned number, unsigned nextLine) {
    std::fprintf(stderr,
                 "Warning: \"%s\" line %u: polygon %u has no End Polygon; it ends where the next polygon begins "
                 "(line %u)\n",
                 path, line, number, nextLine);
}

void showNoPolygons(const char* path, const std::string& why) {
    const std::string text = std::string("No polygons in \"") + path + "\": " + why;
    showErrorMessage(text.c_str());
}

std::string count(unsigned n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Why a map with polygon blocks yields none.
std::string whyNoneKept(unsigned total, unsigned noTexture, unsigned skipped, unsigned tooFew) {
    if (noTexture == total) return total == 1 ? "its polygon has no Texture=" : "all " + std::to_string(total) + " polygons have no Texture=";
    if (skipped == total) return "all " + std::to_string(total) + " polygons are portals or invisible by their Flags";
    if (tooFew == total) return "all " + std::to_string(total) + " polygons have fewer than three vertices";
    std::string why = "none of its " + count(total, "polygon", "polygons") + " is kept:";
    const char* sep = " ";
    if (noTexture) why += sep + count(noTexture, "has", "have") + " no Texture=", sep = ", ";
    if (skipped) why += sep + count(skipped, "is a portal or invisible", "are portals or invisible") + " by its Flags", sep = ", ";
    if (tooFew) why += sep + count(tooFew, "has", "have") + " fewer than three vertices";
    return why;
}

// Why a text without polygon blocks yields nothing.
std::string whyNoBlocks(const Tokenizer& tok, bool wasUtf16) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(tok.text);
    if (wasUtf16) return "its UTF-16 text, read as UTF-8, holds no \"Begin Polygon\" block";
    if (tok.textLength >= 4 && b[0] == 0xC1 && b[1] == 0x83 && b[2] == 0x2A && b[3] == 0x9E)
        return "it is an Unreal package, not T3D text (export the map from UnrealEd as T3D)";
    if (std::memchr(tok.text, 0, tok.textLength)) return "it is not text (it holds zero bytes) and has no \"Begin Polygon\" block";
    return "it holds no \"Begin Polygon\" block";
}

// ---- Building the model -------------------------------------------------------------------

bool isCsgBrush(const T3dActor& actor, bool& subtract) {
    if (!equalsIgnoringCase(actor.className.c_str(), "Brush")) return false;
    const std::string* op = actor.property("csgoper");
    if (!op) return false;
    subtract = equalsIgnoringCase(op->c_str(), "CSG_Subtract");
    return subtract || equalsIgnoringCase(op->c_str(), "CSG_Add");
}

bool isMover(const T3dActor& actor) { return lowerCase(actor.className).find("mover") != std::string::npos; }

bool isIdentityPlacement(const BrushPlacement& p) {
    const vec3 zero, one(1, 1, 1);
    auto same = [](const vec3& a, const vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    return same(p.location, zero) && same(p.prePivot, zero) && same(p.mainScale, one) && same(p.postScale, one) &&
           p.pitch % 65536 == 0 && p.yaw % 65536 == 0 && p.roll % 65536 == 0;
}

unsigned polyFlagsOf(const T3dActor& actor) {
    const std::string* v = actor.property("polyflags");
    return v ? readFlags(v->c_str()) : 0;
}

// The face normal in UnrealEd's winding by Newell's method, or the block's Normal entry when the
// vertices give none.
vec3 unrealNormal(const T3dPolygon& poly) {
    double nx = 0, ny = 0, nz = 0;
    const std::vector<vec3>& v = poly.vertices;
    for (size_t i = 0; i < v.size(); i++) {
        const vec3& a = v[i];
        const vec3& b = v[(i + 1) % v.size()];
        nx += double(a.y - b.y) * double(a.z + b.z);
        ny += double(a.z - b.z) * double(a.x + b.x);
        nz += double(a.x - b.x) * double(a.y + b.y);
    }
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (!(len > 1e-9)) return poly.normal;
    return vec3(float(-nx / len), float(-ny / len), float(-nz / len));
}

void placementsOf(const std::vector<T3dActor>& actors, T3dPlacements& out) {
    for (const T3dActor& actor : actors) {
        const std::string cls = lowerCase(actor.className);
        const BrushPlacement p = readPlacement(actor);
        if (!out.hasPlayerStart && cls.find("playerstart") != std::string::npos) {
            out.hasPlayerStart = true;
            out.playerStart = modelAxes(p.location);
            out.playerYaw = float(double(p.yaw) * (2 * 3.14159265358979323846 / 65536.0));
        }
        if (cls.size() >= 5 && cls.compare(cls.size() - 5, 5, "light") == 0) out.lights.push_back(modelAxes(p.location));
    }
}

struct Kept {
    const T3dPolygon* poly;
    int surface;  // -1 when batches are by name alone
};

// Non-solid faces sort after the solid ones of their name and surface, in batches of their own.
int blockingRank(const Kept& k) { return k.poly->blocks ? 0 : 1; }

}  // namespace

namespace {

// The value atof gives a number written as digits with at most one point and an optional exponent
// ("00832.000000", "1.536000e+03"), computed without it where that is exact: a mantissa of at
// most 2^53 and a power of ten of at most 10^22 are both doubles, so their product or quotient
// is the correctly rounded value of the decimal, which is what glibc's strtod returns. False for
// anything else (more digits, a larger exponent, a second point, other characters).
bool exactDecimal(const std::string& number, double& value) {
    const char* c = number.c_str();
    uint64_t mantissa = 0;  // wraps past 19 digits, which are refused below anyway
    int digits = 0, scale = 0;  // significant digits read; the power of ten the mantissa is taken to
    bool any = false;
    for (; *c == '0'; ++c) any = true;
    for (; isDecimalDigit(*c); ++c, ++digits) mantissa = mantissa * 10 + unsigned(*c - '0');
    if (*c == '.') {
        ++c;
        if (digits == 0) {
            for (; *c == '0'; ++c) scale--, any = true;
        }
        for (; isDecimalDigit(*c); ++c, ++digits) mantissa = mantissa * 10 + unsigned(*c - '0'), scale--;
    }
    any = any || digits > 0;
    if (digits > 15) return false;
    if (!any) return false;
    if (*c == 'e' || *c == 'E') {
        ++c;
        const bool negative = *c == '-';
        if (*c == '-' || *c == '+') ++c;
        if (!isDecimalDigit(*c)) return false;
        int exponent = 0;
        for (int n = 0; isDecimalDigit(*c); ++c, ++n) {
            if (n == 4) return false;
            exponent = exponent * 10 + (*c - '0');
        }
        scale += negative ? -exponent : exponent;
    }
    if (*c != '\0') return false;
    static const double POWERS[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (mantissa == 0) {
        value = 0;
        return true;
    }
    if (scale < -22 || scale > 22) return false;
    value = scale < 0 ? double(mantissa) / POWERS[-scale] : double(mantissa) * POWERS[scale];
    return true;
}

}  // namespace

float readFloat(Tokenizer& tok) {
    // The tokens are read in place (advance) rather than copied out (nextToken): a number is
    // read for every coordinate of a map.
    if (!tok.advance(isIdentChar)) return 0.0f;
    const char* text = tok.text;
    bool negative = false;
    if ((text[tok.tokenStart] == '-' || text[tok.tokenStart] == '+') && tok.cursor - tok.tokenStart == 1) {
        negative = text[tok.tokenStart] == '-';
        if (!tok.advance(isIdentChar)) return negative ? -0.0f : 0.0f;
    }
    // The token as the C string its copy would be: up to a NUL it may hold.
    std::string number(text + tok.tokenStart, tok.cursor - tok.tokenStart);
    number.resize(std::strlen(number.c_str()));
    // UnrealEd writes -0 (and other small negatives) as "+000-0.000000": the zero padding of a
    // signed field, then the number with its own sign.
    if (!number.empty() && number.find_first_not_of('0') == std::string::npos && tok.cursor + 1 < tok.textLength &&
        text[tok.cursor] == '-' && isDecimalDigit(text[tok.cursor + 1])) {
        tok.advance(isIdentChar);  // "-"
        const char* rest = tok.nextToken(isIdentChar);
        number = rest ? rest : "0";
        negative = !negative;
    }
    // An exponent right after the digits: "+1.536000e+03".
    if (isDecimalDigit(number[0]) && tok.cursor < tok.textLength && (text[tok.cursor] == 'e' || text[tok.cursor] == 'E')) {
        unsigned at = tok.cursor + 1;
        if (at < tok.textLength && (text[at] == '+' || text[at] == '-')) ++at;
        if (at < tok.textLength && isDecimalDigit(text[at])) {
            while (at < tok.textLength && isDecimalDigit(text[at])) ++at;
            number.append(text + tok.cursor, at - tok.cursor);
            tok.cursor = at;
        }
    }
    // atof's value, as the nearest float; infinite past the float range, where a cast is undefined.
    double exact;
    if (!exactDecimal(number, exact)) exact = std::atof(number.c_str());
    const float value = exact > FLT_MAX ? INFINITY : float(exact);
    return negative ? -value : value;
}

bool isTextureNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

int surfaceClass(const vec3& n) {
    if (n.z > 0.7f) return 0;
    if (n.z < -0.7f) return 2;
    return 1;
}

namespace {

T3dLoadOptions switchOptions(bool skipPortals, bool skipInvisible, bool skipTwoSided, float scale) {
    T3dLoadOptions options;
    options.skipPortals = skipPortals;
    options.skipInvisible = skipInvisible;
    options.skipTwoSided = skipTwoSided;
    options.scale = scale;
    return options;
}

}  // namespace

bool Model::loadT3d(const char* path, bool skipPortals, bool skipInvisible, bool skipTwoSided, float scale) {
    T3dLevelInfo info;
    return loadT3dLevel(*this, path, switchOptions(skipPortals, skipInvisible, skipTwoSided, scale), info);
}

bool Model::loadT3dText(const char* path, const char* text, std::size_t size, bool skipPortals, bool skipInvisible,
                        bool skipTwoSided, float scale) {
    T3dLevelInfo info;
    return loadT3dLevelText(*this, path, text, size, switchOptions(skipPortals, skipInvisible, skipTwoSided, scale), info);
}

bool readT3dLevel(const char* path, const T3dLoadOptions& options, std::vector<T3dPolygon>& level, T3dLevelInfo& info) {
    std::string text;
    if (!readWholeFile(path, text, TOKENIZER_MAX_BYTES)) {
        showCouldNotOpen(path);
        return false;
    }
    return readT3dLevelText(path, text, options, level, info);
}

namespace {

bool readT3dTokens(const char* path, Tokenizer& tok, const T3dLoadOptions& options, std::vector<T3dPolygon>& level,
                   T3dLevelInfo& info);

}  // namespace

bool readT3dLevelText(const char* path, const char* text, std::size_t size, const T3dLoadOptions& options,
                      std::vector<T3dPolygon>& level, T3dLevelInfo& info) {
    Tokenizer tok(1);
    if (!tok.loadText(text, size)) {
        showCouldNotOpen(path);
        return false;
    }
    return readT3dTokens(path, tok, options, level, info);
}

bool readT3dLevelText(const char* path, const std::string& text, const T3dLoadOptions& options,
                      std::vector<T3dPolygon>& level, T3dLevelInfo& info) {
    Tokenizer tok(1);
    if (!tok.borrowText(text.c_str(), text.size())) {
        showCouldNotOpen(path);
        return false;
    }
    return readT3dTokens(path, tok, options, level, info);
}

namespace {

bool readT3dTokens(const char* path, Tokenizer& tok, const T3dLoadOptions& options, std::vector<T3dPolygon>& level,
                   T3dLevelInfo& info) {
    const bool wasUtf16 = transcodeUtf16(tok);
    const unsigned skipMask = (options.skipPortals ? SKIP_PORTAL_BIT : 0) |
                              (options.skipInvisible ? SKIP_INVISIBLE_BIT : 0) |
                              (options.skipTwoSided ? SKIP_TWO_SIDED_BIT : 0);

    // Every polygon block in text order, with the actor it belongs to (-1: none).
    std::vector<T3dPolygon> polygons;
    std::vector<int> owners;
    std::vector<T3dActor> actors;
    int actor = -1;
    int depth = 0;  // blocks open inside the actor (its Brush, PolyList, ...)
    LineCounter lines{tok};
    unsigned blocks = 0;
    bool pending = false;  // a "Begin Polygon" was read inside the block before
    unsigned start = 0;
    for (;;) {
        if (!pending) {
            const char* token = tok.nextToken(isIdentChar);
            if (!token) break;
            if (equalsIgnoringCase(token, "Begin")) {
                start = tok.tokenStart;
                const char* word = tok.nextToken(isIdentChar);
                if (equalsIgnoringCase(word, "Actor")) {
                    actors.emplace_back();
                    actors.back().line = lines.at(start);
                    readActorHead(tok, actors.back());
                    actor = int(actors.size()) - 1;
                    depth = 0;
                    continue;
                }
                if (!equalsIgnoringCase(word, "Polygon")) {
                    depth += actor >= 0;
                    continue;
                }
            } else {
                if (equalsIgnoringCase(token, "End")) {
                    const unsigned save = tok.cursor;
                    const char* word = tok.nextToken(isIdentChar);
                    if (equalsIgnoringCase(word, "Begin")) tok.cursor = save;  // an End without its word
                    else if (equalsIgnoringCase(word, "Actor")) actor = -1;
                    else if (depth > 0) --depth;
                } else if (actor >= 0 && depth == 0 && isIdentChar(token[0]) && startsLine(tok)) {
                    const std::string name = token;
                    readProperty(tok, name.c_str(), actors[size_t(actor)]);
                }
                continue;
            }
        }
        pending = false;
        ++blocks;
        T3dPolygon poly;
        poly.line = lines.at(start);
        unsigned next = 0;
        std::string endWord;
        const PolygonEnd end = readPolygon(tok, poly, next, endWord);
        if (end == PolygonEnd::TextEnded) {
            warnUnfinishedPolygon(path, poly.line, blocks, poly);
            break;
        }
        if (end == PolygonEnd::NextBegins) {
            warnMissingEnd(path, poly.line, blocks, lines.at(next));
            pending = true;
            start = next;
        } else if (equalsIgnoringCase(endWord.c_str(), "Actor")) {
            actor = -1;  // the polygon's own end and its brush's were missing
        }
        polygons.push_back(std::move(poly));
        owners.push_back(actor);
    }

    // How the map is to be read: CSG when any brush has a CSG operation; placed when a brush or
    // mover has a placement; else as a list of world polygons.
    std::vector<unsigned> actorPolygons(actors.size());
    for (int owner : owners) {
        if (owner >= 0) ++actorPolygons[size_t(owner)];
    }
    bool csg = false, movers = false, placed = false;
    for (size_t i = 0; i < actors.size(); i++) {
        const T3dActor& a = actors[i];
        bool subtract = false;
        csg |= isCsgBrush(a, subtract);
        movers |= isMover(a) && actorPolygons[i] > 0;
        placed |= actorPolygons[i] > 0 && hasPlacement(a) && !isIdentityPlacement(readPlacement(a));
    }
    placementsOf(actors, info.placements);
    std::vector<T3dPolygon> carved;  // the CSG's faces, or the placed polygons
    const std::vector<T3dPolygon>* source = &polygons;
    if (csg || movers || placed) {
        info.plain = false;
        std::vector<std::vector<T3dPolygon>> byActor(actors.size());
        std::vector<T3dPolygon> world;
        for (size_t i = 0; i < polygons.size(); i++) {
            if (owners[i] >= 0) byActor[size_t(owners[i])].push_back(std::move(polygons[i]));
            else world.push_back(std::move(polygons[i]));
        }
        std::vector<CsgBrush> brushes;
        std::vector<T3dPolygon> others;
        for (size_t a = 0; a < actors.size(); a++) {
            bool subtract = false;
            const bool brush = isCsgBrush(actors[a], subtract);
            // In a CSG map only brushes with an operation and movers are level geometry (the
            // builder brush and volumes are not); without CSG every actor's polygons are.
            if (csg && !brush && !isMover(actors[a])) continue;
            placePolygons(readPlacement(actors[a]), byActor[a]);
            if (!brush) {
                for (T3dPolygon& p : byActor[a]) others.push_back(std::move(p));
                continue;
            }
            CsgBrush b;
            b.subtract = subtract;
            b.polyFlags = polyFlagsOf(actors[a]);
            const bool closed = enclosesVolume(byActor[a]);
            b.solid = subtract || (!(b.polyFlags & (POLY_SEMISOLID | POLY_NOT_SOLID)) && closed);
            b.blocks = subtract || (!(b.polyFlags & POLY_NOT_SOLID) && closed);
            if (subtract && !enclosesVolume(byActor[a])) continue;  // carves nothing it could bound
            b.polygons = std::move(byActor[a]);
            brushes.push_back(std::move(b));
        }
        const std::string label = std::string("Carving \"") + path + "\"";
        carved = carveLevel(brushes, label.c_str());
        for (T3dPolygon& p : others) carved.push_back(std::move(p));
        for (T3dPolygon& p : world) carved.push_back(std::move(p));
        source = &carved;
    }

    // A polygon needs a texture, no skipped flag, and at least three vertices to make a triangle.
    level.clear();
    unsigned noTexture = 0, skipped = 0, tooFew = 0;
    for (const T3dPolygon& poly : *source) {
        if (!poly.hasTexture) ++noTexture;
        else if (poly.flags & skipMask) ++skipped;
        else if (poly.vertices.size() < 3) ++tooFew;
    }
    for (T3dPolygon& poly : source == &polygons ? polygons : carved) {
        if (poly.hasTexture && !(poly.flags & skipMask) && poly.vertices.size() >= 3) level.push_back(std::move(poly));
    }
    if (level.empty()) {
        if (blocks == 0) showNoPolygons(path, whyNoBlocks(tok, wasUtf16));
        else if (info.plain || !source->empty())
            showNoPolygons(path, whyNoneKept(unsigned(source->size()), noTexture, skipped, tooFew));
        else
            showNoPolygons(path, "its brushes leave no face bounding open space (a level needs a subtractive brush)");
        return false;
    }
    return true;
}

}  // namespace

bool loadT3dLevel(Model& model, const char* path, const T3dLoadOptions& options, T3dLevelInfo& info) {
    std::string text;
    if (!readWholeFile(path, text, TOKENIZER_MAX_BYTES)) {
        showCouldNotOpen(path);
        return false;
    }
    return loadT3dLevelText(model, path, text, options, info);
}

namespace {

bool loadT3dPolygons(Model& model, const char* path, const std::vector<T3dPolygon>& level, const T3dLoadOptions& options,
                     T3dLevelInfo& info);

}  // namespace

bool loadT3dLevelText(Model& model, const char* path, const char* text, std::size_t size, const T3dLoadOptions& options,
                      T3dLevelInfo& info) {
    std::vector<T3dPolygon> level;
    return readT3dLevelText(path, text, size, options, level, info) && loadT3dPolygons(model, path, level, options, info);
}

bool loadT3dLevelText(Model& model, const char* path, const std::string& text, const T3dLoadOptions& options,
                      T3dLevelInfo& info) {
    std::vector<T3dPolygon> level;
    return readT3dLevelText(path, text, options, level, info) && loadT3dPolygons(model, path, level, options, info);
}

namespace {

// The model of a map's level polygons, as read.
bool loadT3dPolygons(Model& model, const char* path, const std::vector<T3dPolygon>& level, const T3dLoadOptions& options,
                     T3dLevelInfo& info) {
    std::vector<const T3dPolygon*> kept;
    for (const T3dPolygon& poly : level) kept.push_back(&poly);
    const unsigned P = unsigned(kept.size());

    // A map of world polygons with at most three names is drawn with one texture pair per name;
    // any other map splits its names' batches by floors, walls and ceilings.
    std::vector<Kept> order(P);
    for (unsigned i = 0; i < P; i++) order[i] = {kept[i], -1};
    bool bySurface = !info.plain;
    if (!bySurface) {
        std::vector<std::string> names;
        for (const T3dPolygon* p : kept) {
            bool known = false;
            for (const std::string& n : names) known |= std::strcmp(n.c_str(), p->texture.c_str()) == 0;
            if (!known) names.push_back(p->texture);
            if (names.size() > 3) break;
        }
        bySurface = names.size() > 3;
    }
    if (bySurface) {
        for (Kept& k : order) k.surface = surfaceClass(unrealNormal(*k.poly));
    }
    auto compareKeys = [](const Kept& a, const Kept& b) {
        const int c = std::strcmp(a.poly->texture.c_str(), b.poly->texture.c_str());
        if (c != 0) return c;
        return a.surface != b.surface ? a.surface - b.surface : blockingRank(a) - blockingRank(b);
    };
    if (P >= 2) {
        // quickSort's order, without its quadratic passes over the few texture names of a map.
        quickSortSkippingPlaced(order.data(), 0, long(P) - 1,
                                [&](const Kept& a, const Kept& b) { return compareKeys(a, b) < 0; });
    }

    uint64_t n64 = 0;
    for (unsigned i = 0; i < P; i++) n64 += order[i].poly->vertices.size();
    if (3 * n64 - 6 * uint64_t(P) > 0xFFFFFFF0u) {
        showNoPolygons(path, "it has more triangles than a level can index (" + std::to_string(n64 - 2 * uint64_t(P)) + ")");
        return false;
    }
    const unsigned n = unsigned(n64);
    model.indexCount = 3 * n - 6 * P;
    const unsigned indexCount = model.indexCount;

    float* positions = new float[size_t(n) * 3];
    float* texCoords = new float[size_t(n) * 2];
    unsigned* positionIndices = new unsigned[indexCount];
    float* tangents = new float[size_t(P) * 3];
    float* binormals = new float[size_t(P) * 3];
    float* normals = new float[size_t(P) * 3];
    unsigned* polygonIndices = new unsigned[indexCount];

    const float invScale = 1.0f / options.scale;
    unsigned vertex = 0, index = 0;
    for (unsigned i = 0; i < P; i++) {
        const T3dPolygon& poly = *order[i].poly;
        float invU = invScale, invV = invScale;
        float width = 0, height = 0;
        if (options.textureSize && options.textureSize(poly.texture, width, height) && width > 0 && height > 0) {
            invU = 1.0f / width;
            invV = 1.0f / height;
        }
        const vec3 origin = modelAxes(poly.origin);
        const vec3 u = modelAxes(poly.textureU) * invU;
        const vec3 v = modelAxes(poly.textureV) * invV;
        const unsigned o = vertex;
        for (unsigned j = 0; j < poly.vertices.size(); j++) {
            const vec3 p = modelAxes(poly.vertices[j]);
            positions[3 * vertex + 0] = p.x;
            positions[3 * vertex + 1] = p.y;
            positions[3 * vertex + 2] = p.z;
            texCoords[2 * vertex + 0] = dot(p - origin, u);
            texCoords[2 * vertex + 1] = dot(p - origin, v);
            // UnrealEd shifts the texture by its pan, in texels.
            if (poly.panU != 0) texCoords[2 * vertex + 0] += poly.panU * invU;
            if (poly.panV != 0) texCoords[2 * vertex + 1] += poly.panV * invV;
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
        const vec3 t = normalize(modelAxes(poly.textureU)), b = normalize(modelAxes(poly.textureV)),
                   nn = normalize(modelAxes(poly.normal));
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

    model.addStream(ATTR_VERTEX, 3, int(n), positions, positionIndices, false);
    model.addStream(ATTR_TEXCOORD, 2, int(n), texCoords, texCoordIndices, false);
    model.addStream(ATTR_TANGENT, 3, int(P), tangents, polygonIndices, false);
    model.addStream(ATTR_BINORMAL, 3, int(P), binormals, binormalIndices, false);
    model.addStream(ATTR_NORMAL, 3, int(P), normals, normalIndices, false);

    // One batch per run of equal names (and surfaces), in the sorted (byte) order.
    unsigned first = 0;
    for (unsigned i = 0; i < P;) {
        unsigned indices = 0;
        unsigned j = i;
        while (j < P && compareKeys(order[j], order[i]) == 0) {
            indices += 3 * unsigned(order[j].poly->vertices.size() - 2);
            j++;
        }
        model.addBatch(first, indices);
        info.batchNames.push_back(order[i].poly->texture);
        info.batchSurfaces.push_back(order[i].surface);
        info.batchBlocks.push_back(order[i].poly->blocks);
        first += indices;
        i = j;
    }
    return true;
}

}  // namespace
