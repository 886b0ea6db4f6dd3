// Start-up time: from process start to the end of the first frame, measured on real launches of the
// game binary (`canopy --exit-after-first-frame`, which prints the figure and exits).
//
//   StartupHeadless/Splash    fresh install, no window: the splash scene's first frame, the first
//                             menu the player acts on (the age and consent question). Goal <= 200 ms.
//   StartupHeadless/MainMenu  returning player (age and consent already in the store), no window:
//                             the first MainMenu frame, reached the normal way through the splash,
//                             whose timer and app-open ad pass in game time (frames run back to back).
//   StartupWindow/FreshInstall  in an offscreen window: the splash's first presented (and finished)
//                             frame against bare_window, a bare SDL2 + OpenGL program that opens the
//                             same window and presents one frame. The two alternate, one pair per
//                             iteration; counters hold the medians and their ratio (goal <= 2). Each
//                             launch gets a new home, so the GL driver's shader cache is cold too.
//   StartupWindow/Returning   the same with one home kept across launches (warmed by one launch
//                             that is not counted): the driver's shader cache is warm, as on every
//                             launch after the first.
//
// "Process start" is a CLOCK_MONOTONIC stamp this launcher takes just before posix_spawn, handed to
// the child in CANOPY_LAUNCH_NS, so the figure includes exec, dynamic linking and static
// initialisation. Manual time per iteration is the first-frame time; the counters are medians in ms
// (first frame, and wall time to the child's exit). CANOPY_STARTUP_RUNS sets the number of launches
// (default 15). Launches get temporary HOME and XDG directories; the window runs use
// SDL_VIDEODRIVER=offscreen, LIBGL_ALWAYS_SOFTWARE=1 and SDL_AUDIODRIVER=dummy unless already set.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/settings_store.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

#ifndef CANOPY_EXE
#define CANOPY_EXE "canopy"
#endif

int runsWanted() {
    const char* env = std::getenv("CANOPY_STARTUP_RUNS");
    const int n = env ? std::atoi(env) : 0;
    return n > 0 ? n : 15;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A temporary home for one launch: HOME and the XDG directories point into it.
class TempHome {
  public:
    TempHome() {
        std::string tmpl = (fs::temp_directory_path() / "canopy-startup-XXXXXX").string();
        if (::mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~TempHome() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    bool ok() const { return !path_.empty(); }
    fs::path dataDir() const { return path_ / "data" / "canopy"; }
    std::map<std::string, std::string> env() const {
        return {{"HOME", path_.string()},
                {"XDG_CONFIG_HOME", (path_ / "config").string()},
                {"XDG_DATA_HOME", (path_ / "data").string()},
                {"XDG_STATE_HOME", (path_ / "state").string()},
                {"XDG_CACHE_HOME", (path_ / "cache").string()}};
    }
    // A returning player's store: the age and consent question answered.
    bool seedReturningPlayer(std::string& err) const {
        canopy::SettingsStore store = canopy::SettingsStore::open(dataDir());
        store.setInt("PlayerAge", 30);
        store.setInt("isConsentYes", 1);
        if (!store.save() || !store.openError().empty()) {
            err = "cannot seed the store in " + dataDir().string() + ": " + store.openError() +
                  store.lastError();
            return false;
        }
        return true;
    }

  private:
    fs::path path_;
};

[[maybe_unused]] std::map<std::string, std::string> windowEnv() {
    std::map<std::string, std::string> env;
    for (auto [k, v] : {std::pair{"SDL_VIDEODRIVER", "offscreen"},
                        {"LIBGL_ALWAYS_SOFTWARE", "1"},
                        {"SDL_AUDIODRIVER", "dummy"}})
        if (!std::getenv(k)) env[k] = v;
    return env;
}

struct Launch {
    double firstFrameMs = 0;  // the child's report: launch stamp to the end of its first frame
    double exitMs = 0;        // launch stamp to the child's exit, measured here
};

double nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// "startup: first frame of S (D): X ms from process start, Y ms in main" -> X.
std::optional<double> parseReport(const std::string& out) {
    const auto line = out.find("startup: ");
    if (line == std::string::npos) return std::nullopt;
    const auto unit = out.find(" ms from process start", line);
    if (unit == std::string::npos) return std::nullopt;
    const auto colon = out.rfind("): ", unit);
    if (colon == std::string::npos || colon < line) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(out.c_str() + colon + 3, &end);
    if (end != out.c_str() + unit) return std::nullopt;
    return v;
}

// Launches `exe args...` with `extraEnv` over this process's environment and waits for its exit.
std::optional<Launch> launch(const std::string& exe, const std::vector<std::string>& args,
                             std::map<std::string, std::string> extraEnv, std::string& err) {
    // Mesa and SDL keep process-lifetime allocations that a sanitizer build would report at exit.
    if (!std::getenv("ASAN_OPTIONS")) extraEnv["ASAN_OPTIONS"] = "detect_leaks=0";
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        const std::string key = eq ? std::string(*e, static_cast<std::size_t>(eq - *e)) : std::string(*e);
        if (!extraEnv.count(key) && key != "CANOPY_LAUNCH_NS") envStore.emplace_back(*e);
    }
    for (auto& [k, v] : extraEnv) envStore.push_back(k + "=" + v);
    envStore.emplace_back("CANOPY_LAUNCH_NS=00000000000000000000");  // filled in at the spawn
    std::vector<char*> envp;
    for (auto& s : envStore) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStore{exe};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStore) argv.push_back(s.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0) return err = "pipe failed", std::nullopt;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);

    timespec t0{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    std::snprintf(envStore.back().data() + std::strlen("CANOPY_LAUNCH_NS="), 21, "%020llu",
                  static_cast<unsigned long long>(t0.tv_sec) * 1000000000ull +
                      static_cast<unsigned long long>(t0.tv_nsec));
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        err = "cannot start " + exe + ": " + std::strerror(rc);
        return std::nullopt;
    }
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Launch l;
    l.exitMs = nowMs() - (static_cast<double>(t0.tv_sec) * 1e3 + static_cast<double>(t0.tv_nsec) / 1e6);
    auto first = parseReport(out);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !first) {
        err = exe + " did not report its first frame (" +
              (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                   : "status " + std::to_string(WEXITSTATUS(status))) +
              "): " + out.substr(0, 400);
        return std::nullopt;
    }
    l.firstFrameMs = *first;
    return l;
}

void setMedians(benchmark::State& state, const std::string& prefix, const std::vector<Launch>& runs) {
    std::vector<double> first, exit;
    for (auto& r : runs) first.push_back(r.firstFrameMs), exit.push_back(r.exitMs);
    state.counters[prefix + "first_ms"] = median(first);
    state.counters[prefix + "exit_ms"] = median(exit);
}

void StartupHeadless(benchmark::State& state, bool returning) {
    std::vector<std::string> args{"--headless", "--exit-after-first-frame"};
    if (returning) args.push_back("MainMenu");
    std::vector<Launch> runs;
    for (auto _ : state) {
        TempHome home;
        std::string err;
        if (!home.ok()) return state.SkipWithError("cannot create a temporary home");
        if (returning && !home.seedReturningPlayer(err)) return state.SkipWithError(err.c_str());
        auto l = launch(CANOPY_EXE, args, home.env(), err);
        if (!l) return state.SkipWithError(err.c_str());
        state.SetIterationTime(l->firstFrameMs / 1e3);
        runs.push_back(*l);
    }
    setMedians(state, "", runs);
}
BENCHMARK_CAPTURE(StartupHeadless, Splash, false)
    ->Iterations(runsWanted())
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StartupHeadless, MainMenu, true)
    ->Iterations(runsWanted())
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

#if defined(CANOPY_WINDOW) && defined(BARE_WINDOW_EXE)
void StartupWindow(benchmark::State& state, bool fresh) {
    std::vector<Launch> game, bare;
    bool gameFirst = false;
    std::optional<TempHome> kept;  // a returning player's home, warmed by one launch that is not counted
    std::string err;
    if (!fresh) {
        kept.emplace();
        auto env = windowEnv();
        for (auto& [k, v] : kept->env()) env[k] = v;
        if (!kept->ok() || !launch(CANOPY_EXE, {"--window", "--exit-after-first-frame"}, env, err))
            return state.SkipWithError(err.empty() ? "cannot create a temporary home" : err.c_str());
    }
    for (auto _ : state) {
        std::optional<TempHome> own;
        if (fresh) own.emplace();
        const TempHome& home = fresh ? *own : *kept;
        if (!home.ok()) return state.SkipWithError("cannot create a temporary home");
        auto env = windowEnv();
        for (auto& [k, v] : home.env()) env[k] = v;
        std::optional<Launch> g, b;
        // Alternate which goes first so that neither always runs on the warmer machine.
        gameFirst = !gameFirst;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == gameFirst) {
                g = launch(CANOPY_EXE, {"--window", "--exit-after-first-frame"}, env, err);
                if (!g) return state.SkipWithError(err.c_str());
            } else {
                b = launch(BARE_WINDOW_EXE, {}, env, err);
                if (!b) return state.SkipWithError(err.c_str());
            }
        }
        state.SetIterationTime(g->firstFrameMs / 1e3);
        game.push_back(*g);
        bare.push_back(*b);
    }
    setMedians(state, "", game);
    setMedians(state, "bare_", bare);
    const double bareFirst = state.counters["bare_first_ms"];
    state.counters["ratio"] = bareFirst > 0 ? state.counters["first_ms"] / bareFirst : 0;
}
BENCHMARK_CAPTURE(StartupWindow, FreshInstall, true)
    ->Iterations(runsWanted())
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StartupWindow, Returning, false)
    ->Iterations(runsWanted())
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace

#if !defined(CANOPY_WINDOW) || !defined(BARE_WINDOW_EXE)
// Without the window build there is nothing to compare against; say so once instead of failing.
[[maybe_unused]] static const bool kWindowNote =
    (std::fprintf(stderr, "startup_bench: the window build is off; only the headless start-up is measured\n"),
     true);
#endif

BENCHMARK_MAIN();
