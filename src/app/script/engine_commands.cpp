// Scenario commands and queries of the engine and its services: the random seed, the development
// flag, the local clock, scene loads, running frames, the time scale, screenshots; the log, the clips
// started and their volumes, the addresses handed over, the active scene, time, the quality preset
// and the quit request.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <ctime>

#include "app/game_host.hpp"
#include "app/script/script_runner.hpp"
#include "platform/engine.hpp"
#include "platform/text.hpp"

namespace canopy {
namespace {

using namespace script;

// The parser fills one of the two: `index` for bare digits, else `name`. The runner tests whether
// `index` holds a value, not what the value is, so scene 0 is loaded by index like the others.
struct SceneChoice {
    std::optional<int> index;  // a bare number is an index; anything else a name
    std::string name;
};

template <class Items>  // a list of strings, or a record of them
long long countOf(const Items& items, const std::string& item) {
    return static_cast<long long>(std::count(items.begin(), items.end(), item));
}

// The one argument of a query: a name or quoted text.
std::string text(const Args& a) { return a.soleName("text"); }

// A row pairs a parser with a runner. The parser checks the words of the line and returns one
// typed value; the runner receives that value and acts on it. Parsers report through fail(), which
// must not return, since the code after it relies on the check having passed. Runners report by
// setting the error string and returning false.
const CommandRow kEngineCommands[] = {
    command(
        "seed", "seed N",
        [](const Args& a) {
            a.count(1);
            // The upper bound keeps the runner's cast to uint32_t free of loss.
            return a.integer(0, "seed", 0, UINT32_MAX);
        },
        [](ScriptRunner& r, long long seed, std::string&) {
            r.host().reseed(static_cast<uint32_t>(seed));
            return true;
        }),
    command(
        "build.dev", "build.dev on|off",
        [](const Args& a) {
            a.count(1);
            return a.onOff(0);
        },
        [](ScriptRunner&, bool on, std::string&) {
            // The two flags move together: switching the development flag off also disables the
            // log.
            engine().services.app.devBuild = on;
            engine().services.log.enabled = on;
            return true;
        }),
    command(
        "clock.set", "clock.set \"YYYY-MM-DD HH:MM:SS\"",
        [](const Args& a) {
            // Without quotes the date and the time are two words, so they are joined again with
            // one space before parsing. A quoted date is a single word and takes the path below.
            if (a.size() == 2 && !a[0].quoted && !a[1].quoted)
                return Args::dateTime(std::string(a[0].raw) + " " + std::string(a[1].raw));
            a.count(1);
            return Args::dateTime(a[0].text);
        },
        [](ScriptRunner&, const DateTime& t, std::string&) {
            std::tm tm{};
            // std::tm counts years from 1900 and months from 0, while days count from 1:
            // 2024-03-05 becomes tm_year 124, tm_mon 2, tm_mday 5.
            tm.tm_year = t.year - 1900;
            tm.tm_mon = t.month - 1;
            tm.tm_mday = t.day;
            tm.tm_hour = t.hour;
            tm.tm_min = t.minute;
            tm.tm_sec = t.second;
            // timegm reads the fields as UTC, so the written time is stored unshifted and a
            // scenario gives the same clock in each time zone. mktime would apply the zone of the
            // machine.
            engine().services.clock.epochSeconds = static_cast<int64_t>(timegm(&tm));
            // A part of a second left by an earlier clock.advance would otherwise be carried into
            // the new time.
            engine().services.clock.fraction = 0;
            return true;
        }),
    command(
        "clock.advance", "clock.advance DURATION", [](const Args& a) { return a.soleDuration(); },
        [](ScriptRunner&, const Duration& d, std::string& err) {
            LocalClock& clock = engine().services.clock;
            // The clock stays a date the scripts can write (four-digit years).
            constexpr double kEnd = 253402300800.0;  // 10000-01-01 00:00:00 UTC
            // Tested before the clock is touched, so a refused advance leaves it as it was. From
            // 9999-12-31 23:59:58 an advance of 1.5 s passes, while 2 s lands exactly on kEnd and
            // is refused. The comma in the return sets the message and then yields false, a form
            // the other runners use too.
            if (static_cast<double>(clock.epochSeconds) + clock.fraction + ScriptRunner::secondsOf(d) >= kEnd)
                return err = "clock.advance: the clock would pass 9999-12-31 23:59:59", false;
            clock.advance(ScriptRunner::secondsOf(d));
            return true;
        }),
    command(
        "scene.load", "scene.load INDEX|NAME",
        [](const Args& a) {
            a.count(1);
            SceneChoice s;
            // Only bare digits make an index. A quoted "3" is a name, which lets a scene whose
            // name is a number be chosen, and -1 or 3a are handed to the name check as well.
            if (!a[0].quoted && a[0].raw.find_first_not_of("0123456789") == std::string_view::npos) {
                auto i = parseInt(a[0].raw);
                // Digits that do not parse, or a value from 2147483648 up, stop here, before the
                // cast to int could change them.
                if (!i || *i > INT_MAX) fail("scene index " + show(a[0]) + " is out of range");
                s.index = static_cast<int>(*i);
            } else {
                s.name = a.name(0, "scene name");
            }
            return s;
        },
        [](ScriptRunner& r, const SceneChoice& s, std::string& err) {
            std::string lerr;
            Engine& e = engine();
            // Settings written before creation (override lines) run inside this load only.
            bool refused = false;
            auto before = r.takeBeforeCreation();
            if (!before.empty())
                e.setSceneBuiltHook([&](int sceneId, std::string& herr) {
                    // The writes run in the order of the list and the first failure ends them.
                    // `refused` records that the message came from one of them rather than from
                    // the load itself.
                    for (auto& fn : before)
                        if (!fn(sceneId, herr)) return refused = true, false;
                    return true;
                });
            const bool ok = s.index ? e.loadSceneNow(*s.index, &lerr) : e.loadSceneNow(s.name, &lerr);
            // The hook refers to `before` and `refused`, which are locals of this call. It is
            // taken off before either return below, after a failed load too, or a later load would
            // call into variables that no longer exist.
            if (!before.empty()) e.setSceneBuiltHook({});
            // A refused setting already names its own override line in the message, so only the
            // load's own errors get the scene.load prefix.
            if (!ok) return err = refused ? lerr : "scene.load: " + lerr, false;
            return true;
        }),
    command(
        "frames", "frames N",
        [](const Args& a) {
            a.count(1);
            // Read first without limits so that a negative count gets its own message; the second
            // read applies the range 0 to kMaxFrames. A count of 0 is accepted and runs nothing.
            const long long n = a.integer(0, "frame count");
            if (n < 0) fail("frame count " + show(a[0]) + " is negative");
            return a.integer(0, "frame count", 0, kMaxFrames);
        },
        [](ScriptRunner& r, long long n, std::string&) {
            for (long long i = 0; i < n; ++i) r.frame();
            return true;
        }),
    command(
        "wait", "wait DURATION", [](const Args& a) { return a.soleDuration(); },
        [](ScriptRunner& r, const Duration& d, std::string&) {
            // The duration is turned into a whole number of frames, which are run one after
            // another just as `frames` does; the command itself does not sleep.
            const long long n = ScriptRunner::framesFor(d);
            for (long long i = 0; i < n; ++i) r.frame();
            return true;
        }),
    command(
        "time.scale", "time.scale VALUE",
        [](const Args& a) {
            a.count(1);
            const float s = a.number32(0, "time scale");
            // Zero is allowed; only values below it are refused.
            if (s < 0) fail("time scale " + show(a[0]) + " is negative");
            return s;
        },
        [](ScriptRunner&, float s, std::string&) {
            engine().setTimeScale(s);
            return true;
        }),
    command(
        "screenshot", "screenshot \"FILE.png\"",
        [](const Args& a) {
            a.count(1);
            std::string file = a.name(0, "file name");
            // More than four characters are required, so ".png" with nothing before it is refused
            // and "a.png" is the shortest accepted name. Only the copy in `ext` is lowered:
            // SHOT.PNG passes and keeps its spelling in the returned name.
            std::string ext = file.size() > 4 ? file.substr(file.size() - 4) : "";
            for (char& c : ext)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (ext != ".png") fail("screenshot file " + show(a[0]) + " must be a .png file name");
            return file;
        },
        [](ScriptRunner& r, const std::string& file, std::string&) {
            // The callback may be unset, as in a run without a window. The command then leaves a
            // log line and still succeeds, so one scenario can serve both kinds of run.
            if (r.screenshot)
                r.screenshot(file);
            else
                engine().services.log.debug("screenshot " + file + " skipped: no window");
            return true;
        }),
};
CANOPY_SCRIPT_COMMANDS(kEngineCommands);

// A query writes its answer to `out`. Rows with a usage text and a parser take one argument; the
// short form takes none. Where there is nothing to report, some answer with an empty Value instead
// of failing.
const QueryRow kEngineQueries[] = {
    query("log",
          [](ScriptRunner&, Value& out, std::string&) {
              out = listOf(engine().services.log.lines());
              return true;
          }),
    query("audio",
          [](ScriptRunner&, Value& out, std::string&) {
              out = listOf(engine().services.audio.started);
              return true;
          }),
    query("urls",
          [](ScriptRunner&, Value& out, std::string&) {
              out = listOf(engine().services.app.urls);
              return true;
          }),
    query("audio.count", "audio.count \"CLIP\"", 1, text,
          [](ScriptRunner&, const std::string& clip, Value& out, std::string&) {
              out = countOf(engine().services.audio.started, clip);
              return true;
          }),
    query("audio.last",
          [](ScriptRunner&, Value& out, std::string&) {
              const auto& started = engine().services.audio.started;
              // back() on an empty list is undefined, so the empty case has to be decided first.
              out = started.empty() ? Value() : Value(started.back());
              return true;
          }),
    query("audio.volume", "audio.volume \"CLIP\"", 1, text,
          [](ScriptRunner&, const std::string& clip, Value& out, std::string&) {
              const auto& volumes = engine().services.audio.lastVolume;
              auto it = volumes.find(clip);
              // A clip without a recorded volume gives an empty Value, which a scenario can tell
              // apart from a recorded volume of 0.
              out = it == volumes.end() ? Value() : Value(it->second);
              return true;
          }),
    query("urls.count", "urls.count \"ADDRESS\"", 1, text,
          [](ScriptRunner&, const std::string& address, Value& out, std::string&) {
              out = countOf(engine().services.app.urls, address);
              return true;
          }),
    query("log.count", "log.count \"TEXT\"", 1, text,
          [](ScriptRunner&, const std::string& part, Value& out, std::string&) {
              long long n = 0;
              // Each line adds 0 or 1, so the answer is the number of lines holding the text: a
              // line with it twice still counts once.
              for (const auto& line : engine().services.log.lines())
                  n += line.find(part) != std::string::npos;
              out = n;
              return true;
          }),
    query("quality",
          [](ScriptRunner&, Value& out, std::string&) {
              out = engine().services.quality.level;
              return true;
          }),
    query("result",
          [](ScriptRunner& r, Value& out, std::string&) {
              // This is what the `call` command stored: the value its operation returned, or
              // nothing after SetActive.
              out = r.result();
              return true;
          }),
    query("scene.index",
          [](ScriptRunner&, Value& out, std::string&) {
              // With no active scene the index is -1, while scene.name below answers with an empty
              // Value.
              out = engine().activeScene() ? engine().activeScene()->buildIndex : -1;
              return true;
          }),
    query("scene.name",
          [](ScriptRunner&, Value& out, std::string&) {
              out = engine().activeScene() ? Value(engine().activeScene()->name) : Value();
              return true;
          }),
    query("time.scale",
          [](ScriptRunner&, Value& out, std::string&) {
              out = engine().time().timeScale;
              return true;
          }),
    query("time.frame",
          [](ScriptRunner&, Value& out, std::string&) {
              out = static_cast<long long>(engine().time().frameCount);
              return true;
          }),
    query("quit",
          [](ScriptRunner&, Value& out, std::string&) {
              out = engine().services.app.quitRequested;
              return true;
          }),
};
CANOPY_SCRIPT_QUERIES(kEngineQueries);

}  // namespace
}  // namespace canopy
