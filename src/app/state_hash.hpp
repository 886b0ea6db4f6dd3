#pragma once
// The state hash: one 64-bit number over the game state of the loaded scenes, so that two runs of
// the same input can be compared frame for frame (two headless runs, or a headless and a window run
// of one scenario script). `--state-hash FILE` writes "frame N hash HEX" every 60 game frames.
//
// What goes in: the game clock (frame count, scaled and unscaled time, time scale); then for every
// object of the active scene and of the persistent root, depth first in hierarchy order: its name,
// its own active switch, world position and rotation, and for each component its type, its enabled
// switch and the value of every registered field. (The persistent root's trees are found through
// their components, so a persistent root object with no component anywhere in its tree is missed.)
//
// What stays out, because it legitimately differs between a headless and a window run: the window
// and drawable size, camera aspect, pixel rectangles of the UI (the painter computes them per frame
// from the window and never writes them back), the audio device and mixer state, log lines and
// addresses handed to the opener (a window run opens them, a headless run only records them), and
// the host clock while an ad holds the game in the background (no game frame runs then).
//
// Numbers: every number (float fields, doubles, vector and quaternion components) is rounded to
// steps of 1e-4 before hashing, and hashed as that whole number. So -0 and +0 hash alike, every NaN
// hashes alike whatever its payload, a float field and the same value widened to double hash alike,
// and infinities have their own codes. The rounding is not a tolerance: two runs that drift apart
// by a few ulps can still straddle a step and differ; the contract is that a replay of the same
// input reproduces the state bit for bit, and the rounding only keeps representation noise out.
//
// References to objects and components are hashed by what they point at (the object's path and the
// component's type), never by handle: handle slots and generations are process-wide and differ
// between runs that created other engines first.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace canopy {

class Engine;
struct Value;

// 64-bit FNV-1a over a stream of typed items. Each item starts with a kind byte and strings carry
// their length, so adjacent items cannot run into each other.
class StateHasher {
  public:
    void bytes(const void* data, std::size_t n);
    void u64(uint64_t v);
    void boolean(bool b);
    void number(double d);  // rounded to 1e-4, see above
    void str(std::string_view s);
    void value(const Value& v);
    uint64_t digest() const { return h_; }

  private:
    uint64_t h_ = 14695981039346656037ull;
};

// Quantised number as hashed: round(d * 1e4), with fixed codes for NaN and the infinities and
// saturation far beyond any game value.
int64_t quantiseForHash(double d);

// The hash of the engine's game state now.
uint64_t hashGameState(Engine& e);

constexpr uint64_t kStateHashEveryFrames = 60;

// Where the periodic hash lines go for this process: "" none, "-" standard output, else a file
// that is emptied now and then appended to by every host of the process (script runs play each
// file in a child process). Returns false with `error` naming the file when it cannot be written.
bool setStateHashOutput(const std::string& file, std::string& error);
const std::string& stateHashOutput();

// Writes "frame N hash HEX" after every 60th game frame of one host.
class StateHashLog {
  public:
    // The log of the launch output; null when no output is set or the file cannot be opened (then
    // the reason is printed to stderr once).
    static std::unique_ptr<StateHashLog> forLaunch();
    StateHashLog(std::FILE* out, bool owned) : out_(out), owned_(owned) {}
    ~StateHashLog();
    StateHashLog(const StateHashLog&) = delete;
    StateHashLog& operator=(const StateHashLog&) = delete;

    // Call after each game frame; writes when the frame count is a multiple of 60.
    void afterFrame(Engine& e);

  private:
    std::FILE* out_;
    bool owned_;
    uint64_t lastFrame_ = 0;
};

}  // namespace canopy
