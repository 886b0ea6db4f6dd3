// The world on the gameplay scene:
//  * a path query through the engine (NavWorld::CalculatePath: both snaps, corridor search, straight
//    path) against Detour called directly on the same point pairs in the same run;
//    goals: p99 <= 50 us, wrapper <= 1.2x raw Detour;
//  * the path guide's refresh allocates nothing after its first run;
//  * one physics step over the gameplay scene's colliders (every level's zones switched on).
#include <benchmark/benchmark.h>

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "objectives/collectable.hpp"
#include "objectives/collectable_spawner.hpp"
#include "platform/engine.hpp"
#include "platform/nav/nav_world.hpp"
#include "platform/physics/physics_world.hpp"
#include "platform/physics/world_systems.hpp"
#include "platform/store/settings_store.hpp"
#include "raw_detour.hpp"

#include "alloc_counter.hpp"
#include "support/gameplay_scene.hpp"

namespace {

using namespace canopy;
using canopy::bench::percentile;
using canopy::bench::QueryTimes;
using canopy::bench::RawDetour;
using Clock = std::chrono::steady_clock;
constexpr double kDt = 1.0 / 60.0;

struct Rng {
    uint32_t s;
    float next01() {
        s = s * 1664525u + 1013904223u;
        return static_cast<float>(s >> 8) / 16777216.f;
    }
    float range(float lo, float hi) { return lo + (hi - lo) * next01(); }
};

// The gameplay scene loaded once, with level 2's barriers (the trees' barrier open).
struct Gameplay : fixtures::GameplayScene {
    NavWorld* nav = nullptr;
    std::vector<std::pair<Vec3, Vec3>> pairs;
    Gameplay() : GameplayScene(2) {
        if (!loaded()) {
            std::fprintf(stderr, "gameplay scene: %s\n", loadError.c_str());
            std::exit(1);
        }
        nav = e->system<NavWorld>();
        if (!nav->mesh()) {
            std::fprintf(stderr, "gameplay navmesh: %s\n", nav->lastBuildError().c_str());
            std::exit(1);
        }
        for (int i = 0; i < 60; ++i) e->tick(kDt);
        Rng rng{2026};
        // Points anywhere over the level's extent, as they come: some ends fall in the river, on a
        // rock or off the mesh, and those queries fail and are timed like the others.
        while (pairs.size() < 2000) {
            Vec3 a{rng.range(-38, 178), 0, rng.range(-38, 208)};
            Vec3 b{rng.range(-38, 178), 0, rng.range(-38, 208)};
            pairs.push_back({a, b});
        }
    }
};

Gameplay& gameplay() {
    static Gameplay g;
    return g;
}

// The path guide alone on a small level: after its first refresh, refreshes allocate nothing. The
// same engine without the guide gives the frame's own baseline. Registered first: it makes its own
// engines, which must not overlap the gameplay scene's.
long framesAllocations(bool withGuide, int frames, int* refreshes) {
    SettingsStore store = SettingsStore::inMemory();
    EngineConfig cfg;
    cfg.store = &store;
    cfg.contentDir = CANOPY_CONTENT_DIR;
    Engine e(cfg);
    installWorldSystems(e);
    GameObject& world = e.createObject("World");
    world.addComponent<NavMeshSurface>();
    GameObject& ground = e.createObject("Ground", &world);
    ground.setPosition({0, -0.5f, 0});
    ground.addComponent<BoxCollider>().size = {80, 1, 80};
    GameObject& rock = e.createObject("Rock", &world);
    rock.setPosition({0, 1, 0});
    rock.addComponent<BoxCollider>().size = {10, 2, 10};
    e.system<NavWorld>()->rebuild();
    GameObject& start = e.createObject("PathStart");
    start.setPosition({-20, 0, -20});
    GameObject& target = e.createObject("Target");
    target.setPosition({20, 0, 20});
    auto& goal = target.addComponent<Collectable>();
    GameObject& lineObj = e.createObject("Line");
    auto& line = lineObj.addComponent<LineRenderer>();
    CollectableSpawner* guide = nullptr;
    if (withGuide) {
        guide = &e.createObject("Guide").addComponent<CollectableSpawner>();
        guide->Path = &line;
        guide->Player = &start;
        guide->ActiveInstance = &goal;
        guide->SpawnNewObject();
    }
    for (int i = 0; i < 30; ++i) e.tick(kDt);  // first refreshes
    const long before = canopy::bench::allocations();
    for (int i = 0; i < frames; ++i) e.tick(kDt);
    const long n = canopy::bench::allocations() - before;
    if (refreshes) *refreshes = guide ? guide->queries() : 0;
    return n;
}

void BM_PathGuideRefreshAllocations(benchmark::State& state) {
    long withGuide = 0, without = 0;
    int refreshes = 0;
    for (auto _ : state) {
        withGuide = framesAllocations(true, 600, &refreshes);
        without = framesAllocations(false, 600, nullptr);
    }
    state.counters["allocs_with_guide"] = static_cast<double>(withGuide);
    state.counters["allocs_without_guide"] = static_cast<double>(without);
    state.counters["refreshes"] = refreshes;
}
BENCHMARK(BM_PathGuideRefreshAllocations)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GameplayPathQuery(benchmark::State& state) {
    Gameplay& g = gameplay();
    NavMeshPath path;
    size_t i = 0;
    for (auto _ : state) {
        const auto& [a, b] = g.pairs[i++ % g.pairs.size()];
        benchmark::DoNotOptimize(g.nav->CalculatePath(a, b, path));
    }
}
BENCHMARK(BM_GameplayPathQuery)->Unit(benchmark::kMicrosecond);

void BM_GameplayPathQueryRawDetour(benchmark::State& state) {
    Gameplay& g = gameplay();
    RawDetour raw(*g.nav->mesh());
    size_t i = 0;
    for (auto _ : state) {
        const auto& [a, b] = g.pairs[i++ % g.pairs.size()];
        benchmark::DoNotOptimize(raw.run(a, b));
    }
}
BENCHMARK(BM_GameplayPathQueryRawDetour)->Unit(benchmark::kMicrosecond);

// Interleaved on identical pairs; percentiles over every query, failures included.
void BM_GameplayPathCompare(benchmark::State& state) {
    Gameplay& g = gameplay();
    RawDetour raw(*g.nav->mesh());
    NavMeshPath path;
    path.corners.reserve(256);
    QueryTimes wrapped, direct;
    long allocations = 0, disagree = 0;
    for (auto _ : state) {
        for (const auto& [a, b] : g.pairs) {
            auto t0 = Clock::now();
            int n = raw.run(a, b);
            auto t1 = Clock::now();
            long before = canopy::bench::allocations();
            bool ok = g.nav->CalculatePath(a, b, path);
            long after = canopy::bench::allocations();
            auto t2 = Clock::now();
            benchmark::DoNotOptimize(n);
            disagree += ok != (n >= 1);
            allocations += after - before;
            direct.add(std::chrono::duration<double, std::micro>(t1 - t0).count(), n >= 1);
            wrapped.add(std::chrono::duration<double, std::micro>(t2 - t1).count(), ok);
        }
    }
    wrapped.report(state, "engine");
    direct.report(state, "detour");
    state.counters["engine_over_detour"] = wrapped.mean() / direct.mean();
    // Pairs where one side found a path and the other did not (the engine snaps ends its own way).
    state.counters["found_by_one_side"] =
        static_cast<double>(disagree) / static_cast<double>(state.iterations());
    state.counters["allocs_per_query"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations() * g.pairs.size());
    state.counters["polys"] = g.nav->mesh()->polygonCount();
    state.counters["build_ms"] = g.nav->lastBuildMilliseconds();
}
BENCHMARK(BM_GameplayPathCompare)->Iterations(20)->Unit(benchmark::kMillisecond);

// One physics step over the gameplay scene: the player, every level's zone group switched on.
void BM_GameplayPhysicsStep(benchmark::State& state) {
    Gameplay& g = gameplay();
    for (const char* group : {"ZonesLevel1", "ZonesLevel2", "ZonesLevel2/Planks", "ZonesLevel3"})
        if (GameObject* o = g.e->objectAtPath(group)) o->setActive(true);
    PhysicsWorld* w = g.e->system<PhysicsWorld>();
    w->physicsStep(kDt);
    const long before = canopy::bench::allocations();
    for (auto _ : state) w->physicsStep(kDt);
    state.counters["colliders"] = static_cast<double>(w->colliderCount());
    state.counters["contacts"] = static_cast<double>(w->contactCount());
    state.counters["allocs_per_step"] =
        static_cast<double>(canopy::bench::allocations() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GameplayPhysicsStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
