#pragma once
// The drawn ground of a height field: its kept triangles, flat shaded off the floor, with vertex
// colours that tint the renderer's colour (grass, lighter up high, earth where it is steep). Where the ground
// rises from the floor its corners on the floor's height are sunk 6 cm, so it meets the floor along a
// slope, never flat on it; ground sunk below the floor (which is cut away there) meets its edge as is.
// Towards the floor's height grass takes the floor's own look (white vertices, so the renderer's
// colour alone, and upright normals) and blends to its facets and tint over a metre off the floor,
// so where it meets the floor boxes it has the floor's colour and light.
#include <vector>

#include "platform/physics/height_field.hpp"
#include "platform/render/meshes.hpp"

namespace canopy::render {

MeshData groundMesh(const physics::HeightField& field);

// The same ground cut into square chunks of `cells` cells a side (those with anything to draw), each
// with the centre and half size of its bounds, so what lies out of view can be left out. `far` is the
// chunk for the distance, where a cell is a few pixels: 2x2 cells wholly off the floor are drawn as a
// quarter as many triangles, over the same outline and on the same corners (so no crack opens
// against a neighbour drawn either way). The chunks of one ground are drawn in one call, so a chunk
// costs little: 12 cells leave fewer triangles drawn out of view or fine far off than 24, and the far
// meshes of smaller ones keep more corners on their outlines.
struct GroundChunk {
    MeshData mesh;
    MeshData far;
    Vec3 centre;
    Vec3 halfSize;
};
std::vector<GroundChunk> groundChunks(const physics::HeightField& field, int cells = 12);

// The drawn ground over (x, z), in the field's own frame: its height (corners on the floor sunk, as
// drawn), its normal and whether it is drawn as bare earth. False where no triangle is drawn there.
struct DrawnSurface {
    float y = 0;
    Vec3 normal{0, 1, 0};
    bool earth = false;
};
bool drawnSurfaceAt(const physics::HeightField& field, float x, float z, DrawnSurface& surface);

}  // namespace canopy::render
