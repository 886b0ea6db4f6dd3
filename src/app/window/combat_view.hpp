#pragma once
// How a fight reads on screen, applied to the frame's view after it is gathered and never to the
// game: while an enemy is engaged the follow camera swings and pulls back to keep it in frame with
// the gorilla (within the player's own view); what stands between the camera and the gorilla fades
// out; a struck body flashes a warm tint and is drawn pushed back a little, the camera shakes and a spray
// of chips flies from where the blow landed. Health drops of the creatures and the gorilla are the
// blows; nothing here moves an object, so headless runs and state hashes are untouched.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/engine.hpp"
#include "platform/render/scene_view.hpp"

namespace canopy::window {

class CombatView {
  public:
    static constexpr float kEngageReach = 16;   // metres from the gorilla an engaged enemy is framed
    static constexpr float kMaxYawBias = 1.0f;  // radians the framing may turn the camera
    static constexpr float kFlashSeconds = 0.25f;
    static constexpr float kFlashPeak = 0.5f;  // how far towards the flash colour at the blow
    static constexpr float kPushSeconds = 0.25f;
    static constexpr float kPushMetres = 0.18f;
    static constexpr float kShakeSeconds = 0.22f;
    static constexpr float kShakeMetres = 0.07f;

    // `now`: the host's clock in seconds.
    void apply(Engine& e, render::SceneView& view, double now);

  private:
    struct Body {
        float health = 0;
        double hitAt = -1;
        Vec3 push;      // the way the blow drove it (unit, horizontal)
        Vec3 hitPoint;  // where the spray comes from
        bool seen = false;
    };
    struct Burst {
        Vec3 at;
        double start = 0;
        uint32_t seed = 0;
    };
    void watch(const GameObject& body, float health, const GameObject* striker, double now);
    void frame(Engine& e, render::SceneView& view, const GameObject& player, double now, float dt);
    static void fadeOccluders(render::SceneView& view, Vec3 eye, Vec3 target, uint64_t player);

    std::unordered_map<uint64_t, Body> bodies_;
    std::vector<Burst> bursts_;
    double last_ = -1, shakeAt_ = -10;
    float engage_ = 0;  // 0..1, eased in and out
    Vec3 enemyAt_;
};

}  // namespace canopy::window
