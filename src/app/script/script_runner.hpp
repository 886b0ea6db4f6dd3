#pragma once
// Runs scenario scripts against a game host, frame by frame, and reports what failed. The
// commands' own rows (see script_parser.hpp) act through the public part of ScriptRunner.
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/script/script_parser.hpp"
#include "platform/core/value.hpp"

namespace canopy {

struct CliOptions;

class GameHost;

struct ScriptOutcome {
    int passed = 0;
    int failed = 0;
    bool malformed = false;
};

class ScriptRunner {
  public:
    ScriptRunner(GameHost& host, std::string file, bool verbose)
        : host_(host), file_(std::move(file)), verbose_(verbose) {}
    // Runs a parsed script; output lines go to `out`.
    ScriptOutcome run(const script::ParseResult& parsed, std::FILE* out);
    // Screenshot requests (window runs); headless runs log them.
    std::function<void(const std::string&)> screenshot;

    // --- for the commands' rows ---
    GameHost& host() { return host_; }
    void frame();  // one frame of 1/60 s
    static long long framesFor(const script::Duration& d);
    static double secondsOf(const script::Duration& d);
    // Reads the target and the first `pathLen` segments of its field path. `sceneId` other than
    // -1 looks only at the objects of that scene (for settings written before creation).
    bool resolve(const script::Target& t, std::size_t pathLen, Value& out, std::string& err,
                 int sceneId = -1);
    bool evaluate(const script::Check& check, Value& got, bool& holds, std::string& err);
    void report(bool holds, const Value& got);  // one PASS/FAIL line for the running command
    void note(const std::string& text);         // a verbose-only note on the running command
    Value& result() { return result_; }         // what the latest `call` returned
    const script::Command& current() const { return *current_; }
    // A malformed line reported at another line than the running one (an earlier line whose effect
    // only now turned out to be impossible).
    void reportErrorAt(int line) { errorLine_ = line; }
    // Work for the next scene.load, run in the order given between its objects' authored settings
    // and their creation; a false return refuses the scene with `err`.
    using BeforeCreation = std::function<bool(int sceneId, std::string& err)>;
    void beforeNextCreation(BeforeCreation fn) { beforeCreation_.push_back(std::move(fn)); }
    std::vector<BeforeCreation> takeBeforeCreation() { return std::exchange(beforeCreation_, {}); }

  private:
    bool readPath(Value cur, const std::vector<std::string>& path, std::size_t from, std::size_t to,
                  Value& out, std::string& err);

    GameHost& host_;
    std::string file_;
    bool verbose_;
    Value result_;
    std::FILE* out_ = nullptr;
    ScriptOutcome outcome_;
    const script::Command* current_ = nullptr;
    int errorLine_ = 0;
    std::vector<BeforeCreation> beforeCreation_;
};

Value literalToValue(const script::Literal& l);
// A list of strings, or a record of them (clip names, log lines, ...), as a list value, oldest first.
template <class Items>
ValueList listOf(const Items& items) {
    ValueList l;
    l.reserve(items.size());
    for (const auto& i : items) l.push_back(i);
    return l;
}
// Whether a value reads as `none`: empty, or a reference whose target is gone.
bool resolvesToNone(const Value& v);

// Runs every file in a fresh process (a fork of this one) through `runOne`, which makes its own
// host; collects the outcomes and prints the summary line ("N passed, N failed"). A path that is not
// a regular file that can be read (missing, a folder, unreadable) counts as malformed and is named
// with the reason; a child that dies counts as a failure naming the file. Returns the exit
// status: 0, 1 when a check failed, 2 when a file was malformed.
using ScriptFileRun =
    std::function<ScriptOutcome(const std::string& file, const script::ParseResult& parsed)>;
int runScriptFiles(const std::vector<std::string>& files, const ScriptFileRun& runOne);
// Headless: each of the command line's script files on a fresh host (hostOptionsFor, HostUse::Script).
int runScriptFiles(const CliOptions& o);

}  // namespace canopy
