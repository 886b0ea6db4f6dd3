/*
 * Places local shapes in the world, then answers three questions about them: whether two touch,
 * which way and how far one must move to come free, and where a ray first enters. makeWorldShape
 * checks the input and normalises the rotation, and the later queries rely on that without
 * checking again. Spheres and capsules are handled as a point or segment core with a radius, so
 * most of their tests come down to the closest distance between cores; against a box this is done
 * in the box's own space. Box pairs use separating axes, and height fields are handed to their own
 * functions. No state is kept between calls.
 */
#include "platform/physics/collision.hpp"

#include "platform/physics/height_field.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace canopy::physics {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// Squared distances below this are treated as "the points coincide" when a direction is needed.
constexpr float kCoincideSq = 1e-12f;

bool finite(float v) { return std::isfinite(v); }
bool finite(Vec3 v) { return finite(v.x) && finite(v.y) && finite(v.z); }

float get(Vec3 v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
Vec3 unitAxis(int i) { return i == 0 ? Vec3{1, 0, 0} : (i == 1 ? Vec3{0, 1, 0} : Vec3{0, 0, 1}); }
Vec3 absv(Vec3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }
Vec3 minv(Vec3 a, Vec3 b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)}; }
Vec3 maxv(Vec3 a, Vec3 b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }
Vec3 clampv(Vec3 v, Vec3 lo, Vec3 hi) {
    return {std::clamp(v.x, lo.x, hi.x), std::clamp(v.y, lo.y, hi.y), std::clamp(v.z, lo.z, hi.z)};
}

struct Axes {
    Vec3 u[3];
};
// Columns of the rotation matrix of unit quaternion q: the box's local x, y and z in world space.
Axes axesOf(Quat q) {
    // The formula holds for a unit q only; another length would stretch or shrink the axes. A
    // quarter turn about y, q = (0, 0.7071, 0, 0.7071), has yy = wy = 0.5, so local x becomes (0,
    // 0, -1) and local z becomes (1, 0, 0).
    float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    return {{{1 - 2 * (yy + zz), 2 * (xy + wz), 2 * (xz - wy)},
             {2 * (xy - wz), 1 - 2 * (xx + zz), 2 * (yz + wx)},
             {2 * (xz + wy), 2 * (yz - wx), 1 - 2 * (xx + yy)}}};
}

// The conjugate undoes the rotation only because it is a unit quaternion. Lengths survive the
// change of space, so a world radius can be compared with box-space distances as it is.
Vec3 toBoxLocal(const Box& box, Vec3 p) { return box.rotation.conjugate().rotate(p - box.center); }
// A direction is turned but not moved, so the box centre stays out of it.
Vec3 fromBoxLocalDir(const Box& box, Vec3 d) { return box.rotation.rotate(d); }

Vec3 closestPointOnSegment(Vec3 a, Vec3 b, Vec3 p) {
    Vec3 ab = b - a;
    float len2 = lengthSq(ab);
    // Both ends coincide: there is no line to project on, and the division below would be by zero.
    if (len2 <= 0) return a;
    // The clamp holds the answer between the ends. With a at x = 0, b at x = 4 and p at x = 5, t
    // is 20 / 16, clamped to 1, which gives b.
    float t = std::clamp(dot(p - a, ab) / len2, 0.f, 1.f);
    return a + ab * t;
}

// A unit vector perpendicular to `axis`, as close to +y as possible; +y for a zero axis. Used
// when two shapes' cores coincide and any push-out direction is as good as another.
Vec3 fallbackPerpendicular(Vec3 axis) {
    float len2 = lengthSq(axis);
    if (len2 < kCoincideSq) return Vec3::up();
    Vec3 n = axis / std::sqrt(len2);
    // Takes out of +y its part along the axis. For n = (0.6, 0.8, 0) this leaves (-0.48, 0.36, 0),
    // which normalises to (-0.8, 0.6, 0).
    Vec3 p = Vec3::up() - n * n.y;
    // A nearly vertical axis leaves almost nothing of +y to normalise, so +x is used in its place.
    if (lengthSq(p) < 1e-6f) p = Vec3::right() - n * n.x;
    return normalize(p);
}

// Closest approach between the segment p0 + s*d (s in [0,1]) and the box [-h, h], both in box
// space. The squared distance is a convex, piecewise quadratic function of s whose pieces change
// only where the segment crosses a slab plane, so minimising each piece exactly gives the exact
// minimum. Returns the squared distance, the segment parameter and the closest box point.
// With `enough`, the pieces are looked at in order only until one comes within it: the answer is
// then that piece's (<= enough, not always the minimum); without, it is the minimum.
float segmentBoxLocal(Vec3 p0, Vec3 d, Vec3 h, float& sOut, Vec3& boxPoint, float enough = -1.f) {
    // Room for both ends of the segment and two plane crossings on each of three axes.
    float ts[8];
    int n = 0;
    ts[n++] = 0.f;
    for (int i = 0; i < 3; ++i) {
        float di = get(d, i);
        // The segment runs along this pair of planes and does not cross them; dividing by di would
        // give huge or undefined parameters.
        if (std::fabs(di) < 1e-12f) continue;
        float pi = get(p0, i), hi = get(h, i);
        for (float bound : {-hi, hi}) {
            float t = (bound - pi) / di;
            // Crossings at or beyond an end are dropped, since 0 and 1 are already in the list.
            if (t > 0.f && t < 1.f) ts[n++] = t;
        }
    }
    ts[n++] = 1.f;
    for (int i = 1; i < n; ++i)  // at most 8 values
        for (int j = i; j > 0 && ts[j] < ts[j - 1]; --j) std::swap(ts[j], ts[j - 1]);

    float best = kInf;
    float bestS = 0;
    for (int k = 0; k + 1 < n; ++k) {
        float t0 = ts[k], t1 = ts[k + 1];
        // No plane is crossed inside a piece, so its midpoint tells for the whole piece which side
        // of each slab it lies on.
        float mid = 0.5f * (t0 + t1);
        float num = 0, den = 0;
        for (int i = 0; i < 3; ++i) {
            float pi = get(p0, i), di = get(d, i), hi = get(h, i);
            float x = pi + mid * di;
            float bound;
            if (x > hi)
                bound = hi;
            else if (x < -hi)
                bound = -hi;
            else
                continue;
            // Only the axes on which the piece is outside the box add to the distance. Setting the
            // derivative of the summed (pi + s * di - bound)^2 to zero gives s = -num / den. For
            // p0 = (-3, 2, 0), d = (6, 0, 0) and h = (1, 1, 1), the first piece is [0, 1/3] with
            // num = -12 and den = 36, so s = 1/3 and the squared distance is 1.
            num += di * (pi - bound);
            den += di * di;
        }
        // A zero den means that the distance does not change along this piece, so its start serves
        // as well as any other point. The clamp keeps s in the range for which the chosen bounds
        // hold.
        float s = den > 0 ? std::clamp(-num / den, t0, t1) : t0;
        Vec3 q = p0 + d * s;
        float dist2 = lengthSq(q - clampv(q, -h, h));
        // The strict comparison keeps the earliest piece on a tie.
        if (dist2 < best) {
            best = dist2;
            bestS = s;
            // The default of -1 is below any squared distance, so without a given limit the search
            // runs through every piece.
            if (best <= enough) break;
        }
    }
    sOut = bestS;
    Vec3 q = p0 + d * bestS;
    boxPoint = clampv(q, -h, h);
    return best;
}

// Push-out of a sphere-swept segment whose core already touches the box, all in box space: the
// smallest translation over the separating-axis candidates (box faces and segment x box edges).
void segmentInsideBoxPush(Vec3 p0, Vec3 p1, Vec3 h, float radius, Vec3& dirOut, float& depthOut) {
    Vec3 d = p1 - p0;
    float best = kInf;
    Vec3 bestDir = Vec3::up();
    // n must have unit length for the pushes to be distances. The box covers [-rb, rb] on n, and
    // each push is the travel that takes the swept segment wholly past one end. With h = (1, 1,
    // 1), radius 0.25 and both ends at (0, 0.5, 0), +y needs 1 + 0.25 - 0.5 = 0.75, -y needs 1.75
    // and the x and z faces need 1.25, so the push is up by 0.75.
    auto consider = [&](Vec3 n) {
        float rb = h.x * std::fabs(n.x) + h.y * std::fabs(n.y) + h.z * std::fabs(n.z);
        float s0 = dot(n, p0), s1 = dot(n, p1);
        float lo = std::min(s0, s1), hi = std::max(s0, s1);
        float pushPos = rb + radius - lo;
        float pushNeg = hi + rb + radius;
        if (pushPos < best) {
            best = pushPos;
            bestDir = n;
        }
        if (pushNeg < best) {
            best = pushNeg;
            bestDir = -n;
        }
    };
    // Faces first, y before x and z: on an exact tie the push is along a face, preferring up.
    consider({0, 1, 0});
    consider({1, 0, 0});
    consider({0, 0, 1});
    float len2 = lengthSq(d);
    // A sphere, or a capsule with no length, has no direction to cross with the edges; the face
    // axes are enough for it.
    if (len2 > kCoincideSq) {
        for (int i = 0; i < 3; ++i) {
            Vec3 c = cross(d, unitAxis(i));
            float c2 = lengthSq(c);
            // c2 / len2 is the squared sine of the angle between segment and edge. Near zero the
            // cross product is mostly rounding error, and its direction means nothing.
            if (c2 < 1e-8f * len2) continue;
            Vec3 n = c / std::sqrt(c2);
            // Cross axes only win when clearly better, which keeps face pushes for near ties.
            float before = best;
            Vec3 beforeDir = bestDir;
            consider(n);
            // consider() has already overwritten the best result, so a gain of less than 0.01
            // percent is rolled back here.
            if (best > before * (1.f - 1e-4f)) {
                best = before;
                bestDir = beforeDir;
            }
        }
    }
    dirOut = bestDir;
    depthOut = std::max(best, 0.f);
}

// Gives the unit direction from b towards a and the distance that brings the surfaces to touching.
// Radii of 2 with centres 3 apart give a depth of 1. Exact contact counts as a hit with depth 0,
// and on a miss dir and depth are left alone.
bool sphereSpherePush(Vec3 ca, float ra, Vec3 cb, float rb, Vec3 fallback, Vec3& dir, float& depth) {
    Vec3 d = ca - cb;
    float r = ra + rb;
    float d2 = lengthSq(d);
    if (d2 > r * r) return false;
    // The centres give no usable direction, and dividing by their distance would blow up. The
    // caller's fallback is returned as it is, so it must be a unit vector.
    if (d2 < kCoincideSq) {
        dir = fallback;
        depth = r;
        return true;
    }
    float dist = std::sqrt(d2);
    dir = d / dist;
    depth = std::max(r - dist, 0.f);
    return true;
}

// Push of a swept segment (a sphere when p0 == p1) out of a box; a is the swept shape.
bool sweptSegmentBoxPush(Vec3 p0, Vec3 p1, float radius, const Box& box, Vec3& dir, float& depth) {
    Vec3 l0 = toBoxLocal(box, p0), l1 = toBoxLocal(box, p1);
    float s;
    Vec3 boxPoint;
    // Called without a limit, because the direction and depth below need the true closest points
    // and not merely one pair within the radius.
    float d2 = segmentBoxLocal(l0, l1 - l0, box.halfExtents, s, boxPoint);
    if (d2 > radius * radius) return false;
    Vec3 localDir;
    // While the core stays outside the box, the line between the closest points is the shortest
    // way out. Once the core touches or enters, those points coincide and the separating axes have
    // to choose a direction.
    if (d2 > kCoincideSq) {
        float dist = std::sqrt(d2);
        localDir = (l0 + (l1 - l0) * s - boxPoint) / dist;
        depth = std::max(radius - dist, 0.f);
    } else {
        segmentInsideBoxPush(l0, l1, box.halfExtents, radius, localDir, depth);
    }
    // The rotation keeps the length, so the depth found in box space holds in the world too.
    dir = fromBoxLocalDir(box, localDir);
    return true;
}

// Separating-axis push between two boxes; direction from b towards a.
bool boxBoxPush(const Box& a, const Box& b, Vec3& dirOut, float& depthOut) {
    Axes ua = axesOf(a.rotation), ub = axesOf(b.rotation);
    Vec3 t = a.center - b.center;
    float best = kInf;
    Vec3 bestDir = Vec3::up();
    // Projects both boxes on the unit axis n and compares the sum of their half widths with the
    // distance between centres. Returns false when n separates them, which ends the whole test.
    // Unrotated boxes of half size 1 with centres 1.5 apart along x overlap by 0.5 on x and by 2
    // on y and z, so x wins with depth 0.5.
    auto consider = [&](Vec3 n, bool faceAxis) {
        float ra = a.halfExtents.x * std::fabs(dot(n, ua.u[0])) +
                   a.halfExtents.y * std::fabs(dot(n, ua.u[1])) +
                   a.halfExtents.z * std::fabs(dot(n, ua.u[2]));
        float rb = b.halfExtents.x * std::fabs(dot(n, ub.u[0])) +
                   b.halfExtents.y * std::fabs(dot(n, ub.u[1])) +
                   b.halfExtents.z * std::fabs(dot(n, ub.u[2]));
        float dist = dot(t, n);
        float overlap = ra + rb - std::fabs(dist);
        if (overlap < 0) return false;
        // An edge axis has to beat the best so far by more than 0.01 percent, so rounding cannot
        // turn a face contact into an edge contact.
        float limit = faceAxis ? best : best * (1.f - 1e-4f);
        if (overlap < limit) {
            best = overlap;
            // t points from b to a, so the sign of dist turns the push towards a.
            bestDir = dist >= 0 ? n : -n;
        }
        return true;
    };
    // The faces of b come before those of a, and a later face must be strictly better, so an exact
    // tie goes to b's face.
    for (int i = 0; i < 3; ++i)
        if (!consider(ub.u[i], true)) return false;
    for (int i = 0; i < 3; ++i)
        if (!consider(ua.u[i], true)) return false;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            Vec3 c = cross(ua.u[i], ub.u[j]);
            float c2 = lengthSq(c);
            // Both edges are unit vectors, so c2 is the squared sine of their angle, and the limit
            // is about 0.001 radians.
            if (c2 < 1e-6f) continue;  // near-parallel edges: covered by the face axes
            if (!consider(c / std::sqrt(c2), false)) return false;
        }
    }
    dirOut = bestDir;
    depthOut = best;
    return true;
}

// d must be a unit vector, which is why the quadratic has no leading coefficient. From (0, 0, -5)
// along +z to a sphere of radius 1 at the origin, b = -5, cc = 24 and disc = 1, so t = 5 - 1 = 4.
bool raySphere(Vec3 o, Vec3 d, Vec3 c, float r, float& t) {
    Vec3 m = o - c;
    float b = dot(m, d);
    float cc = lengthSq(m) - r * r;
    // The origin is outside and the ray heads away from the centre, so both roots lie behind it.
    if (cc > 0 && b > 0) return false;
    float disc = b * b - cc;
    if (disc < 0) return false;
    // The smaller root is the entry point. It is negative for an origin inside the sphere, where
    // the clamp gives 0.
    t = std::max(-b - std::sqrt(disc), 0.f);
    return true;
}

std::string num(float v) { return std::to_string(v); }

// Building the message is kept out of line and marked cold, so that the inlined checks stay down
// to a test and a call.
[[noreturn, gnu::cold, gnu::noinline]] void throwNotFinite(const char* what) {
    throw std::invalid_argument(std::string("makeWorldShape: ") + what + " is not finite");
}
[[noreturn, gnu::cold, gnu::noinline]] void throwNotFinite(Vec3 v, const char* what) {
    throw std::invalid_argument(std::string("makeWorldShape: ") + what + " is not finite (" + num(v.x) +
                                ", " + num(v.y) + ", " + num(v.z) + ")");
}
inline void requireFinite(float v, const char* what) {
    if (!finite(v)) [[unlikely]]
        throwNotFinite(what);
}
inline void requireFinite(Vec3 v, const char* what) {
    if (!finite(v)) [[unlikely]]
        throwNotFinite(v, what);
}
void requireNonNegative(float v, const char* what) {
    // This has to come first: NaN compares false with 0 and would pass the sign test below.
    requireFinite(v, what);
    if (v < 0)
        throw std::invalid_argument(std::string("makeWorldShape: ") + what + " is negative (" + num(v) + ")");
}

}  // namespace

const char* shapeTypeName(ShapeType type) {
    switch (type) {
        case ShapeType::Sphere:
            return "sphere";
        case ShapeType::Box:
            return "box";
        case ShapeType::Capsule:
            return "capsule";
        case ShapeType::HeightField:
            return "height field";
    }
    return "unknown";
}

// Position, rotation, scale and centre are checked for every type, but sizes only for the type
// that uses them, so a box with a bad radius is accepted. Throws std::invalid_argument on the
// first bad value.
WorldShape makeWorldShape(const LocalShape& local, Vec3 position, Quat rotation, Vec3 scale) {
    requireFinite(position, "position");
    requireFinite(scale, "scale");
    requireFinite(local.center, "center");
    if (!finite(rotation.x) || !finite(rotation.y) || !finite(rotation.z) || !finite(rotation.w))
        throw std::invalid_argument("makeWorldShape: rotation is not finite");
    float qlen = std::sqrt(rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z +
                           rotation.w * rotation.w);
    if (qlen < 1e-6f) throw std::invalid_argument("makeWorldShape: rotation is a zero quaternion");
    // axesOf and the conjugate used as an inverse both need unit length, so small drift in the
    // given rotation is removed here.
    Quat q{rotation.x / qlen, rotation.y / qlen, rotation.z / qlen, rotation.w / qlen};

    // Scale first, then rotation, then position. The signed scale is used here, so a negative one
    // mirrors the centre, while the sizes below take its absolute value.
    Vec3 center = position + q.rotate(canopy::scale(local.center, scale));
    Vec3 s = absv(scale);
    switch (local.type) {
        case ShapeType::Sphere: {
            requireNonNegative(local.radius, "sphere radius");
            // A sphere cannot be stretched, so the largest scale is used and the result covers the
            // stretched shape. Radius 0.5 at scale (1, 2, 3) becomes 1.5.
            float k = std::max({s.x, s.y, s.z});
            return WorldShape::makeSphere(center, local.radius * k);
        }
        case ShapeType::Box: {
            requireFinite(local.size, "box size");
            if (local.size.x < 0 || local.size.y < 0 || local.size.z < 0)
                throw std::invalid_argument("makeWorldShape: box size has a negative component (" +
                                            num(local.size.x) + ", " + num(local.size.y) + ", " +
                                            num(local.size.z) + ")");
            // local.size holds full edge lengths, while the world box stores half extents.
            return WorldShape::makeBox(center, canopy::scale(local.size, s) * 0.5f, q);
        }
        case ShapeType::Capsule: {
            requireNonNegative(local.radius, "capsule radius");
            requireNonNegative(local.height, "capsule height");
            if (local.direction < 0 || local.direction > 2)
                throw std::invalid_argument(
                    "makeWorldShape: capsule direction must be 0 (x), 1 (y) or 2 (z), got " +
                    std::to_string(local.direction));
            int ax = local.direction;
            float along = get(s, ax);
            // The two axes across the capsule, wrapping round: for direction 2 (z) these are x and
            // y.
            float across = std::max(get(s, (ax + 1) % 3), get(s, (ax + 2) % 3));
            float radius = local.radius * across;
            // The height includes both caps, so it cannot be less than two radii. Radius 0.5 and
            // height 2 along y at scale (2, 3, 1) give radius 1, height 6 and half = 2. A shorter
            // capsule gets half = 0 and becomes a sphere with both ends at its centre.
            float height = std::max(local.height * along, 2.f * radius);
            float half = 0.5f * height - radius;
            Vec3 axis = q.rotate(unitAxis(ax));
            return WorldShape::makeCapsule(center - axis * half, center + axis * half, radius);
        }
        case ShapeType::HeightField: {
            if (!local.field) throw std::invalid_argument("makeWorldShape: height field without its grid");
            WorldShape w;
            w.type = ShapeType::HeightField;
            w.field = local.field;
            // A height field is only moved: rotation and scale are checked above but not applied
            // to it, and its centre is added unscaled.
            w.fieldOffset = position + local.center;
            return w;
        }
    }
    throw std::invalid_argument("makeWorldShape: unknown shape type " +
                                std::to_string(static_cast<int>(local.type)));
}

Aabb computeAabb(const WorldShape& shape) {
    switch (shape.type) {
        case ShapeType::Sphere: {
            Vec3 r{shape.sphere.radius, shape.sphere.radius, shape.sphere.radius};
            return {shape.sphere.center - r, shape.sphere.center + r};
        }
        case ShapeType::Box: {
            const Box& b = shape.box;
            Axes u = axesOf(b.rotation);
            // Each box axis adds its absolute reach in x, y and z, which gives the tightest box
            // without visiting the corners. Half extents (2, 1, 1) turned 45 degrees about y give
            // about (2.12, 1, 2.12).
            Vec3 e = absv(u.u[0]) * b.halfExtents.x + absv(u.u[1]) * b.halfExtents.y +
                     absv(u.u[2]) * b.halfExtents.z;
            return {b.center - e, b.center + e};
        }
        case ShapeType::Capsule: {
            const Capsule& c = shape.capsule;
            Vec3 r{c.radius, c.radius, c.radius};
            return {minv(c.a, c.b) - r, maxv(c.a, c.b) + r};
        }
        case ShapeType::HeightField: {
            // The field pointer is used unchecked; makeWorldShape does not return a height field
            // without one.
            const Aabb b = shape.field->bounds();
            return {b.min + shape.fieldOffset, b.max + shape.fieldOffset};
        }
    }
    return {};
}

// Returns the squared distance, with s along p0-p1 and t along q0-q1, both in [0, 1]. Segments
// shorter than about 1e-6 count as points, which keeps the divisions by a and e away from zero.
float closestSegmentSegment(Vec3 p0, Vec3 p1, Vec3 q0, Vec3 q1, float& s, float& t) {
    constexpr float eps = 1e-12f;
    Vec3 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
    float a = lengthSq(d1), e = lengthSq(d2), f = dot(d2, r);
    if (a <= eps && e <= eps) {
        s = t = 0;
        return lengthSq(r);
    }
    if (a <= eps) {
        s = 0;
        t = std::clamp(f / e, 0.f, 1.f);
    } else {
        float c = dot(d1, r);
        if (e <= eps) {
            t = 0;
            s = std::clamp(-c / a, 0.f, 1.f);
        } else {
            float b = dot(d1, d2);
            float denom = a * e - b * b;
            // Parallel segments: any s works, start from p0 and let the clamping below fix t.
            s = denom > 1e-7f * a * e ? std::clamp((b * f - c * e) / denom, 0.f, 1.f) : 0.f;
            // The best t for the s just chosen. If it falls outside the segment, t is moved to
            // that end and s is worked out again for it. For p from (0, 0, 0) to (2, 0, 0) and q
            // from (3, 1, 0) to (3, 5, 0), s clamps from 1.5 to 1 and t = -0.25 becomes 0; s stays
            // 1 and the squared distance is 2.
            t = (b * s + f) / e;
            if (t < 0) {
                t = 0;
                s = std::clamp(-c / a, 0.f, 1.f);
            } else if (t > 1) {
                t = 1;
                s = std::clamp((b - c) / a, 0.f, 1.f);
            }
        }
    }
    return lengthSq((p0 + d1 * s) - (q0 + d2 * t));
}

// A point inside the box clamps to itself and so comes back unchanged apart from rounding; it is
// not moved to the surface.
Vec3 closestPointOnBox(const Box& box, Vec3 p) {
    Vec3 l = clampv(toBoxLocal(box, p), -box.halfExtents, box.halfExtents);
    return box.center + box.rotation.rotate(l);
}

bool overlapSphereSphere(const Sphere& a, const Sphere& b) {
    float r = a.radius + b.radius;
    return lengthSq(a.center - b.center) <= r * r;
}

bool overlapSphereBox(const Sphere& a, const Box& b) {
    Vec3 l = toBoxLocal(b, a.center);
    // A centre inside the box gives d = 0, which is a hit even with radius 0.
    Vec3 d = l - clampv(l, -b.halfExtents, b.halfExtents);
    return lengthSq(d) <= a.radius * a.radius;
}

bool overlapSphereCapsule(const Sphere& a, const Capsule& b) {
    float r = a.radius + b.radius;
    return lengthSq(a.center - closestPointOnSegment(b.a, b.b, a.center)) <= r * r;
}

bool overlapCapsuleCapsule(const Capsule& a, const Capsule& b) {
    float s, t;
    float r = a.radius + b.radius;
    return closestSegmentSegment(a.a, a.b, b.a, b.b, s, t) <= r * r;
}

bool overlapBoxCapsule(const Box& a, const Capsule& b) {
    Vec3 l0 = toBoxLocal(a, b.a), l1 = toBoxLocal(a, b.b);
    float s;
    Vec3 p;
    // Within the radius at some piece exactly when the minimum is.
    const float r2 = b.radius * b.radius;
    return segmentBoxLocal(l0, l1 - l0, a.halfExtents, s, p, r2) <= r2;
}

bool overlapBoxBox(const Box& a, const Box& b) {
    // Separating-axis test in a's frame: 3 + 3 face axes and 9 edge cross products. The small
    // epsilon on |R| keeps near-parallel edge pairs (whose cross product vanishes) from reporting
    // a false separation.
    constexpr float eps = 1e-6f;
    Axes ua = axesOf(a.rotation), ub = axesOf(b.rotation);
    float R[3][3], AR[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // R[i][j] is the cosine between a's axis i and b's axis j, so column j is b's axis j
            // written in a's frame. All the projections below are built from it.
            R[i][j] = dot(ua.u[i], ub.u[j]);
            AR[i][j] = std::fabs(R[i][j]) + eps;
        }
    Vec3 tw = b.center - a.center;
    float t[3] = {dot(tw, ua.u[0]), dot(tw, ua.u[1]), dot(tw, ua.u[2])};
    float ea[3] = {a.halfExtents.x, a.halfExtents.y, a.halfExtents.z};
    float eb[3] = {b.halfExtents.x, b.halfExtents.y, b.halfExtents.z};

    for (int i = 0; i < 3; ++i) {
        float rb = eb[0] * AR[i][0] + eb[1] * AR[i][1] + eb[2] * AR[i][2];
        if (std::fabs(t[i]) > ea[i] + rb) return false;
    }
    for (int j = 0; j < 3; ++j) {
        float ra = ea[0] * AR[0][j] + ea[1] * AR[1][j] + ea[2] * AR[2][j];
        float tj = t[0] * R[0][j] + t[1] * R[1][j] + t[2] * R[2][j];
        if (std::fabs(tj) > ra + eb[j]) return false;
    }
    // The axis here is a's axis i crossed with b's axis j. It is not normalised: both sides of the
    // comparison carry the same factor, so the answer is the same. Edge i of a and edge j of b are
    // perpendicular to it, so only the other two extents of each box count.
    for (int i = 0; i < 3; ++i) {
        int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            float ra = ea[i1] * AR[i2][j] + ea[i2] * AR[i1][j];
            float rb = eb[j1] * AR[i][j2] + eb[j2] * AR[i][j1];
            float tl = t[i2] * R[i1][j] - t[i1] * R[i2][j];
            if (std::fabs(tl) > ra + rb) return false;
        }
    }
    return true;
}

bool overlaps(const WorldShape& a, const WorldShape& b) {
    using T = ShapeType;
    if (a.type == T::HeightField || b.type == T::HeightField) {
        if (a.type == b.type) return false;  // two grounds never meet
        const WorldShape& f = a.type == T::HeightField ? a : b;
        // The answer is the same either way round, so the shapes can be swapped freely;
        // computePenetration has to flip its direction when it does this.
        return overlapHeightField(a.type == T::HeightField ? b : a, *f.field, f.fieldOffset);
    }
    switch (a.type) {
        case T::Sphere:
            switch (b.type) {
                case T::Sphere:
                    return overlapSphereSphere(a.sphere, b.sphere);
                case T::Box:
                    return overlapSphereBox(a.sphere, b.box);
                case T::Capsule:
                    return overlapSphereCapsule(a.sphere, b.capsule);
                case T::HeightField:
                    break;  // met above
            }
            break;
        case T::Box:
            switch (b.type) {
                case T::Sphere:
                    return overlapSphereBox(b.sphere, a.box);
                case T::Box:
                    return overlapBoxBox(a.box, b.box);
                case T::Capsule:
                    return overlapBoxCapsule(a.box, b.capsule);
                case T::HeightField:
                    break;  // met above
            }
            break;
        case T::Capsule:
            switch (b.type) {
                case T::Sphere:
                    return overlapSphereCapsule(b.sphere, a.capsule);
                case T::Box:
                    return overlapBoxCapsule(b.box, a.capsule);
                case T::Capsule:
                    return overlapCapsuleCapsule(a.capsule, b.capsule);
                case T::HeightField:
                    break;  // met above
            }
            break;
        case T::HeightField:
            break;
    }
    return false;
}

// On a hit, direction is the unit vector from b towards a, and moving a by direction * depth
// brings the shapes to touching. On a miss both outputs keep their old values.
bool computePenetration(const WorldShape& a, const WorldShape& b, Vec3& direction, float& depth) {
    using T = ShapeType;
    Vec3 dir;
    float dep = 0;
    bool hit = false;
    if (a.type == T::HeightField || b.type == T::HeightField) {
        if (a.type == b.type) return false;
        if (b.type == T::HeightField) {
            hit = heightFieldPush(a, *b.field, b.fieldOffset, dir, dep);
        } else {
            hit = heightFieldPush(b, *a.field, a.fieldOffset, dir, dep);
            // The push found is b's way out of the field, while the caller expects a's.
            dir = -dir;
        }
    } else if (a.type == T::Box && b.type == T::Box) {
        hit = boxBoxPush(a.box, b.box, dir, dep);
    } else if (a.type == T::Box) {
        // Solve with the round shape first and flip the result.
        hit = computePenetration(b, a, dir, dep);
        // b is round here, as box pairs and height fields were taken above, so the inner call ends
        // in the last branch and does not swap again.
        dir = -dir;
    } else {
        // a is a sphere or a capsule: a swept segment (p0, p1, ra).
        Vec3 p0 = a.type == T::Sphere ? a.sphere.center : a.capsule.a;
        Vec3 p1 = a.type == T::Sphere ? a.sphere.center : a.capsule.b;
        float ra = a.type == T::Sphere ? a.sphere.radius : a.capsule.radius;
        switch (b.type) {
            case T::Box:
                hit = sweptSegmentBoxPush(p0, p1, ra, b.box, dir, dep);
                break;
            case T::Sphere: {
                // Once the nearest point of a's core is known, the rest is a push between two
                // spheres. For a sphere both ends are equal and this is its centre.
                Vec3 pa = closestPointOnSegment(p0, p1, b.sphere.center);
                hit = sphereSpherePush(pa, ra, b.sphere.center, b.sphere.radius,
                                       fallbackPerpendicular(p1 - p0), dir, dep);
                break;
            }
            case T::Capsule: {
                const Capsule& cb = b.capsule;
                float s, t;
                closestSegmentSegment(p0, p1, cb.a, cb.b, s, t);
                Vec3 pa = p0 + (p1 - p0) * s, pb = cb.a + (cb.b - cb.a) * t;
                // Crossing cores: push along the common normal, upwards; parallel cores: sideways.
                Vec3 da = p1 - p0, db = cb.b - cb.a, c = cross(da, db);
                Vec3 fallback;
                if (lengthSq(c) > kCoincideSq) {
                    fallback = normalize(c);
                    if (fallback.y < 0) fallback = -fallback;
                } else {
                    // When a's core is a point, b's axis is used; when both are points, the result
                    // is +y.
                    fallback = fallbackPerpendicular(lengthSq(da) > kCoincideSq ? da : db);
                }
                hit = sphereSpherePush(pa, ra, pb, cb.radius, fallback, dir, dep);
                break;
            }
            case T::HeightField:
                break;  // met above
        }
    }
    if (!hit) return false;
    direction = dir;
    depth = dep;
    return true;
}

// dir may have any usable length, and t is a distance and not a multiple of dir: with dir = (0, 0,
// 10), a surface 4 units away gives t = 4. An origin inside a sphere, box or capsule gives t = 0.
bool raycast(const WorldShape& shape, Vec3 origin, Vec3 dir, float maxDist, float& t, Vec3* normal) {
    // Written as a negated comparison so that a NaN maxDist is turned away as well as a negative
    // one.
    if (!finite(origin) || !finite(dir) || !(maxDist >= 0)) return false;
    float len = length(dir);
    if (!(len > 1e-12f) || !finite(len)) return false;
    Vec3 d = dir / len;

    float hitT = kInf;
    // Stands when the ray starts inside a sphere, box or capsule, where there is no entry face to
    // take a normal from.
    Vec3 n = -d;
    switch (shape.type) {
        case ShapeType::HeightField:
            if (!raycastHeightField(*shape.field, shape.fieldOffset, origin, d, maxDist, hitT, n))
                hitT = kInf;
            break;
        case ShapeType::Sphere: {
            const Sphere& s = shape.sphere;
            if (lengthSq(origin - s.center) <= s.radius * s.radius) {
                hitT = 0;
            } else if (raySphere(origin, d, s.center, s.radius, hitT)) {
                n = normalize(origin + d * hitT - s.center);
            }
            break;
        }
        case ShapeType::Box: {
            const Box& b = shape.box;
            Vec3 o = toBoxLocal(b, origin);
            // The direction is only rotated, so distances along the ray are the same in box space
            // and t needs no conversion.
            Vec3 ld = b.rotation.conjugate().rotate(d);
            const Vec3& h = b.halfExtents;
            if (std::fabs(o.x) <= h.x && std::fabs(o.y) <= h.y && std::fabs(o.z) <= h.z) {
                hitT = 0;
                break;
            }
            // The ray is inside the box while it is inside all three slabs: from the latest entry,
            // tmin, to the earliest exit, tmax. From (-4, 0.5, 0) along +x with half extents of 1,
            // the x slab gives 3 to 5 and the ray lies within the other two, so t = 3 with normal
            // -x.
            float tmin = -kInf, tmax = kInf;
            int axis = -1;
            float sign = 1;
            bool miss = false;
            for (int i = 0; i < 3 && !miss; ++i) {
                float oi = get(o, i), di = get(ld, i), hi = get(h, i);
                // A ray parallel to a slab is inside it all along or not at all, so the origin
                // alone decides.
                if (std::fabs(di) < 1e-12f) {
                    if (std::fabs(oi) > hi) miss = true;
                    continue;
                }
                float t1 = (-hi - oi) / di, t2 = (hi - oi) / di;
                // A ray moving towards +i enters through the low face, whose normal points to -i.
                // Swapped times mean it moves the other way and enters through the high face.
                float entrySign = -1;
                if (t1 > t2) {
                    std::swap(t1, t2);
                    entrySign = 1;
                }
                if (t1 > tmin) {
                    tmin = t1;
                    axis = i;
                    sign = entrySign;
                }
                tmax = std::min(tmax, t2);
                if (tmin > tmax) miss = true;
            }
            // A negative tmax means the whole box lies behind the origin.
            if (miss || axis < 0 || tmax < 0) break;
            hitT = std::max(tmin, 0.f);
            n = b.rotation.rotate(unitAxis(axis) * sign);
            break;
        }
        case ShapeType::Capsule: {
            const Capsule& c = shape.capsule;
            float r2 = c.radius * c.radius;
            if (lengthSq(origin - closestPointOnSegment(c.a, c.b, origin)) <= r2) {
                hitT = 0;
                break;
            }
            float tc;
            // The capsule is the union of two spheres and a side wall, so the earliest entry into
            // any of them is the entry into the whole. A sphere surface hidden inside the wall
            // does no harm, since the wall is met earlier.
            if (raySphere(origin, d, c.a, c.radius, tc) && tc < hitT) {
                hitT = tc;
                n = normalize(origin + d * tc - c.a);
            }
            if (raySphere(origin, d, c.b, c.radius, tc) && tc < hitT) {
                hitT = tc;
                n = normalize(origin + d * tc - c.b);
            }
            Vec3 ab = c.b - c.a;
            float L = length(ab);
            // Without length there is no side wall, and the division for u would fail; the end
            // spheres are the whole shape.
            if (L > 1e-9f) {
                Vec3 u = ab / L;
                Vec3 oa = origin - c.a;
                // Removing the parts along the axis turns the wall into a circle test in the plane
                // across it. dp is shorter than a unit vector unless the ray is square to the
                // axis, so the quadratic needs A.
                Vec3 dp = d - u * dot(d, u);
                Vec3 op = oa - u * dot(oa, u);
                float A = lengthSq(dp), B = dot(op, dp), C = lengthSq(op) - r2;
                // A ray along the axis cannot enter through the side, only through an end sphere.
                if (A > 1e-12f) {
                    float disc = B * B - A * C;
                    if (disc >= 0) {
                        float tb = (-B - std::sqrt(disc)) / A;
                        float axial = dot(oa + d * tb, u);
                        // The quadratic describes an endless cylinder, so hits beyond the segment
                        // are left to the end spheres. With ends (0, 0, 0) and (0, 4, 0), radius 1
                        // and a ray from (-5, 2, 0) along +x, A = 1, B = -5 and C = 24 give tb = 4
                        // at axial = 2, a hit that both end spheres miss.
                        if (tb >= 0 && axial >= 0 && axial <= L && tb < hitT) {
                            hitT = tb;
                            // With the axial part gone, this is the vector from the axis straight
                            // out to the hit point.
                            n = normalize(op + dp * tb);
                        }
                    }
                }
            }
            break;
        }
    }
    if (!(hitT <= maxDist)) return false;
    t = hitT;
    if (normal) *normal = n;
    return true;
}

}  // namespace canopy::physics
