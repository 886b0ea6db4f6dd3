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

// Appends triangle `p` (as drawn: its corners on the floor sunk where it rises) of the ground, `raw` its
// corners at the field's heights, `i`, `k`, `t` what picks its shade and how ragged its earth is.
void addTriangle(MeshData& m, const physics::HeightField& f, const Vec3 raw[3], const Vec3 p[3], Vec3 n,
                 int i, int k, int t) {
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
        const float w = earth ? 0.f : floorLook(raw[q].y - f.floor);
        const Vec3 vn = normalize(n + (Vec3{0, 1, 0} - n) * w);
        m.vertices.push_back({p[q].x, p[q].y, p[q].z, vn.x, vn.y, vn.z, c.r + (1 - c.r) * w,
                              c.g + (1 - c.g) * w, c.b + (1 - c.b) * w});
    }
}

// Cells [i0, i1) x [k0, k1) of the field.
void addCells(MeshData& m, const physics::HeightField& f, int i0, int k0, int i1, int k1) {
    Vec3 tri[2][3];
    bool kept[2];
    for (int k = k0; k < k1; ++k)
        for (int i = i0; i < i1; ++i) {
            f.cellTriangles(i, k, tri, kept);
            for (int t = 0; t < 2; ++t) {
                if (!kept[t]) continue;
                Vec3 p[3], n;
                drawnTriangle(f, tri[t], p, n);
                addTriangle(m, f, tri[t], p, n, i, k, t);
            }
        }
}

MeshData groundCells(const physics::HeightField& f, int i0, int k0, int i1, int k1) {
    MeshData m;
    addCells(m, f, i0, k0, i1, k1);
    return m;
}

// Whether the 2x2 cells from (i, k) are drawn as one coarse block: all nine corners off the floor, so all
// eight triangles are kept and none of its corners is sunk (its corners are where any finer triangle
// beside it has them).
bool coarseBlock(const physics::HeightField& f, int i, int k) {
    for (int b = 0; b <= 2; ++b)
        for (int a = 0; a <= 2; ++a)
            if (!f.offFloor(f.at(i + a, k + b))) return false;
    return true;
}

// The same cells with 2x2 blocks of cells drawn as a quarter as many triangles where the block is
// wholly off the floor. A block's side that meets finer triangles (a block drawn cell by cell, or
// another chunk, which may be drawn finer) keeps the vertex in its middle, so no crack opens there.
MeshData coarseCells(const physics::HeightField& f, int i0, int k0, int i1, int k1) {
    MeshData m;
    const int bi = (i1 - i0) / 2, bk = (k1 - k0) / 2;
    std::vector<char> coarse(static_cast<std::size_t>(bi * bk));
    for (int b = 0; b < bk; ++b)
        for (int a = 0; a < bi; ++a) coarse[b * bi + a] = coarseBlock(f, i0 + 2 * a, k0 + 2 * b);
    auto isCoarse = [&](int a, int b) { return a >= 0 && b >= 0 && a < bi && b < bk && coarse[b * bi + a]; };
    for (int b = 0; b < bk; ++b)
        for (int a = 0; a < bi; ++a) {
            const int i = i0 + 2 * a, k = k0 + 2 * b;
            if (!coarse[b * bi + a]) {
                addCells(m, f, i, k, i + 2, k + 2);
                continue;
            }
            // The block's outline, wound as the field's triangles are (up), with the middles of the
            // sides that meet finer triangles.
            Vec3 loop[8];
            int n = 0, first = -1;
            auto corner = [&](int di, int dk) { loop[n++] = f.vertex(i + di, k + dk); };
            auto middle = [&](bool finer, int di, int dk) {
                if (!finer) return;
                if (first < 0) first = n;
                loop[n++] = f.vertex(i + di, k + dk);
            };
            corner(0, 0), middle(!isCoarse(a - 1, b), 0, 1);
            corner(0, 2), middle(!isCoarse(a, b + 1), 1, 2);
            corner(2, 2), middle(!isCoarse(a + 1, b), 2, 1);
            corner(2, 0), middle(!isCoarse(a, b - 1), 1, 0);
            // A fan from a side's middle (no triangle of it is flat), else the cells' own diagonal.
            const int from = std::max(first, 0);
            for (int t = 1; t + 1 < n; ++t) {
                const Vec3 tri[3] = {loop[from], loop[(from + t) % n], loop[(from + t + 1) % n]};
                addTriangle(m, f, tri, tri, normalize(cross(tri[1] - tri[0], tri[2] - tri[0])), i, k, t);
            }
        }
    // What the blocks leave over: a last column and a last row of single cells.
    addCells(m, f, i0 + 2 * bi, k0, i1, k1);
    addCells(m, f, i0, k0 + 2 * bk, i0 + 2 * bi, k1);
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
            const Vec3 lo = m.boundsMin(), hi = m.boundsMax();
            MeshData far =
                coarseCells(f, i, k, std::min(i + cells, f.columns - 1), std::min(k + cells, f.rows - 1));
            out.push_back({std::move(m), std::move(far), (lo + hi) * 0.5f, (hi - lo) * 0.5f});
        }
    return out;
}

}  // namespace canopy::render
