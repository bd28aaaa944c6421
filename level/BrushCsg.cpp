#include "level/BrushCsg.h"

#include "level/BspTree.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Distance within which a point counts as lying on a plane: UnrealEd's own threshold for
// points on a plane (0.1 units), wide enough for the rounding of its six-decimal text.
constexpr float ON_PLANE = 0.1f;

using Poly = std::vector<vec3>;

// ---- Reading a placement from the actor's properties -------------------------------------

// The number after "key=" inside a property value such as "(X=1.0,Y=-2.5,Z=0)", where the key
// starts the value or follows '(' or ','; fallback when it isn't there.
double componentOf(const std::string& value, const char* key, double fallback) {
    const size_t n = std::strlen(key);
    for (size_t at = value.find(key); at != std::string::npos; at = value.find(key, at + 1)) {
        const bool starts = at == 0 || value[at - 1] == '(' || value[at - 1] == ',' || value[at - 1] == ' ';
        if (!starts || at + n >= value.size() || value[at + n] != '=') continue;
        const char* begin = value.c_str() + at + n + 1;
        char* end = nullptr;
        const double v = std::strtod(begin, &end);
        return end == begin ? fallback : v;
    }
    return fallback;
}

// A double as the nearest float, infinite past the float range (a plain cast is undefined there).
float toFloat(double v) {
    if (v > FLT_MAX) return INFINITY;
    if (v < -FLT_MAX) return -INFINITY;
    return float(v);
}

vec3 vectorOf(const std::string* value, float fallback) {
    if (!value) return vec3(fallback, fallback, fallback);
    return vec3(toFloat(componentOf(*value, "X", fallback)), toFloat(componentOf(*value, "Y", fallback)),
                toFloat(componentOf(*value, "Z", fallback)));
}

// MainScale and PostScale: "(Scale=(X=2.0,Y=1.0,Z=1.0),SheerRate=0,SheerAxis=SHEER_ZX)"; a
// component left out is 1.
vec3 scaleOf(const std::string* value) {
    if (!value) return vec3(1, 1, 1);
    const size_t at = value->find("Scale=(");
    if (at == std::string::npos) return vec3(1, 1, 1);
    const size_t close = value->find(')', at);
    const std::string inner = value->substr(at + 7, close == std::string::npos ? std::string::npos : close - at - 7);
    return vec3(toFloat(componentOf(inner, "X", 1)), toFloat(componentOf(inner, "Y", 1)), toFloat(componentOf(inner, "Z", 1)));
}

// A rotator component in 65536ths of a turn, whole turns dropped (any value, NaN included, stays
// an int).
int angleOf(const std::string& value, const char* key) {
    const double v = std::fmod(componentOf(value, key, 0), 65536.0);
    return std::isfinite(v) ? int(v) : 0;
}

void rotatorOf(const std::string* value, int& pitch, int& yaw, int& roll) {
    if (!value) return;
    pitch = (pitch + angleOf(*value, "Pitch")) % 65536;
    yaw = (yaw + angleOf(*value, "Yaw")) % 65536;
    roll = (roll + angleOf(*value, "Roll")) % 65536;
}

bool containsIgnoringCase(const std::string& text, const char* word) {
    std::string lower = text;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower.find(word) != std::string::npos;
}

// ---- Placing ---------------------------------------------------------------------------

struct Linear {
    double m[3][3];  // column-vector form: world = m * local
    vec3 apply(const vec3& v) const {
        return vec3(toFloat(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z),
                    toFloat(m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z),
                    toFloat(m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z));
    }
    double determinant() const {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    }
    // The inverse transpose, which carries covectors (texture axes, normals); identity when m is
    // singular (a brush scaled flat), so nothing becomes infinite.
    Linear inverseTranspose() const {
        Linear r{};
        const double det = determinant();
        if (det == 0 || !std::isfinite(det)) {
            for (int i = 0; i < 3; i++) r.m[i][i] = 1;
            return r;
        }
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++) {
                const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
                // cofactor(i, j) / det is the (j, i) entry of the inverse, so the (i, j) one of its transpose
                r.m[i][j] = (m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1]) / det;
            }
        }
        return r;
    }
};

// The image of each map axis under Unreal's rotation matrix (its rows).
void rotatorRows(int pitch, int yaw, int roll, double rows[3][3]) {
    const double unit = 2 * 3.14159265358979323846 / 65536.0;
    const double sp = std::sin(pitch * unit), cp = std::cos(pitch * unit);
    const double sy = std::sin(yaw * unit), cy = std::cos(yaw * unit);
    const double sr = std::sin(roll * unit), cr = std::cos(roll * unit);
    const double r[3][3] = {{cp * cy, cp * sy, sp},
                            {sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, -sr * cp},
                            {-(cr * sp * cy + sr * sy), cy * sr - cr * sp * sy, cr * cp}};
    std::memcpy(rows, r, sizeof r);
}

Linear linearPart(const BrushPlacement& p) {
    double rows[3][3];
    rotatorRows(p.pitch, p.yaw, p.roll, rows);
    const double main[3] = {p.mainScale.x, p.mainScale.y, p.mainScale.z};
    const double post[3] = {p.postScale.x, p.postScale.y, p.postScale.z};
    Linear l{};
    for (int k = 0; k < 3; k++) {      // local axis k
        for (int r = 0; r < 3; r++) {  // world component r
            l.m[r][k] = post[r] * rows[k][r] * main[k];
        }
    }
    return l;
}

vec3 safeNormalize(const vec3& v) {
    const float len = std::sqrt(dot(v, v));
    return len > 0 && std::isfinite(len) ? v * (1.0f / len) : v;
}

// ---- Polygons and planes ------------------------------------------------------------------

// The face normal in UnrealEd's winding (clockwise seen from the front), by Newell's method;
// zero for a degenerate polygon.
vec3 faceNormal(const Poly& v) {
    double nx = 0, ny = 0, nz = 0;
    for (size_t i = 0; i < v.size(); i++) {
        const vec3& a = v[i];
        const vec3& b = v[(i + 1) % v.size()];
        nx += double(a.y - b.y) * double(a.z + b.z);
        ny += double(a.z - b.z) * double(a.x + b.x);
        nz += double(a.x - b.x) * double(a.y + b.y);
    }
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (!(len > 1e-9)) return vec3();
    return vec3(float(-nx / len), float(-ny / len), float(-nz / len));
}

enum Side { FRONT = 1, BACK = 2, SPANNING = 3, COPLANAR = 0 };

// Cuts a convex polygon by the plane; what lies within ON_PLANE of it goes to both sides.
Side splitPoly(const Poly& poly, const vec4& plane, Poly& front, Poly& back) {
    front.clear();
    back.clear();
    int all = 0;
    std::vector<int> types(poly.size());
    std::vector<float> d(poly.size());
    for (size_t i = 0; i < poly.size(); i++) {
        d[i] = planeDistance(plane, poly[i]);
        types[i] = d[i] < -ON_PLANE ? BACK : d[i] > ON_PLANE ? FRONT : COPLANAR;
        all |= types[i];
    }
    if (all != SPANNING) return Side(all);
    for (size_t i = 0; i < poly.size(); i++) {
        const size_t j = (i + 1) % poly.size();
        if (types[i] != BACK) front.push_back(poly[i]);
        if (types[i] != FRONT) back.push_back(poly[i]);
        if ((types[i] | types[j]) == SPANNING) {
            const float t = d[i] / (d[i] - d[j]);
            const vec3 p = poly[i] + (poly[j] - poly[i]) * t;
            front.push_back(p);
            back.push_back(p);
        }
    }
    return SPANNING;
}

struct Box {
    vec3 lo, hi;
    bool empty = true;
    void add(const vec3& p) {
        if (empty) {
            lo = hi = p;
            empty = false;
            return;
        }
        lo = vec3(std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z));
        hi = vec3(std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z));
    }
    // Overlap with a margin of ON_PLANE (a NaN box overlaps nothing).
    bool overlaps(const Box& o) const {
        const float e = 2 * ON_PLANE;
        return !empty && !o.empty && lo.x <= o.hi.x + e && o.lo.x <= hi.x + e && lo.y <= o.hi.y + e &&
               o.lo.y <= hi.y + e && lo.z <= o.hi.z + e && o.lo.z <= hi.z + e;
    }
};

Box boxOf(const Poly& p) {
    Box b;
    for (const vec3& v : p) b.add(v);
    return b;
}

// A solid brush ready for inside tests: its BSP tree (faces out of the brush at the front, so
// back leaves are its inside) and its bounds.
struct SolidBrush {
    const CsgBrush* brush;
    std::unique_ptr<BspTree> tree;
    Box box;
};

std::unique_ptr<BspTree> brushTree(const CsgBrush& brush, Box& box) {
    auto tree = std::make_unique<BspTree>();
    for (const T3dPolygon& poly : brush.polygons) {
        const Poly& v = poly.vertices;
        for (const vec3& p : v) box.add(p);
        const vec3 n = faceNormal(v);
        if (v.size() < 3 || (n.x == 0 && n.y == 0 && n.z == 0)) continue;
        // The tree's planes face along cross(c1 - c0, c2 - c0): the reverse of UnrealEd's winding.
        for (size_t k = 1; k + 1 < v.size(); k++) tree->addTriangle(v[0], v[k + 1], v[k], 0);
    }
    tree->build(1, 0, ON_PLANE, 1);  // a brush's few faces: on this thread
    return tree;
}

// Sorts the pieces of poly into those inside the brush and those outside it. A piece lying in one
// of the brush's planes is judged by the point beside it on `side` (+1: in front of the piece,
// along its normal n; -1: behind it).
void classify(const BspTree& tree, const Poly& poly, const vec3& n, int side, std::vector<Poly>& inside,
              std::vector<Poly>& outside) {
    if (!tree.root) {
        outside.push_back(poly);
        return;
    }
    std::vector<std::pair<const BspNode*, Poly>> work;
    work.push_back({tree.root, poly});
    Poly front, back;
    while (!work.empty()) {
        const BspNode* node = work.back().first;
        Poly piece = std::move(work.back().second);
        work.pop_back();
        const vec4& plane = node->triangle.plane;
        Side s = splitPoly(piece, plane, front, back);
        if (s == COPLANAR) s = (dot(n, vec3(plane.x, plane.y, plane.z)) * float(side) > 0) ? FRONT : BACK;
        if (s == FRONT) front = std::move(piece);
        if (s == BACK) back = std::move(piece);
        if (s & FRONT) {
            if (node->front) work.push_back({node->front, front});
            else if (front.size() >= 3) outside.push_back(front);
        }
        if (s & BACK) {
            if (node->back) work.push_back({node->back, back});
            else if (back.size() >= 3) inside.push_back(back);
        }
    }
}

// A piece of a face on its way through the CSG: the last brushes (by position in order) that hold
// the points just behind it and just in front of it.
struct Fragment {
    Poly vertices;
    int lastBehind;
    int lastInFront;
};

bool isOpen(const std::vector<SolidBrush>& solids, int last) { return last >= 0 && solids[size_t(last)].brush->subtract; }

// The fragments of one face of solid brush `own` (or of a non-solid brush, own = -1, whose
// inside never counts) after every solid brush has had its say.
std::vector<Fragment> carveFace(const std::vector<SolidBrush>& solids, int own, const Poly& face, const vec3& n) {
    std::vector<Fragment> fragments{{face, own, -1}};
    const Box faceBox = boxOf(face);
    std::vector<Poly> inFront, outFront, inBehind, outBehind;
    for (int j = 0; j < int(solids.size()); j++) {
        if (j == own || !solids[size_t(j)].box.overlaps(faceBox)) continue;
        const BspTree& tree = *solids[size_t(j)].tree;
        std::vector<Fragment> next;
        for (Fragment& f : fragments) {
            if (!solids[size_t(j)].box.overlaps(boxOf(f.vertices))) {
                next.push_back(std::move(f));
                continue;
            }
            inFront.clear(), outFront.clear();
            classify(tree, f.vertices, n, +1, inFront, outFront);
            struct Result {
                Poly poly;
                bool front, behind;
            };
            std::vector<Result> results;
            for (int pass = 0; pass < 2; pass++) {
                for (const Poly& p : pass == 0 ? inFront : outFront) {
                    inBehind.clear(), outBehind.clear();
                    classify(tree, p, n, -1, inBehind, outBehind);
                    for (const Poly& q : inBehind) results.push_back({q, pass == 0, true});
                    for (const Poly& q : outBehind) results.push_back({q, pass == 0, false});
                }
            }
            // A piece on the boundary of a later brush is that brush's face as well: the later
            // face stands for both (the two judge the same points on either side).
            auto state = [&](const Result& r, Fragment& out) {
                if (r.front != r.behind && own >= 0 && j > own) return false;
                out.lastInFront = r.front ? j : f.lastInFront;
                out.lastBehind = (r.behind && own >= 0 && j > own) ? j : f.lastBehind;
                return true;
            };
            // Pieces that all end alike leave the fragment whole.
            bool alike = !results.empty();
            Fragment first{{}, 0, 0};
            const bool firstKept = alike && state(results[0], first);
            for (size_t k = 1; alike && k < results.size(); k++) {
                Fragment other{{}, 0, 0};
                const bool kept = state(results[k], other);
                alike = kept == firstKept &&
                        (!kept || (other.lastInFront == first.lastInFront && other.lastBehind == first.lastBehind));
            }
            if (alike) {
                if (firstKept) next.push_back({std::move(f.vertices), first.lastBehind, first.lastInFront});
                continue;
            }
            for (Result& r : results) {
                Fragment out{{}, 0, 0};
                if (!state(r, out)) continue;
                out.vertices = std::move(r.poly);
                next.push_back(std::move(out));
            }
        }
        fragments = std::move(next);
    }
    return fragments;
}

T3dPolygon pieceOf(const T3dPolygon& source, Poly vertices, bool reversed, unsigned flags) {
    T3dPolygon out;
    out.texture = source.texture;
    out.hasTexture = source.hasTexture;
    out.flags = (source.flags | flags) & ~(POLY_SEMISOLID | POLY_NOT_SOLID);
    out.origin = source.origin;
    out.textureU = source.textureU;
    out.textureV = source.textureV;
    out.panU = source.panU;
    out.panV = source.panV;
    out.line = source.line;
    out.normal = reversed ? -source.normal : source.normal;
    if (reversed) out.vertices.assign(vertices.rbegin(), vertices.rend());
    else out.vertices = std::move(vertices);
    return out;
}

}  // namespace

const std::string* T3dActor::property(const char* lowerName) const {
    // A property written twice counts with its last value, as the editor reads it.
    const std::string* found = nullptr;
    for (const auto& p : properties) {
        if (p.first == lowerName) found = &p.second;
    }
    return found;
}

bool hasPlacement(const T3dActor& actor) {
    for (const char* name : {"location", "rotation", "mainscale", "postscale", "prepivot", "basepos", "baserot",
                             "drawscale", "drawscale3d"}) {
        if (actor.property(name)) return true;
    }
    return false;
}

BrushPlacement readPlacement(const T3dActor& actor) {
    BrushPlacement p;
    p.prePivot = vectorOf(actor.property("prepivot"), 0);
    p.mainScale = scaleOf(actor.property("mainscale"));
    // Unreal Engine 3's editors scale a brush by DrawScale and DrawScale3D, at MainScale's place.
    if (const std::string* v = actor.property("drawscale3d")) p.mainScale = p.mainScale * vectorOf(v, 1);
    if (const std::string* v = actor.property("drawscale")) {
        const double s = std::strtod(v->c_str(), nullptr);
        if (s != 0 && std::isfinite(s)) p.mainScale = p.mainScale * toFloat(s);
    }
    p.postScale = scaleOf(actor.property("postscale"));
    const std::string* basePos = actor.property("basepos");
    if (containsIgnoringCase(actor.className, "mover") && basePos) {
        // A mover starts at its base plus the offset of its first key (KeyNum, 0 unless given).
        const std::string* keyNum = actor.property("keynum");
        const long key = keyNum ? std::strtol(keyNum->c_str(), nullptr, 10) : 0;
        const std::string index = "(" + std::to_string(key) + ")";
        p.location = vectorOf(basePos, 0) + vectorOf(actor.property(("keypos" + index).c_str()), 0);
        rotatorOf(actor.property("baserot"), p.pitch, p.yaw, p.roll);
        rotatorOf(actor.property(("keyrot" + index).c_str()), p.pitch, p.yaw, p.roll);
    } else {
        p.location = vectorOf(actor.property("location"), 0);
        rotatorOf(actor.property("rotation"), p.pitch, p.yaw, p.roll);
    }
    return p;
}

vec3 rotateByRotator(const vec3& v, int pitch, int yaw, int roll) {
    double rows[3][3];
    rotatorRows(pitch, yaw, roll, rows);
    return vec3(float(v.x * rows[0][0] + v.y * rows[1][0] + v.z * rows[2][0]),
                float(v.x * rows[0][1] + v.y * rows[1][1] + v.z * rows[2][1]),
                float(v.x * rows[0][2] + v.y * rows[1][2] + v.z * rows[2][2]));
}

void placePolygons(const BrushPlacement& placement, std::vector<T3dPolygon>& polygons) {
    const Linear m = linearPart(placement);
    const Linear covector = m.inverseTranspose();
    const bool mirrors = m.determinant() < 0;
    auto point = [&](const vec3& p) { return m.apply(p - placement.prePivot) + placement.location; };
    for (T3dPolygon& poly : polygons) {
        for (vec3& v : poly.vertices) v = point(v);
        if (mirrors) std::reverse(poly.vertices.begin(), poly.vertices.end());
        poly.origin = point(poly.origin);
        poly.textureU = covector.apply(poly.textureU);
        poly.textureV = covector.apply(poly.textureV);
        poly.normal = safeNormalize(covector.apply(poly.normal));
    }
}

bool enclosesVolume(const std::vector<T3dPolygon>& polygons) {
    double sx = 0, sy = 0, sz = 0, total = 0;
    for (const T3dPolygon& poly : polygons) {
        const Poly& v = poly.vertices;
        for (size_t i = 0; v.size() >= 3 && i < v.size(); i++) {
            const vec3& a = v[i];
            const vec3& b = v[(i + 1) % v.size()];
            const double x = double(a.y - b.y) * double(a.z + b.z), y = double(a.z - b.z) * double(a.x + b.x),
                         z = double(a.x - b.x) * double(a.y + b.y);
            sx += x, sy += y, sz += z;
            total += std::fabs(x) + std::fabs(y) + std::fabs(z);
        }
    }
    return total > 0 && std::fabs(sx) + std::fabs(sy) + std::fabs(sz) <= 1e-3 * total;
}

namespace {

// "LABEL: 42%" on stderr, from the first second of a long carve on, as the bake shows its own.
struct CarveProgress {
    const char* label;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    bool shown = false;
    int lastPercent = -1;
    void show(size_t done, size_t total) {
        if (!label || total == 0) return;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!shown && seconds < 1.0) return;
        const int percent = int(100 * done / total);
        if (percent == lastPercent) return;
        shown = true;
        lastPercent = percent;
        std::fprintf(stderr, "\r%s: %3d%%", label, percent);
    }
    void finish() {
        if (shown) std::fprintf(stderr, "\r%s: 100%%, done\n", label);
    }
};

}  // namespace

std::vector<T3dPolygon> carveLevel(const std::vector<CsgBrush>& brushes, const char* progressLabel) {
    CarveProgress progress{progressLabel};
    std::vector<SolidBrush> solids;
    for (const CsgBrush& b : brushes) {
        if (!b.solid) continue;
        SolidBrush s{&b, nullptr, Box()};
        s.tree = brushTree(b, s.box);
        solids.push_back(std::move(s));
    }
    std::vector<T3dPolygon> out;
    for (int i = 0; i < int(solids.size()); i++) {
        progress.show(size_t(i), brushes.size());
        const CsgBrush& brush = *solids[size_t(i)].brush;
        for (const T3dPolygon& poly : brush.polygons) {
            const vec3 n = faceNormal(poly.vertices);
            if (poly.vertices.size() < 3 || (n.x == 0 && n.y == 0 && n.z == 0)) continue;
            for (Fragment& f : carveFace(solids, i, poly.vertices, n)) {
                const bool openBehind = isOpen(solids, f.lastBehind), openInFront = isOpen(solids, f.lastInFront);
                if (openBehind == openInFront) continue;
                out.push_back(pieceOf(poly, std::move(f.vertices), openBehind, brush.polyFlags));
            }
        }
    }
    // Semisolid and non-solid brushes cut nothing: their faces stay where they see open space.
    size_t done = solids.size();
    for (const CsgBrush& brush : brushes) {
        if (brush.solid) continue;
        progress.show(done++, brushes.size());
        for (const T3dPolygon& poly : brush.polygons) {
            const vec3 n = faceNormal(poly.vertices);
            if (poly.vertices.size() < 3 || (n.x == 0 && n.y == 0 && n.z == 0)) continue;
            for (Fragment& f : carveFace(solids, -1, poly.vertices, n)) {
                if (!isOpen(solids, f.lastInFront)) continue;
                out.push_back(pieceOf(poly, std::move(f.vertices), false, brush.polyFlags));
                out.back().blocks = brush.blocks;
            }
        }
    }
    progress.finish();
    return out;
}
