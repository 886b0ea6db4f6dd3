#pragma once
// Replays: every input a run is given, frame by frame, so that the run can be played again.
//
// A recording starts with the build (version and build id), the seed, the launch ad settings,
// whether a window ran it and the settings store as it was before the first scene; then, for
// each step of the host's clock, what happened since the last step (presses of UI buttons, slider
// and toggle values set from outside a frame, window focus, ads closed by the player, the
// harness's own store writes and loads) and the step itself: its seconds and how the engine's
// input (stick, held, pressed and released controls) differs from what the last frame left.
// Played back on the same build with the same start, the game runs the same frames: its state
// hashes match the recorded run's.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/engine.hpp"

namespace canopy {

class GameHost;
class SettingsStore;

namespace replay {

// The engine input as the recorder and the player compare it.
struct InputState {
    Vec3 axis;
    std::unordered_map<std::string, bool> held;
    static InputState of(const Input& in);
};

class Recorder {
  public:
    // Opens `path` for writing; null with `error` when it cannot be.
    static std::unique_ptr<Recorder> open(const std::string& path, std::string& error);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // The header; called once the host's store is open, before the first scene loads.
    void begin(uint32_t seed, bool window, const SettingsStore& store);
    // A step of `dt` seconds is about to run with `in` as the driver left it.
    void beforeStep(const Input& in, double dt);
    // The step ran; `in` is what it leaves for the next one.
    void afterStep(const Input& in);

    // Between steps: what the player or the harness did.
    void uiPress(Component& button);
    void uiValue(Component& sliderOrToggle, float value);
    void focus(bool on);
    void adClosed();
    void storeInt(const std::string& key, int32_t value);
    void load(int buildIndex);

    const std::string& path() const { return path_; }
    // The recorder of this process's recording host, if any (the UI observer and drivers use it).
    static Recorder* current();

  private:
    Recorder(std::FILE* f, std::string path) : f_(f), path_(std::move(path)) {}
    void line(const std::string& l);
    std::FILE* f_;
    std::string path_;
    InputState last_;
};

// A recording read back, checked against this build.
struct Recording {
    std::string version, buildId;
    uint32_t seed = 1;
    bool window = false;
    std::vector<std::string> ads;
    std::vector<std::string> store;  // "i KEY V", "f KEY V", "s KEY V" (as written)
    std::vector<std::string> lines;  // the steps and events after "start"
};
// Reads `path`; false with `error` (naming the file and line) when it is not a replay of this build.
bool read(const std::string& path, Recording& out, std::string& error);

// Plays a recording into a host: fills the store, then runs step by step.
class Player {
  public:
    explicit Player(const Recording& r) : rec_(r) {}
    // Writes the recorded store into the host's (fresh) store.
    bool restoreStore(SettingsStore& store, std::string& error) const;
    // Applies the events up to the next step and runs it; false when the recording has ended (or
    // `error` is set: an event that does not apply, naming the line).
    bool step(GameHost& host, std::string& error);
    std::size_t stepsRun() const { return steps_; }

  private:
    const Recording& rec_;
    std::size_t next_ = 0, steps_ = 0;
};

// A recorded run set up to play again: the recording read and checked, a host started as the
// recorded run's was (seed, launch ad settings, store, the window's ad time; addresses are never
// opened), its first scene loaded. Drivers step it and draw (the window) or not (headless).
class Playback {
  public:
    // Null when it cannot start, with the message printed and `status` set: 2 when the file is not
    // a replay of this build, 1 when the game cannot start.
    static std::unique_ptr<Playback> open(const std::string& path, int& status);
    ~Playback();

    GameHost& host() { return *host_; }
    const Recording& recording() const { return rec_; }
    // Runs the next recorded step; false at the end of the recording or when it cannot go on.
    bool step();
    std::size_t stepsRun() const { return player_->stepsRun(); }
    // Ends the playback: prints how it went; exit status 0 when every step played, else 1.
    int finish();

  private:
    Playback() = default;
    std::string path_;
    Recording rec_;
    std::unique_ptr<GameHost> host_;
    std::unique_ptr<Player> player_;
    std::string error_;
    bool failed_ = false;
};

// `canopy --replay FILE`: the run played back headless. Exit status 0 when it played to its end,
// 1 when it could not, 2 when the file is not a replay of this build.
int runReplay(const std::string& path);

}  // namespace replay
}  // namespace canopy
