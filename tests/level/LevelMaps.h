// Generated level maps for the level tests and benchmarks: a T3D writer, closed rooms with
// floating pillars, and a demo-like corridor of quads.
#pragma once

#include "math/Vector.h"

#include <string>
#include <vector>

// One polygon in model space (the space after the demo's processing when the writer mirrors).
struct MapPolygon {
    std::string texture;
    unsigned flags = 0;
    std::vector<vec3> vertices;
    vec3 origin, normal, textureU, textureV;
};

// T3D text of the polygons inside one brush. Model (x, y, z) is written as the map's (x, -z, y),
// which the reader turns back into (x, y, z); with mirrorX the x written is negated, so the demo's
// mirror restores the given coordinates. Numbers are written with six decimals and a sign.
std::string writeT3d(const std::vector<MapPolygon>& polygons, bool mirrorX);

// Appends quads covering the box's six faces, nu x nv quads per face (the face's first and second
// in-plane axes, taken in cyclic order after its normal axis). Faces point inwards (a room) or
// outwards (a pillar); the front of every quad is cross(edge 1, edge 2) of its first corner.
void addBoxFaces(std::vector<MapPolygon>& out, const vec3& min, const vec3& max, bool inwards, int nu, int nv,
                 const std::string& texture, bool withFloorAndCeiling = true);

// A closed room with `pillars` floating boxes inside it that touch neither each other nor the
// walls, from integer coordinates chosen by the seed. Rooms are subdivided unevenly, so their
// quads meet edges of their neighbours in T-junctions.
std::vector<MapPolygon> makeRandomRoom(unsigned seed, int pillars);

// The demo-like corridor: `segments` rooms of 512 along x, 384 wide, 512 high, floor and ceiling
// in 128-unit cells, one-quad walls per segment, a pillar from floor to ceiling and a floating beam
// below the ceiling in every segment; three texture names interleaved in the file. Closed, quads only.
std::vector<MapPolygon> makeCorridor(int segments);

// A file removed when the object goes; the name is unique to the process and the tag.
class TempFile {
public:
    TempFile(const std::string& tag, const std::string& contents);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};
