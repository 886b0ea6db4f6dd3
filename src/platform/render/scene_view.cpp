/*
 * Turns the engine's scene objects into one frame's draw list. buildSceneView picks the camera
 * first, because the distance culling after it measures from that eye, then reads the sun, the
 * mesh renderers, the lines and particles, and last the world-space pictures. Height fields branch
 * off to addGround, which fills the raised ground list, while wide floors and water leave flat
 * rectangles; grassGroundAt later weighs all three against each other. Speeds come from the
 * caller's MotionTracker, which has to live across frames because it compares positions between
 * calls.
 */
#include "platform/render/scene_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/anim/animator.hpp"
#include "platform/animal/free_look_camera.hpp"
#include "platform/physics/height_field_collider.hpp"
#include "platform/render/ground_mesh.hpp"
#include "platform/ui/ui.hpp"

namespace canopy::render {

namespace {

Color mul(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }
// Alpha is left alone, so the shade of a see-through colour stays as see-through as the colour
// itself.
Color scaled(Color a, float s) { return {a.r * s, a.g * s, a.b * s, a.a}; }

// The skin of a gorilla: dark leathery grey-brown, a little warmer and lighter under pale fur.
Color skinFor(Color fur) {
    // The plain mean of the channels serves as brightness: black fur gives {0.16, 0.13, 0.12},
    // white fur {0.38, 0.30, 0.27}.
    float l = (fur.r + fur.g + fur.b) / 3;
    return {0.16f + 0.22f * l, 0.13f + 0.17f * l, 0.12f + 0.15f * l, 1};
}

Color naturalColor(const std::string& mesh) {
    if (mesh == "tree" || mesh == "bush" || mesh == "palm") return {0.2f, 0.5f, 0.18f, 1};
    if (mesh == "rock") return {0.5f, 0.5f, 0.48f, 1};
    if (mesh == "plank" || mesh == "bridge") return {0.55f, 0.36f, 0.2f, 1};
    if (mesh == "banana") return {0.98f, 0.85f, 0.2f, 1};
    if (mesh == "terrain") return {0.3f, 0.52f, 0.2f, 1};
    if (mesh == "water") return {0.2f, 0.5f, 0.7f, 0.8f};
    if (mesh == "barbarian") return {0.5f, 0.2f, 0.15f, 1};
    if (mesh == "gorilla") return {0.12f, 0.11f, 0.11f, 1};
    return {0.8f, 0.8f, 0.8f, 1};
}

Mat4 worldOf(const GameObject& o) { return Mat4::trs(o.position(), o.rotation(), o.lossyScale()); }

// A repeatable number in 0..1 for a place on the ground (metre cells).
float placeHash(Vec3 p, uint32_t salt) {
    // Floor comes before the cast so that -0.5 falls in cell -1 instead of sharing cell 0 with
    // 0.5, and the step through a signed integer keeps negative places defined. Height plays no
    // part: things stacked at one x and z get the same number.
    uint32_t h = static_cast<uint32_t>(static_cast<int32_t>(std::floor(p.x))) * 73856093u ^
                 static_cast<uint32_t>(static_cast<int32_t>(std::floor(p.z))) * 19349663u ^ salt * 83492791u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xffff) / 65535.f;
}

// Foliage varies from place to place: one of the tree shapes, a bush or a fern, and a shade of green
// a little lighter or darker, warmer or cooler. Only the picture changes; colliders stay as authored.
const Model* foliageVariant(const std::string& mesh, Vec3 at, const Model* authored) {
    // Salt 1 picks the shape and salts 2 and 3 the tint, so shape and shade vary separately. A
    // tree keeps its plain shape below 0.4, is tall up to 0.7 and broad above; palms come back as
    // authored.
    const float pick = placeHash(at, 1);
    if (mesh == "tree") return modelFor(pick < 0.4f ? "tree" : pick < 0.7f ? "tree_tall" : "tree_broad");
    if (mesh == "bush" && pick < 0.3f) return modelFor("fern");
    return authored;
}
Color foliageTint(Vec3 at) {
    // Light spans 0.86 to 1.14 and warm -0.15 to 0.15. With both hashes at 1 the tint is red 1.31,
    // green 1.14, blue 0.97: brighter and warmer.
    const float light = 0.86f + 0.28f * placeHash(at, 2), warm = (placeHash(at, 3) - 0.5f) * 0.3f;
    return {light * (1 + warm), light, light * (1 - warm), 1};
}

// A height field's drawn ground: its chunks, each a model of its own so the renderer culls the ones
// out of view. Made once per shape of ground and kept for the process.
void addGround(SceneView& sv, const MeshRenderer& mr, const HeightFieldCollider& field) {
    struct Chunk {
        const Model *model, *far;
        Vec3 centre, halfSize;
    };
    static std::map<std::uint64_t, std::vector<Chunk>> made;
    // The key stands for the shape alone, so two objects with the same ground share the chunks and
    // differ only in the offset added below. A new key starts with an empty list, whose growing
    // size numbers the chunk names.
    auto [at, fresh] = made.try_emplace(field.shapeKey());
    if (fresh) {
        const std::string name = "heightfield:" + std::to_string(field.shapeKey()) + ":";
        for (GroundChunk& c : groundChunks(field.drawn())) {
            const std::string chunk = name + std::to_string(at->second.size());
            at->second.push_back({madeModel(chunk, [&] { return std::move(c.mesh); }),
                                  madeModel(chunk + ":far", [&] { return std::move(c.far); }), c.centre,
                                  c.halfSize});
        }
    }
    const GameObject& o = mr.gameObject();
    Color base = mr.material ? mul(mr.material->color, mr.color) : mr.color;
    if (!mr.material && mr.color == Color{}) base = naturalColor("terrain");
    for (const Chunk& c : at->second) {
        // Culling goes by the chunk's centre. The object's rotation and scale are not applied, in
        // line with the translate-only world matrix below.
        const float dist = distance(o.position() + c.centre, sv.camera.eye);
        if (sv.camera.found && !visibleAt(sv.camera, o.layer, dist)) {
            sv.culledByDistance++;
            continue;
        }
        const Vec3 off = o.position() + c.centre - sv.camera.eye;
        // Distance from the eye to the chunk's box: on each axis only the part beyond the half
        // size counts. An offset of 30 with a half size of 8 leaves 22, and an eye inside the box
        // gets 0.
        const float nearest = length(Vec3{std::max(std::fabs(off.x) - c.halfSize.x, 0.f),
                                          std::max(std::fabs(off.y) - c.halfSize.y, 0.f),
                                          std::max(std::fabs(off.z) - c.halfSize.z, 0.f)});
        DrawItem it;
        it.model = c.model;
        // The test for above 0 guards the division and keeps the full mesh while the eye is inside
        // the box. The span is the small-angle estimate: a cell of 1 at distance 50 gives 0.02
        // radians.
        if (sv.camera.found && nearest > 0) it.far = c.far, it.farSpan = field.drawn().cell / nearest;
        it.world = Mat4::translate(o.position());  // moved only, as the collider is
        it.main = base;
        it.shade = scaled(base, 0.65f);
        it.skin = skinFor(base);
        it.castShadows = false;
        it.ground = true;  // drawn after what stands on it
        it.distance = dist;
        it.objectPath = o.path();
        sv.items.push_back(std::move(it));
    }
    // Grass keeps a third of a metre inside the floor: no blade reaches into the edge walls.
    const Vec3 p = o.position();
    constexpr float kInset = 0.3f;
    // Added once per field even when every chunk was culled, so grass placement does not depend on
    // which chunks are drawn. The pointer refers to the collider's own field, not to a copy.
    sv.raised.push_back({&field.drawn(), p, p.x + field.floorMin.x + kInset, p.x + field.floorMax.x - kInset,
                         p.z + field.floorMin.z + kInset, p.z + field.floorMax.z - kInset});
}

}  // namespace

bool grassGroundAt(const SceneView& view, float x, float z, GroundTop& top) {
    const GroundPatch* flat = nullptr;
    // The loop runs on after a hit, so where patches overlap the last one listed decides the
    // height.
    for (const GroundPatch& gp : view.grounds)
        if (x >= gp.minX && x <= gp.maxX && z >= gp.minZ && z <= gp.maxZ) flat = &gp;
    if (!flat && view.hasGround && view.raised.empty()) return false;
    // Only the rectangle counts, not the water's height: a place over or under a water surface is
    // refused either way, before raised ground is looked at.
    for (const GroundPatch& w : view.waters)
        if (x >= w.minX && x <= w.maxX && z >= w.minZ && z <= w.maxZ) return false;
    bool found = flat || !view.hasGround;
    // This is written before the answer is known, so top means something only when the function
    // returns true.
    top = {flat ? flat->topY : 0.f, 0, false};
    for (const RaisedGround& r : view.raised) {
        DrawnSurface s;
        if (!drawnSurfaceAt(*r.field, x - r.offset.x, z - r.offset.z, s)) continue;
        const float y = s.y + r.offset.y;
        // The height comparison waits for found, because until then top.y is a placeholder 0:
        // without a flat floor, a field lying at -2 still counts. At equal height the earlier
        // ground wins.
        if (found && y <= top.y) continue;  // the flat floor covers it here
        const bool inside = x >= r.minX && x <= r.maxX && z >= r.minZ && z <= r.maxZ;
        // Bare earth or a spot outside the rectangle ends the search instead of moving on, because
        // this surface covers the ground found so far.
        if (s.earth || !inside) return false;
        // Rise over run from the unit normal: an upward part of 0.8 gives 0.6 / 0.8 = 0.75. The
        // floor of 0.1 avoids dividing by 0 on a wall and caps the tilt near 9.95.
        const float ny = std::max(s.normal.y, 0.1f);
        top = {y, std::sqrt(std::max(0.f, 1 - ny * ny)) / ny, true};
        found = true;
    }
    return found;
}

uint64_t objectKey(const GameObject& o) {
    Handle h = o.handle();
    // The generation is widened before the shift so that it lands in the upper half. Index 7 in
    // generation 2 and index 7 in generation 3 thus get different keys, and an object reusing a
    // slot does not inherit the old one's motion.
    return (static_cast<uint64_t>(h.gen) << 32) | h.index;
}

CameraView pickCamera(Engine& e) {
    CameraView v;
    Camera* chosen = nullptr;
    Camera* follow = nullptr;
    for (Camera* c : e.findObjectsOfType<Camera>()) {
        if (!c->enabled()) continue;
        if (c->gameObject().getComponent<FreeLookCamera>())
            follow = c;
        else
            chosen = c;
    }
    // The follow camera is only a fallback, wherever it stood in the list.
    if (!chosen) chosen = follow;
    // Without a camera the defaults go back with found false; callers here test found before
    // culling, so nothing is dropped for its distance from the default eye.
    if (!chosen) return v;
    const GameObject& o = chosen->gameObject();
    v.found = true;
    v.eye = o.position();
    v.rotation = o.rotation();
    v.fov = chosen->fieldOfView > 1 && chosen->fieldOfView < 179 ? chosen->fieldOfView : 60;
    v.farZ = chosen->farClipPlane > 1 ? chosen->farClipPlane : 1000;
    // The near plane stays well inside a short far plane: a far plane of 5 gives 0.05, and from 10
    // upwards it remains 0.1.
    v.nearZ = std::min(0.1f, v.farZ * 0.01f);
    v.layerCull = chosen->layerCullDistances;
    v.objectPath = o.path();
    v.followRig = chosen == follow;
    return v;
}

bool visibleAt(const CameraView& cam, int layer, float distance) {
    if (distance > cam.farZ) return false;
    // A layer outside the list, negative ones included, has no distance of its own and answers to
    // the far plane alone; gatherWorldUi passes -1 for that reason. An entry of 0 or less also
    // means no limit.
    if (layer >= 0 && layer < static_cast<int>(cam.layerCull.size())) {
        float d = cam.layerCull[static_cast<std::size_t>(layer)];
        if (d > 0 && distance > d) return false;
    }
    return true;
}

float MotionTracker::speedOf(const GameObject& o, double time) {
    Vec3 p = o.position();
    // The first sight of an object only records where it is and reports speed 0, since there is no
    // earlier position to compare with.
    auto [it, fresh] = entries_.try_emplace(objectKey(o), Entry{p, time, 0});
    Entry& e = it->second;
    // Several parts of one body ask for the same mover in one frame. The later calls carry the
    // same time, skip the update and get the stored speed, which also avoids dividing by 0.
    if (!fresh && time > e.time) {
        Vec3 d = p - e.pos;
        // Only ground speed matters here, so a fall or a jump straight up does not count as
        // running.
        d.y = 0;
        float dt = static_cast<float>(time - e.time);
        float instant = length(d) / dt;
        if (instant > 50) instant = 0;  // a teleport (respawn, placement) is no run
        // Smoothed per update: from rest at a steady 10 units a second the speed reads 3, then
        // 5.1, then 6.57. A discarded teleport therefore slows the reading instead of zeroing it.
        e.speed = e.speed * 0.7f + instant * 0.3f;
        e.pos = p;
        e.time = time;
    }
    return e.speed;
}

void MotionTracker::forgetOlderThan(double time) {
    for (auto it = entries_.begin(); it != entries_.end();)
        it = it->second.time < time ? entries_.erase(it) : std::next(it);
}

SceneView buildSceneView(Engine& e, MotionTracker& motion) {
    SceneView sv;
    sv.camera = pickCamera(e);
    sv.contentDir = e.config().contentDir;
    // Two clocks: now times the motion tracker, while t goes only to the poses.
    const double now = e.time().unscaledTime;
    const float t = static_cast<float>(e.time().time);

    // The first enabled light is taken as the sun and the loop stops there; with none, the view
    // keeps its default sun.
    for (Light* l : e.findObjectsOfType<Light>()) {
        if (!l->enabled()) continue;
        sv.sunDirection = normalize(l->gameObject().forward());
        sv.sunColor = l->color;
        sv.sunIntensity = l->intensity;
        sv.shadows = l->shadows != "none";
        break;
    }
    sv.shadows = sv.shadows && e.services.quality.shadows;
    const int level = e.services.quality.level;
    // Levels up to 1 get 512, levels 2 and 3 get 1024, and higher ones 2048.
    sv.shadowMapSize = level <= 1 ? 512 : level <= 3 ? 1024 : 2048;
    sv.shadowDistance = e.services.quality.shadowDistance;

    for (MeshRenderer* mr : e.findObjectsOfType<MeshRenderer>()) {
        if (!mr->enabled()) continue;
        const GameObject& o = mr->gameObject();
        // A height field without its collider is not dropped: it carries on below like any other
        // mesh, and a mesh name with no model is drawn as a cube.
        if (mr->mesh == "heightfield")
            if (const auto* field = o.getComponent<HeightFieldCollider>()) {
                addGround(sv, *mr, *field);
                continue;
            }
        const Model* model = modelFor(mr->mesh);
        if (!model) model = modelFor("cube");
        float dist = distance(o.position(), sv.camera.eye);
        if (sv.camera.found && !visibleAt(sv.camera, o.layer, dist)) {
            sv.culledByDistance++;
            continue;
        }
        DrawItem it;
        it.model = model;
        it.world = worldOf(o);
        // The renderer's colour tints the material; without a material an authored colour stands
        // alone and an untinted renderer takes the mesh's natural colour.
        Color base = mr->material ? mul(mr->material->color, mr->color) : mr->color;
        if (!mr->material && mr->color == Color{}) base = naturalColor(mr->mesh);
        const bool foliage = mr->mesh == "tree" || mr->mesh == "palm" || mr->mesh == "bush";
        if (foliage) {
            // Only the drawn model changes. The local model stays the authored one, which the
            // animation test and the debug line below still read.
            it.model = foliageVariant(mr->mesh, o.position(), model);
            it.tint = foliageTint(o.position());
        }
        it.main = base;
        it.shade = scaled(it.main, 0.65f);
        it.skin = skinFor(it.main);
        it.castShadows =
            mr->castShadows && mr->mesh != "terrain" && mr->mesh != "water" && mr->mesh != "plane";
        // A see-through blue plane is water too (drinking places, rivers).
        it.water = mr->mesh == "water" ||
                   (mr->mesh == "plane" && base.a < 0.99f && base.b > base.r && base.b > base.g);
        // Water is marked see-through even when its colour is opaque, so it is blended with the
        // rest.
        it.transparent = it.water || base.a < 0.99f;
        if (it.water) {
            const Vec3 p = o.position(), sc = o.lossyScale();
            const float ex = std::fabs(sc.x) * 5.f, ez = std::fabs(sc.z) * 5.f;  // a 10 x 10 plane
            sv.waters.push_back({p.x - ex, p.x + ex, p.z - ez, p.z + ez, p.y});
        }
        it.distance = dist;
        const Vec3 sc = o.lossyScale();
        // A floor is terrain of any size, a plane at least 50 units a side, or a slab at least 50
        // by 50 and no more than 5 thick. A wide blue see-through plane lands in both grounds and
        // waters, and grassGroundAt lets the water win.
        if (mr->mesh == "terrain" || (mr->mesh == "plane" && sc.x >= 5 && sc.z >= 5) ||
            (mr->mesh == "cube" && sc.x >= 50 && sc.z >= 50 && sc.y <= 5)) {
            sv.hasGround = true;
            it.ground = true;
            // Axis-aligned extent of the ground's top (rotated grounds are taken at their bounds).
            const float half = mr->mesh == "cube" ? 0.5f : 5.f;
            Vec3 p = o.position();
            float ex = std::fabs(sc.x) * half, ez = std::fabs(sc.z) * half;
            // A plane's surface lies at its position, a cube's half its height above. A cube
            // scaled 60, 2, 60 at the origin gives -30 to 30 on both axes and a top of 1.
            float top = p.y + (mr->mesh == "cube" ? std::fabs(sc.y) * 0.5f : 0.f);
            sv.grounds.push_back({p.x - ex, p.x + ex, p.z - ez, p.z + ez, top});
        }
        if (model->animated) {
            // The animator sits on the object or a parent (the player's body mesh is a child).
            const Animator* an = nullptr;
            for (const GameObject* p = &o; p && !an; p = p->parent()) an = p->getComponent<Animator>();
            // Speed and owner belong to the object with the animator, so all parts of one
            // character agree; without an animator the object stands for itself.
            const GameObject& mover = an ? an->gameObject() : o;
            float speed = motion.speedOf(mover, now);
            it.animState = an ? an->state() : std::string();
            it.animTime = an ? an->stateTime() : 0;
            it.speed = speed;
            it.pose = poseFor(it.animState, it.animTime, speed, t);
            it.owner = objectKey(mover);
        } else {
            // The prop this part belongs to is the child of the carrier's direct child (a hand
            // marker) on the way up: a character may draw it in its own grip there.
            const GameObject *mount = &o, *prop = nullptr;  // the two objects below p on the way up
            // For carrier, hand, banana, peel, starting at the peel: the first step leaves prop =
            // peel and mount = banana, the second prop = banana and mount = hand, and then p is
            // the carrier and the walk stops. A direct child of the carrier stops at once with
            // prop null and is not treated as held.
            for (const GameObject* p = o.parent(); p; prop = mount, mount = p, p = p->parent())
                if (p->getComponent<Animator>()) {
                    it.carrier = objectKey(*p);
                    break;
                }
            if (it.carrier && prop) {
                it.held = true;
                it.gripPoint = worldOf(*mount) * Mat4::translate(prop->localPosition());
                Mat4 within;
                // Each parent's transform is multiplied on the left, so the part's own is applied
                // first. The loop ends before the prop, whose position is already in gripPoint and
                // whose rotation is left out; only its scale is added after.
                for (const GameObject* q = &o; q != prop; q = q->parent())
                    within = Mat4::trs(q->localPosition(), q->localRotation(), q->localScale()) * within;
                it.inProp = Mat4::scale(prop->localScale()) * within;
            }
        }
        it.objectPath = o.path();
        if (std::getenv("CANOPY_RENDER_DEBUG"))
            std::fprintf(stderr, "draw %s mesh=%s model=%s at %.1f %.1f %.1f dist %.1f\n",
                         it.objectPath.c_str(), mr->mesh.c_str(), model->name.c_str(), o.position().x,
                         o.position().y, o.position().z, dist);
        sv.items.push_back(std::move(it));
    }
    // Runs after the loop, when every mover seen this frame carries the current time. Objects
    // unseen for 5 seconds drop out, so destroyed ones do not pile up.
    motion.forgetOlderThan(now - 5);

    for (LineRenderer* lr : e.findObjectsOfType<LineRenderer>()) {
        if (!lr->enabled() || lr->positions.size() < 2) continue;
        // One width may be 0, which gives a line tapering to a point; only a line with no width at
        // either end is skipped.
        if (lr->startWidth <= 0 && lr->endWidth <= 0) continue;
        sv.lines.push_back({lr->positions, lr->startWidth, lr->endWidth, lr->color});
    }
    for (ParticleSystem* ps : e.findObjectsOfType<ParticleSystem>()) {
        if (!ps->enabled() || !ps->playing) continue;
        const GameObject& o = ps->gameObject();
        Color c{1.0f, 0.85f, 0.5f, 1};
        if (auto* mr = o.getComponent<MeshRenderer>())
            c = mr->material ? mul(mr->material->color, mr->color) : mr->color;
        // The cast keeps the key's lower half, the handle's index, so a system's seed stays the
        // same from frame to frame.
        sv.particles.push_back({o.position(), c, static_cast<uint32_t>(objectKey(o))});
    }
    sv.worldUi = gatherWorldUi(e, sv.camera);
    return sv;
}

std::vector<WorldUiItem> gatherWorldUi(Engine& e, const CameraView& camera) {
    std::vector<WorldUiItem> out;
    std::vector<const GameObject*> holders;  // the object each item hangs under, as out
    for (Image* img : e.findObjectsOfType<Image>()) {
        if (!img->enabled()) continue;
        const GameObject* o = &img->gameObject();
        // Inside a UI tree (the object or an ancestor has a RectTransform): the screen's, not ours.
        bool screen = false;
        for (const GameObject* p = o; p && !screen; p = p->parent())
            screen = p->getComponent<RectTransform>() != nullptr;
        if (screen) continue;
        // The holder: the first ancestor above the chain of Images (the bar itself).
        const GameObject* holder = o->parent();
        while (holder && holder->getComponent<Image>()) holder = holder->parent();
        // An Image with nothing but Images above it, or no parent at all, becomes its own holder.
        if (!holder) holder = o;
        std::size_t at = 0;
        while (at < holders.size() && holders[at] != holder) ++at;
        if (at == holders.size()) {
            const float dist = distance(holder->position(), camera.eye);
            // A holder out of reach is not remembered, so each further Image under it is tested
            // again and skipped the same way.
            if (camera.found && (dist > kWorldUiReach || !visibleAt(camera, -1, dist))) continue;
            WorldUiItem item;
            item.position = holder->position();
            const Vec3 s = holder->lossyScale();
            item.width = WorldUiItem::kWidth * std::fabs(s.x);
            item.height = WorldUiItem::kHeight * std::fabs(s.y);
            item.distance = dist;
            holders.push_back(holder);
            out.push_back(std::move(item));
        }
        // Layers keep the order in which the engine lists the Images. That order matters:
        // worldUiPlate draws the first one whole and insets the others.
        out[at].layers.push_back({img->color, img->fillAmount()});
    }
    return out;
}

}  // namespace canopy::render

namespace canopy::render {

std::vector<Vertex> worldUiPlate(const WorldUiItem& item, std::size_t layer, const CameraView& camera) {
    if (layer >= item.layers.size()) return {};
    const WorldUiLayer& l = item.layers[layer];
    const Vec3 right = camera.rotation.rotate(Vec3::right()), up = camera.rotation.rotate(Vec3::up());
    const Vec3 back = camera.rotation.rotate(Vec3::forward()) * -1.f;  // towards the camera
    float x0 = -item.width / 2, x1 = item.width / 2, y0 = -item.height / 2, y1 = item.height / 2;
    // The border is 18% of the height on all four sides. At the default 1.2 by 0.16 that is
    // 0.0288, leaving 1.1424 by 0.1024; a fill of 0.5 then ends 0.5712 from the left edge. The
    // first layer ignores its fill.
    if (layer > 0) {
        const float border = item.height * 0.18f;
        x0 += border, x1 -= border, y0 += border, y1 -= border;
        x1 = x0 + (x1 - x0) * std::clamp(l.fill, 0.f, 1.f);
    }
    // An empty bar or a holder scaled to 0 gives no vertices instead of flat triangles, so callers
    // must accept an empty list.
    if (x1 - x0 <= 0 || y1 - y0 <= 0) return {};
    auto at = [&](float x, float y) {
        const Vec3 p = item.position + right * x + up * y;
        return Vertex{p.x, p.y, p.z, back.x, back.y, back.z, l.color.r, l.color.g, l.color.b};
    };
    const Vertex a = at(x0, y0), b = at(x1, y0), c = at(x1, y1), d = at(x0, y1);
    // Both triangles share the diagonal from a to c and wind counter-clockwise as seen from the
    // camera.
    return {a, b, c, a, c, d};
}

}  // namespace canopy::render
