#pragma once
// Analytics service: events by name, no parameters.
//
// Each event is appended as one JSON line {"t": <seconds>, "event": <name>} to a file the caller
// names (under the XDG state directory; missing directories are created), and kept in memory for
// scripts. t comes from the clock the caller hands in (the game's unscaled time); without one it is 0.
// A file that cannot be written does not stop the game: events are still kept in memory and error()
// says what went wrong, naming the file. Safe to call from any thread.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/record_ring.hpp"

namespace canopy::sdk {

class Analytics {
  public:
    // An empty path keeps events in memory only.
    explicit Analytics(std::filesystem::path file = {}, std::function<double()> clock = {});

    void logEvent(std::string_view name);

    // Oldest first: the latest ones (see RecordRing) unless keepAll is on; count() counts those.
    std::vector<std::string> events() const;
    // Every event ever logged, dropped ones included. since() gives the kept events after the first
    // `seen` of them and moves `seen` on to the total: a follower that remembers how far it read
    // asks only for the new ones.
    std::size_t total() const;
    std::vector<std::string> since(std::size_t& seen) const;
    std::size_t count(std::string_view name) const;
    void keepAll(bool on);
    const std::filesystem::path& file() const { return path_; }
    std::string error() const;  // empty while the file is written fine

  private:
    std::filesystem::path path_;
    std::function<double()> clock_;
    mutable std::mutex m_;
    std::ofstream out_;
    RecordRing<std::string> events_;
    std::atomic<std::size_t> total_{0};  // events_.total(), written under m_: total() reads it unlocked
    std::string error_;
};

}  // namespace canopy::sdk
