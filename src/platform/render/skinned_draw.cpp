/*
 * Turns the characters of a scene view into instanced, GPU-skinned draws and moves the props they
 * carry. Loading builds two vertex arrays per model, one for the main pass and one with merged
 * corners for depth. Each frame, prepare poses the characters, writes one palette row each and
 * works out the props' moves; the placement, bounds and queueing calls then look items up by their
 * address, so the view's items must stay where they are until the frame is drawn. Queued instances
 * collect per model, and flush draws and empties them, reading the palettes that prepare left
 * behind.
 */
#include "platform/render/skinned_draw.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "platform/diag.hpp"
#include "platform/render/gl.hpp"
#include "platform/render/renderer.hpp"
#include "platform/render/skin_loader.hpp"

namespace canopy::render {

namespace {

// A matrix fills four RGBA texels, so a row is 4 * 64 = 256 texels or 1024 floats, whatever number
// of bones the model has.
constexpr int kRowTexels = 4 * kMaxBones;

// The pointer call records whichever buffer is bound to GL_ARRAY_BUFFER at that moment, in the
// vertex array then bound, so both must be bound before calling this. A divisor of 1 steps the
// attribute once per instance instead of once per vertex.
void attrib(unsigned loc, int n, std::size_t stride, std::size_t offset, bool perInstance) {
    gl::EnableVertexAttribArray(loc);
    gl::VertexAttribPointer(loc, n, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride),
                            reinterpret_cast<void*>(offset));
    gl::VertexAttribDivisor(loc, perInstance ? 1 : 0);
}

// How a character's model holds a prop the game puts in its hand, where the model's fist differs
// from the pose the game gives the prop (the drawing only: the prop's place in the game stays): the
// bone whose fist closes round it, the prop's turn in it (model space) and how far below the prop's
// own origin the fist holds it. The gorilla holds a handle upright, tipped a little forward, its
// head above the fist, clear of its side and of the ground it walks on.
struct Grip {
    const char* model;
    const char* bone;
    Vec3 euler;
    float down;
};
// Matched by exact model and bone name in load; a model without an entry keeps gripBone at -1 and
// its props follow the nearest bone.
constexpr Grip kGrips[] = {{"gorilla", "handR", {15, 0, 0}, 0.12f}};

void copyColor(float* out, Color c, float alpha) { out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = alpha; }

// What moves a corner in a depth-only draw, compared bit for bit: its position, bones and weights.
struct CornerKey {
    // Three position floats, four bone indices and four weights. An array of 32-bit words has no
    // padding, which is what lets memcmp decide equality.
    uint32_t bits[11];
    bool operator==(const CornerKey& o) const { return std::memcmp(bits, o.bits, sizeof bits) == 0; }
};
// Mixes the key a word at a time, so the order of the words counts. Colliding keys cost time only,
// since the map still compares the full bits.
struct CornerHash {
    std::size_t operator()(const CornerKey& k) const {
        uint64_t h = 1469598103934665603ull;
        for (uint32_t b : k.bits) h = (h ^ b) * 1099511628211ull;
        return static_cast<std::size_t>(h);
    }
};
// Copies the float bits unchanged, so 0 and -0 make different keys; that costs an extra corner but
// never merges two that differ.
CornerKey cornerKey(const SkinVertex& v) {
    CornerKey k;
    const float f[11] = {v.px,        v.py,         v.pz,         v.joints[0],  v.joints[1], v.joints[2],
                         v.joints[3], v.weights[0], v.weights[1], v.weights[2], v.weights[3]};
    std::memcpy(k.bits, f, sizeof k.bits);
    return k;
}

}  // namespace

void depthCorners(const std::vector<SkinVertex>& vertices, std::vector<SkinVertex>& corners,
                  std::vector<uint32_t>& indices) {
    corners.clear();
    indices.clear();
    std::unordered_map<CornerKey, uint32_t, CornerHash> seen;
    for (const SkinVertex& v : vertices) {
        // The size before the push is the index the new corner will get; a corner already seen
        // keeps its old one. Triangles A B C and C B D give the corners A B C D and the indices 0
        // 1 2 2 1 3.
        auto [it, fresh] = seen.try_emplace(cornerKey(v), static_cast<uint32_t>(corners.size()));
        if (fresh) {
            // Starts from zeros and stays a full SkinVertex, so the depth vertex array can use the
            // same stride and offsets as the main one.
            SkinVertex c{};
            c.px = v.px, c.py = v.py, c.pz = v.pz;
            std::copy(v.joints, v.joints + 4, c.joints);
            std::copy(v.weights, v.weights + 4, c.weights);
            corners.push_back(c);
        }
        indices.push_back(it->second);
    }
}

// Grows one box per bone over the corners it has weight in, then wraps each box in a sphere about
// its middle with half the diagonal as radius: a 2 x 2 x 1 box has diagonal 3 and radius 1.5.
std::vector<Sphere> boneSpheres(const std::vector<SkinVertex>& vertices) {
    struct Box {
        Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    };
    std::vector<Box> boxes;
    for (const SkinVertex& v : vertices) {
        float sum = 0;
        for (int k = 0; k < 4; ++k) {
            // An unused slot still holds some bone index; counting it would stretch that bone's
            // box over corners it does not move.
            if (v.weights[k] <= 0) continue;
            sum += v.weights[k];
            const auto j = static_cast<std::size_t>(v.joints[k]);
            // The list reaches only to the highest bone in use. Bones skipped on the way keep
            // their inverted box, low above high.
            if (boxes.size() <= j) boxes.resize(j + 1);
            Box& b = boxes[j];
            b.lo = {std::min(b.lo.x, v.px), std::min(b.lo.y, v.py), std::min(b.lo.z, v.pz)};
            b.hi = {std::max(b.hi.x, v.px), std::max(b.hi.y, v.py), std::max(b.hi.z, v.pz)};
        }
        // One bad corner voids the result for the whole model, and bounds then reports false for
        // its characters.
        if (std::fabs(sum - 1) > 1e-3f) return {};
    }
    std::vector<Sphere> out;
    // A box still inverted here never took a corner and becomes radius -1, which keeps the list
    // indexed by bone and which posedSpheres skips.
    for (const Box& b : boxes)
        out.push_back(b.lo.x > b.hi.x ? Sphere{{}, -1}
                                      : Sphere{(b.lo + b.hi) * 0.5f, length(b.hi - b.lo) * 0.5f});
    return out;
}

void posedSpheres(const std::vector<Sphere>& bones, const std::vector<Mat4>& palette, const Mat4& world,
                  std::vector<Sphere>& out) {
    for (std::size_t j = 0; j < bones.size() && j < palette.size(); ++j) {
        if (bones[j].radius < 0) continue;
        // Palette first, then world: the sphere's centre is in bind space.
        const Mat4 m = world * palette[j];
        // The 3x3 part's Frobenius norm: no vector grows by more under any matrix, sheared or not.
        float f = 0;
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) f += m.m[c * 4 + r] * m.m[c * 4 + r];
        // The norm is an upper limit rather than the exact stretch: a pure rotation gives the
        // square root of 3, so the radius grows about 1.73 times even for an unscaled bone.
        out.push_back({m.point(bones[j].centre), bones[j].radius * std::sqrt(f)});
    }
}

SkinnedDraw::~SkinnedDraw() {
    auto drop = [](Gpu& g) {
        for (unsigned b : {g.vbo, g.depthVbo, g.depthIbo})
            if (b) gl::DeleteBuffers(1, &b);
        for (unsigned a : {g.vao, g.depthVao})
            if (a) gl::DeleteVertexArrays(1, &a);
    };
    // The instance buffer and the bone texture are shared by all the models, so they are deleted
    // once, outside drop.
    for (auto& [name, g] : models_) drop(*g);
    if (warmup_) drop(*warmup_);
    if (instanceVbo_) gl::DeleteBuffers(1, &instanceVbo_);
    if (boneTex_) gl::DeleteTextures(1, &boneTex_);
}

namespace {

// A new vertex array over a new buffer holding `data`, left bound with the buffer; its attributes
// are the caller's to set.
void newVertexArray(unsigned& vao, unsigned& vbo, const std::vector<SkinVertex>& data) {
    gl::GenVertexArrays(1, &vao);
    gl::GenBuffers(1, &vbo);
    gl::BindVertexArray(vao);
    gl::BindBuffer(GL_ARRAY_BUFFER, vbo);
    gl::BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(SkinVertex)), data.data(),
                   GL_STATIC_DRAW);
}

}  // namespace

// Builds both vertex arrays of a model. Each holds its own corner buffer, while the per-instance
// attributes of both point at the one shared instance buffer, which may still be empty at this
// point.
void SkinnedDraw::upload(Gpu& g, const std::vector<SkinVertex>& vertices) {
    // The vertex arrays remember this buffer by name, so it is made once and kept; flush and warm
    // refill its storage without setting attributes again.
    if (!instanceVbo_) gl::GenBuffers(1, &instanceVbo_);
    const std::size_t v = sizeof(SkinVertex), i = sizeof(Instance);
    // Where each instance stands and its palette's row: what both the main and the depth draw read.
    auto placementAttribs = [&] {
        gl::BindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
        // A mat4 attribute takes four locations, one per column: 3 to 6.
        for (unsigned c = 0; c < 4; ++c)
            attrib(3 + c, 4, i, offsetof(Instance, model) + c * 4 * sizeof(float), true);
        attrib(13, 4, i, offsetof(Instance, row), true);
    };
    newVertexArray(g.vao, g.vbo, vertices);
    attrib(0, 3, v, offsetof(SkinVertex, px), false);
    attrib(1, 3, v, offsetof(SkinVertex, nx), false);
    attrib(2, 3, v, offsetof(SkinVertex, r), false);
    attrib(8, 1, v, offsetof(SkinVertex, role), false);
    attrib(9, 4, v, offsetof(SkinVertex, joints), false);
    attrib(10, 4, v, offsetof(SkinVertex, weights), false);
    // This leaves the instance buffer bound. The per-vertex attributes must therefore come before
    // it, and the three colour attributes after it rely on that binding.
    placementAttribs();
    attrib(7, 4, i, offsetof(Instance, main), true);
    attrib(11, 4, i, offsetof(Instance, shade), true);
    attrib(12, 4, i, offsetof(Instance, skin), true);
    gl::BindVertexArray(0);
    g.count = static_cast<int>(vertices.size());

    std::vector<SkinVertex> corners;
    std::vector<uint32_t> indices;
    depthCorners(vertices, corners, indices);
    newVertexArray(g.depthVao, g.depthVbo, corners);
    attrib(0, 3, v, offsetof(SkinVertex, px), false);
    attrib(9, 4, v, offsetof(SkinVertex, joints), false);
    attrib(10, 4, v, offsetof(SkinVertex, weights), false);
    gl::GenBuffers(1, &g.depthIbo);
    // The index buffer binding is stored in the bound vertex array, so it has to happen before the
    // array is unbound; flush then draws with a null offset into it.
    gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.depthIbo);
    gl::BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)),
                   indices.data(), GL_STATIC_DRAW);
    placementAttribs();
    gl::BindVertexArray(0);
    g.depthCount = static_cast<int>(indices.size());
}

void SkinnedDraw::load(const std::string& dir) {
    if (loaded_) return;
    // Set before the work, so a model that fails to load is not tried again on a later call.
    loaded_ = true;
    for (const std::string& name : composedModelNames()) {
        const Model* composed = render::modelFor(name);
        if (!composed || !composed->animated) continue;
        auto g = std::make_unique<Gpu>();
        std::string err;
        if (!loadSkinnedModel(dir + "/" + name + ".gltf", g->model, err)) {
            const std::string line =
                "character model: " + err + "; the " + name + " is drawn with its simple model";
            diag::line(line);
            std::fprintf(stderr, "canopy: %s\n", line.c_str());
            continue;
        }
        upload(*g, g->model.vertices);
        g->bones = boneSpheres(g->model.vertices);
        // The inverse bind matrix takes model space to bone space; its inverse applied to the
        // origin gives the joint's place in the rest pose.
        for (const Mat4& ib : g->model.inverseBind) g->joints.push_back(inverse(ib).point({}));
        for (const Grip& grip : kGrips)
            if (name == grip.model)
                for (std::size_t b = 0; b < g->model.boneNode.size(); ++b)
                    if (g->model.nodes[static_cast<std::size_t>(g->model.boneNode[b])].name == grip.bone) {
                        g->gripBone = static_cast<int>(b);
                        g->grip = Quat::euler(grip.euler);
                        g->gripDown = grip.down;
                    }
        models_.emplace(name, std::move(g));
    }
}

const SkinnedModel* SkinnedDraw::modelFor(const std::string& name) const {
    auto it = models_.find(name);
    return it == models_.end() ? nullptr : &it->second->model;
}

// Runs in two passes: the first poses the characters and assigns their rows, the second moves the
// props. A prop may precede its character in the list, so no prop can be placed until all
// characters are posed.
void SkinnedDraw::prepare(const SceneView& view, double now) {
    rows_.clear();
    texels_.clear();
    std::size_t row = 0;
    for (const DrawItem& it : view.items) {
        if (!it.owner || !it.model) continue;
        auto m = models_.find(it.model->name);
        if (m == models_.end()) continue;
        poser_.pose(it.owner, m->second->model, it.animState, it.animTime, it.speed, it.hitAge, now,
                    scratch_);
        // palettes_ only grows, which reuses its memory between frames. Entries past this frame's
        // row count are left over from earlier frames, so it is indexed only through rows_.
        if (palettes_.size() <= row) palettes_.emplace_back();
        palettes_[row] = scratch_;
        // The added row comes in as zeros, so bones the model lacks hold zero matrices.
        texels_.resize((row + 1) * kRowTexels * 4, 0.f);
        // Taken after the resize, which may move the storage. Row 1 starts at float 1024 and its
        // bone 2 at 1024 + 32 = 1056; a palette must not exceed kMaxBones or it would run into the
        // next row.
        float* out = texels_.data() + row * kRowTexels * 4;
        for (std::size_t b = 0; b < scratch_.size(); ++b)
            for (int k = 0; k < 16; ++k) out[b * 16 + static_cast<std::size_t>(k)] = scratch_[b].m[k];
        rows_[&it] = static_cast<int>(row++);
    }
    // A character unposed for over five seconds loses its fade history.
    poser_.forgetOlderThan(now - 5);
    // Props: moved from the character's rest pose by the bone whose joint is nearest.
    carried_.clear();
    std::unordered_map<uint64_t, const DrawItem*> characters;
    // Props name their carrier by owner id, while rows_ is keyed by item, hence this second index.
    for (const auto& [item, r] : rows_) characters.emplace(item->owner, item);
    for (const DrawItem& it : view.items) {
        if (!it.carrier) continue;
        auto c = characters.find(it.carrier);
        if (c == characters.end()) continue;
        const DrawItem& body = *c->second;
        const Gpu& g = *models_.at(body.model->name);
        const std::vector<Mat4>& pal = palettes_[static_cast<std::size_t>(rows_.at(&body))];
        const Mat4 toBody = inverse(body.world);
        // The prop's anchor in the body's model space, where the rest joints are: the grip point
        // for a held prop, otherwise the prop's own origin.
        const Vec3 at = toBody.point((it.held ? it.gripPoint : it.world).point({}));
        int best = -1;
        float bestD = 1e9f;
        for (std::size_t b = 0; b < g.joints.size(); ++b) {
            const float d = distance(g.joints[b], at);
            if (d < bestD) bestD = d, best = static_cast<int>(b);
        }
        // Held in the gripping hand: nearest at rest to the hand's bone or one of the two above it.
        bool inFist = false;
        if (it.held && g.gripBone >= 0 && best >= 0) {
            const SkinnedModel& m = g.model;
            int node = m.boneNode[static_cast<std::size_t>(g.gripBone)];
            // Tests the hand's node, its parent and its grandparent against the nearest bone's
            // node; a parent of -1 ends the climb early.
            for (int up = 0; up < 3 && node >= 0; ++up, node = m.nodes[static_cast<std::size_t>(node)].parent)
                inFist = inFist || node == m.boneNode[static_cast<std::size_t>(best)];
        }
        if (inFist) {
            // In the fist: the prop drawn at the hand's joint in the model's grip, moved by that bone.
            const auto b = static_cast<std::size_t>(g.gripBone);
            // Read from the right: the prop's world placement is undone, because placed multiplies
            // this by that same placement, then the prop is set into the grip, moved by the hand's
            // bone and put in the world. The kCarryReach test is not applied on this path.
            carried_[&it] = body.world * pal[b] * Mat4::translate(g.joints[b]) * Mat4::rotate(g.grip) *
                            Mat4::translate({0, -g.gripDown, 0}) * it.inProp * inverse(it.world);
            continue;
        }
        // Without an entry in carried_, placed returns the world matrix unchanged.
        if (best < 0 || bestD > kCarryReach) continue;
        // Into body space, through the bone, back to the world. With an identity palette matrix
        // this cancels to identity, so a prop stays put while the bone is at rest.
        const Mat4 move = body.world * pal[static_cast<std::size_t>(best)] * toBody;
        carried_[&it] = move;
    }
    if (row > 0) uploadPalettes(texels_.data(), static_cast<int>(row));
}

void SkinnedDraw::uploadPalettes(const float* texels, int rows) {
    if (!boneTex_) {
        gl::GenTextures(1, &boneTex_);
        gl::BindTexture(GL_TEXTURE_2D, boneTex_);
        // Texels are matrix entries and must be read unblended. The default minifying filter would
        // also expect mipmaps, which this texture has none of.
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    gl::ActiveTexture(GL_TEXTURE0 + kBoneUnit);
    gl::BindTexture(GL_TEXTURE_2D, boneTex_);
    // Replaces the whole texture, as the number of rows changes from frame to frame; rows from an
    // earlier upload are gone.
    gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, kRowTexels, rows, 0, GL_RGBA, GL_FLOAT, texels);
    gl::ActiveTexture(GL_TEXTURE0);
}

Mat4 SkinnedDraw::placed(const DrawItem& item, const Mat4& world) const {
    if (!item.carrier) return world;
    auto it = carried_.find(&item);
    return it == carried_.end() ? world : it->second * world;
}

bool SkinnedDraw::bounds(const DrawItem& item, std::vector<Sphere>& out) const {
    auto r = rows_.find(&item);
    if (r == rows_.end()) return false;
    // The lookup cannot miss: prepare gives a row only to items whose model is in models_.
    const Gpu& g = *models_.at(item.model->name);
    if (g.bones.empty()) return false;
    posedSpheres(g.bones, palettes_[static_cast<std::size_t>(r->second)], item.world, out);
    return true;
}

bool SkinnedDraw::add(const DrawItem& item, bool shadowPass) {
    auto r = rows_.find(&item);
    if (r == rows_.end()) return false;
    Gpu& g = *models_.at(item.model->name);
    Instance inst{};
    std::copy(item.world.m, item.world.m + 16, inst.model);
    // The main colour's alpha fades all three roles together; an opaque item gets 1 whatever alpha
    // its colour carries.
    const float alpha = item.transparent ? item.main.a : 1.f;
    if (shadowPass) {
        // Shade and skin stay zero, as the depth vertex array reads no colours.
        copyColor(inst.main, {1, 1, 1, 1}, 1);
    } else {
        copyColor(inst.main, item.main, alpha);
        copyColor(inst.shade, item.shade, alpha);
        copyColor(inst.skin, item.skin, alpha);
    }
    // Carried as a float for the vertex attribute; flush also turns it back into an index into
    // palettes_, so the queue must be flushed before the next prepare.
    inst.row[0] = static_cast<float>(r->second);
    inst.row[1] = shadowPass ? 0.f : item.flash;
    g.queued.push_back(inst);
    return true;
}

void SkinnedDraw::flush(unsigned program, unsigned back, bool shadowPass, RenderStats& stats,
                        std::vector<float>* capture) {
    bool any = false;
    for (auto& [name, gp] : models_) {
        Gpu& g = *gp;
        if (g.queued.empty()) continue;
        // State is set on the first model with something queued, so an empty flush leaves the GL
        // state alone.
        if (!any) {
            gl::ActiveTexture(GL_TEXTURE0 + kBoneUnit);
            gl::BindTexture(GL_TEXTURE_2D, boneTex_);
            gl::ActiveTexture(GL_TEXTURE0);
            gl::UseProgram(program);
            any = true;
        }
        if (capture)  // the skinned triangles in world space, skinned here as the GPU does
            for (const Instance& inst : g.queued) {
                Mat4 world;
                std::copy(inst.model, inst.model + 16, world.m);
                const std::vector<Mat4>& pal = palettes_[static_cast<std::size_t>(inst.row[0])];
                for (const SkinVertex& v : g.model.vertices) {
                    Vec3 p;
                    // Sums the corner as moved by each bone, scaled by weight: bones that put it
                    // at x = 2 and x = 4 with weights 0.75 and 0.25 give 1.5 + 1 = 2.5.
                    for (int k = 0; k < 4; ++k)
                        if (v.weights[k] > 0)
                            p = p + pal[static_cast<std::size_t>(v.joints[k])].point({v.px, v.py, v.pz}) *
                                        v.weights[k];
                    p = world.point(p);
                    capture->insert(capture->end(), {p.x, p.y, p.z});
                }
            }
        gl::BindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
        gl::BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(g.queued.size() * sizeof(Instance)),
                       g.queued.data(), GL_STREAM_DRAW);
        if (shadowPass) {
            gl::BindVertexArray(g.depthVao);
            gl::DrawElementsInstanced(GL_TRIANGLES, g.depthCount, GL_UNSIGNED_INT, nullptr,
                                      static_cast<GLsizei>(g.queued.size()));
        } else {
            gl::BindVertexArray(g.vao);
            gl::DrawArraysInstanced(GL_TRIANGLES, 0, g.count, static_cast<GLsizei>(g.queued.size()));
        }
        stats.drawCalls++;
        // The depth draw has one index per original vertex, so count / 3 is right for both passes.
        stats.triangles += g.count / 3 * static_cast<int>(g.queued.size());
        g.queued.clear();
    }
    if (any) gl::UseProgram(back);
}

// The first call builds a one-triangle model bound wholly to bone 0. It stays out of models_, so
// add and flush never meet it.
void SkinnedDraw::warm(unsigned program, unsigned back, bool shadowPass) {
    if (!warmup_) {
        warmup_ = std::make_unique<Gpu>();
        SkinVertex v{};
        v.weights[0] = 1;
        std::vector<SkinVertex> tri(3, v);
        tri[1].px = 1;
        tri[2].py = 1;
        upload(*warmup_, tri);
        std::vector<float> row(kRowTexels * 4, 0.f);
        for (int k : {0, 5, 10, 15}) row[static_cast<std::size_t>(k)] = 1;  // one identity bone
        // Overwrites the shared bone texture, so the first warm-up must not fall between a frame's
        // prepare and its flush.
        uploadPalettes(row.data(), 1);
    }
    // The row stays zero, so the triangle reads the first palette in the texture.
    Instance one{};
    const Mat4 far = Mat4::translate({0, 0, 1e6f});
    std::copy(far.m, far.m + 16, one.model);
    copyColor(one.main, {1, 1, 1, 1}, 1);
    gl::BindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    gl::BufferData(GL_ARRAY_BUFFER, sizeof one, &one, GL_STREAM_DRAW);
    gl::ActiveTexture(GL_TEXTURE0 + kBoneUnit);
    gl::BindTexture(GL_TEXTURE_2D, boneTex_);
    gl::ActiveTexture(GL_TEXTURE0);
    gl::UseProgram(program);
    if (shadowPass) {
        gl::BindVertexArray(warmup_->depthVao);
        gl::DrawElementsInstanced(GL_TRIANGLES, warmup_->depthCount, GL_UNSIGNED_INT, nullptr, 1);
    } else {
        gl::BindVertexArray(warmup_->vao);
        gl::DrawArraysInstanced(GL_TRIANGLES, 0, 3, 1);
    }
    gl::BindVertexArray(0);
    gl::UseProgram(back);
}

}  // namespace canopy::render
