#pragma once
// The drawn ground of a height field: its kept triangles, flat shaded, with vertex colours that
// tint the renderer's colour (grass, lighter up high, earth where it is steep). Corners on the
// floor's height are sunk 6 cm so the ground meets the floor along a slope, never flat on it.
#include "platform/physics/height_field.hpp"
#include "platform/render/meshes.hpp"

namespace canopy::render {

MeshData groundMesh(const physics::HeightField& field);

}  // namespace canopy::render
