// The gameplay scene's navigation mesh: each level's spawn pose reaches every path target of that
// level with the level's barriers as they stand, and the barriers close what they should.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "level/game_manager.hpp"
#include "objectives/objectives_manager.hpp"
#include "platform/engine.hpp"
#include "platform/nav/nav_world.hpp"
#include "platform/physics/world_systems.hpp"
#include "platform/store/settings_store.hpp"
#include "support/gameplay_scene.hpp"

namespace canopy {
namespace {

// The scene as it loads, with no frame run here: the mesh and the barriers can be queried straight
// after loading.
struct Gameplay : fixtures::GameplayScene {
    NavWorld* nav = nullptr;
    Gameplay() {
        EXPECT_TRUE(loaded()) << loadError;
        nav = e->system<NavWorld>();
    }
    GameObject& at(const char* path) {
        GameObject* o = e->objectAtPath(path);
        EXPECT_NE(o, nullptr) << path;
        return *o;
    }
    // Looks the position up through GameManager's target list, so the indices in the tables below
    // are the ones the game guides by.
    Vec3 target(int index) {
        GameManager* gm = GameManager::instance.get();
        return gm->ActiveInstance.at(static_cast<std::size_t>(index))->gameObject().position();
    }
    // Only the yes or no of the query matters here; the corners are thrown away.
    bool reaches(Vec3 from, Vec3 to) {
        NavMeshPath path;
        return nav->CalculatePath(from, to, path);
    }
};

TEST(PathLevelMesh, TheGameplaySceneBuildsItsMeshOnLoad) {
    Gameplay g;
    ASSERT_NE(g.nav->mesh(), nullptr) << g.nav->lastBuildError();
    // A low floor that catches a mesh built almost empty without tying the test to an exact
    // polygon count. The figures printed next are for information and are not checked.
    EXPECT_GT(g.nav->mesh()->polygonCount(), 10);
    std::printf("gameplay navmesh: %d polygons, %d tiles, built in %.1f ms\n", g.nav->mesh()->polygonCount(),
                g.nav->mesh()->tileCount(), g.nav->lastBuildMilliseconds());
}

// Each row pairs a spawn point with the targets wanted from it and the barrier states that hold at
// that stage. The last two rows share a spawn: target 9 must be reachable with the blocker up,
// target 10 once it is gone.
TEST(PathLevelMesh, EachLevelsSpawnReachesItsTargets) {
    Gameplay g;
    ASSERT_NE(g.nav->mesh(), nullptr);
    GameObject& trees = g.at("Level/TreesBlocker");
    GameObject& blocker = g.at("Level/Blocker");
    struct Level {
        const char* spawn;
        std::vector<int> targets;
        bool treesOn, blockerOn;
    };
    const Level levels[] = {
        {"Level/SpawnPoints/PreBridgePosition", {0, 1}, true, true},
        {"Level/SpawnPoints/WaterBridgePosition", {2, 3}, true, true},
        {"Level/SpawnPoints/PostBridgePosition", {4, 5, 6, 7, 8}, false, true},
        {"Level/SpawnPoints/AfterBridgePosition", {9}, false, true},
        {"Level/SpawnPoints/AfterBridgePosition", {10}, false, false},  // the tiger is dead
    };
    for (const Level& lv : levels) {
        // Both barriers are set for every row, so no row depends on what the one before left
        // behind. The queries follow at once, which means a switch has to take effect without a
        // frame in between.
        trees.setActive(lv.treesOn);
        blocker.setActive(lv.blockerOn);
        const Vec3 from = g.at(lv.spawn).position();
        for (int t : lv.targets) EXPECT_TRUE(g.reaches(from, g.target(t))) << lv.spawn << " -> target " << t;
    }
}

// The barriers open one at a time. The mountain becomes reachable while the blocker is still up,
// which shows that the trees alone close it; the valley is then opened by removing the blocker.
TEST(PathLevelMesh, TheBarriersCloseTheMountainAndTheFamilyValley) {
    Gameplay g;
    ASSERT_NE(g.nav->mesh(), nullptr);
    GameObject& trees = g.at("Level/TreesBlocker");
    GameObject& blocker = g.at("Level/Blocker");
    const Vec3 level1 = g.at("Level/SpawnPoints/WaterBridgePosition").position();
    const Vec3 mountain = g.at("ZonesLevel1/Mountain").position();
    const Vec3 level3 = g.at("Level/SpawnPoints/AfterBridgePosition").position();
    const Vec3 family = g.target(10);
    trees.setActive(true);
    blocker.setActive(true);
    EXPECT_FALSE(g.reaches(level1, mountain));
    EXPECT_FALSE(g.reaches(level3, family));
    trees.setActive(false);
    EXPECT_TRUE(g.reaches(level1, mountain));
    blocker.setActive(false);
    EXPECT_TRUE(g.reaches(level3, family));
}

}  // namespace
}  // namespace canopy
