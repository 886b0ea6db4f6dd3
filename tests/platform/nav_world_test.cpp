// Navigation inside the engine: the mesh built from scene geometry, path queries with snapping,
// agents and blocker areas that follow their objects' active switch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/engine.hpp"
#include "platform/nav/nav_world.hpp"
#include "platform/physics/height_field_collider.hpp"
#include "platform/physics/physics_world.hpp"
#include "platform/physics/world_systems.hpp"
#include "platform/store/settings_store.hpp"
#include "support/memory_engine.hpp"

namespace canopy {
namespace {

constexpr double kDt = 1.0 / 60.0;

// A 40 x 40 m ground (top at y = 0) with a wall across it at z = 0 from x = -20 to x = 14: the only
// way from the south half to the north half is the 6 m gap at x = 14..20, where a barrier sits.
struct Level : fixtures::MemoryEngine {
    GameObject* barrier = nullptr;
    NavWorld* nav = nullptr;

    explicit Level(bool withBarrier = true, bool barrierOn = true) {
        installWorldSystems(*e);
        nav = e->system<NavWorld>();
        GameObject& world = e->createObject("World");
        world.addComponent<NavMeshSurface>();
        GameObject& ground = e->createObject("Ground", &world);
        ground.setPosition({0, -0.5f, 0});
        ground.addComponent<BoxCollider>().size = {40, 1, 40};
        GameObject& wall = e->createObject("Wall", &world);
        wall.setPosition({-3, 1, 0});
        wall.addComponent<BoxCollider>().size = {34, 2, 1};
        // A trigger and a moving body under the surface are not geometry.
        GameObject& zone = e->createObject("Zone", &world);
        zone.setPosition({0, 1, -10});
        auto& zc = zone.addComponent<BoxCollider>();
        zc.size = {6, 2, 6};
        zc.isTrigger = true;
        if (withBarrier) {
            barrier = &e->createObject("Barrier");
            barrier->setPosition({17, 0, 0});
            barrier->addComponent<NavMeshObstacle>().size = {6, 2, 3};
            barrier->setActive(barrierOn);
        }
        EXPECT_TRUE(nav->rebuild()) << nav->lastBuildError();
    }
    GameObject& agent(Vec3 at) {
        GameObject& o = e->createObject("Agent");
        o.setPosition(at);
        o.addComponent<NavMeshAgent>().speed = 4;
        return o;
    }
    void run(double seconds) {
        for (int i = 0; i < static_cast<int>(std::lround(seconds / kDt)); ++i) e->tick(kDt);
    }
};

const Vec3 kSouth{-10, 0, -12};
const Vec3 kNorth{-10, 0, 12};

TEST(NavWorldPaths, TheBarrierSwitchDecidesWhetherTheWayIsOpen) {
    Level lv;
    NavMeshPath path;
    EXPECT_FALSE(lv.nav->CalculatePath(kSouth, kNorth, path));
    EXPECT_TRUE(path.corners.empty());
    lv.barrier->setActive(false);
    ASSERT_TRUE(lv.nav->CalculatePath(kSouth, kNorth, path));
    ASSERT_GE(path.corners.size(), 3u) << "the path bends through the gap";
    bool throughGap = false;
    for (Vec3 c : path.corners) throughGap |= c.x > 13;
    EXPECT_TRUE(throughGap);
    lv.barrier->setActive(true);
    EXPECT_FALSE(lv.nav->CalculatePath(kSouth, kNorth, path));
    // The barrier's component switch counts like its object's.
    lv.barrier->getComponent<NavMeshObstacle>()->setEnabled(false);
    EXPECT_TRUE(lv.nav->CalculatePath(kSouth, kNorth, path));
}

TEST(NavWorldPaths, ABarrierThatStartsOffIsOpenUntilSwitchedOn) {
    Level lv(true, false);
    NavMeshPath path;
    EXPECT_TRUE(lv.nav->CalculatePath(kSouth, kNorth, path));
    lv.barrier->setActive(true);
    EXPECT_FALSE(lv.nav->CalculatePath(kSouth, kNorth, path));
}

TEST(NavWorldPaths, EndsSnapOntoTheMeshWithinTwoMetres) {
    Level lv(false);
    struct Case {
        Vec3 to;
        bool found;
    };
    // The ground's edge is at x = 20; agents keep 0.5 m from it.
    const Case cases[] = {{{10, 0, -10}, true},
                          {{21, 0, -10}, true},
                          {{10, 1.5f, -10}, true},
                          {{23, 0, -10}, false},
                          {{10, 5, -10}, false}};
    for (const Case& c : cases) {
        NavMeshPath path;
        EXPECT_EQ(lv.nav->CalculatePath(kSouth, c.to, path), c.found) << c.to.x << " " << c.to.y;
        if (c.found) {
            // The open edge lies about an agent radius inside the ground (to the nearest cell).
            EXPECT_NEAR(path.corners.back().x, c.to.x > 19 ? 19.2f : c.to.x, 0.5f);
            EXPECT_NEAR(path.corners.back().y, 0.f, 0.3f);
        }
    }
}

TEST(NavWorldPaths, AStraightWayIsTwoCornersAndTheSameSpotIsOne) {
    Level lv(false);
    NavMeshPath path;
    ASSERT_TRUE(lv.nav->CalculatePath({-10, 0, -12}, {10, 0, -12}, path));
    EXPECT_EQ(path.corners.size(), 2u);
    ASSERT_TRUE(lv.nav->CalculatePath({5, 0, -5}, {5, 0, -5}, path));
    EXPECT_EQ(path.corners.size(), 1u);
}

TEST(NavWorldAgents, AnAgentWalksAroundTheWallToItsTarget) {
    Level lv(false);
    GameObject& a = lv.agent(kSouth);
    auto* agent = a.getComponent<NavMeshAgent>();
    ASSERT_TRUE(agent->SetDestination(kNorth));
    EXPECT_GT(agent->remainingDistance(), 40.f) << "the way round the wall, not the straight line";
    bool crossedWall = false;
    for (int i = 0; i < 60 * 20 && !agent->arrived(); ++i) {
        const Vec3 before = a.position();
        lv.e->tick(kDt);
        const Vec3 after = a.position();
        if ((before.z < 0) != (after.z < 0) && after.x < 14) crossedWall = true;
    }
    EXPECT_TRUE(agent->arrived());
    EXPECT_FALSE(crossedWall);
    EXPECT_NEAR(a.position().x, kNorth.x, 0.2f);
    EXPECT_NEAR(a.position().z, kNorth.z, 0.2f);
    EXPECT_NEAR(agent->remainingDistance(), 0.f, 0.01f);
}

TEST(NavWorldAgents, AnAgentWaitingBehindABarrierGoesOnceItOpens) {
    Level lv;
    GameObject& a = lv.agent(kSouth);
    auto* agent = a.getComponent<NavMeshAgent>();
    EXPECT_FALSE(agent->SetDestination(kNorth));
    EXPECT_TRUE(std::isinf(agent->remainingDistance()));
    lv.run(1);
    EXPECT_NEAR(distance(a.position(), kSouth), 0.f, 1e-4);
    lv.barrier->setActive(false);
    lv.run(20);
    EXPECT_TRUE(agent->arrived());
    EXPECT_LT(distance(a.position(), kNorth), 0.3f);
}

TEST(NavWorldAgents, StopResumeAndTheFrozenClock) {
    Level lv(false);
    GameObject& a = lv.agent({-10, 0, -12});
    auto* agent = a.getComponent<NavMeshAgent>();
    agent->SetDestination({10, 0, -12});
    lv.run(1);
    const float x1 = a.position().x;
    EXPECT_NEAR(x1, -6, 0.2f) << "4 m/s for 1 s";
    agent->setStopped(true);
    lv.run(1);
    EXPECT_FLOAT_EQ(a.position().x, x1);
    agent->setStopped(false);
    lv.e->setTimeScale(0);
    lv.run(1);
    EXPECT_FLOAT_EQ(a.position().x, x1);
    lv.e->setTimeScale(1);
    lv.run(1);
    EXPECT_NEAR(a.position().x, x1 + 4, 0.2f);
    // Facing the way it walks.
    EXPECT_GT(a.forward().x, 0.9f);
}

TEST(NavWorldAgents, WithoutASurfaceThereIsNoMeshAndNothingMoves) {
    SettingsStore store = SettingsStore::inMemory();
    EngineConfig cfg;
    cfg.store = &store;
    cfg.contentDir = CANOPY_CONTENT_DIR;
    Engine e(cfg);
    installWorldSystems(e);
    GameObject& ground = e.createObject("Ground");
    ground.addComponent<BoxCollider>().size = {40, 1, 40};
    EXPECT_FALSE(e.system<NavWorld>()->rebuild());
    EXPECT_EQ(e.system<NavWorld>()->mesh(), nullptr);
    GameObject& a = e.createObject("Agent");
    a.addComponent<NavMeshAgent>().SetDestination({5, 0, 5});
    for (int i = 0; i < 30; ++i) e.tick(kDt);
    EXPECT_EQ(a.position(), Vec3{});
    NavMeshPath path;
    EXPECT_FALSE(e.system<NavWorld>()->CalculatePath({}, {1, 0, 1}, path));
}

TEST(NavWorldSurface, MoversSlideAlongWallsAndClosedBarriers) {
    Level lv;
    // Straight north into the wall: held south of it.
    const Vec3 held = lv.nav->moveAlongSurface({0, 0, -3}, {0, 0, 3});
    EXPECT_LT(held.z, -0.4f);
    // Into the closed barrier in the gap: held too; once it opens the mover passes.
    EXPECT_LT(lv.nav->moveAlongSurface({17, 0, -3}, {17, 0, 3}).z, 0.f);
    lv.barrier->setActive(false);
    EXPECT_NEAR(lv.nav->moveAlongSurface({17, 0, -3}, {17, 0, 3}).z, 3.f, 0.01f);
}

// A hill on a floor under a surface; rebuilt as it stands whenever asked.
struct Hill : fixtures::MemoryEngine {
    NavWorld* nav = nullptr;
    GameObject* floor = nullptr;
    GameObject* ground = nullptr;
    Hill(Vec3 at, float rise) {
        installWorldSystems(*e);
        nav = e->system<NavWorld>();
        GameObject& world = e->createObject("World");
        world.addComponent<NavMeshSurface>();
        floor = &e->createObject("Floor", &world);
        floor->setPosition({0, -0.5f, 0});
        floor->addComponent<BoxCollider>().size = {40, 1, 40};
        ground = &e->createObject("Ground", &world);
        ground->setPosition(at);
        shape(rise);
    }
    void shape(float rise) {
        if (auto* old = ground->getComponent<HeightFieldCollider>()) e->destroy(old);
        e->tick(kDt);
        auto& h = ground->addComponent<HeightFieldCollider>();
        h.floorMin = {-16, 0, -16};
        h.floorMax = {16, 0, 16};
        h.cellSize = 1;
        h.band = 0;
        h.hills = {{0, rise, 0}};
        h.hillSpread = 3;
        h.ignore = {ObjRef(floor)};  // the floor keeps no ground flat
    }
    // Where the mesh puts points over the hill and round it, bit for bit.
    std::vector<float> samples() const {
        std::vector<float> out;
        for (float z = -12; z <= 12; z += 1.5f)
            for (float x = -12; x <= 12; x += 1.5f) {
                Vec3 p{-1, -1, -1};
                const bool on = nav->SamplePosition({x, 1, z}, 0.7f, p);
                out.insert(out.end(), {on ? 1.f : 0.f, p.x, p.y, p.z});
            }
        return out;
    }
};

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// A rebuild takes the triangles a ground gave an earlier build only for a ground equal in every bit
// at the same place: after each change below, whatever was built before it, the mesh is the one a
// fresh build of the same scene gives.
TEST(NavWorldGrounds, EveryRebuildGivesTheMeshAFreshBuildGives) {
    struct Step {
        const char* what;
        std::function<void(Hill&)> change;
        Vec3 at;
        float rise;
        bool shows;  // the mesh differs from the one before the change
    };
    const Step steps[] = {
        {"as it was", [](Hill&) {}, {}, 2.5f, false},
        {"the ground moved",
         [](Hill& h) {
             h.ground->setPosition({3, 0, 2});
         },
         {3, 0, 2},
         2.5f,
         true},
        {"a build without it between",
         [](Hill& h) {
             h.ground->setActive(false);
             ASSERT_TRUE(h.nav->rebuild()) << h.nav->lastBuildError();
             h.ground->setActive(true);
         },
         {3, 0, 2},
         2.5f,
         false},
        {"another hill in its place", [](Hill& h) { h.shape(1.5f); }, {3, 0, 2}, 1.5f, true},
    };
    // One engine at a time: the fresh builds first.
    std::vector<std::vector<float>> expected;
    std::vector<int> polygons;
    for (const Step& s : steps) {
        Hill fresh(s.at, s.rise);
        ASSERT_TRUE(fresh.nav->rebuild()) << fresh.nav->lastBuildError();
        expected.push_back(fresh.samples());
        polygons.push_back(fresh.nav->mesh()->polygonCount());
    }
    Hill hill({}, 2.5f);
    ASSERT_TRUE(hill.nav->rebuild()) << hill.nav->lastBuildError();
    std::vector<float> before = hill.samples();
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(s.what);
        s.change(hill);
        ASSERT_TRUE(hill.nav->rebuild()) << hill.nav->lastBuildError();
        const std::vector<float> now = hill.samples();
        EXPECT_TRUE(sameBits(now, expected[i]));
        EXPECT_EQ(hill.nav->mesh()->polygonCount(), polygons[i]);
        EXPECT_EQ(!sameBits(now, before), s.shows);
        before = now;
    }
}

}  // namespace
}  // namespace canopy
