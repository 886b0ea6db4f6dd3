#pragma once
// The diagnostic log: what a player or a packager needs to tell what happened to a run (version,
// paths in use, content errors, settings store problems, window and audio devices). It is kept
// apart from the game's own log, which release builds keep switched off, and it is always written:
// $XDG_STATE_HOME/canopy/canopy.log (or ~/.local/state/canopy/canopy.log), one timestamped line per
// entry, rotated to canopy.log.1 and canopy.log.2 when it passes kMaxBytes.
//
//   diag::line("settings store: " + problem);
//
// Any thread may write. Lines written before the driver opens the file wait in memory (the first
// kPendingLines) and go first into the file once it opens; a process that never opens it (unit
// tests) writes nothing to disk.
#include <cstddef>
#include <string>
#include <string_view>

namespace canopy::diag {

constexpr long kMaxBytes = 512 * 1024;
constexpr int kKeptFiles = 2;  // canopy.log.1 .. .2
constexpr std::size_t kPendingLines = 256;

// $XDG_STATE_HOME/canopy, else ~/.local/state/canopy; empty when neither variable is usable.
std::string stateDir();

// Starts writing to DIR/canopy.log, creating DIR. False (with `error`) when the file cannot be
// opened; the lines then stay in memory only.
bool open(const std::string& dir, std::string* error = nullptr);
// Stops writing to the file (tests); lines keep collecting in memory.
void close();
// The file written to, or "" while none is open.
std::string path();

// Writes one line, prefixed with the UTC time ("2026-12-24T19:40:01.123Z "). Line breaks inside
// `text` are written as spaces so that each entry stays one line.
void line(std::string_view text);

// The most recent lines (oldest first, each ending in '\n'), as kept for a crash report.
std::string recent();
// The same, written to `fd` without taking a lock or allocating: safe inside a signal handler
// (a line being written at that instant may come out cut).
void writeRecent(int fd) noexcept;

// A size-bounded file of lines: appends, and past `maxBytes` renames FILE to FILE.1 (FILE.1 to
// FILE.2 ...), keeping `kept` old files. Not thread-safe on its own.
class RotatingFile {
  public:
    RotatingFile() = default;
    RotatingFile(std::string path, long maxBytes, int kept);
    ~RotatingFile();
    RotatingFile(const RotatingFile&) = delete;
    RotatingFile& operator=(const RotatingFile&) = delete;
    bool ok() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }
    void append(std::string_view text);

  private:
    void openFile();
    void rotate();
    std::string path_, error_;
    long maxBytes_ = 0;
    int kept_ = 0;
    int fd_ = -1;
    long size_ = 0;
};

}  // namespace canopy::diag
