/*
 * Reduces models to bounding spheres and tests them against the view. A sphere is measured in
 * model space, placed by a world matrix, then compared with planes taken from the view-projection
 * matrix. Measured spheres stay in a mutex-guarded cache shared by all callers.
 */
#include "platform/render/culling.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace canopy::render {

Sphere modelBounds(const Model& model) {
    static std::unordered_map<const Model*, Sphere> cache;
    static std::mutex guard;
    std::lock_guard lock(guard);
    // The key is the model's address, so parts changed after the first call do not alter its
    // sphere.
    if (auto it = cache.find(&model); it != cache.end()) return it->second;
    // Inverted limits let the first vertex set both corners; without vertices lo.x stays above
    // hi.x and the radius remains 0.
    Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (const ModelPart& p : model.parts) {
        const MeshData* m = primitiveMesh(p.mesh);
        if (!m) continue;
        for (const Vertex& v : m->vertices) {
            const Vec3 q = p.local.point({v.px, v.py, v.pz});
            lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
            hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
        }
    }
    Sphere s;
    if (lo.x <= hi.x) {
        s.centre = (lo + hi) * 0.5f;
        s.radius = length(hi - lo) * 0.5f;
        // Swinging limbs and a lying pose reach past the rest pose: pad animated models to their height.
        if (model.animated) s.radius = std::max(s.radius * 1.3f, hi.y - lo.y);
    }
    return cache[&model] = s;
}

Sphere transformed(const Sphere& s, const Mat4& world) {
    const float sx = length(world.vector({1, 0, 0})), sy = length(world.vector({0, 1, 0})),
                sz = length(world.vector({0, 0, 1}));
    return {world.point(s.centre), s.radius * std::max({sx, sy, sz})};
}

Frustum::Frustum(const Mat4& m) {
    // Rows of the matrix: clip = M * p; each plane is row3 +- rowN.
    for (int i = 0; i < 3; ++i)
        for (int sign = 0; sign < 2; ++sign) {
            float* pl = planes_[i * 2 + sign];
            const float k = sign ? -1.f : 1.f;
            // For i = 0 this gives w + x >= 0, then w - x >= 0.
            for (int c = 0; c < 4; ++c) pl[c] = m.at(3, c) + k * m.at(i, c);
            // Unit normals turn plane values into distances comparable with a radius.
            const float n = std::sqrt(pl[0] * pl[0] + pl[1] * pl[1] + pl[2] * pl[2]);
            if (n > 0)
                for (int c = 0; c < 4; ++c) pl[c] /= n;
        }
}

bool Frustum::intersects(const Sphere& s) const {
    for (const auto& pl : planes_)
        if (pl[0] * s.centre.x + pl[1] * s.centre.y + pl[2] * s.centre.z + pl[3] < -s.radius) return false;
    return true;
}

}  // namespace canopy::render
