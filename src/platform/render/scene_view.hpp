#pragma once
// What the renderer draws this frame, gathered from the engine's active scene objects without any
// GL: the camera (the scene's Camera object), every visible MeshRenderer as a model with its world
// placement, colours and pose, guidance lines, playing particle systems and the sun. The camera's
// far clip plane and per-layer cull distances are applied here: an object farther from the camera
// than its layer's distance (when that is above 0) or than the far clip plane is not drawn.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/engine.hpp"
#include "platform/physics/height_field.hpp"
#include "platform/render/mat4.hpp"
#include "platform/render/meshes.hpp"
#include "platform/render/poses.hpp"

namespace canopy::render {

struct DrawItem {
    const Model* model = nullptr;
    Mat4 world;
    Color main, shade, skin;
    Color tint{1, 1, 1, 1};  // multiplies every part's colour (foliage varies by place)
    Pose pose;
    bool castShadows = true;
    bool water = false;
    bool transparent = false;  // drawn last, blended (water, see-through colours)
    bool ground = false;       // a wide floor: drawn after what stands on it
    bool faded = false;        // see-through only to keep the view clear: it still casts its shadow
    float distance = 0;        // from the camera
    std::string objectPath;
    uint64_t owner = 0;  // animated models: the key of the object that moves them (objectKey)
    // Animated models: what their animator shows (state and time in it), how fast they move, and
    // the seconds since a blow struck them (below 0: none).
    std::string animState;
    float animTime = 0;
    float speed = 0;
    float hitAge = -1;
    // A struck body's flash: how far (0..1) every part is drawn towards the renderer's warm flash
    // colour, over its own colours and light.
    float flash = 0;
    // Other models under an animated object (a prop in a hand): the key of that object; a skinned
    // character draws such a prop following its bone nearest to it.
    uint64_t carrier = 0;
    // A carried part's prop (the carrier's grandchild it belongs to): where that prop is held
    // without its own rotation (its parent's place moved to its local position), and this part within
    // it with its scale. The drawn part is gripPoint * a grip rotation * inProp.
    bool held = false;
    Mat4 gripPoint, inProp;
    // A ground's chunk seen from outside its bounds: its mesh for the distance (the same ground in
    // fewer triangles), which the renderer draws instead where one of its cells, `farSpan` radians
    // across from the eye at the chunk's nearest point, covers only a few pixels.
    const Model* far = nullptr;
    float farSpan = 0;
};

struct LineItem {
    std::vector<Vec3> points;
    float startWidth = 0, endWidth = 0;
    Color color;
};

struct ParticleItem {
    Vec3 position;
    Color color;
    uint32_t seed = 0;
};

// A one-off spray of chips (a blow landing): `age` seconds since it began, over after kBurstSeconds.
struct BurstItem {
    static constexpr float kBurstSeconds = 0.45f;
    Vec3 position;
    Color color;
    float age = 0;
    uint32_t seed = 0;
};

// A picture of the world-space interface: the Images outside every UI tree that hang under one
// object (an enemy's health bar: a frame and its fill), drawn by the renderer as one camera-facing
// plate at that object's place. The first layer covers the plate; later ones lie inside its border,
// filled from the left by their fill amount.
struct WorldUiLayer {
    Color color;
    float fill = 1;
};
struct WorldUiItem {
    static constexpr float kWidth = 1.2f, kHeight = 0.16f;  // world units at scale 1
    Vec3 position;
    float width = kWidth, height = kHeight;
    float distance = 0;  // from the camera
    std::vector<WorldUiLayer> layers;
};

// The top of a wide ground object (world units), where grass is scattered.
struct GroundPatch {
    float minX = 0, maxX = 0, minZ = 0, maxZ = 0, topY = 0;
};

// Raised ground grass grows on too: a height field's drawn ground placed at `offset`, within the floor
// rectangle it rises round (world xz; the edge walls stand just outside it, so nothing grows beyond
// them). The field is the scene's collider's: good while that scene is loaded, so for the frame this
// view is drawn in, never longer.
struct RaisedGround {
    const physics::HeightField* field = nullptr;
    Vec3 offset;
    float minX = 0, maxX = 0, minZ = 0, maxZ = 0;
};

// The top of the ground where grass stands: `raised` when that is a height field's ground (above the
// flat floor there), `tilt` how steep it is there (rise over run).
struct GroundTop {
    float y = 0, tilt = 0;
    bool raised = false;
};

struct CameraView {
    bool found = false;  // a Camera is active in the scene
    Vec3 eye{0, 3, -8};
    Quat rotation;
    float fov = 60, nearZ = 0.1f, farZ = 1000;
    std::vector<float> layerCull;
    std::string objectPath;
    bool followRig = false;  // the camera that follows the player (not a cut-scene or hint camera)
    Mat4 view() const { return Mat4::view(eye, rotation); }
    Mat4 projection(float aspect) const { return Mat4::perspective(fov, aspect, nearZ, farZ); }
};

struct SceneView {
    CameraView camera;
    std::vector<DrawItem> items;
    std::vector<LineItem> lines;
    std::vector<ParticleItem> particles;
    std::vector<BurstItem> bursts;
    std::vector<WorldUiItem> worldUi;
    Vec3 sunDirection = normalize(Vec3{-0.45f, -0.8f, 0.35f});  // the way the light travels
    Color sunColor{1.0f, 0.95f, 0.85f, 1};
    float sunIntensity = 1;
    bool shadows = true;        // quality and the sun's shadow setting together
    int shadowMapSize = 1024;   // texels a side, by quality level
    float shadowDistance = 50;  // casters farther from the camera than this (plus the box) cast none
    bool hasGround = false;     // the scene brings its own terrain or ground plane
    std::vector<GroundPatch> grounds;
    std::vector<GroundPatch> waters;  // water surfaces: no grass grows under them
    std::vector<RaisedGround> raised;
    int culledByDistance = 0;  // objects left out by the far clip or a layer distance
    std::string contentDir;    // where the characters' models are (content/models), empty: none
};

// Where grass grows at (x, z), and the ground's top there: the last flat ground patch over it (any
// place at height 0 when the scene brings no ground), or the raised ground where that is drawn above
// it. None grows off the ground, on water, on raised ground drawn as bare earth, or on raised ground
// outside its floor rectangle (the shelf beyond the edge walls, the walls' own footing).
bool grassGroundAt(const SceneView& view, float x, float z, GroundTop& top);

// Picks the camera that shows the scene: the last active Camera that is not on a follow rig
// (cut-scene and hint cameras are switched on over the follow camera), else the follow camera.
CameraView pickCamera(Engine& e);

// The key that names an object across frames (its handle's index and generation).
uint64_t objectKey(const GameObject& o);

// Keeps the objects' last positions to tell how fast each moves (for walk and run poses).
class MotionTracker {
  public:
    float speedOf(const GameObject& o, double time);
    void forgetOlderThan(double time);

  private:
    struct Entry {
        Vec3 pos;
        double time = 0;
        float speed = 0;
    };
    std::unordered_map<uint64_t, Entry> entries_;
};

// True when an object at `distance` on `layer` is drawn under the camera's cull settings.
bool visibleAt(const CameraView& cam, int layer, float distance);

SceneView buildSceneView(Engine& e, MotionTracker& motion);

// The world-space interface pictures of the scene (see WorldUiItem), those beyond the camera's far
// plane or kWorldUiReach left out.
constexpr float kWorldUiReach = 60;
std::vector<WorldUiItem> gatherWorldUi(Engine& e, const CameraView& camera);

// The two triangles of one layer of a world-space picture, facing the camera (its right and up
// axes span the plate; a later layer lies inside the first's border, its fill from the left).
std::vector<Vertex> worldUiPlate(const WorldUiItem& item, std::size_t layer, const CameraView& camera);

}  // namespace canopy::render
