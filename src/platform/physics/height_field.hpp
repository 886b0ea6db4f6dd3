#pragma once
// Ground with height: heights over a regular grid on the xz plane, solid below the surface and
// empty above it, and the exact-enough queries the physics asks of it.
//
// Vertex (i, k) stands at x = originX + i * cell, z = originZ + k * cell with height
// heights[k * columns + i]. Each cell is split along its diagonal from (i, k) to (i + 1, k + 1)
// into two triangles, wound so that cross(b - a, c - a) points up.
//
// Only the part off the floor (raised above it, or sunk below it where the floor is cut away: a
// river's banks and channel) is ground of its own: a triangle whose three corners all lie on
// `floor` (within 1 mm) is left out of collisions, navigation and drawing alike, so the level's
// flat floor stays the one surface where the field is flat (nothing meets two grounds there).
// Ground sunk below the floor needs the floor cut away over it (the field does not do that itself);
// both triangles of a cell with a sunk corner are kept, so where what is left of the floor has an
// inner corner on a vertex no flat triangle beside it is left uncovered.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "platform/math.hpp"
#include "platform/physics/collision.hpp"

namespace canopy::physics {

struct HeightField {
    float originX = 0, originZ = 0;
    float cell = 1;
    int columns = 0, rows = 0;  // vertices along x and along z
    float floor = 0;
    std::vector<float> heights;  // rows * columns, row by row along z
    // Navigation is given no triangle with a corner under this (the water the ground dips into).
    float waterLevel = -std::numeric_limits<float>::infinity();

    float at(int i, int k) const { return heights[static_cast<std::size_t>(k) * columns + i]; }
    Vec3 vertex(int i, int k) const { return {originX + i * cell, at(i, k), originZ + k * cell}; }
    bool offFloor(float h) const { return std::fabs(h - floor) > 1e-3f; }
    // The two triangles of cell (i, k) and whether each is kept (see above).
    void cellTriangles(int i, int k, Vec3 tri[2][3], bool kept[2]) const;
    // Height of the kept surface over (x, z); false where there is none (outside, or flat).
    bool heightAt(float x, float z, float& h, Vec3* normal = nullptr) const;
    // Bounds of the kept triangles (min > max when none is kept).
    Aabb bounds() const;
    // The range of cells [i0, i1] x [k0, k1] under an xz rectangle; false when it misses the field.
    bool cellsUnder(float minX, float minZ, float maxX, float maxZ, int& i0, int& k0, int& i1, int& k1) const;
    // Is any vertex (i, k) with i0 <= i <= i1 and k0 <= k <= k1 (clamped to the field) off the floor?
    bool offFloorIn(int i0, int k0, int i1, int k1) const;

    // Works out once, for a field whose heights are final, what bounds() and offFloorIn() would
    // otherwise work out from the heights at every call: the kept triangles' bounds and a running
    // count of the vertices off the floor (four reads answer offFloorIn). HeightFieldCollider seals
    // each ground it keeps. The summary is used while the layout, the floor and the heights' storage
    // are those it was worked out from; a field changed in any of these (or a copy) is answered
    // from its heights again. Heights written after seal() into the same storage (in place, or by
    // assigning a vector of the same size) are not seen: seal again after such a write.
    void seal();

  private:
    struct Sealed {
        float originX = 0, originZ = 0, cell = 0, floor = 0;
        int columns = 0, rows = 0;
        const float* heights = nullptr;
        std::size_t count = 0;
        Aabb bounds;
        // (columns + 1) x (rows + 1): entry (i, k) counts the off-floor vertices left of i and
        // below k. Shared by the copies of the field (which do not use it: their storage differs).
        std::shared_ptr<const std::vector<std::uint32_t>> offFloorBelow;
    };
    Sealed sealed_;
    bool sealedHolds() const;
    Aabb workOutBounds() const;
};

// Queries of a shape against a field placed at `offset` (the field is moved only, never rotated or
// scaled). Same contracts as the shape pairs in collision.hpp: touching overlaps, the push moves
// `shape` out along `direction` by `depth`. A box counts by its corners and centre against the
// surface and by the field's vertices inside it.
bool overlapHeightField(const WorldShape& shape, const HeightField& field, Vec3 offset);
bool heightFieldPush(const WorldShape& shape, const HeightField& field, Vec3 offset, Vec3& direction,
                     float& depth);
// `dir` is a unit vector; on a hit, `t` is the distance to the surface and `normal` its upward normal.
bool raycastHeightField(const HeightField& field, Vec3 offset, Vec3 origin, Vec3 dir, float maxDist, float& t,
                        Vec3& normal);

}  // namespace canopy::physics
