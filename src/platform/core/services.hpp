#pragma once
// Platform services the game asks for instead of touching the machine itself: logging, the local
// clock, application facts and requests, and the record of what played.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/record_ring.hpp"

namespace canopy {

class Log {
  public:
    // The output switch. Off: nothing is written or captured.
    bool enabled = true;
    bool echo = false;  // also print to stderr
    void debug(const std::string& line);
    void error(const std::string& line);
    const RecordRing<std::string>& lines() const { return lines_; }  // oldest first
    std::function<void(const std::string&, bool isError)> sink;      // e.g. the rotating log file

  private:
    friend struct Services;
    RecordRing<std::string> lines_;
};

// Local calendar time: seconds since the epoch of a clock that the driver sets and advances.
struct LocalClock {
    int64_t epochSeconds = 1767268800;  // 2026-01-01 12:00:00 UTC
    double fraction = 0;
    void advance(double seconds);
    std::tm local() const;  // broken-down local time (the clock runs in UTC)
};

struct AppServices {
    bool quitRequested = false;
    bool devBuild = false;
    std::string packageId = "com.canopy.junglesurvival";
    std::string platform = "desktop";  // "android" would make the platform bridge answer
    int sleepTimeout = -2;             // -1 never sleep, -2 system setting
    RecordRing<std::string> urls;      // every address handed to the opener (accepted or not)
    // Opens an address; set by the driver. Returns false when it was rejected.
    std::function<bool(const std::string&)> opener;
    bool openURL(const std::string& url);
    void quit() { quitRequested = true; }
};

struct AudioRecord {
    RecordRing<std::string> started;  // clip names, oldest first
    // The volume of the latest start of each clip: the source's volume, times the scale of a
    // one-shot. One entry per clip name, so it stays small however long the game runs.
    std::unordered_map<std::string, float> lastVolume;
    void record(const std::string& clip, float volume) {
        started.push(clip);
        lastVolume[clip] = volume;
    }
};

struct QualitySettings {
    int level = 2;
    std::vector<std::string> names = {"Very Low", "Low", "Medium", "High", "Very High", "Ultra"};
    bool shadows = true;
    float shadowDistance = 50;
};

// Content errors met while loading (a scene, prefab, include, animator, clip or the build list),
// each naming its file and object path. Kept whatever the log switch says: the driver reports them
// and stops the game, which cannot run on broken content.
struct ContentErrors {
    std::vector<std::string> lines;
    std::function<void(const std::string&)> listener;  // hears each one as it is found
    void report(const std::string& line);
};

struct Services {
    Log log;
    ContentErrors contentErrors;
    LocalClock clock;
    AppServices app;
    AudioRecord audio;
    QualitySettings quality;

    // Every entry of each record (the start), or only the latest (a normal game; see RecordRing).
    void keepAllRecords(bool on) {
        log.lines_.keepAll(on);
        app.urls.keepAll(on);
        audio.started.keepAll(on);
    }
};

}  // namespace canopy
