#pragma once
// Scenario scripts: the line-oriented text that drives the game headlessly and checks what it
// shows. Every command and every query (a left-hand side other than a field path) is one table
// row that its subsystem's own file registers (CANOPY_SCRIPT_COMMANDS / CANOPY_SCRIPT_QUERIES); the
// parser reads a line's words, finds the row of the first word and lets the row read its
// arguments into the action that the runner runs later. Argument shapes are checked here; type,
// field and operation names are resolved when the line runs, against the registered types.
//
// Lexical rules: one command per line; words are separated by blanks (spaces, tabs); "double
// quoted" text may hold blanks and the escapes \" and \\ (no others); a '#' that begins a word
// starts a comment (so `GameManager#2` and `"a # b"` are not comments). A word may mix bare and
// quoted parts, as in @"Canvas/Some Panel/Btn":Button.interactable.
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/value.hpp"
#include "platform/math.hpp"

namespace canopy {
class ScriptRunner;
}

namespace canopy::script {

// A length of time as written: seconds (`2.5`, `2.5s`, `5m`, `2h`; minutes and hours are
// converted) or whole frames (`30f`). Never negative, and never longer than a run can count in
// frames (kMaxFrames).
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

enum class CompareOp { Eq, Ne, Lt, Le, Gt, Ge, Contains, NotContains };
std::string_view toString(CompareOp op);  // "==", "!contains", ...

// What a query reads when its line runs.
using QueryRead = std::function<bool(ScriptRunner&, Value& out, std::string& error)>;
// A left-hand side other than a field path: its row's word, its argument as written (empty when
// it takes none) and the reader bound to that argument.
struct Query {
    std::string word;
    std::string arg;
    QueryRead read;
    bool operator==(const Query& o) const { return word == o.word && arg == o.arg; }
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

// The longest duration or frame count a script may ask for, in frames of 1/60 s: counts up to it
// convert between whole frames and seconds without loss.
inline constexpr long long kMaxFrames = 1LL << 53;

// ---- words and argument readers -------------------------------------------------------------

struct Token {
    std::string_view raw;  // as written, quotes included
    bool quoted = false;   // the whole word is one quoted text
    std::string text;      // quoted: the text without quotes and escapes; otherwise raw
};

// Splits a line into words (the text before a comment). Throws Malformed on broken quoting.
std::vector<Token> splitWords(std::string_view line);

// A malformed line: thrown by the readers, caught per line and reported as FILE:LINE: message.
struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] void fail(const std::string& message);

// A word for messages: quoted text as written, a bare word in single quotes.
std::string show(const Token& t);
// A name: a letter or '_', then letters, digits and '_'.
bool isIdentifier(std::string_view s);

// The words after a command word, with readers that check one argument each and throw Malformed
// with a message naming the word and what was expected.
class Args {
  public:
    Args(std::string_view usage, std::span<const Token> words) : usage_(usage), ts_(words) {}

    std::string_view usage() const { return usage_; }
    std::size_t size() const { return ts_.size(); }
    const Token& operator[](std::size_t i) const { return ts_[i]; }
    std::span<const Token> words() const { return ts_; }
    Args from(std::size_t i) const { return Args(usage_, ts_.subspan(i)); }
    Args first(std::size_t n) const { return Args(usage_, ts_.first(n)); }

    void count(std::size_t n) const {
        if (ts_.size() != n) wrong();
    }
    void atLeast(std::size_t n) const {
        if (ts_.size() < n) wrong();
    }
    [[noreturn]] void wrong() const;  // "wrong number of arguments (N given; usage: ...)"

    bool onOff(std::size_t i) const;
    long long integer(std::size_t i, std::string_view what) const;
    // A whole number in [lo, hi]; outside it the line is malformed ("... is out of range").
    long long integer(std::size_t i, std::string_view what, long long lo, long long hi) const;
    float number32(std::size_t i, std::string_view what) const;  // finite and within float's range
    Duration duration(std::size_t i) const;
    std::string name(std::size_t i, std::string_view what) const;  // a bare word or quoted text
    Target target(std::size_t i) const;
    Literal scalar(std::size_t i) const;
    Literal value() const;  // every word: one value, or three numbers (a vector), or four (a colour)
    Check check() const;    // every word: LHS OP RHS [~TOL]
    // The only argument, as a name or as a duration (other counts are wrong).
    std::string soleName(std::string_view what) const {
        count(1);
        return name(0, what);
    }
    Duration soleDuration() const {
        count(1);
        return duration(0);
    }
    static DateTime dateTime(std::string_view text);

    // One of a fixed set of words: `values` spelled by `nameOf`. An unknown word is an error that
    // lists the choices ("unknown ad outcome 'x' (expected earned, closed or failed)").
    template <class Values, class NameOf>
    auto keyword(std::size_t i, std::string_view what, const Values& values, NameOf nameOf) const {
        const Token& t = ts_[i];
        std::string list;
        std::size_t k = 0;
        for (const auto& v : values) {
            if (!t.quoted && nameOf(v) == t.raw) return v;
            if (k++) list += k == std::size(values) ? " or " : ", ";
            list += nameOf(v);
        }
        fail("unknown " + std::string(what) + " " + show(t) + " (expected " + list + ")");
    }

  private:
    std::string_view usage_;
    std::span<const Token> ts_;
};

// ---- the tables -----------------------------------------------------------------------------

// What a command does when its line runs; false with `error` stops the file as malformed.
using Action = std::function<bool(ScriptRunner&, std::string& error)>;

struct CommandRow {
    std::string_view word;   // "ads.fill"
    std::string_view usage;  // "ads.fill FORMAT on|off"
    // Reads the words after the command word (throwing Malformed) into the action.
    std::function<Action(const Args&)> parse;
};

struct QueryRow {
    std::string_view word;   // "events.count"
    std::string_view usage;  // "events.count \"NAME\""
    std::size_t words = 0;   // argument words after the query word (0 or 1)
    std::function<QueryRead(const Args&)> parse;
};

// A row from a parse function (Args -> A) and a run function (ScriptRunner&, const A&, error):
// the parsed arguments are kept in the action.
template <class Parse, class Run>
CommandRow command(std::string_view word, std::string_view usage, Parse parse, Run run) {
    return {word, usage, [parse, run](const Args& a) -> Action {
                return [v = parse(a), run](ScriptRunner& r, std::string& err) { return run(r, v, err); };
            }};
}
// A query row with a parse function (Args -> A) and a read function
// (ScriptRunner&, const A&, Value& out, error).
template <class Parse, class Read>
QueryRow query(std::string_view word, std::string_view usage, std::size_t words, Parse parse, Read read) {
    return {word, usage, words, [parse, read](const Args& a) -> QueryRead {
                return [v = parse(a), read](ScriptRunner& r, Value& out, std::string& err) {
                    return read(r, v, out, err);
                };
            }};
}
// A query row without arguments.
template <class Read>
QueryRow query(std::string_view word, Read read) {
    return {word, word, 0, [read](const Args&) -> QueryRead {
                return [read](ScriptRunner& r, Value& out, std::string& err) { return read(r, out, err); };
            }};
}

// Adds a file's rows to the tables; a word registered twice stops the program at start-up. Returns
// true (for the registration macros).
bool addCommands(std::span<const CommandRow> rows);
bool addQueries(std::span<const QueryRow> rows);
const CommandRow* findCommand(std::string_view word);
std::vector<const CommandRow*> commandRows();  // in word order (documentation, tests)

#define CANOPY_SCRIPT_CONCAT2(a, b) a##b
#define CANOPY_SCRIPT_CONCAT(a, b) CANOPY_SCRIPT_CONCAT2(a, b)
// At namespace scope in the subsystem's file: CANOPY_SCRIPT_COMMANDS(kRows) with a static array.
#define CANOPY_SCRIPT_COMMANDS(rows)                                                           \
    [[maybe_unused]] static const bool CANOPY_SCRIPT_CONCAT(canopyScriptCommands_, __LINE__) = \
        ::canopy::script::addCommands(rows)
#define CANOPY_SCRIPT_QUERIES(rows)                                                           \
    [[maybe_unused]] static const bool CANOPY_SCRIPT_CONCAT(canopyScriptQueries_, __LINE__) = \
        ::canopy::script::addQueries(rows)

// ---- scripts --------------------------------------------------------------------------------

struct Command {
    int line = 0;      // 1-based
    std::string text;  // the line as written, without its comment and surrounding blanks
    std::string word;  // the command word ("expect", "ads.fill", ...)
    Action run;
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
