#include "app/window/combat_view.hpp"

#include <algorithm>
#include <cmath>

#include "creatures/attack_gorilla.hpp"
#include "creatures/enemy.hpp"
#include "level/game_manager.hpp"
#include "platform/animal/free_look_camera.hpp"
#include "platform/render/culling.hpp"

namespace canopy::window {

namespace {

Vec3 flat(Vec3 v) { return {v.x, 0, v.z}; }

float yawOf(Vec3 v) { return std::atan2(v.x, v.z); }

float wrapAngle(float a) {
    while (a > 3.14159265f) a -= 6.2831853f;
    while (a < -3.14159265f) a += 6.2831853f;
    return a;
}

}  // namespace

void CombatView::watch(const GameObject& body, float health, const GameObject* striker, double now) {
    Body& b = bodies_[render::objectKey(body)];
    if (b.seen && health < b.health) {
        b.hitAt = now;
        Vec3 from = striker ? flat(body.position() - striker->position()) : Vec3{};
        b.push = length(from) > 1e-3f ? normalize(from) : flat(-body.forward());
        if (length(b.push) < 1e-3f) b.push = {0, 0, -1};
        b.hitPoint = body.position() + Vec3{0, 1.2f, 0} - b.push * 0.4f;
        bursts_.push_back(
            {b.hitPoint, now, static_cast<uint32_t>(render::objectKey(body) * 2654435761u + bursts_.size())});
        shakeAt_ = now;
    }
    b.health = health;
    b.seen = true;
}

void CombatView::apply(Engine& e, render::SceneView& view, double now) {
    const float dt = last_ < 0 ? 0.f : static_cast<float>(std::clamp(now - last_, 0.0, 1.0));
    last_ = now;
    const GameObject* player = nullptr;
    for (FreeLookCamera* f : e.findObjectsOfType<FreeLookCamera>())
        if (GameObject* t = f->Target.get()) player = t;
    if (!player) {
        bodies_.clear();
        bursts_.clear();
        engage_ = 0;
        return;
    }
    frame(e, view, *player, now, dt);
}

void CombatView::frame(Engine& e, render::SceneView& view, const GameObject& player, double now, float dt) {
    // The blows: every drop of a body's health since the last frame.
    const GameObject* nearest = nullptr;
    float nearestDist = kEngageReach;
    auto consider = [&](const GameObject& enemy, bool engaged) {
        const float d = length(flat(enemy.position() - player.position()));
        if (engaged && d < nearestDist) nearestDist = d, nearest = &enemy;
    };
    for (Enemy* en : e.findObjectsOfType<Enemy>()) {
        watch(en->gameObject(), en->health, &player, now);
        // Engaged from the moment it noticed the gorilla (its detection sphere goes off then); its
        // own flag drops while a swing runs.
        const SphereCollider* noticing = en->detecter.get();
        consider(en->gameObject(), en->health > 0 && (en->playerFound || (noticing && !noticing->enabled())));
    }
    for (AttackGorilla* t : e.findObjectsOfType<AttackGorilla>()) {
        watch(t->gameObject(), t->health, &player, now);
        consider(t->gameObject(), t->health > 0);
    }
    if (GameManager* gm = GameManager::instance.get()) watch(player, gm->currentHealth, nearest, now);

    // Struck bodies: a warm flash and a little shove, both strongest at the blow and fading.
    // What a body carries (the barbarian's axe) flashes with it.
    for (render::DrawItem& it : view.items) {
        if (!it.owner && !it.carrier) continue;
        auto b = bodies_.find(it.owner ? it.owner : it.carrier);
        if (b == bodies_.end() || b->second.hitAt < 0) continue;
        const float since = static_cast<float>(now - b->second.hitAt);
        if (since < kFlashSeconds) {
            const float f = 1 - since / kFlashSeconds;
            it.flash = kFlashPeak * f * f;
        }
        if (!it.owner) continue;
        it.hitAge = since;
        if (since < kPushSeconds) {
            const float t = since / kPushSeconds;
            it.world = render::Mat4::translate(b->second.push * (kPushMetres * std::sin(t * 3.14159265f))) *
                       it.world;
        }
    }
    bursts_.erase(
        std::remove_if(bursts_.begin(), bursts_.end(),
                       [&](const Burst& b) { return now - b.start > render::BurstItem::kBurstSeconds; }),
        bursts_.end());
    for (const Burst& b : bursts_)
        view.bursts.push_back({b.at, {1.0f, 0.85f, 0.55f, 1}, static_cast<float>(now - b.start), b.seed});

    if (!view.camera.found || !view.camera.followRig) return;
    render::CameraView& cam = view.camera;
    const Vec3 chest = player.position() + Vec3{0, 1.4f, 0};

    // Framing: ease towards keeping the engaged enemy and the gorilla both in view.
    engage_ = std::clamp(engage_ + (nearest ? dt : -dt) / 0.6f, 0.f, 1.f);
    if (nearest) enemyAt_ = nearest->position();
    const float w = engage_ * engage_ * (3 - 2 * engage_);
    if (w > 0) {
        const Vec3 fromPlayer = cam.eye - chest;
        const Vec3 toEnemy = flat(enemyAt_ - player.position());
        const Vec3 look = flat(player.position() - cam.eye);
        if (length(toEnemy) > 0.1f && length(look) > 0.1f) {
            // Turn the rig about the gorilla until the enemy stands beside it, off the view's centre
            // (from behind or from straight ahead alike), but no further than the bias allows: the
            // player's own view still leads.
            const float off = wrapAngle(yawOf(toEnemy) - yawOf(look));
            // A near enemy needs a wider angle at the gorilla to stand clear of it from the camera.
            const float sideAngle = std::clamp(1.1f - 0.05f * length(toEnemy), 0.5f, 1.1f);
            const float side = off < 0 ? -sideAngle : sideAngle;
            const float bias = std::clamp(off - side, -kMaxYawBias, kMaxYawBias) * w;
            const Quat turn = Quat::axisAngle(Vec3::up(), bias);
            const float pull = 1 + w * std::clamp(length(toEnemy) / 10.f, 0.f, 0.5f);
            cam.eye = chest + turn.rotate(fromPlayer) * pull + Vec3{0, 0.4f * w, 0};
            const Vec3 focus = chest + (enemyAt_ + Vec3{0, 1.f, 0} - chest) * (0.4f * w);
            cam.rotation = Quat::lookRotation(normalize(focus - cam.eye), Vec3::up());
        }
    }
    // A small shake after any blow.
    const float shake = static_cast<float>(now - shakeAt_);
    if (shake < kShakeSeconds) {
        const float a = kShakeMetres * (1 - shake / kShakeSeconds);
        const float t = static_cast<float>(now) * 60.f;
        cam.eye = cam.eye + cam.rotation.rotate(Vec3{std::sin(t * 1.7f) * a, std::cos(t * 2.3f) * a, 0});
    }
    fadeOccluders(view, cam.eye, chest, render::objectKey(player));
}

void CombatView::fadeOccluders(render::SceneView& view, Vec3 eye, Vec3 target, uint64_t player) {
    const Vec3 seg = target - eye;
    const float len = length(seg);
    if (len < 0.5f) return;
    const Vec3 dir = seg / len;
    for (render::DrawItem& it : view.items) {
        if (it.owner == player || it.water) continue;
        const render::Sphere s = render::transformed(render::modelBounds(*it.model), it.world);
        // Only what lies between: closer to the camera than the gorilla, and nothing of the ground's
        // size (terrain, wide planes).
        const float along = dot(s.centre - eye, dir);
        if (along < 0 || along > len - 0.8f || s.radius > 12) continue;
        const Vec3 closest = eye + dir * along;
        if (length(s.centre - closest) > s.radius * 0.8f) continue;
        it.transparent = true;
        it.faded = true;
        it.main.a = std::min(it.main.a, 0.3f);
    }
}

}  // namespace canopy::window
