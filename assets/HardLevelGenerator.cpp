#include "assets/HardLevelGenerator.h"

#include <cmath>

namespace {

// Room interiors are 512 x 512 and 384 high, walls between them 64 thick; the centre room's middle
// is the origin, where the light hangs.
const float HALF_ROOM = 256;
const float WALL = 64;
const float PITCH = 2 * HALF_ROOM + WALL;
const float FLOOR_Y = -192, CEILING_Y = 192;
const float CELL = 128;  // floors and ceilings are cut into cells of this size
// Doorways: 128 wide, straight sides up to y = 0, then a half-round arch of ARCH_SEGMENTS flat
// pieces up to y = 64.
const float DOOR_HALF_WIDTH = 64;
const float DOOR_SPRING_Y = 0;
const int ARCH_SEGMENTS = 24;
// Four pillars per room, 64 x 64, from floor to ceiling, centred 160 from the room's middle on both
// axes, each in three stacked courses; one beam per room, 48 x 48, hanging free at y 96..144
// across the room, along x or z by the room's parity.
const float PILLAR_OFFSET = 160, PILLAR_HALF = 32;
const int PILLAR_COURSES = 3;
const float BEAM_HALF_LENGTH = 200, BEAM_HALF_WIDTH = 24, BEAM_BOTTOM = 96, BEAM_TOP = 144;

// Coordinates of the arch, kept on a 1/16 grid so the text and every build agree.
float onGrid(double v) { return float(std::round(v * 16.0) / 16.0); }

class QuadList {
public:
    // One quad from four coplanar corners in order around it; the order is reversed where needed so
    // the first three wind counter-clockwise seen from the side `facing` points to. Texture axes as
    // the corridor's: walls run u horizontally, other faces run u along `grain`.
    void add(const char* texture, vec3 a, vec3 b, vec3 c, vec3 d, const vec3& facing, const vec3& grain) {
        if (dot(cross(b - a, c - a), facing) < 0) std::swap(b, d);
        MapQuad q;
        q.texture = texture;
        q.corners[0] = a, q.corners[1] = b, q.corners[2] = c, q.corners[3] = d;
        q.normal = normalize(cross(b - a, c - a));
        q.origin = a;
        const vec3 up(0, 1, 0);
        if (q.normal.y == 0) {
            q.textureU = normalize(cross(up, q.normal));
            q.textureV = -up;
        } else {
            q.textureU = grain;
            q.textureV = normalize(cross(grain, q.normal));
        }
        quads.push_back(q);
    }

    // A rectangle on the plane where axis k equals `at`, facing +k (facing 1) or -k (-1); u and v
    // are the axes after k in cyclic order.
    void addRect(const char* texture, int k, float at, int facing, const Rect2& r, const vec3& grain) {
        if (r.u0 >= r.u1 || r.v0 >= r.v1) return;
        const int u = (k + 1) % 3, v = (k + 2) % 3;
        add(texture, fromAxes(k, at, u, r.u0, v, r.v0), fromAxes(k, at, u, r.u1, v, r.v0),
            fromAxes(k, at, u, r.u1, v, r.v1), fromAxes(k, at, u, r.u0, v, r.v1), fromAxes(k, float(facing), u, 0, v, 0),
            grain);
    }

    // The rectangle minus one hole inside it, as up to four rectangles.
    void addRectWithHole(const char* texture, int k, float at, int facing, const Rect2& r, const Rect2& h,
                         const vec3& grain) {
        addRect(texture, k, at, facing, {r.u0, r.v0, h.u0, r.v1}, grain);
        addRect(texture, k, at, facing, {h.u1, r.v0, r.u1, r.v1}, grain);
        addRect(texture, k, at, facing, {h.u0, r.v0, h.u1, h.v0}, grain);
        addRect(texture, k, at, facing, {h.u0, h.v1, h.u1, r.v1}, grain);
    }

    std::vector<MapQuad> quads;
};

// The arch's corner points from one side of the doorway (angle pi) over the top to the other: the
// position across the doorway (relative to its middle) and the height.
struct ArchPoint {
    float across, y;
};
std::vector<ArchPoint> archPoints() {
    std::vector<ArchPoint> points;
    const double pi = 3.14159265358979323846;
    for (int i = 0; i <= ARCH_SEGMENTS; i++) {
        const double angle = pi * (1.0 - double(i) / ARCH_SEGMENTS);
        points.push_back({onGrid(DOOR_HALF_WIDTH * std::cos(angle)), onGrid(DOOR_SPRING_Y + DOOR_HALF_WIDTH * std::sin(angle))});
    }
    return points;
}

// A point given by its coordinate on the wall's normal axis k (0: x, 2: z), across the wall (the
// other horizontal axis) and its height.
vec3 wallPoint(int k, float onK, float across, float y) { return k == 0 ? vec3(onK, y, across) : vec3(across, y, onK); }

// One face of a wall on the plane where axis k equals `at`, facing `facing` along k, spanning
// [from, to] across; with a doorway centred at `door` when hasDoor. Without one the face is cut
// into panels of CELL.
void addWallFace(QuadList& list, int k, float at, int facing, float from, float to, bool hasDoor, float door) {
    const vec3 normal = wallPoint(k, float(facing), 0, 0), none(0, 0, 0);
    auto rect = [&](float a0, float a1, float y0, float y1) {
        list.add(CORRIDOR_STONE_TEXTURE, wallPoint(k, at, a0, y0), wallPoint(k, at, a1, y0), wallPoint(k, at, a1, y1),
                 wallPoint(k, at, a0, y1), normal, none);
    };
    if (!hasDoor) {
        for (float a = from; a < to; a += CELL) rect(a, std::min(to, a + CELL), FLOOR_Y, CEILING_Y);
        return;
    }
    rect(from, door - DOOR_HALF_WIDTH, FLOOR_Y, CEILING_Y);
    rect(door + DOOR_HALF_WIDTH, to, FLOOR_Y, CEILING_Y);
    // Above the arch: one upright strip over each of its pieces, up to the ceiling.
    const std::vector<ArchPoint> arch = archPoints();
    for (size_t i = 0; i + 1 < arch.size(); i++) {
        const float a0 = door + arch[i].across, a1 = door + arch[i + 1].across;
        list.add(CORRIDOR_STONE_TEXTURE, wallPoint(k, at, a0, arch[i].y), wallPoint(k, at, a1, arch[i + 1].y),
                 wallPoint(k, at, a1, CEILING_Y), wallPoint(k, at, a0, CEILING_Y), normal, none);
    }
}

// The tunnel of a doorway through a wall that fills [at, at + WALL] along axis k: its two sides,
// its floor and the arch's pieces, all facing into the tunnel.
void addDoorTunnel(QuadList& list, int k, float at, float door) {
    const float a0 = at, a1 = at + WALL;
    const vec3 along = wallPoint(k, 1, 0, 0);
    const float lo = door - DOOR_HALF_WIDTH, hi = door + DOOR_HALF_WIDTH;
    list.add(CORRIDOR_STONE_TEXTURE, wallPoint(k, a0, lo, FLOOR_Y), wallPoint(k, a1, lo, FLOOR_Y),
             wallPoint(k, a1, lo, DOOR_SPRING_Y), wallPoint(k, a0, lo, DOOR_SPRING_Y), wallPoint(k, 0, 1, 0), along);
    list.add(CORRIDOR_STONE_TEXTURE, wallPoint(k, a0, hi, FLOOR_Y), wallPoint(k, a1, hi, FLOOR_Y),
             wallPoint(k, a1, hi, DOOR_SPRING_Y), wallPoint(k, a0, hi, DOOR_SPRING_Y), wallPoint(k, 0, -1, 0), along);
    list.add(CORRIDOR_FLOOR_TEXTURE, wallPoint(k, a0, lo, FLOOR_Y), wallPoint(k, a1, lo, FLOOR_Y),
             wallPoint(k, a1, hi, FLOOR_Y), wallPoint(k, a0, hi, FLOOR_Y), vec3(0, 1, 0), along);
    const std::vector<ArchPoint> arch = archPoints();
    for (size_t i = 0; i + 1 < arch.size(); i++) {
        const ArchPoint& p = arch[i];
        const ArchPoint& q = arch[i + 1];
        // Facing the arch's centre line from the middle of the piece.
        const vec3 inwards = wallPoint(k, 0, -(p.across + q.across), 2 * DOOR_SPRING_Y - (p.y + q.y));
        list.add(CORRIDOR_WOOD_TEXTURE, wallPoint(k, a0, door + p.across, p.y), wallPoint(k, a1, door + p.across, p.y),
                 wallPoint(k, a1, door + q.across, q.y), wallPoint(k, a0, door + q.across, q.y), inwards, along);
    }
}

// The room's floor and ceiling in cells, with the pillars' footprints cut out.
void addFloorAndCeiling(QuadList& list, float cx, float cz) {
    const vec3 alongX(1, 0, 0);
    // On y planes u = z and v = x.
    for (float z = cz - HALF_ROOM; z < cz + HALF_ROOM; z += CELL) {
        for (float x = cx - HALF_ROOM; x < cx + HALF_ROOM; x += CELL) {
            const Rect2 cell{z, x, z + CELL, x + CELL};
            bool cut = false;
            for (float sz : {-1.0f, 1.0f}) {
                for (float sx : {-1.0f, 1.0f}) {
                    const float pz = cz + sz * PILLAR_OFFSET, px = cx + sx * PILLAR_OFFSET;
                    const Rect2 hole{pz - PILLAR_HALF, px - PILLAR_HALF, pz + PILLAR_HALF, px + PILLAR_HALF};
                    if (hole.u0 >= cell.u0 && hole.u1 <= cell.u1 && hole.v0 >= cell.v0 && hole.v1 <= cell.v1) {
                        list.addRectWithHole(CORRIDOR_FLOOR_TEXTURE, 1, FLOOR_Y, 1, cell, hole, alongX);
                        list.addRectWithHole(CORRIDOR_WOOD_TEXTURE, 1, CEILING_Y, -1, cell, hole, alongX);
                        cut = true;
                    }
                }
            }
            if (!cut) {
                list.addRect(CORRIDOR_FLOOR_TEXTURE, 1, FLOOR_Y, 1, cell, alongX);
                list.addRect(CORRIDOR_WOOD_TEXTURE, 1, CEILING_Y, -1, cell, alongX);
            }
        }
    }
}

// The four outward faces of each pillar, in stacked courses.
void addPillars(QuadList& list, float cx, float cz) {
    const vec3 none(0, 0, 0);
    const float course = (CEILING_Y - FLOOR_Y) / PILLAR_COURSES;
    for (float sz : {-1.0f, 1.0f}) {
        for (float sx : {-1.0f, 1.0f}) {
            const float x0 = cx + sx * PILLAR_OFFSET - PILLAR_HALF, x1 = x0 + 2 * PILLAR_HALF;
            const float z0 = cz + sz * PILLAR_OFFSET - PILLAR_HALF, z1 = z0 + 2 * PILLAR_HALF;
            for (int c = 0; c < PILLAR_COURSES; c++) {
                const float y0 = FLOOR_Y + course * float(c), y1 = y0 + course;
                // x planes: u = y, v = z; z planes: u = x, v = y.
                list.addRect(CORRIDOR_STONE_TEXTURE, 0, x0, -1, {y0, z0, y1, z1}, none);
                list.addRect(CORRIDOR_STONE_TEXTURE, 0, x1, 1, {y0, z0, y1, z1}, none);
                list.addRect(CORRIDOR_STONE_TEXTURE, 2, z0, -1, {x0, y0, x1, y1}, none);
                list.addRect(CORRIDOR_STONE_TEXTURE, 2, z1, 1, {x0, y0, x1, y1}, none);
            }
        }
    }
}

// A free-hanging beam across the room (a closed box facing out), along x or along z.
void addBeam(QuadList& list, float cx, float cz, bool alongX) {
    const vec3 half = alongX ? vec3(BEAM_HALF_LENGTH, 0, BEAM_HALF_WIDTH) : vec3(BEAM_HALF_WIDTH, 0, BEAM_HALF_LENGTH);
    const vec3 lo(cx - half.x, BEAM_BOTTOM, cz - half.z), hi(cx + half.x, BEAM_TOP, cz + half.z);
    const vec3 grain = alongX ? vec3(1, 0, 0) : vec3(0, 0, 1);
    // x planes: u = y, v = z; y planes: u = z, v = x; z planes: u = x, v = y.
    list.addRect(CORRIDOR_WOOD_TEXTURE, 0, lo.x, -1, {lo.y, lo.z, hi.y, hi.z}, grain);
    list.addRect(CORRIDOR_WOOD_TEXTURE, 0, hi.x, 1, {lo.y, lo.z, hi.y, hi.z}, grain);
    list.addRect(CORRIDOR_WOOD_TEXTURE, 1, lo.y, -1, {lo.z, lo.x, hi.z, hi.x}, grain);
    list.addRect(CORRIDOR_WOOD_TEXTURE, 1, hi.y, 1, {lo.z, lo.x, hi.z, hi.x}, grain);
    list.addRect(CORRIDOR_WOOD_TEXTURE, 2, lo.z, -1, {lo.x, lo.y, hi.x, hi.y}, grain);
    list.addRect(CORRIDOR_WOOD_TEXTURE, 2, hi.z, 1, {lo.x, lo.y, hi.x, hi.y}, grain);
}

int gridSide(int scale) {
    for (int s = 1; s <= 8; s++)
        if (s * s == scale) return 3 * s;
    return 0;
}

}  // namespace

bool isHardLevelScale(int scale) { return gridSide(scale) > 0; }

std::vector<MapQuad> buildHardLevelQuads(int scale) {
    const int n = gridSide(scale);
    QuadList list;
    // Room (i, j) has its middle at x = (i - n/2)·PITCH, z = (j - n/2)·PITCH: room (n/2, n/2) is
    // the centre room, for odd and even n alike.
    auto middle = [&](int i) { return float(i - n / 2) * PITCH; };
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < n; i++) {
            const float cx = middle(i), cz = middle(j);
            addFloorAndCeiling(list, cx, cz);
            // Walls: west and east (x planes), south and north (z planes), with doorways to the
            // neighbours that exist.
            addWallFace(list, 0, cx - HALF_ROOM, 1, cz - HALF_ROOM, cz + HALF_ROOM, i > 0, cz);
            addWallFace(list, 0, cx + HALF_ROOM, -1, cz - HALF_ROOM, cz + HALF_ROOM, i + 1 < n, cz);
            addWallFace(list, 2, cz - HALF_ROOM, 1, cx - HALF_ROOM, cx + HALF_ROOM, j > 0, cx);
            addWallFace(list, 2, cz + HALF_ROOM, -1, cx - HALF_ROOM, cx + HALF_ROOM, j + 1 < n, cx);
            if (i + 1 < n) addDoorTunnel(list, 0, cx + HALF_ROOM, cz);
            if (j + 1 < n) addDoorTunnel(list, 2, cz + HALF_ROOM, cx);
            addPillars(list, cx, cz);
            addBeam(list, cx, cz, (i + j) % 2 == 0);
        }
    }
    return list.quads;
}

std::string writeHardLevelT3d(int scale) {
    if (!isHardLevelScale(scale)) return std::string();
    return writeCorridorT3d(buildHardLevelQuads(scale));
}
