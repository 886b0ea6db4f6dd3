/*
 * Answers collision, push and ray queries against a grid of heights, triangle by triangle. A query
 * turns its shape into an xz rectangle, cellsUnder maps that to cells, and offFloorIn drops the
 * query early when no vertex there leaves the floor. What remains is tested against the triangles
 * that cellTriangles keeps, or for boxes by corners and vertices, and Contact holds the deepest
 * result. seal() stores a summary that bounds() and offFloorIn() use for as long as sealedHolds()
 * finds the field's layout and storage unchanged.
 */
#include "platform/physics/height_field.hpp"

#include <algorithm>
#include <cmath>

namespace canopy::physics {

namespace {

// Closest point of triangle abc to p (Ericson, Real-Time Collision Detection 5.1.5).
Vec3 closestOnTriangle(Vec3 p, Vec3 a, Vec3 b, Vec3 c) {
    // The regions around the triangle are tried in turn: corners and edges first, the inside last.
    // Each early return rules out its region for the tests after it, so the order matters.
    const Vec3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const Vec3 bp = p - b;
    const float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const float vc = d1 * d4 - d3 * d2;
    // The point projects onto edge ab. With b 4 units from a along x and p at x = 1, d1 = 4 and d3
    // = -12, so the weight is 4 / 16 = 0.25, one unit along.
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const Vec3 cp = p - c;
    const float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // Inside the triangle: vb and vc divided by the sum of all three are the barycentric weights
    // of b and c.
    const float denom = 1 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

// Is p straight over or under the triangle (its projection on the ground plane inside)?
bool overXZ(Vec3 p, const Vec3 t[3]) {
    // The sign tells which side of edge a-b the point is on. Three equal signs mean inside for
    // either winding, and a zero, on an edge, counts as inside.
    auto side = [&](Vec3 a, Vec3 b) { return (b.x - a.x) * (p.z - a.z) - (b.z - a.z) * (p.x - a.x); };
    const float s0 = side(t[0], t[1]), s1 = side(t[1], t[2]), s2 = side(t[2], t[0]);
    return (s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0);
}

Vec3 triangleNormal(const Vec3 t[3]) { return normalize(cross(t[1] - t[0], t[2] - t[0])); }

// The deepest contact of a swept segment (p0-p1, radius r) with the kept surface, as a push.
struct Contact {
    bool hit = false;
    Vec3 direction{0, 1, 0};
    float depth = 0;
    // The first offer is taken whatever its depth, so a contact that only touches, at depth 0,
    // still sets hit. After that only a strictly deeper one replaces it.
    void offer(Vec3 dir, float d) {
        if (!hit || d > depth) hit = true, direction = dir, depth = d;
    }
};

// Does any vertex of the cells under [i0, i1] x [k0, k1] stand raised? When none does, no kept
// triangle lies there.
bool raisedUnder(const HeightField& f, int i0, int k0, int i1, int k1) {
    // A range of cells ends one vertex further than its last cell, hence the + 1 on both axes.
    return f.offFloorIn(i0, k0, i1 + 1, k1 + 1);
}

template <typename Fn>
void forTrianglesUnder(const HeightField& f, Vec3 offset, const Aabb& box, Fn&& fn) {
    // The rectangle is moved into the field's own space by taking the offset off; the triangles
    // are moved back by adding it, so fn works in the caller's space.
    int i0, k0, i1, k1;
    if (!f.cellsUnder(box.min.x - offset.x, box.min.z - offset.z, box.max.x - offset.x, box.max.z - offset.z,
                      i0, k0, i1, k1) ||
        !raisedUnder(f, i0, k0, i1, k1))  // no raised vertex: no kept triangle
        return;
    Vec3 tri[2][3];
    bool kept[2];
    for (int k = k0; k <= k1; ++k)
        for (int i = i0; i <= i1; ++i) {
            f.cellTriangles(i, k, tri, kept);
            for (int t = 0; t < 2; ++t) {
                if (!kept[t]) continue;
                Vec3 w[3] = {tri[t][0] + offset, tri[t][1] + offset, tri[t][2] + offset};
                fn(w);
            }
        }
}

Contact segmentContact(const HeightField& f, Vec3 offset, Vec3 p0, Vec3 p1, float r) {
    Contact c;
    // The y range is left at 0 because forTrianglesUnder reads only x and z. Height is settled by
    // the triangle tests.
    Aabb box{{std::min(p0.x, p1.x) - r, 0, std::min(p0.z, p1.z) - r},
             {std::max(p0.x, p1.x) + r, 0, std::max(p0.z, p1.z) + r}};
    forTrianglesUnder(f, offset, box, [&](const Vec3 t[3]) {
        const Vec3 n = triangleNormal(t);
        // An end below the triangle's plane, over the triangle: pushed up out of the ground.
        for (Vec3 p : {p0, p1}) {
            // Distance of the end under the triangle's plane, measured along the normal. An end
            // 0.2 below with radius 0.5 has to move 0.7 for its round surface to clear the plane.
            const float below = dot(t[0] - p, n);
            if (below >= 0 && overXZ(p, t)) c.offer(n, below + r);
        }
        // Otherwise the nearest approach of the segment to the triangle.
        Vec3 best = p0, bestQ = closestOnTriangle(p0, t[0], t[1], t[2]);
        // Squared distances are compared throughout, and the root is taken once at the end. The
        // candidates are each end against the whole triangle, then the segment against each of the
        // three edges.
        float bestD = lengthSq(best - bestQ);
        const Vec3 q1 = closestOnTriangle(p1, t[0], t[1], t[2]);
        if (lengthSq(p1 - q1) < bestD) best = p1, bestQ = q1, bestD = lengthSq(p1 - q1);
        for (int e = 0; e < 3; ++e) {
            float s, u;
            const Vec3 a = t[e], b = t[(e + 1) % 3];
            const float d = closestSegmentSegment(p0, p1, a, b, s, u);
            if (d < bestD) best = p0 + (p1 - p0) * s, bestQ = a + (b - a) * u, bestD = d;
        }
        // Strictly greater, so a shape at exactly its radius still counts as touching.
        if (bestD > r * r) return;
        const float dist = std::sqrt(bestD);
        // With the two points practically on top of each other their difference has no usable
        // direction, and the division could blow up; the triangle's normal stands in.
        const Vec3 dir = dist > 1e-5f ? (best - bestQ) / dist : n;
        // A direction pointing to the underside is replaced by the normal, so the push does not
        // drive the shape further into the ground.
        c.offer(dot(dir, n) < 0 ? n : dir, r - dist);
    });
    return c;
}

// Eight corners from every combination of signs, then the centre as the ninth point, which catches
// a surface that passes over the middle while the corners miss it.
void boxCorners(const Box& b, Vec3 out[9]) {
    int n = 0;
    for (int sx = -1; sx <= 1; sx += 2)
        for (int sy = -1; sy <= 1; sy += 2)
            for (int sz = -1; sz <= 1; sz += 2)
                out[n++] = b.center + b.rotation.rotate(Vec3{sx * b.halfExtents.x, sy * b.halfExtents.y,
                                                             sz * b.halfExtents.z});
    out[8] = b.center;
}

Contact boxContact(const HeightField& f, Vec3 offset, const Box& b) {
    Contact c;
    const Aabb box = computeAabb(WorldShape::makeBox(b.center, b.halfExtents, b.rotation));
    // The corners and the vertices the ridge test looks at all lie over the cells under the bounds
    // (grown by far more than the corners' rounding): with no raised vertex there (a box over flat
    // ground, most of the level) nothing can meet, known before a corner is worked out.
    {
        // (a negative extent gives the same corners as its size)
        const Vec3 e{std::fabs(b.halfExtents.x), std::fabs(b.halfExtents.y), std::fabs(b.halfExtents.z)};
        // The margin grows with the coordinates because float rounding does. A centre at x = 100,
        // z = 50 with half extents of 1 gives 0.001 * (1 + 100 + 50 + 3) = 0.154.
        const float grow = 1e-3f * (1 + std::fabs(b.center.x) + std::fabs(b.center.z) + e.x + e.y + e.z);
        const float minX = std::min(box.min.x, box.max.x) - grow,
                    maxX = std::max(box.min.x, box.max.x) + grow;
        const float minZ = std::min(box.min.z, box.max.z) - grow,
                    maxZ = std::max(box.min.z, box.max.z) + grow;
        int i0, k0, i1, k1;
        if (!f.cellsUnder(minX - offset.x, minZ - offset.z, maxX - offset.x, maxZ - offset.z, i0, k0, i1,
                          k1) ||
            !raisedUnder(f, i0, k0, i1, k1))
            return c;
    }
    Vec3 corners[9];
    boxCorners(b, corners);
    for (Vec3 p : corners) {
        float h;
        Vec3 n;
        // A point at or under the surface is a contact. Its depth is measured straight up rather
        // than along the slope, and the point that is deepest sets the push.
        if (f.heightAt(p.x - offset.x, p.z - offset.z, h, &n) && h + offset.y >= p.y)
            c.offer({0, 1, 0}, h + offset.y - p.y);
    }
    // The vertex search below is needed only when none of the nine points is under the surface.
    if (c.hit) return c;
    // A ridge of the field poking into the box between its corners.
    int i0, k0, i1, k1;
    if (!f.cellsUnder(box.min.x - offset.x, box.min.z - offset.z, box.max.x - offset.x, box.max.z - offset.z,
                      i0, k0, i1, k1))
        return c;
    // For a unit quaternion the conjugate is the inverse. It takes a field vertex into the box's
    // own axes, where being inside is three comparisons with the half extents.
    const Quat inv = b.rotation.conjugate();
    for (int k = k0; k <= k1 + 1 && k < f.rows; ++k)
        for (int i = i0; i <= i1 + 1 && i < f.columns; ++i) {
            if (!f.offFloor(f.at(i, k))) continue;
            const Vec3 v = f.vertex(i, k) + offset;
            const Vec3 l = inv.rotate(v - b.center);
            if (std::fabs(l.x) <= b.halfExtents.x && std::fabs(l.y) <= b.halfExtents.y &&
                std::fabs(l.z) <= b.halfExtents.z)
                c.offer({0, 1, 0}, v.y - box.min.y);
        }
    return c;
}

Contact contactOf(const WorldShape& s, const HeightField& f, Vec3 offset) {
    switch (s.type) {
        case ShapeType::Sphere:
            // A sphere is a segment of length zero, so it shares the capsule's code.
            return segmentContact(f, offset, s.sphere.center, s.sphere.center, s.sphere.radius);
        case ShapeType::Capsule:
            return segmentContact(f, offset, s.capsule.a, s.capsule.b, s.capsule.radius);
        case ShapeType::Box:
            return boxContact(f, offset, s.box);
        case ShapeType::HeightField:
            break;  // two grounds never meet
    }
    return {};
}

}  // namespace

void HeightField::cellTriangles(int i, int k, Vec3 tri[2][3], bool kept[2]) const {
    const Vec3 v00 = vertex(i, k), v10 = vertex(i + 1, k), v01 = vertex(i, k + 1), v11 = vertex(i + 1, k + 1);
    tri[0][0] = v00, tri[0][1] = v01, tri[0][2] = v11;
    tri[1][0] = v00, tri[1][1] = v11, tri[1][2] = v10;
    // One corner off the floor is enough to keep a triangle. The two triangles share the diagonal
    // v00-v11, so either of those corners being off the floor keeps both.
    kept[0] = offFloor(v00.y) || offFloor(v01.y) || offFloor(v11.y);
    kept[1] = offFloor(v00.y) || offFloor(v11.y) || offFloor(v10.y);
    // Where the floor is cut away round sunk ground, a cell at an inner corner of what is left can
    // hold a triangle on the floor's height that no floor covers: kept with its sunk neighbour.
    const float below = floor - 1e-3f;
    if (v00.y < below || v10.y < below || v01.y < below || v11.y < below) kept[0] = kept[1] = true;
}

bool HeightField::cellsUnder(float minX, float minZ, float maxX, float maxZ, int& i0, int& k0, int& i1,
                             int& k1) const {
    // Fewer than two vertices along a side make no cell. Writing !(cell > 0) also turns away a NaN
    // cell size, as the negated test of the rectangle below does for NaN bounds.
    if (columns < 2 || rows < 2 || !(cell > 0)) return false;
    const float lastX = originX + (columns - 1) * cell, lastZ = originZ + (rows - 1) * cell;
    if (!(maxX >= originX && minX <= lastX && maxZ >= originZ && minZ <= lastZ)) return false;
    // Truncation is the floor for every value at or above 0, and takes every value below 0 to 0 or
    // under, where the floor would also be clamped to cell 0.
    auto index = [&](float v, float origin, int cells) {
        // The upper clamp puts the far edge in the last cell. With origin 0, cell size 2 and 5
        // columns, x = 8 divides to 4 but belongs to cell 3.
        return std::clamp(static_cast<int>((v - origin) / cell), 0, cells - 1);
    };
    i0 = index(minX, originX, columns - 1), i1 = index(maxX, originX, columns - 1);
    k0 = index(minZ, originZ, rows - 1), k1 = index(maxZ, originZ, rows - 1);
    return true;
}

bool HeightField::heightAt(float x, float z, float& h, Vec3* normal) const {
    int i, k, i1, k1;
    // A rectangle shrunk to one point covers one cell, so i1 and k1 come back equal to i and k.
    if (!cellsUnder(x, z, x, z, i, k, i1, k1)) return false;
    // Position within the cell, from 0 to 1. On the field's far edge it is 1, since the index was
    // clamped down; the clamp here takes up rounding.
    const float u = std::clamp((x - originX) / cell - i, 0.f, 1.f),
                w = std::clamp((z - originZ) / cell - k, 0.f, 1.f);
    Vec3 tri[2][3];
    bool kept[2];
    cellTriangles(i, k, tri, kept);
    // w >= u is the side of the diagonal that holds v01, triangle 0. Points on the diagonal itself
    // go there too.
    const int t = w >= u ? 0 : 1;
    if (!kept[t]) return false;
    const float h00 = at(i, k), h10 = at(i + 1, k), h01 = at(i, k + 1), h11 = at(i + 1, k + 1);
    // Walks along two edges of the chosen triangle. With h00 = 0, h01 = 2, h11 = 4, u = 0.25 and w
    // = 0.5 the height is 0 + 0.5 * 2 + 0.25 * 2 = 1.5.
    h = t == 0 ? h00 + w * (h01 - h00) + u * (h11 - h01) : h00 + u * (h10 - h00) + w * (h11 - h10);
    if (normal) *normal = triangleNormal(tri[t]);
    return true;
}

// Only the upper ends are clamped here: i0 and k0 must be 0 or more, as cellsUnder gives them.
bool HeightField::offFloorIn(int i0, int k0, int i1, int k1) const {
    i1 = std::min(i1, columns - 1);
    k1 = std::min(k1, rows - 1);
    if (i0 > i1 || k0 > k1) return false;
    if (sealedHolds()) {
        const std::vector<std::uint32_t>& s = *sealed_.offFloorBelow;
        const std::size_t w = static_cast<std::size_t>(columns) + 1;
        const std::size_t lo = static_cast<std::size_t>(k0) * w, hi = static_cast<std::size_t>(k1 + 1) * w;
        const auto a = static_cast<std::size_t>(i0), b = static_cast<std::size_t>(i1 + 1);
        // Whole block minus the part before i0 and the part before k0, plus the corner taken off
        // twice: counts 9, 4, 3 and 1 leave 3. A wrap in the unsigned steps between cancels out.
        return s[hi + b] - s[hi + a] - s[lo + b] + s[lo + a] != 0;
    }
    for (int k = k0; k <= k1; ++k)
        for (int i = i0; i <= i1; ++i)
            if (offFloor(at(i, k))) return true;
    return false;
}

void HeightField::seal() {
    Sealed s;
    s.originX = originX, s.originZ = originZ, s.cell = cell, s.floor = floor;
    s.columns = columns, s.rows = rows;
    s.heights = heights.data(), s.count = heights.size();
    // Calls workOutBounds directly, because bounds() could answer from the summary being replaced.
    s.bounds = workOutBounds();
    if (columns > 0 && rows > 0 && heights.size() == static_cast<std::size_t>(columns) * rows) {
        const std::size_t w = static_cast<std::size_t>(columns) + 1;
        // Row 0 and column 0 of the table stay 0, so ranges starting at the field's edge need no
        // special case.
        auto counts =
            std::make_shared<std::vector<std::uint32_t>>(w * (static_cast<std::size_t>(rows) + 1), 0u);
        std::vector<std::uint32_t>& c = *counts;
        for (int k = 0; k < rows; ++k) {
            std::uint32_t row = 0;
            for (int i = 0; i < columns; ++i) {
                row += offFloor(at(i, k)) ? 1 : 0;
                const std::size_t slot =
                    (static_cast<std::size_t>(k) + 1) * w + static_cast<std::size_t>(i) + 1;
                // Count of the finished rows up to this column plus the running count of this row.
                // With 3 columns w is 4, and vertex (0, 0) is written to slot 5.
                c[slot] = c[slot - w] + row;
            }
        }
        s.offFloorBelow = std::move(counts);
    }
    sealed_ = std::move(s);
}

bool HeightField::sealedHolds() const {
    const Sealed& s = sealed_;
    // A null table means nothing usable was sealed. Comparing the storage address keeps the
    // summary valid when the field is moved, since a moved vector keeps its buffer.
    return s.offFloorBelow && s.heights == heights.data() && s.count == heights.size() &&
           s.columns == columns && s.rows == rows && s.originX == originX && s.originZ == originZ &&
           s.cell == cell && s.floor == floor;
}

Aabb HeightField::bounds() const { return sealedHolds() ? sealed_.bounds : workOutBounds(); }

Aabb HeightField::workOutBounds() const {
    // Starts inverted, min above max, which is what stays when no triangle is kept. The first
    // point replaces both ends.
    Aabb b{{1, 1, 1}, {-1, -1, -1}};
    bool any = false;
    Vec3 tri[2][3];
    bool kept[2];
    for (int k = 0; k + 1 < rows; ++k)
        for (int i = 0; i + 1 < columns; ++i) {
            // A cell with no raised corner keeps neither triangle (most of a level's floor).
            if (!offFloor(at(i, k)) && !offFloor(at(i + 1, k)) && !offFloor(at(i, k + 1)) &&
                !offFloor(at(i + 1, k + 1)))
                continue;
            cellTriangles(i, k, tri, kept);
            for (int t = 0; t < 2; ++t) {
                if (!kept[t]) continue;
                for (const Vec3& p : tri[t]) {
                    if (!any) b.min = b.max = p, any = true;
                    b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z)};
                    b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z)};
                }
            }
        }
    return b;
}

bool overlapHeightField(const WorldShape& shape, const HeightField& field, Vec3 offset) {
    return contactOf(shape, field, offset).hit;
}

bool heightFieldPush(const WorldShape& shape, const HeightField& field, Vec3 offset, Vec3& direction,
                     float& depth) {
    const Contact c = contactOf(shape, field, offset);
    if (!c.hit) return false;
    direction = c.direction;
    // Rounding can leave a contact that only touches a hair below zero; the caller gets 0 instead.
    depth = std::max(0.f, c.depth);
    return true;
}

bool raycastHeightField(const HeightField& f, Vec3 offset, Vec3 origin, Vec3 dir, float maxDist, float& t,
                        Vec3& normal) {
    const Vec3 end = origin + dir * maxDist;
    const Aabb box{{std::min(origin.x, end.x), 0, std::min(origin.z, end.z)},
                   {std::max(origin.x, end.x), 0, std::max(origin.z, end.z)}};
    bool hit = false;
    float best = maxDist;
    forTrianglesUnder(f, offset, box, [&](const Vec3 tri[3]) {
        // Moeller-Trumbore, front faces only (the surface is seen from above).
        const Vec3 e1 = tri[1] - tri[0], e2 = tri[2] - tri[0];
        const Vec3 p = cross(dir, e2);
        const float det = dot(e1, p);
        // A determinant near zero means the ray runs almost parallel to the triangle's plane, and
        // dividing by it would give useless values.
        if (std::fabs(det) < 1e-12f) return;
        const float inv = 1 / det;
        const Vec3 s = origin - tri[0];
        const float u = dot(s, p) * inv;
        if (u < 0 || u > 1) return;
        const Vec3 q = cross(s, e1);
        const float v = dot(dir, q) * inv;
        if (v < 0 || u + v > 1) return;
        const float at = dot(e2, q) * inv;
        // best starts at maxDist and shrinks with each hit, so the nearest triangle wins whatever
        // order the cells come in.
        if (at < 0 || at > best) return;
        best = at, hit = true, normal = triangleNormal(tri);
    });
    // On a miss neither t nor normal is written.
    if (hit) t = best;
    return hit;
}

}  // namespace canopy::physics
