// Settings store speed: get/set latency (goal <= 1 us) and the per-frame commit stall
// (goal p99 <= 0.1 ms for a frame with ~5 writes, back to back and at 60 Hz). The file lives in
// $CANOPY_BENCH_DIR if set, else in the system temp directory; put it on the disk the game would use for
// realistic commit figures.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/store/settings_store.hpp"

namespace {

using canopy::SettingsStore;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kKeys = 200;  // a typical settings file

class BenchDir {
  public:
    BenchDir() {
        const char* base = std::getenv("CANOPY_BENCH_DIR");
        std::string tmpl =
            ((base && *base) ? fs::path(base) : fs::temp_directory_path()) / "canopy-store-bench-XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot create " + tmpl);
        path_ = tmpl;
    }
    ~BenchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

std::vector<std::string> keyNames() {
    std::vector<std::string> keys;
    for (int i = 0; i < kKeys; ++i) keys.push_back(fmt::format("options.section{}.value{}", i % 7, i));
    return keys;
}

void fill(SettingsStore& s, const std::vector<std::string>& keys) {
    for (int i = 0; i < kKeys; ++i) {
        switch (i % 3) {
            case 0:
                s.setInt(keys[i], i);
                break;
            case 1:
                s.setFloat(keys[i], static_cast<float>(i) * 0.5f);
                break;
            default:
                s.setString(keys[i], fmt::format("value-{}", i));
                break;
        }
    }
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
    return v[i];
}

void reportPercentiles(benchmark::State& state, const std::vector<double>& us) {
    state.counters["p50_us"] = percentile(us, 0.50);
    state.counters["p99_us"] = percentile(us, 0.99);
    state.counters["p999_us"] = percentile(us, 0.999);
    state.counters["max_us"] = us.empty() ? 0 : *std::max_element(us.begin(), us.end());
}

void BM_GetInt(benchmark::State& state) {
    auto keys = keyNames();
    SettingsStore s = SettingsStore::inMemory();
    fill(s, keys);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.getInt(keys[i], -1));
        i = (i + 3) % kKeys;  // int keys
    }
}
BENCHMARK(BM_GetInt);

void BM_GetString(benchmark::State& state) {
    auto keys = keyNames();
    SettingsStore s = SettingsStore::inMemory();
    fill(s, keys);
    std::size_t i = 2;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.getString(keys[i], "default"));
        i = (i + 3) % kKeys;
    }
}
BENCHMARK(BM_GetString);

void BM_GetMissing(benchmark::State& state) {
    auto keys = keyNames();
    SettingsStore s = SettingsStore::inMemory();
    fill(s, keys);
    for (auto _ : state) benchmark::DoNotOptimize(s.getFloat("options.not.there", 1.0f));
}
BENCHMARK(BM_GetMissing);

// A write to a key already written this frame.
void BM_SetIntRepeated(benchmark::State& state) {
    auto keys = keyNames();
    SettingsStore s = SettingsStore::inMemory();
    fill(s, keys);
    std::int32_t v = 0;
    for (auto _ : state) s.setInt(keys[0], ++v);
}
BENCHMARK(BM_SetIntRepeated);

// The first write of a frame to each of 5 keys (the queue entry is new), timed per write.
void BM_SetFirstInFrame(benchmark::State& state) {
    auto keys = keyNames();
    SettingsStore s = SettingsStore::inMemory();
    fill(s, keys);
    s.commit();
    std::size_t next = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int w = 0; w < 5; ++w) {
            const std::string& k = keys[next];
            next = (next + 1) % kKeys;
            if (w == 4) {
                s.setString(k, "changed");
            } else {
                s.setInt(k, w);
            }
        }
        auto t1 = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count() / 5);
        s.commit();
    }
}
BENCHMARK(BM_SetFirstInFrame)->UseManualTime();

// The per-frame stall: commit() of a frame with 5 writes to the file-backed store. Frames follow
// each other back to back, so background checkpoints overlap commits far more often than in a game.
// Argument: SettingsOpenOptions::checkpointPages (0 = no checkpoints at all, for comparison).
// One frame's worth of store traffic: five writes, then the end-of-frame commit, timed (the sample
// goes to `us` and to the benchmark's manual time). False, with the benchmark marked failed, when the
// commit fails.
bool commitFrame(benchmark::State& state, SettingsStore& s, const std::vector<std::string>& keys,
                 std::size_t& next, int frame, std::vector<double>& us) {
    for (int w = 0; w < 5; ++w) {
        s.setInt(keys[next], frame);
        next = (next + 7) % kKeys;
    }
    auto t0 = Clock::now();
    bool ok = s.commit();
    auto t1 = Clock::now();
    if (!ok) {
        state.SkipWithError(s.lastError().c_str());
        return false;
    }
    double seconds = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(seconds);
    us.push_back(seconds * 1e6);
    return true;
}

void BM_Commit5Writes(benchmark::State& state) {
    BenchDir dir;
    auto keys = keyNames();
    canopy::SettingsOpenOptions options;
    options.checkpointPages = static_cast<int>(state.range(0));
    SettingsStore s = SettingsStore::open(dir.path(), options);
    if (!s.isPersistent()) {
        state.SkipWithError(s.openError().c_str());
        return;
    }
    fill(s, keys);
    s.save();
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(state.max_iterations));
    std::size_t next = 0;
    int frame = 0;
    for (auto _ : state) {
        if (!commitFrame(state, s, keys, next, ++frame, us)) break;
    }
    reportPercentiles(state, us);
}
BENCHMARK(BM_Commit5Writes)->UseManualTime()->Iterations(20000)->Arg(1000)->Arg(0);

// The stall as the game sees it: one commit of 5 writes per 60 Hz frame, the rest of the frame spent
// elsewhere (here: asleep) while the store thread writes. The samples of every repetition are pooled
// into the summary line printed at the end.
std::vector<double>& at60HzSamples() {
    static std::vector<double> us;
    return us;
}

void BM_CommitAt60Hz(benchmark::State& state) {
    BenchDir dir;
    auto keys = keyNames();
    SettingsStore s = SettingsStore::open(dir.path());
    if (!s.isPersistent()) {
        state.SkipWithError(s.openError().c_str());
        return;
    }
    fill(s, keys);
    s.save();
    constexpr auto kFrame = std::chrono::microseconds(16667);
    std::vector<double> us;
    std::size_t next = 0;
    int frame = 0;
    auto tick = Clock::now();
    for (auto _ : state) {
        if (!commitFrame(state, s, keys, next, ++frame, us)) break;
        tick += kFrame;
        std::this_thread::sleep_until(tick);
    }
    if (!s.flush()) state.SkipWithError(s.lastError().c_str());
    reportPercentiles(state, us);
    at60HzSamples().insert(at60HzSamples().end(), us.begin(), us.end());
}
BENCHMARK(BM_CommitAt60Hz)->UseManualTime()->Iterations(600);

// save(): commit plus a checkpoint with full syncs; for pause menus and quitting, not per frame.
void BM_Save(benchmark::State& state) {
    BenchDir dir;
    auto keys = keyNames();
    SettingsStore s = SettingsStore::open(dir.path());
    if (!s.isPersistent()) {
        state.SkipWithError(s.openError().c_str());
        return;
    }
    fill(s, keys);
    std::vector<double> us;
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        s.setInt(keys[static_cast<std::size_t>(frame % kKeys)], frame);
        auto t0 = Clock::now();
        bool ok = s.save();
        auto t1 = Clock::now();
        if (!ok) {
            state.SkipWithError(s.lastError().c_str());
            break;
        }
        double seconds = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(seconds);
        us.push_back(seconds * 1e6);
    }
    reportPercentiles(state, us);
}
BENCHMARK(BM_Save)->UseManualTime()->Iterations(300);

// Start-up: open and load a file of 200 settings.
void BM_OpenAndLoad(benchmark::State& state) {
    BenchDir dir;
    auto keys = keyNames();
    {
        SettingsStore s = SettingsStore::open(dir.path());
        fill(s, keys);
    }
    for (auto _ : state) {
        SettingsStore s = SettingsStore::open(dir.path());
        benchmark::DoNotOptimize(s.size());
    }
}
BENCHMARK(BM_OpenAndLoad)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const std::vector<double>& us = at60HzSamples();
    if (!us.empty()) {
        fmt::print("commit at 60 Hz: p50 {:.1f} us, p99 {:.1f} us (goal: p99 <= 100 us; {} frames)\n",
                   percentile(us, 0.50), percentile(us, 0.99), us.size());
    }
    return 0;
}
