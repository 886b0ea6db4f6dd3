/*
 * Vector and quaternion arithmetic passed by value, with the simple operations usable in constant
 * expressions. Rotations are expected to be unit quaternions, and nothing here renormalises them
 * after a product. Angles are radians in axisAngle and degrees in the Euler functions. Degenerate
 * directions are handled by normalize returning zero, which lookRotation then tests for.
 */
#pragma once
// Small value types for positions and rotations. Right-handed, y up, z forward (a rotation of
// identity faces +z). Angles in the authoring data are Euler degrees (x pitch, y yaw, z roll).
#include <cmath>

namespace canopy {

struct Vec3 {
    float x = 0, y = 0, z = 0;
    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vec3& operator+=(Vec3 o) { return *this = *this + o; }
    Vec3& operator-=(Vec3 o) { return *this = *this - o; }
    Vec3& operator*=(float s) { return *this = *this * s; }
    // Exact comparison without tolerance; computed positions are better compared by distance.
    constexpr bool operator==(const Vec3&) const = default;
    static constexpr Vec3 zero() { return {}; }
    static constexpr Vec3 one() { return {1, 1, 1}; }
    static constexpr Vec3 up() { return {0, 1, 0}; }
    static constexpr Vec3 forward() { return {0, 0, 1}; }
    static constexpr Vec3 right() { return {1, 0, 0}; }
};

constexpr Vec3 operator*(float s, Vec3 v) { return v * s; }
constexpr float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
constexpr Vec3 scale(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline float length(Vec3 v) { return std::sqrt(dot(v, v)); }
constexpr float lengthSq(Vec3 v) { return dot(v, v); }
inline float distance(Vec3 a, Vec3 b) { return length(a - b); }
// Vectors no longer than 1e-6 give zero instead of a division by almost nothing, so the result is
// not always of unit length.
inline Vec3 normalize(Vec3 v) {
    float l = length(v);
    return l > 1e-6f ? v / l : Vec3{};
}
constexpr Vec3 lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }
// Moves `from` towards `to` by at most `maxStep`, never past it.
inline Vec3 moveTowards(Vec3 from, Vec3 to, float maxStep) {
    Vec3 d = to - from;
    float l = length(d);
    // Landing on `to` exactly avoids creeping towards it through rounding. From 0 to 10 on one
    // axis, a step of 3 gives 3 and a step of 12 gives 10.
    if (l <= maxStep || l < 1e-9f) return to;
    return from + d / l * maxStep;
}

struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
    constexpr bool operator==(const Quat&) const = default;
    static constexpr Quat identity() { return {}; }
    // The axis may have any usable length, but a zero axis does not yield a unit quaternion. A
    // quaternion stores half the angle, hence the factor 0.5.
    static Quat axisAngle(Vec3 axis, float radians) {
        axis = normalize(axis);
        float s = std::sin(radians * 0.5f);
        return {axis.x * s, axis.y * s, axis.z * s, std::cos(radians * 0.5f)};
    }
    // Euler degrees applied in the order z, x, y (roll, pitch, yaw).
    static Quat euler(Vec3 deg) {
        constexpr float k = 3.14159265358979f / 180.f;
        return axisAngle({0, 1, 0}, deg.y * k) * axisAngle({1, 0, 0}, deg.x * k) * axisAngle({0, 0, 1}, deg.z * k);
    }
    Vec3 eulerDegrees() const {
        constexpr float k = 180.f / 3.14159265358979f;
        float sp = 2 * (w * x - y * z);
        // Rounding can push the sine of the pitch slightly past 1, where asin would return NaN.
        sp = sp > 1 ? 1 : (sp < -1 ? -1 : sp);
        float pitch = std::asin(sp);
        float yaw = std::atan2(2 * (w * y + x * z), 1 - 2 * (x * x + y * y));
        float roll = std::atan2(2 * (w * z + x * y), 1 - 2 * (x * x + z * z));
        return {pitch * k, yaw * k, roll * k};
    }
    // eulerDegrees().y alone.
    float yawDegrees() const {
        constexpr float k = 180.f / 3.14159265358979f;
        // This is the heading of the rotated forward vector, the atan2 of its x and z.
        return std::atan2(2 * (w * y + x * z), 1 - 2 * (x * x + y * y)) * k;
    }
    // The right factor is applied first: (a * b).rotate(v) equals a.rotate(b.rotate(v)) for unit
    // quaternions.
    constexpr Quat operator*(Quat b) const {
        return {w * b.x + x * b.w + y * b.z - z * b.y, w * b.y - x * b.z + y * b.w + z * b.x,
                w * b.z + x * b.y - y * b.x + z * b.w, w * b.w - x * b.x - y * b.y - z * b.z};
    }
    // Equals the inverse only for a unit quaternion.
    constexpr Quat conjugate() const { return {-x, -y, -z, w}; }
    // Applies the rotation with two cross products instead of building a matrix, and needs a unit
    // quaternion. For a quarter turn about y, forward (0, 0, 1) gets t * w = (1, 0, 0) and
    // cross(u, t) = (0, 0, -1), which sum to (1, 0, 0).
    constexpr Vec3 rotate(Vec3 v) const {
        Vec3 u{x, y, z};
        Vec3 t = cross(u, v) * 2.f;
        return v + t * w + cross(u, t);
    }
    // Rotation whose forward (+z) points along `dir`, keeping `up` as close to up as possible.
    static Quat lookRotation(Vec3 dir, Vec3 up = Vec3::up()) {
        Vec3 f = normalize(dir);
        if (lengthSq(f) < 1e-12f) return identity();
        Vec3 r = normalize(cross(up, f));
        // When dir is parallel to up the cross product vanishes and any sideways direction would
        // do; the x axis is taken.
        if (lengthSq(r) < 1e-12f) r = {1, 0, 0};
        Vec3 u = cross(f, r);
        float m00 = r.x, m01 = u.x, m02 = f.x, m10 = r.y, m11 = u.y, m12 = f.y, m20 = r.z, m21 = u.z, m22 = f.z;
        // r, u and f are the columns of a rotation matrix. The branches choose a quaternion
        // component that is well away from zero to divide by. For dir (0, 0, -1) the trace is -1
        // and m11 is largest, so s = 4 and the result is (0, 1, 0, 0), a half turn about y.
        float tr = m00 + m11 + m22;
        Quat q;
        if (tr > 0) {
            float s = std::sqrt(tr + 1.f) * 2;
            q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
        } else if (m00 > m11 && m00 > m22) {
            float s = std::sqrt(1.f + m00 - m11 - m22) * 2;
            q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
        } else if (m11 > m22) {
            float s = std::sqrt(1.f + m11 - m00 - m22) * 2;
            q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
        } else {
            float s = std::sqrt(1.f + m22 - m00 - m11) * 2;
            q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
        }
        return q;
    }
};

}  // namespace canopy
