#pragma once
// The window's low-poly geometry, built on the CPU: primitive meshes and composed models (a named
// list of primitive parts with their own placement, colour role and limb). Flat shaded: every
// triangle has its own three vertices with the face normal and a vertex colour.
#include <functional>
#include <string>
#include <vector>

#include "platform/core/assets.hpp"
#include "platform/render/mat4.hpp"

namespace canopy::render {

struct Vertex {
    float px, py, pz;
    float nx, ny, nz;
    float r, g, b;
};

struct MeshData {
    std::vector<Vertex> vertices;  // three per triangle
    int triangleCount() const { return static_cast<int>(vertices.size() / 3); }
    // Axis-aligned bounds of the vertices (empty mesh: both zero).
    Vec3 boundsMin() const;
    Vec3 boundsMax() const;
};

// Primitive names: cube (1 unit, centred), sphere (diameter 1), cylinder (height 2, diameter 1),
// capsule (height 2, diameter 1), cone (height 1, base diameter 1, base at y=0), plane (10x10 on
// the xz plane), quad (1x1 facing -z), terrain (10x10 gently rolling, coloured ground), water
// (10x10 fine grid for the wave shader); coarse ones for foliage: blob (a sphere of few faces),
// trunk (a cylinder of seven sides), blade (a three-sided cone without a base, height 1); for the
// land: hill (a rise to 1 over the unit square, its rim just under y=0), channel (a river's bed
// along x, unit length, banks from 0 at z = +-0.5 down to -1). Returns nullptr for an unknown name.
const MeshData* primitiveMesh(const std::string& name);
// Every built-in primitive mesh's name (not the made ones).
std::vector<std::string> primitiveMeshNames();

// How a part of a model is coloured.
enum class ColorRole {
    Main,   // the renderer's colour (material colour times MeshRenderer.color)
    Shade,  // the main colour, darker
    Skin,   // bare skin of the gorilla: dark, a little lighter for pale fur
    Fixed,  // the part's own colour
};

// The moving parts the animator poses rotate.
enum class Limb { None, Body, Head, ArmL, ArmR, LegL, LegR, LegBL, LegBR, Tail };

struct ModelPart {
    std::string mesh;  // a primitive name
    Mat4 local;        // placement in the model (origin at the feet, +z forward)
    ColorRole role = ColorRole::Main;
    Color color;  // Fixed parts
    Limb limb = Limb::None;
};

struct Model {
    std::string name;
    std::vector<ModelPart> parts;
    bool animated = false;  // has limbs that poses move
};

// A mesh made at run time from content (a height field's ground), drawn as a one-part model of its
// name; primitiveMesh() finds it by that name from then on. The first mesh made under a name
// stays for the process: the name must say what the mesh is made from.
const Model* madeModel(const std::string& name, const std::function<MeshData()>& make);

// Composed models: tree, palm, bush, rock, gorilla, tiger, barbarian, banana, bridge, plank. A
// primitive name gives a one-part model. Returns nullptr for an unknown name.
const Model* modelFor(const std::string& name);
// Every composed model name (tests and tools).
std::vector<std::string> composedModelNames();

}  // namespace canopy::render
