#include "assets/MapGenerator.h"

#include <algorithm>
#include <cstdio>

const char* const CORRIDOR_FLOOR_TEXTURE = "A_Floor.Wood3";
const char* const CORRIDOR_STONE_TEXTURE = "B_Walls.Stone34";
const char* const CORRIDOR_WOOD_TEXTURE = "C_Ceiling.Wood4";

namespace {

// Pillars: two rows standing against the side walls, one pair per 256 units, each 64 wide, 128
// deep and from floor to ceiling, so the walls between them are alcoves; a beam across the hall
// joins the two of a pair, high enough that the start view sees the light below the nearest one.
struct PillarPair {
    float x;
    float beamBottom, beamTop;
};
const PillarPair PILLAR_PAIRS[] = {{-384, 640, 704}, {-128, 640, 704}, {128, 640, 704}, {384, 640, 704}};
const float PILLAR_HALF_WIDTH = 32;
const float PILLAR_ROW_INNER_Z = 192;  // rows at z in [192, 320] and [-320, -192]
const float PILLAR_ROW_OUTER_Z = 320;  // the side walls
// Beams are as wide as the pillars, their ends sunk into the pillars' inner faces.
const float BEAM_HALF_WIDTH = PILLAR_HALF_WIDTH;

// The outer rectangle minus the holes as few rectangles: the edges of all of them cut the plane
// into a grid of cells, and the free cells are merged greedily, first along u, then along v.
// Neighbouring pieces share whole grid lines, so the region is covered without gaps or overlaps.
std::vector<Rect2> subtractHoles(const Rect2& outer, const std::vector<Rect2>& holes) {
    std::vector<float> us = {outer.u0, outer.u1}, vs = {outer.v0, outer.v1};
    for (const Rect2& h : holes) {
        for (float u : {h.u0, h.u1})
            if (u > outer.u0 && u < outer.u1) us.push_back(u);
        for (float v : {h.v0, h.v1})
            if (v > outer.v0 && v < outer.v1) vs.push_back(v);
    }
    std::sort(us.begin(), us.end());
    us.erase(std::unique(us.begin(), us.end()), us.end());
    std::sort(vs.begin(), vs.end());
    vs.erase(std::unique(vs.begin(), vs.end()), vs.end());

    const size_t nu = us.size() - 1, nv = vs.size() - 1;
    std::vector<char> open(nu * nv, 1);
    for (size_t j = 0; j < nv; j++) {
        for (size_t i = 0; i < nu; i++) {
            const float cu = (us[i] + us[i + 1]) * 0.5f, cv = (vs[j] + vs[j + 1]) * 0.5f;
            for (const Rect2& h : holes)
                if (cu > h.u0 && cu < h.u1 && cv > h.v0 && cv < h.v1) open[j * nu + i] = 0;
        }
    }
    std::vector<Rect2> out;
    for (size_t j = 0; j < nv; j++) {
        for (size_t i = 0; i < nu; i++) {
            if (!open[j * nu + i]) continue;
            size_t i1 = i;
            while (i1 + 1 < nu && open[j * nu + i1 + 1]) i1++;
            size_t j1 = j;
            auto rowOpen = [&](size_t row) {
                for (size_t c = i; c <= i1; c++)
                    if (!open[row * nu + c]) return false;
                return true;
            };
            while (j1 + 1 < nv && rowOpen(j1 + 1)) j1++;
            for (size_t r = j; r <= j1; r++)
                for (size_t c = i; c <= i1; c++) open[r * nu + c] = 0;
            out.push_back({us[i], vs[j], us[i1 + 1], vs[j1 + 1]});
        }
    }
    return out;
}

// Texture axes for a face: walls run their u axis horizontally (stone courses level, the picture
// upright seen from the front); floors, ceilings and beam tops run u along the grain axis given.
void textureAxes(const vec3& n, const vec3& grain, vec3& u, vec3& v) {
    const vec3 up(0, 1, 0);
    if (n.y == 0) {
        u = cross(up, n);
        v = -up;
    } else {
        u = grain;
        v = cross(grain, n);
    }
}

class QuadList {
public:
    // Quads covering the rectangle minus the holes on the plane where axis k equals `at`, facing
    // +axis (facing = 1) or -axis (facing = -1). u and v are the axes after k in cyclic order.
    void addFace(const char* texture, int k, float at, int facing, const Rect2& rect, const std::vector<Rect2>& holes,
                 const vec3& grain) {
        const int u = (k + 1) % 3, v = (k + 2) % 3;
        const vec3 n = fromAxes(k, float(facing), u, 0, v, 0);
        for (const Rect2& r : subtractHoles(rect, holes)) {
            MapQuad q;
            q.texture = texture;
            const vec3 a = fromAxes(k, at, u, r.u0, v, r.v0), b = fromAxes(k, at, u, r.u1, v, r.v0);
            const vec3 c = fromAxes(k, at, u, r.u1, v, r.v1), d = fromAxes(k, at, u, r.u0, v, r.v1);
            // cross(axis u, axis v) = axis k, so (a, b, c, d) faces +k and the reverse faces -k.
            if (facing > 0) {
                q.corners[0] = a, q.corners[1] = b, q.corners[2] = c, q.corners[3] = d;
            } else {
                q.corners[0] = a, q.corners[1] = d, q.corners[2] = c, q.corners[3] = b;
            }
            q.normal = n;
            q.origin = fromAxes(k, at, u, 0, v, 0);
            textureAxes(n, grain, q.textureU, q.textureV);
            quads.push_back(q);
        }
    }
    std::vector<MapQuad> quads;
};

// The three open faces of a pillar standing against a side wall, facing out; the holes are cut
// into the face towards the middle of the hall.
void addPillar(QuadList& list, float cx, float z0, float z1, const std::vector<Rect2>& innerHoles, bool innerIsMinZ) {
    const float x0 = cx - PILLAR_HALF_WIDTH, x1 = cx + PILLAR_HALF_WIDTH;
    const float y0 = CORRIDOR_MIN.y, y1 = CORRIDOR_MAX.y;
    const vec3 none(0, 0, 0);
    const std::vector<Rect2> noHoles;
    // x faces: u = y, v = z. z faces: u = x, v = y.
    list.addFace(CORRIDOR_STONE_TEXTURE, 0, x0, -1, {y0, z0, y1, z1}, noHoles, none);
    list.addFace(CORRIDOR_STONE_TEXTURE, 0, x1, 1, {y0, z0, y1, z1}, noHoles, none);
    if (innerIsMinZ) {
        list.addFace(CORRIDOR_STONE_TEXTURE, 2, z0, -1, {x0, y0, x1, y1}, innerHoles, none);
    } else {
        list.addFace(CORRIDOR_STONE_TEXTURE, 2, z1, 1, {x0, y0, x1, y1}, innerHoles, none);
    }
}

// The four long faces of a beam across the hall, facing out.
void addBeam(QuadList& list, const PillarPair& pair) {
    const float x0 = pair.x - BEAM_HALF_WIDTH, x1 = pair.x + BEAM_HALF_WIDTH;
    const float y0 = pair.beamBottom, y1 = pair.beamTop;
    const float z0 = -PILLAR_ROW_INNER_Z, z1 = PILLAR_ROW_INNER_Z;
    const vec3 along(0, 0, 1);
    const std::vector<Rect2> noHoles;
    // x faces: u = y, v = z. y faces: u = z, v = x. The ends are inside the pillars.
    list.addFace(CORRIDOR_WOOD_TEXTURE, 0, x0, -1, {y0, z0, y1, z1}, noHoles, along);
    list.addFace(CORRIDOR_WOOD_TEXTURE, 0, x1, 1, {y0, z0, y1, z1}, noHoles, along);
    list.addFace(CORRIDOR_WOOD_TEXTURE, 1, y0, -1, {z0, x0, z1, x1}, noHoles, along);
    list.addFace(CORRIDOR_WOOD_TEXTURE, 1, y1, 1, {z0, x0, z1, x1}, noHoles, along);
}

// A vector as the file holds it: undo the demo's mirror (x -> -x), then the reader's conversion
// (a, b, c) -> (a, c, -b), so the file gets (-x, -z, y). Adding 0 turns -0 into +0.
void writeVector(std::string& out, const char* key, const vec3& p) {
    char line[128];
    std::snprintf(line, sizeof line, "                %-8s %+013.6f,%+013.6f,%+013.6f\n", key, double(-p.x + 0.0f),
                  double(-p.z + 0.0f), double(p.y + 0.0f));
    out += line;
}

}  // namespace

std::vector<MapQuad> buildCorridorQuads() {
    QuadList list;
    const vec3 alongHall(1, 0, 0), none(0, 0, 0);
    const vec3& lo = CORRIDOR_MIN;
    const vec3& hi = CORRIDOR_MAX;

    // Pillar footprints, cut out of the floor and the ceiling (u = z, v = x on those planes).
    std::vector<Rect2> footprints;
    for (const PillarPair& pair : PILLAR_PAIRS) {
        const float cx = pair.x;
        footprints.push_back({PILLAR_ROW_INNER_Z, cx - PILLAR_HALF_WIDTH, PILLAR_ROW_OUTER_Z, cx + PILLAR_HALF_WIDTH});
        footprints.push_back({-PILLAR_ROW_OUTER_Z, cx - PILLAR_HALF_WIDTH, -PILLAR_ROW_INNER_Z, cx + PILLAR_HALF_WIDTH});
    }
    const std::vector<Rect2> noHoles;
    list.addFace(CORRIDOR_FLOOR_TEXTURE, 1, lo.y, 1, {lo.z, lo.x, hi.z, hi.x}, footprints, alongHall);
    // The side walls, with the pillars standing against them (u = x, v = y on those planes).
    std::vector<Rect2> pillarBacks;
    for (const PillarPair& pair : PILLAR_PAIRS)
        pillarBacks.push_back({pair.x - PILLAR_HALF_WIDTH, lo.y, pair.x + PILLAR_HALF_WIDTH, hi.y});
    list.addFace(CORRIDOR_STONE_TEXTURE, 2, lo.z, 1, {lo.x, lo.y, hi.x, hi.y}, pillarBacks, none);
    list.addFace(CORRIDOR_STONE_TEXTURE, 2, hi.z, -1, {lo.x, lo.y, hi.x, hi.y}, pillarBacks, none);
    list.addFace(CORRIDOR_STONE_TEXTURE, 0, lo.x, 1, {lo.y, lo.z, hi.y, hi.z}, noHoles, none);
    list.addFace(CORRIDOR_STONE_TEXTURE, 0, hi.x, -1, {lo.y, lo.z, hi.y, hi.z}, noHoles, none);

    for (const PillarPair& pair : PILLAR_PAIRS) {
        // The beam's end section, cut into the inner face of both pillars of the pair.
        const std::vector<Rect2> beamEnd = {{pair.x - BEAM_HALF_WIDTH, pair.beamBottom, pair.x + BEAM_HALF_WIDTH, pair.beamTop}};
        addPillar(list, pair.x, PILLAR_ROW_INNER_Z, PILLAR_ROW_OUTER_Z, beamEnd, true);
        addPillar(list, pair.x, -PILLAR_ROW_OUTER_Z, -PILLAR_ROW_INNER_Z, beamEnd, false);
        addBeam(list, pair);
    }
    list.addFace(CORRIDOR_WOOD_TEXTURE, 1, hi.y, -1, {lo.z, lo.x, hi.z, hi.x}, footprints, alongHall);
    return list.quads;
}

std::string writeCorridorT3d(const std::vector<MapQuad>& quads) {
    std::string out =
        "Begin Map\n"
        "Begin Actor Class=Light Name=Light0\n"
        "    Location=(X=0.000000,Y=0.000000,Z=0.000000)\n"
        "    LightRadius=50\n"
        "End Actor\n"
        "Begin Actor Class=Brush Name=Corridor\n"
        "    Begin Brush Name=Corridor\n"
        "        Begin PolyList\n";
    for (const MapQuad& q : quads) {
        out += "            Begin Polygon Texture=";
        out += q.texture;
        out += " Flags=0\n";
        writeVector(out, "Origin", q.origin);
        writeVector(out, "Normal", q.normal);
        writeVector(out, "TextureU", q.textureU);
        writeVector(out, "TextureV", q.textureV);
        for (const vec3& c : q.corners) writeVector(out, "Vertex", c);
        out += "            End Polygon\n";
    }
    out +=
        "        End PolyList\n"
        "    End Brush\n"
        "End Actor\n"
        "End Map\n";
    return out;
}
