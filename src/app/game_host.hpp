#pragma once
// The game host: owns the settings store, the engine context and the simulated outside services,
// and runs frames. Both drivers (headless and window) and the scenario runner use it; the host is
// where the caller's clock enters the game.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.hpp"
#include "platform/store/settings_store.hpp"

namespace canopy {

class StateHashLog;
namespace replay {
class Recorder;
}
struct CliOptions;

struct HostOptions {
    std::string contentDir;  // empty: the built-in content folder
    std::string dataDir;     // empty: a fresh temporary directory (scenario runs) or the XDG data dir
    bool temporaryStore = false;
    bool headless = true;
    bool devBuild = false;
    uint32_t seed = 1;
    std::string logFile;  // empty: no log file
    bool logToConsole = false;
    // A scenario script drives this host: nothing leaves the process (addresses are recorded,
    // never handed to a program), in a window as headless.
    bool scripted = false;
    // A player's run (window, autoplay, soak, start-up timing): each content error also goes to
    // stderr, and the driver stops the game once `contentFailed()`.
    bool stopOnContentError = false;
    // Addresses the game opens are recorded, never handed to a program, even behind a window (a
    // replay, a window full of random input).
    bool recordAddressesOnly = false;
    // Records every step and input of this host to this file (a replay); empty: no recording.
    std::string recordPath;
    std::string storeVfs;  // tests: the SQLite VFS the settings store goes through (empty: the system's)
    // The records behind scenario queries (clips started, ad requests, analytics events, addresses,
    // log lines) are kept in full from the start, not only the latest: for the autoplay bot. A
    // scripted host keeps them in full too.
    bool keepRecords = false;
};

// What a driver runs a host for. Each use starts the host from the command line in its own way.
enum class HostUse {
    Play,          // a player's launch: the player's store (or --data-dir) and log file
    Script,        // a scenario script: a fresh store (or --data-dir), seed 1 and a release build,
                   // whatever the command line says (the script sets its own)
    Bot,           // the autoplay bot and the random-input soak: a fresh store (or --data-dir)
    CheckContent,  // content validation: a throwaway store
};

// The host options every driver (headless, scripts, autoplay, soak, window) starts with, built from
// the command line in this one place. `window`: the host runs behind a window.
HostOptions hostOptionsFor(const CliOptions& o, HostUse use, bool window);

class GameHost {
  public:
    // The game's fixed step: the seconds of the caller's clock in one frame of every driver that
    // runs frames of its own (headless, scripts, autoplay, soak). Script frame counts are these.
    static constexpr double kFixedStep = 1.0 / 60.0;

    explicit GameHost(HostOptions opts);
    ~GameHost();

    Engine& engine() { return *engine_; }
    SettingsStore& store() { return store_; }
    const HostOptions& options() const { return opts_; }
    std::string storeProblem() const { return storeProblem_; }
    // The temporary directory this host keeps its files in and removes at exit, or "" when it has none.
    const std::string& temporaryDir() const { return tempDir_; }
    // Whether loading met a content error (every one goes to the diagnostic log as it comes).
    bool contentFailed() const { return !engine_->services.contentErrors.lines.empty(); }
    const std::vector<std::string>& contentErrors() const { return engine_->services.contentErrors.lines; }
    // What the player is shown while the game's progress is not reaching the settings file.
    static constexpr const char* kProgressNotSaved = "progress could not be saved";
    bool progressNotSaved() const { return store_.writeFailing(); }
    // True once a host of this process closed with changes it could not write: the process must
    // then exit with status 1 (the host has said why, naming the store).
    static bool progressLostAtExit();

    // One step of the caller's clock. While something holds the game in the background (a
    // full-screen ad) the time passes for the services but no game frame runs.
    void step(double dt);
    void stepFrame() { step(kFixedStep); }
    // Seconds of the caller's clock since start (background time included).
    double hostTime() const { return hostTime_; }
    uint64_t framesRun() const { return engine_->time().frameCount; }

    // Services register here: each is pumped with the host time before every step, and may hold
    // the game in the background.
    struct Service {
        std::function<void(double)> pump;
        std::function<bool()> holdsBackground;
        std::function<void()> beforeFrame;  // main-thread work at the start of a game frame
    };
    void addService(Service s) { services_.push_back(std::move(s)); }
    bool inBackground() const;
    void reseed(uint32_t seed);

    // Ends the driver's run with exit status `status`. In a program that asked for a quick exit
    // (setQuickExit, from main) the process ends here: the store saved (a temporary one, which is
    // removed, is not), the logs written, standard output flushed, and nothing taken apart. Otherwise
    // (tests, and builds that check for leaks, which need everything freed) it returns `status` and
    // the host is taken apart as usual when it goes.
    int finish(int status);
    static void setQuickExit(bool on);
    std::vector<std::function<void(uint32_t)>> reseedHooks;

  private:
    // Says a store problem once on stderr and in the game's log.
    void reportStore(const std::string& problem, bool toStderr = true);
    // After a frame: reports the first failed write of the run, and its recovery.
    void watchStore();
    // Saves the store at the end of a run; false (said once, naming the file) when changes are lost.
    bool saveAtExit();

    HostOptions opts_;
    std::string tempDir_;
    SettingsStore store_;
    std::string storeProblem_;
    bool storeFailureReported_ = false;
    bool storeWasFailing_ = false;
    bool lossReported_ = false;
    std::unique_ptr<Engine> engine_;
    std::vector<Service> services_;
    double hostTime_ = 0;
    std::unique_ptr<StateHashLog> stateHash_;
    std::unique_ptr<replay::Recorder> recorder_;  // --state-hash: a line every 60 game frames
};

std::string defaultContentDir();
// $CANOPY_CACHE_DIR, else the XDG cache home's "canopy" folder; "" when neither can be found.
std::string defaultCacheDir();

}  // namespace canopy
