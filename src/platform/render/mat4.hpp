/*
 * Builds and applies the transforms that take a model's points to clip space. The static functions
 * start from the identity and fill in only what differs, and operator* chains them, with the
 * right-hand matrix acting first. A point thus goes through perspective * view * trs from right to
 * left. Storage is by column, but at() takes the row first, so the formulas read as they would on
 * paper.
 */
#pragma once
// Column-major 4x4 matrices for the renderer (OpenGL layout: m[col * 4 + row]). The world is
// left-handed like the engine's: x right, y up, z forward; the view looks along +z.
#include <cmath>

#include "platform/math.hpp"

namespace canopy::render {

struct Mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static Mat4 identity() { return {}; }
    float& at(int row, int col) { return m[col * 4 + row]; }
    float at(int row, int col) const { return m[col * 4 + row]; }

    Mat4 operator*(const Mat4& b) const {
        Mat4 r;
        for (int c = 0; c < 4; ++c)
            for (int rr = 0; rr < 4; ++rr) {
                float s = 0;
                for (int k = 0; k < 4; ++k) s += at(rr, k) * b.at(k, c);
                r.at(rr, c) = s;
            }
        return r;
    }
    Vec3 point(Vec3 p) const {
        float w = at(3, 0) * p.x + at(3, 1) * p.y + at(3, 2) * p.z + at(3, 3);
        Vec3 r{at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
               at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
               at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
        // A w of 0 has no finite point to divide down to, so the undivided sum is returned; at w =
        // 1, the affine case, dividing would change nothing.
        return w != 0 && w != 1 ? r / w : r;
    }
    Vec3 vector(Vec3 v) const {
        return {at(0, 0) * v.x + at(0, 1) * v.y + at(0, 2) * v.z,
                at(1, 0) * v.x + at(1, 1) * v.y + at(1, 2) * v.z,
                at(2, 0) * v.x + at(2, 1) * v.y + at(2, 2) * v.z};
    }

    static Mat4 translate(Vec3 t) {
        Mat4 r;
        r.at(0, 3) = t.x;
        r.at(1, 3) = t.y;
        r.at(2, 3) = t.z;
        return r;
    }
    static Mat4 scale(Vec3 s) {
        Mat4 r;
        r.at(0, 0) = s.x;
        r.at(1, 1) = s.y;
        r.at(2, 2) = s.z;
        return r;
    }
    static Mat4 rotate(Quat q) {
        Mat4 r;
        Vec3 x = q.rotate(Vec3::right()), y = q.rotate(Vec3::up()), z = q.rotate(Vec3::forward());
        r.at(0, 0) = x.x, r.at(1, 0) = x.y, r.at(2, 0) = x.z;
        r.at(0, 1) = y.x, r.at(1, 1) = y.y, r.at(2, 1) = y.z;
        r.at(0, 2) = z.x, r.at(1, 2) = z.y, r.at(2, 2) = z.z;
        return r;
    }
    static Mat4 trs(Vec3 t, Quat q, Vec3 s) { return translate(t) * rotate(q) * scale(s); }
    static Mat4 rotateX(float rad) { return rotate(Quat::axisAngle(Vec3::right(), rad)); }
    static Mat4 rotateY(float rad) { return rotate(Quat::axisAngle(Vec3::up(), rad)); }
    static Mat4 rotateZ(float rad) { return rotate(Quat::axisAngle(Vec3::forward(), rad)); }

    // View matrix of a camera at `eye` with the given rotation: eye space x right, y up, z forward.
    static Mat4 view(Vec3 eye, Quat rot) {
        // The inverse of translate(eye) * rotate(rot): the camera's axes go in as rows, since a
        // rotation's transpose undoes it, and the dot products bring eye itself to the origin.
        Vec3 x = rot.rotate(Vec3::right()), y = rot.rotate(Vec3::up()), z = rot.rotate(Vec3::forward());
        Mat4 r;
        r.at(0, 0) = x.x, r.at(0, 1) = x.y, r.at(0, 2) = x.z, r.at(0, 3) = -dot(x, eye);
        r.at(1, 0) = y.x, r.at(1, 1) = y.y, r.at(1, 2) = y.z, r.at(1, 3) = -dot(y, eye);
        r.at(2, 0) = z.x, r.at(2, 1) = z.y, r.at(2, 2) = z.z, r.at(2, 3) = -dot(z, eye);
        return r;
    }
    // Perspective for a +z-forward eye space into OpenGL clip space.
    static Mat4 perspective(float fovYDeg, float aspect, float nearZ, float farZ) {
        // Half the field of view in radians, hence 360: at 90 degrees f is 1. Row 3 makes w equal
        // to eye z, and depth after the divide runs from -1 at nearZ to 1 at farZ. nearZ must be
        // above 0 and differ from farZ.
        float f = 1.f / std::tan(fovYDeg * 3.14159265f / 360.f);
        Mat4 r;
        r.at(0, 0) = f / aspect;
        r.at(1, 1) = f;
        r.at(2, 2) = (farZ + nearZ) / (farZ - nearZ);
        r.at(2, 3) = -2.f * farZ * nearZ / (farZ - nearZ);
        r.at(3, 2) = 1;
        r.at(3, 3) = 0;
        return r;
    }
    // Maps the box to -1..1 on each axis, n to -1 and f to 1. Unlike glOrtho it does not negate z,
    // as eye space looks along +z. Opposite sides must differ.
    static Mat4 ortho(float l, float r_, float b, float t, float n, float f) {
        Mat4 r;
        r.at(0, 0) = 2 / (r_ - l);
        r.at(1, 1) = 2 / (t - b);
        r.at(2, 2) = 2 / (f - n);
        r.at(0, 3) = -(r_ + l) / (r_ - l);
        r.at(1, 3) = -(t + b) / (t - b);
        r.at(2, 3) = -(f + n) / (f - n);
        return r;
    }
};

}  // namespace canopy::render
