#pragma once
// The 3D renderer: draws a SceneView with OpenGL 3.3 core — sky, models with a directional sun,
// hemisphere light and distance fog, shadows from the sun when the view asks for them, water,
// guidance lines and particles. Needs a current GL context from construction to destruction.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/render/culling.hpp"
#include "platform/render/scene_view.hpp"
#include "platform/render/shadow_schedule.hpp"
#include "platform/render/skinned_draw.hpp"

namespace canopy::render {

struct RenderStats {
    int drawCalls = 0;
    int triangles = 0;
    int culled = 0;  // objects outside the view, never submitted
    bool shadowPass = false;
    // What the shadow pass did with the kept map (when shadowPass), how many still casters it drew
    // into maps ahead of the eye (the spare, or what a swap still lacked) and how many texels it
    // copied from the kept map into this frame's map.
    ShadowSchedule::Kept kept = ShadowSchedule::Kept::Keep;
    int spareCasters = 0;
    int copiedTexels = 0;
    int grassVertices = 0;
};

class Renderer {
  public:
    Renderer() = default;
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Compiles the shaders (linked programs are kept under `cacheDir` where the driver offers
    // program binaries; empty: always compiled). Returns false with `error` on failure.
    bool init(std::string& error, const std::string& cacheDir = {});
    // While set, the main pass appends every triangle it draws to `out` in world space (x, y, z per
    // vertex): the benchmark's yardstick draws the same triangles.
    void captureTriangles(std::vector<float>* out) { capture_ = out; }
    // Draws the view into the current framebuffer of `width` x `height` pixels. `time` drives water,
    // particles and the sky. `meanwhile`, when given, is called once the shadow map is queued and
    // before the first draw that waits for it, so that the caller's own work (GL-free, touching
    // nothing the view points to) is done while the rasteriser draws the map; not called when the
    // view is not drawn at all (no context, an empty framebuffer).
    RenderStats draw(const SceneView& view, int width, int height, float time,
                     const std::function<void()>& meanwhile = {});
    // Builds what drawing needs and nothing has built yet: the characters' skinned models from
    // `view`'s content, every built-in mesh and every mesh of `view`'s items. Draws nothing. The
    // window calls it while a cover hides the scene (the splash, a loading screen), so the first
    // frame that shows a scene loads next to nothing.
    void prepare(const SceneView& view);

  private:
    // A mesh's vertices in the mesh buffer: `count` from `first`.
    struct GpuMesh {
        int first = 0, count = 0;
        const MeshData* data = nullptr;
    };
    // One drawn copy of a mesh: its model matrix (column-major), the colour tinting it and its
    // flash (DrawItem::flash).
    struct Instance {
        float model[16];
        float color[4];
        float flash = 0;
    };
    // Every instance of one mesh gathered for one instanced draw.
    struct Batch {
        const GpuMesh* mesh = nullptr;
        std::vector<Instance> instances;
    };
    struct Program {
        unsigned id = 0;
        std::map<std::string, int> uniforms;
        int loc(const char* name);
    };
    const GpuMesh* mesh(const std::string& name);
    // Makes room in the mesh buffer for `vertices` in all, keeping what it holds.
    void reserveMeshBuffer(int vertices);
    void bindInstanceLayout();
    void warm();
    // Paints the sky texture for this sun (again only when the sun turns).
    void bakeSky(Vec3 sunDir, Vec3 fogColor);
    // Gathers the item's parts into the batches; flushBatches draws and empties them.
    void addItem(const DrawItem& item, bool shadowPass);
    void flushBatches(bool shadowPass, RenderStats& stats);
    void drawItem(const DrawItem& item, RenderStats& stats);
    void drawInstances(const GpuMesh& m, const Instance* inst, int n, bool capturing, RenderStats& stats);
    void captureInstances(const GpuMesh& m, const Instance* inst, int n);
    void ensureShadowMap(int size);
    void drawDynamic(const std::vector<Vertex>& verts, RenderStats& stats, float alpha = 1);
    // The world-space interface over the drawn scene (main program bound, blending on).
    void drawWorldUi(const SceneView& view, RenderStats& stats);
    void capture(const std::vector<Vertex>& verts, const Mat4& model);

    std::vector<float>* capture_ = nullptr;
    bool ready_ = false;
    bool primitivesUp_ = false;  // every built-in mesh uploaded (prepare)
    SkinnedDraw skins_;          // the characters' skinned models, loaded by prepare() or the first draw
    Program main_, water_, depth_, sky_, skyBake_, skinned_, skinnedDepth_;
    std::map<std::string, GpuMesh> meshes_;
    // Every uploaded mesh's vertices one after another, drawn through one vertex array: a draw
    // switches no vertex state, and the parts of one instance (the ground's chunks) are one draw.
    struct MeshBuffer {
        unsigned vao = 0, vbo = 0;
        int used = 0, capacity = 0;  // vertices
    } meshBuffer_;
    struct {
        unsigned vao = 0, vbo = 0;
    } dynamic_;
    std::vector<int> firsts_, counts_;  // the meshes of one multi-draw
    unsigned instanceVbo_ = 0;
    std::vector<Batch> batches_;  // kept between frames with their capacity
    std::unordered_map<const GpuMesh*, std::size_t> batchIndex_;
    std::vector<std::size_t> order_, visible_;  // item indices, nearest first
    unsigned skyVao_ = 0;
    unsigned skyFbo_ = 0, skyTex_ = 0;
    Vec3 skySun_;
    // This frame's shadow map: the kept map copied, then what moves drawn in. Two, used in turn: the
    // copy into a map the last frame samples waits until the rasteriser has let go of that frame.
    unsigned frameFbo_[2] = {}, frameTex_[2] = {};
    int frameMap_ = 0;  // the one in use this frame
    // Each frame map differs from the kept map it was copied from (keptVersion_ then) only where its
    // moving casters could draw; the next copy into it restores just those texels.
    uint64_t keptVersion_ = 1;  // counts the kept map's contents
    uint64_t frameKept_[2] = {};
    TexelRect frameMovers_[2];
    // What stands still, cast from the box as it stood (kept), and from the box the eye heads into
    // (spare, drawn a slice a frame): see ShadowSchedule.
    unsigned keptShadowFbo_ = 0, keptShadowTex_ = 0, spareShadowFbo_ = 0, spareShadowTex_ = 0;
    ShadowSchedule shadowSchedule_;
    struct Caster {
        uint64_t hash;  // of its mesh and placement
        std::size_t item;
    };
    // The sun's box round `focus`, and its casters in it: the still ones (returning the key over
    // them and the box) and, when asked, the moving ones.
    Mat4 sunBox(const SceneView& view, Vec3 focus) const;
    uint64_t gatherCasters(const SceneView& view, Vec3 focus, const Mat4& lightVP,
                           std::vector<Caster>& stills, std::vector<std::size_t>* movers) const;
    void drawCasters(const SceneView& view, const std::vector<Caster>& casters, std::size_t begin,
                     std::size_t end, RenderStats& stats);
    // The texels of this frame's map the moving casters (movers_) can draw, as addItem places them.
    TexelRect moverTexels(const SceneView& view, const Mat4& lightVP);
    std::vector<Sphere> moverSpheres_;
    std::unordered_map<const MeshData*, Sphere> meshSpheres_;  // round each mesh, in its own space
    // This frame's share of the spare map (spareStills_ in hash order): cleared first when `begin`.
    struct SpareSlice {
        Mat4 lightVP;
        bool begin = false;
        ShadowSchedule::Slice slice;
    };
    void drawSpare(const SceneView& view, const SpareSlice& spare, int width, int height, RenderStats& stats);
    std::vector<Caster> stills_, spareStills_;    // this frame's still casters of each box
    std::vector<std::size_t> movers_;             // and the moving ones (item indices)
    std::vector<Sphere> spheres_;                 // each item's bounds where placed, this frame
    std::vector<Vertex> grass_, ribbon_, chips_;  // this frame's made geometry (kept for capacity)
    float pixelsPerRadian_ = 0;                   // of this frame's view, near the screen's centre
    int shadowSize_ = 0;
    bool shadowOk_ = false;  // the shadow framebuffer is complete
    bool firstMain_ = false;
};

// The part of the screen (normalised device x, y pairs into `out`, a convex fan of at most 5
// corners; returns how many, below 3 none) where a view direction can point at least `lowestY` high
// (of a unit direction), for the inverse view-projection of a view at the origin. -1: the whole screen.
int skyRegion(const Mat4& invViewProj, float lowestY, float out[10]);

// 4x4 inverse (general); a singular matrix gives the identity.
Mat4 inverse(const Mat4& m);

}  // namespace canopy::render
