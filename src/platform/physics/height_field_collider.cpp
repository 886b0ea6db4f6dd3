#include "platform/physics/height_field_collider.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace canopy {

namespace {

constexpr float kTau = 6.2831853f;

float smooth01(float t) {
    t = std::clamp(t, 0.f, 1.f);
    return t * t * (3 - 2 * t);
}

// Distance on the xz plane from (x, z) to a rectangle (0 inside it).
float distanceToRect(float x, float z, float minX, float minZ, float maxX, float maxZ) {
    const float dx = std::max({minX - x, 0.f, x - maxX}), dz = std::max({minZ - z, 0.f, z - maxZ});
    return std::sqrt(dx * dx + dz * dz);
}

}  // namespace

float HeightFieldCollider::bowl(float x, float z) const {
    const float d = std::min({x - floorMin.x, floorMax.x - x, z - floorMin.z, floorMax.z - z});
    if (!(band > 0) || d >= band) return 0;
    float h;
    if (d >= 0) {
        const float t = 1 - d / band;
        h = rise * t * t;
    } else {
        h = rise + 2 * rise / band * std::clamp(-d - shelf, 0.f, std::max(skirt - shelf, 0.f));
    }
    const float k = rollLength > 0 ? kTau / rollLength : 0;
    const float wave = 0.5f * std::sin(k * x + 1.7f) * std::cos(0.8f * k * z + 0.3f) +
                       0.5f * std::sin(0.6f * k * (x + z) + 2.1f);
    return std::max(0.f, h * (1 + roll * wave));
}

float HeightFieldCollider::flatness(float x, float z) const {
    float f = 1;
    const float blend = std::max(flatBlend, 1e-3f);
    // A keep farther than this on x or on z leaves f as it is (smooth01 of 1 or more is exactly 1):
    // it is passed over without its distance. The margin is far above the rounding of that test.
    const float reach = flatRadius + blend + 1e-3f * (std::fabs(flatRadius) + blend) + 1e-2f;
    for (const Keep& k : keep_) {
        if (x < k.minX - reach || x > k.maxX + reach || z < k.minZ - reach || z > k.maxZ + reach) continue;
        const float d = distanceToRect(x, z, k.minX, k.minZ, k.maxX, k.maxZ);
        f = std::min(f, smooth01((d - flatRadius) / blend));
        if (f == 0) break;
    }
    for (std::size_t i = 0; i + 1 < flatAreas.size(); i += 2) {
        const Vec3 a = flatAreas[i], b = flatAreas[i + 1];
        const float d = distanceToRect(x, z, std::min(a.x, b.x), std::min(a.z, b.z), std::max(a.x, b.x),
                                       std::max(a.z, b.z));
        f = std::min(f, smooth01(d / blend));
    }
    return f;
}

float HeightFieldCollider::heightAt(float x, float z) const {
    build();
    const float b = bowl(x, z);
    return floorMin.y + (b > 0 ? b * flatness(x, z) : 0);
}

void HeightFieldCollider::gatherKept(const GameObject& o) const {
    if (&o == &gameObject()) return;
    for (const ObjRef& r : ignore)
        if (r.get() == &o) return;
    // Only what stands near the rising margin can flatten it.
    const float reach = band + flatRadius + flatBlend;
    auto nearMargin = [&](float minX, float minZ, float maxX, float maxZ) {
        const float inX = std::min(minX - floorMin.x, floorMax.x - maxX);
        const float inZ = std::min(minZ - floorMin.z, floorMax.z - maxZ);
        return std::min(inX, inZ) < reach;
    };
    const Vec3 p = o.position();
    if (p.y > floorMin.y - 2 && nearMargin(p.x, p.z, p.x, p.z)) keep_.push_back({p.x, p.z, p.x, p.z});
    for (const auto& c : o.components()) {
        const auto* col = dynamic_cast<const Collider*>(c.get());
        if (!col || dynamic_cast<const HeightFieldCollider*>(col)) continue;
        physics::Aabb b;
        try {
            b = col->bounds();
        } catch (const std::exception&) {
            continue;  // the physics names a broken collider itself
        }
        if (b.max.y < floorMin.y - 1 || b.min.y > floorMin.y + 2) continue;  // not standing on the floor
        if (nearMargin(b.min.x, b.min.z, b.max.x, b.max.z))
            keep_.push_back({b.min.x, b.min.z, b.max.x, b.max.z});
    }
    for (const GameObject* ch : o.children()) gatherKept(*ch);
}

void HeightFieldCollider::build() const {
    if (built_) return;
    built_ = true;
    keep_.clear();
    const GameObject& me = gameObject();
    const Scene* scene = me.sceneId() == 0 ? &engine().persistentScene() : engine().activeScene();
    if (scene && scene->id == me.sceneId()) {
        for (const GameObject* root : scene->roots) gatherKept(*root);
    } else {
        const GameObject* root = &me;
        while (root->parent()) root = root->parent();
        gatherKept(*root);
    }

    fill(ground_, 0);
    top_ = floorMin.y;
    for (float h : ground_.heights) top_ = std::max(top_, h);
}

void HeightFieldCollider::fill(physics::HeightField& f, int margin) const {
    const float cell = std::max(cellSize, 0.25f);
    const int cols = static_cast<int>(std::lround((floorMax.x - floorMin.x) / cell));
    const int rows = static_cast<int>(std::lround((floorMax.z - floorMin.z) / cell));
    f.cell = cell;
    f.floor = floorMin.y;
    f.originX = floorMin.x - margin * cell;
    f.originZ = floorMin.z - margin * cell;
    f.columns = cols + 1 + 2 * margin;
    f.rows = rows + 1 + 2 * margin;
    f.heights.assign(static_cast<std::size_t>(f.columns) * f.rows, floorMin.y);
    for (int k = 0; k < f.rows; ++k)
        for (int i = 0; i < f.columns; ++i)
            f.heights[static_cast<std::size_t>(k) * f.columns + i] =
                heightAt(f.originX + i * cell, f.originZ + k * cell);
}

// The drawn field is only needed by a window: worked out on its first use.
void HeightFieldCollider::buildDrawn() const {
    build();
    if (drawnBuilt_) return;
    drawnBuilt_ = true;
    fill(drawn_, static_cast<int>(std::ceil(std::max(skirt, 0.f) / std::max(cellSize, 0.25f))));
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the drawn field's layout and heights
    auto mix = [&](float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        h = (h ^ bits) * 1099511628211ull;
    };
    for (float v : {drawn_.originX, drawn_.originZ, drawn_.cell, drawn_.floor,
                    static_cast<float>(drawn_.columns), static_cast<float>(drawn_.rows)})
        mix(v);
    for (float v : drawn_.heights) mix(v);
    key_ = h;
}

std::uint64_t HeightFieldCollider::shapeKey() const {
    buildDrawn();
    return key_;
}

const physics::HeightField& HeightFieldCollider::ground() const {
    build();
    return ground_;
}

const physics::HeightField& HeightFieldCollider::drawn() const {
    buildDrawn();
    return drawn_;
}

physics::LocalShape HeightFieldCollider::localShape() const {
    build();
    physics::LocalShape s;
    s.type = physics::ShapeType::HeightField;
    s.center = center;
    s.field = &ground_;
    s.size = {ground_.columns * ground_.cell, top_, ground_.rows * ground_.cell};
    return s;
}

void HeightFieldCollider::reflect(TypeBuilder<HeightFieldCollider>& t) {
    t.base<Collider>()
        .field("floorMin", &HeightFieldCollider::floorMin)
        .field("floorMax", &HeightFieldCollider::floorMax)
        .field("cellSize", &HeightFieldCollider::cellSize)
        .field("band", &HeightFieldCollider::band)
        .field("rise", &HeightFieldCollider::rise)
        .field("roll", &HeightFieldCollider::roll)
        .field("rollLength", &HeightFieldCollider::rollLength)
        .field("skirt", &HeightFieldCollider::skirt)
        .field("shelf", &HeightFieldCollider::shelf)
        .field("flatRadius", &HeightFieldCollider::flatRadius)
        .field("flatBlend", &HeightFieldCollider::flatBlend)
        .field("flatAreas", &HeightFieldCollider::flatAreas)
        .field("ignore", &HeightFieldCollider::ignore);
}
CANOPY_COMPONENT(HeightFieldCollider)

}  // namespace canopy
