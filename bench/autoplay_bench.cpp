// The whole autoplay, headless, as a player would launch it: game time against wall time on one
// core, and the peak resident memory of the process.
//
// Each iteration runs `canopy --headless --autoplay --seed 1` as a child process pinned to one CPU.
// Game time is the engine frames the account counts ("N game frames") over 60: what the game ran,
// not what a clock may have skipped. Wall time, CPU time and peak resident size come from the
// child. Figures are medians over the runs.
//
// Two cases: "baked" gets an empty cache folder and the navigation tiles the build baked, as a
// player's first launch (later launches read the same tiles; the cache only holds what a bake
// lacked); "no caches" has neither and builds the tiles at its first level.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
    double clockSeconds = 0;
    long long frames = 0;
    if (at == std::string::npos ||
        std::sscanf(account.c_str() + at, "time: %lf s, %lld game frames", &clockSeconds, &frames) != 2)
        throw std::runtime_error("no game frames in the account");
    r.gameSeconds = static_cast<double>(frames) / 60.0;
    r.wallSeconds = std::chrono::duration<double>(t1 - t0).count();
    r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    r.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]));
}

void report(benchmark::State& state, const std::vector<Run>& runs) {
    std::vector<double> game, wall, perWall, perCpu, peak;
    for (const Run& r : runs) {
        game.push_back(r.gameSeconds);
        wall.push_back(r.wallSeconds);
        perWall.push_back(r.gameSeconds / r.wallSeconds);
        perCpu.push_back(r.gameSeconds / r.cpuSeconds);
        peak.push_back(r.peakMiB);
    }
    state.counters["game_s"] = median(game);
    state.counters["wall_s"] = median(wall);
    state.counters["game_per_wall"] = median(perWall);  // goal: >= 5000
    state.counters["game_per_cpu"] = median(perCpu);
    state.counters["peak_MiB"] = *std::max_element(peak.begin(), peak.end());  // goal: <= 64
}

void runCase(benchmark::State& state, bool baked) {
    std::vector<Run> runs;
    for (auto _ : state) {
        const std::string cache = tempDir();
        runs.push_back(runAutoplay(cache, baked));
        state.SetIterationTime(runs.back().wallSeconds);
        fs::remove_all(cache);
    }
    report(state, runs);
}
void BM_AutoplayBaked(benchmark::State& state) {
    runCase(state, true);
    state.SetLabel("goal: game_per_wall >= 5000, peak_MiB <= 64");
}
void BM_AutoplayNoCaches(benchmark::State& state) { runCase(state, false); }
BENCHMARK(BM_AutoplayBaked)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoplayNoCaches)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
