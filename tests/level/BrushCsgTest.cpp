#include "CsgMaps.h"
#include "LevelMaps.h"
#include "level/BrushCsg.h"
#include "tests/reference/ReferenceBsp.h"
#include "level/BspTree.h"
#include "level/LevelAsset.h"
#include "level/LightMapCache.h"
#include "level/Model.h"
#include "level/T3dMap.h"
#include "util/ErrorMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

const vec3 FACING[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

float component(const vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// The unit normal of a polygon in UnrealEd's winding (clockwise seen from the front).
vec3 normalOf(const std::vector<vec3>& v) {
    vec3 n;
    for (size_t i = 0; i < v.size(); i++) {
        const vec3& a = v[i];
        const vec3& b = v[(i + 1) % v.size()];
        n = n + vec3((a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y));
    }
    return normalize(-n);
}

// Whether the polygon lies in the plane of the face kind and holds p (clear of its edges).
bool covers(const T3dPolygon& poly, int facing, float at, const vec3& p) {
    const int axis = facing / 2;
    const vec3 n = normalOf(poly.vertices);
    if (dot(n, FACING[facing]) < 0.999f) return false;
    for (const vec3& v : poly.vertices) {
        if (std::fabs(component(v, axis) - at) > 0.01f) return false;
    }
    for (size_t i = 0; i < poly.vertices.size(); i++) {
        const vec3& a = poly.vertices[i];
        const vec3& b = poly.vertices[(i + 1) % poly.vertices.size()];
        if (dot(cross(b - a, p - a), n) > 0) return false;  // clockwise: inside is to the right
    }
    return true;
}

vec3 pointOn(int facing, float at, float a, float b) {
    const int axis = facing / 2;
    float c[3];
    c[axis] = at;
    c[axis == 0 ? 1 : 0] = a;
    c[axis == 2 ? 1 : 2] = b;
    return vec3(c[0], c[1], c[2]);
}

std::vector<T3dPolygon> readLevel(const std::string& text, T3dLevelInfo& info) {
    TempFile file("csg", text);
    std::vector<T3dPolygon> level;
    T3dLoadOptions options;
    EXPECT_TRUE(readT3dLevel(file.path(), options, level, info));
    return level;
}

// Every face of `got` against the faces written by hand: on every plane of the table, each point
// of an 8-unit grid is covered as often (never twice), by a face of the same texture with the
// same texture coordinates; and no face of `got` lies off the table's planes.
void expectSameFaces(const std::vector<T3dPolygon>& got, const std::vector<WorldFace>& want) {
    std::vector<bool> placed(got.size(), false);
    std::vector<std::pair<int, float>> planes;
    for (const WorldFace& f : want) {
        if (std::find(planes.begin(), planes.end(), std::make_pair(f.facing, f.at)) == planes.end())
            planes.push_back({f.facing, f.at});
    }
    for (const auto& [facing, at] : planes) {
        float a0 = 1e9f, a1 = -1e9f, b0 = 1e9f, b1 = -1e9f;
        for (const WorldFace& f : want) {
            if (f.facing != facing || f.at != at) continue;
            a0 = std::fmin(a0, f.a0), a1 = std::fmax(a1, f.a1), b0 = std::fmin(b0, f.b0), b1 = std::fmax(b1, f.b1);
        }
        for (float a = a0 - 20; a < a1 + 20; a += 8) {
            for (float b = b0 - 20; b < b1 + 20; b += 8) {
                const vec3 p = pointOn(facing, at, a, b);
                const WorldFace* w = nullptr;
                for (const WorldFace& f : want) {
                    if (f.facing == facing && f.at == at && a > f.a0 && a < f.a1 && b > f.b0 && b < f.b1) w = &f;
                }
                int hits = 0;
                for (size_t i = 0; i < got.size(); i++) {
                    if (!covers(got[i], facing, at, p)) continue;
                    placed[i] = true;
                    ++hits;
                    if (!w) continue;
                    SCOPED_TRACE("facing " + std::to_string(facing) + " at " + std::to_string(at) + ": " +
                                 std::to_string(a) + ", " + std::to_string(b));
                    EXPECT_EQ(got[i].texture, w->texture);
                    EXPECT_NEAR(dot(p - got[i].origin, got[i].textureU), dot(p - w->origin, w->textureU), 1e-2);
                    EXPECT_NEAR(dot(p - got[i].origin, got[i].textureV), dot(p - w->origin, w->textureV), 1e-2);
                }
                ASSERT_EQ(hits, w ? 1 : 0) << "facing " << facing << " at " << at << ": " << a << ", " << b;
            }
        }
    }
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_TRUE(placed[i]) << "a face off the table: " << got[i].texture << " at " << got[i].vertices[0].x << ", "
                               << got[i].vertices[0].y << ", " << got[i].vertices[0].z;
    }
}

TEST(BrushCsg, TheTwoRoomLevelCarvesIntoTheFacesWrittenByHand) {
    T3dLevelInfo csgInfo, worldInfo;
    const std::vector<T3dPolygon> carved = readLevel(twoRoomCsgMap(), csgInfo);
    const std::vector<T3dPolygon> world = readLevel(twoRoomWorldMap(), worldInfo);
    EXPECT_FALSE(csgInfo.plain);
    EXPECT_TRUE(worldInfo.plain);
    EXPECT_EQ(world.size(), twoRoomFaces().size());
    {
        SCOPED_TRACE("carved");
        expectSameFaces(carved, twoRoomFaces());
    }
    {
        SCOPED_TRACE("written as world polygons");
        expectSameFaces(world, twoRoomFaces());
    }
    // Both name the same start and light, in the model's axes (x, z, -y of the map's).
    for (const T3dLevelInfo* info : {&csgInfo, &worldInfo}) {
        EXPECT_TRUE(info->placements.hasPlayerStart);
        EXPECT_EQ(info->placements.playerStart.x, -180);
        EXPECT_EQ(info->placements.playerStart.y, 64);
        EXPECT_EQ(info->placements.playerStart.z, -40);
        ASSERT_EQ(info->placements.lights.size(), 1u);
        EXPECT_EQ(info->placements.lights[0].x, 600);
    }
}

TEST(BrushCsg, RotatorsTurnAsUnrealEdTurnsThem) {
    struct Case {
        int pitch, yaw, roll;
        vec3 in, out;
    };
    const Case cases[] = {
        {0, 16384, 0, {1, 0, 0}, {0, 1, 0}},    // yaw: from x towards y
        {0, 32768, 0, {1, 2, 0}, {-1, -2, 0}},  // half a turn
        {16384, 0, 0, {1, 0, 0}, {0, 0, 1}},    // pitch: the nose up
        {0, 0, 16384, {0, 1, 0}, {0, 0, -1}},   // roll: the right side down
        {16384, 16384, 0, {1, 0, 0}, {0, 0, 1}},
        {0, 16384 + 65536, 0, {1, 0, 0}, {0, 1, 0}},  // whole turns change nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pitch) + " " + std::to_string(c.yaw) + " " + std::to_string(c.roll));
        const vec3 r = rotateByRotator(c.in, c.pitch, c.yaw, c.roll);
        EXPECT_NEAR(r.x, c.out.x, 1e-6);
        EXPECT_NEAR(r.y, c.out.y, 1e-6);
        EXPECT_NEAR(r.z, c.out.z, 1e-6);
    }
}

// A room carved by one brush, with a box of the given flags and operation standing on its floor.
std::string roomWithBox(const char* oper, const std::string& boxProperties, const char* boxClass = "Brush") {
    const BoxBrush room{"CSG_Subtract", vec3(-256, -256, 0), vec3(256, 256, 256), "", "Room.Floor", "Room.Ceiling",
                        "Room.Wall"};
    BoxBrush box{oper, vec3(-32, -32, 0), vec3(32, 32, 64), boxProperties, "Box.Bottom", "Box.Top", "Box.Side"};
    std::string boxText = boxBrushT3d(box, 2);
    boxText.replace(boxText.find("Class=Brush"), 11, std::string("Class=") + boxClass);
    return mapT3d(boxBrushT3d(room, 1) + boxText);
}

float areaOf(const std::vector<T3dPolygon>& level, const std::string& texture) {
    float area = 0;
    for (const T3dPolygon& p : level) {
        if (p.texture != texture) continue;
        vec3 n;
        for (size_t i = 0; i < p.vertices.size(); i++) n = n + cross(p.vertices[i], p.vertices[(i + 1) % p.vertices.size()]);
        area += 0.5f * std::sqrt(dot(n, n));
    }
    return area;
}

// How each kind of brush meets the room: solid boxes cut the floor, semisolid and non-solid ones
// stand on it without cutting, a mover is drawn whole where it starts, the builder brush and
// volumes are no level geometry.
TEST(BrushCsg, BrushKindsMeetTheWorldAsInUnrealEd) {
    struct Case {
        const char* what;
        std::string map;
        float floor, sides, top, bottom;  // areas of the room's floor and the box's faces
    };
    const float room = 512 * 512, cut = room - 64 * 64, sides = 4 * 64 * 64, top = 64 * 64;
    const Case cases[] = {
        {"solid additive", roomWithBox("CSG_Add", ""), cut, sides, top, 0},
        {"semisolid additive", roomWithBox("CSG_Add", "    PolyFlags=32\n"), room, sides, top, 0},
        {"non-solid additive", roomWithBox("CSG_Add", "    PolyFlags=8\n"), room, sides, top, 0},
        {"subtractive into the floor", roomWithBox("CSG_Subtract", "    Location=(X=0,Y=0,Z=-64)\n"), cut, sides, 0, top},
        {"scaled as Unreal Engine 3 writes it", roomWithBox("CSG_Add", "    DrawScale=0.5\n    DrawScale3D=(X=2.0,Y=2.0,Z=4.0)\n"),
         cut, 4 * 64 * 128, top, 0},
        {"the builder brush", roomWithBox(nullptr, ""), room, 0, 0, 0},
        {"a volume", roomWithBox("CSG_Add", "", "BlockingVolume"), room, 0, 0, 0},
        {"a mover at its first key",
         roomWithBox(nullptr, "    BasePos=(X=0,Y=0,Z=100)\n    KeyPos(1)=(Z=50)\n    Location=(X=0,Y=0,Z=150)\n", "Mover"),
         room, sides, top, top},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        T3dLevelInfo info;
        const std::vector<T3dPolygon> level = readLevel(c.map, info);
        EXPECT_NEAR(areaOf(level, "Room.Floor"), c.floor, 1);
        EXPECT_NEAR(areaOf(level, "Box.Side"), c.sides, 1);
        EXPECT_NEAR(areaOf(level, "Box.Top"), c.top, 1);
        EXPECT_NEAR(areaOf(level, "Box.Bottom"), c.bottom, 1);
    }
}

}  // namespace

namespace {

std::vector<std::string> refusals;
void recordRefusal(const char* text) { refusals.push_back(text); }

// What the loaded polygons already tell is refused before the tree is built; the light goes to the
// origin where it is open, else to the first light actor in open space.
TEST(LevelAsset, RefusesEarlyAndPutsTheLight) {
    const ErrorMessageHandler previous = setErrorMessageHandler(recordRefusal);
    struct Case {
        const char* what;
        std::string text;
        std::string message;  // empty: loads
        vec3 light;
    };
    const Case cases[] = {
        {"flat", "Begin Polygon Texture=A\nVertex 0,0,0 Vertex 1,0,0 Vertex 0,1,0\nEnd Polygon\n",
         "its polygons lie in one plane, so it has no space to fly in", vec3()},
        {"not finite", "Begin Polygon Texture=A\nVertex 0,0,0 Vertex 1e39,0,0 Vertex 0,1,5\nEnd Polygon\n",
         "some of its coordinates are not finite numbers", vec3()},
        {"origin inside, light actor", twoRoomCsgMap(), "", vec3(-600, 120, -0.0f)},
        {"origin in the open", mapT3d(boxBrushT3d({"CSG_Subtract", vec3(-64, -64, -64), vec3(64, 64, 64), "", "F", "C", "W"}, 1) +
                                      "Begin Actor Class=Light Name=Light0\n    Location=(X=10,Y=0,Z=0)\nEnd Actor\n"),
         "", vec3()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        refusals.clear();
        TempFile file("asset", c.text);
        Model model;
        BspTree bsp;
        LevelAssetInfo info;
        const LevelAssetResult result = loadLevelAsset(file.path(), file.path(), T3dLoadOptions(), model, bsp, info, 1);
        if (!c.message.empty()) {
            EXPECT_EQ(result, LEVEL_ASSET_UNREADABLE);
            EXPECT_EQ(bsp.nodeCount(), 0u);  // refused before the tree
            ASSERT_EQ(refusals.size(), 1u);
            EXPECT_EQ(refusals[0], "Couldn't build the level of \"" + std::string(file.path()) + "\": " + c.message);
            continue;
        }
        ASSERT_EQ(result, LEVEL_ASSET_LOADED);
        EXPECT_EQ(info.light.x, c.light.x);
        EXPECT_EQ(info.light.y, c.light.y);
        EXPECT_EQ(info.light.z, c.light.z);
        EXPECT_TRUE(bsp.isInFreeSpace(info.light));
        // The cache's name is the one of a light at the origin exactly when the light is there.
        const bool atOrigin = c.light.x == 0 && c.light.y == 0 && c.light.z == 0;
        EXPECT_EQ(info.cacheName == lightMapCacheName(file.path(), c.text), atOrigin);
    }
    // A box on the room's floor: inside it is solid for the tree unless the box is non-solid (or a
    // sheet), whose faces are drawn but stop nothing.
    struct BoxCase {
        const char* what;
        std::string properties;
        bool open;
    };
    const BoxCase boxes[] = {{"solid", "", false}, {"semisolid", "    PolyFlags=32\n", false}, {"non-solid", "    PolyFlags=8\n", true}};
    for (const BoxCase& c : boxes) {
        SCOPED_TRACE(c.what);
        TempFile file("box", roomWithBox("CSG_Add", c.properties));
        Model model;
        BspTree bsp;
        LevelAssetInfo info;
        const vec3 light(100, 100, 100);
        ASSERT_EQ(loadLevelAsset(file.path(), file.path(), T3dLoadOptions(), model, bsp, info, 1, &light), LEVEL_ASSET_LOADED);
        EXPECT_EQ(bsp.isInFreeSpace(vec3(0, 32, 0)), c.open);  // the box's middle (map 0, 0, 32)
        EXPECT_TRUE(bsp.isInFreeSpace(vec3(0, 128, 0)));       // above it
        EXPECT_EQ(std::count(info.map.batchBlocks.begin(), info.map.batchBlocks.end(), false), c.open ? 2 : 0);
    }

    // A light asked for, in the map's axes, wins and names its own cache.
    TempFile file("asked", twoRoomCsgMap());
    Model model;
    BspTree bsp;
    LevelAssetInfo info;
    const vec3 asked(-100, 50, 200);
    ASSERT_EQ(loadLevelAsset(file.path(), file.path(), T3dLoadOptions(), model, bsp, info, 1, &asked), LEVEL_ASSET_LOADED);
    EXPECT_EQ(info.light.x, 100);
    EXPECT_EQ(info.light.y, 200);
    EXPECT_EQ(info.light.z, -50);
    const vec3 actor(-600, 120, 0);
    EXPECT_NE(info.cacheName, lightMapCacheName(file.path(), twoRoomCsgMap(), actor));
    setErrorMessageHandler(previous);
}

}  // namespace

namespace {

// A box brush of the property test: half sizes, centre and yaw, and its operation.
struct RandomBox {
    vec3 half, centre;
    int yaw;
    bool subtract;

    // p in the box's own axes (the inverse of its yaw and move).
    vec3 local(const vec3& p) const {
        const double a = -yaw * (2 * 3.14159265358979323846 / 65536.0);
        const double x = p.x - centre.x, y = p.y - centre.y;
        return vec3(float(x * std::cos(a) - y * std::sin(a)), float(x * std::sin(a) + y * std::cos(a)), p.z - centre.z);
    }
    bool holds(const vec3& p) const {
        const vec3 q = local(p);
        return std::fabs(q.x) < half.x && std::fabs(q.y) < half.y && std::fabs(q.z) < half.z;
    }
    // Within d of one of its face planes.
    bool nearFace(const vec3& p, float d) const {
        const vec3 q = local(p);
        return std::fabs(std::fabs(q.x) - half.x) < d || std::fabs(std::fabs(q.y) - half.y) < d ||
               std::fabs(std::fabs(q.z) - half.z) < d;
    }
};

// Whatever the brushes, the carved faces bound exactly the space the brushes leave open: a point is
// open when the last brush holding it is subtractive. Checked at random points (clear of the
// brushes' planes) against the tree of the carved faces, on levels of many overlapping boxes, turned
// and not, sharing planes on a grid.
TEST(BrushCsg, CarvedFacesBoundTheSpaceTheBrushesLeaveOpen) {
    unsigned state = 12345;
    auto next = [&](unsigned n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    };
    for (int level = 0; level < 6; level++) {
        SCOPED_TRACE("level " + std::to_string(level));
        std::vector<RandomBox> boxes{{vec3(320, 320, 160), vec3(0, 0, 0), 0, true}};
        for (int i = 0; i < 24; i++) {
            RandomBox b;
            b.half = vec3(16.0f * float(2 + next(10)), 16.0f * float(2 + next(10)), 16.0f * float(2 + next(6)));
            b.centre = vec3(16.0f * float(int(next(40)) - 20), 16.0f * float(int(next(40)) - 20), 16.0f * float(int(next(20)) - 10));
            b.yaw = next(3) == 0 ? int(next(16)) * 4096 : 0;
            b.subtract = next(5) < 3;
            boxes.push_back(b);
        }
        std::string actors;
        for (size_t i = 0; i < boxes.size(); i++) {
            const RandomBox& b = boxes[i];
            const std::string props = "    Location=(X=" + std::to_string(b.centre.x) + ",Y=" + std::to_string(b.centre.y) +
                                      ",Z=" + std::to_string(b.centre.z) + ")\n    Rotation=(Yaw=" + std::to_string(b.yaw) + ")\n";
            actors += boxBrushT3d({b.subtract ? "CSG_Subtract" : "CSG_Add", -b.half, b.half, props, "F", "C", "W"}, int(i) + 1);
        }
        T3dLevelInfo info;
        const std::vector<T3dPolygon> faces = readLevel(mapT3d(actors), info);
        BspTree tree;
        for (const T3dPolygon& f : faces) {
            for (size_t k = 1; k + 1 < f.vertices.size(); k++) tree.addTriangle(f.vertices[0], f.vertices[k + 1], f.vertices[k], 0);
        }
        buildBspTreeReference(tree, 3, 1, 0.001f);
        int checked = 0, wrong = 0, opened = 0;
        for (int n = 0; n < 3000; n++) {
            const vec3 p(float(int(next(8000)) - 4000) / 10.0f, float(int(next(8000)) - 4000) / 10.0f,
                         float(int(next(4000)) - 2000) / 10.0f);
            bool near = false, open = false;
            for (const RandomBox& b : boxes) {
                near |= b.nearFace(p, 0.5f);
                if (b.holds(p)) open = b.subtract;
            }
            if (near) continue;
            ++checked;
            opened += open;
            if (tree.isInFreeSpace(p) != open) ++wrong;
        }
        EXPECT_GT(checked, 2000);
        EXPECT_GT(opened, checked / 10);  // both kinds of space are tried
        EXPECT_LT(opened, checked * 9 / 10);
        EXPECT_EQ(wrong, 0) << "of " << checked;
    }
}

}  // namespace
