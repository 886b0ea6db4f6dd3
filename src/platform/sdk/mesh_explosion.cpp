/*
 * Replaces an object with a burst of small boxes that fly, fall and stop near its base level.
 * explodeMesh() reads the tuning, builds each piece with its renderer, body, collider and
 * MeshFragment, schedules the piece's removal, and finally destroys the target. From then on
 * MeshFragment::update() moves the piece by itself, using the velocity, spin and ground height set
 * at creation.
 */
#include "platform/sdk/mesh_explosion.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/physics/physics_world.hpp"

namespace canopy {

namespace {

constexpr int kMaxFragments = 64;

// NaN and infinity also give the fallback: NaN fails v > 0 and infinity fails isfinite.
float positiveOr(float v, float fallback) { return v > 0 && std::isfinite(v) ? v : fallback; }

}  // namespace

void MeshFragment::update() {
    if (resting) return;
    const float dt = static_cast<float>(gameTime().deltaTime);
    if (dt <= 0) return;
    GameObject& o = gameObject();
    // Velocity changes before position, so the step uses the new speed: from rest with gravity
    // 9.81 and dt 0.1, velocity.y becomes -0.981 and the piece drops 0.0981.
    velocity.y -= gravity * dt;
    Vec3 p = o.position() + velocity * dt;
    // With the default tuning the lowest piece starts 0.167 above the base, below its groundY of
    // 0.25. Testing for downward speed lets it fly up first instead of landing at once.
    if (p.y <= groundY && velocity.y < 0) {
        p.y = groundY;
        velocity = {};
        resting = true;
    }
    o.setPosition(p);
    if (spinRate != 0)
        o.setRotation(Quat::axisAngle(spinAxis, spinRate * dt * 3.14159265f / 180.f) * o.rotation());
}

std::vector<GameObject*> explodeMesh(GameObject& target) {
    std::vector<GameObject*> out;
    if (target.isDestroying()) return out;
    Engine& e = engine();
    const MeshExplosion defaults;
    const MeshExplosion* tuning = target.getComponent<MeshExplosion>();
    const MeshExplosion& t = tuning ? *tuning : defaults;
    // A count of 0 or less still gives one piece, and 500 gives 64.
    const int count = std::clamp(t.fragments, 1, kMaxFragments);
    const float piece = positiveOr(t.pieceSize, defaults.pieceSize);
    const float height = positiveOr(t.height, defaults.height);
    const float life = positiveOr(t.despawnTime, defaults.despawnTime);

    // The pieces wear the look of the object's first mesh renderer.
    const MeshRenderer* look = target.getComponentInChildren<MeshRenderer>(true);
    const Vec3 base = target.position();

    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const float angle = e.randomRange(0.f, 6.2831853f);
        const Vec3 out2d{std::cos(angle), 0, std::sin(angle)};
        // Puts each piece in the middle of an equal slice of the height: with 12 pieces over 4 m,
        // the first is at 0.5 / 12 * 4 = 0.167 and the last at 3.833.
        const float y = (static_cast<float>(i) + 0.5f) / static_cast<float>(count) * height;
        const Vec3 start = base + out2d * e.randomRange(0.f, piece) + Vec3{0, y, 0};

        GameObject& frag = e.createObject(target.name + " fragment " + std::to_string(i));
        frag.layer = target.layer;
        frag.setLocalScale(Vec3::one() * piece);
        frag.setPosition(start);
        frag.setRotation(Quat::euler({e.randomRange(0.f, 360.f), e.randomRange(0.f, 360.f), 0.f}));

        auto& mr = frag.addComponent<MeshRenderer>();
        mr.mesh = "cube";
        if (look) {
            mr.material = look->material;
            mr.color = look->color;
        }
        auto& rb = frag.addComponent<Rigidbody>();
        rb.isKinematic = true;
        frag.addComponent<BoxCollider>();

        auto& f = frag.addComponent<MeshFragment>();
        f.velocity =
            out2d * (t.speed * e.randomRange(0.5f, 1.f)) + Vec3{0, t.lift * e.randomRange(0.5f, 1.f), 0};
        f.spinAxis =
            normalize(Vec3{e.randomRange(-1.f, 1.f), e.randomRange(-1.f, 1.f), e.randomRange(-1.f, 1.f)});
        // A random draw close to zero may leave no usable direction, so the up axis stands in.
        if (lengthSq(f.spinAxis) < 1e-6f) f.spinAxis = Vec3::up();
        f.spinRate = e.randomRange(-t.spin, t.spin);
        f.groundY = base.y + piece * 0.5f;

        e.destroy(&frag, life);
        out.push_back(&frag);
    }
    // The loop reads the target's name and layer and uses its components, so destruction is
    // requested after the last piece is built.
    e.destroy(&target);
    return out;
}

void MeshExplosion::reflect(TypeBuilder<MeshExplosion>& t) {
    t.field("fragments", &MeshExplosion::fragments)
        .field("pieceSize", &MeshExplosion::pieceSize)
        .field("speed", &MeshExplosion::speed)
        .field("lift", &MeshExplosion::lift)
        .field("spin", &MeshExplosion::spin)
        .field("despawnTime", &MeshExplosion::despawnTime)
        .field("height", &MeshExplosion::height);
}
CANOPY_COMPONENT(MeshExplosion)

void MeshFragment::reflect(TypeBuilder<MeshFragment>& t) {
    t.field("velocity", &MeshFragment::velocity)
        .field("spinAxis", &MeshFragment::spinAxis)
        .field("spinRate", &MeshFragment::spinRate)
        .field("gravity", &MeshFragment::gravity)
        .field("groundY", &MeshFragment::groundY)
        .field("resting", &MeshFragment::resting);
}
CANOPY_COMPONENT(MeshFragment)

}  // namespace canopy
