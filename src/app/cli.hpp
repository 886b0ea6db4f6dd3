#pragma once
#include <string>
#include <vector>

namespace canopy {

struct CliOptions {
    bool headless = false;
    bool window = false;
    bool verbose = false;
    bool checkContent = false;
    bool autoplay = false;
    bool die = false;
    bool randomInput = false;
    bool dev = false;
    bool help = false;
    std::string dataDir;
    std::string logLevel = "info";
    std::string size;
    bool fullscreen = false;
    unsigned seed = 1;
    double duration = 60;
    std::vector<std::string> scripts;
    std::vector<std::string> adsOptions;  // --ads FORMAT=fill|nofill|earned|closed|failed|latency=S
    std::string stateHash;                // --state-hash FILE ("-": standard output)
};

// Parses the command line; returns false with `error` on a bad option.
bool parseCli(const std::vector<std::string>& args, CliOptions& o, std::string& error);
int runCli(const std::vector<std::string>& args);

// Drivers register themselves for the modes they serve (autoplay, soak, window).
using ModeRunner = int (*)(const CliOptions&);
void registerMode(const char* name, ModeRunner fn);
ModeRunner findMode(const char* name);

}  // namespace canopy
