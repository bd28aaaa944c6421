// computeTriangleTangentSpace and Model::buildTangentFrames.
#include "level/TangentSpace.h"

#include "level/Model.h"
#include "level/WorkerPool.h"

#include <algorithm>
#include <atomic>

#include <cmath>
#include <cstring>

namespace {

// Computes a tangent, binormal and normal for a model's triangles from positions and texture
// coordinates, and adds them to the model as three new streams. The per-triangle function solves
// for the texture axes and falls back to a frame built from the normal alone when they can't be
// solved. The model method either stores one frame per face, sharing the faces among a worker
// team, or sums the face frames at the vertices they share and normalises the sums on the calling
// thread. Both ways normalise the tangent and binormal first, because the triangle function leaves
// the texture's scale in them.
bool isFinite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A unit tangent and binormal perpendicular to n: the world axis least aligned with n, made
// perpendicular to it, and the cross product of the two.
void frameFromNormal(const vec3& n, vec3& tangent, vec3& binormal) {
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    // Ties go to x first, then y: n = (0, 0, 1) picks the x axis, giving tangent (1, 0, 0) and
    // binormal (0, 1, 0).
    const vec3 axis = (ax <= ay && ax <= az) ? vec3(1, 0, 0) : (ay <= az ? vec3(0, 1, 0) : vec3(0, 0, 1));
    // For a unit n the chosen axis has a dot product of at most about 0.577 in size, so what
    // remains after removing the part along n is at least about 0.816 long and can be normalised.
    tangent = normalize(axis - n * dot(n, axis));
    binormal = cross(n, tangent);
}

vec3 readVec3(const float* p) { return vec3(p[0], p[1], p[2]); }
vec2 readVec2(const float* p) { return vec2(p[0], p[1]); }

void writeVec3(float* p, const vec3& v) {
    p[0] = v.x;
    p[1] = v.y;
    p[2] = v.z;
}

void addVec3(float* p, const vec3& v) {
    p[0] += v.x;
    p[1] += v.y;
    p[2] += v.z;
}

}  // namespace

void computeTriangleTangentSpace(const vec3& p0, const vec3& p1, const vec3& p2, const vec2& t0, const vec2& t1,
                                 const vec2& t2, vec3& tangent, vec3& binormal, vec3& normal) {
    const vec3 e1 = p1 - p0, e2 = p2 - p0;
    const vec2 d1 = t1 - t0, d2 = t2 - t0;
    normal = normalize(cross(e1, e2));
    // Twice the triangle's signed area in texture space: negative for a mirrored mapping, 0 when
    // its texture coordinates fall on a line.
    const float det = d1.x * d2.y - d1.y * d2.x;
    if (det != 0) {
        const float r = 1 / det;
        // Solves e1 = d1.x * tangent + d1.y * binormal and the same for e2. With e1 = (2, 0, 0),
        // d1 = (0.5, 0) and d2 = (0, 0.5), det is 0.25, r is 4 and the tangent is (4, 0, 0): the
        // distance covered by one texture unit.
        tangent = (e1 * d2.y - e2 * d1.y) * r;
        binormal = (e2 * d1.x - e1 * d2.x) * r;
        // A tiny det passes the test against 0 but can still overflow here, so such a triangle
        // goes on to the fallback.
        if (isFinite(tangent) && isFinite(binormal)) return;
    }
    frameFromNormal(normal, tangent, binormal);
}

// Returns false, with no stream added, if positions or texture coordinates are absent. The thread
// count matters to the flat branch alone.
bool Model::buildTangentFrames(bool flat, int threads) {
    const int v = findStream(ATTR_VERTEX, 0), t = findStream(ATTR_TEXCOORD, 0);
    if (v < 0 || t < 0) return false;

    const unsigned F = indexCount / 3;
    if (flat) {
        // A face's frame needs only its corners' positions and texture coordinates, read through
        // the two streams' own indices: the values the assembled vertices would hold. The two
        // streams are welded as assembling them would weld them.
        optimizeStream(v);
        optimizeStream(t);
        const Stream& ps = streams[unsigned(v)];
        const Stream& ts = streams[unsigned(t)];
        // Called by several team members at once, so it only reads the streams and writes to its
        // caller's own vectors.
        auto frameOf = [&](unsigned f, vec3& tangent, vec3& binormal, vec3& normal) {
            const unsigned* pi = ps.indices + 3 * size_t(f);
            const unsigned* tx = ts.indices + 3 * size_t(f);
            computeTriangleTangentSpace(readVec3(ps.data + size_t(pi[0]) * ps.nComponents),
                                        readVec3(ps.data + size_t(pi[1]) * ps.nComponents),
                                        readVec3(ps.data + size_t(pi[2]) * ps.nComponents),
                                        readVec2(ts.data + size_t(tx[0]) * ts.nComponents),
                                        readVec2(ts.data + size_t(tx[1]) * ts.nComponents),
                                        readVec2(ts.data + size_t(tx[2]) * ts.nComponents), tangent, binormal, normal);
            tangent = normalize(tangent);
            binormal = normalize(binormal);
        };
        float* tangents = new float[size_t(F) * 3];
        float* binormals = new float[size_t(F) * 3];
        float* normals = new float[size_t(F) * 3];
        unsigned* ti = new unsigned[indexCount];
        // Each face's frame is its own: pieces of faces side by side on the team.
        const unsigned piece = 4096;
        // Rounded up so the last, shorter piece counts: 10000 faces make 3 pieces, the last one
        // holding 1808.
        const unsigned pieces = (F + piece - 1) / piece;
        // Up to 4096 faces the team is just the caller, and no thread is started.
        WorkerPool team(pieces > 1 ? threads : 1);
        std::atomic<unsigned> next{0};
        team.run([&](int) {
            // The counter gives each piece to one member, so no two write the same face and the
            // arrays need no lock.
            for (unsigned k = next.fetch_add(1); k < pieces; k = next.fetch_add(1)) {
                const unsigned end = std::min(F, (k + 1) * piece);
                for (unsigned f = k * piece; f < end; f++) {
                    vec3 tangent, binormal, normal;
                    frameOf(f, tangent, binormal, normal);
                    writeVec3(tangents + 3 * f, tangent);
                    writeVec3(binormals + 3 * f, binormal);
                    writeVec3(normals + 3 * f, normal);
                    ti[3 * f] = ti[3 * f + 1] = ti[3 * f + 2] = f;
                }
            }
        });
        for (unsigned i = 3 * F; i < indexCount; i++) ti[i] = 0;  // a trailing partial triangle has no frame
        // Each stream gets its own index array, since a weld renumbers a stream's indices in
        // place.
        unsigned* bi = new unsigned[indexCount];
        unsigned* ni = new unsigned[indexCount];
        std::memcpy(bi, ti, sizeof(unsigned) * indexCount);
        std::memcpy(ni, ti, sizeof(unsigned) * indexCount);
        addStream(ATTR_TANGENT, 3, int(F), tangents, ti, false);
        addStream(ATTR_BINORMAL, 3, int(F), binormals, bi, false);
        addStream(ATTR_NORMAL, 3, int(F), normals, ni, false);
        return true;
    }

    const unsigned positions[2] = {unsigned(v), unsigned(t)};
    float* out[2] = {nullptr, nullptr};
    unsigned* X = nullptr;
    const unsigned V = assemble(positions, 2, out, &X, true);
    const float* P = out[0];
    const float* T = out[1];
    const unsigned pc = streams[unsigned(v)].nComponents, tc = streams[unsigned(t)].nComponents;
    auto frameOf = [&](unsigned f, vec3& tangent, vec3& binormal, vec3& normal) {
        // X numbers the assembled vertices, so one index reads both the position and the texture
        // coordinate.
        const unsigned a = X[3 * f], b = X[3 * f + 1], c = X[3 * f + 2];
        computeTriangleTangentSpace(readVec3(P + a * pc), readVec3(P + b * pc), readVec3(P + c * pc),
                                    readVec2(T + a * tc), readVec2(T + b * tc), readVec2(T + c * tc), tangent,
                                    binormal, normal);
        tangent = normalize(tangent);
        binormal = normalize(binormal);
    };
    {
        // The parentheses zero the arrays, which the sums below rely on.
        float* tangents = new float[size_t(V) * 3]();
        float* binormals = new float[size_t(V) * 3]();
        float* normals = new float[size_t(V) * 3]();
        // Faces share vertices, so these additions would collide if split among threads as in the
        // flat branch.
        for (unsigned f = 0; f < F; f++) {
            vec3 tangent, binormal, normal;
            frameOf(f, tangent, binormal, normal);
            for (unsigned k = 0; k < 3; k++) {
                const unsigned x = X[3 * f + k];
                // Unit vectors are added, so a face counts the same whatever its size: normals (0,
                // 0, 1) and (1, 0, 0) end as about (0.707, 0, 0.707).
                addVec3(tangents + 3 * x, tangent);
                addVec3(binormals + 3 * x, binormal);
                addVec3(normals + 3 * x, normal);
            }
        }
        // Each vector is normalised separately, so an averaged frame need not stay exactly
        // perpendicular.
        for (unsigned x = 0; x < V; x++) {
            writeVec3(tangents + 3 * x, normalize(readVec3(tangents + 3 * x)));
            writeVec3(binormals + 3 * x, normalize(readVec3(binormals + 3 * x)));
            writeVec3(normals + 3 * x, normalize(readVec3(normals + 3 * x)));
        }
        unsigned* ti = new unsigned[indexCount];
        unsigned* bi = new unsigned[indexCount];
        std::memcpy(ti, X, sizeof(unsigned) * indexCount);
        std::memcpy(bi, X, sizeof(unsigned) * indexCount);
        addStream(ATTR_TANGENT, 3, int(V), tangents, ti, false);
        addStream(ATTR_BINORMAL, 3, int(V), binormals, bi, false);
        // X itself goes to the normal stream, which is why it is copied first and not freed below.
        addStream(ATTR_NORMAL, 3, int(V), normals, X, false);
    }
    delete[] out[0];
    delete[] out[1];
    return true;
}
