#pragma once
// View culling: bounding spheres of models and a test against the six planes of a view-projection
// (perspective or orthographic), so that what cannot show is never submitted.
#include "platform/render/mat4.hpp"
#include "platform/render/meshes.hpp"

namespace canopy::render {

struct Sphere {
    Vec3 centre;
    float radius = 0;
};

// A sphere around every part of the model in its own space, padded for limbs that poses swing.
// Computed once per model.
Sphere modelBounds(const Model& model);
// The sphere placed by `world` (its largest axis scale widens the radius).
Sphere transformed(const Sphere& s, const Mat4& world);

class Frustum {
  public:
    // The planes of clip space -w <= x, y, z <= w pulled back through `viewProj`.
    explicit Frustum(const Mat4& viewProj);
    // False only when the sphere lies wholly outside one plane.
    bool intersects(const Sphere& s) const;

  private:
    float planes_[6][4];
};

}  // namespace canopy::render
