// The scripted movers (walkers, the roaring tiger, lookers, spinners) placed into the gameplay scene.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "level/game_manager.hpp"
#include "objectives/look_at_player.hpp"
#include "objectives/move_to_destination.hpp"
#include "objectives/objectives_manager.hpp"
#include "objectives/roaring_tiger.hpp"
#include "objectives/rotate_self.hpp"
#include "platform/engine.hpp"
#include "platform/physics/physics_world.hpp"
#include "platform/physics/world_systems.hpp"
#include "platform/store/settings_store.hpp"
#include "support/gameplay_scene.hpp"

namespace canopy {
namespace {

// One frame at 60 per second. The test that ticks by hand uses it for the expected step too, so a
// walker of speed 2 moves 2/60, about 0.033 units, per frame.
constexpr double kDt = 1.0 / 60.0;

struct Scene : fixtures::GameplayScene {
    Scene() : GameplayScene(1, 2) {
        EXPECT_TRUE(loaded()) << loadError;
        run(0.1);
    }
    // Builds a walker by hand. The body must be its first child, since the skin check looks at
    // child 0. The kinematic body and trigger sphere let contacts be noticed without physics
    // pushing the walker off its course. The destination is a separate object, so it stays put
    // unless a test moves or reparents it.
    GameObject& walker(Vec3 at, Vec3 to, float speed, float delay, float idleDelay) {
        GameObject& dest = e->createObject("Destination");
        dest.setPosition(to);
        GameObject& w = e->createObject("Walker");
        w.setPosition(at);
        GameObject& body = e->createObject("Body", &w);
        body.addComponent<MeshRenderer>().mesh = "gorilla";
        w.addComponent<Animator>();
        w.addComponent<Rigidbody>().isKinematic = true;
        w.addComponent<SphereCollider>().isTrigger = true;
        auto& m = w.addComponent<MoveToDestination>();
        m.destination = &dest;
        m.speed = speed;
        m.delay = delay;
        m.idleDelay = idleDelay;
        return w;
    }
};

// The walk begins after the 1 s delay, so at 1.55 s it has covered about 0.55 * 2 = 1.1 units. By
// 3.55 s it could have gone 5.1, yet it must stand exactly on the destination at 4: the last step
// is cut short and not overshot.
TEST(ScriptedWalker, IdleFirstThenWalksStraightAndStopsOnTheSpotFacingIt) {
    Scene s;
    GameObject& w = s.walker({0, 0, 0}, {0, 0, 4}, 2, 1.0f, 0.5f);
    auto* anim = w.getComponent<Animator>();
    s.run(0.05);
    // The skin is put on during the first frames, not when the component is added, hence the short
    // run before this check.
    EXPECT_EQ(w.child(0)->getComponent<MeshRenderer>()->material->name, "GorillaGolden")
        << "the player's skin";
    s.run(0.5);
    EXPECT_EQ(anim->state(), "idle");
    EXPECT_EQ(w.position(), (Vec3{}));
    s.run(1.0);  // 1.55 s: walking for about 0.55 s
    EXPECT_NEAR(w.position().z, 1.1f, 0.1f);
    EXPECT_EQ(anim->state(), "idle") << "starting to walk does not change the animation";
    s.run(2.0);
    EXPECT_EQ(w.position(), (Vec3{0, 0, 4}));
    EXPECT_GT(w.forward().z, 0.99f);
}

// With no distance to cover there is no direction to turn to, so the yaw of 90 degrees set
// beforehand must survive and forward stays along +x.
TEST(ScriptedWalker, AlreadyThereItStays) {
    Scene s;
    GameObject& w = s.walker({3, 0, 3}, {3, 0, 3}, 2, 0, 0);
    w.setEulerAngles({0, 90, 0});
    s.run(1.0);
    EXPECT_EQ(w.position(), (Vec3{3, 0, 3}));
    EXPECT_GT(w.forward().x, 0.99f);
}

// The rock carries no NPC tag and is passed on the way, so only tagged contacts stop the walk. The
// figure stands at 3 and the two radii add up to 1, which puts the stop at 2. At speed 3 the
// walker would otherwise have reached 6. Switching the figure off afterwards must not start it
// again.
TEST(ScriptedWalker, TheFirstNpcContactStopsItForGood) {
    Scene s;
    GameObject& npc = s.e->createObject("Figure");
    npc.tag = "NPC";
    npc.setPosition({0, 0, 3});
    npc.addComponent<SphereCollider>();
    GameObject& other = s.e->createObject("Rock");
    other.setPosition({0, 0, 1.5f});
    other.addComponent<SphereCollider>().radius = 0.1f;
    GameObject& w = s.walker({0, 0, 0}, {0, 0, 10}, 3, 0, 100);
    s.run(2.0);
    EXPECT_FALSE(w.getComponent<MoveToDestination>()->move);
    EXPECT_NEAR(w.position().z, 2.f, 0.1f) << "stops where the two spheres meet";
    EXPECT_EQ(w.getComponent<Animator>()->state(), "idle");
    npc.setActive(false);
    s.run(1.0);
    EXPECT_NEAR(w.position().z, 2.f, 0.1f);
}

// The two checks, at 1.9 s and 2.1 s, bracket the roaring time of 2 s.
TEST(RoaringTigerTest, LeavesAfterItsRoaringTime) {
    Scene s;
    GameObject& t = s.e->createObject("Tiger");
    auto& a = t.addComponent<Animator>();
    auto& r = t.addComponent<RoaringTiger>();
    r.roaringTime = 2;
    r.roaring = &a;
    s.run(1.9);
    EXPECT_NE(a.state(), "left");
    s.run(0.2);
    EXPECT_EQ(a.state(), "left");
}

// Turning the walker swings a destination that is its child, so the goal must be read again after
// the turn. With the walker unturned and the child at local {4, 0, 0}, facing +x carries the child
// round to {0, 0, -4}, and the step goes there. The expected position is worked out before the
// tick, from the pose the frame starts with.
TEST(ScriptedWalker, ADestinationHangingBelowTheWalkerIsWalkedToWhereItsTurnPutsIt) {
    Scene s;
    GameObject& w = s.walker({0, 0, 0}, {0, 0, 0}, 2, 0.f, 100.f);
    GameObject& dest = *w.getComponent<MoveToDestination>()->destination.get();
    dest.setParent(&w, false);
    dest.setLocalPosition({4, 0, 0});
    s.run(0.1);  // moving by now
    for (int frame = 0; frame < 3; ++frame) {
        const Vec3 at = w.position();
        Vec3 d = dest.position() - at;
        // The turn is about the vertical only, so a height difference must not tilt the walker.
        d.y = 0;
        const Vec3 turned = at + Quat::lookRotation(d).rotate(dest.localPosition());
        const Vec3 want = moveTowards(at, turned, 2 * static_cast<float>(kDt));
        s.e->tick(kDt);
        EXPECT_NEAR(distance(w.position(), want), 0.f, 1e-4f) << frame;
    }
}

// The aim is the player's child 6, not the player's own position. Once the player is destroyed the
// stored handle reads as null, and the looker keeps the last rotation it had.
TEST(Lookers, FaceThePlayersLookPointAndStopWhenItIsGone) {
    Scene s;
    GameObject& player = *ObjectivesManager::Instance->currentPlayer.get();
    GameObject& looker = s.e->createObject("Looker");
    looker.setPosition(player.position() + Vec3{0, 0, 10});
    looker.addComponent<LookAtPlayer>();
    s.run(0.05);
    const Vec3 to = normalize(player.child(6)->position() - looker.position());
    EXPECT_GT(dot(looker.forward(), to), 0.999f);
    EXPECT_GT(looker.up().y, 0.9f) << "world up stays up";
    // The player is gone: nothing turns, nothing fails.
    const Quat before = looker.rotation();
    s.e->destroy(&player);
    s.run(0.1);
    EXPECT_EQ(looker.rotation(), before);
    EXPECT_EQ(looker.getComponent<LookAtPlayer>()->Player.get(), nullptr);
}

// Each step changes a different input: the target, the looker's parent, then the looker's own
// rotation. A looker that turned only when the player moved would pass the first and fail the
// rest.
TEST(Lookers, KeepFacingThePointWhateverMoved) {
    Scene s;
    GameObject& player = *ObjectivesManager::Instance->currentPlayer.get();
    GameObject& holder = s.e->createObject("Holder");
    holder.setPosition(player.position() + Vec3{0, 0, 10});
    GameObject& looker = s.e->createObject("Looker", &holder);
    looker.setLocalPosition({1, 0, 0});
    looker.addComponent<LookAtPlayer>();
    // Works out the direction from the current positions on every call, so it holds after any of
    // the moves. A dot product above 0.9999 allows less than one degree of error.
    auto faces = [&](const char* what) {
        const Vec3 to = normalize(player.child(6)->position() - looker.position());
        EXPECT_GT(dot(looker.forward(), to), 0.9999f) << what;
    };
    s.run(0.05);
    faces("at the start");
    player.setPosition(player.position() + Vec3{4, 0, -2});
    s.run(0.05);
    faces("the player moved");
    holder.setPosition(holder.position() + Vec3{-6, 0, 3});
    holder.setRotation(Quat::axisAngle(Vec3::up(), 2.f));
    s.run(0.05);
    faces("the looker's parent moved and turned");
    looker.setRotation(Quat::identity());
    s.run(0.05);
    faces("the looker was turned away");
}

// The player is destroyed before the looker exists, so this covers a start with nothing to find,
// unlike losing a player already found. The authored yaw of 30 must stay.
TEST(Lookers, WithoutAPlayerAtTheStartNothingTurns) {
    Scene s;
    s.e->destroy(ObjectivesManager::Instance->currentPlayer.get());
    s.run(0.05);
    GameObject& looker = s.e->createObject("Looker");
    looker.setEulerAngles({0, 30, 0});
    looker.addComponent<LookAtPlayer>();
    s.run(0.5);
    EXPECT_NEAR(looker.eulerAngles().y, 30.f, 1e-3f);
}

// Speed 10 gives 10 * 3 = 30 degrees in one second. The start yaw of 90 makes the object's own z
// differ from the world's, so a spin about the wrong axis would show.
TEST(Spinners, TurnSpeedTimesThreeDegreesPerSecondAboutTheirOwnZ) {
    Scene s;
    GameObject& o = s.e->createObject("Spinner");
    o.setEulerAngles({0, 90, 0});
    o.addComponent<rotateSelf>().speed = 10;
    s.run(1.0);
    // Multiplying the spin on the right applies it in the object's own frame, after the yaw.
    const Quat want = Quat::euler({0, 90, 0}) * Quat::euler({0, 0, 30});
    // The dot product of two unit quaternions is 1 or -1 when they stand for the same rotation,
    // since q and -q turn alike; the absolute value accepts both.
    EXPECT_NEAR(
        std::fabs(dot(Vec3{want.x, want.y, want.z}, Vec3{o.rotation().x, o.rotation().y, o.rotation().z}) +
                  want.w * o.rotation().w),
        1.f, 1e-3f);
    s.e->setTimeScale(0);
    const Quat frozen = o.rotation();
    s.run(0.5);
    EXPECT_EQ(o.rotation(), frozen);
    s.e->setTimeScale(1);
}

}  // namespace
}  // namespace canopy
