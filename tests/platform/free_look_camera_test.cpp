// The free-look camera rig: after each step it stands at its offset from the target (in the target's
// yaw frame) and looks at the point above the target, whatever moved since: the target, the rig's
// own parent, the rig itself or the settings.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/animal/free_look_camera.hpp"
#include "platform/engine.hpp"
#include "platform/store/settings_store.hpp"
#include "support/memory_engine.hpp"

namespace canopy {
namespace {

constexpr double kDt = 1.0 / 60.0;

// The rig hangs under a holder placed away from the origin, so its local and world positions
// differ and a camera that mixed them up would miss its place.
struct Rig : fixtures::MemoryEngine {
    GameObject* holder = nullptr;
    GameObject* rig = nullptr;
    GameObject* target = nullptr;
    FreeLookCamera* cam = nullptr;
    Rig() {
        holder = &e->createObject("Holder");
        holder->setPosition({5, 0, 5});
        rig = &e->createObject("Rig", holder);
        target = &e->createObject("Target");
        target->setPosition({1, 0, 2});
        cam = &rig->addComponent<FreeLookCamera>();
        cam->Target = target;
    }
    // Works the wanted pose out afresh from the target's current state. Only the target's yaw
    // turns the offset; its pitch and roll are left out.
    void expectPlaced(const char* what) {
        SCOPED_TRACE(what);
        const Vec3 at = target->position();
        const Vec3 want = at + Quat::euler({0, target->eulerAngles().y, 0}).rotate(cam->offset);
        EXPECT_NEAR(distance(rig->position(), want), 0.f, 1e-4f);
        // Aimed from where the rig really stands, so a misplaced rig does not also fail the aim
        // check.
        const Vec3 look = normalize(at + Vec3::up() * cam->lookHeight - rig->position());
        // A cosine of 0.9999 lets the aim be off by about 0.8 degrees.
        EXPECT_GT(dot(rig->forward(), look), 0.9999f);
    }
};

// Each change stays in force for the steps after it: the new offset, for one, is checked with the
// target still turned by 1.2 radians and the holder moved.
TEST(FreeLookCameraRig, FollowsWhateverMoved) {
    Rig r;
    r.e->tick(kDt);
    r.expectPlaced("first step");
    // With nothing changed, a second step must not add the offset again or drift.
    r.e->tick(kDt);
    r.expectPlaced("nothing moved");
    r.target->setPosition({-3, 0, 7});
    r.e->tick(kDt);
    r.expectPlaced("the target moved");
    r.target->setRotation(Quat::axisAngle(Vec3::up(), 1.2f));
    r.e->tick(kDt);
    r.expectPlaced("the target turned");
    r.holder->setPosition({-8, 2, 1});
    r.holder->setRotation(Quat::axisAngle(Vec3::up(), -0.7f));
    r.e->tick(kDt);
    r.expectPlaced("the rig's parent moved");
    r.rig->setPosition({40, 40, 40});
    r.rig->setRotation(Quat::identity());
    r.e->tick(kDt);
    r.expectPlaced("the rig was moved");
    r.cam->offset = {1, 2, -3};
    r.e->tick(kDt);
    r.expectPlaced("a new offset");
    r.cam->lookHeight = 0.5f;
    r.e->tick(kDt);
    r.expectPlaced("a new look height");
    GameObject& other = r.e->createObject("Other");
    other.setPosition({20, 0, -20});
    r.cam->SetTarget(&other);
    // expectPlaced measures against this pointer, so it has to change together with the camera's
    // own target.
    r.target = &other;
    r.e->tick(kDt);
    r.expectPlaced("another target");
}

TEST(FreeLookCameraRig, TheYawAloneIsTheEulerYawBitForBit) {
    const Quat turns[] = {Quat::identity(),
                          Quat::axisAngle(Vec3::up(), 2.9f),
                          Quat::axisAngle(Vec3::up(), -0.3f),
                          Quat::euler({30, 120, -10}),
                          Quat::euler({-89, -170, 45}),
                          Quat::lookRotation({0.2f, -0.9f, -0.4f})};
    for (const Quat& q : turns) {
        const float yaw = q.yawDegrees(), euler = q.eulerDegrees().y;
        // Comparing bytes tells 0 from -0, which == would take as equal.
        EXPECT_EQ(std::memcmp(&yaw, &euler, sizeof yaw), 0) << yaw << " " << euler;
    }
}

}  // namespace
}  // namespace canopy
