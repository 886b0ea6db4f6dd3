// The character controller on the gameplay scene: camera-relative locomotion that stays on the
// navigation mesh, the speed sets, and picking up and dropping a plank (with the level manager's
// reactions, the plank's own bindings and the bridge taking a carried plank).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "level/game_manager.hpp"
#include "objectives/collectable.hpp"
#include "objectives/collectable_spawner.hpp"
#include "objectives/objectives_manager.hpp"
#include "platform/animal/animal.hpp"
#include "platform/animal/free_look_camera.hpp"
#include "platform/animal/pickable.hpp"
#include "platform/engine.hpp"
#include "platform/physics/world_systems.hpp"
#include "platform/store/settings_store.hpp"
#include "support/gameplay_scene.hpp"

namespace canopy {
namespace {

constexpr double kDt = 1.0 / 60.0;

// A gameplay scene for one level number, with shortcuts to the player, scene objects and input.
// Stick input stays in force until release(), so a test that steers several times must let go
// between runs.
struct Level : fixtures::GameplayScene {
    GameManager* gm = nullptr;

    explicit Level(int level) : GameplayScene(level) {
        EXPECT_TRUE(loaded()) << loadError;
        // The scene runs for two seconds before the manager is looked up and before any test step,
        // so the checks start from a settled level.
        run(2.0);
        gm = GameManager::instance.get();
    }
    // Lets go of the stick while the engine still exists, since the base class is destroyed after
    // this body.
    ~Level() { release(); }
    GameObject& player() { return *ObjectivesManager::Instance->currentPlayer.get(); }
    Animal& animal() { return *player().getComponent<Animal>(); }
    GameObject& at(const std::string& path) { return *e->objectAtPath(path); }
    void stick(float x, float y) {
        e->input.press("stick");
        e->input.axis = {x, y, 0};
    }
    void release() {
        e->input.axis = {};
        e->input.release("stick");
    }
    // Holds the control for one tick and leaves it up for another, so the press and the release
    // are each seen by a frame of their own. A tap therefore moves the game on by two frames.
    void tap(const char* control) {
        e->input.press(control);
        e->tick(kDt);
        e->input.release(control);
        e->tick(kDt);
    }
    // Holds the camera still, looking along `dir`.
    void fixCamera(Vec3 dir) {
        GameObject& cam = at("AnimalCamera");
        // The free-look component is switched off so that it cannot turn the camera away from the
        // rotation set next.
        cam.getComponent<FreeLookCamera>()->setEnabled(false);
        cam.setRotation(Quat::lookRotation(dir));
    }
};

TEST(AnimalLocomotion, TheStickIsReadRelativeToTheCamera) {
    Level lv(1);
    struct Case {
        Vec3 cameraLooks;
        float x, y;
        Vec3 expectDir;
    };
    // In the third case the camera is pitched down, yet the player must still cover the full
    // walking distance along +z. In the last one the camera looks along -z, so its right is -x and
    // a stick pushed left means +x.
    const Case cases[] = {
        {{1, 0, 0}, 0, 1, {1, 0, 0}},      // forward: the camera's forward
        {{1, 0, 0}, 1, 0, {0, 0, -1}},     // right of a camera looking +x
        {{0, -0.5f, 1}, 0, 1, {0, 0, 1}},  // a camera looking down still moves on the ground
        {{0, 0, -1}, -1, 0, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        lv.fixCamera(c.cameraLooks);
        // Each case starts from the same spot, so the distance measured after one second equals
        // the speed in metres per second.
        lv.player().setPosition({30, 0, 30});
        lv.stick(c.x, c.y);
        lv.run(1.0);
        const Vec3 moved = lv.player().position() - Vec3{30, 0, 30};
        EXPECT_NEAR(length(moved), 2.5f, 0.1f) << "walking speed";
        EXPECT_GT(dot(normalize(moved), c.expectDir), 0.99f) << c.x << " " << c.y;
        EXPECT_GT(dot(lv.player().forward(), c.expectDir), 0.99f) << "it turns to where it goes";
        lv.release();
        // A short run without input lets the walk end before the next case moves the player and
        // turns the camera.
        lv.run(0.1);
    }
}

TEST(AnimalLocomotion, ItStaysOnTheMeshAgainstTheRidge) {
    Level lv(1);
    lv.fixCamera({0, 0, 1});
    // Five metres from the ridge: at 2.5 m/s, three seconds would carry the player to z = 65.5 if
    // nothing stopped it. Ending between 62 and 62.6 shows that it walked up to the edge and was
    // held there.
    lv.player().setPosition({20, 0, 58});
    lv.stick(0, 1);
    lv.run(3.0);
    EXPECT_LT(lv.player().position().z, 62.6f) << "held by the ridge at z = 63";
    EXPECT_GT(lv.player().position().z, 62.f);
    EXPECT_NEAR(lv.player().position().y, 0.f, 0.25f);
}

TEST(AnimalLocomotion, SprintSpeedWhileRunUnlessTheAnimalHasItsOwnSpeed) {
    Level lv(1);
    lv.fixCamera({1, 0, 0});
    struct Case {
        bool run, custom;
        float metres;
    };
    // The run flag raises the speed from 2.5 to 6 m/s, but customSpeed wins over it, so the last
    // case stays at 2.5 with both set.
    for (const Case& c : {Case{false, false, 2.5f}, Case{true, false, 6.f}, Case{true, true, 2.5f}}) {
        lv.gm->run = c.run;
        lv.animal().customSpeed = c.custom;
        lv.player().setPosition({30, 0, 30});
        lv.stick(0, 1);
        lv.run(1.0);
        EXPECT_NEAR(lv.player().position().x - 30, c.metres, 0.15f) << c.run << c.custom;
        lv.release();
        lv.run(0.1);
    }
}

TEST(AnimalLocomotion, NothingMovesWhileTheTimeScaleIsZero) {
    Level lv(1);
    lv.player().setPosition({30, 0, 30});
    lv.e->setTimeScale(0);
    lv.stick(0, 1);
    // Sixty ticks still happen with the stick held; only the scaled time stands still, and the
    // position must match exactly, not nearly.
    lv.run(1.0);
    EXPECT_EQ(lv.player().position(), (Vec3{30, 0, 30}));
    lv.e->setTimeScale(1);
}

// Level 2 with the planks out and a Pickable on plank 1 bound to its Collectable, as the level binds it.
struct PlankLevel : Level {
    GameObject* plank = nullptr;
    PlankLevel() : Level(2) {
        at("ZonesLevel2/Planks").setActive(true);
        plank = &at("ZonesLevel2/Planks/Plank1");
        auto* p = plank->getComponent<Pickable>();
        // Bindings are added only when the plank has no Pickable yet. Adding them on top of
        // existing ones could run the same reaction twice for one pick.
        if (!p) {
            p = &plank->addComponent<Pickable>();
            // Builds a binding to the plank's Collectable: a handle to the component plus the
            // operation looked up by name in its type. The Collectable must exist, as its pointer
            // is used unchecked.
            auto bind = [&](const char* op) {
                Binding b;
                Component* c = plank->getComponent<Collectable>();
                b.target = c->handle();
                b.op = c->type().op(op);
                b.opName = op;
                return b;
            };
            p->OnPicked.push_back(bind("plankPicked"));
            p->OnDropped.push_back(bind("dropPlank"));
        }
        run(0.1);
    }
    PickUpDrop& hands() { return *player().getComponent<PickUpDrop>(); }
    LineRenderer& line() { return *at("Level/GuidanceLine").getComponent<LineRenderer>(); }
};

TEST(AnimalPickables, FocusPickAndDropWithTheLevelManagersReactions) {
    PlankLevel lv;
    GameObject& eating = lv.at("Level/EatingZone");
    GameObject& drinking = lv.at("Level/DrinkingZone");
    // One place is shown and the other hidden on purpose: after the drop only the eating place may
    // return, which shows that the drop does not simply switch both on.
    eating.setActive(true);
    drinking.setActive(false);

    // Standing at the plank is enough to focus it, without any input, and the focus swaps the
    // action button for the pick button.
    lv.player().setPosition(lv.plank->position() + Vec3{0, -0.2f, 0});
    lv.run(0.1);
    EXPECT_EQ(lv.hands().focused.get(), lv.plank->getComponent<Pickable>());
    EXPECT_TRUE(lv.gm->pickBtn->activeSelf());
    EXPECT_FALSE(lv.gm->actionBtn->activeSelf());

    lv.tap("pick");
    EXPECT_TRUE(lv.hands().carrying());
    EXPECT_EQ(lv.plank->parent(), lv.player().child(3)) << "held in the right hand";
    EXPECT_FALSE(eating.activeSelf()) << "ItemPicked hides the eating place";
    EXPECT_FALSE(lv.gm->pickBtn->activeSelf());
    EXPECT_TRUE(lv.gm->dropBtn->activeSelf());
    EXPECT_EQ(lv.line().startWidth, 0.f) << "plankPicked hides the line";

    // Carrying it away and dropping it: ItemDroped shows only what ItemPicked hid.
    lv.player().setPosition({70, 0, 115});
    lv.run(0.5);
    lv.tap("drop");
    EXPECT_FALSE(lv.hands().carrying());
    EXPECT_TRUE(eating.activeSelf());
    EXPECT_FALSE(drinking.activeSelf());
    EXPECT_FALSE(lv.gm->dropBtn->activeSelf());
    EXPECT_TRUE(lv.gm->actionBtn->activeSelf());
    EXPECT_EQ(lv.gm->actionBtnImage->sprite, lv.gm->howlingSprite);
    // The plank goes back under the parent it had before it was picked, not to the root of the
    // scene.
    EXPECT_EQ(lv.plank->parent(), &lv.at("ZonesLevel2/Planks"));
    // The plank is laid down about 1.2 m in front of the player, with 0.3 m of tolerance for where
    // it comes to rest.
    EXPECT_LT(distance(lv.plank->position(), lv.player().position() + lv.player().forward() * 1.2f), 0.3f);
    EXPECT_EQ(CollectableSpawner::Instance()->ActiveInstance.get(), lv.plank->getComponent<Collectable>())
        << "dropPlank points the line back at the plank where it lies";
    // The next refresh ends the line above the dropped plank.
    lv.run(0.3);
    const LineRenderer& line = lv.line();
    ASSERT_FALSE(line.positions.empty());
    EXPECT_LT(distance(line.positions.back(), lv.plank->position()), 2.f);
}

TEST(AnimalPickables, TheBridgeTakesACarriedPlankAndItIsReleasedAsADrop) {
    PlankLevel lv;
    lv.player().setPosition(lv.plank->position() + Vec3{0, -0.2f, 0});
    lv.run(0.1);
    lv.tap("pick");
    ASSERT_TRUE(lv.hands().carrying());
    // The line's target is moved off the plank first. An ordinary drop would point it back at the
    // plank, so finding this target unchanged at the end shows that a placed plank is treated
    // differently.
    CollectableSpawner::Instance()->ActiveInstance = lv.gm->ActiveInstance[4];
    // Walk onto the bridge: the carried plank enters its trigger.
    lv.player().setPosition({80, 0, 98});
    // Twelve frames give the held plank time to follow the player to the bridge and the trigger
    // time to react; no drop is tapped, so the release must come from the bridge.
    lv.run(0.2);
    EXPECT_FALSE(lv.plank->activeSelf());
    EXPECT_FALSE(lv.hands().carrying());
    // The plank is counted once and marked as the first one, although the release also goes
    // through the drop path.
    EXPECT_EQ(ObjectivesManager::Instance->plankCount, 1);
    EXPECT_TRUE(ObjectivesManager::Instance->findPlank1);
    EXPECT_FALSE(lv.gm->dropBtn->activeSelf()) << "released through ItemDroped";
    EXPECT_EQ(lv.plank->parent(), &lv.at("ZonesLevel2/Planks"));
    EXPECT_EQ(CollectableSpawner::Instance()->ActiveInstance.get(), lv.gm->ActiveInstance[4].get())
        << "a placed plank does not move the line";
}

}  // namespace
}  // namespace canopy
