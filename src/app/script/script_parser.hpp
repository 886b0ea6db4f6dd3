#pragma once
// Scenario scripts: the line-oriented text that drives the game headlessly and checks what it
// shows. This parser checks syntax and argument shapes only; type, field and operation names are
// resolved by the executor, which knows the registered types.
//
// Lexical rules: one command per line; words are separated by blanks (spaces, tabs); "double
// quoted" text may hold blanks and the escapes \" and \\ (no others); a '#' that begins a word
// starts a comment (so `GameManager#2` and `"a # b"` are not comments). A word may mix bare and
// quoted parts, as in @"Canvas/Some Panel/Btn":Button.interactable.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/math.hpp"

namespace canopy::script {

// A length of time as written: seconds (`2.5`, `2.5s`, `5m`, `2h`; minutes and hours are
// converted) or whole frames (`30f`). Never negative.
struct Duration {
    enum class Unit { Seconds, Frames };
    Unit unit = Unit::Seconds;
    double seconds = 0;    // when unit == Seconds
    long long frames = 0;  // when unit == Frames
    bool operator==(const Duration&) const = default;
};

// `none`: an empty or destroyed reference.
struct None {
    bool operator==(const None&) const = default;
};
// A bare identifier used as a value (an enumeration name such as `river`); the executor decides
// whether the field accepts it.
struct Word {
    std::string text;
    bool operator==(const Word&) const = default;
};
// Four numbers `r g b a` (colours).
struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};
// A literal value. Numbers written without '.' or exponent are long long, others double;
// three numbers make a Vec3, four an Rgba.
using Literal = std::variant<None, bool, long long, double, std::string, Word, Vec3, Rgba>;

// What a command acts on: `Type`, `Type#N`, `Type[field=value]`, `@Path/To/Object` or
// `@Path/To/Object:Component` (the path may be quoted: `@"Canvas/Some Panel"`), then an optional
// field path `.a.b.2.c`. Whether a dotted name is a field of the component or something it refers
// to is for the executor to decide, so every dotted segment lands in fieldPath.
struct Target {
    enum class Kind { TypeName, ObjectPath };
    Kind kind = Kind::TypeName;
    std::string name;                    // type name, or object path from its scene root ("Canvas/HUD")
    int index = 0;                       // `Type#N`: the N-th live component of the type, from 0
    std::string filterField;             // `Type[field=value]`; empty when there is no filter
    std::string filterValue;             // as written (quotes and escapes removed), uninterpreted
    std::string componentName;           // `@path:Component`; empty for the object itself
    std::vector<std::string> fieldPath;  // list indices stay digit strings ("2")
    bool operator==(const Target&) const = default;
};

enum class AdFormat { Banner, Interstitial, Rewarded, RewardedInterstitial, AppOpen, All };
enum class AdOutcome { Earned, Closed, Failed };
enum class ReviewFailure { None, Request, Launch };
enum class Control { Run, Attack, Drumming, Action, Pick, Drop, Stick };
enum class CompareOp { Eq, Ne, Lt, Le, Gt, Ge, Contains, NotContains };

// Their spelling in scripts ("rewardedInterstitial", "earned", "drumming", "!contains", ...).
std::string_view toString(AdFormat f);
std::string_view toString(AdOutcome o);
std::string_view toString(ReviewFailure r);
std::string_view toString(Control c);
std::string_view toString(CompareOp op);

// Left-hand sides other than field paths.
enum class QueryKind {
    PrefsInt,          // prefs.int KEY
    PrefsFloat,        // prefs.float KEY
    PrefsString,       // prefs.string KEY
    PrefsHas,          // prefs.has KEY
    PrefsKeys,         // prefs.keys
    Events,            // events
    EventsCount,       // events.count "NAME"
    Log,               // log
    Audio,             // audio
    Urls,              // urls
    AdsRequests,       // ads.requests
    AdsRequest,        // ads.request FORMAT
    AdsRequestsCount,  // ads.requests.count FORMAT
    AdsShowing,        // ads.showing
    Result,            // result
    SceneIndex,        // scene.index
    SceneName,         // scene.name
    TimeScale,         // time.scale
    TimeFrame,         // time.frame
    Quit,              // quit
};
struct Query {
    QueryKind kind = QueryKind::Result;
    std::string key;                  // KEY of prefs.*, NAME of events.count; empty otherwise
    AdFormat format = AdFormat::All;  // FORMAT of ads.request / ads.requests.count (never All there)
    bool operator==(const Query&) const = default;
};
using Lhs = std::variant<Target, Query>;

// The right-hand side of a comparison; tolerance is set only when `~TOL` was written (numbers and
// vectors only; the executor applies its default otherwise).
struct Rhs {
    Literal value;
    std::optional<double> tolerance;
    bool operator==(const Rhs&) const = default;
};
struct Check {
    Lhs lhs;
    CompareOp op = CompareOp::Eq;
    Rhs rhs;
    bool operator==(const Check&) const = default;
};

struct DateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;  // validated calendar time
    bool operator==(const DateTime&) const = default;
};

// One struct per command; the comment shows the syntax.
namespace cmd {
struct Seed {  // seed N
    long long value = 0;
    bool operator==(const Seed&) const = default;
};
struct BuildDev {  // build.dev on|off
    bool on = false;
    bool operator==(const BuildDev&) const = default;
};
struct PrefsClear {  // prefs.clear
    bool operator==(const PrefsClear&) const = default;
};
struct PrefsSet {  // prefs.set KEY int|float|string VALUE  (the alternative is the type)
    std::string key;
    std::variant<int, float, std::string> value;
    bool operator==(const PrefsSet&) const = default;
};
struct PrefsDelete {  // prefs.delete KEY
    std::string key;
    bool operator==(const PrefsDelete&) const = default;
};
struct ClockSet {  // clock.set "YYYY-MM-DD HH:MM:SS"
    DateTime time;
    bool operator==(const ClockSet&) const = default;
};
struct ClockAdvance {  // clock.advance DURATION
    Duration by;
    bool operator==(const ClockAdvance&) const = default;
};
struct SceneLoad {  // scene.load INDEX|NAME  (a bare number is an index; anything else a name)
    std::optional<int> index;
    std::string name;
    bool operator==(const SceneLoad&) const = default;
};
struct Frames {  // frames N
    long long count = 0;
    bool operator==(const Frames&) const = default;
};
struct Wait {  // wait DURATION
    Duration duration;
    bool operator==(const Wait&) const = default;
};
struct Set {  // set TARGET.FIELD VALUE  (target.fieldPath is never empty)
    Target target;
    Literal value;
    bool operator==(const Set&) const = default;
};
struct Call {  // call TARGET OPERATION [ARG ...]  (one literal per word)
    Target target;
    std::string operation;
    std::vector<Literal> args;
    bool operator==(const Call&) const = default;
};
struct Click {  // click @PATH  (kind ObjectPath, no field path)
    Target target;
    bool operator==(const Click&) const = default;
};
struct Place {  // place TARGET at TARGET | place TARGET at x y z
    Target target;
    std::variant<Target, Vec3> destination;
    bool operator==(const Place&) const = default;
};
struct InputAxis {  // input.axis X Y
    float x = 0, y = 0;
    bool operator==(const InputAxis&) const = default;
};
struct InputButton {  // input.press NAME (pressed) / input.release NAME
    Control control = Control::Run;
    bool pressed = false;
    bool operator==(const InputButton&) const = default;
};
struct AdsFill {  // ads.fill FORMAT on|off
    AdFormat format = AdFormat::All;
    bool fill = true;
    bool operator==(const AdsFill&) const = default;
};
struct AdsOutcome {  // ads.outcome FORMAT earned|closed|failed
    AdFormat format = AdFormat::All;
    AdOutcome outcome = AdOutcome::Earned;
    bool operator==(const AdsOutcome&) const = default;
};
struct AdsLatency {  // ads.latency DURATION
    Duration latency;
    bool operator==(const AdsLatency&) const = default;
};
struct ReviewFail {  // review.fail none|request|launch
    ReviewFailure step = ReviewFailure::None;
    bool operator==(const ReviewFail&) const = default;
};
struct AppPackages {  // app.packages "ID" ...  (may be empty)
    std::vector<std::string> ids;
    bool operator==(const AppPackages&) const = default;
};
struct Screenshot {  // screenshot "FILE.png"
    std::string file;
    bool operator==(const Screenshot&) const = default;
};
struct Expect {  // expect LHS OP RHS
    Check check;
    bool operator==(const Expect&) const = default;
};
struct Await {  // await LHS OP RHS within DURATION
    Check check;
    Duration within;
    bool operator==(const Await&) const = default;
};
}  // namespace cmd

using CommandArgs =
    std::variant<cmd::Seed, cmd::BuildDev, cmd::PrefsClear, cmd::PrefsSet, cmd::PrefsDelete, cmd::ClockSet,
                 cmd::ClockAdvance, cmd::SceneLoad, cmd::Frames, cmd::Wait, cmd::Set, cmd::Call, cmd::Click,
                 cmd::Place, cmd::InputAxis, cmd::InputButton, cmd::AdsFill, cmd::AdsOutcome, cmd::AdsLatency,
                 cmd::ReviewFail, cmd::AppPackages, cmd::Screenshot, cmd::Expect, cmd::Await>;

struct Command {
    int line = 0;      // 1-based
    std::string text;  // the line as written, without its comment and surrounding blanks
    std::string word;  // the command word ("expect", "ads.fill", ...)
    CommandArgs args;
};

struct ParseError {
    std::string file;
    int line = 0;
    std::string message;           // what was wrong, e.g. "unknown command 'jump'"
    std::string describe() const;  // "FILE:LINE: message"
};

// The commands before the first malformed line, and that line's error if there was one: the
// executor runs `commands` and then stops on `error`.
struct ParseResult {
    std::vector<Command> commands;
    std::optional<ParseError> error;
    bool ok() const { return !error; }
};

// Parses a whole script. Accepts "\n" and "\r\n" line ends and a leading UTF-8 byte-order mark.
ParseResult parseScript(std::string_view source, std::string_view fileName);

// Parses one target word (`GameManager#2.deathCause.text`, `@"A B/C":Text.text`). On failure
// returns nullopt and sets `error` to the reason.
std::optional<Target> parseTarget(std::string_view text, std::string& error);

}  // namespace canopy::script
