// The path guide and the plank logic on the gameplay scene (level 2): one drawing sequence at a time,
// refreshes every PathUpdateSpeed seconds, the line raised above the corners, the last line kept when
// no path is found, and the plank's pick and drop retargeting.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "level/game_manager.hpp"
#include "objectives/collectable.hpp"
#include "objectives/collectable_spawner.hpp"
#include "objectives/objectives_manager.hpp"
#include "platform/engine.hpp"
#include "platform/nav/nav_world.hpp"
#include "platform/physics/world_systems.hpp"
#include "platform/store/settings_store.hpp"
#include "support/gameplay_scene.hpp"

namespace canopy {
namespace {

constexpr double kDt = 1.0 / 60.0;

// The gameplay scene started at level 2, with shortcuts to the guide, its line and the objects it
// can point at.
struct Level2 : fixtures::GameplayScene {
    CollectableSpawner* guide = nullptr;
    GameManager* gm = nullptr;
    LineRenderer* line = nullptr;

    Level2() : GameplayScene(2) {
        EXPECT_TRUE(loaded()) << loadError;
        run(1.0);  // the player exists, the level's content is on
        guide = CollectableSpawner::Instance();
        gm = GameManager::instance.get();
        line = e->objectAtPath("Level/GuidanceLine")->getComponent<LineRenderer>();
        // The planks are switched on by hand because dropPlank moves the guide back to a plank
        // only while that plank is active.
        e->objectAtPath("ZonesLevel2/Planks")->setActive(true);
    }
    Collectable* plank(int k) {
        return e->objectAtPath("ZonesLevel2/Planks/Plank" + std::to_string(k))->getComponent<Collectable>();
    }
    // Takes the same index as the objective list: 4 is the bridge, 5 to 8 the planks, 10 the
    // family. An index past the end throws through at().
    Collectable* target(int index) { return gm->ActiveInstance.at(static_cast<std::size_t>(index)).get(); }
    GameObject& player() { return *ObjectivesManager::Instance->currentPlayer.get(); }
};

// The player's child 5 is where the guide's path queries start, so the other tests use its
// position whenever they rebuild a query of their own.
TEST(PathGuide, IsTheSceneGuideOnTheGuidanceLineAndStartsAtThePlayersChild5) {
    Level2 lv;
    ASSERT_NE(lv.guide, nullptr);
    EXPECT_EQ(lv.guide->Path.get(), lv.line);
    EXPECT_EQ(lv.guide->Player.get(), lv.player().child(5));
}

// The expected line comes from a second query between the same two points. Each of its corners,
// lifted by 1.25, must match the line's point at the same index.
TEST(PathGuide, DrawsTheCornersRaisedByTheHeightOffset) {
    Level2 lv;
    lv.guide->ActiveInstance = lv.target(5);
    lv.guide->SpawnNewObject();
    lv.run(0.1);
    NavMeshPath path;
    ASSERT_TRUE(NavWorld::current()->CalculatePath(lv.player().child(5)->position(),
                                                   lv.target(5)->gameObject().position(), path));
    ASSERT_EQ(lv.line->positionCount(), static_cast<int>(path.corners.size()));
    ASSERT_GE(lv.line->positionCount(), 2);
    for (int i = 0; i < lv.line->positionCount(); ++i) {
        const Vec3 want = path.corners[static_cast<std::size_t>(i)] + Vec3{0, 1.25f, 0};
        EXPECT_NEAR(distance(lv.line->positions[static_cast<std::size_t>(i)], want), 0.f, 1e-4f) << i;
    }
}

// Two seconds at one refresh per 0.25 s make 8 queries; a first sequence left running beside the
// second would double that. Counting starts 0.05 s after the restart, so the window opens between
// two refreshes and not on one.
TEST(PathGuide, TwoRestartsInOneFrameLeaveOneSequenceRefreshingFourTimesASecond) {
    Level2 lv;
    lv.guide->ActiveInstance = lv.target(6);
    lv.guide->SpawnNewObject();
    lv.guide->SpawnNewObject();
    lv.run(0.05);
    const int before = lv.guide->queries();
    lv.run(2.0);
    EXPECT_EQ(lv.guide->queries() - before, 8) << "one sequence, every 0.25 s";
    EXPECT_TRUE(lv.guide->drawing());
}

// A failed query must leave the line's positions untouched while the sequence goes on. The 0.3 s
// waits are just longer than one refresh period, so at least one new query falls inside each.
TEST(PathGuide, AnUnreachableTargetKeepsThePreviousLine) {
    Level2 lv;
    lv.guide->ActiveInstance = lv.target(5);
    lv.guide->SpawnNewObject();
    lv.run(0.3);
    const std::vector<Vec3> drawn = lv.line->positions;
    ASSERT_GE(drawn.size(), 2u);
    // Behind the tiger's barrier (closed in level 2).
    lv.target(5)->gameObject().setPosition({150, 0, 190});
    const int before = lv.guide->queries();
    lv.run(1.0);
    EXPECT_GE(lv.guide->queries() - before, 4) << "it keeps trying";
    EXPECT_EQ(lv.line->positions, drawn);
    // Reachable again: the line follows.
    lv.target(5)->gameObject().setPosition({90, 0, 80});
    lv.run(0.3);
    EXPECT_NE(lv.line->positions, drawn);
}

// An answer remembered by its two end points alone would keep showing the old way here. The path
// state therefore has to change when a barrier is switched and when the mesh is rebuilt, even
// though neither end point moves.
TEST(PathGuide, AQueryAskedAgainFromTheSameSpotsFollowsABarrierSwitch) {
    Level2 lv;
    // The family valley behind the tiger's barrier, seen from beyond the bridge, with the player at
    // rest: every refresh asks the same question.
    GameObject& barrier = *lv.e->objectAtPath("Level/Blocker");
    barrier.setActive(true);
    lv.player().setPosition(lv.e->objectAtPath("Level/SpawnPoints/AfterBridgePosition")->position());
    // Gives the moved player time to come to rest before its start position is recorded.
    lv.run(0.3);
    const Vec3 family = lv.target(10)->gameObject().position();
    lv.guide->ActiveInstance = lv.target(10);
    lv.guide->SpawnNewObject();
    const Vec3 start = lv.player().child(5)->position();
    lv.run(0.6);
    // The test depends on the start staying exactly equal. If the player drifted, the query itself
    // would differ and a new line would prove nothing about the barrier.
    ASSERT_EQ(lv.player().child(5)->position(), start);
    const std::vector<Vec3> closed = lv.line->positions;
    NavWorld& nav = *NavWorld::current();
    const std::uint64_t state = nav.pathState();
    barrier.setActive(false);
    EXPECT_NE(nav.pathState(), state);
    lv.run(0.3);
    ASSERT_EQ(lv.player().child(5)->position(), start);
    ASSERT_GE(lv.line->positionCount(), 2) << "the open way is drawn";
    EXPECT_NE(lv.line->positions, closed);
    // The last corner only has to end near the family, so the tolerance is 2.5 units and not the
    // tight one used for corner heights.
    EXPECT_NEAR(distance(lv.line->positions.back(), family + Vec3{0, 1.25f, 0}), 0.f, 2.5f);
    // A rebuild moves the state on too.
    const std::uint64_t open = nav.pathState();
    ASSERT_TRUE(nav.rebuild());
    EXPECT_NE(nav.pathState(), open);
}

// Asking for a path from a point to itself succeeds with a single corner. The guide must draw that
// as a one-point line and not treat it as a failed query, which would keep the previous line.
TEST(PathGuide, APathWithOneCornerMakesAOnePointLine) {
    Level2 lv;
    GameObject& from = *lv.player().child(5);
    NavMeshPath path;
    ASSERT_TRUE(NavWorld::current()->CalculatePath(from.position(), from.position(), path));
    ASSERT_EQ(path.corners.size(), 1u);
    lv.target(7)->gameObject().setPosition(from.position());
    lv.guide->ActiveInstance = lv.target(7);
    lv.guide->SpawnNewObject();
    lv.run(0.1);
    ASSERT_EQ(lv.line->positionCount(), 1);
    EXPECT_NEAR(lv.line->positions[0].y, path.corners[0].y + 1.25f, 1e-4f);
}

// The two missing ends are handled differently. Without a player the sequence stays alive and
// skips its queries, so assigning Player later resumes drawing with no new SpawnNewObject call.
// Without a target the sequence finishes at its next refresh.
TEST(PathGuide, WithoutAPlayerItSkipsTheQueryAndWithoutATargetItEnds) {
    Level2 lv;
    // Cleared before the sequence starts, so that the query count can be expected to be exactly
    // zero.
    lv.guide->Player.reset();
    lv.guide->ActiveInstance = lv.target(5);
    lv.guide->SpawnNewObject();
    lv.run(1.0);
    EXPECT_EQ(lv.guide->queries(), 0);
    EXPECT_TRUE(lv.guide->drawing());
    lv.guide->Player = lv.player().child(5);
    lv.run(0.3);
    EXPECT_GT(lv.guide->queries(), 0);
    EXPECT_GE(lv.line->positionCount(), 2);
    // A switched-off target still counts; a destroyed one ends the sequence.
    lv.target(5)->gameObject().setActive(false);
    lv.run(0.3);
    EXPECT_TRUE(lv.guide->drawing());
    lv.e->destroy(&lv.target(5)->gameObject());
    lv.run(0.3);
    EXPECT_FALSE(lv.guide->drawing());
}

// With the time scale at 0 frames still run, but the wait between refreshes makes no progress, so
// a second of running adds no query.
TEST(PathGuide, TheRefreshFreezesWithTheClock) {
    Level2 lv;
    lv.guide->ActiveInstance = lv.target(8);
    lv.guide->SpawnNewObject();
    lv.run(0.1);
    const int before = lv.guide->queries();
    lv.e->setTimeScale(0);
    lv.run(1.0);
    EXPECT_EQ(lv.guide->queries(), before);
    lv.e->setTimeScale(1);
}

// The three seconds count from the pick, not from the drop. Picked at 0 s, the line is hidden by
// setting its widths to zero; dropped at 1 s, it shows again and points at the plank. At 2.9 s the
// target is still the plank, and at 3.1 s it is the bridge.
TEST(PlankGuidance, DroppingWithinThreeSecondsPointsAtThePlankThenTheBridge) {
    Level2 lv;
    Collectable* plank = lv.plank(1);
    plank->plankPicked();
    EXPECT_EQ(lv.line->startWidth, 0.f);
    EXPECT_EQ(lv.line->endWidth, 0.f);
    lv.run(1.0);
    plank->dropPlank();
    EXPECT_EQ(lv.guide->ActiveInstance.get(), lv.target(5));
    EXPECT_FLOAT_EQ(lv.line->startWidth, 0.2f);
    EXPECT_TRUE(lv.guide->drawing());
    lv.run(1.9);
    EXPECT_EQ(lv.guide->ActiveInstance.get(), lv.target(5));
    lv.run(0.2);
    EXPECT_EQ(lv.guide->ActiveInstance.get(), lv.target(4)) << "3 s after the pick: the bridge";
    EXPECT_FLOAT_EQ(lv.line->startWidth, 0.2f);
}

// A plank that the bridge has taken is inactive, so its drop must leave the guide on the bridge
// and not send the player back to the plank.
TEST(PlankGuidance, APlankTakenByTheBridgeDoesNotMoveTheLine) {
    Level2 lv;
    lv.guide->ActiveInstance = lv.target(4);
    Collectable* plank = lv.plank(2);
    plank->gameObject().setActive(false);
    plank->dropPlank();
    EXPECT_EQ(lv.guide->ActiveInstance.get(), lv.target(4));
}

}  // namespace
}  // namespace canopy
