#pragma once
// Collision shapes and exact pairwise queries for the kinematic physics.
//
// Everything here works on shapes already placed in world space (WorldShape). A collider on a
// scene object is described by a LocalShape (offset and size in the object's own frame) and
// turned into a WorldShape with makeWorldShape() whenever the object moves.
//
// Conventions
//  * Touching counts as overlapping: a distance of exactly zero between two shapes overlaps.
//  * A capsule in world space is a segment (the centres of its two end caps, `a` and `b`) swept by
//    `radius`; its total length is |b - a| + 2 * radius. A capsule with a == b is a sphere.
//  * Penetration directions point from `b` towards `a`: translating `a` by direction * depth
//    leaves the two shapes just touching.
//  * All functions are pure and never allocate.
#include <cstdint>

#include "platform/math.hpp"

namespace canopy::physics {

enum class ShapeType : std::uint8_t { Sphere, Box, Capsule, HeightField };

struct HeightField;  // height_field.hpp

const char* shapeTypeName(ShapeType type);

// Collider description in the owning object's local frame, before its transform is applied.
//  Sphere:  center, radius.
//  Box:     center, size (full edge lengths, not half extents).
//  Capsule: center, radius, height (full tip-to-tip length, including both caps) and direction,
//           the local axis the capsule runs along: 0 = x, 1 = y, 2 = z.
//  HeightField: field (owned by the collider, outliving the shape), moved by center and the
//           object's position only; size carries the field's extent so a rebuilt field is seen.
struct LocalShape {
    ShapeType type = ShapeType::Box;
    Vec3 center;
    Vec3 size = Vec3::one();
    float radius = 0.5f;
    float height = 2.f;
    int direction = 1;
    const HeightField* field = nullptr;

    static LocalShape sphere(Vec3 center, float radius);
    static LocalShape box(Vec3 center, Vec3 size);
    static LocalShape capsule(Vec3 center, float radius, float height, int direction = 1);
};

struct Sphere {
    Vec3 center;
    float radius = 0;
};

// Oriented box. `rotation` must be a unit quaternion (makeWorldShape normalises it).
struct Box {
    Vec3 center;
    Vec3 halfExtents;
    Quat rotation;
};

// Segment a-b swept by radius (see the conventions above).
struct Capsule {
    Vec3 a, b;
    float radius = 0;
};

// A shape in world space. Only the member named by `type` is meaningful.
struct WorldShape {
    ShapeType type = ShapeType::Sphere;
    Sphere sphere;
    Box box;
    Capsule capsule;
    const HeightField* field = nullptr;  // HeightField: the grid, placed at fieldOffset
    Vec3 fieldOffset;

    static WorldShape makeSphere(Vec3 center, float radius);
    static WorldShape makeBox(Vec3 center, Vec3 halfExtents, Quat rotation = Quat::identity());
    static WorldShape makeCapsule(Vec3 a, Vec3 b, float radius);
};

// The makers are inline: a collider's local shape is asked for at every physics step.
inline LocalShape LocalShape::sphere(Vec3 center, float radius) {
    LocalShape s;
    s.type = ShapeType::Sphere;
    s.center = center;
    s.radius = radius;
    return s;
}

inline LocalShape LocalShape::box(Vec3 center, Vec3 size) {
    LocalShape s;
    s.type = ShapeType::Box;
    s.center = center;
    s.size = size;
    return s;
}

inline LocalShape LocalShape::capsule(Vec3 center, float radius, float height, int direction) {
    LocalShape s;
    s.type = ShapeType::Capsule;
    s.center = center;
    s.radius = radius;
    s.height = height;
    s.direction = direction;
    return s;
}

inline WorldShape WorldShape::makeSphere(Vec3 center, float radius) {
    WorldShape w;
    w.type = ShapeType::Sphere;
    w.sphere = {center, radius};
    return w;
}

inline WorldShape WorldShape::makeBox(Vec3 center, Vec3 halfExtents, Quat rotation) {
    WorldShape w;
    w.type = ShapeType::Box;
    w.box = {center, halfExtents, rotation};
    return w;
}

inline WorldShape WorldShape::makeCapsule(Vec3 a, Vec3 b, float radius) {
    WorldShape w;
    w.type = ShapeType::Capsule;
    w.capsule = {a, b, radius};
    return w;
}

// Places a local collider with an object's world transform. Scale is "lossy" like any engine that
// only keeps shapes of these three kinds: negative factors mirror the centre offset but sizes use
// their magnitude; a sphere's radius grows with the largest scale factor; a capsule's height
// follows the factor of its own axis and its radius the larger of the other two (the height is
// never less than twice the radius, so a squashed capsule becomes a sphere). Throws
// std::invalid_argument naming the field for a non-finite value, a negative size or radius, a
// direction outside 0..2 or a zero rotation quaternion.
WorldShape makeWorldShape(const LocalShape& local, Vec3 position, Quat rotation, Vec3 scale);

struct Aabb {
    Vec3 min, max;
    bool overlaps(const Aabb& o) const {
        return min.x <= o.max.x && o.min.x <= max.x && min.y <= o.max.y && o.min.y <= max.y &&
               min.z <= o.max.z && o.min.z <= max.z;
    }
    bool contains(Vec3 p) const {
        return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
    }
};

// Tight world-space bounds of a shape.
Aabb computeAabb(const WorldShape& shape);

// Exact overlap tests (touching overlaps). The dispatching overlaps() covers every pair of types
// and is symmetric.
bool overlapSphereSphere(const Sphere& a, const Sphere& b);
bool overlapSphereBox(const Sphere& a, const Box& b);
bool overlapSphereCapsule(const Sphere& a, const Capsule& b);
bool overlapBoxBox(const Box& a, const Box& b);
bool overlapBoxCapsule(const Box& a, const Capsule& b);
bool overlapCapsuleCapsule(const Capsule& a, const Capsule& b);
bool overlaps(const WorldShape& a, const WorldShape& b);

// Minimum push-out of `a` from `b`. Returns false (leaving the outputs untouched) when the shapes
// do not overlap. On success `direction` is a unit vector pointing from b towards a and `depth` >= 0
// is how far a must move along it to only touch b. Exact for sphere-sphere, sphere-capsule,
// capsule-capsule and for shallow contacts with boxes; once a capsule's core segment (or a
// sphere's centre) is inside a box, or for box-box, the result is the smallest push over the
// separating-axis candidates, which always separates but may exceed the true minimum slightly.
// When the centres coincide and no direction is preferred the push is straight up (+y).
bool computePenetration(const WorldShape& a, const WorldShape& b, Vec3& direction, float& depth);

// Ray cast from `origin` along `dir` (any non-zero length; it is normalised). On a hit within
// `maxDist` (a distance along the normalised direction) returns true with `t` the distance to the
// first surface point and, if `normal` is given, the outward surface normal there. A ray starting
// inside (or on) the shape hits at t = 0 with normal = -dir. Non-finite input, a zero direction or
// a negative maxDist never hit.
bool raycast(const WorldShape& shape, Vec3 origin, Vec3 dir, float maxDist, float& t, Vec3* normal = nullptr);

// Closest points between segments p0-p1 and q0-q1 (exposed for the character controller and tests).
// Returns the squared distance; s and t are the parameters of the closest points on each segment.
float closestSegmentSegment(Vec3 p0, Vec3 p1, Vec3 q0, Vec3 q1, float& s, float& t);

// Closest point on the box (surface or interior) to p.
Vec3 closestPointOnBox(const Box& box, Vec3 p);

}  // namespace canopy::physics
