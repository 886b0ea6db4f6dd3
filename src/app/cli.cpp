/*
 * Turns the command line into one run of the game and its exit status. runCli parses the arguments
 * into a CliOptions, opens the diagnostic log, applies the process-wide ad and state-hash
 * settings, and then hands the options to the first driver that fits. Some drivers live here and
 * build a GameHost themselves; the others are looked up by name in a registry they add themselves
 * to, which may load the window module on demand. The order of the tests in runCli is therefore
 * the precedence between options. The start time it stores first is what reportStartup measures
 * against later.
 */
#include "app/cli.hpp"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "app/crash_report.hpp"
#include "app/game_host.hpp"
#include "app/launch_clock.hpp"
#include "app/log_file.hpp"
#include "app/replay.hpp"
#include "app/script/script_runner.hpp"
#include "app/state_hash.hpp"
#include "app/version.hpp"
#include "app/window_module.hpp"
#include "level/level_table.hpp"
#include "platform/core/scene_loader.hpp"
#include "platform/diag.hpp"
#include "platform/sdk/sdk_services.hpp"
#include "platform/text.hpp"

namespace canopy {

// The map is built on the first call, so a registerMode made during the static initialisation of
// another source file finds it ready whatever the initialisation order.
static std::map<std::string, ModeRunner>& modes() {
    static std::map<std::string, ModeRunner> m;
    return m;
}
// Registering a name a second time replaces the earlier runner.
void registerMode(const char* name, ModeRunner fn) { modes()[name] = fn; }
// Returns null when no driver serves the name, and callers then fall back or print their own
// message. A miss on a name that starts with "window" loads the module first, but only while plain
// "window" is unregistered: "window-bench" matches on its first 6 characters, the module loads,
// and the lookup is repeated.
ModeRunner findMode(const char* name) {
    auto it = modes().find(name);
    if (it == modes().end() && std::strncmp(name, "window", 6) == 0 && !modes().count("window")) {
        // The window's drivers come with the window module, loaded only when a window is asked for.
        static bool tried = false;
        std::string err;
        // The kNoWindowModule result is kept quiet here, because a build without a window is a
        // normal case that the callers report in their own words.
        if (!tried && !loadWindowModule(err) && err != kNoWindowModule)
            std::fprintf(stderr, "canopy: cannot load the window: %s\n", err.c_str());
        // Set after a failure too, so one run tries the load, and prints its error, at most once.
        tried = true;
        // Loading can add entries to the map, so the iterator from before the load, which was
        // end(), is looked up afresh.
        it = modes().find(name);
    }
    return it == modes().end() ? nullptr : it->second;
}

static const char* kUsage =
    "usage: canopy [options]\n"
    "  (no options)               open the window and play\n"
    "  --headless                 run without a window\n"
    "  --script FILE...           run scenario scripts (with --headless or --window)\n"
    "  --verbose                  print passing checks too\n"
    "  --autoplay [--die]         play a fresh install to the game's completion\n"
    "  --random-input --duration D  press random controls for D seconds of game time (with\n"
    "                             --window: random keys and clicks in the window, a fresh store)\n"
    "  --check-content            validate every scene and prefab, then exit\n"
    "  --check-layout [--size WxH]  open every panel and popup and report controls that overlap,\n"
    "                             lie under the banner or leave the window (default: four sizes)\n"
    "  --data-dir DIR             keep the settings store in DIR\n"
    "  --seed N                   seed every random source\n"
    "  --dev                      development build (log output, test ad units)\n"
    "  --ads SETTING              simulated ads: FORMAT=fill|nofill|earned|closed|failed, latency=S\n"
    "  --state-hash FILE          write the game state's hash every 60 frames (\"-\": stdout)\n"
    "  --windowed | --fullscreen | --size WxH\n"
    "  --exit-after-first-frame [SCENE]  start as usual (with --headless or --window), run up to\n"
    "                             the first frame (of SCENE), print the start-up time and exit\n"
    "  --log-level debug|info|error\n"
    "  --window --bench-frames N [--level L] [--size WxH]  the window benchmark: N frames of level L\n"
    "                             (default 1) from a fresh store, vsync off; prints the frame times\n"
    "                             (CANOPY_BENCH_LOG=FILE: also a line a frame into FILE)\n"
    "  --record FILE              write every input of this run to FILE (a replay)\n"
    "  --replay FILE [--window]   play a recorded run back headless, or in the window\n"
    "                             (--state-hash to compare)\n"
    "  --version                  print the version and exit\n";

// Walks the arguments once, left to right. A repeated single-value option keeps its last value,
// while script files and ad settings accumulate. On failure `o` holds whatever was parsed before
// the bad option. Combinations of options are not judged here; runCli does that.
bool parseCli(const std::vector<std::string>& args, CliOptions& o, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Consumes the next argument as the value, even one that starts with "--", and moves i
        // past it. `a` stays bound to the option itself, so messages built after the move still
        // name the option and not its value.
        auto need = [&](const char* what) -> const std::string* {
            if (i + 1 >= args.size()) {
                error = a + " needs " + what;
                return nullptr;
            }
            return &args[++i];
        };
        if (a == "--headless")
            o.headless = true;
        else if (a == "--window")
            o.window = true;
        else if (a == "--verbose")
            o.verbose = true;
        else if (a == "--check-content")
            o.checkContent = true;
        else if (a == "--check-layout")
            o.checkLayout = true;
        else if (a == "--autoplay")
            o.autoplay = true;
        else if (a == "--die")
            o.die = true;
        else if (a == "--random-input")
            o.randomInput = true;
        else if (a == "--dev")
            o.dev = true;
        else if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--version")
            o.version = true;
        else if (a == "--record" || a == "--replay") {
            auto* v = need("a FILE");
            if (!v) return false;
            (a == "--record" ? o.record : o.replay) = *v;
        } else if (a == "--crash-test") {
            auto* v = need("a signal");
            if (!v) return false;
            o.crashTest = *v;
        } else if (a == "--windowed")
            o.fullscreen = false;
        else if (a == "--fullscreen")
            o.fullscreen = true;
        else if (a == "--exit-after-first-frame") {
            o.exitAfterFirstFrame = true;
            // The scene is optional: the next argument is taken only if it does not start with
            // "--" (rfind at position 0 is a prefix test). Otherwise firstFrameScene stays empty,
            // which means the first frame of whatever scene.
            if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) o.firstFrameScene = args[++i];
        } else if (a == "--script") {
            while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) o.scripts.push_back(args[++i]);
            // The comma operator stores the message and then yields false, so setting the error
            // and returning stay one statement.
            if (o.scripts.empty()) return error = "--script needs at least one FILE", false;
        } else if (a == "--data-dir") {
            auto* v = need("a directory");
            if (!v) return false;
            o.dataDir = *v;
        } else if (a == "--seed") {
            auto* v = need("a number");
            if (!v) return false;
            auto n = parseInt(*v);
            // The upper bound is the largest 32-bit value, so the cast below keeps the number
            // unchanged. `n` is tested first because it holds nothing when the text is not a
            // number.
            if (!n || *n < 0 || *n > 0xffffffffLL)
                return error = "--seed needs a whole number, got " + *v, false;
            o.seed = static_cast<unsigned>(*n);
        } else if (a == "--duration") {
            auto* v = need("a duration in seconds (or 5m, 1h)");
            if (!v) return false;
            std::string s = *v;
            double mul = 1;
            // A final letter sets the unit and is cut off before parsing: "5m" becomes 5 times 60,
            // so 300 seconds, and "1h" becomes 3600. A bare number counts as seconds.
            if (!s.empty() && (s.back() == 'm' || s.back() == 'h' || s.back() == 's')) {
                mul = s.back() == 'm' ? 60 : s.back() == 'h' ? 3600 : 1;
                s.pop_back();
            }
            auto d = parseFloat(s);
            if (!d || *d < 0) return error = "--duration needs a duration, got " + *v, false;
            o.duration = *d * mul;
        } else if (a == "--log-level") {
            auto* v = need("debug, info or error");
            if (!v) return false;
            if (*v != "debug" && *v != "info" && *v != "error")
                return error = "--log-level must be debug, info or error", false;
            o.logLevel = *v;
        } else if (a == "--size") {
            auto* v = need("WxH");
            if (!v) return false;
            // Kept as text; the WxH form is not checked at this point.
            o.size = *v;
        } else if (a == "--state-hash") {
            auto* v = need("a FILE (or - for standard output)");
            if (!v) return false;
            o.stateHash = *v;
        } else if (a == "--bench-frames" || a == "--level") {
            auto* v = need("a whole number");
            if (!v) return false;
            auto n = parseInt(*v);
            // The two options share a branch but not a range: --level takes 0 to 3, --bench-frames
            // 1 to 1000000. Since 0 frames cannot be asked for, runCli can read benchFrames 0 as
            // "no benchmark".
            const long long most = a == "--level" ? 3 : 1000000;
            if (!n || *n < (a == "--level" ? 0 : 1) || *n > most)
                return error = a + " needs a whole number up to " + std::to_string(most) + ", got " + *v,
                       false;
            (a == "--level" ? o.level : o.benchFrames) = static_cast<int>(*n);
        } else if (a == "--ads") {
            auto* v = need("a setting like rewarded=nofill");
            if (!v) return false;
            // Only collected here. runCli checks the whole list at once before any of it takes
            // effect.
            o.adsOptions.push_back(*v);
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    return true;
}

// Loads every scene of the build list and every prefab. Fails on any content error, and on a
// content folder that is missing or whose build list is unreadable or empty.
static int checkContent(const CliOptions& o) {
    // This kind of host works on a temporary store, so a check leaves the player's settings alone.
    GameHost host(hostOptionsFor(o, HostUse::CheckContent, false));
    // `more` gathers the findings of the scene check and of the level table; the host's own errors
    // from its start are read separately below.
    auto more = SceneLoader::checkContent(host.options().contentDir);
    LevelTable::read(host.options().contentDir + "/levels.json", more);
    std::vector<std::string> errors = host.contentErrors();
    // The host and the checks can meet the same error, so a message already listed is not added
    // again.
    for (auto& m : more)
        if (std::find(errors.begin(), errors.end(), m) == errors.end()) errors.push_back(m);
    for (auto& e : errors) std::fprintf(stderr, "content error: %s\n", e.c_str());
    if (errors.empty())
        std::printf("content ok: %zu scenes in %s\n", host.engine().buildList().size(),
                    host.options().contentDir.c_str());
    // With quick exit switched on, finish() removes the temporary folder and ends the process
    // without returning, so anything to be printed has to come before it.
    return host.finish(errors.empty() ? 0 : 1);
}

// The diagnostic log of this run, opened before anything else so that every later line lands.
static void openDiagnosticLog(const std::vector<std::string>& args) {
    const std::string dir = diag::stateDir();
    std::string err;
    if (dir.empty())
        std::fprintf(stderr, "canopy: no diagnostic log (neither XDG_STATE_HOME nor HOME is set)\n");
    else if (!diag::open(dir, &err))
        std::fprintf(stderr, "canopy: no diagnostic log: %s\n", err.c_str());
    std::string cmd = "start: " + versionLine();
    for (const std::string& a : args) cmd += " " + a;
    diag::line(cmd);
    // Without a state folder there is nowhere to look for an old crash report or to write a new
    // one, so the handler is not installed either.
    if (dir.empty()) return;
    diag::line("state folder: " + dir);
    // Looks for an earlier run's report before this run can write its own. The call also marks the
    // report as seen, so the next start does not announce it again.
    if (const std::string report = crash::takeNewReport(dir); !report.empty()) {
        std::fprintf(stderr, "canopy: the last run crashed; its report is %s\n", report.c_str());
        diag::line("the last run crashed: " + report);
    }
    crash::install(dir, versionLine());
}

// --crash-test SIGNAL (hidden, for the crash report's test): plays half a second headless, then
// ends by that signal as a crash would.
static int crashOnPurpose(const CliOptions& o) {
    const std::pair<const char*, int> signals[] = {
        {"segv", SIGSEGV}, {"abort", SIGABRT}, {"bus", SIGBUS}, {"fpe", SIGFPE}, {"ill", SIGILL}};
    // No signal has the number 0, so it stands for "no name matched" after the loop.
    int sig = 0;
    for (auto& [name, s] : signals)
        if (o.crashTest == name) sig = s;
    if (!sig) {
        std::fprintf(stderr, "canopy: --crash-test needs segv, abort, bus, fpe or ill\n");
        return 2;
    }
    GameHost host(hostOptionsFor(o, HostUse::Bot, false));
    std::string err;
    if (!host.engine().loadSceneNow(0, &err)) return 1;
    for (int i = 0; i < 30; ++i) host.stepFrame();
    // Logged before the signal is raised, so that the line can appear among the recent log lines
    // the handler copies into its report.
    diag::line("crashing on purpose (--crash-test " + o.crashTest + ")");
    raise(sig);
    // Reached only if the signal did not end the process.
    return 1;
}

namespace {

// Set as the first step of runCli and zero until then, so reportStartup gives a meaningful "in
// main" time only after runCli has begun.
timespec g_cliStart{};

using launch::msBetween;
using launch::msSinceLaunch;

// --headless --exit-after-first-frame: starts as a player's launch does (the player's store and log,
// the build's first scene) without a window, and runs frames of 1/60 s up to the awaited one.
int runFirstFrameHeadless(const CliOptions& o) {
    GameHost host(hostOptionsFor(o, HostUse::Play, false));
    Engine& e = host.engine();
    // The error listener of a Play host has already printed the details to stderr, so the status
    // alone is enough.
    if (host.contentFailed()) return 1;
    // Checked up front so that a misspelt scene ends at once with status 2 instead of after the
    // whole waiting time.
    if (!o.firstFrameScene.empty() && e.buildIndexOf(o.firstFrameScene) < 0) {
        std::fprintf(stderr, "canopy: --exit-after-first-frame: no scene named \"%s\" in the build list\n",
                     o.firstFrameScene.c_str());
        return host.finish(2);
    }
    std::string err;
    if (!e.loadSceneNow(0, &err)) {
        std::fprintf(stderr, "canopy: cannot load the first scene: %s\n", err.c_str());
        return host.finish(1);
    }
    // Counted in the host's game time and not on the wall clock: at 1/60 s a frame, this is about
    // 7200 steps.
    constexpr double kGiveUpAfter = 120;
    while (host.hostTime() < kGiveUpAfter) {
        // Read before the step, because the frame may switch scenes and it counts for the scene it
        // began with.
        const std::string scene = e.activeScene() ? e.activeScene()->name : std::string();
        const uint64_t before = host.framesRun();
        host.stepFrame();
        if (host.contentFailed()) return 1;
        // A step can pass without a game frame, for instance while a service holds the game in the
        // background. Only a step that raised framesRun() can be the awaited one.
        if (host.framesRun() > before && isAwaitedFirstFrame(o, scene)) {
            // Printed before finish(), which may end the process.
            reportStartup(scene, "headless");
            return host.finish(0);
        }
    }
    std::fprintf(stderr,
                 "canopy: --exit-after-first-frame: the scene \"%s\" did not come within %.0f s of game time "
                 "(a first launch waits on the splash for the age and consent answer)\n",
                 o.firstFrameScene.c_str(), kGiveUpAfter);
    return host.finish(1);
}

}  // namespace

// False for every frame when the option is not given, so a driver may ask after each frame without
// testing the option itself.
bool isAwaitedFirstFrame(const CliOptions& o, const std::string& scene) {
    return o.exitAfterFirstFrame && (o.firstFrameScene.empty() || scene == o.firstFrameScene);
}

void reportStartup(const std::string& scene, const char* driver) {
    timespec now{};
    // The clock is read before anything is worked out or printed, so that this work does not count
    // in the "in main" figure.
    clock_gettime(CLOCK_MONOTONIC, &now);
    bool exact = false;
    // msSinceLaunch sets `exact` through its reference; when it stays false, the line says that
    // the figure is a coarse one.
    const double sinceLaunch = msSinceLaunch(exact);
    std::printf("startup: first frame of %s (%s): %.1f ms from process start%s, %.1f ms in main\n",
                scene.empty() ? "(no scene)" : scene.c_str(), driver, sinceLaunch,
                exact ? "" : " (kernel start time, 10 ms steps)", msBetween(g_cliStart, now));
    // Output to a pipe is buffered, so without the flush a waiting reader would see the line only
    // later.
    std::fflush(stdout);
}

int runCli(const std::vector<std::string>& args) {
    // Taken before parsing, so that the "in main" time covers the parsing and the opening of the
    // log as well.
    clock_gettime(CLOCK_MONOTONIC, &g_cliStart);
    CliOptions o;
    std::string err;
    if (!parseCli(args, o, err)) {
        std::fprintf(stderr, "canopy: %s\n%s", err.c_str(), kUsage);
        return 2;
    }
    // Help and version are answered before the diagnostic log opens, so they write no log line and
    // install no crash handler.
    if (o.help) {
        std::printf("%s", kUsage);
        return 0;
    }
    if (o.version) {
        std::printf("canopy %s\n", version());
        return 0;
    }
    openDiagnosticLog(args);
    if (!o.adsOptions.empty()) {
        // The simulated ad network's launch settings apply to every host this run creates.
        if (!SdkServices::checkAdsOptions(o.adsOptions, err)) {
            std::fprintf(stderr, "canopy: --ads: %s\n", err.c_str());
            return 2;
        }
        SdkServices::setLaunchAdsOptions(o.adsOptions);
    }
    // Has to come before the first GameHost is built, since its constructor asks
    // StateHashLog::forLaunch() for the log.
    if (!o.stateHash.empty() && !setStateHashOutput(o.stateHash, err)) {
        std::fprintf(stderr, "canopy: --state-hash: %s\n", err.c_str());
        return 2;
    }
    if (o.exitAfterFirstFrame) {
        // These options would otherwise be silently ignored, because this branch returns before
        // their own tests are reached.
        if (o.checkContent || !o.scripts.empty() || o.autoplay || o.randomInput) {
            std::fprintf(stderr,
                         "canopy: --exit-after-first-frame goes with --headless or --window only, not with "
                         "--check-content, --script, --autoplay or --random-input\n");
            return 2;
        }
        // The window is the default here, so --window is not needed. Only --headless skips the
        // lookup, and a build without a window carries on headless.
        if (!o.headless) {
            if (auto m = findMode("window")) return m(o);
            std::fprintf(stderr, "canopy: this build has no window; starting headless\n");
        }
        return runFirstFrameHeadless(o);
    }
    if (o.benchFrames > 0) {
        // Frame times of a window cannot be measured headless, so this mode has no fallback and
        // fails with status 2.
        if (auto m = findMode("window-bench")) return m(o);
        std::fprintf(stderr, "canopy: --bench-frames needs the window, which this build has not\n");
        return 2;
    }
    if (!o.crashTest.empty()) return crashOnPurpose(o);
    // hostOptionsFor passes a record path only to Play and Bot hosts, so a script run or a content
    // check would leave no file. The combination is refused instead.
    if (!o.record.empty() && (!o.replay.empty() || !o.scripts.empty() || o.checkContent)) {
        std::fprintf(
            stderr,
            "canopy: --record goes with a run of the game (the window, --autoplay, --random-input)\n");
        return 2;
    }
    if (!o.replay.empty()) {
        // A replay opens the window only on request. A missing window costs the picture but not
        // the run, which then plays headless.
        if (o.window) {
            if (auto m = findMode("window-replay")) return m(o);
            std::fprintf(stderr, "canopy: this build has no window; the replay plays headless\n");
        }
        return replay::runReplay(o.replay);
    }
    if (o.checkContent) return checkContent(o);
    if (o.checkLayout) {
        if (auto m = findMode("window-check-layout")) return m(o);
        std::fprintf(stderr, "canopy: --check-layout needs the window's layout, which this build has not\n");
        return 2;
    }
    if (!o.scripts.empty()) {
        // As with a replay, scripts run headless unless --window is given.
        if (o.window) {
            if (auto m = findMode("window-script")) return m(o);
            std::fprintf(stderr, "canopy: this build has no window; running the scripts headless\n");
        }
        return runScriptFiles(o);
    }
    // Tested ahead of the default window start, so --autoplay reaches its driver with or without
    // --headless.
    if (o.autoplay) {
        if (auto m = findMode("autoplay")) return m(o);
        std::fprintf(stderr, "canopy: autoplay is not available in this build\n");
        return 2;
    }
    if (o.randomInput) {
        // With --window the ordinary window driver gets the options and finds randomInput set in
        // them; without it the "soak" driver plays headless.
        if (o.window) {
            if (auto m = findMode("window")) return m(o);
            std::fprintf(stderr, "canopy: this build has no window; the random input plays headless\n");
        }
        if (auto m = findMode("soak")) return m(o);
        std::fprintf(stderr, "canopy: random input is not available in this build\n");
        return 2;
    }
    // No special mode was asked for, so this is the plain start of the game. Status 1, not 2,
    // marks a build that cannot do it, since the command line itself was valid.
    if (!o.headless) {
        if (auto m = findMode("window")) return m(o);
        std::fprintf(
            stderr,
            "canopy: this build has no window. To run without one: canopy --headless --autoplay (the "
            "bot plays a fresh game), canopy --headless --script FILE or canopy --check-content\n");
        return 1;
    }
    // Plain --headless names no task, so the first registered of autoplay and demo runs, and the
    // usage text is the last resort.
    if (auto m = findMode("autoplay")) return m(o);
    if (auto m = findMode("demo")) return m(o);
    std::printf("%s", kUsage);
    return 0;
}

}  // namespace canopy
