/*
 * Checks shape overlap, push-out, ray casts, bounds, pair finding and contact events against
 * hand-worked tables and slow references. Seeded random shapes and boxes go both to the code under
 * test and to a reference (alternating projections, ray marching, support points or a double loop
 * over all pairs), and the two answers must agree. Rows and counts near a limit either carry a
 * tolerance or are skipped, so that float rounding does not decide a verdict. The later tests keep
 * one broadphase, filter, tracker or pipeline alive across steps, so there the order of the steps
 * is part of what is tested.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/physics/broadphase.hpp"
#include "platform/physics/collision.hpp"
#include "platform/physics/collision_pipeline.hpp"
#include "platform/physics/contact_tracker.hpp"

namespace canopy::physics {

// Readable failure messages for event lists.
void PrintTo(const PairKey& k, std::ostream* os) { *os << "(" << k.a << ", " << k.b << ")"; }
// googletest finds these printers by argument-dependent lookup, so they must stay in the namespace
// of the types they print; inside the unnamed namespace below they would not be found.
void PrintTo(const ContactEvent& e, std::ostream* os) {
    *os << contactPhaseName(e.phase) << " ";
    PrintTo(e.pair, os);
}

namespace {

constexpr float kPi = 3.14159265358979f;

WorldShape sph(Vec3 c, float r) { return WorldShape::makeSphere(c, r); }
// The size is given as half extents and the turn in degrees, unlike the local box collider, which
// takes full sizes.
WorldShape box(Vec3 c, Vec3 half, Vec3 eulerDeg = {}) {
    return WorldShape::makeBox(c, half, Quat::euler(eulerDeg));
}
WorldShape cap(Vec3 a, Vec3 b, float r) { return WorldShape::makeCapsule(a, b, r); }

// Shifts the sphere, box and capsule members alike, so the caller need not care which type is in
// use. A height field's own data is not moved.
WorldShape translated(WorldShape s, Vec3 d) {
    s.sphere.center += d;
    s.box.center += d;
    s.capsule.a += d;
    s.capsule.b += d;
    return s;
}

std::string text(Vec3 v) {
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

// ---- Test-only references, written independently of the code under test -------------------

Vec3 segmentClosest(Vec3 a, Vec3 b, Vec3 p) {
    // Projects p onto the line through a and b and clamps the parameter to the segment. A capsule
    // squashed to a point has a == b; then l2 is 0 and the guard picks a instead of dividing by
    // zero.
    Vec3 ab = b - a;
    float l2 = lengthSq(ab);
    float t = l2 > 0 ? std::clamp(dot(p - a, ab) / l2, 0.f, 1.f) : 0.f;
    return a + ab * t;
}

// Nearest point of the solid shape to p (p itself when inside).
Vec3 project(const WorldShape& s, Vec3 p) {
    switch (s.type) {
        case ShapeType::Sphere: {
            // A point inside comes back unchanged, which also keeps the division away from l = 0
            // at the centre.
            Vec3 d = p - s.sphere.center;
            float l = length(d);
            return l <= s.sphere.radius ? p : s.sphere.center + d * (s.sphere.radius / l);
        }
        case ShapeType::Box: {
            const Box& b = s.box;
            // Works in the box's own frame, where the nearest point is a clamp per axis. The
            // conjugate undoes the rotation only for a unit quaternion.
            Vec3 l = b.rotation.conjugate().rotate(p - b.center);
            l = {std::clamp(l.x, -b.halfExtents.x, b.halfExtents.x),
                 std::clamp(l.y, -b.halfExtents.y, b.halfExtents.y),
                 std::clamp(l.z, -b.halfExtents.z, b.halfExtents.z)};
            return b.center + b.rotation.rotate(l);
        }
        case ShapeType::Capsule: {
            // The capsule is treated as a sphere around the nearest core point, so the sphere's
            // rule and its guard for l = 0 apply again.
            Vec3 q = segmentClosest(s.capsule.a, s.capsule.b, p);
            Vec3 d = p - q;
            float l = length(d);
            return l <= s.capsule.radius ? p : q + d * (s.capsule.radius / l);
        }
        case ShapeType::HeightField:
            break;  // the round shapes only (height fields have tests of their own)
    }
    return p;
}

// Zero for a point on the surface as well as for one inside, so a strict "greater than 0" means
// clearly outside.
float pointDistance(const WorldShape& s, Vec3 p) { return distance(project(s, p), p); }

// A point known to lie inside the solid: a centre, or one end of a capsule's core. It starts the
// projections and gives the random rays something to aim at.
Vec3 anyPoint(const WorldShape& s) {
    return s.type == ShapeType::Sphere ? s.sphere.center
                                       : (s.type == ShapeType::Box ? s.box.center : s.capsule.a);
}

// Distance between two convex solids by alternating projections. Converges from above, to zero
// for intersecting shapes. `converged` reports whether it settled within the iteration budget.
float referenceDistance(const WorldShape& a, const WorldShape& b, bool& converged) {
    // Two spheres of radius 1 at the origin and at (1.5, 1.5, 0) show the loop: x starts at the
    // origin, y lands at (0.793, 0.793, 0), nx at (0.707, 0.707, 0), and d is 0.121, which is
    // 2.121 - 2. The second round no longer moves x and ends the search.
    Vec3 x = anyPoint(a);
    converged = false;
    float d = 0;
    for (int it = 0; it < 20000; ++it) {
        Vec3 y = project(b, x);
        Vec3 nx = project(a, y);
        d = distance(nx, y);
        // Stops when the point on a moves by less than 1e-7 (the test compares squares) or when
        // the gap is practically closed. If neither happens within the budget, the caller sees
        // converged == false and must not rely on d.
        if (lengthSq(nx - x) < 1e-14f || d < 1e-6f) {
            converged = true;
            break;
        }
        x = nx;
    }
    return d;
}

// Farthest point of the shape along d.
Vec3 support(const WorldShape& s, Vec3 d) {
    switch (s.type) {
        case ShapeType::Sphere:
            return s.sphere.center + normalize(d) * s.sphere.radius;
        case ShapeType::Box: {
            Vec3 p = s.box.center;
            Vec3 h = s.box.halfExtents;
            float he[3] = {h.x, h.y, h.z};
            Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            // Along each box axis the side facing d is taken, so the sum of the three steps is the
            // corner farthest along d. When an axis is square to d, either side is equally far.
            for (int i = 0; i < 3; ++i) {
                Vec3 u = s.box.rotation.rotate(axes[i]);
                p += u * (dot(u, d) >= 0 ? he[i] : -he[i]);
            }
            return p;
        }
        case ShapeType::Capsule: {
            // The farther core end plus the radius along d is the extreme point, since the capsule
            // is its core thickened by a sphere.
            Vec3 e = dot(s.capsule.a, d) >= dot(s.capsule.b, d) ? s.capsule.a : s.capsule.b;
            return e + normalize(d) * s.capsule.radius;
        }
        case ShapeType::HeightField:
            break;
    }
    return {};
}

// A fixed seed makes a run repeatable with one toolchain. The number distributions and the order
// in which function arguments are evaluated are left open by the language, so another compiler or
// library may draw other shapes from the same seed. Adding or removing a draw changes everything
// drawn after it.
struct Rng {
    std::mt19937 gen;
    explicit Rng(unsigned seed) : gen(seed) {}
    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); }
    int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }
    Vec3 vec(float lo, float hi) { return {uniform(lo, hi), uniform(lo, hi), uniform(lo, hi)}; }
    Quat rotation() { return Quat::euler(vec(-180, 180)); }
    WorldShape shape(ShapeType type, float spread) {
        Vec3 c = vec(-spread, spread);
        switch (type) {
            case ShapeType::Sphere:
                return sph(c, uniform(0.1f, 1.5f));
            case ShapeType::Box:
                return WorldShape::makeBox(c, vec(0.1f, 1.5f), rotation());
            case ShapeType::Capsule: {
                // The axis is half the core, turned at random, so cores run from nearly a point up
                // to 3 units long around the centre c.
                Vec3 axis = rotation().rotate({0, uniform(0.f, 1.5f), 0});
                return cap(c - axis, c + axis, uniform(0.1f, 1.f));
            }
            case ShapeType::HeightField:
                break;
        }
        return {};
    }
};

// Leaves out height fields, for which project, support and the random shape maker have no real
// case.
const ShapeType kTypes[] = {ShapeType::Sphere, ShapeType::Box, ShapeType::Capsule};

// ---- Overlap tests ---------------------------------------------------------------------------

struct PairCase {
    const char* name;
    WorldShape a, b;
    // Touching counts as overlapping: the two boxes of half extent 1 whose centres are exactly 2
    // apart are listed as true.
    bool overlap;
};

std::vector<PairCase> pairCases() {
    // The same vector means two sizes in this table. As half extents it gives a box with sides of
    // 2; as the size of a local box collider it gives sides of 1. That is why the stretched box, 1
    // * 4 long, reaches only to x = 2 and still meets the sphere that begins at 1.9.
    const Vec3 one{1, 1, 1};
    const Vec3 noRot{};
    // Turned by 45 degrees, a box of half extent 1 reaches 1.414 along x instead of 1. The two
    // crossed boxes therefore meet when their centres are closer than 2.828: 2.93 is apart and
    // 2.75 bites.
    const Quat q45y = Quat::axisAngle({0, 1, 0}, kPi / 4);
    const Quat q45z = Quat::axisAngle({0, 0, 1}, kPi / 4);
    // The scaled capsule rows follow from its transform: the centre goes to 10 + 1 * 2 = 12 and
    // the height to 2 * 2 = 4, while the radius stays 0.25 because the scale across the axis is 1.
    // It ends at x = 14, so the sphere starting at 13.9 overlaps and the one starting at 14.1 does
    // not.
    return {
        {"sphere-sphere overlapping", sph({0, 0, 0}, 1), sph({1.9f, 0, 0}, 1), true},
        {"sphere-sphere separated", sph({0, 0, 0}, 1), sph({1.5f, 1.5f, 0}, 1), false},
        {"sphere-sphere concentric", sph({1, 2, 3}, 0.1f), sph({1, 2, 3}, 2), true},
        // Near a corner the bounding boxes overlap but the sphere clears the corner (0.707 away).
        {"sphere-box clears corner", sph({1.5f, 1.5f, 0}, 0.6f), box({0, 0, 0}, one), false},
        {"sphere-box touches corner region", sph({1.5f, 1.5f, 0}, 0.8f), box({0, 0, 0}, one), true},
        {"sphere-box centre inside", sph({0.2f, 0.1f, 0}, 0.1f), box({0, 0, 0}, one), true},
        {"sphere-box axis-aligned gap", sph({1.6f, 0, 0}, 0.25f), box({0, 0, 0}, one), false},
        // The same sphere against the box turned 45 degrees: its edge now reaches x = 1.414.
        {"sphere-box rotated reaches", sph({1.6f, 0, 0}, 0.25f), WorldShape::makeBox({0, 0, 0}, one, q45y),
         true},
        {"sphere-capsule beside", sph({1.2f, 1, 0}, 0.6f), cap({0, 0, 0}, {0, 2, 0}, 0.5f), false},
        {"sphere-capsule beside overlapping", sph({1.2f, 1, 0}, 0.8f), cap({0, 0, 0}, {0, 2, 0}, 0.5f), true},
        {"sphere-capsule above cap", sph({0, 3, 0}, 0.4f), cap({0, 0, 0}, {0, 2, 0}, 0.5f), false},
        {"sphere-capsule on cap", sph({0.3f, 3, 0}, 0.6f), cap({0, 0, 0}, {0, 2, 0}, 0.5f), true},
        {"box-box apart", box({0, 0, 0}, one), box({2.1f, 0, 0}, one), false},
        {"box-box overlapping", box({0, 0, 0}, one), box({1.9f, 0.5f, -0.5f}, one), true},
        {"box-box face touching", box({0, 0, 0}, one), box({2, 0, 0}, one), true},
        {"box-box rotated corner into face", box({0, 0, 0}, one), box({2.3f, 0, 0}, one, {0, 0, 45}), true},
        {"box-box rotated corner short of face", box({0, 0, 0}, one), box({2.8f, 0, 0}, one, {0, 45, 45}),
         false},
        // Two edges at right angles (A's along z, B's along y) where no face normal separates.
        {"box-box crossed edges apart", WorldShape::makeBox({0, 0, 0}, one, q45z),
         WorldShape::makeBox({2.93f, 0, 0}, one, q45y), false},
        {"box-box crossed edges biting", WorldShape::makeBox({0, 0, 0}, one, q45z),
         WorldShape::makeBox({2.75f, 0, 0}, one, q45y), true},
        {"box-box thin plate under", box({0, -0.05f, 0}, {10, 0.05f, 10}), box({3, 1.01f, 3}, one, noRot),
         false},
        {"box-box standing on plate", box({0, -0.05f, 0}, {10, 0.05f, 10}), box({3, 0.99f, 3}, one, noRot),
         true},
        // Diagonal capsule x + y = 3 passes 0.707 from the box corner (1, 1, 0).
        {"box-capsule diagonal clear", box({0, 0, 0}, one), cap({3, 0, 0}, {0, 3, 0}, 0.6f), false},
        {"box-capsule diagonal grazing", box({0, 0, 0}, one), cap({3, 0, 0}, {0, 3, 0}, 0.8f), true},
        {"box-capsule core through box", box({0, 0, 0}, one), cap({-3, 0.2f, 0.1f}, {3, 0.2f, 0.1f}, 0.1f),
         true},
        {"box-capsule parallel to face", box({0, 0, 0}, one), cap({-3, 1.3f, 0}, {3, 1.3f, 0}, 0.25f), false},
        {"box-capsule end cap on face", box({0, 0, 0}, one), cap({0.5f, 1.4f, 0.5f}, {0.5f, 4, 0.5f}, 0.45f),
         true},
        {"box-capsule rotated box", box({0, 0, 0}, one, {0, 45, 0}), cap({1.6f, -2, 0}, {1.6f, 2, 0}, 0.25f),
         true},
        {"capsule-capsule crossed apart", cap({-2, 0, 0}, {2, 0, 0}, 0.5f),
         cap({0, 1.1f, -2}, {0, 1.1f, 2}, 0.5f), false},
        {"capsule-capsule crossed touching", cap({-2, 0, 0}, {2, 0, 0}, 0.5f),
         cap({0, 0.9f, -2}, {0, 0.9f, 2}, 0.5f), true},
        {"capsule-capsule parallel apart", cap({0, 0, 0}, {0, 2, 0}, 0.7f),
         cap({1.5f, 1, 0}, {1.5f, 3, 0}, 0.7f), false},
        {"capsule-capsule parallel overlapping", cap({0, 0, 0}, {0, 2, 0}, 0.8f),
         cap({1.5f, 1, 0}, {1.5f, 3, 0}, 0.8f), true},
        {"capsule-capsule end to end", cap({0, 0, 0}, {0, 1, 0}, 0.5f), cap({0, 2.1f, 0}, {0, 3, 0}, 0.5f),
         false},
        {"capsule-capsule skew beyond ends", cap({0, 0, 0}, {1, 0, 0}, 0.3f),
         cap({2, -1, 0.5f}, {2, 1, 0.5f}, 0.3f), false},
        // Shapes built from local colliders with scaled transforms.
        {"scaled sphere grows with largest factor",
         makeWorldShape(LocalShape::sphere({0, 0, 0}, 0.5f), {0, 0, 0}, {}, {1, 3, 1}),
         sph({1.9f, 0, 0}, 0.5f), true},
        {"unscaled sphere stays small",
         makeWorldShape(LocalShape::sphere({0, 0, 0}, 0.5f), {0, 0, 0}, {}, one), sph({1.9f, 0, 0}, 0.5f),
         false},
        {"stretched box", makeWorldShape(LocalShape::box({0, 0, 0}, one), {0, 0, 0}, {}, {4, 1, 1}),
         sph({2.3f, 0, 0}, 0.4f), true},
        {"stretched box rotated away",
         makeWorldShape(LocalShape::box({0, 0, 0}, one), {0, 0, 0}, Quat::axisAngle({0, 1, 0}, kPi / 2),
                        {4, 1, 1}),
         sph({2.3f, 0, 0}, 0.4f), false},
        {"scaled x capsule with offset",
         makeWorldShape(LocalShape::capsule({1, 0, 0}, 0.25f, 2, 0), {10, 0, 0}, {}, {2, 1, 1}),
         sph({14.2f, 0, 0}, 0.3f), true},
        {"scaled x capsule short of sphere",
         makeWorldShape(LocalShape::capsule({1, 0, 0}, 0.25f, 2, 0), {10, 0, 0}, {}, {2, 1, 1}),
         sph({14.4f, 0, 0}, 0.3f), false},
    };
}

TEST(CollisionOverlap, ShapePairTable) {
    for (const PairCase& c : pairCases()) {
        SCOPED_TRACE(c.name);
        // Both argument orders are tried because a mixed pair such as sphere and box must give the
        // same verdict whichever shape comes first.
        EXPECT_EQ(overlaps(c.a, c.b), c.overlap);
        EXPECT_EQ(overlaps(c.b, c.a), c.overlap);
        // The table's verdicts are far enough from the boundary for the independent reference.
        bool converged;
        float ref = referenceDistance(c.a, c.b, converged);
        EXPECT_TRUE(converged);
        // The smallest gap among the separated rows is the 0.01 between the thin plate and the box
        // above it, a hundred times this threshold. A new row should keep a similar distance from
        // contact.
        EXPECT_EQ(ref < 1e-4f, c.overlap) << "reference distance " << ref;
        // Penetration must agree with the overlap test both ways round.
        Vec3 dir;
        float depth;
        EXPECT_EQ(computePenetration(c.a, c.b, dir, depth), c.overlap);
        EXPECT_EQ(computePenetration(c.b, c.a, dir, depth), c.overlap);
    }
}

// Every type pair against the alternating-projection reference on random, mostly near-miss scenes.
TEST(CollisionOverlap, AgreesWithDistanceReferenceOnRandomPairs) {
    Rng rng(1234);
    int checked = 0, overlapping = 0;
    for (ShapeType ta : kTypes) {
        for (ShapeType tb : kTypes) {
            for (int i = 0; i < 400; ++i) {
                WorldShape a = rng.shape(ta, 1.5f), b = rng.shape(tb, 1.5f);
                bool converged;
                float ref = referenceDistance(a, b, converged);
                // Skip the sliver where float round-off makes either verdict acceptable.
                if (!converged || (ref > 1e-5f && ref < 2e-3f)) continue;
                // After the skip above, the reference is either at most 1e-5 or at least 2e-3, so
                // this cut has nothing close to it on the upper side.
                bool expected = ref <= 1e-5f;
                ++checked;
                overlapping += expected;
                ASSERT_EQ(overlaps(a, b), expected)
                    << shapeTypeName(ta) << "-" << shapeTypeName(tb) << " case " << i << " reference " << ref;
                ASSERT_EQ(overlaps(b, a), expected)
                    << shapeTypeName(tb) << "-" << shapeTypeName(ta) << " case " << i;
            }
        }
    }
    // Both verdicts must be well represented for the comparison to mean anything.
    EXPECT_GT(overlapping, checked / 5);
    EXPECT_LT(overlapping, checked * 4 / 5);
}

// At the very radius where a capsule starts to touch a box (found by bisection on the push, which
// always takes the closest approach), the overlap test flips too: one float below, apart; at it, touching.
TEST(CollisionOverlap, BoxCapsuleVerdictFlipsAtTheClosestApproach) {
    Rng rng(77);
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        const WorldShape box = rng.shape(ShapeType::Box, 1.5f);
        const WorldShape probe = rng.shape(ShapeType::Capsule, 3.f);
        // Keeps the core fixed and varies only the radius, so the verdict can change at just one
        // radius: the distance from the core to the box.
        auto withRadius = [&](float r) { return cap(probe.capsule.a, probe.capsule.b, r); };
        Vec3 dir;
        float depth;
        auto pushes = [&](float r) { return computePenetration(box, withRadius(r), dir, depth); };
        float lo = 0, hi = 8;
        if (pushes(lo) || !pushes(hi)) continue;  // the core inside the box, or far off
        // The loop keeps one rule: no push at lo, a push at hi. The conditional expression names
        // the variable to overwrite, so each round moves the end that matches the verdict at mid.
        // Once lo and hi are neighbouring floats the midpoint rounds to one of them, which ends
        // the loop.
        for (float mid = lo + (hi - lo) / 2; mid != lo && mid != hi; mid = lo + (hi - lo) / 2)
            (pushes(mid) ? hi : lo) = mid;  // until lo and hi are neighbouring floats
        EXPECT_FALSE(overlaps(box, withRadius(lo)));
        EXPECT_TRUE(overlaps(box, withRadius(hi)));
        EXPECT_TRUE(overlaps(withRadius(hi), box));
    }
}

// ---- Penetration -----------------------------------------------------------------------------

struct SphereBoxPush {
    const char* name;
    WorldShape box;
    WorldShape sphere;
    // The unit direction in which the sphere must move to leave the box; with the box as first
    // argument the expected push is its negative.
    Vec3 direction;
    float depth;
};

TEST(CollisionPenetration, SphereIntoBox) {
    const Quat q = Quat::euler({20, 30, 0});
    const Vec3 one{1, 1, 1};
    // With the centre outside, the depth is the radius minus the gap: 0.5 - 0.3 = 0.2 at the +x
    // face, and 0.5 - 0.283 over the edge, where the centre is off by 0.2 on two axes. With the
    // centre inside, it is the radius plus the way to the nearest face: at y = 0.8 that is 0.5 +
    // 0.2 = 0.7.
    const std::vector<SphereBoxPush> cases = {
        {"centre outside the +x face", box({0, 0, 0}, one), sph({1.3f, 0.2f, 0}, 0.5f), {1, 0, 0}, 0.2f},
        {"centre outside the -z face",
         box({5, 0, 0}, one),
         sph({5.2f, -0.4f, -1.1f}, 0.3f),
         {0, 0, -1},
         0.2f},
        {"centre inside near the top", box({0, 0, 0}, one), sph({0.1f, 0.8f, 0}, 0.5f), {0, 1, 0}, 0.7f},
        {"centre inside near -x",
         box({0, 0, 0}, {2, 1, 1}),
         sph({-1.9f, 0.1f, 0.2f}, 0.25f),
         {-1, 0, 0},
         0.35f},
        {"over an edge", box({0, 0, 0}, one), sph({1.2f, 1.2f, 0}, 0.5f), normalize({1, 1, 0}),
         0.5f - std::sqrt(0.08f)},
        {"rotated box face", WorldShape::makeBox({1, 2, 3}, one, q),
         sph(Vec3{1, 2, 3} + q.rotate({1.2f, 0, 0}), 0.5f), q.rotate({1, 0, 0}), 0.3f},
        {"rotated box, centre inside", WorldShape::makeBox({1, 2, 3}, {1, 2, 1}, q),
         sph(Vec3{1, 2, 3} + q.rotate({0, -1.7f, 0.1f}), 0.2f), q.rotate({0, -1, 0}), 0.5f},
        {"flattened box from a scaled collider",
         makeWorldShape(LocalShape::box({0, 0, 0}, one), {0, 0, 0}, {}, {2, 0.5f, 2}),
         sph({0, 0.5f, 0}, 0.5f),
         {0, 1, 0},
         0.25f},
    };
    for (const SphereBoxPush& c : cases) {
        SCOPED_TRACE(c.name);
        Vec3 dir;
        float depth;
        // The push belongs to the first argument: moving the sphere by dir * depth takes it out of
        // the box.
        ASSERT_TRUE(computePenetration(c.sphere, c.box, dir, depth));
        EXPECT_LT(distance(dir, c.direction), 1e-4f) << text(dir);
        EXPECT_NEAR(depth, c.depth, 1e-4f);
        // Box first: same push, reversed.
        Vec3 rdir;
        float rdepth;
        ASSERT_TRUE(computePenetration(c.box, c.sphere, rdir, rdepth));
        EXPECT_LT(distance(rdir, -c.direction), 1e-4f) << text(rdir);
        EXPECT_NEAR(rdepth, c.depth, 1e-4f);
        // Pushed out by the depth the sphere just clears the box; slightly less and it does not.
        EXPECT_FALSE(overlaps(translated(c.sphere, dir * (depth + 1e-3f)), c.box));
        // Together with the check before it, this brackets the depth within 0.001 on each side,
        // without using the expected value from the table.
        EXPECT_TRUE(overlaps(translated(c.sphere, dir * (depth - 1e-3f)), c.box));
    }
    // Odd starting values show whether a failed call writes its outputs: when the shapes are
    // apart, both must come back untouched.
    Vec3 dir{7, 7, 7};
    float depth = 42;
    EXPECT_FALSE(computePenetration(sph({2, 0, 0}, 0.5f), box({0, 0, 0}, one), dir, depth));
    EXPECT_EQ(dir, (Vec3{7, 7, 7}));
    EXPECT_EQ(depth, 42);
}

TEST(CollisionPenetration, CapsuleIntoBox) {
    const Vec3 one{1, 1, 1};
    const float s2 = std::sqrt(0.5f);
    struct Case {
        const char* name;
        WorldShape capsule;
        Vec3 direction;
        float depth;
    };
    // The depths are the core's way out plus the radius. The standing capsule's core begins at
    // 0.9, which is 0.1 under the top, so 0.1 + 0.5 = 0.6. The core cutting the edge lies on x + y
    // = 1.8 while the edge has x + y = 2, so it needs 0.2 / 1.414 = 0.141, plus the radius 0.2,
    // giving 0.341.
    const std::vector<Case> cases = {
        {"lying on top, shallow", cap({-0.5f, 1.3f, 0}, {0.5f, 1.3f, 0}, 0.5f), {0, 1, 0}, 0.2f},
        {"standing with its core sunk in", cap({0, 0.9f, 0}, {0, 2.5f, 0}, 0.5f), {0, 1, 0}, 0.6f},
        {"core skewered through the middle", cap({-3, 0.6f, 0.1f}, {3, 0.6f, 0.1f}, 0.1f), {0, 1, 0}, 0.5f},
        // Core x + y = 1.8 cuts the box's (1, 1) edge: pushing out diagonally beats any face.
        {"core cutting an edge",
         cap({2.3f, -0.5f, 0}, {-0.5f, 2.3f, 0}, 0.2f),
         {s2, s2, 0},
         std::sqrt(2.f) - 1.8f * s2 + 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WorldShape b = box({0, 0, 0}, one);
        Vec3 dir;
        float depth;
        ASSERT_TRUE(computePenetration(c.capsule, b, dir, depth));
        EXPECT_LT(distance(dir, c.direction), 1e-4f) << text(dir);
        EXPECT_NEAR(depth, c.depth, 1e-4f);
        EXPECT_FALSE(overlaps(translated(c.capsule, dir * (depth + 1e-3f)), b));
        EXPECT_TRUE(overlaps(translated(c.capsule, dir * (depth - 1e-3f)), b));
    }
}

// For every type pair: the push is a unit vector that separates the shapes; between round shapes
// (sphere, capsule) it is also the minimum.
TEST(CollisionPenetration, PushSeparatesRandomPairs) {
    Rng rng(99);
    int pushed = 0;
    for (ShapeType ta : kTypes) {
        for (ShapeType tb : kTypes) {
            for (int i = 0; i < 300; ++i) {
                WorldShape a = rng.shape(ta, 1.f), b = rng.shape(tb, 1.f);
                if (!overlaps(a, b)) continue;
                SCOPED_TRACE(std::string(shapeTypeName(ta)) + "-" + shapeTypeName(tb) + " case " +
                             std::to_string(i));
                Vec3 dir;
                float depth;
                ASSERT_TRUE(computePenetration(a, b, dir, depth));
                ASSERT_NEAR(length(dir), 1.f, 1e-4f);
                ASSERT_GE(depth, 0.f);
                // The extra 0.002 covers rounding, and it is needed in principle too, because
                // shapes that just touch still count as overlapping.
                ASSERT_FALSE(overlaps(translated(a, dir * (depth + 2e-3f)), b)) << "depth " << depth;
                // Only pairs without a box are held to the shortest push; with a box the test asks
                // for separation alone.
                bool round = ta != ShapeType::Box && tb != ShapeType::Box;
                // Very shallow overlaps are left out, so that taking 0.002 off the push still
                // leaves a depth well above rounding.
                if (round && depth > 1e-2f) {
                    ASSERT_TRUE(overlaps(translated(a, dir * (depth - 2e-3f)), b)) << "depth " << depth;
                }
                ++pushed;
            }
        }
    }
    // Pairs that do not overlap are skipped, so this makes sure that enough of the 2700 draws
    // reached the assertions.
    EXPECT_GT(pushed, 1000);
}

TEST(CollisionPenetration, CoincidentCoresPushDeterministically) {
    Vec3 dir;
    float depth;
    // With equal centres there is no direction to derive from the shapes, so a fixed one, up, is
    // expected. The depth is the sum of the radii, 0.5 + 0.25.
    ASSERT_TRUE(computePenetration(sph({1, 1, 1}, 0.5f), sph({1, 1, 1}, 0.25f), dir, depth));
    EXPECT_EQ(dir, Vec3::up());
    EXPECT_FLOAT_EQ(depth, 0.75f);
    // A character capsule standing exactly inside a vertical pole: pushed sideways, not up.
    ASSERT_TRUE(
        computePenetration(cap({0, 0, 0}, {0, 2, 0}, 0.5f), cap({0, -1, 0}, {0, 3, 0}, 0.2f), dir, depth));
    // The cores share a line, so any sideways direction is equally short. The test pins only that
    // the push is level and of unit length; the depth is 0.5 + 0.2.
    EXPECT_NEAR(dir.y, 0.f, 1e-6f);
    EXPECT_NEAR(length(dir), 1.f, 1e-5f);
    EXPECT_FLOAT_EQ(depth, 0.7f);
}

// ---- Ray casts -------------------------------------------------------------------------------

struct RayCase {
    const char* name;
    WorldShape shape;
    // The direction need not have unit length. The row with (0, 0, 3) still expects 4, so t is a
    // distance in world units and not a multiple of dir.
    Vec3 origin, dir;
    float maxDist;
    bool hit;
    float t;
    Vec3 normal;  // not checked when zero
};

TEST(CollisionRaycast, Table) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float s2 = std::sqrt(0.5f);
    const Vec3 one{1, 1, 1};
    // Two rows need a little geometry. The box turned 45 degrees has its front edge at z = 5 -
    // 1.414, and at x = 0.5 the slanted face lies 0.5 further back, hence 5.5 - 1.414. The slanted
    // cap hit meets a unit sphere centred at y = 2 with z = 0.6, so the surface is at y = 2.8 and
    // t = 10 - 2.8 = 7.2. A ray starting inside reports t = 0 and a normal opposite to its
    // direction.
    const std::vector<RayCase> cases = {
        {"sphere head-on", sph({0, 0, 5}, 1), {0, 0, 0}, {0, 0, 1}, 100, true, 4, {0, 0, -1}},
        {"sphere, unnormalised direction", sph({0, 0, 5}, 1), {0, 0, 0}, {0, 0, 3}, 100, true, 4, {0, 0, -1}},
        {"sphere passes beside", sph({0, 0, 5}, 1), {1.5f, 0, 0}, {0, 0, 1}, 100, false, 0, {}},
        {"sphere beyond max distance", sph({0, 0, 5}, 1), {0, 0, 0}, {0, 0, 1}, 3.9f, false, 0, {}},
        {"sphere behind the ray", sph({0, 0, -5}, 1), {0, 0, 0}, {0, 0, 1}, 100, false, 0, {}},
        {"sphere from inside", sph({0, 0, 0}, 1), {0.5f, 0, 0}, {1, 0, 0}, 100, true, 0, {-1, 0, 0}},
        {"box face", box({0, 0, 5}, one), {0.3f, -0.2f, 0}, {0, 0, 1}, 100, true, 4, {0, 0, -1}},
        {"box from the side",
         box({0, 0, 0}, {1, 2, 3}),
         {-10, 1.5f, 2.5f},
         {1, 0, 0},
         100,
         true,
         9,
         {-1, 0, 0}},
        {"box from above, max distance exact",
         box({0, 0, 0}, one),
         {0, 4, 0},
         {0, -1, 0},
         3,
         true,
         3,
         {0, 1, 0}},
        {"box turned 45 degrees, slanted face",
         box({0, 0, 5}, one, {0, 45, 0}),
         {0.5f, 0, 0},
         {0, 0, 1},
         100,
         true,
         5.5f - std::sqrt(2.f),
         {s2, 0, -s2}},
        {"box turned 45 degrees, missed corner",
         box({0, 0, 5}, one, {0, 45, 0}),
         {1.5f, 0, 0},
         {0, 0, 1},
         100,
         false,
         0,
         {}},
        {"box from inside", box({0, 0, 0}, one), {0, 0, 0}, {0, 1, 0}, 100, true, 0, {0, -1, 0}},
        {"box grazing past", box({0, 0, 0}, one), {-5, 1.01f, 0}, {1, 0, 0}, 100, false, 0, {}},
        {"capsule side", cap({0, -1, 5}, {0, 1, 5}, 0.5f), {0, 0, 0}, {0, 0, 1}, 100, true, 4.5f, {0, 0, -1}},
        {"capsule top cap",
         cap({0, -1, 5}, {0, 1, 5}, 0.5f),
         {0, 5, 5},
         {0, -1, 0},
         100,
         true,
         3.5f,
         {0, 1, 0}},
        {"capsule along its axis",
         cap({0, 0, 5}, {0, 0, 7}, 0.5f),
         {0, 0, 0},
         {0, 0, 1},
         100,
         true,
         4.5f,
         {0, 0, -1}},
        {"capsule missed", cap({0, -1, 5}, {0, 1, 5}, 0.5f), {0.6f, 0, 0}, {0, 0, 1}, 100, false, 0, {}},
        {"capsule slanted cap hit",
         cap({0, 0, 0}, {0, 2, 0}, 1),
         {0, 10, 0.6f},
         {0, -1, 0},
         100,
         true,
         7.2f,
         {0, 0.8f, 0.6f}},
        {"capsule from inside",
         cap({0, 0, 0}, {0, 2, 0}, 1),
         {0.5f, 2.5f, 0},
         {1, 0, 0},
         100,
         true,
         0,
         {-1, 0, 0}},
        {"zero direction", sph({0, 0, 0}, 1), {0, 0, -5}, {0, 0, 0}, 100, false, 0, {}},
        {"NaN origin", sph({0, 0, 0}, 1), {nan, 0, -5}, {0, 0, 1}, 100, false, 0, {}},
        {"NaN direction", box({0, 0, 0}, one), {0, 0, -5}, {0, nan, 1}, 100, false, 0, {}},
        {"negative max distance", box({0, 0, 0}, one), {0, 0, 0}, {0, 0, 1}, -1, false, 0, {}},
    };
    for (const RayCase& c : cases) {
        SCOPED_TRACE(c.name);
        // No row expects a negative distance, so a reported hit that leaves t unwritten fails the
        // comparison below.
        float t = -1;
        Vec3 n;
        ASSERT_EQ(raycast(c.shape, c.origin, c.dir, c.maxDist, t, &n), c.hit);
        if (!c.hit) continue;
        EXPECT_NEAR(t, c.t, 1e-4f);
        if (c.normal != Vec3{}) {
            EXPECT_LT(distance(n, c.normal), 1e-4f) << text(n);
        }
        float t2 = -1;
        EXPECT_TRUE(raycast(c.shape, c.origin, c.dir, c.maxDist, t2));  // normal is optional
        // Exact equality is intended: asking for the normal must not change the distance.
        EXPECT_EQ(t2, t);
    }
}

// Random rays against a marching reference: the reported hit point is on the surface, nothing
// along the ray before it is inside the shape, and a miss means no sampled point is inside.
TEST(CollisionRaycast, AgreesWithMarchingOnRandomRays) {
    Rng rng(7);
    int hits = 0, misses = 0;
    for (ShapeType type : kTypes) {
        for (int i = 0; i < 300; ++i) {
            WorldShape s = rng.shape(type, 1.f);
            Vec3 origin = rng.vec(-4, 4);
            // Aims near a point inside the shape but up to 1.5 off on each axis, which yields both
            // hits and misses. The next line skips a draw that leaves no direction.
            Vec3 dir = normalize(anyPoint(s) + rng.vec(-1.5f, 1.5f) - origin);
            if (lengthSq(dir) == 0) continue;
            const float maxDist = 12;
            SCOPED_TRACE(std::string(shapeTypeName(type)) + " ray " + std::to_string(i));
            float t;
            Vec3 n;
            bool hit = raycast(s, origin, dir, maxDist, t, &n);
            float hitAt = hit ? t : maxDist;
            const float step = 2e-3f;
            // Samples the ray every 0.002 and stops 0.005 short of the hit, where a slanted
            // approach could already round to zero distance. On a miss, hitAt is the maximum
            // distance, so nearly the whole ray is searched.
            for (float u = 0; u < hitAt - 5e-3f; u += step)
                ASSERT_GT(pointDistance(s, origin + dir * u), 0.f)
                    << "inside at " << u << " before hit " << hitAt;
            if (hit) {
                ++hits;
                Vec3 p = origin + dir * t;
                ASSERT_LT(pointDistance(s, p), 1e-4f);
                // At t = 0 the origin is already inside, so there is no surface point whose normal
                // could be tested.
                if (t > 0) {
                    ASSERT_NEAR(length(n), 1.f, 1e-4f);
                    // A step out along the normal leaves the shape.
                    ASSERT_GT(pointDistance(s, p + n * 1e-2f), 5e-3f);
                    // The normal has to face the incoming ray; the small allowance is for grazing
                    // hits, where the product is close to zero.
                    ASSERT_LT(dot(n, dir), 1e-4f);
                }
            } else {
                ++misses;
            }
        }
    }
    EXPECT_GT(hits, 200);
    EXPECT_GT(misses, 100);
}

// ---- Bounds and world shapes -----------------------------------------------------------------

TEST(CollisionShapes, AabbIsTightAroundRandomShapes) {
    Rng rng(5);
    const Vec3 dirs[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (ShapeType type : kTypes) {
        for (int i = 0; i < 200; ++i) {
            WorldShape s = rng.shape(type, 10.f);
            Aabb b = computeAabb(s);
            SCOPED_TRACE(std::string(shapeTypeName(type)) + " " + std::to_string(i));
            // The support point along an axis is where the tight bound must lie, so bounds that
            // are too large fail as surely as bounds that cut the shape.
            EXPECT_NEAR(b.max.x, support(s, dirs[0]).x, 1e-4f);
            EXPECT_NEAR(b.min.x, support(s, dirs[1]).x, 1e-4f);
            EXPECT_NEAR(b.max.y, support(s, dirs[2]).y, 1e-4f);
            EXPECT_NEAR(b.min.y, support(s, dirs[3]).y, 1e-4f);
            EXPECT_NEAR(b.max.z, support(s, dirs[4]).z, 1e-4f);
            EXPECT_NEAR(b.min.z, support(s, dirs[5]).z, 1e-4f);
        }
    }
}

struct WorldShapeCase {
    const char* name;
    LocalShape local;
    Vec3 pos;
    Quat rot;
    Vec3 scale;
    WorldShape expected;
};

void expectSameShape(const WorldShape& got, const WorldShape& want) {
    // A fatal assertion returns only from this helper. That is enough to keep the switch from
    // comparing members of the wrong type, and the caller goes on with its next row.
    ASSERT_EQ(got.type, want.type);
    const float eps = 1e-4f;
    switch (want.type) {
        case ShapeType::Sphere:
            EXPECT_LT(distance(got.sphere.center, want.sphere.center), eps) << text(got.sphere.center);
            EXPECT_NEAR(got.sphere.radius, want.sphere.radius, eps);
            break;
        case ShapeType::Box: {
            EXPECT_LT(distance(got.box.center, want.box.center), eps) << text(got.box.center);
            EXPECT_LT(distance(got.box.halfExtents, want.box.halfExtents), eps) << text(got.box.halfExtents);
            // Same orientation: the quaternions may differ in sign.
            const Quat& a = got.box.rotation;
            const Quat& b = want.box.rotation;
            // For unit quaternions this product is the cosine of half the angle between the two
            // rotations. The tolerance of 1e-4 therefore lets through a difference of about 1.6
            // degrees, far looser than it is for lengths.
            EXPECT_NEAR(std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w), 1.f, eps);
            break;
        }
        case ShapeType::Capsule:
            EXPECT_LT(distance(got.capsule.a, want.capsule.a), eps) << text(got.capsule.a);
            EXPECT_LT(distance(got.capsule.b, want.capsule.b), eps) << text(got.capsule.b);
            EXPECT_NEAR(got.capsule.radius, want.capsule.radius, eps);
            break;
        case ShapeType::HeightField:
            EXPECT_EQ(got.field, want.field);
            break;
    }
}

TEST(CollisionShapes, MakeWorldShapeAppliesTransform) {
    const Quat yaw90 = Quat::axisAngle({0, 1, 0}, kPi / 2);  // turns +z into +x
    const Quat q = Quat::euler({10, 20, 30});
    // The capsule rows show the rules. Along y with scale 2, the height becomes 6 and the radius
    // 1, so the core reaches 3 - 1 = 2 each way from the centre at y = 2: from 0 to 4. The radius
    // takes the larger factor across the axis, so the squashed capsule gets 0.5 * 3 = 1.5, which
    // uses up its whole half height and leaves a core of length 0. A negative factor mirrors the
    // offset but never makes a size negative.
    const std::vector<WorldShapeCase> cases = {
        {"sphere offset, uniform scale",
         LocalShape::sphere({0, 1, 0}, 0.5f),
         {3, 0, 0},
         {},
         {2, 2, 2},
         sph({3, 2, 0}, 1)},
        {"sphere takes largest factor, mirrored offset",
         LocalShape::sphere({0, 1, 0}, 0.5f),
         {0, 0, 0},
         {},
         {1, -3, 2},
         sph({0, -3, 0}, 1.5f)},
        {"sphere offset turned with the object",
         LocalShape::sphere({0, 0, 2}, 1),
         {1, 1, 1},
         yaw90,
         {1, 1, 1},
         sph({3, 1, 1}, 1)},
        {"box size is full extent, negative scale mirrors",
         LocalShape::box({1, 0, 0}, {2, 4, 6}),
         {0, 0, 0},
         q,
         {-1, 0.5f, 2},
         WorldShape::makeBox(q.rotate({-1, 0, 0}), {1, 1, 6}, q)},
        {"box rotation is normalised",
         LocalShape::box({0, 0, 0}, {1, 1, 1}),
         {0, 0, 0},
         {0, 0, 0, 3},
         {1, 1, 1},
         box({0, 0, 0}, {0.5f, 0.5f, 0.5f})},
        {"capsule along y",
         LocalShape::capsule({0, 1, 0}, 0.5f, 3, 1),
         {10, 0, 0},
         {},
         {2, 2, 2},
         cap({10, 0, 0}, {10, 4, 0}, 1)},
        {"capsule along x squashed into a sphere",
         LocalShape::capsule({0, 0, 0}, 0.5f, 3, 0),
         {0, 0, 0},
         {},
         {1, 3, 2},
         cap({0, 0, 0}, {0, 0, 0}, 1.5f)},
        {"capsule along z, turned onto x",
         LocalShape::capsule({0, 0, 1}, 0.5f, 2, 2),
         {0, 0, 0},
         yaw90,
         {1, 1, 1},
         cap({0.5f, 0, 0}, {1.5f, 0, 0}, 0.5f)},
        {"capsule along z, stretched",
         LocalShape::capsule({0, 0, 0}, 0.5f, 2, 2),
         {0, 0, 0},
         {},
         {1, 1, -4},
         cap({0, 0, -3.5f}, {0, 0, 3.5f}, 0.5f)},
    };
    for (const WorldShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectSameShape(makeWorldShape(c.local, c.pos, c.rot, c.scale), c.expected);
    }
}

TEST(CollisionShapes, MakeWorldShapeRejectsBadInput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Bad {
        LocalShape local;
        Vec3 pos;
        Quat rot;
        Vec3 scale;
        // A piece of text the exception must contain, so that the message leads to the faulty
        // value and not just to some failure.
        const char* mentions;
    };
    const Vec3 one{1, 1, 1};
    // The table is built outside the try block, so the shape factories have to accept these
    // values; it is the conversion to a world shape that refuses them. Directions 3 and -1 lie
    // just outside the valid axes 0 to 2.
    const std::vector<Bad> cases = {
        {LocalShape::capsule({}, 0.5f, 2, 3), {}, {}, one, "direction"},
        {LocalShape::capsule({}, 0.5f, 2, -1), {}, {}, one, "direction"},
        {LocalShape::capsule({}, 0.5f, -2, 1), {}, {}, one, "capsule height"},
        {LocalShape::sphere({}, -1), {}, {}, one, "sphere radius"},
        {LocalShape::sphere({}, nan), {}, {}, one, "sphere radius"},
        {LocalShape::box({}, {1, nan, 1}), {}, {}, one, "box size"},
        {LocalShape::box({}, {1, -1, 1}), {}, {}, one, "box size"},
        {LocalShape::box({nan, 0, 0}, one), {}, {}, one, "center"},
        {LocalShape::box({}, one), {inf, 0, 0}, {}, one, "position"},
        {LocalShape::box({}, one), {}, {}, {1, inf, 1}, "scale"},
        {LocalShape::box({}, one), {}, {0, 0, 0, 0}, one, "rotation"},
        {LocalShape::box({}, one), {}, {nan, 0, 0, 1}, one, "rotation"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.mentions);
        try {
            makeWorldShape(c.local, c.pos, c.rot, c.scale);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
    }
}

// ---- Broadphase ------------------------------------------------------------------------------

bool layersOk(const Broadphase& bp, const BroadphaseProxy& a, const BroadphaseProxy& b) {
    return bp.layersCollide(a.layer, b.layer);
}

std::vector<ProxyPair> bruteForce(const Broadphase& bp, const std::vector<BroadphaseProxy>& ps) {
    std::vector<ProxyPair> out;
    for (std::size_t i = 0; i < ps.size(); ++i)
        for (std::size_t j = i + 1; j < ps.size(); ++j) {
            const auto &a = ps[i], &b = ps[j];
            // A static proxy still pairs with a moving one; only a pair of two statics is dropped.
            // The bounds test comes after these cheaper rejections.
            if (!a.enabled || !b.enabled || (a.isStatic && b.isStatic) || !layersOk(bp, a, b)) continue;
            if (!a.bounds.overlaps(b.bounds)) continue;
            ProxyPair p;
            p.ids = makePairKey(a.id, b.id);
            // The indices follow the ids, not the list order: if the proxy at index 0 has id 24
            // and the one at index 1 has id 3, the pair is (3, 24) with indexA = 1 and indexB = 0.
            p.indexA = static_cast<std::uint32_t>(a.id < b.id ? i : j);
            p.indexB = static_cast<std::uint32_t>(a.id < b.id ? j : i);
            out.push_back(p);
        }
    // Sorting by ids puts the reference in the order that the broadphase output must have, since
    // the comparison goes entry by entry.
    std::sort(out.begin(), out.end(), [](const ProxyPair& x, const ProxyPair& y) { return x.ids < y.ids; });
    return out;
}

void expectSamePairs(const std::vector<ProxyPair>& got, const std::vector<ProxyPair>& want) {
    // Fatal, because the loop indexes both lists by the length of the first.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        ASSERT_EQ(got[k].ids, want[k].ids) << "pair " << k;
        ASSERT_EQ(got[k].indexA, want[k].indexA) << "pair " << k;
        ASSERT_EQ(got[k].indexB, want[k].indexB) << "pair " << k;
    }
}

// Bounds on a half-unit grid so that many boxes share faces exactly (touching counts).
Aabb randomBounds(Rng& rng, float spread) {
    // Rounds to the nearest half: 1.3 becomes 2.6, then 3, then 1.5. Halves of this size are exact
    // in a float, so shared faces really are equal after c - h and c + h. Half extents may come
    // out as 0, which gives flat boxes and points.
    auto snap = [](float v) { return std::round(v * 2) / 2; };
    Vec3 c{snap(rng.uniform(-spread, spread)), snap(rng.uniform(-2, 2)), snap(rng.uniform(-spread, spread))};
    Vec3 h{snap(rng.uniform(0, 3)), snap(rng.uniform(0, 2)), snap(rng.uniform(0, 3))};
    if (rng.integer(0, 40) == 0) h = {spread, 0.5f, spread};  // the occasional ground plate
    return {c - h, c + h};
}

TEST(BroadphaseRandom, MatchesBruteForceAcrossSteps) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Rng rng(seed);
        // One object serves all 14 steps, so anything it remembers from a step is put to the test
        // in the next. The list of found pairs is reused as well, so each call must replace its
        // contents and not append to them.
        Broadphase bp;
        bp.setLayersCollide(1, 2, false);
        bp.setLayersCollide(3, 3, false);
        std::vector<BroadphaseProxy> ps(250);
        std::vector<std::uint32_t> ids(ps.size());
        // The ids are distinct, have gaps and are then shuffled, so neither the index nor the
        // order in the list can stand in for the id.
        for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<std::uint32_t>(i * 7 + 3);
        std::shuffle(ids.begin(), ids.end(), rng.gen);
        for (std::size_t i = 0; i < ps.size(); ++i) {
            ps[i].id = ids[i];
            ps[i].bounds = randomBounds(rng, 40);
            ps[i].layer = static_cast<std::uint32_t>(rng.integer(0, 3));
            // Six of ten values make a static, and on the next line nine of ten make an enabled
            // proxy.
            ps[i].isStatic = rng.integer(0, 9) < 6;
            ps[i].enabled = rng.integer(0, 9) > 0;
        }
        std::vector<ProxyPair> got;
        // Moves `count` statics from the `from`-th on (one of them is switched as well).
        auto moveStatics = [&](std::size_t from, std::size_t count) {
            for (std::size_t i = 0, moved = 0; i < ps.size() && moved < count; ++i) {
                if (!ps[i].isStatic || i < from) continue;
                const Vec3 d = rng.vec(-4, 4);
                ps[i].bounds = {ps[i].bounds.min + d, ps[i].bounds.max + d};
                if (moved++ == 0) ps[i].enabled = !ps[i].enabled;
            }
        };
        for (int step = 0; step < 14; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            if (step == 8 || step == 10) {
                // The starting index is 40 at step 8 and 50 at step 10, so different statics tend
                // to move while most of the static side stays as it was.
                moveStatics(static_cast<std::size_t>(step) * 5, 3);  // a few statics move
            } else if (step == 12) {
                moveStatics(0, 40);  // many statics move
            } else if (step == 4) {
                std::shuffle(ps.begin(), ps.end(), rng.gen);  // same count, order lost
            } else if (step == 5) {
                for (std::size_t i = 0; i < ps.size(); i += 9)
                    ps[i].isStatic = !ps[i].isStatic;  // kinds change
            } else if (step == 6) {
                // From here on there are 200 proxies; the pairs of the removed ones must
                // disappear, and no result may point past the new end.
                ps.resize(200);  // proxies removed
            } else if (step > 0) {
                for (auto& p : ps) {  // half the dynamic proxies wander, some toggle, the rest stand
                    if (p.isStatic || rng.integer(0, 1) == 0) continue;
                    Vec3 d = rng.vec(-1.5f, 1.5f);
                    p.bounds = {p.bounds.min + d, p.bounds.max + d};
                    if (rng.integer(0, 9) == 0) p.enabled = !p.enabled;
                }
                if (step == 2)  // standing movers change layers
                    for (std::size_t i = 0; i < ps.size(); i += 3)
                        if (!ps[i].isStatic) ps[i].layer = (ps[i].layer + 1) % 4;
                // A change to the layer matrix has to take effect at once, even though this step
                // also tells the broadphase that its statics are unchanged.
                if (step == 3) bp.setLayersCollide(0, 1, false);  // and then the layer matrix
            }
            // Only moving proxies changed in steps 1..3 and the odd steps from 7: the static side may be
            // taken as it stood.
            const bool staticsKept = (step >= 1 && step <= 3) || (step >= 7 && step % 2 == 1);
            bp.findPairs(ps, got, staticsKept);
            expectSamePairs(got, bruteForce(bp, ps));
        }
        EXPECT_FALSE(got.empty());
    }
}

TEST(BroadphaseRandom, SweepAxisFollowsTheLevelLayout) {
    // A long corridor along z: sweeping along z keeps the candidate runs short.
    Broadphase bp;
    std::vector<BroadphaseProxy> ps;
    for (std::uint32_t i = 0; i < 100; ++i) {
        // The centres span 2 units along x and 198 along z, so z is the expected axis, number 2.
        // The cubes have sides of 1 and stand 2 apart along z, so the reference finds no overlaps.
        Vec3 c{float(i % 3), 0, float(i) * 2};
        ps.push_back({i, {c - Vec3{0.5f, 0.5f, 0.5f}, c + Vec3{0.5f, 0.5f, 0.5f}}, 0, true, false});
    }
    std::vector<ProxyPair> got;
    bp.findPairs(ps, got);
    EXPECT_EQ(bp.sweepAxis(), 2);
    expectSamePairs(got, bruteForce(bp, ps));
}

TEST(BroadphaseRandom, FarFlungStaticsAndMoversOffTheirSpan) {
    // Statics at the ends of a float's range (one coarse cell), then a tight cluster with movers
    // beside it, across it and far outside it: the pairs are still every overlap.
    const float big = 3e38f;
    auto box = [](float x, float z, float h) { return Aabb{{x - h, -1, z - h}, {x + h, 1, z + h}}; };
    for (const bool farFlung : {true, false}) {
        SCOPED_TRACE(farFlung ? "far-flung" : "clustered");
        std::vector<BroadphaseProxy> ps;
        std::uint32_t id = 1;
        if (farFlung) {
            ps.push_back({id++, box(-big, -big, 1), 0, true, true});
            ps.push_back({id++, box(big, big, 1), 0, true, true});
        }
        for (int i = 0; i < 40; ++i)
            ps.push_back({id++, box(float(i % 8), float(i / 8), 0.4f), 0, true, true});
        ps.push_back({id++, box(3.5f, 2, 0.6f), 0, true, false});        // inside the cluster
        ps.push_back({id++, box(3.5f, 2, 20), 0, true, false});          // over all of it
        ps.push_back({id++, box(-50, 2, 1), 0, true, false});            // far outside
        ps.push_back({id++, box(big, big - 1e32f, 1), 0, true, false});  // beside a far static
        Broadphase bp;
        std::vector<ProxyPair> got;
        bp.findPairs(ps, got);
        expectSamePairs(got, bruteForce(bp, ps));
        EXPECT_FALSE(got.empty());
        // Four movers were added last, so this is the first of them, the one inside the cluster.
        // Only a mover changes, which is what allows the next call to pass true for unchanged
        // statics.
        ps[ps.size() - 4].bounds = box(7, 4, 0.5f);  // a mover moves to the cluster's corner
        bp.findPairs(ps, got, true);
        expectSamePairs(got, bruteForce(bp, ps));
    }
}

TEST(BroadphaseInput, RejectsBadProxiesNamingThem) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Bad {
        const char* name;
        BroadphaseProxy proxy;
        const char* mentions;
    };
    const Aabb unit{{0, 0, 0}, {1, 1, 1}};
    const std::vector<Bad> cases = {
        {"NaN bounds", {7, {{0, nan, 0}, {1, 1, 1}}, 0, true, false}, "id 7 (index 1) has invalid bounds"},
        {"inverted bounds", {7, {{0, 2, 0}, {1, 1, 1}}, 0, true, false}, "id 7 (index 1) has invalid bounds"},
        {"infinite bounds",
         {7, {{0, 0, 0}, {1, 1, std::numeric_limits<float>::infinity()}}, 0, true, false},
         "id 7 (index 1) has invalid bounds"},
        {"layer out of range", {7, unit, 32, true, false}, "id 7 (index 1) has layer 32"},
        {"duplicate id", {1, unit, 0, true, false}, "id 1 is used by more than one proxy"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        // The bad proxy stands between two good ones, so the message has to name index 1 and not
        // simply the first entry. In the duplicate row it shares its id with the first proxy.
        std::vector<BroadphaseProxy> ps = {{1, unit, 0, true, false}, c.proxy, {9, unit, 0, true, false}};
        Broadphase bp;
        std::vector<ProxyPair> out;
        try {
            bp.findPairs(ps, out);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
        // A refused call must not leave part of a result behind.
        EXPECT_TRUE(out.empty());
        // Disabled, the same proxy is ignored entirely.
        ps[1].enabled = false;
        // The same broadphase is used again after the exception and must work normally. Checks on
        // bounds, layer and duplicate ids do not apply to a disabled proxy, so only 1 and 9 are
        // left to pair.
        bp.findPairs(ps, out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].ids, (PairKey{1, 9}));
    }
    Broadphase bp;
    EXPECT_THROW(bp.setLayersCollide(0, 32, false), std::invalid_argument);
    // Set for (4, 9) and asked for (9, 4): the matrix is symmetric, and the other combinations of
    // a layer are untouched. Layers run from 0 to 31.
    bp.setLayersCollide(4, 9, false);
    EXPECT_FALSE(bp.layersCollide(9, 4));
    EXPECT_TRUE(bp.layersCollide(4, 4));
}

// The whole step against brute force: every enabled, layer-compatible, non-static pair whose exact
// shapes overlap, and nothing else.
TEST(BroadphasePipeline, MatchesBruteForceNarrowphase) {
    Rng rng(77);
    std::vector<Collider> cs;
    for (std::uint32_t i = 0; i < 300; ++i) {
        Collider c;
        // Ids fall from 1000 to 103 as the index rises, so the lower id of a pair is always the
        // later entry and swapped indices would show up below.
        c.id = 1000 - i * 3;
        c.shape = rng.shape(kTypes[i % 3], 8.f);
        c.layer = i % 5;
        c.isStatic = i % 4 != 0;
        c.enabled = i % 11 != 0;
        cs.push_back(c);
    }
    CollisionPipeline pipeline;
    pipeline.broadphase().setLayersCollide(2, 4, false);
    pipeline.step(cs);

    std::vector<PairKey> want;
    for (std::size_t i = 0; i < cs.size(); ++i)
        for (std::size_t j = i + 1; j < cs.size(); ++j) {
            const Collider &a = cs[i], &b = cs[j];
            if (!a.enabled || !b.enabled || (a.isStatic && b.isStatic)) continue;
            if (!pipeline.broadphase().layersCollide(a.layer, b.layer)) continue;
            // Uses the exact shape test on every allowed pair without looking at bounds, so a pair
            // lost by the broadphase is noticed as well as one wrongly kept.
            if (overlaps(a.shape, b.shape)) want.push_back(makePairKey(a.id, b.id));
        }
    std::sort(want.begin(), want.end());
    ASSERT_GT(want.size(), 20u);
    const auto& got = pipeline.overlappingPairs();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].ids, want[k]);
        // The indices must point into the caller's list, with indexA belonging to the lower id.
        EXPECT_EQ(cs[got[k].indexA].id, want[k].a);
        EXPECT_EQ(cs[got[k].indexB].id, want[k].b);
    }
    // First step: everything is an enter.
    ASSERT_EQ(pipeline.events().size(), want.size());
    for (const ContactEvent& e : pipeline.events()) EXPECT_EQ(e.phase, ContactPhase::Enter);
}

// The filter with a memory gives what the plain filter gives, step after step, while shapes move
// (with a new revision), stand still, trade places in the list or leave it; it tests exactly the
// pairs that have a side with a new revision or that were no candidates in the previous step.
TEST(BroadphasePipeline, OverlapFilterMatchesThePlainFilterAcrossSteps) {
    Rng rng(91);
    std::vector<Collider> cs;
    for (std::uint32_t i = 0; i < 120; ++i) {
        Collider c;
        c.id = i + 1;
        c.shape = rng.shape(kTypes[i % 3], 6.f);
        c.isStatic = i % 3 != 0;
        cs.push_back(c);
    }
    Broadphase bp;
    // Lives through all the steps, because its memory of earlier verdicts is what is being tested.
    OverlapFilter filter;
    std::vector<PairKey> previous;
    std::uint64_t candidates = 0;
    for (int step = 0; step < 40; ++step) {
        SCOPED_TRACE(step);
        std::vector<std::uint32_t> moved;
        for (Collider& c : cs)
            if (!c.isStatic && rng.integer(0, 3) == 0) {  // a quarter of the movers move
                c.shape = rng.shape(c.shape.type, 6.f);
                // The revision tells the filter that the shape is new. Changing a shape without
                // raising it would let an old verdict be reused.
                ++c.revision;
                moved.push_back(c.id);
            }
        // Neither collider gets a new revision here, and the expected count below does not rise
        // for the swap, so remembered verdicts have to be found by id and not by index.
        if (step % 10 == 9) std::swap(cs[5], cs[17]);  // the same shapes at other indices
        if (step == 25) cs.erase(cs.begin() + 30);     // one leaves for good
        std::vector<BroadphaseProxy> ps;
        for (const Collider& c : cs) ps.push_back({c.id, computeAabb(c.shape), 0, true, c.isStatic});
        std::vector<ProxyPair> plain;
        bp.findPairs(ps, plain);
        std::vector<ProxyPair> kept = plain;
        std::uint64_t due = 0;
        std::vector<PairKey> now;
        for (const ProxyPair& p : plain) {
            auto in = [](const auto& v, const auto& x) {
                return std::find(v.begin(), v.end(), x) != v.end();
            };
            // A pair is due for a test if it was not a candidate in the previous step or if either
            // side moved. Candidates are pairs whose bounds overlap, so a remembered "apart" must
            // spare a test just as a remembered "overlapping" does.
            if (!in(previous, p.ids) || in(moved, p.ids.a) || in(moved, p.ids.b)) ++due;
            now.push_back(p.ids);
        }
        previous = now;
        // Counted before the plain filter shrinks the list in place; afterwards it would hold only
        // the real overlaps.
        candidates += plain.size();
        const std::uint64_t before = filter.tests();
        filterOverlapping(cs, plain);
        filter.filter(cs, kept);
        expectSamePairs(kept, plain);
        // tests() is a running total, so the difference gives this step's work. Too many tests
        // means the memory is not used, and too few means a stale verdict was kept.
        EXPECT_EQ(filter.tests() - before, due);
        ASSERT_FALSE(kept.empty());
    }
    EXPECT_LT(filter.tests(), candidates / 2);
}

// ---- Contact tracker -------------------------------------------------------------------------

using Phase = ContactPhase;
constexpr ContactEvent ev(std::uint32_t a, std::uint32_t b, Phase p) { return {{a, b}, p}; }

TEST(ContactTrackerEvents, EnterStayExitSequence) {
    struct Step {
        std::vector<PairKey> pairs;
        std::vector<ContactEvent> events;
    };
    // Events come in pair order, with exits mixed in and not gathered at the end: in the fourth
    // step the exit of (1, 2) stands between two other pairs. The pair (3, 4) left in the second
    // step, so its return there is an enter. An exit is given once, which is why the last step is
    // empty.
    const std::vector<Step> steps = {
        {{{1, 2}, {3, 4}}, {ev(1, 2, Phase::Enter), ev(3, 4, Phase::Enter)}},
        {{{1, 2}, {2, 5}}, {ev(1, 2, Phase::Stay), ev(2, 5, Phase::Enter), ev(3, 4, Phase::Exit)}},
        {{{1, 2}, {2, 5}}, {ev(1, 2, Phase::Stay), ev(2, 5, Phase::Stay)}},
        {{{0, 9}, {2, 5}, {3, 4}},
         {ev(0, 9, Phase::Enter), ev(1, 2, Phase::Exit), ev(2, 5, Phase::Stay), ev(3, 4, Phase::Enter)}},
        {{}, {ev(0, 9, Phase::Exit), ev(2, 5, Phase::Exit), ev(3, 4, Phase::Exit)}},
        {{}, {}},
    };
    ContactTracker tracker;
    for (std::size_t s = 0; s < steps.size(); ++s) {
        SCOPED_TRACE("step " + std::to_string(s));
        tracker.update(std::span<const PairKey>(steps[s].pairs));
        EXPECT_EQ(tracker.events(), steps[s].events);
        EXPECT_EQ(tracker.contacts(), steps[s].pairs);
    }
}

TEST(ContactTrackerEvents, ForgetDropsPairsWithoutExit) {
    ContactTracker tracker;
    std::vector<PairKey> pairs = {{1, 2}, {1, 3}, {2, 3}, {3, 7}};
    tracker.update(std::span<const PairKey>(pairs));
    // Forgetting an id drops every pair that has it on either side: (1, 3), (2, 3) and (3, 7) go,
    // and (1, 2) stays.
    tracker.forget(3);
    // Events already handed out are left alone; only the memory of pairs changes.
    EXPECT_EQ(tracker.events().size(), 4u);
    EXPECT_EQ(tracker.contacts(), (std::vector<PairKey>{{1, 2}}));

    // 3 is gone (destroyed or switched off): no exits for (1,3), (2,3), (3,7).
    pairs = {{1, 2}};
    tracker.update(std::span<const PairKey>(pairs));
    EXPECT_EQ(tracker.events(), (std::vector<ContactEvent>{ev(1, 2, Phase::Stay)}));

    // Forgotten while still overlapping (switched back on): its pairs enter afresh.
    tracker.forget(2);
    pairs = {{1, 2}, {2, 3}};
    tracker.update(std::span<const PairKey>(pairs));
    EXPECT_EQ(tracker.events(), (std::vector<ContactEvent>{ev(1, 2, Phase::Enter), ev(2, 3, Phase::Enter)}));

    tracker.forget(99);  // unknown id: nothing happens
    // Unlike forget, clear also empties the events already handed out. The empty update that
    // follows yields no exits, because no pair is remembered any more.
    tracker.clear();
    EXPECT_TRUE(tracker.events().empty());
    pairs.clear();
    tracker.update(std::span<const PairKey>(pairs));
    EXPECT_TRUE(tracker.events().empty());
}

TEST(ContactTrackerEvents, RejectsUnsortedInputAndKeepsState) {
    ContactTracker tracker;
    std::vector<PairKey> good = {{1, 2}, {3, 4}};
    tracker.update(std::span<const PairKey>(good));
    const std::vector<std::vector<PairKey>> bad = {
        {{3, 4}, {1, 2}},  // descending
        {{1, 2}, {1, 2}},  // duplicate
        {{2, 1}},          // higher id first
        {{5, 5}},          // self pair
    };
    for (const auto& b : bad) {
        // Input must be strictly ascending, with the lower id first in each pair. A refused list
        // has to be rejected before the stored contacts change.
        EXPECT_THROW(tracker.update(std::span<const PairKey>(b)), std::invalid_argument);
        EXPECT_EQ(tracker.contacts(), good);
    }
    tracker.update(std::span<const PairKey>(good));
    // Stay, and not Enter, proves that the contacts from before the refused updates are still
    // remembered.
    EXPECT_EQ(tracker.events(), (std::vector<ContactEvent>{ev(1, 2, Phase::Stay), ev(3, 4, Phase::Stay)}));
}

// End to end: a sphere rolls along x through a trigger box, then a second one is switched off
// while inside it.
TEST(ContactTrackerEvents, PipelineEventsForMovingSphere) {
    std::vector<Collider> cs(4);
    cs[0] = {10, box({0, 0, 0}, {1, 1, 1}), 0, true, true};
    cs[1] = {20, sph({-3, 0, 0}, 0.5f), 0, true, false};
    cs[2] = {5, sph({0, 0.5f, 0}, 0.25f), 0, true, false};
    // Static neighbour overlapping the box: static pairs never report.
    cs[3] = {30, box({1.5f, 0, 0}, {1, 1, 1}), 0, true, true};
    CollisionPipeline pipeline;
    std::vector<std::vector<ContactEvent>> log;
    for (int step = 0; step <= 6; ++step) {
        // The sphere moves one unit per step and has a radius of 0.5. At x = 0 its edge is exactly
        // on the face of box 30 at 0.5, and at x = 3 on the face at 2.5; touching counts, so the
        // first gives an enter and the second a stay. It leaves box 10 at x = 2, where its edge is
        // at 1.5.
        cs[1].shape.sphere.center.x = -3.f + float(step);
        if (step == 3) {
            // This has to come before the step: a remembered pair that goes missing is reported as
            // an exit, and (5, 10) would be one. Being disabled also keeps collider 5 from pairing
            // with sphere 20, which passes over it at x = 0.
            pipeline.forget(cs[2].id);  // switched off: no exit
            cs[2].enabled = false;
        }
        // Stores a copy of each step's events, so the log stays valid when the pipeline moves on
        // to the next step.
        log.push_back(pipeline.step(cs));
    }
    // Sphere 20 at x = -3, -2, -1, 0, 1, 2, 3 against box 10 ([-1, 1]) and box 30 ([0.5, 2.5]).
    const std::vector<std::vector<ContactEvent>> want = {
        {ev(5, 10, Phase::Enter)},
        {ev(5, 10, Phase::Stay)},
        {ev(5, 10, Phase::Stay), ev(10, 20, Phase::Enter)},
        {ev(10, 20, Phase::Stay), ev(20, 30, Phase::Enter)},
        {ev(10, 20, Phase::Stay), ev(20, 30, Phase::Stay)},
        {ev(10, 20, Phase::Exit), ev(20, 30, Phase::Stay)},
        {ev(20, 30, Phase::Stay)},
    };
    ASSERT_EQ(log.size(), want.size());
    for (std::size_t s = 0; s < want.size(); ++s) EXPECT_EQ(log[s], want[s]) << "step " << s;
}

}  // namespace
}  // namespace canopy::physics
