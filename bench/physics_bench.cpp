// Cost of one collision step (bounds + broadphase + narrowphase + contact events) on a level-like
// scene, plus the broadphase alone at larger sizes and the individual pair tests.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "platform/physics/broadphase.hpp"
#include "platform/physics/collision.hpp"
#include "platform/physics/collision_pipeline.hpp"

// Heap allocations over the timed steps show that a warm step does not allocate.
#include "alloc_counter.hpp"

namespace canopy::physics {
namespace {

// Times three parts of collision detection on worlds generated from fixed seeds, so repeated runs
// of one build measure the same input. Level owns the colliders and a list of movers that refer to
// them by index; BM_LevelStep moves those and passes the whole collider list to a
// CollisionPipeline. That order matters, since the pipeline sees a mover's new place through the
// shape that Level::move has just written. BM_Broadphase and BM_PairTest skip Level and the
// pipeline and feed their own random boxes and shapes straight to Broadphase::findPairs and
// overlaps.
constexpr std::uint32_t kLayerWorld = 0, kLayerTrigger = 1, kLayerCreature = 2, kLayerPlayer = 3;

struct Mover {
    // Position in Level::colliders rather than a pointer, because the vector may reallocate while
    // the level is being filled. It stays valid as long as colliders are neither removed nor
    // reordered.
    std::size_t index;
    LocalShape local;
    Vec3 centre;
    float radius, speed, phase;
};

// A 120 x 120 m jungle clearing: ground, border walls, trees, rocks, bushes, ruins, trigger
// zones and pickups (all static), plus the player, creatures and a few projectiles that move.
struct Level {
    std::vector<Collider> colliders;
    std::vector<Mover> movers;
    std::uint32_t nextId = 1;

    // Ids run from 1 in insertion order, so a collider's id is its index plus one. The returned
    // reference lasts until the next add, which may reallocate the vector.
    Collider& add(const LocalShape& local, Vec3 pos, Quat rot, Vec3 scale, std::uint32_t layer,
                  bool isStatic) {
        Collider c;
        c.id = nextId++;
        c.shape = makeWorldShape(local, pos, rot, scale);
        c.layer = layer;
        c.isStatic = isStatic;
        colliders.push_back(c);
        return colliders.back();
    }

    // All placement draws share one generator, so adding, removing or reordering a draw shifts
    // everything generated after it and makes figures incomparable with earlier ones. The static
    // part is 1 + 4 + 70 + 40 + 50 + 80 + 20 + 20 = 285 colliders, so 20 movers give 305 in total
    // and 60 give 345.
    explicit Level(unsigned seed, int moverCount) {
        std::mt19937 rng(seed);
        auto u = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
        const Vec3 one = Vec3::one();
        auto spot = [&] { return Vec3{u(-55, 55), 0, u(-55, 55)}; };

        add(LocalShape::box({0, -0.5f, 0}, {120, 1, 120}), {}, {}, one, kLayerWorld, true);
        for (int i = 0; i < 4; ++i) {
            float a = float(i) * 1.5707963f;
            // The wall's offset of 60 is in local space and its position is the origin, so each
            // quarter turn swings the same box round to another side of the clearing.
            add(LocalShape::box({0, 2, 60}, {120, 4, 1}), {}, Quat::axisAngle({0, 1, 0}, a), one, kLayerWorld,
                true);
        }
        for (int i = 0; i < 70; ++i)  // trees
            add(LocalShape::capsule({0, 4, 0}, 0.4f, 8, 1), spot(), Quat::euler({u(-5, 5), 0, u(-5, 5)}),
                Vec3{1, u(0.8f, 1.5f), 1}, kLayerWorld, true);
        for (int i = 0; i < 40; ++i)  // rocks
            add(LocalShape::sphere({0, 0.2f, 0}, 0.6f), spot(), {}, Vec3{u(0.5f, 2), u(0.5f, 1), u(0.5f, 2)},
                kLayerWorld, true);
        for (int i = 0; i < 50; ++i)  // bushes: triggers that slow the player
            add(LocalShape::sphere({0, 0.5f, 0}, 0.8f), spot(), {}, one, kLayerTrigger, true);
        for (int cluster = 0; cluster < 8; ++cluster) {  // ruins: stacked, touching blocks
            Vec3 base = spot();
            for (int i = 0; i < 10; ++i)
                add(LocalShape::box({0, 0.5f, 0}, one), base + Vec3{float(i % 4), float(i / 4), 0},
                    Quat::axisAngle({0, 1, 0}, u(-0.2f, 0.2f)), Vec3{1, 1, u(1, 2)}, kLayerWorld, true);
        }
        for (int i = 0; i < 20; ++i)  // objective and hazard zones
            add(LocalShape::box({0, 1, 0}, {6, 2, 6}), spot(), Quat::axisAngle({0, 1, 0}, u(0, 3)), one,
                kLayerTrigger, true);
        for (int i = 0; i < 20; ++i)  // pickups
            add(LocalShape::sphere({0, 0.3f, 0}, 0.3f), spot(), {}, one, kLayerTrigger, true);

        for (int i = 0; i < moverCount; ++i) {
            bool player = i == 0;
            // The last three movers are projectiles. With 20 movers, 0 is the player, 1 to 16 are
            // creatures and 17 to 19 projectiles; a count below 4 would turn the player into a
            // projectile shape on the player layer.
            bool projectile = i >= moverCount - 3;
            LocalShape local = projectile ? LocalShape::sphere({0, 1, 0}, 0.1f)
                                          : LocalShape::capsule({0, 0.9f, 0}, player ? 0.4f : 0.5f, 1.8f, 1);
            std::uint32_t layer = player ? kLayerPlayer : kLayerCreature;
            // The index is read before add, when the size of the vector is still the slot the new
            // collider is about to take.
            Mover m{colliders.size(), local, spot(), u(3, 12), u(0.2f, 1), u(0, 6.28f)};
            add(local, m.centre, {}, one, layer, false);
            movers.push_back(m);
        }
    }

    // Places movers on circles from absolute time, not by adding to the last position, so no error
    // builds up in the path. Replacing just the shape keeps id and layer, which lets a collider
    // stay the same object from step to step.
    void move(float time) {
        for (const Mover& m : movers) {
            float a = m.phase + time * m.speed;
            Vec3 pos = m.centre + Vec3{std::cos(a), 0, std::sin(a)} * m.radius;
            colliders[m.index].shape =
                makeWorldShape(m.local, pos, Quat::axisAngle({0, 1, 0}, a), Vec3::one());
        }
    }
};

// The level has 90 static triggers, and these two rules drop their pairs with one another and with
// creatures. Projectiles share the creature layer, so they pass through triggers too; the player's
// pairs with triggers are left as they were.
void configure(Broadphase& bp) {
    bp.setLayersCollide(kLayerTrigger, kLayerTrigger, false);
    bp.setLayersCollide(kLayerTrigger, kLayerCreature, false);
}

void BM_LevelStep(benchmark::State& state) {
    Level level(42, static_cast<int>(state.range(0)));
    CollisionPipeline pipeline;
    configure(pipeline.broadphase());
    float time = 0;
    for (int warm = 0; warm < 200; ++warm) {  // reach steady-state buffer sizes
        level.move(time += 1.f / 60);
        pipeline.step(level.colliders);
    }
    std::size_t pairs = 0, events = 0;
    long steps = 0;
    // Read after the level is built and the warm-up has run, so that their allocations stay out of
    // allocs/step.
    const long long allocationsBefore = canopy::bench::allocations();
    for (auto _ : state) {
        // Time carries on from the warm-up, so movers do not jump at the first timed step.
        // Rebuilding the movers' shapes is part of the measured time.
        level.move(time += 1.f / 60);
        const auto& ev = pipeline.step(level.colliders);
        benchmark::DoNotOptimize(ev.data());
        pairs += pipeline.overlappingPairs().size();
        events += ev.size();
        ++steps;
    }
    const long long allocations = canopy::bench::allocations() - allocationsBefore;
    state.counters["colliders"] = double(level.colliders.size());
    state.counters["moving"] = double(level.movers.size());
    state.counters["pairs/step"] = double(pairs) / double(steps);
    state.counters["events/step"] = double(events) / double(steps);
    state.counters["allocs/step"] = double(allocations) / double(steps);
}
BENCHMARK(BM_LevelStep)->Arg(20)->Arg(60)->Unit(benchmark::kMicrosecond);

// Broadphase alone on a larger random level (10% of proxies drifting each step).
void BM_Broadphase(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    std::mt19937 rng(7);
    auto u = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    // The square's side is 8 * sqrt(n), so its area is 64 * n: 64 square metres per proxy at any
    // size. Growth in time then comes from the count and not from crowding.
    float extent = 4.f * std::sqrt(float(n));  // constant density
    std::vector<BroadphaseProxy> ps(n);
    for (std::size_t i = 0; i < n; ++i) {
        Vec3 c{u(-extent, extent), u(0, 3), u(-extent, extent)};
        Vec3 h{u(0.3f, 2), u(0.3f, 2), u(0.3f, 2)};
        // The last flag is false for indices 0, 10, 20 and so on, the same proxies the timed loop
        // shifts. Keep this test and that loop's stride in step.
        ps[i] = {static_cast<std::uint32_t>(i), {c - h, c + h}, 0, true, i % 10 != 0};
    }
    Broadphase bp;
    std::vector<ProxyPair> out;
    // An untimed first call, so that the cost of meeting all the proxies for the first time is not
    // measured.
    bp.findPairs(ps, out);
    std::size_t pairs = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; i += 10) {
            Vec3 d{u(-0.1f, 0.1f), 0, u(-0.1f, 0.1f)};
            // Adding the same offset to both corners keeps the box's size; the shifts add up over
            // the steps as a random walk in x and z.
            ps[i].bounds = {ps[i].bounds.min + d, ps[i].bounds.max + d};
        }
        bp.findPairs(ps, out);
        pairs += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["pairs"] = double(pairs) / double(state.iterations());
}
BENCHMARK(BM_Broadphase)->Arg(300)->Arg(1000)->Arg(3000)->Unit(benchmark::kMicrosecond);

// One exact test of the given pair kind, on shapes near contact.
void BM_PairTest(benchmark::State& state) {
    // The arguments are cast straight to ShapeType, so renumbering that enum changes which pairs
    // are measured. The label is built from the type names and shows what actually ran.
    auto ta = static_cast<ShapeType>(state.range(0)), tb = static_cast<ShapeType>(state.range(1));
    std::mt19937 rng(3);
    auto u = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto make = [&](ShapeType t) {
        Vec3 c{u(-1, 1), u(-1, 1), u(-1, 1)};
        Quat q = Quat::euler({u(-180, 180), u(-180, 180), u(-180, 180)});
        if (t == ShapeType::Sphere) return WorldShape::makeSphere(c, u(0.3f, 1));
        if (t == ShapeType::Box) return WorldShape::makeBox(c, {u(0.3f, 1), u(0.3f, 1), u(0.3f, 1)}, q);
        // Half of the capsule's segment: a length of 0.2 to 1 on either side of the centre, turned
        // by the random rotation.
        Vec3 axis = q.rotate({0, u(0.2f, 1), 0});
        return WorldShape::makeCapsule(c - axis, c + axis, u(0.2f, 0.6f));
    };
    std::vector<WorldShape> as, bs;
    for (int i = 0; i < 256; ++i) {
        as.push_back(make(ta));
        bs.push_back(make(tb));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index over the 256 prepared pairs (256 & 255 is 0), so the pool size
        // must stay a power of two and match the mask.
        benchmark::DoNotOptimize(overlaps(as[i & 255], bs[i & 255]));
        ++i;
    }
    state.SetLabel(std::string(shapeTypeName(ta)) + "-" + shapeTypeName(tb));
}
BENCHMARK(BM_PairTest)->Args({0, 0})->Args({0, 1})->Args({0, 2})->Args({1, 1})->Args({1, 2})->Args({2, 2});

}  // namespace
}  // namespace canopy::physics

BENCHMARK_MAIN();
