#pragma once
#include <string>
#include <vector>

namespace canopy {

struct CliOptions {
    bool headless = false;
    bool window = false;
    bool verbose = false;
    bool checkContent = false;
    bool checkLayout = false;  // --check-layout: lay the interface out at window sizes and report faults
    bool autoplay = false;
    bool die = false;
    bool randomInput = false;
    bool dev = false;
    bool help = false;
    bool version = false;
    std::string record;     // --record FILE: a replay of this run
    std::string replay;     // --replay FILE: play a recorded run
    std::string crashTest;  // hidden: end by this signal (segv abort bus fpe ill) after a few frames
    std::string dataDir;
    std::string logLevel = "info";
    std::string size;
    bool fullscreen = false;
    unsigned seed = 1;
    double duration = 60;
    std::vector<std::string> scripts;
    std::vector<std::string> adsOptions;  // --ads FORMAT=fill|nofill|earned|closed|failed|latency=S
    std::string stateHash;                // --state-hash FILE ("-": standard output)
    bool exitAfterFirstFrame = false;
    std::string firstFrameScene;  // empty: the first frame of the game, whatever scene it shows
    int benchFrames = 0;          // --window --bench-frames N: the window benchmark
    int level = 1;                // --level L: the level it plays
};

// Parses the command line; returns false with `error` on a bad option.
bool parseCli(const std::vector<std::string>& args, CliOptions& o, std::string& error);
int runCli(const std::vector<std::string>& args);

// --exit-after-first-frame: whether a frame that began with `scene` active is the awaited one, and
// the start-up report the driver prints after that frame (stdout, one line starting "startup:"):
// milliseconds from process start (the launcher's CLOCK_MONOTONIC stamp in CANOPY_LAUNCH_NS when
// given, else the process start time in /proc, in 10 ms steps) and from the start of runCli.
bool isAwaitedFirstFrame(const CliOptions& o, const std::string& scene);
void reportStartup(const std::string& scene, const char* driver);

// Drivers register themselves for the modes they serve (autoplay, soak, window).
using ModeRunner = int (*)(const CliOptions&);
void registerMode(const char* name, ModeRunner fn);
ModeRunner findMode(const char* name);

}  // namespace canopy
