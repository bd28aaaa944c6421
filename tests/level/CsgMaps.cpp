/*
 * Builds Unreal T3D map text for a two-room level in two forms: placed box brushes that still need
 * CSG, and the rectangles CSG should leave, already in map coordinates. Both forms use the same
 * corner and polygon writers, so winding and number format agree between them. The text is nested
 * from numbers through polygons and actors to the whole map, with no mutable state shared between
 * calls. Another generator makes a row of rooms of a chosen length with the same brush writer.
 */
#include "CsgMaps.h"

#include <cstdio>

namespace {

// The face of the box facing `facing`, corners in UnrealEd's order (clockwise seen from the front).
std::vector<vec3> boxFace(const vec3& lo, const vec3& hi, int facing) {
    std::vector<vec3> ccw;  // counter-clockwise seen from the front
    switch (facing) {
    case 0: ccw = {{hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}}; break;
    case 1: ccw = {{lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z}}; break;
    case 2: ccw = {{lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}}; break;
    case 3: ccw = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}}; break;
    case 4: ccw = {{lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}}; break;
    default: ccw = {{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z}}; break;
    }
    // The table is counter-clockwise, so copying it backwards gives the clockwise order; for
    // facing 4 the first corner written is (lo.x, hi.y, hi.z).
    return std::vector<vec3>(ccw.rbegin(), ccw.rend());
}

// Indexed by facing in the same order as the cases of boxFace; change the two together, or a
// polygon's Normal line contradicts its winding.
const vec3 NORMALS[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

std::string vectorText(const vec3& v) { return unrealNumber(v.x) + "," + unrealNumber(v.y) + "," + unrealNumber(v.z); }

// Corners are written in the order given, so the caller must already have wound them to match the
// normal.
std::string polygonT3d(const std::string& texture, const std::vector<vec3>& corners, const vec3& normal,
                       const vec3& origin, const vec3& u, const vec3& v) {
    std::string out = "          Begin Polygon Texture=" + texture + " Flags=0\n";
    out += "             Origin   " + vectorText(origin) + "\n";
    out += "             Normal   " + vectorText(normal) + "\n";
    out += "             TextureU " + vectorText(u) + "\n";
    out += "             TextureV " + vectorText(v) + "\n";
    for (const vec3& c : corners) out += "             Vertex   " + vectorText(c) + "\n";
    return out + "          End Polygon\n";
}

// The cube builder's texture axes of a face.
void faceAxes(int facing, vec3& u, vec3& v) {
    if (facing >= 4) u = vec3(1, 0, 0), v = vec3(0, 1, 0);
    else if (facing < 2) u = vec3(0, 1, 0), v = vec3(0, 0, -1);
    else u = vec3(1, 0, 0), v = vec3(0, 0, -1);
}

std::string actorT3d(const char* cls, const std::string& name, const std::string& properties) {
    return std::string("Begin Actor Class=") + cls + " Name=" + name + "\n" + properties + "End Actor\n";
}

}  // namespace

std::string unrealNumber(float v) {
    char text[32];
    // The width of 13 counts the sign, the point and six decimals, leaving five zero-padded
    // digits: -16 gives "-00016.000000". Larger numbers grow wider instead of losing digits:
    // 100000 gives "+100000.000000".
    std::snprintf(text, sizeof text, "%+013.6f", double(v));
    return text;
}

std::string boxBrushT3d(const BoxBrush& brush, int number) {
    std::string out = "Begin Actor Class=Brush Name=Brush" + std::to_string(number) + "\n";
    if (brush.csgOper) out += std::string("    CsgOper=") + brush.csgOper + "\n";
    // UnrealEd writes the scale even when it is 1.
    if (brush.properties.find("MainScale=") == std::string::npos) out += "    MainScale=(SheerAxis=SHEER_ZX)\n";
    out += brush.properties;
    out += "    Begin Brush Name=Model" + std::to_string(number + 1) + "\n       Begin PolyList\n";
    for (int f = 0; f < 6; f++) {
        vec3 u, v;
        faceAxes(f, u, v);
        // The names follow the box's outward faces, so a subtracted room's floor name sits on the
        // face pointing down, though the carved floor is seen facing up (facing 4 in
        // twoRoomFaces).
        const std::string& name = f == 4 ? brush.ceiling : f == 5 ? brush.floor : brush.wall;
        // Corners stay in the brush's own coordinates; the placement is only in the property
        // lines, and a reader of the map must apply it to corners and texture axes alike.
        out += polygonT3d(name, boxFace(brush.lo, brush.hi, f), NORMALS[f], vec3(), u, v);
    }
    // This reference must repeat the name given at Begin Brush, one above the actor's number:
    // Brush0 owns Model1.
    out += "       End PolyList\n    End Brush\n    Brush=Model'MyLevel.Model" + std::to_string(number + 1) + "'\n";
    return out + "End Actor\n";
}

std::string worldFaceT3d(const WorldFace& face) {
    const int axis = face.facing / 2;
    float lo[3], hi[3];
    // The two axes other than the facing's, in x, y, z order. Facing 4 has axis 2, so a is x and b
    // is y: a floor at 0 with -256..240 and -256..-16 gives lo (-256, -256, 0) and hi (240, -16,
    // 0).
    const int a = axis == 0 ? 1 : 0, b = axis == 2 ? 1 : 2;
    // The box is flat along this axis, so opposite facings give the same rectangle with opposite
    // winding.
    lo[axis] = hi[axis] = face.at;
    lo[a] = face.a0, hi[a] = face.a1, lo[b] = face.b0, hi[b] = face.b1;
    return polygonT3d(face.texture, boxFace(vec3(lo[0], lo[1], lo[2]), vec3(hi[0], hi[1], hi[2]), face.facing),
                      NORMALS[face.facing], face.origin, face.textureU, face.textureV);
}

std::string mapT3d(const std::string& actors) { return "Begin Map\n" + actors + "End Map\n"; }

namespace {

// Shared by both forms of the two-room level, so that they differ in geometry alone.
std::string twoRoomActors() {
    return actorT3d("PlayerStart", "PlayerStart0",
                    "    Location=(X=-180.000000,Y=40.000000,Z=64.000000)\n    Rotation=(Yaw=0)\n") +
           actorT3d("Light", "Light0", "    LightBrightness=200\n    Location=(X=600.000000,Y=0.000000,Z=120.000000)\n");
}

}  // namespace

std::string twoRoomCsgMap() {
    const BoxBrush builder{nullptr, vec3(-64, -64, -64), vec3(64, 64, 64), "    Location=(X=100.000000,Y=100.000000,Z=100.000000)\n",
                           "Builder.Floor", "Builder.Ceiling", "Builder.Wall"};
    // PrePivot is subtracted before scaling and Location added last: x runs from (0 - 128) * 2 =
    // -256 to (256 - 128) * 2 = 256, and z from 0 to 256.
    const BoxBrush roomA{"CSG_Subtract", vec3(0, 0, 0), vec3(256, 256, 256),
                         "    MainScale=(Scale=(X=2.000000,Y=2.000000),SheerAxis=SHEER_ZX)\n"
                         "    Location=(X=0.000000,Y=0.000000,Z=128.000000)\n"
                         "    PrePivot=(X=128.000000,Y=128.000000,Z=128.000000)\n",
                         "Stone.Floor", "Wood.Ceiling", "Stone.Wall"};
    // Yaw 16384 is a quarter of Unreal's 65536-unit turn, so the footprint becomes 96 along x and
    // 32 along y. The pillar fills the room's height, so neither end shows and twoRoomFaces lists
    // just its sides.
    const BoxBrush pillar{"CSG_Add", vec3(-16, -48, -128), vec3(16, 48, 128),
                          "    Location=(X=0.000000,Y=0.000000,Z=128.000000)\n    Rotation=(Yaw=16384)\n", "Wood.Pillar",
                          "Wood.Pillar", "Wood.Pillar"};
    const BoxBrush door{"CSG_Subtract", vec3(-48, -32, -64), vec3(48, 32, 64),
                        "    PostScale=(Scale=(Y=2.000000),SheerAxis=SHEER_ZX)\n"
                        "    Location=(X=288.000000,Y=0.000000,Z=64.000000)\n",
                        "Metal.Door", "Metal.Door", "Metal.Door"};
    const BoxBrush roomB{"CSG_Subtract", vec3(-64, -192, -96), vec3(64, 192, 96),
                         "    MainScale=(Scale=(X=2.000000),SheerAxis=SHEER_ZX)\n"
                         "    Location=(X=512.000000,Y=0.000000,Z=96.000000)\n    Rotation=(Pitch=0,Yaw=16384,Roll=0)\n",
                         "Stone.Floor", "Wood.Ceiling", "Stone.Wall"};
    // CSG applies brushes in order. Room A would carve the pillar away if it came later, and where
    // floors coincide the later brush's texture shows: the doorway's over x 240..256, room B's
    // over 320..336.
    return mapT3d(boxBrushT3d(builder, 0) + boxBrushT3d(roomA, 1) + boxBrushT3d(pillar, 2) + boxBrushT3d(door, 3) +
                  boxBrushT3d(roomB, 4) + twoRoomActors());
}

std::vector<WorldFace> twoRoomFaces() {
    // Room A: x -256..256, y -256..256, z 0..256, texture origin (-256, -256, 0), axes halved in x, y.
    const vec3 oA(-256, -256, 0);
    // Halved axes go with doubled scale: at room A's far edge (256 + 256) * 0.5 = 256, the same
    // texture coordinate as on the unscaled brush.
    const vec3 flU(0.5f, 0, 0), flV(0, 0.5f, 0), xwU(0, 0.5f, 0), ywU(0.5f, 0, 0), down(0, 0, -1);
    // Pillar: x -48..48, y -16..16 (its own x and y turned a quarter), origin (0, 0, 128).
    const vec3 oP(0, 0, 128);
    // Doorway: x 240..336, y -64..64, z 0..128, origin (288, 0, 64), y axis halved.
    const vec3 oD(288, 0, 64);
    // Room B: x 320..704, y -128..128, z 0..192, origin (512, 0, 96); its x (halved) turned onto y.
    const vec3 oB(512, 0, 96);
    // Faces look into open space, so the wall at x -256 has facing 0. Surfaces with a gap are cut
    // into rectangles around it. A changed brush in twoRoomCsgMap needs its faces here changed by
    // hand.
    return {
        // room A floor, around the pillar and the doorway's floor
        {"Stone.Floor", 4, 0, -256, 240, -256, -16, oA, flU, flV},
        {"Stone.Floor", 4, 0, -256, 240, 16, 256, oA, flU, flV},
        {"Stone.Floor", 4, 0, -256, -48, -16, 16, oA, flU, flV},
        {"Stone.Floor", 4, 0, 48, 240, -16, 16, oA, flU, flV},
        {"Stone.Floor", 4, 0, 240, 256, -256, -64, oA, flU, flV},
        {"Stone.Floor", 4, 0, 240, 256, 64, 256, oA, flU, flV},
        // room A ceiling, around the pillar
        {"Wood.Ceiling", 5, 256, -256, 256, -256, -16, oA, flU, flV},
        {"Wood.Ceiling", 5, 256, -256, 256, 16, 256, oA, flU, flV},
        {"Wood.Ceiling", 5, 256, -256, -48, -16, 16, oA, flU, flV},
        {"Wood.Ceiling", 5, 256, 48, 256, -16, 16, oA, flU, flV},
        // room A walls, the east one around the doorway
        {"Stone.Wall", 0, -256, -256, 256, 0, 256, oA, xwU, down},
        {"Stone.Wall", 1, 256, -256, -64, 0, 256, oA, xwU, down},
        {"Stone.Wall", 1, 256, 64, 256, 0, 256, oA, xwU, down},
        {"Stone.Wall", 1, 256, -64, 64, 128, 256, oA, xwU, down},
        {"Stone.Wall", 2, -256, -256, 256, 0, 256, oA, ywU, down},
        {"Stone.Wall", 3, 256, -256, 256, 0, 256, oA, ywU, down},
        // the pillar's sides
        {"Wood.Pillar", 1, -48, -16, 16, 0, 256, oP, vec3(0, 1, 0), down},
        {"Wood.Pillar", 0, 48, -16, 16, 0, 256, oP, vec3(0, 1, 0), down},
        {"Wood.Pillar", 3, -16, -48, 48, 0, 256, oP, vec3(-1, 0, 0), down},
        {"Wood.Pillar", 2, 16, -48, 48, 0, 256, oP, vec3(-1, 0, 0), down},
        // the doorway: its floor from room A's to room B's, its ceiling and sides in the wall
        {"Metal.Door", 4, 0, 240, 320, -64, 64, oD, vec3(1, 0, 0), vec3(0, 0.5f, 0)},
        {"Metal.Door", 5, 128, 256, 320, -64, 64, oD, vec3(1, 0, 0), vec3(0, 0.5f, 0)},
        {"Metal.Door", 2, -64, 256, 320, 0, 128, oD, vec3(1, 0, 0), down},
        {"Metal.Door", 3, 64, 256, 320, 0, 128, oD, vec3(1, 0, 0), down},
        // room B
        {"Stone.Floor", 4, 0, 320, 704, -128, 128, oB, vec3(0, 0.5f, 0), vec3(-1, 0, 0)},
        {"Wood.Ceiling", 5, 192, 320, 704, -128, 128, oB, vec3(0, 0.5f, 0), vec3(-1, 0, 0)},
        {"Stone.Wall", 2, -128, 320, 704, 0, 192, oB, vec3(-1, 0, 0), down},
        {"Stone.Wall", 3, 128, 320, 704, 0, 192, oB, vec3(-1, 0, 0), down},
        {"Stone.Wall", 1, 704, -128, 128, 0, 192, oB, vec3(0, 0.5f, 0), down},
        {"Stone.Wall", 0, 320, -128, -64, 0, 192, oB, vec3(0, 0.5f, 0), down},
        {"Stone.Wall", 0, 320, 64, 128, 0, 192, oB, vec3(0, 0.5f, 0), down},
        {"Stone.Wall", 0, 320, -64, 64, 128, 192, oB, vec3(0, 0.5f, 0), down},
    };
}

std::string twoRoomWorldMap() {
    // One actor holds all the polygons and has no placement lines, because the corners are already
    // in map coordinates.
    std::string polygons = "Begin Actor Class=Brush Name=Brush0\n    Begin Brush Name=Brush0\n       Begin PolyList\n";
    for (const WorldFace& f : twoRoomFaces()) polygons += worldFaceT3d(f);
    polygons += "       End PolyList\n    End Brush\nEnd Actor\n";
    return mapT3d(polygons + twoRoomActors());
}

std::string roomRowCsgMap(int rooms, bool closet) {
    std::string actors;
    int number = 0;
    // One counter runs over all brushes, which keeps actor and model names unique; three rooms
    // without a closet give Brush0 to Brush7.
    auto put = [&](const BoxBrush& b) { actors += boxBrushT3d(b, number++); };
    auto at = [](float x, float y, float z) {
        return "    Location=(X=" + std::to_string(x) + ",Y=" + std::to_string(y) + ",Z=" + std::to_string(z) + ")\n";
    };
    // Rooms are 512 wide, so this pitch leaves 128 of rock between them. The 160-long doorway
    // overlaps the room on each side by 16: the first spans x 1240..1400 between rooms ending at
    // 1256 and starting at 1384.
    const float pitch = 640, first = 1000;
    for (int i = 0; i < rooms; i++) {
        // Names repeat after three rooms, so longer rows add no textures.
        const std::string room = "Room" + std::to_string(i % 3 + 1);
        const float x = first + pitch * float(i);
        put({"CSG_Subtract", vec3(-256, -256, -128), vec3(256, 256, 128), at(x, 0, 128), room + ".Floor",
             room + ".Ceiling", room + ".Wall"});
        // An eighth of a turn gives walls oblique to the axes. The top is at z 160, below the
        // ceiling at 256, so the cap shows.
        put({"CSG_Add", vec3(-24, -24, -80), vec3(24, 24, 80), at(x + 96, -120, 80) + "    Rotation=(Yaw=8192)\n",
             "Pillar.Cap", "Pillar.Cap", "Pillar.Stone"});
        if (i + 1 < rooms) {
            put({"CSG_Subtract", vec3(-80, -64, -80), vec3(80, 64, 80), at(x + pitch / 2, 0, 80), "Door.Frame",
                 "Door.Frame", "Door.Frame"});
        }
    }
    // Reusing Room1's names keeps the texture count unchanged. The closet starts at x 39968, so it
    // stays separate for up to 61 rooms; a 62nd would overlap it.
    if (closet) put({"CSG_Subtract", vec3(-32, -32, -32), vec3(32, 32, 32), at(40000, 0, 32), "Room1.Floor", "Room1.Ceiling", "Room1.Wall"});
    actors += actorT3d("PlayerStart", "PlayerStart0", at(first - 180, 60, 80) + "    Rotation=(Yaw=0)\n");
    actors += actorT3d("Light", "Light0", at(first - 60, 100, 180));
    return mapT3d(actors);
}
