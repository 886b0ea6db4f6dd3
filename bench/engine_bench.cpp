// The engine's per-frame costs: component steps against a plain loop, and the price of resuming a
// timed sequence and firing a delayed call (time and heap allocations).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/engine.hpp"
#include "platform/store/settings_store.hpp"

#include "alloc_counter.hpp"

using namespace canopy;

namespace canopy {
class BenchSpinner : public Component {
  public:
    float angle = 0;
    int fired = 0;
    void update() override { spin(); }
    void spin() { angle += 0.5f * static_cast<float>(gameTime().deltaTime) + 0.001f; }
    void fire() { ++fired; }
    Sequence loop() {
        for (;;) {
            co_await nextFrame();
            ++fired;
        }
    }
    static void reflect(TypeBuilder<BenchSpinner>& t) {
        t.field("angle", &BenchSpinner::angle).op("fire", &BenchSpinner::fire);
    }
};
CANOPY_COMPONENT(BenchSpinner)
}  // namespace canopy

struct BenchWorld {
    SettingsStore store = SettingsStore::inMemory();
    std::unique_ptr<Engine> e;
    std::vector<BenchSpinner*> spinners;
    explicit BenchWorld(int n) {
        EngineConfig cfg;
        cfg.store = &store;
        e = std::make_unique<Engine>(cfg);
        for (int i = 0; i < n; ++i) spinners.push_back(&e->createObject("S").addComponent<BenchSpinner>());
        e->tick(1.0 / 60);
    }
};

static void BM_EngineFrame10kComponents(benchmark::State& st) {
    BenchWorld w(10000);
    for (auto _ : st) w.e->tick(1.0 / 60);
    st.SetItemsProcessed(st.iterations() * 10000);
}
BENCHMARK(BM_EngineFrame10kComponents);

// The baseline: the same per-frame work called directly on the same objects by a plain loop (no
// virtual call: the type is known).
static void BM_PlainLoop10kComponents(benchmark::State& st) {
    BenchWorld w(10000);
    for (auto _ : st) {
        for (BenchSpinner* s : w.spinners) s->spin();
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * 10000);
}
BENCHMARK(BM_PlainLoop10kComponents);

// The same loop through the base class, as any loop over mixed component types would call it.
static void BM_PlainVirtualLoop10kComponents(benchmark::State& st) {
    BenchWorld w(10000);
    std::vector<Component*> all(w.spinners.begin(), w.spinners.end());
    for (auto _ : st) {
        for (Component* c : all) c->update();
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * 10000);
}
BENCHMARK(BM_PlainVirtualLoop10kComponents);

// One resumed sequence per frame over 1,000 waiting sequences: cost per resume.
static void BM_SequenceResume(benchmark::State& st) {
    BenchWorld w(1000);
    for (auto* s : w.spinners) {
        s->setEnabled(false);
        s->startSequence(s->loop());
    }
    w.e->tick(1.0 / 60);
    long long before = canopy::bench::allocations();
    for (auto _ : st) w.e->tick(1.0 / 60);
    st.counters["allocs_per_frame"] = double(canopy::bench::allocations() - before) / double(st.iterations());
    st.SetItemsProcessed(st.iterations() * 1000);
}
BENCHMARK(BM_SequenceResume);

// Firing a delayed call (resolved once, by member pointer): schedule + fire, 1,000 per frame.
static void BM_DelayedCall(benchmark::State& st) {
    BenchWorld w(1000);
    for (auto* s : w.spinners) s->setEnabled(false);
    for (auto* s : w.spinners) s->invokeRepeating<&BenchSpinner::fire>(0, 1.0 / 120);
    w.e->tick(1.0 / 60);
    long long before = canopy::bench::allocations();
    for (auto _ : st) w.e->tick(1.0 / 60);
    st.counters["allocs_per_frame"] = double(canopy::bench::allocations() - before) / double(st.iterations());
    st.SetItemsProcessed(st.iterations() * 1000);
}
BENCHMARK(BM_DelayedCall);

BENCHMARK_MAIN();
