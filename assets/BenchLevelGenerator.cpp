#include "assets/BenchLevelGenerator.h"

#include <cmath>
#include <cstdint>

namespace {

// Coordinates on a 1/16 grid: the text writes them exactly and every build agrees.
float onGrid(double v) { return float(std::round(v * 16.0) / 16.0); }

class Quads {
public:
    // One quad from four coplanar corners in order around it, turned so that it faces `facing`.
    void add(const char* texture, vec3 a, vec3 b, vec3 c, vec3 d, const vec3& facing) {
        if (dot(cross(b - a, c - a), facing) < 0) std::swap(b, d);
        MapQuad q;
        q.texture = texture;
        q.corners[0] = a, q.corners[1] = b, q.corners[2] = c, q.corners[3] = d;
        q.normal = normalize(cross(b - a, c - a));
        q.origin = a;
        // Texture axes across the normal: u along the horizontal where there is one.
        const vec3 n = q.normal;
        q.textureU = std::fabs(n.y) < 0.9f ? normalize(cross(vec3(0, 1, 0), n)) : normalize(cross(n, vec3(0, 0, 1)));
        q.textureV = cross(n, q.textureU);
        list.push_back(q);
    }

    // An axis-aligned rectangle on the plane where axis k equals `at` (u, v the axes after k),
    // facing +k (facing 1) or -k (-1).
    void rect(const char* texture, int k, float at, int facing, float u0, float v0, float u1, float v1) {
        if (u0 >= u1 || v0 >= v1) return;
        const int u = (k + 1) % 3, v = (k + 2) % 3;
        add(texture, fromAxes(k, at, u, u0, v, v0), fromAxes(k, at, u, u1, v, v0), fromAxes(k, at, u, u1, v, v1),
            fromAxes(k, at, u, u0, v, v1), fromAxes(k, float(facing), u, 0, v, 0));
    }

    // A closed box facing out, turned by `angle` about the vertical through its centre.
    void box(const char* texture, const vec3& centre, const vec3& half, double angle) {
        const double c = std::cos(angle), s = std::sin(angle);
        vec3 p[4];  // the footprint's corners, counter-clockwise seen from above
        const float sx[4] = {-1, 1, 1, -1}, sz[4] = {-1, -1, 1, 1};
        for (int i = 0; i < 4; ++i) {
            const double x = sx[i] * half.x, z = sz[i] * half.z;
            p[i] = vec3(onGrid(centre.x + c * x - s * z), 0, onGrid(centre.z + s * x + c * z));
        }
        const float y0 = centre.y - half.y, y1 = centre.y + half.y;
        auto at = [](const vec3& q, float y) { return vec3(q.x, y, q.z); };
        for (int i = 0; i < 4; ++i) {
            const vec3& a = p[i];
            const vec3& b = p[(i + 1) % 4];
            const vec3 outwards = (a + b) * 0.5f - vec3(centre.x, 0, centre.z);
            add(texture, at(a, y0), at(b, y0), at(b, y1), at(a, y1), outwards);
        }
        add(texture, at(p[0], y1), at(p[1], y1), at(p[2], y1), at(p[3], y1), vec3(0, 1, 0));
        add(texture, at(p[0], y0), at(p[1], y0), at(p[2], y0), at(p[3], y0), vec3(0, -1, 0));
    }

    std::vector<MapQuad> list;
};

// A fixed sequence of numbers in [0, 1), the same on every platform.
class Sequence {
public:
    explicit Sequence(std::uint32_t seed) : state(seed) {}
    double next() {
        state = state * 1103515245u + 12345u;
        return double(state >> 8) / 16777216.0;
    }
    double in(double lo, double hi) { return lo + (hi - lo) * next(); }

private:
    std::uint32_t state;
};

const double PI = 3.14159265358979323846;

// Cells: 40 cells of 192 x 160 (x by z), floor at -96, ceiling at 96, walls 16 thick between them
// with an opening 64 wide whose arch springs at 0 and tops out at 32; four pillars 8 x 8 in each,
// 64 and 56 from the cell's middle.
std::vector<MapQuad> buildCells() {
    Quads q;
    const int count = 40;
    const float cellX = 192, halfZ = 80, wall = 16, floorY = -96, ceilingY = 96;
    const float doorHalf = 32, spring = 0;
    const int archSegments = 8;
    std::vector<float> archAcross, archY;
    for (int i = 0; i <= archSegments; ++i) {
        const double a = PI * (1.0 - double(i) / archSegments);
        archAcross.push_back(onGrid(doorHalf * std::cos(a)));
        archY.push_back(onGrid(spring + doorHalf * std::sin(a)));
    }
    // A wall face on x = at, facing `facing` along x, with the opening when `open`.
    auto wallFace = [&](float at, int facing, bool open) {
        // x planes: u = y, v = z.
        if (!open) {
            q.rect(CORRIDOR_STONE_TEXTURE, 0, at, facing, floorY, -halfZ, ceilingY, halfZ);
            return;
        }
        q.rect(CORRIDOR_STONE_TEXTURE, 0, at, facing, floorY, -halfZ, ceilingY, -doorHalf);
        q.rect(CORRIDOR_STONE_TEXTURE, 0, at, facing, floorY, doorHalf, ceilingY, halfZ);
        for (int i = 0; i < archSegments; ++i) {
            q.add(CORRIDOR_STONE_TEXTURE, vec3(at, archY[i], archAcross[i]), vec3(at, archY[i + 1], archAcross[i + 1]),
                  vec3(at, ceilingY, archAcross[i + 1]), vec3(at, ceilingY, archAcross[i]), vec3(float(facing), 0, 0));
        }
    };
    for (int i = 0; i < count; ++i) {
        const float x0 = float(i - count / 2) * (cellX + wall) - cellX / 2, x1 = x0 + cellX;
        const float mid = x0 + cellX / 2;
        // y planes: u = z, v = x; z planes: u = x, v = y.
        q.rect(CORRIDOR_FLOOR_TEXTURE, 1, floorY, 1, -halfZ, x0, halfZ, x1);
        q.rect(CORRIDOR_WOOD_TEXTURE, 1, ceilingY, -1, -halfZ, x0, halfZ, x1);
        q.rect(CORRIDOR_STONE_TEXTURE, 2, -halfZ, 1, x0, floorY, x1, ceilingY);
        q.rect(CORRIDOR_STONE_TEXTURE, 2, halfZ, -1, x0, floorY, x1, ceilingY);
        wallFace(x0, 1, i > 0);
        wallFace(x1, -1, i + 1 < count);
        if (i + 1 < count) {
            // The opening's tunnel through the wall from x1 to x1 + wall.
            const float a0 = x1, a1 = x1 + wall;
            q.rect(CORRIDOR_STONE_TEXTURE, 2, -doorHalf, 1, a0, floorY, a1, spring);
            q.rect(CORRIDOR_STONE_TEXTURE, 2, doorHalf, -1, a0, floorY, a1, spring);
            q.rect(CORRIDOR_FLOOR_TEXTURE, 1, floorY, 1, -doorHalf, a0, doorHalf, a1);
            for (int s = 0; s < archSegments; ++s) {
                const vec3 inwards(0, 2 * spring - (archY[s] + archY[s + 1]), -(archAcross[s] + archAcross[s + 1]));
                q.add(CORRIDOR_WOOD_TEXTURE, vec3(a0, archY[s], archAcross[s]), vec3(a1, archY[s], archAcross[s]),
                      vec3(a1, archY[s + 1], archAcross[s + 1]), vec3(a0, archY[s + 1], archAcross[s + 1]), inwards);
            }
        }
        for (float px : {-64.0f, 64.0f}) {
            for (float pz : {-56.0f, 56.0f}) {
                const float xa = mid + px - 4, xb = mid + px + 4, za = pz - 4, zb = pz + 4;
                q.rect(CORRIDOR_STONE_TEXTURE, 0, xa, -1, floorY, za, ceilingY, zb);
                q.rect(CORRIDOR_STONE_TEXTURE, 0, xb, 1, floorY, za, ceilingY, zb);
                q.rect(CORRIDOR_STONE_TEXTURE, 2, za, -1, xa, floorY, xb, ceilingY);
                q.rect(CORRIDOR_STONE_TEXTURE, 2, zb, 1, xa, floorY, xb, ceilingY);
            }
        }
    }
    return q.list;
}

// Terrain: 40 x 40 cells of 64 around the origin, heights f(x) + g(z) (so every cell is planar),
// between -280 and -40; a sky at 480; 60 rocks turned about y, sunk into the ground.
std::vector<MapQuad> buildTerrain() {
    Quads q;
    const int cells = 40;
    const float step = 64, half = cells * step / 2, sky = 480;
    auto f = [](double x) { return onGrid(40 * std::sin(x / 230) + 25 * std::sin(x / 97 + 1)); };
    auto g = [](double z) { return onGrid(35 * std::sin(z / 180 + 2) + 20 * std::sin(z / 71)); };
    auto h = [&](float x, float z) { return -160 + f(x) + g(z); };
    for (int j = 0; j < cells; ++j) {
        for (int i = 0; i < cells; ++i) {
            const float x0 = -half + float(i) * step, x1 = x0 + step, z0 = -half + float(j) * step, z1 = z0 + step;
            q.add(CORRIDOR_FLOOR_TEXTURE, vec3(x0, h(x0, z0), z0), vec3(x1, h(x1, z0), z0), vec3(x1, h(x1, z1), z1),
                  vec3(x0, h(x0, z1), z1), vec3(0, 1, 0));
        }
    }
    // Sky and the four sides, each side's bottom edge following the ground.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            q.rect(CORRIDOR_WOOD_TEXTURE, 1, sky, -1, -half + float(j) * half / 2, -half + float(i) * half / 2,
                   -half + float(j + 1) * half / 2, -half + float(i + 1) * half / 2);
    for (int i = 0; i < cells; ++i) {
        const float a0 = -half + float(i) * step, a1 = a0 + step;
        q.add(CORRIDOR_STONE_TEXTURE, vec3(a0, h(a0, -half), -half), vec3(a1, h(a1, -half), -half), vec3(a1, sky, -half),
              vec3(a0, sky, -half), vec3(0, 0, 1));
        q.add(CORRIDOR_STONE_TEXTURE, vec3(a0, h(a0, half), half), vec3(a1, h(a1, half), half), vec3(a1, sky, half),
              vec3(a0, sky, half), vec3(0, 0, -1));
        q.add(CORRIDOR_STONE_TEXTURE, vec3(-half, h(-half, a0), a0), vec3(-half, h(-half, a1), a1), vec3(-half, sky, a1),
              vec3(-half, sky, a0), vec3(1, 0, 0));
        q.add(CORRIDOR_STONE_TEXTURE, vec3(half, h(half, a0), a0), vec3(half, h(half, a1), a1), vec3(half, sky, a1),
              vec3(half, sky, a0), vec3(-1, 0, 0));
    }
    Sequence random(7);
    for (int placed = 0; placed < 60;) {
        const double x = random.in(-half + 120, half - 120), z = random.in(-half + 120, half - 120);
        const double size = random.in(20, 90), angle = random.in(0, PI);
        if (x * x + z * z < 200.0 * 200.0) continue;  // the light's surroundings stay clear
        const float ground = h(onGrid(x), onGrid(z));
        const float bottom = ground - 40, top = onGrid(ground + size);
        q.box(CORRIDOR_STONE_TEXTURE, vec3(onGrid(x), (bottom + top) / 2, onGrid(z)),
              vec3(onGrid(size * 0.7), (top - bottom) / 2, onGrid(size * 0.5)), angle);
        ++placed;
    }
    return q.list;
}

// Tower: 16 storeys of 512 x 384, each 176 high under a slab 16 thick; a stairwell 192 x 96 through
// every slab, at alternate ends, with a flight of twelve steps up to it; a pillar in every storey.
// The origin is in the middle of storey 8.
std::vector<MapQuad> buildTower() {
    Quads q;
    const int storeys = 16;
    const float hx = 256, hz = 192, height = 176, slab = 16, pitch = height + slab;
    const float base = -float(storeys / 2) * pitch - height / 2;
    // The stairwell above storey s: x range by parity, z in [-176, -80].
    auto wellX0 = [&](int s) { return s % 2 == 0 ? 48.0f : -240.0f; };
    const float wellZ0 = -176, wellZ1 = -80, wellLength = 192;
    // A horizontal face over the footprint with an optional hole (y planes: u = z, v = x).
    auto slabFace = [&](const char* texture, float y, int facing, bool hole, float holeX0) {
        if (!hole) {
            q.rect(texture, 1, y, facing, -hz, -hx, hz, hx);
            return;
        }
        const float holeX1 = holeX0 + wellLength;
        q.rect(texture, 1, y, facing, -hz, -hx, hz, holeX0);
        q.rect(texture, 1, y, facing, -hz, holeX1, hz, hx);
        q.rect(texture, 1, y, facing, -hz, holeX0, wellZ0, holeX1);
        q.rect(texture, 1, y, facing, wellZ1, holeX0, hz, holeX1);
    };
    for (int s = 0; s < storeys; ++s) {
        const float floorY = base + float(s) * pitch, ceilingY = floorY + height;
        const bool holeBelow = s > 0, holeAbove = s + 1 < storeys;
        slabFace(CORRIDOR_FLOOR_TEXTURE, floorY, 1, holeBelow, holeBelow ? wellX0(s - 1) : 0);
        slabFace(CORRIDOR_WOOD_TEXTURE, ceilingY, -1, holeAbove, holeAbove ? wellX0(s) : 0);
        // Outer walls in two panels each (x planes: u = y, v = z; z planes: u = x, v = y).
        for (float z0 : {-hz, 0.0f}) {
            q.rect(CORRIDOR_STONE_TEXTURE, 0, -hx, 1, floorY, z0, ceilingY, z0 + hz);
            q.rect(CORRIDOR_STONE_TEXTURE, 0, hx, -1, floorY, z0, ceilingY, z0 + hz);
        }
        for (float x0 : {-hx, 0.0f}) {
            q.rect(CORRIDOR_STONE_TEXTURE, 2, -hz, 1, x0, floorY, x0 + hx, ceilingY);
            q.rect(CORRIDOR_STONE_TEXTURE, 2, hz, -1, x0, floorY, x0 + hx, ceilingY);
        }
        if (holeAbove) {
            // The slab's edges around the hole, facing into it, and the flight up to it.
            const float x0 = wellX0(s), x1 = x0 + wellLength, y0 = ceilingY, y1 = ceilingY + slab;
            q.rect(CORRIDOR_STONE_TEXTURE, 0, x0, 1, y0, wellZ0, y1, wellZ1);
            q.rect(CORRIDOR_STONE_TEXTURE, 0, x1, -1, y0, wellZ0, y1, wellZ1);
            q.rect(CORRIDOR_STONE_TEXTURE, 2, wellZ0, 1, x0, y0, x1, y1);
            q.rect(CORRIDOR_STONE_TEXTURE, 2, wellZ1, -1, x0, y0, x1, y1);
            const bool up = s % 2 == 0;  // rising along +x or -x
            for (int k = 0; k < 12; ++k) {
                const float sx0 = up ? x0 + 16 * float(k) : x1 - 16 * float(k + 1);
                const float top = floorY + 16 * float(k + 1);
                q.box(CORRIDOR_WOOD_TEXTURE, vec3(sx0 + 8, (floorY + top) / 2, (wellZ0 + wellZ1) / 2),
                      vec3(8, (top - floorY) / 2, (wellZ1 - wellZ0) / 2), 0);
            }
        }
        q.box(CORRIDOR_STONE_TEXTURE, vec3(-128, floorY + height / 2, 96), vec3(24, height / 2, 24), 0);
    }
    return q.list;
}

// Boxes: a room 2048 on a side, walls in 4 x 4 panels, with 300 boxes of 16 to 192 along each
// axis, a third of them turned about y, some overlapping; none comes within 100 of the origin.
std::vector<MapQuad> buildBoxes() {
    Quads q;
    const float half = 1024;
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 4; ++j) {
            for (int i = 0; i < 4; ++i) {
                const float u0 = -half + float(i) * half / 2, v0 = -half + float(j) * half / 2;
                q.rect(CORRIDOR_STONE_TEXTURE, k, -half, 1, u0, v0, u0 + half / 2, v0 + half / 2);
                q.rect(CORRIDOR_STONE_TEXTURE, k, half, -1, u0, v0, u0 + half / 2, v0 + half / 2);
            }
        }
    }
    Sequence random(11);
    for (int placed = 0; placed < 300;) {
        const vec3 size(onGrid(random.in(8, 96)), onGrid(random.in(8, 96)), onGrid(random.in(8, 96)));
        const float reach = std::sqrt(size.x * size.x + size.z * size.z);
        const vec3 centre(onGrid(random.in(-half + reach + 8, half - reach - 8)),
                          onGrid(random.in(-half + size.y + 8, half - size.y - 8)),
                          onGrid(random.in(-half + reach + 8, half - reach - 8)));
        const double angle = random.next() < 1.0 / 3.0 ? random.in(0.1, PI / 2 - 0.1) : 0.0;
        const float radius = std::sqrt(reach * reach + size.y * size.y);
        if (std::sqrt(centre.x * centre.x + centre.y * centre.y + centre.z * centre.z) < radius + 100) continue;
        q.box(placed % 2 ? CORRIDOR_WOOD_TEXTURE : CORRIDOR_STONE_TEXTURE, centre, size, angle);
        ++placed;
    }
    return q.list;
}

}  // namespace

const std::vector<std::string>& benchLevelKinds() {
    static const std::vector<std::string> kinds{"Cells", "Terrain", "Tower", "Boxes"};
    return kinds;
}

std::vector<MapQuad> buildBenchLevelQuads(const std::string& kind) {
    if (kind == "Cells") return buildCells();
    if (kind == "Terrain") return buildTerrain();
    if (kind == "Tower") return buildTower();
    if (kind == "Boxes") return buildBoxes();
    return {};
}

std::string writeBenchLevelT3d(const std::string& kind) {
    const std::vector<MapQuad> quads = buildBenchLevelQuads(kind);
    return quads.empty() ? std::string() : writeCorridorT3d(quads);
}
