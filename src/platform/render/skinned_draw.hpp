#pragma once
// The skinned characters' side of the renderer: their models loaded from content/models (a model
// that is missing or broken is named in the diagnostic log and its character keeps the composed
// model), each frame's bone palettes in one float texture (a row of 4 x kMaxBones texels per drawn
// character), and every character of one model drawn in one instanced call with the skinned builds
// of the main and the depth program. Needs a current GL context.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/render/culling.hpp"
#include "platform/render/scene_view.hpp"
#include "platform/render/skin_model.hpp"

namespace canopy::render {

struct RenderStats;

// The corners a depth-only draw of `vertices` (three a triangle) needs: each distinct position with
// its bones and weights once, in the order first met (into `corners`), and the triangles as indices
// into them, in their order. Normals and colours are left out: the shadow map needs none, and a
// corner shared by several faces is then moved by its bones once.
void depthCorners(const std::vector<SkinVertex>& vertices, std::vector<SkinVertex>& corners,
                  std::vector<uint32_t>& indices);

// A sphere a bone, in the model's bind space, round the corners it moves (radius below zero: it moves
// none). Empty when some corner's weights do not add up to one: a posed corner then need not lie
// among its bones' places.
std::vector<Sphere> boneSpheres(const std::vector<SkinVertex>& vertices);
// The bone spheres posed by `palette` (bind space to the posed model, a matrix a bone) and placed by
// `world`, appended to `out`. Every posed corner lies in the box round them (it is a blend of its
// bones' places), though not always in one of them.
void posedSpheres(const std::vector<Sphere>& bones, const std::vector<Mat4>& palette, const Mat4& world,
                  std::vector<Sphere>& out);

class SkinnedDraw {
  public:
    // Per-instance data of a skinned draw: the placement and the colours of the roles (attribute
    // locations 3-7 as the other draws, then 11-13).
    struct Instance {
        float model[16];
        float main[4];
        float shade[4];
        float skin[4];
        float row[4];  // x: the palette's row in the bone texture, y: the flash
    };
    static constexpr unsigned kBoneUnit = 2;  // texture unit of the bone palettes

    SkinnedDraw() = default;
    ~SkinnedDraw();
    SkinnedDraw(const SkinnedDraw&) = delete;
    SkinnedDraw& operator=(const SkinnedDraw&) = delete;

    // Loads NAME.gltf from `dir` for every animated composed model (once; later calls do nothing).
    void load(const std::string& dir);
    // The model a character of this composed model is drawn with, or nullptr.
    const SkinnedModel* modelFor(const std::string& name) const;

    // Poses every character of the view that has a skinned model and uploads the palettes; `now`
    // is the host's clock.
    void prepare(const SceneView& view, double now);
    // Where a prop of a skinned character (DrawItem::carrier) is drawn: `world` moved with the
    // character's bone nearest to it when one is within kCarryReach at rest (an axe in a fist), else
    // `world` as it is.
    Mat4 placed(const DrawItem& item, const Mat4& world) const;
    static constexpr float kCarryReach = 0.45f;
    // Spheres whose box holds every corner of the item as posed this frame (appended to `out`); false
    // when it is no skinned character posed this frame or its model's bones cannot tell.
    bool bounds(const DrawItem& item, std::vector<Sphere>& out) const;
    // Queues the item when it is a skinned character posed this frame (true), else leaves it.
    bool add(const DrawItem& item, bool shadowPass);
    // Draws and empties the queued characters with `program` (the skinned build of the pass's
    // program, its frame's uniforms set), then binds `back` again. Appends their triangles in world
    // space to `capture` when given. The shadow pass draws their depth corners only (depthCorners).
    void flush(unsigned program, unsigned back, bool shadowPass, RenderStats& stats,
               std::vector<float>* capture);
    // Draws one tiny character with `program` in the current state (as the shadow pass draws them
    // when `shadowPass`), then binds `back` (a software rasteriser builds its code for a program,
    // state and vertex layout on the first draw: warm-up).
    void warm(unsigned program, unsigned back, bool shadowPass);

  private:
    struct Gpu {
        SkinnedModel model;
        std::vector<Vec3> joints;  // each bone's joint at rest, model space
        // The bone whose fist holds what the game puts in the character's hand (-1: none) and how
        // the held prop turns in it, model space.
        int gripBone = -1;
        Quat grip;
        float gripDown = 0;
        unsigned vao = 0, vbo = 0;
        int count = 0;
        unsigned depthVao = 0, depthVbo = 0, depthIbo = 0;  // the depth corners, indexed
        int depthCount = 0;
        std::vector<Sphere> bones;  // boneSpheres of the model
        std::vector<Instance> queued;
    };
    void upload(Gpu& g, const std::vector<SkinVertex>& vertices);
    // Fills the bone texture with `rows` palettes of kMaxBones matrices (RGBA32F, a row each).
    void uploadPalettes(const float* texels, int rows);

    bool loaded_ = false;
    std::map<std::string, std::unique_ptr<Gpu>> models_;
    std::unique_ptr<Gpu> warmup_;
    unsigned instanceVbo_ = 0, boneTex_ = 0;
    CharacterPoser poser_;
    std::unordered_map<const DrawItem*, int> rows_;      // this frame's posed items
    std::unordered_map<const DrawItem*, Mat4> carried_;  // this frame's props moved by a bone
    std::vector<float> texels_;                          // rows of palettes, RGBA32F
    std::vector<std::vector<Mat4>> palettes_;
    std::vector<Mat4> scratch_;
};

}  // namespace canopy::render
