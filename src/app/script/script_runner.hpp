#pragma once
// Runs scenario scripts against a game host, frame by frame, and reports what failed.
#include <functional>
#include <map>
#include <string>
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

// Commands that belong to a subsystem register a handler here (the ads simulation, the review
// service, the platform bridge, controls). A command word without a handler is reported as not
// available yet.
using CommandHandler = std::function<bool(GameHost&, const script::Command&, std::string& error)>;
std::map<std::string, CommandHandler>& scriptCommandHandlers();
// Left-hand sides that belong to a subsystem (ads.requests, ...).
using QueryHandler = std::function<bool(GameHost&, const script::Query&, Value& out, std::string& error)>;
std::map<script::QueryKind, QueryHandler>& scriptQueryHandlers();

class ScriptRunner {
  public:
    ScriptRunner(GameHost& host, std::string file, bool verbose)
        : host_(host), file_(std::move(file)), verbose_(verbose) {}
    // Runs a parsed script; output lines go to `out`.
    ScriptOutcome run(const script::ParseResult& parsed, std::FILE* out);
    // Screenshot requests (window runs); headless runs log them.
    std::function<void(const std::string&)> screenshot;

  private:
    bool exec(const script::Command& c, std::string& err);
    bool evaluate(const script::Check& check, Value& got, bool& holds, std::string& err);
    bool resolveTarget(const script::Target& t, std::size_t pathLen, Value& out, std::string& err);
    bool readPath(Value cur, const std::vector<std::string>& path, std::size_t from, std::size_t to,
                  Value& out, std::string& err);
    void frame();

    GameHost& host_;
    std::string file_;
    bool verbose_;
    Value result_;
    std::FILE* out_ = nullptr;
    ScriptOutcome outcome_;
};

Value literalToValue(const script::Literal& l);

// Runs every file in a fresh process (a fork of this one) through `runOne`, which makes its own
// host; collects the outcomes and prints the summary line ("N passed, N failed"). A file that cannot
// be read counts as malformed, a child that dies as a failure naming the file. Returns the exit
// status: 0, 1 when a check failed, 2 when a file was malformed.
using ScriptFileRun =
    std::function<ScriptOutcome(const std::string& file, const script::ParseResult& parsed)>;
int runScriptFiles(const std::vector<std::string>& files, const ScriptFileRun& runOne);
// Headless: each of the command line's script files on a fresh host (hostOptionsFor, HostUse::Script).
int runScriptFiles(const CliOptions& o);

}  // namespace canopy
