// The whole autoplay, headless, as a player would launch it: game time against wall time on one
// core, and the peak resident memory of the process.
//
// Each iteration runs `canopy --headless --autoplay --seed 1` as a child process pinned to one CPU,
// reads the game time from the account's summary ("time: 293.1 s, ...") and takes wall time, CPU
// time and peak resident size from the child. "Warm" runs share a cache directory that an untimed
// first run filled (built navigation tiles), as every run after a player's first; "first run" gets
// an empty cache but the tiles the build baked, as a player's first launch; "no caches" has neither
// and builds the tiles once, at its first level.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Run {
    double gameSeconds = 0;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double peakMiB = 0;
};

std::string tempDir() {
    std::string t = (fs::temp_directory_path() / "canopy-autoplay-bench-XXXXXX").string();
    if (!mkdtemp(t.data())) throw std::runtime_error("mkdtemp failed");
    return t;
}

// One CPU the bench may run on: the child is pinned there so "one core" holds even though the
// game would use more threads if it had them. The last allowed CPU is taken: the first ones tend
// to serve interrupts and housekeeping.
int oneCpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
    for (int c = CPU_SETSIZE - 1; c >= 0; --c)
        if (CPU_ISSET(c, &set)) return c;
    return -1;
}

Run runAutoplay(const std::string& cacheDir, bool baked = true) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    const int cpu = oneCpu();
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (cpu >= 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(cpu, &set);
            sched_setaffinity(0, sizeof set, &set);
        }
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        setenv("CANOPY_CACHE_DIR", cacheDir.c_str(), 1);
        if (!baked) setenv("CANOPY_BAKED_DIR", "", 1);
        execl(CANOPY_EXE, CANOPY_EXE, "--headless", "--autoplay", "--seed", "1", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string account;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) account.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto t1 = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the autoplay did not complete:\n" + account);
    Run r;
    const size_t at = account.rfind("time: ");
    if (at == std::string::npos || std::sscanf(account.c_str() + at, "time: %lf s", &r.gameSeconds) != 1)
        throw std::runtime_error("no game time in the account");
    r.wallSeconds = std::chrono::duration<double>(t1 - t0).count();
    r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    r.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
    return r;
}

void report(benchmark::State& state, const std::vector<Run>& runs) {
    double game = 0, wall = 0, cpu = 0, peak = 0;
    for (const Run& r : runs) {
        game += r.gameSeconds;
        wall += r.wallSeconds;
        cpu += r.cpuSeconds;
        peak = std::max(peak, r.peakMiB);
    }
    state.counters["game_s"] = game / static_cast<double>(runs.size());
    state.counters["wall_s"] = wall / static_cast<double>(runs.size());
    state.counters["game_per_wall"] = game / wall;  // goal: >= 1000
    state.counters["game_per_cpu"] = game / cpu;
    state.counters["peak_MiB"] = peak;  // goal: <= 64
}

void BM_AutoplayWarm(benchmark::State& state) {
    const std::string cache = tempDir();
    runAutoplay(cache);  // fills the cache, untimed
    std::vector<Run> runs;
    for (auto _ : state) {
        runs.push_back(runAutoplay(cache));
        state.SetIterationTime(runs.back().wallSeconds);
    }
    report(state, runs);
    fs::remove_all(cache);
}
BENCHMARK(BM_AutoplayWarm)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void fresh(benchmark::State& state, bool baked) {
    std::vector<Run> runs;
    for (auto _ : state) {
        const std::string cache = tempDir();
        runs.push_back(runAutoplay(cache, baked));
        state.SetIterationTime(runs.back().wallSeconds);
        fs::remove_all(cache);
    }
    report(state, runs);
}
void BM_AutoplayFirstRun(benchmark::State& state) { fresh(state, true); }
void BM_AutoplayNoCaches(benchmark::State& state) { fresh(state, false); }
BENCHMARK(BM_AutoplayFirstRun)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoplayNoCaches)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
