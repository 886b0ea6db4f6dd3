#include "app/game_host.hpp"

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/cli.hpp"
#include "app/host_setup.hpp"
#include "app/log_file.hpp"
#include "app/replay.hpp"
#include "app/state_hash.hpp"
#include "platform/core/xdg.hpp"
#include "platform/diag.hpp"

namespace canopy {

namespace fs = std::filesystem;

// The folder of the game's data named `name` ("content", "baked"), found from where the program
// is: an installed tree (bin/ or games/ beside share/canopy or share/games/canopy, moved anywhere)
// or the build tree (the folders beside the program). When none exists: the first candidate, or ""
// with `orEmpty`.
static std::string installedData(const char* name, bool orEmpty = false) {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const fs::path dir = exe.parent_path();
    const fs::path candidates[] = {dir / ".." / "share" / "canopy" / name,
                                   dir / ".." / "share" / "games" / "canopy" / name, dir / name};
    for (const fs::path& c : candidates)
        if (fs::is_directory(c, ec)) return fs::weakly_canonical(c, ec).string();
    return orEmpty ? std::string() : candidates[0].lexically_normal().string();
}

std::string defaultContentDir() {
    if (const char* env = std::getenv("CANOPY_CONTENT_DIR")) return env;
    return installedData("content");
}

// $CANOPY_CACHE_DIR, else the XDG cache home's "canopy" folder; "" when neither can be found.
std::string defaultCacheDir() {
    if (const char* env = std::getenv("CANOPY_CACHE_DIR")) return env;
    const fs::path cache = xdg::cacheHome();
    return cache.empty() ? std::string() : (cache / "canopy").string();
}

// $CANOPY_BAKED_DIR, else the derived content baked when the game was built (installed beside the
// content, or in the build tree).
static std::string defaultBakedDir() {
    if (const char* env = std::getenv("CANOPY_BAKED_DIR")) return env;
    return installedData("baked", true);
}

static std::string makeTempDir() {
    std::string base = (fs::temp_directory_path() / "canopy-XXXXXX").string();
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return {};
    return buf.data();
}

// --record FILE; without it the window records every run to the state folder's last.replay.
static std::string recordPathFor(const CliOptions& o, bool window) {
    if (!o.record.empty() || !window || diag::stateDir().empty()) return o.record;
    return diag::stateDir() + "/last.replay";
}

HostOptions hostOptionsFor(const CliOptions& o, HostUse use, bool window) {
    HostOptions ho;
    ho.headless = !window;
    ho.logToConsole = o.logLevel == "debug";
    switch (use) {
        case HostUse::Play:
            ho.dataDir = o.dataDir;
            ho.seed = o.seed;
            ho.devBuild = o.dev;
            ho.logFile = LogFile::defaultDir();
            ho.stopOnContentError = true;
            ho.recordPath = recordPathFor(o, window);
            break;
        case HostUse::Script:
            // Seed 1 and the development flag off as the scenario contract says (a script reseeds
            // with its own `seed` command), so that both drivers give one script the same run.
            ho.dataDir = o.dataDir;
            ho.temporaryStore = o.dataDir.empty();
            ho.scripted = true;
            break;
        case HostUse::Bot:
            ho.dataDir = o.dataDir;
            ho.temporaryStore = o.dataDir.empty();
            ho.seed = o.seed;
            ho.devBuild = o.dev;
            ho.stopOnContentError = true;
            ho.recordPath = recordPathFor(o, window);
            break;
        case HostUse::CheckContent:
            ho.temporaryStore = true;
            ho.seed = o.seed;
            break;
    }
    return ho;
}

GameHost::GameHost(HostOptions opts) : opts_(std::move(opts)), store_(SettingsStore::inMemory()) {
    // An operation the code names by member pointer but no reflect() lists stops every run here,
    // before anything is loaded, rather than when its delayed call first comes due.
    checkOperationUses();
    if (opts_.contentDir.empty()) opts_.contentDir = defaultContentDir();
    std::string dir = opts_.dataDir;
    if (dir.empty() && opts_.temporaryStore) {
        tempDir_ = makeTempDir();
        dir = tempDir_;
    }
    if (dir.empty() && xdg::dataHome().empty()) {
        // No HOME and no XDG data home: nothing may be written anywhere lasting (least of all the
        // working directory), so this run keeps its files in a temporary directory, and says so.
        tempDir_ = makeTempDir();
        dir = tempDir_;
        std::fprintf(stderr,
                     "canopy: neither HOME nor XDG_DATA_HOME is set to an absolute path: this run keeps "
                     "its settings in %s and removes them at exit\n",
                     tempDir_.c_str());
    }
    if (dir.empty()) {
        std::string err;
        dir = SettingsStore::defaultDataDir(&err).string();
        if (!err.empty()) storeProblem_ = err;
    }
    if (!dir.empty()) {
        SettingsOpenOptions so;
        so.now = std::chrono::system_clock::now();
        so.vfs = opts_.storeVfs;
        so.durable = tempDir_.empty();  // a temporary folder is removed at exit: nothing to sync
        store_ = SettingsStore::open(dir, so);
        if (!store_.openError().empty()) storeProblem_ = store_.openError();
    }
    EngineConfig cfg;
    cfg.contentDir = opts_.contentDir;
    cfg.store = &store_;
    cfg.seed = opts_.seed;
    cfg.cacheDir = defaultCacheDir();
    cfg.bakedDir = defaultBakedDir();
    engine_ = std::make_unique<Engine>(cfg);
    if (!opts_.temporaryStore) {
        diag::line("content: " + cfg.contentDir);
        diag::line("settings store: " + (dir.empty() ? std::string("(in memory)") : dir));
        if (!cfg.bakedDir.empty()) diag::line("baked data: " + cfg.bakedDir);
        if (!cfg.cacheDir.empty()) diag::line("cache: " + cfg.cacheDir);
    }
    // Content errors reach the diagnostic log (and a player's stderr) whatever the log switch says.
    auto& errors = engine_->services.contentErrors;
    const bool loud = opts_.stopOnContentError;
    errors.listener = [loud](const std::string& l) {
        diag::line("content error: " + l);
        if (loud) std::fprintf(stderr, "canopy: content error: %s\n", l.c_str());
    };
    for (const std::string& l : errors.lines) errors.listener(l);
    engine_->services.app.devBuild = opts_.devBuild;
    engine_->services.log.echo = opts_.logToConsole;
    // Release builds log nothing from the start; development builds log (and the ads manager
    // switches the output as the build flag says).
    engine_->services.log.enabled = opts_.devBuild;
    if (!opts_.logFile.empty()) {
        auto file = std::make_shared<LogFile>(opts_.logFile);
        engine_->services.log.sink = [file](const std::string& l, bool err) { file->write(l, err); };
    }
    if (!storeProblem_.empty()) reportStore(storeProblem_, !opts_.temporaryStore);
    setUpHost(*this);
    stateHash_ = StateHashLog::forLaunch();
    if (!opts_.recordPath.empty()) {
        std::string err;
        recorder_ = replay::Recorder::open(opts_.recordPath, err);
        if (recorder_) {
            recorder_->begin(opts_.seed, !opts_.headless, store_);
        } else {
            std::fprintf(stderr, "canopy: no replay of this run: %s\n", err.c_str());
            diag::line("no replay of this run: " + err);
        }
    }
}

namespace {

// Sanitizer builds take everything apart at the end: the leak checker needs it, and the thread
// checker wants every thread joined.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kLeakChecked = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kLeakChecked = true;
#else
constexpr bool kLeakChecked = false;
#endif
#else
constexpr bool kLeakChecked = false;
#endif

bool g_quickExit = false;
std::atomic<bool> progressLost{false};

}  // namespace

bool GameHost::progressLostAtExit() { return progressLost.load(); }

void GameHost::setQuickExit(bool on) { g_quickExit = on && !kLeakChecked; }

int GameHost::finish(int status) {
    if (!g_quickExit) return status;
    if (tempDir_.empty() && !saveAtExit() && status == 0) status = 1;
    if (!tempDir_.empty()) {
        std::error_code ec;
        fs::remove_all(tempDir_, ec);
    }
    std::fflush(nullptr);
    std::quick_exit(status);
}

void GameHost::reportStore(const std::string& problem, bool toStderr) {
    diag::line("settings store problem: " + problem);
    engine_->services.log.error("settings store: " + problem);
    if (toStderr) fprintf(stderr, "canopy: settings store: %s\n", problem.c_str());
}

void GameHost::watchStore() {
    const bool failing = store_.writeFailing();
    if (failing == storeWasFailing_) return;
    storeWasFailing_ = failing;
    if (failing && !storeFailureReported_) {
        storeFailureReported_ = true;
        reportStore(std::string(kProgressNotSaved) + " (retrying every frame): " + store_.lastError());
    } else if (!failing && storeFailureReported_) {
        engine_->services.log.debug("settings store: progress is reaching the file again");
    }
}

bool GameHost::saveAtExit() {
    if (store_.save() || !store_.hasPendingChanges()) return true;
    if (!lossReported_) {
        lossReported_ = true;
        reportStore(std::string(kProgressNotSaved) + " to '" + store_.filePath().string() +
                    "' before exit: " + store_.lastError());
    }
    progressLost = true;
    return false;
}

GameHost::~GameHost() {
    saveAtExit();
    services_.clear();
    engine_.reset();
    if (!tempDir_.empty()) {
        std::error_code ec;
        fs::remove_all(tempDir_, ec);
    }
}

bool GameHost::inBackground() const {
    for (auto& s : services_)
        if (s.holdsBackground && s.holdsBackground()) return true;
    return false;
}

void GameHost::step(double dt) {
    if (recorder_) recorder_->beforeStep(engine_->input, dt);
    hostTime_ += dt;
    for (auto& s : services_)
        if (s.pump) s.pump(hostTime_);
    if (inBackground()) {
        engine_->services.clock.advance(dt);
    } else {
        for (auto& s : services_)
            if (s.beforeFrame) s.beforeFrame();
        engine_->tick(dt);
        watchStore();
        if (stateHash_) stateHash_->afterFrame(*engine_);
    }
    if (recorder_) recorder_->afterStep(engine_->input);
}

void GameHost::reseed(uint32_t seed) {
    engine_->reseed(seed);
    for (auto& h : reseedHooks) h(seed);
}

}  // namespace canopy
