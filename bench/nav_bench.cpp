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

namespace {
std::atomic<long> gAllocations{0};
// Out of line so that the compiler does not pair a visible malloc with a delete-expression.
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }

namespace {

using namespace canopy;
using canopy::bench::percentile;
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
        std::vector<Vec3> path;
        auto randomPoint = [&](Vec3 around, float r) {
            Vec3 p{around.x + rng.range(-r, r), 0, around.z + rng.range(-r, r)};
            p.x = std::clamp(p.x, -148.f, 148.f);
            p.z = std::clamp(p.z, -148.f, 148.f);
            return p;
        };
        while (sc.pairs.size() < 2000) {
            Vec3 a = randomPoint({}, 148), b = randomPoint({}, 148);
            if (sc.mesh->findPath(a, b, path)) sc.pairs.push_back({a, b});
        }
        while (sc.nearPairs.size() < 2000) {
            Vec3 a = randomPoint({}, 148), b = randomPoint(a, 28);
            if (distance(a, b) <= 40 && sc.mesh->findPath(a, b, path)) sc.nearPairs.push_back({a, b});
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

// Per-query latency, wrapper and raw interleaved on identical pairs so that both see the same cache
// and clock conditions. Each pair is timed once per iteration; the reported per-pair latency is its
// median over the iterations, so the percentiles describe the spread over pairs (short and long
// paths) rather than interference from other processes on the machine. p99 over every single
// sample is reported as well (`..._p99_all_us`).
void BM_NavFindPathCompare(benchmark::State& state) {
    const Scene& sc = scene();
    const auto& pairs = state.range(0) ? sc.nearPairs : sc.pairs;
    RawDetour raw(*sc.mesh);
    std::vector<Vec3> corners;
    corners.reserve(256);  // the only allocation findPath may need: growing the caller's vector
    std::vector<std::vector<double>> wrapped(pairs.size()), direct(pairs.size());
    long allocations = 0, queries = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < pairs.size(); ++i) {
            const auto& [a, b] = pairs[i];
            auto t0 = Clock::now();
            int n = raw.run(a, b);
            auto t1 = Clock::now();
            long before = gAllocations.load(std::memory_order_relaxed);
            bool ok = sc.mesh->findPath(a, b, corners);
            long after = gAllocations.load(std::memory_order_relaxed);
            auto t2 = Clock::now();
            benchmark::DoNotOptimize(n);
            benchmark::DoNotOptimize(ok);
            if (!ok || static_cast<size_t>(n) != corners.size()) {
                state.SkipWithError("wrapper and raw Detour disagree");
                return;
            }
            allocations += after - before;
            ++queries;
            direct[i].push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            wrapped[i].push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
        }
    }
    auto summarize = [](std::vector<std::vector<double>>& perPair, double& p50, double& p99, double& p99all,
                        double& mean) {
        std::vector<double> medians, all;
        for (std::vector<double>& v : perPair) {
            all.insert(all.end(), v.begin(), v.end());
            medians.push_back(percentile(v, 0.5));
        }
        p50 = percentile(medians, 0.5);
        p99 = percentile(medians, 0.99);
        p99all = percentile(all, 0.99);
        mean = 0;
        for (double m : medians) mean += m;
        mean /= static_cast<double>(medians.size());
    };
    double w50, w99, w99all, wMean, r50, r99, r99all, rMean;
    summarize(wrapped, w50, w99, w99all, wMean);
    summarize(direct, r50, r99, r99all, rMean);
    state.counters["wrap_p50_us"] = w50;
    state.counters["wrap_p99_us"] = w99;
    state.counters["wrap_p99_all_us"] = w99all;
    state.counters["raw_p50_us"] = r50;
    state.counters["raw_p99_us"] = r99;
    state.counters["raw_p99_all_us"] = r99all;
    state.counters["ratio_p50"] = w50 / r50;
    state.counters["ratio_p99"] = w99 / r99;
    state.counters["ratio_mean"] = wMean / rMean;
    state.counters["allocs_per_query"] =
        queries ? static_cast<double>(allocations) / static_cast<double>(queries) : 0;
    state.counters["build_ms"] = sc.buildMs;
    state.counters["polys"] = sc.mesh->polygonCount();
    state.SetLabel(state.range(0) ? "pairs within 40 m" : "pairs anywhere");
}
BENCHMARK(BM_NavFindPathCompare)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace

BENCHMARK_MAIN();
