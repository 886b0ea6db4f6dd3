#include "app/script/script_parser.hpp"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <span>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "platform/text.hpp"

namespace canopy::script {

namespace {

// A malformed line; caught per line and turned into a ParseError.
struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] void fail(const std::string& message) { throw Malformed(message); }

// ---- names ----------------------------------------------------------------------------------

template <class E>
struct Name {
    std::string_view text;
    E value;
};

constexpr Name<AdFormat> kAdFormats[] = {
    {"banner", AdFormat::Banner},     {"interstitial", AdFormat::Interstitial},
    {"rewarded", AdFormat::Rewarded}, {"rewardedInterstitial", AdFormat::RewardedInterstitial},
    {"appOpen", AdFormat::AppOpen},   {"all", AdFormat::All}};
constexpr Name<AdOutcome> kAdOutcomes[] = {
    {"earned", AdOutcome::Earned}, {"closed", AdOutcome::Closed}, {"failed", AdOutcome::Failed}};
constexpr Name<ReviewFailure> kReviewFailures[] = {
    {"none", ReviewFailure::None}, {"request", ReviewFailure::Request}, {"launch", ReviewFailure::Launch}};
constexpr Name<Control> kControls[] = {{"run", Control::Run},           {"attack", Control::Attack},
                                       {"drumming", Control::Drumming}, {"action", Control::Action},
                                       {"pick", Control::Pick},         {"drop", Control::Drop},
                                       {"stick", Control::Stick}};
constexpr Name<CompareOp> kOps[] = {{"==", CompareOp::Eq},
                                    {"!=", CompareOp::Ne},
                                    {"<", CompareOp::Lt},
                                    {"<=", CompareOp::Le},
                                    {">", CompareOp::Gt},
                                    {">=", CompareOp::Ge},
                                    {"contains", CompareOp::Contains},
                                    {"!contains", CompareOp::NotContains}};

template <class E, std::size_t N>
std::string_view nameOf(const Name<E> (&table)[N], E value) {
    for (const auto& n : table)
        if (n.value == value) return n.text;
    return "?";
}

template <class E, std::size_t N>
std::string choices(const Name<E> (&table)[N]) {
    std::string out;
    for (std::size_t i = 0; i < N; ++i) {
        if (i) out += i + 1 == N ? " or " : ", ";
        out += table[i].text;
    }
    return out;
}

// ---- words ----------------------------------------------------------------------------------

struct Token {
    std::string_view raw;  // as written, quotes included
    bool quoted = false;   // the whole word is one quoted text
    std::string text;      // quoted: the text without quotes and escapes; otherwise raw
};

bool isIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isIdent(std::string_view s) {
    return !s.empty() && isIdentStart(s[0]) && std::all_of(s.begin(), s.end(), isIdentChar);
}
bool isDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads the quoted text that opens at s[open]; returns the index after the closing quote.
std::size_t scanQuoted(std::string_view s, std::size_t open, std::string* out) {
    for (std::size_t i = open + 1; i < s.size(); ++i) {
        if (s[i] == '"') return i + 1;
        if (s[i] == '\\') {
            if (i + 1 >= s.size()) break;
            char e = s[++i];
            if (e != '"' && e != '\\')
                fail(fmt::format("unknown escape '\\{}' in quoted text (only \\\" and \\\\ are allowed)", e));
            if (out) *out += e;
        } else if (out) {
            *out += s[i];
        }
    }
    fail("unterminated quoted text (missing closing \")");
}

// Splits a line into words. commandEnd receives the end of the text before any comment.
std::vector<Token> tokenize(std::string_view line, std::size_t& commandEnd) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    commandEnd = 0;
    while (true) {
        while (i < line.size() && isBlank(line[i])) ++i;
        if (i >= line.size() || line[i] == '#') break;
        const std::size_t begin = i;
        while (i < line.size() && !isBlank(line[i]))
            i = line[i] == '"' ? scanQuoted(line, i, nullptr) : i + 1;
        Token t;
        t.raw = line.substr(begin, i - begin);
        if (t.raw.front() == '"' && scanQuoted(t.raw, 0, nullptr) == t.raw.size()) {
            t.quoted = true;
            scanQuoted(t.raw, 0, &t.text);
        } else {
            t.text = std::string(t.raw);
        }
        tokens.push_back(std::move(t));
        commandEnd = i;
    }
    return tokens;
}

// A word for messages: quoted text as written, a bare word in single quotes.
std::string show(const Token& t) { return t.quoted ? std::string(t.raw) : "'" + std::string(t.raw) + "'"; }

// ---- targets --------------------------------------------------------------------------------

class TargetReader {
  public:
    explicit TargetReader(std::string_view s) : s_(s) {}

    Target read() {
        Target t;
        if (s_.empty()) bad("empty target");
        if (s_[0] == '@') {
            t.kind = Target::Kind::ObjectPath;
            ++i_;
            if (i_ < s_.size() && s_[i_] == '"') {
                i_ = scanQuoted(s_, i_, &t.name);
            } else {
                const std::size_t b = i_;
                while (i_ < s_.size() && s_[i_] != '.' && s_[i_] != ':' && s_[i_] != '"') ++i_;
                t.name = std::string(s_.substr(b, i_ - b));
            }
            if (t.name.empty()) bad("missing object path after '@'");
            if (t.name.front() == '/' || t.name.back() == '/' || t.name.find("//") != std::string::npos)
                bad("empty name in object path");
            if (peek(':')) {
                ++i_;
                t.componentName = ident();
                if (t.componentName.empty()) bad("expected a component type name after ':'");
            }
        } else {
            t.name = ident();
            if (t.name.empty()) bad("expected a type name or @path");
            if (peek('#')) {
                ++i_;
                const std::size_t b = i_;
                while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
                auto n = parseInt(s_.substr(b, i_ - b));
                if (i_ == b) bad("expected a number after '#'");
                if (!n || *n > INT_MAX) bad("index after '#' is too large");
                t.index = static_cast<int>(*n);
            } else if (peek('[')) {
                ++i_;
                t.filterField = ident();
                if (t.filterField.empty()) bad("expected a field name after '['");
                if (!peek('=')) bad("expected '=' after '[" + t.filterField + "'");
                ++i_;
                if (peek('"')) {
                    i_ = scanQuoted(s_, i_, &t.filterValue);
                } else {
                    const std::size_t b = i_;
                    while (i_ < s_.size() && s_[i_] != ']' && s_[i_] != '"' && s_[i_] != '[') ++i_;
                    t.filterValue = std::string(s_.substr(b, i_ - b));
                    if (t.filterValue.empty()) bad("empty value in [" + t.filterField + "=...]");
                }
                if (!peek(']')) bad("missing ']'");
                ++i_;
            }
        }
        while (i_ < s_.size()) {
            if (!peek('.')) bad(fmt::format("unexpected '{}'", s_[i_]));
            ++i_;
            std::string seg;
            if (peek('"')) {
                i_ = scanQuoted(s_, i_, &seg);
            } else {
                const std::size_t b = i_;
                while (i_ < s_.size() && isIdentChar(s_[i_])) ++i_;
                seg = std::string(s_.substr(b, i_ - b));
                if (!seg.empty() && !isIdent(seg) && !isDigits(seg))
                    bad("field '" + seg + "' is neither a name nor a list index");
            }
            if (seg.empty()) bad("empty field name after '.'");
            t.fieldPath.push_back(std::move(seg));
        }
        return t;
    }

  private:
    bool peek(char c) const { return i_ < s_.size() && s_[i_] == c; }
    std::string ident() {
        const std::size_t b = i_;
        if (i_ < s_.size() && isIdentStart(s_[i_]))
            while (i_ < s_.size() && isIdentChar(s_[i_])) ++i_;
        return std::string(s_.substr(b, i_ - b));
    }
    [[noreturn]] void bad(const std::string& why) const { fail(fmt::format("bad target '{}': {}", s_, why)); }

    std::string_view s_;
    std::size_t i_ = 0;
};

Target target(const Token& t) {
    if (t.quoted)
        fail(fmt::format("bad target {}: a target is a type name or @path, not quoted text", show(t)));
    return TargetReader(t.raw).read();
}

// ---- values ---------------------------------------------------------------------------------

// A bare word as a keyword or name; quoted text is taken as the name it spells.
std::string name(const Token& t, std::string_view what) {
    if (!t.quoted && t.raw.find('"') != std::string_view::npos)
        fail(fmt::format("bad {} {}: quote the whole word", what, show(t)));
    if (t.text.empty()) fail(fmt::format("empty {}", what));
    return t.text;
}

template <class E, std::size_t N>
E keyword(const Token& t, const Name<E> (&table)[N], std::string_view what) {
    for (const auto& n : table)
        if (!t.quoted && n.text == t.raw) return n.value;
    fail(fmt::format("unknown {} {} (expected {})", what, show(t), choices(table)));
}

bool onOff(const Token& t) {
    if (!t.quoted && t.raw == "on") return true;
    if (!t.quoted && t.raw == "off") return false;
    fail(fmt::format("expected on or off, got {}", show(t)));
}

long long integer(const Token& t, std::string_view what) {
    auto v = t.quoted ? std::nullopt : parseInt(t.raw);
    if (!v) fail(fmt::format("bad {} {} (expected a whole number)", what, show(t)));
    return *v;
}

float number32(const Token& t, std::string_view what) {
    auto v = t.quoted ? std::nullopt : parseFloat(t.raw);
    if (!v) fail(fmt::format("bad {} {} (expected a number)", what, show(t)));
    if (std::fabs(*v) > FLT_MAX) fail(fmt::format("{} {} is out of range", what, show(t)));
    return static_cast<float>(*v);
}

Duration duration(const Token& t) {
    const std::string_view s = t.raw;
    auto bad = [&](std::string_view why) -> Duration {
        fail(fmt::format("bad duration {} ({}; write 2.5 or 2.5s, 30f, 5m, 2h)", show(t), why));
    };
    if (t.quoted || s.empty()) return bad("not a number");
    const char unit = s.back();
    const bool suffixed = unit == 's' || unit == 'f' || unit == 'm' || unit == 'h';
    const std::string_view digits = suffixed ? s.substr(0, s.size() - 1) : s;
    Duration d;
    if (unit == 'f') {
        auto n = parseInt(digits);
        if (!n) return bad("frames must be a whole number");
        if (*n < 0) return bad("negative");
        d.unit = Duration::Unit::Frames;
        d.frames = *n;
        return d;
    }
    auto v = parseFloat(digits);
    if (!v) return bad("not a number");
    if (*v < 0) return bad("negative");
    d.seconds = *v * (unit == 'h' ? 3600.0 : unit == 'm' ? 60.0 : 1.0);
    return d;
}

const char* kValueForms = "true, false, none, a number, \"text\", a name or a vector x y z";

Literal scalar(const Token& t) {
    if (t.quoted) return t.text;
    const std::string_view s = t.raw;
    if (s == "true") return true;
    if (s == "false") return false;
    if (s == "none") return None{};
    if (auto i = parseInt(s)) return *i;
    if (auto d = parseFloat(s)) return *d;
    if (isIdent(s)) return Word{std::string(s)};
    fail(fmt::format("bad value {} (expected {})", show(t), kValueForms));
}

// One value, or three numbers (a vector), or four (a colour).
Literal value(std::span<const Token> ts) {
    if (ts.empty()) fail(fmt::format("missing value (expected {})", kValueForms));
    if (ts.size() == 1) return scalar(ts[0]);
    if (ts.size() == 3 || ts.size() == 4) {
        float c[4] = {};
        for (std::size_t i = 0; i < ts.size(); ++i) {
            if (ts[i].quoted || !parseFloat(ts[i].raw))
                fail(fmt::format(
                    "bad value: {} words given, but {} is not a number (quote text that has blanks)",
                    ts.size(), show(ts[i])));
            c[i] = number32(ts[i], "vector component");
        }
        if (ts.size() == 3) return Vec3{c[0], c[1], c[2]};
        return Rgba{c[0], c[1], c[2], c[3]};
    }
    fail(fmt::format("expected one value, got {} words (quote text that has blanks; a vector is x y z)",
                     ts.size()));
}

DateTime dateTime(std::string_view s) {
    auto bad = [&](std::string_view why) -> DateTime {
        fail(fmt::format("bad date and time \"{}\" ({}; expected \"YYYY-MM-DD HH:MM:SS\")", s, why));
    };
    // Fixed layout: digits everywhere except the separators.
    constexpr std::string_view layout = "dddd-dd-dd dd:dd:dd";
    if (s.size() != layout.size()) return bad("wrong length");
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool digit = s[i] >= '0' && s[i] <= '9';
        if (layout[i] == 'd' ? !digit : s[i] != layout[i]) return bad("wrong layout");
    }
    auto num = [&](std::size_t at, std::size_t len) {
        return static_cast<int>(*parseInt(s.substr(at, len)));
    };
    DateTime d{num(0, 4), num(5, 2), num(8, 2), num(11, 2), num(14, 2), num(17, 2)};
    if (d.month < 1 || d.month > 12) return bad("month out of range");
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int days = kDays[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
    if (d.day < 1 || d.day > days) return bad("day out of range");
    if (d.hour > 23 || d.minute > 59 || d.second > 59) return bad("time out of range");
    return d;
}

// ---- comparisons ----------------------------------------------------------------------------

enum class QueryArg { None, Key, Format };
struct QueryForm {
    std::string_view text;
    QueryKind kind;
    QueryArg arg;
};
constexpr QueryForm kQueries[] = {
    {"prefs.int", QueryKind::PrefsInt, QueryArg::Key},
    {"prefs.float", QueryKind::PrefsFloat, QueryArg::Key},
    {"prefs.string", QueryKind::PrefsString, QueryArg::Key},
    {"prefs.has", QueryKind::PrefsHas, QueryArg::Key},
    {"prefs.keys", QueryKind::PrefsKeys, QueryArg::None},
    {"events", QueryKind::Events, QueryArg::None},
    {"events.count", QueryKind::EventsCount, QueryArg::Key},
    {"log", QueryKind::Log, QueryArg::None},
    {"audio", QueryKind::Audio, QueryArg::None},
    {"urls", QueryKind::Urls, QueryArg::None},
    {"ads.requests", QueryKind::AdsRequests, QueryArg::None},
    {"ads.request", QueryKind::AdsRequest, QueryArg::Format},
    {"ads.requests.count", QueryKind::AdsRequestsCount, QueryArg::Format},
    {"ads.showing", QueryKind::AdsShowing, QueryArg::None},
    {"result", QueryKind::Result, QueryArg::None},
    {"scene.index", QueryKind::SceneIndex, QueryArg::None},
    {"scene.name", QueryKind::SceneName, QueryArg::None},
    {"time.scale", QueryKind::TimeScale, QueryArg::None},
    {"time.frame", QueryKind::TimeFrame, QueryArg::None},
    {"quit", QueryKind::Quit, QueryArg::None},
};
// First words that belong to the queries above; a field path never starts with them.
constexpr std::string_view kQueryHeads[] = {"prefs", "events", "log",   "audio", "urls",
                                            "ads",   "result", "scene", "time",  "quit"};

// Reads the left-hand side from the front of ts; returns how many words it took.
std::size_t lhs(std::span<const Token> ts, Lhs& out) {
    if (ts.empty()) fail("missing left-hand side");
    const Token& t = ts[0];
    if (t.quoted) fail(fmt::format("bad left-hand side {}: expected a field path or a query", show(t)));
    for (const auto& q : kQueries) {
        if (q.text != t.raw) continue;
        Query query{q.kind, {}, AdFormat::All};
        if (q.arg == QueryArg::None) {
            out = query;
            return 1;
        }
        if (ts.size() < 2)
            fail(fmt::format("{} needs {}", q.text, q.arg == QueryArg::Key ? "a name" : "an ad format"));
        if (q.arg == QueryArg::Key) {
            query.key = name(ts[1], "name");
        } else {
            query.format = keyword(ts[1], kAdFormats, "ad format");
            if (query.format == AdFormat::All) fail(fmt::format("{} needs one ad format, not all", q.text));
        }
        out = query;
        return 2;
    }
    const std::string_view head = t.raw.substr(0, t.raw.find_first_of(".#["));
    if (std::find(std::begin(kQueryHeads), std::end(kQueryHeads), head) != std::end(kQueryHeads))
        fail(fmt::format("unknown query {}", show(t)));
    out = target(t);
    return 1;
}

Check check(std::span<const Token> ts) {
    Check c;
    const std::size_t n = lhs(ts, c.lhs);
    if (ts.size() <= n) fail("missing comparison operator (==, !=, <, <=, >, >=, contains, !contains)");
    c.op = keyword(ts[n], kOps, "operator");
    auto rhs = ts.subspan(n + 1);
    // `~TOL` or `~ TOL` after the value.
    if (!rhs.empty() && !rhs.back().quoted && rhs.back().raw.starts_with('~')) {
        std::string_view tol = rhs.back().raw.substr(1);
        rhs = rhs.first(rhs.size() - 1);
        if (tol.empty()) fail("missing tolerance after '~'");
        auto v = parseFloat(tol);
        if (!v || *v < 0) fail(fmt::format("bad tolerance '~{}' (expected a number >= 0)", tol));
        c.rhs.tolerance = *v;
    } else if (rhs.size() >= 2 && !rhs[rhs.size() - 2].quoted && rhs[rhs.size() - 2].raw == "~") {
        auto v = rhs.back().quoted ? std::nullopt : parseFloat(rhs.back().raw);
        if (!v || *v < 0) fail(fmt::format("bad tolerance {} (expected a number >= 0)", show(rhs.back())));
        c.rhs.tolerance = *v;
        rhs = rhs.first(rhs.size() - 2);
    }
    c.rhs.value = value(rhs);
    if (c.rhs.tolerance && !std::holds_alternative<long long>(c.rhs.value) &&
        !std::holds_alternative<double>(c.rhs.value) && !std::holds_alternative<Vec3>(c.rhs.value) &&
        !std::holds_alternative<Rgba>(c.rhs.value))
        fail("a tolerance '~' applies to numbers and vectors only");
    return c;
}

// ---- commands -------------------------------------------------------------------------------

struct Args {
    std::string_view usage;
    std::span<const Token> ts;

    std::size_t size() const { return ts.size(); }
    const Token& operator[](std::size_t i) const { return ts[i]; }
    void count(std::size_t n) const {
        if (ts.size() != n) wrong();
    }
    void atLeast(std::size_t n) const {
        if (ts.size() < n) wrong();
    }
    [[noreturn]] void wrong() const {
        fail(fmt::format("wrong number of arguments ({} given; usage: {})", ts.size(), usage));
    }
};

using Handler = CommandArgs (*)(const Args&);

struct CommandForm {
    std::string_view word;
    std::string_view usage;
    Handler parse;
};

const CommandForm kCommands[] = {
    {"seed", "seed N",
     [](const Args& a) -> CommandArgs {
         a.count(1);
         return cmd::Seed{integer(a[0], "seed")};
     }},
    {"build.dev", "build.dev on|off",
     [](const Args& a) -> CommandArgs {
         a.count(1);
         return cmd::BuildDev{onOff(a[0])};
     }},
    {"prefs.clear", "prefs.clear",
     [](const Args& a) -> CommandArgs {
         a.count(0);
         return cmd::PrefsClear{};
     }},
    {"prefs.set", "prefs.set KEY int|float|string VALUE",
     [](const Args& a) -> CommandArgs {
         a.count(3);
         cmd::PrefsSet p{name(a[0], "key"), {}};
         const Token& type = a[1];
         if (!type.quoted && type.raw == "int") {
             const long long v = integer(a[2], "int value");
             if (v < INT_MIN || v > INT_MAX) fail(fmt::format("int value {} is out of range", show(a[2])));
             p.value = static_cast<int>(v);
         } else if (!type.quoted && type.raw == "float") {
             p.value = number32(a[2], "float value");
         } else if (!type.quoted && type.raw == "string") {
             if (!a[2].quoted && a[2].raw.find('"') != std::string_view::npos)
                 fail(fmt::format("bad string value {}: quote the whole word", show(a[2])));
             p.value = a[2].text;
         } else {
             fail(fmt::format("unknown settings type {} (expected int, float or string)", show(type)));
         }
         return p;
     }},
    {"prefs.delete", "prefs.delete KEY",
     [](const Args& a) -> CommandArgs {
         a.count(1);
         return cmd::PrefsDelete{name(a[0], "key")};
     }},
    {"clock.set", "clock.set \"YYYY-MM-DD HH:MM:SS\"",
     [](const Args& a) -> CommandArgs {
         if (a.size() == 2 && !a[0].quoted && !a[1].quoted)
             return cmd::ClockSet{dateTime(std::string(a[0].raw) + " " + std::string(a[1].raw))};
         a.count(1);
         return cmd::ClockSet{dateTime(a[0].text)};
     }},
    {"clock.advance", "clock.advance DURATION",
     [](const Args& a) -> CommandArgs {
         a.count(1);
         return cmd::ClockAdvance{duration(a[0])};
     }},
    {"scene.load", "scene.load INDEX|NAME",
     [](const Args& a) -> CommandArgs {
         a.count(1);
         cmd::SceneLoad s;
         if (!a[0].quoted && isDigits(a[0].raw)) {
             auto i = parseInt(a[0].raw);
             if (!i || *i > INT_MAX) fail(fmt::format("scene index {} is out of range", show(a[0])));
             s.index = static_cast<int>(*i);
         } else {
             s.name = name(a[0], "scene name");
         }
         return s;
     }},
    {"frames", "frames N",
     [](const Args& a) -> CommandArgs {
         a.count(1);
         const long long n = integer(a[0], "frame count");
         if (n < 0) fail(fmt::format("frame count {} is negative", show(a[0])));
         return cmd::Frames{n};
     }},
    {"wait", "wait DURATION",
     [](const Args& a) -> CommandArgs {
         a.count(1);
         return cmd::Wait{duration(a[0])};
     }},
    {"set", "set TARGET.FIELD VALUE",
     [](const Args& a) -> CommandArgs {
         a.atLeast(2);
         cmd::Set s{target(a[0]), {}};
         if (s.target.fieldPath.empty())
             fail(fmt::format("set needs a field: {} has no '.FIELD' (usage: {})", show(a[0]), a.usage));
         s.value = value(a.ts.subspan(1));
         return s;
     }},
    {"call", "call TARGET OPERATION [ARG ...]",
     [](const Args& a) -> CommandArgs {
         a.atLeast(2);
         cmd::Call c{target(a[0]), {}, {}};
         if (a[1].quoted || !isIdent(a[1].raw)) fail(fmt::format("bad operation name {}", show(a[1])));
         c.operation = a[1].text;
         for (const Token& t : a.ts.subspan(2)) c.args.push_back(scalar(t));
         return c;
     }},
    {"click", "click @PATH",
     [](const Args& a) -> CommandArgs {
         a.count(1);
         cmd::Click c{target(a[0])};
         if (c.target.kind != Target::Kind::ObjectPath || !c.target.fieldPath.empty())
             fail(fmt::format("click takes an object path like @Canvas/HUD/Pause, got {}", show(a[0])));
         return c;
     }},
    {"place", "place TARGET at TARGET | place TARGET at x y z",
     [](const Args& a) -> CommandArgs {
         if (a.size() != 3 && a.size() != 5) a.wrong();
         if (a[1].quoted || a[1].raw != "at")
             fail(fmt::format("expected 'at' after the target, got {}", show(a[1])));
         cmd::Place p{target(a[0]), {}};
         if (a.size() == 3)
             p.destination = target(a[2]);
         else
             p.destination = Vec3{number32(a[2], "x"), number32(a[3], "y"), number32(a[4], "z")};
         return p;
     }},
    {"input.axis", "input.axis X Y",
     [](const Args& a) -> CommandArgs {
         a.count(2);
         return cmd::InputAxis{number32(a[0], "X"), number32(a[1], "Y")};
     }},
    {"input.press", "input.press NAME",
     [](const Args& a) -> CommandArgs {
         a.count(1);
         return cmd::InputButton{keyword(a[0], kControls, "control"), true};
     }},
    {"input.release", "input.release NAME",
     [](const Args& a) -> CommandArgs {
         a.count(1);
         return cmd::InputButton{keyword(a[0], kControls, "control"), false};
     }},
    {"ads.fill", "ads.fill FORMAT on|off",
     [](const Args& a) -> CommandArgs {
         a.count(2);
         return cmd::AdsFill{keyword(a[0], kAdFormats, "ad format"), onOff(a[1])};
     }},
    {"ads.outcome", "ads.outcome FORMAT earned|closed|failed",
     [](const Args& a) -> CommandArgs {
         a.count(2);
         return cmd::AdsOutcome{keyword(a[0], kAdFormats, "ad format"),
                                keyword(a[1], kAdOutcomes, "ad outcome")};
     }},
    {"ads.latency", "ads.latency DURATION",
     [](const Args& a) -> CommandArgs {
         a.count(1);
         return cmd::AdsLatency{duration(a[0])};
     }},
    {"review.fail", "review.fail none|request|launch",
     [](const Args& a) -> CommandArgs {
         a.count(1);
         return cmd::ReviewFail{keyword(a[0], kReviewFailures, "review step")};
     }},
    {"app.packages", "app.packages \"ID\" ...",
     [](const Args& a) -> CommandArgs {
         cmd::AppPackages p;
         for (const Token& t : a.ts) p.ids.push_back(name(t, "package id"));
         return p;
     }},
    {"screenshot", "screenshot \"FILE.png\"",
     [](const Args& a) -> CommandArgs {
         a.count(1);
         cmd::Screenshot s{name(a[0], "file name")};
         std::string ext = s.file.size() > 4 ? s.file.substr(s.file.size() - 4) : "";
         for (char& c : ext)
             if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
         if (ext != ".png") fail(fmt::format("screenshot file {} must be a .png file name", show(a[0])));
         return s;
     }},
    {"expect", "expect LHS OP RHS", [](const Args& a) -> CommandArgs { return cmd::Expect{check(a.ts)}; }},
    {"await", "await LHS OP RHS within DURATION",
     [](const Args& a) -> CommandArgs {
         auto it = std::find_if(a.ts.rbegin(), a.ts.rend(),
                                [](const Token& t) { return !t.quoted && t.raw == "within"; });
         if (it == a.ts.rend()) fail("await needs 'within DURATION' at the end");
         const std::size_t at = static_cast<std::size_t>(a.ts.rend() - it) - 1;
         if (at + 2 != a.size()) fail("expected one duration after 'within'");
         return cmd::Await{check(a.ts.first(at)), duration(a[at + 1])};
     }},
};

std::optional<Command> parseLine(std::string_view line) {
    std::size_t end = 0;
    std::vector<Token> tokens = tokenize(line, end);
    if (tokens.empty()) return std::nullopt;
    const Token& word = tokens[0];
    const auto form = std::find_if(std::begin(kCommands), std::end(kCommands),
                                   [&](const CommandForm& f) { return !word.quoted && f.word == word.raw; });
    if (form == std::end(kCommands)) fail(fmt::format("unknown command {}", show(word)));
    Command c;
    std::size_t begin = 0;
    while (isBlank(line[begin])) ++begin;
    c.text = std::string(line.substr(begin, end - begin));
    c.word = std::string(form->word);
    c.args = form->parse(Args{form->usage, std::span<const Token>(tokens).subspan(1)});
    return c;
}

}  // namespace

std::string_view toString(AdFormat f) { return nameOf(kAdFormats, f); }
std::string_view toString(AdOutcome o) { return nameOf(kAdOutcomes, o); }
std::string_view toString(ReviewFailure r) { return nameOf(kReviewFailures, r); }
std::string_view toString(Control c) { return nameOf(kControls, c); }
std::string_view toString(CompareOp op) { return nameOf(kOps, op); }

std::string ParseError::describe() const { return fmt::format("{}:{}: {}", file, line, message); }

ParseResult parseScript(std::string_view source, std::string_view fileName) {
    ParseResult result;
    if (source.starts_with("\xEF\xBB\xBF")) source.remove_prefix(3);
    int lineNo = 0;
    while (!source.empty()) {
        const std::size_t nl = source.find('\n');
        std::string_view line = source.substr(0, nl);
        source = nl == std::string_view::npos ? std::string_view() : source.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        ++lineNo;
        try {
            if (auto c = parseLine(line)) {
                c->line = lineNo;
                result.commands.push_back(std::move(*c));
            }
        } catch (const Malformed& e) {
            result.error = ParseError{std::string(fileName), lineNo, e.what()};
            break;
        }
    }
    return result;
}

std::optional<Target> parseTarget(std::string_view text, std::string& error) {
    try {
        return TargetReader(text).read();
    } catch (const Malformed& e) {
        error = e.what();
        return std::nullopt;
    }
}

}  // namespace canopy::script
