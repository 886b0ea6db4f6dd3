// The gameplay scene's per-frame logic, set up as the game runs it (a game host with the simulated
// outside services and the world systems): single frames of levels 0..3 timed one by one (p50, p99
// and max in microseconds) and the heap allocations made per frame once the scene is warm; and the
// scene's loads one after another (milliseconds), the first of the process apart.
//
// Levels 0..2 run with the gorilla standing and with it walking around by the movement stick. In
// level 3 it walks and is also put near the tiger's den now and then, so that the tiger chases,
// attacks, retreats and comes again, as in play.
//
// Allocation hook: every form of the global operator new is counted while counting is switched on
// (all threads). CANOPY_ALLOC_TRACE=1 in the environment also records the call stack of each counted
// allocation and prints the distinct stacks (most frequent first) on stderr when a run ends; build
// with debug information (RelWithDebInfo) for readable frames.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "app/game_host.hpp"
#include "creatures/attack_gorilla.hpp"
#include "level/game_manager.hpp"
#include "objectives/objectives_manager.hpp"
#include "platform/engine.hpp"

// ---------------- allocation hook ----------------

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long long> g_allocs{0};
bool g_trace = false;

// Distinct call stacks of counted allocations. Fixed storage: the hook must not allocate.
constexpr int kTraceDepth = 24;
constexpr int kTraceSlots = 512;
struct TraceSlot {
    std::array<void*, kTraceDepth> frames{};
    int depth = 0;
    long long count = 0;
};
std::array<TraceSlot, kTraceSlots> g_slots;
int g_slotsUsed = 0;
long long g_slotOverflow = 0;
std::mutex g_traceMutex;
thread_local bool t_inHook = false;

void recordStack() {
    if (t_inHook) return;
    t_inHook = true;
    std::array<void*, kTraceDepth> f{};
    const int n = backtrace(f.data(), kTraceDepth);
    {
        std::lock_guard<std::mutex> lock(g_traceMutex);
        int i = 0;
        for (; i < g_slotsUsed; ++i)
            if (g_slots[i].depth == n && std::equal(f.begin(), f.begin() + n, g_slots[i].frames.begin()))
                break;
        if (i == g_slotsUsed && g_slotsUsed < kTraceSlots) {
            g_slots[i].frames = f;
            g_slots[i].depth = n;
            ++g_slotsUsed;
        }
        if (i < g_slotsUsed)
            ++g_slots[i].count;
        else
            ++g_slotOverflow;
    }
    t_inHook = false;
}

inline void counted() {
    if (!g_counting.load(std::memory_order_relaxed)) return;
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    if (g_trace) recordStack();
}

void* allocate(std::size_t n) {
    counted();
    return std::malloc(n ? n : 1);
}

void* allocateAligned(std::size_t n, std::size_t align) {
    counted();
    if (align < sizeof(void*)) align = sizeof(void*);
    void* p = nullptr;
    if (posix_memalign(&p, align, n ? n : 1) != 0) return nullptr;
    return p;
}

// Prints the recorded stacks, each frame as "module+offset" resolved by addr2line when it is there.
void printTraces(const char* label) {
    std::lock_guard<std::mutex> lock(g_traceMutex);
    if (g_slotsUsed == 0) return;
    std::vector<int> order(static_cast<std::size_t>(g_slotsUsed));
    for (int i = 0; i < g_slotsUsed; ++i) order[static_cast<std::size_t>(i)] = i;
    std::sort(order.begin(), order.end(), [](int a, int b) { return g_slots[a].count > g_slots[b].count; });
    std::fprintf(stderr, "=== allocation stacks: %s (%d distinct, %lld not recorded) ===\n", label,
                 g_slotsUsed, g_slotOverflow);
    for (int i : order) {
        const TraceSlot& s = g_slots[i];
        std::fprintf(stderr, "--- %lld allocations\n", s.count);
        // Frame 0..1 are the hook itself.
        for (int k = 2; k < s.depth; ++k) {
            Dl_info info{};
            if (!dladdr(s.frames[k], &info) || !info.dli_fname) {
                std::fprintf(stderr, "    %p\n", s.frames[k]);
                continue;
            }
            // Return addresses point after the call; one byte back is inside it.
            const auto off = reinterpret_cast<std::uintptr_t>(s.frames[k]) -
                             reinterpret_cast<std::uintptr_t>(info.dli_fbase) - 1;
            char cmd[1024];
            std::snprintf(cmd, sizeof cmd, "addr2line -Cfpi -e '%s' 0x%lx 2>/dev/null", info.dli_fname,
                          static_cast<unsigned long>(off));
            std::string line;
            if (FILE* p = popen(cmd, "r")) {
                char buf[512];
                while (std::fgets(buf, sizeof buf, p)) line += buf;
                pclose(p);
            }
            if (line.empty() || line.rfind("??", 0) == 0)
                std::fprintf(stderr, "    %s+0x%lx\n", info.dli_fname, static_cast<unsigned long>(off));
            else
                std::fprintf(stderr, "    %s", line.c_str());
        }
    }
    g_slotsUsed = 0;
    g_slotOverflow = 0;
}

}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    if (void* p = allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) {
    if (void* p = allocateAligned(n, static_cast<std::size_t>(a))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
    if (void* p = allocateAligned(n, static_cast<std::size_t>(a))) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateAligned(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateAligned(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

// ---------------- the gameplay scene ----------------

using namespace canopy;

namespace {

constexpr double kFrame = 1.0 / 60.0;
// One whole cycle of the bench's input (the stick's square, every approach to the tiger), so that
// buffers that grow to a high-water mark have reached it before anything is counted.
constexpr int kApproachFrames = 480;
constexpr int kWarmupFrames = 4 * kApproachFrames;

// Positions around the level-3 tiger's den (the tiger stands near 131 0 149, its retreat point at
// 129 0 155): inside its 15 m engage distance and beyond its 3 m band, so it runs at the gorilla.
constexpr Vec3 kNearTiger[] = {{126, 0, 141}, {121, 0, 152}, {124, 0, 150}, {135, 0, 141}};

class Gameplay {
  public:
    Gameplay(int level, bool walk) : level_(level), walk_(walk) {
        HostOptions o;
        o.temporaryStore = true;
        o.headless = true;
        o.seed = 1;
        host_ = std::make_unique<GameHost>(o);
        host_->store().setInt("currentLevel", level);
        std::string err;
        if (!host_->engine().loadSceneNow("Gameplay", &err)) {
            error_ = "loading the gameplay scene of level " + std::to_string(level) + ": " + err;
            return;
        }
        for (int i = 0; i < 36; ++i) host_->step(kFrame);  // the level's set-up (0.6 s)
        if (!player()) error_ = "level " + std::to_string(level) + " has no player after its set-up";
    }

    const std::string& error() const { return error_; }
    Engine& engine() { return host_->engine(); }

    GameObject* player() const {
        ObjectivesManager* om = ObjectivesManager::Instance.get();
        return om ? om->currentPlayer.get() : nullptr;
    }

    // Everything between two frames that the driver and the bench do: the stick's position, the
    // gorilla put near the tiger now and then, its vitals topped up before any warning or death so
    // that every timed frame is a frame of ordinary play. Not part of a frame's cost.
    void prepare() {
        Engine& e = engine();
        // The stick walks a square: two seconds in each of four directions.
        static constexpr Vec3 kSquare[] = {{0, 1, 0}, {1, 0, 0}, {0, -1, 0}, {-1, 0, 0}};
        if (walk_) {
            if (frame_ == 0) e.input.press("stick");
            e.input.axis = kSquare[(frame_ / 120) % 4];
        }
        if (level_ == 3 && frame_ % kApproachFrames == 0)
            if (GameObject* p = player()) p->setPosition(kNearTiger[(frame_ / kApproachFrames) % 4]);
        if (GameManager* gm = GameManager::instance.get()) {
            // Thirst and hunger warn below half; each hit costs 5% more than the one before.
            if (gm->currentHealth < gm->TotalHealth * 0.6f) {
                gm->currentHealth = gm->TotalHealth;
                gm->damageAmount = 5;
            }
            if (gm->thirstCalculatedTime < gm->thirstTimeInSeconds * 0.6f)
                gm->thirstCalculatedTime = gm->thirstTimeInSeconds;
            if (gm->hungerCalculatedTime < gm->hungerTimeInSeconds * 0.6f)
                gm->hungerCalculatedTime = gm->hungerTimeInSeconds;
        }
        ++frame_;
    }

    void step() { host_->step(kFrame); }

  private:
    int level_;
    bool walk_;
    long frame_ = 0;
    std::unique_ptr<GameHost> host_;
    std::string error_;
};

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// Single frames timed one by one after the warm-up; heap allocations counted over the same frames.
void BM_GameplayFrame(benchmark::State& st) {
    const int level = static_cast<int>(st.range(0));
    Gameplay g(level, st.range(1) != 0);
    if (!g.error().empty()) {
        st.SkipWithError(g.error().c_str());
        return;
    }
    for (int i = 0; i < kWarmupFrames; ++i) {
        g.prepare();
        g.step();
    }
    double walked = 0;  // metres the gorilla moved in the timed frames
    long chasing = 0;   // frames in which the tiger was engaged (level 3)
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(st.max_iterations));
    g_allocs.store(0);
    for (auto _ : st) {
        g.prepare();
        GameObject* p = g.player();
        const Vec3 from = p ? p->position() : Vec3{};
        g_counting.store(true);
        const auto t0 = std::chrono::steady_clock::now();
        g.step();
        const auto t1 = std::chrono::steady_clock::now();
        g_counting.store(false);
        if (p && p == g.player()) walked += canopy::distance(from, p->position());
        const double s = std::chrono::duration<double>(t1 - t0).count();
        st.SetIterationTime(s);
        us.push_back(s * 1e6);
        if (AttackGorilla* t = AttackGorilla::instance.get(); t && t->distance < t->remainingDistance)
            ++chasing;
    }
    const long long allocs = g_allocs.load();
    if (g_trace) printTraces(("level " + std::to_string(level)).c_str());
    st.counters["p50_us"] = percentile(us, 0.50);
    st.counters["p99_us"] = percentile(us, 0.99);
    st.counters["max_us"] = us.empty() ? 0 : *std::max_element(us.begin(), us.end());
    st.counters["allocs_per_frame"] = us.empty() ? 0 : double(allocs) / double(us.size());
    st.counters["walked_m"] = walked;
    if (level == 3) st.counters["tiger_engaged_frames"] = double(chasing);
    GameObject* p = g.player();
    GameManager* gm = GameManager::instance.get();
    st.counters["alive"] = p && p->activeInHierarchy() && gm && !gm->isDead ? 1 : 0;
}
// Levels 0..2 standing and walking; level 3 walking with the tiger after the gorilla.
BENCHMARK(BM_GameplayFrame)
    ->ArgNames({"level", "walk"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Args({3, 1})
    ->Iterations(3000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The gameplay scene loaded again and again, as each level start and restart does: the scene and
// its included files are unchanged, so their parsed and pre-resolved forms are reused; the first
// load of the process (reading, parsing and resolving them) is reported apart. Each load also
// unloads the one before it.
void BM_GameplaySceneLoad(benchmark::State& st) {
    HostOptions o;
    o.temporaryStore = true;
    o.headless = true;
    o.seed = 1;
    GameHost host(o);
    Engine& e = host.engine();
    std::string err;
    const auto t0 = std::chrono::steady_clock::now();
    if (!e.loadSceneNow("Gameplay", &err)) {
        st.SkipWithError(("loading the gameplay scene: " + err).c_str());
        return;
    }
    const double firstMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::vector<double> ms;
    for (auto _ : st) {
        const auto a = std::chrono::steady_clock::now();
        const bool ok = e.loadSceneNow("Gameplay", &err);
        const auto b = std::chrono::steady_clock::now();
        if (!ok) {
            st.SkipWithError(err.c_str());
            return;
        }
        const double s = std::chrono::duration<double>(b - a).count();
        st.SetIterationTime(s);
        ms.push_back(s * 1e3);
    }
    st.counters["first_ms"] = firstMs;
    st.counters["p50_ms"] = percentile(ms, 0.50);  // goal: <= 2
    st.counters["max_ms"] = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
    st.counters["components"] = double(e.allComponents().size());
}
BENCHMARK(BM_GameplaySceneLoad)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (const char* t = std::getenv("CANOPY_ALLOC_TRACE"); t && *t && *t != '0') {
        g_trace = true;
        void* prime[2];
        backtrace(prime, 2);  // loads the unwinder now, not inside the hook
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
