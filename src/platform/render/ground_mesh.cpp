#include "platform/render/ground_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace canopy::render {

namespace {

constexpr float kSink = 0.06f;

float noise(int i, int k) {
    std::uint32_t h = static_cast<std::uint32_t>(i) * 374761393u + static_cast<std::uint32_t>(k) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xffff) / 65535.f;
}

// The corners of kept triangle t of cell (i, k) as drawn and its normal. Ground rising from the
// floor has its corners on the floor sunk (it comes out from under the floor's top); ground sunk
// below the floor lies beside it (the floor is cut away there) and meets its edge as it is.
void drawnTriangle(const physics::HeightField& f, const Vec3 tri[3], Vec3 p[3], Vec3& n) {
    const bool rises = tri[0].y > f.floor || tri[1].y > f.floor || tri[2].y > f.floor;
    for (int v = 0; v < 3; ++v) {
        p[v] = tri[v];
        if (rises && !f.offFloor(p[v].y)) p[v].y -= kSink;
    }
    n = normalize(cross(p[1] - p[0], p[2] - p[0]));
}

// Bare earth rather than grass: the steep parts, a little ragged from triangle to triangle, and the
// shore, a hand's breadth over the water the ground dips into.
bool bareEarth(const physics::HeightField& f, int i, int k, int t, const Vec3 p[3], Vec3 n) {
    constexpr float kShore = 0.1f;
    return n.y < 0.8f + 0.08f * noise(i * 2 + t, k) ||
           std::fmin(p[0].y, std::fmin(p[1].y, p[2].y)) < f.waterLevel + kShore;
}

// How much a corner `off` metres above (or below) the floor is drawn as the floor is drawn: fully on
// the floor's height, where the ground meets the floor boxes, fading out by a metre off it, so the
// ground's foot has no seam of colour or light against the floor and its facets and tint show higher.
float floorLook(float off) {
    constexpr float kFade = 1.0f;
    const float s = std::fmin(std::fabs(off) / kFade, 1.f);
    return 1 - s * s * (3 - 2 * s);
}

// Cells [i0, i1) x [k0, k1) of the field.
MeshData groundCells(const physics::HeightField& f, int i0, int k0, int i1, int k1) {
    MeshData m;
    Vec3 tri[2][3];
    bool kept[2];
    for (int k = k0; k < k1; ++k)
        for (int i = i0; i < i1; ++i) {
            f.cellTriangles(i, k, tri, kept);
            for (int t = 0; t < 2; ++t) {
                if (!kept[t]) continue;
                Vec3 p[3], n;
                drawnTriangle(f, tri[t], p, n);
                const float high = (p[0].y + p[1].y + p[2].y) / 3 - f.floor;
                const float v = noise(i * 2 + t, k);
                Color c{0.84f + 0.18f * v, 0.94f + 0.12f * v, 0.8f + 0.14f * v, 1};
                const float lift = std::fmin(high / 12.f, 1.f) * 0.18f;
                c = {c.r + lift, c.g + lift * 0.6f, c.b + lift * 0.5f, 1};
                const bool earth = bareEarth(f, i, k, t, p, n);
                if (earth) c = {1.22f, 0.95f, 0.72f, 1};
                for (int q = 0; q < 3; ++q) {
                    // Grass takes the floor's look towards the floor's height: the floor's colour
                    // (its vertices are white) and its upright normal; bare earth keeps its own.
                    const float w = earth ? 0.f : floorLook(tri[t][q].y - f.floor);
                    const Vec3 vn = normalize(n + (Vec3{0, 1, 0} - n) * w);
                    m.vertices.push_back({p[q].x, p[q].y, p[q].z, vn.x, vn.y, vn.z, c.r + (1 - c.r) * w,
                                          c.g + (1 - c.g) * w, c.b + (1 - c.b) * w});
                }
            }
        }
    return m;
}

}  // namespace

MeshData groundMesh(const physics::HeightField& f) { return groundCells(f, 0, 0, f.columns - 1, f.rows - 1); }

bool drawnSurfaceAt(const physics::HeightField& f, float x, float z, DrawnSurface& s) {
    int i, k, i1, k1;
    if (!f.cellsUnder(x, z, x, z, i, k, i1, k1)) return false;
    const float u = std::clamp((x - f.originX) / f.cell - i, 0.f, 1.f),
                w = std::clamp((z - f.originZ) / f.cell - k, 0.f, 1.f);
    Vec3 tri[2][3];
    bool kept[2];
    f.cellTriangles(i, k, tri, kept);
    const int t = w >= u ? 0 : 1;  // the diagonal runs from (i, k) to (i + 1, k + 1)
    if (!kept[t]) return false;
    Vec3 p[3];
    drawnTriangle(f, tri[t], p, s.normal);
    // Triangle 0 is (i, k), (i, k + 1), (i + 1, k + 1); triangle 1 is (i, k), (i + 1, k + 1), (i + 1, k).
    s.y = t == 0 ? p[0].y + w * (p[1].y - p[0].y) + u * (p[2].y - p[1].y)
                 : p[0].y + u * (p[2].y - p[0].y) + w * (p[1].y - p[2].y);
    s.earth = bareEarth(f, i, k, t, p, s.normal);
    return true;
}

std::vector<GroundChunk> groundChunks(const physics::HeightField& f, int cells) {
    std::vector<GroundChunk> out;
    cells = std::max(cells, 1);
    for (int k = 0; k + 1 < f.rows; k += cells)
        for (int i = 0; i + 1 < f.columns; i += cells) {
            MeshData m =
                groundCells(f, i, k, std::min(i + cells, f.columns - 1), std::min(k + cells, f.rows - 1));
            if (m.vertices.empty()) continue;
            const Vec3 centre = (m.boundsMin() + m.boundsMax()) * 0.5f;
            out.push_back({std::move(m), centre});
        }
    return out;
}

}  // namespace canopy::render
