/*
 * Builds test geometry as lists of textured quads and turns such a list into T3D text that can be
 * put in a temporary file. Rooms, pillars and corridor pieces all end in quad(), which derives the
 * normal from the order of its two edges, so that order alone decides which way a surface faces.
 * Model space has y up, and coordinates change to the map's axes only when the text is written. A
 * TempFile must outlive any reading of its path, because the file goes with the object.
 */
#include "LevelMaps.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <unistd.h>

namespace {

float axis(const vec3& v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }

vec3 unitAxis(int k, float length) {
    return vec3(k == 0 ? length : 0, k == 1 ? length : 0, k == 2 ? length : 0);
}

// The format pads to 13 characters with sign and zeros, so 512 becomes +00512.000000. Directions
// such as the normal pass through the same axis change as positions, which works because it has no
// translation.
void writeVector(std::string& out, const char* key, const vec3& p, bool mirrorX) {
    char line[160];
    const float x = mirrorX ? -p.x : p.x;
    std::snprintf(line, sizeof line, "        %-8s %+013.6f,%+013.6f,%+013.6f\n", key, double(x), double(-p.z), double(p.y));
    out += line;
}

// The edges must be non-zero and not parallel, or the normal cannot be normalized. Swapping a and
// b keeps the same four corners but reverses their winding and the normal.
MapPolygon quad(const std::string& texture, const vec3& o, const vec3& a, const vec3& b) {
    MapPolygon p;
    p.texture = texture;
    p.vertices = {o, o + a, o + a + b, o + b};
    p.origin = o;
    p.normal = normalize(cross(a, b));
    p.textureU = normalize(a);
    p.textureV = normalize(b);
    return p;
}

// A box face as a grid of quads: face of normal axis k at the min or max side.
void addFace(std::vector<MapPolygon>& out, const vec3& min, const vec3& max, int k, bool atMax, bool inwards, int nu,
             int nv, const std::string& texture) {
    // Cyclic order keeps cross(u, v) on +k: for k = 1, u is z and v is x, so nu divides z and nv
    // divides x.
    const int u = (k + 1) % 3, v = (k + 2) % 3;
    const float du = (axis(max, u) - axis(min, u)) / float(nu), dv = (axis(max, v) - axis(min, v)) / float(nv);
    // cross(e_u, e_v) = e_k: the min side faces +k with (u, v) order, the max side with (v, u).
    const bool facesPlusK = atMax ? !inwards : inwards;
    for (int i = 0; i < nu; i++) {
        for (int j = 0; j < nv; j++) {
            vec3 o = min + unitAxis(u, du * float(i)) + unitAxis(v, dv * float(j));
            if (atMax) o = o + unitAxis(k, axis(max, k) - axis(min, k));
            const vec3 a = unitAxis(u, du), b = unitAxis(v, dv);
            out.push_back(facesPlusK ? quad(texture, o, a, b) : quad(texture, o, b, a));
        }
    }
}

}  // namespace

// Mirroring negates x but keeps the vertex order, so with mirrorX the written winding opposes the
// written normal until the reader mirrors x back.
std::string writeT3d(const std::vector<MapPolygon>& polygons, bool mirrorX) {
    std::string out = "Begin Map\nBegin Actor Class=Brush Name=Brush0\n    Begin Brush Name=Brush0\n       Begin PolyList\n";
    for (const MapPolygon& p : polygons) {
        char head[200];
        std::snprintf(head, sizeof head, "          Begin Polygon Texture=%s Flags=%u\n", p.texture.c_str(), p.flags);
        out += head;
        writeVector(out, "Origin", p.origin, mirrorX);
        writeVector(out, "Normal", p.normal, mirrorX);
        writeVector(out, "TextureU", p.textureU, mirrorX);
        writeVector(out, "TextureV", p.textureV, mirrorX);
        for (const vec3& v : p.vertices) writeVector(out, "Vertex", v, mirrorX);
        out += "          End Polygon\n";
    }
    out += "       End PolyList\n    End Brush\nEnd Actor\nEnd Map\n";
    return out;
}

void addBoxFaces(std::vector<MapPolygon>& out, const vec3& min, const vec3& max, bool inwards, int nu, int nv,
                 const std::string& texture, bool withFloorAndCeiling) {
    for (int k = 0; k < 3; k++) {
        // Axis 1 is the vertical, so this leaves just the four upright sides.
        if (k == 1 && !withFloorAndCeiling) continue;
        addFace(out, min, max, k, false, inwards, nu, nv, texture);
        addFace(out, min, max, k, true, inwards, nu, nv, texture);
    }
}

std::vector<MapPolygon> makeRandomRoom(unsigned seed, int pillars) {
    std::mt19937 rng(seed);
    // Both bounds are inclusive. Every call advances the one generator, so adding or moving a draw
    // changes all that follows for the same seed.
    auto range = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const vec3 min(float(range(-300, -100)), float(range(-300, -100)), float(range(-300, -100)));
    const vec3 max(float(range(100, 300)), float(range(100, 300)), float(range(100, 300)));
    std::vector<MapPolygon> out;
    for (int k = 0; k < 3; k++) {
        // Each face draws its own counts, so one face may split a shared edge in three where its
        // neighbour leaves it whole.
        addFace(out, min, max, k, false, true, range(1, 3), range(1, 3), "Walls");
        addFace(out, min, max, k, true, true, range(1, 3), range(1, 3), "Walls");
    }
    std::vector<std::pair<vec3, vec3>> boxes;
    // The cap ends the search when the room is too full, so fewer boxes than requested may come
    // back.
    for (int tries = 0; int(boxes.size()) < pillars && tries < 1000; tries++) {
        // The room is at least 200 wide on each axis, so these ranges are never empty: with -100
        // to 100, lo falls in -90 to 60.
        vec3 lo(float(range(int(min.x) + 10, int(max.x) - 40)), float(range(int(min.y) + 10, int(max.y) - 40)),
                float(range(int(min.z) + 10, int(max.z) - 40)));
        vec3 hi(lo.x + float(range(10, 80)), lo.y + float(range(10, 80)), lo.z + float(range(10, 80)));
        if (hi.x > max.x - 10 || hi.y > max.y - 10 || hi.z > max.z - 10) continue;
        bool apart = true;
        for (const auto& b : boxes) {
            // Overlap must hold on all three axes to reject, so a gap of 10 on one axis is enough:
            // a box ending at x = 50 allows another starting at 60.
            if (lo.x < b.second.x + 10 && hi.x > b.first.x - 10 && lo.y < b.second.y + 10 && hi.y > b.first.y - 10 &&
                lo.z < b.second.z + 10 && hi.z > b.first.z - 10) {
                apart = false;
            }
        }
        if (!apart) continue;
        boxes.push_back({lo, hi});
        addBoxFaces(out, lo, hi, false, 1, 1, "Pillar");
    }
    return out;
}

std::vector<MapPolygon> makeCorridor(int segments) {
    const float L = 512, W = 384, H = 512, C = 128;
    const char* floorName = "Corridor.Floor_1";
    const char* wallName = "Corridor.Stone-2";
    const char* beamName = "Corridor.Wood_3";
    std::vector<MapPolygon> out;
    // Centres the corridor on the origin: three segments run from x = -768 to 768, with z from
    // -192 to 192.
    const float x0 = -L * float(segments) / 2, z0 = -W / 2;
    const int cellsX = int(L / C), cellsZ = int(W / C);
    for (int s = 0; s < segments; s++) {
        // Of the segment's four columns the pillar takes 1 or 2 and the beam hangs in 3, which
        // keeps them at least 32 units apart.
        const float sx = x0 + L * float(s);
        // The pillar of this segment takes one floor and ceiling cell, alternating sides.
        const int pillarI = (s % 2 == 0) ? 1 : 2, pillarJ = cellsZ / 2;
        for (int i = 0; i < cellsX; i++) {
            for (int j = 0; j < cellsZ; j++) {
                // The hole left here is closed by the pillar's sides, so this cell and pmin below
                // must stay in step.
                if (i == pillarI && j == pillarJ) continue;
                const vec3 o(sx + C * float(i), 0, z0 + C * float(j));
                out.push_back(quad(floorName, o, vec3(0, 0, C), vec3(C, 0, 0)));                  // faces +y
                out.push_back(quad(beamName, o + vec3(0, H, 0), vec3(C, 0, 0), vec3(0, 0, C)));  // faces -y
            }
        }
        // One quad per segment and side: the floor's cell corners lie on its lower edge.
        out.push_back(quad(wallName, vec3(sx, 0, z0), vec3(L, 0, 0), vec3(0, H, 0)));      // faces +z
        out.push_back(quad(wallName, vec3(sx, 0, -z0), vec3(0, H, 0), vec3(L, 0, 0)));     // faces -z
        const vec3 pmin(sx + C * float(pillarI), 0, z0 + C * float(pillarJ));
        // No top or bottom, since the pillar spans the full height and those faces would lie in
        // the skipped cells.
        addBoxFaces(out, pmin, pmin + vec3(C, H, C), false, 1, 1, wallName, false);
        // A beam hanging below the ceiling, away from the pillar.
        addBoxFaces(out, vec3(sx + 3 * C + 32, H - 96, z0 + C), vec3(sx + 3 * C + 96, H - 32, z0 + 2 * C), false, 1, 1,
                    beamName);
    }
    // End caps: one quad each.
    out.push_back(quad(wallName, vec3(x0, 0, z0), vec3(0, H, 0), vec3(0, 0, W)));   // faces +x
    out.push_back(quad(wallName, vec3(-x0, 0, z0), vec3(0, 0, W), vec3(0, H, 0)));  // faces -x
    return out;
}

// The path is relative to the working directory. Two live objects with one tag would share a file,
// and a failed open is silent, so it shows up only when the file is read.
TempFile::TempFile(const std::string& tag, const std::string& contents)
    : path_("level_" + tag + "_" + std::to_string(getpid()) + ".t3d") {
    FILE* f = std::fopen(path_.c_str(), "wb");
    if (f) {
        std::fwrite(contents.data(), 1, contents.size(), f);
        std::fclose(f);
    }
}

TempFile::~TempFile() { std::remove(path_.c_str()); }
