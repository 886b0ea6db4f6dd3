// Navigation mesh: build time of a game-sized level and findPath latency (snap both ends, corridor
// search, straight path), compared with doing the same through Detour directly (findNearestPoly x2,
// findPath, findStraightPath) on the same point pairs.
// Goals: wrapper <= 1.2x raw Detour, p99 <= 50 us, no allocation per query.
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

#include "platform/nav/navmesh.hpp"
#include "raw_detour.hpp"

#include "alloc_counter.hpp"

namespace {

using namespace canopy;
using canopy::bench::percentile;
using canopy::bench::QueryTimes;
using canopy::bench::RawDetour;
using Clock = std::chrono::steady_clock;

// Deterministic across standard libraries.
struct Rng {
    uint32_t s;
    float next01() {
        s = s * 1664525u + 1013904223u;
        return static_cast<float>(s >> 8) / 16777216.f;
    }
    float range(float lo, float hi) { return lo + (hi - lo) * next01(); }
};

struct Level {
    NavGeometry geometry;
    std::vector<NavArea> blockers;
};

// Ground of side `size` with `boxCount` scattered boxes (rocks, huts, crates) and a few blockers.
Level makeLevel(float size, int boxCount) {
    Level l;
    Rng rng{12345};
    const float half = size / 2;
    l.geometry.addGround({0, 0, 0}, half, half);
    for (int i = 0; i < boxCount; ++i) {
        Vec3 h{rng.range(0.5f, 5), rng.range(0.5f, 3), rng.range(0.5f, 5)};
        Vec3 c{rng.range(-half + 5, half - 5), h.y, rng.range(-half + 5, half - 5)};
        l.geometry.addBox(c, h, rng.range(0, 180));
    }
    for (int i = 0; i < 12; ++i) {
        NavArea a{100 + i,
                  {rng.range(-half + 10, half - 10), 0, rng.range(-half + 10, half - 10)},
                  {2, 1, 2},
                  rng.range(0, 90),
                  i % 2 == 0};
        l.blockers.push_back(a);
    }
    return l;
}

struct Scene {
    Level level;
    std::unique_ptr<NavMesh> mesh;
    double buildMs = 0;
    std::vector<std::pair<Vec3, Vec3>> pairs;      // anywhere to anywhere on the level
    std::vector<std::pair<Vec3, Vec3>> nearPairs;  // within 40 m, like a creature chasing the player
};

const Scene& scene() {
    static const Scene s = [] {
        Scene sc;
        sc.level = makeLevel(300, 200);
        std::string error;
        auto t0 = Clock::now();
        sc.mesh = NavMesh::build(sc.level.geometry, sc.level.blockers, {}, &error);
        sc.buildMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (!sc.mesh) {
            std::fprintf(stderr, "navmesh build failed: %s\n", error.c_str());
            std::exit(1);
        }
        Rng rng{777};
        auto randomPoint = [&](Vec3 around, float r) {
            Vec3 p{around.x + rng.range(-r, r), 0, around.z + rng.range(-r, r)};
            p.x = std::clamp(p.x, -148.f, 148.f);
            p.z = std::clamp(p.z, -148.f, 148.f);
            return p;
        };
        // Pairs as they come (an end inside a box or a closed blocker fails): failed queries are
        // timed and reported beside the ones that find a path.
        while (sc.pairs.size() < 2000) sc.pairs.push_back({randomPoint({}, 148), randomPoint({}, 148)});
        while (sc.nearPairs.size() < 2000) {
            Vec3 a = randomPoint({}, 148), b = randomPoint(a, 28);
            if (distance(a, b) <= 40) sc.nearPairs.push_back({a, b});
        }
        return sc;
    }();
    return s;
}

// Args: level side (m), boxes, tile size (m, 0 = one tile), build threads (0 = default).
void BM_NavBuild(benchmark::State& state) {
    Level level = makeLevel(static_cast<float>(state.range(0)), static_cast<int>(state.range(1)));
    NavBuildSettings settings;
    settings.tileSize = static_cast<float>(state.range(2));
    settings.buildThreads = static_cast<int>(state.range(3));
    int polys = 0, tiles = 0;
    double totalMs = 0;
    for (auto _ : state) {
        std::string error;
        auto t0 = Clock::now();
        auto mesh = NavMesh::build(level.geometry, level.blockers, settings, &error);
        totalMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (!mesh) {
            state.SkipWithError(error.c_str());
            return;
        }
        polys = mesh->polygonCount();
        tiles = mesh->tileCount();
        benchmark::DoNotOptimize(mesh.get());
    }
    state.counters["build_ms"] = totalMs / static_cast<double>(state.iterations());
    state.counters["polys"] = polys;
    state.counters["tiles"] = tiles;
}
BENCHMARK(BM_NavBuild)
    ->ArgNames({"side", "boxes", "tile", "threads"})
    ->Args({300, 200, 48, 0})  // the default settings
    ->Args({300, 200, 48, 1})
    ->Args({300, 200, 0, 0})  // one tile
    ->Args({400, 400, 48, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

// Google Benchmark's own mean per query, wrapper and raw.
void BM_NavFindPathWrapper(benchmark::State& state) {
    const Scene& sc = scene();
    const auto& pairs = state.range(0) ? sc.nearPairs : sc.pairs;
    std::vector<Vec3> corners;
    size_t i = 0;
    for (auto _ : state) {
        const auto& [a, b] = pairs[i++ % pairs.size()];
        benchmark::DoNotOptimize(sc.mesh->findPath(a, b, corners));
    }
    state.SetLabel(state.range(0) ? "pairs within 40 m" : "pairs anywhere");
}
BENCHMARK(BM_NavFindPathWrapper)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_NavFindPathRaw(benchmark::State& state) {
    const Scene& sc = scene();
    const auto& pairs = state.range(0) ? sc.nearPairs : sc.pairs;
    RawDetour raw(*sc.mesh);
    size_t i = 0;
    for (auto _ : state) {
        const auto& [a, b] = pairs[i++ % pairs.size()];
        benchmark::DoNotOptimize(raw.run(a, b));
    }
    state.SetLabel(state.range(0) ? "pairs within 40 m" : "pairs anywhere");
}
BENCHMARK(BM_NavFindPathRaw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Wrapper and raw Detour interleaved on identical pairs; percentiles over every query, failures
// included and also given apart.
void BM_NavFindPathCompare(benchmark::State& state) {
    const Scene& sc = scene();
    const auto& pairs = state.range(0) ? sc.nearPairs : sc.pairs;
    RawDetour raw(*sc.mesh);
    std::vector<Vec3> corners;
    corners.reserve(256);  // the only allocation findPath may need: growing the caller's vector
    QueryTimes wrapped, direct;
    long allocations = 0, queries = 0, disagree = 0;
    for (auto _ : state) {
        for (const auto& [a, b] : pairs) {
            auto t0 = Clock::now();
            int n = raw.run(a, b);
            auto t1 = Clock::now();
            long before = canopy::bench::allocations();
            bool ok = sc.mesh->findPath(a, b, corners);
            long after = canopy::bench::allocations();
            auto t2 = Clock::now();
            benchmark::DoNotOptimize(n);
            benchmark::DoNotOptimize(ok);
            if (ok && n >= 1 && static_cast<size_t>(n) != corners.size()) {
                state.SkipWithError("wrapper and raw Detour disagree on a path");
                return;
            }
            disagree += ok != (n >= 1);
            allocations += after - before;
            ++queries;
            direct.add(std::chrono::duration<double, std::micro>(t1 - t0).count(), n >= 1);
            wrapped.add(std::chrono::duration<double, std::micro>(t2 - t1).count(), ok);
        }
    }
    wrapped.report(state, "wrap");
    direct.report(state, "raw");
    state.counters["ratio_p50"] = percentile(wrapped.all, 0.5) / percentile(direct.all, 0.5);
    state.counters["ratio_p99"] = percentile(wrapped.all, 0.99) / percentile(direct.all, 0.99);
    state.counters["ratio_mean"] = wrapped.mean() / direct.mean();
    // Pairs where one side found a path and the other did not (the engine snaps ends its own way).
    state.counters["found_by_one_side"] =
        static_cast<double>(disagree) / static_cast<double>(state.iterations());
    state.counters["allocs_per_query"] =
        queries ? static_cast<double>(allocations) / static_cast<double>(queries) : 0;
    state.counters["build_ms"] = sc.buildMs;
    state.counters["polys"] = sc.mesh->polygonCount();
    state.SetLabel(state.range(0) ? "pairs within 40 m" : "pairs anywhere");
}
BENCHMARK(BM_NavFindPathCompare)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace

BENCHMARK_MAIN();
