/*
 * Turns scenario text into commands that can be run later, and keeps the tables of command and
 * query rows that give words their meaning. parseScript cuts the text into lines; parseLine splits
 * a line into tokens, finds the row of the first word and lets it read the rest through Args. Bad
 * input is thrown as Malformed by way of fail, and parseScript and parseTarget turn that into an
 * error result. Tokens, Args and TargetReader view the text without owning it, so it must outlive
 * them. Rows have to be registered before a script that uses them is parsed.
 */
#include "app/script/script_parser.hpp"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "platform/text.hpp"

namespace canopy::script {

void fail(const std::string& message) { throw Malformed(message); }

std::string show(const Token& t) { return t.quoted ? std::string(t.raw) : "'" + std::string(t.raw) + "'"; }

namespace {

// ---- names ----------------------------------------------------------------------------------

constexpr std::pair<std::string_view, CompareOp> kOps[] = {{"==", CompareOp::Eq},
                                                           {"!=", CompareOp::Ne},
                                                           {"<", CompareOp::Lt},
                                                           {"<=", CompareOp::Le},
                                                           {">", CompareOp::Gt},
                                                           {">=", CompareOp::Ge},
                                                           {"contains", CompareOp::Contains},
                                                           {"!contains", CompareOp::NotContains}};
// The operators check() accepts, in the order its error message lists them. A new operator belongs
// here and in kOps: without the kOps entry toString gives "?" and the written word never matches.
constexpr CompareOp kOpValues[] = {CompareOp::Eq, CompareOp::Ne, CompareOp::Lt,       CompareOp::Le,
                                   CompareOp::Gt, CompareOp::Ge, CompareOp::Contains, CompareOp::NotContains};

// ---- words ----------------------------------------------------------------------------------

bool isIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// False for empty text. Besides list indices, duration() uses it to tell a number that is too
// large from one that is malformed.
bool isDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads the quoted text that opens at s[open]; returns the index after the closing quote.
std::size_t scanQuoted(std::string_view s, std::size_t open, std::string* out) {
    // With a null out this only finds the end of the text, which lets tokenize measure a word
    // before it is known whether the text is needed.
    for (std::size_t i = open + 1; i < s.size(); ++i) {
        if (s[i] == '"') return i + 1;
        if (s[i] == '\\') {
            // A backslash as the last character has nothing to escape, so it ends in the
            // unterminated error below.
            if (i + 1 >= s.size()) break;
            // Stepping onto the escaped character here keeps \" from being taken for the closing
            // quote.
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
        // A quote anywhere in a word makes the scan jump past its closing quote, so blanks inside
        // do not split the word: @"A B":Text is one token.
        while (i < line.size() && !isBlank(line[i]))
            i = line[i] == '"' ? scanQuoted(line, i, nullptr) : i + 1;
        Token t;
        t.raw = line.substr(begin, i - begin);
        // An opening quote is not enough: for "a"b the scan stops at 3 while the word has 4
        // characters, so it counts as a mixed word.
        if (t.raw.front() == '"' && scanQuoted(t.raw, 0, nullptr) == t.raw.size()) {
            t.quoted = true;
            scanQuoted(t.raw, 0, &t.text);
        } else {
            // A mixed word keeps its quotes and escapes in text; TargetReader takes them apart
            // from raw.
            t.text = std::string(t.raw);
        }
        tokens.push_back(std::move(t));
        // Moved only after a whole word, so trailing blanks and the comment stay outside: for `foo
        // 1  # x` it ends at 5.
        commandEnd = i;
    }
    return tokens;
}

// ---- targets --------------------------------------------------------------------------------

class TargetReader {
  public:
    explicit TargetReader(std::string_view s) : s_(s) {}

    // Reads from left to right: the head, its optional selector, then dotted segments up to the
    // end of the text. The position is never reset, so a reader serves for one call.
    Target read() {
        Target t;
        if (s_.empty()) bad("empty target");
        if (s_[0] == '@') {
            t.kind = Target::Kind::ObjectPath;
            ++i_;
            if (i_ < s_.size() && s_[i_] == '"') {
                i_ = scanQuoted(s_, i_, &t.name);
            } else {
                // A bare path stops at '.', ':' or a quote, so an object whose name contains one
                // of these needs the quoted form.
                const std::size_t b = i_;
                while (i_ < s_.size() && s_[i_] != '.' && s_[i_] != ':' && s_[i_] != '"') ++i_;
                t.name = std::string(s_.substr(b, i_ - b));
            }
            if (t.name.empty()) bad("missing object path after '@'");
            // Rejects paths such as /Canvas, Canvas/ and Canvas//HUD. front() and back() rely on
            // the empty check above.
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
                // Tested before n, so that `Type#` is told a number is missing, not that it is too
                // large.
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
                    // Only the bare form needs some text; [field=""] takes the branch above and
                    // leaves filterValue empty with filterField set.
                    if (t.filterValue.empty()) bad("empty value in [" + t.filterField + "=...]");
                }
                if (!peek(']')) bad("missing ']'");
                ++i_;
            }
        }
        // Whatever is left must be segments that start with '.', so a second selector, as in
        // Type[a=b]#1, fails here.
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
                // `.items.2` gives "items" and "2", while `.2x` is rejected. A quoted segment
                // skips this test and may hold any text that is not empty.
                if (!seg.empty() && !isIdentifier(seg) && !isDigits(seg))
                    bad("field '" + seg + "' is neither a name nor a list index");
            }
            if (seg.empty()) bad("empty field name after '.'");
            t.fieldPath.push_back(std::move(seg));
        }
        return t;
    }

  private:
    // False at the end of the text, so callers need no bounds check of their own.
    bool peek(char c) const { return i_ < s_.size() && s_[i_] == c; }
    // Returns empty text and does not move when no name starts here; each caller turns that into
    // its own message.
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

const char* kValueForms = "true, false, none, a number, \"text\", a name or a vector x y z";

// ---- the tables -----------------------------------------------------------------------------

struct Tables {
    // Keys and values both point into the registered arrays, so those must live as long as the
    // program.
    std::map<std::string_view, const CommandRow*> commands;
    std::map<std::string_view, const QueryRow*> queries;
    std::vector<std::string_view> queryHeads;  // first words of queries: a field path never starts so
};
// Created on first use, because rows are registered from static initialisers in several files and
// C++ does not fix the order between files.
Tables& tables() {
    static Tables t;
    return t;
}

[[noreturn]] void duplicate(std::string_view what, std::string_view word) {
    // A string_view need not end in a null character, hence the explicit length for the word.
    std::fprintf(stderr, "canopy: the scenario %s '%.*s' is registered twice\n", std::string(what).c_str(),
                 static_cast<int>(word.size()), word.data());
    std::abort();
}

// Reads the left-hand side from the front of a; returns how many words it took.
std::size_t lhs(const Args& a, Lhs& out) {
    if (a.size() == 0) fail("missing left-hand side");
    const Token& t = a[0];
    if (t.quoted) fail(fmt::format("bad left-hand side {}: expected a field path or a query", show(t)));
    const Tables& tb = tables();
    // Queries are looked up first and by the whole word, so a query wins over a target spelled the
    // same way.
    if (auto it = tb.queries.find(t.raw); it != tb.queries.end()) {
        const QueryRow& row = *it->second;
        // Extra words are not an error here: they are the operator and value that check() reads
        // next. `prefs.int coins == 5` returns 2, the index of ==.
        if (a.size() < 1 + row.words)
            fail(fmt::format("{} needs an argument (usage: {})", row.word, row.usage));
        const Args args = a.from(1).first(row.words);
        out = Query{std::string(row.word), row.words ? args[0].text : std::string(), row.parse(args)};
        return 1 + row.words;
    }
    // Catches misspelt queries: `prefs.foo` has the head `prefs`, which registered queries use, so
    // it is reported now instead of passing as a field path. In turn, a type named like a query
    // head cannot be the left-hand side.
    const std::string_view head = t.raw.substr(0, t.raw.find_first_of(".#["));
    if (std::find(tb.queryHeads.begin(), tb.queryHeads.end(), head) != tb.queryHeads.end())
        fail(fmt::format("unknown query {}", show(t)));
    out = a.target(0);
    return 1;
}

// Gives nullopt for a blank or comment-only line and throws Malformed for a bad one.
std::optional<Command> parseLine(std::string_view line) {
    std::size_t end = 0;
    std::vector<Token> tokens = tokenize(line, end);
    if (tokens.empty()) return std::nullopt;
    const Token& word = tokens[0];
    const CommandRow* row = word.quoted ? nullptr : findCommand(word.raw);
    if (!row) fail(fmt::format("unknown command {}", show(word)));
    Command c;
    // The loop needs no bounds check: there is at least one token, so a character that is not
    // blank exists.
    std::size_t begin = 0;
    while (isBlank(line[begin])) ++begin;
    c.text = std::string(line.substr(begin, end - begin));
    c.word = std::string(row->word);
    // Arguments are read now, so mistakes in them surface before anything runs; only the returned
    // action waits for the runner.
    c.run = row->parse(Args(row->usage, std::span<const Token>(tokens).subspan(1)));
    return c;
}

}  // namespace

// ---- argument readers -----------------------------------------------------------------------

bool isIdentifier(std::string_view s) {
    return !s.empty() && isIdentStart(s[0]) && std::all_of(s.begin(), s.end(), isIdentChar);
}

std::vector<Token> splitWords(std::string_view line) {
    std::size_t end = 0;
    return tokenize(line, end);
}

void Args::wrong() const {
    fail(fmt::format("wrong number of arguments ({} given; usage: {})", ts_.size(), usage_));
}

// Like the other indexed readers, this does not check i against the number of words; callers have
// to use count or atLeast first.
bool Args::onOff(std::size_t i) const {
    const Token& t = ts_[i];
    if (!t.quoted && t.raw == "on") return true;
    if (!t.quoted && t.raw == "off") return false;
    fail(fmt::format("expected on or off, got {}", show(t)));
}

long long Args::integer(std::size_t i, std::string_view what) const {
    const Token& t = ts_[i];
    // Quoting makes a word text, so "5" in quotes is refused as a number.
    auto v = t.quoted ? std::nullopt : parseInt(t.raw);
    if (!v) fail(fmt::format("bad {} {} (expected a whole number)", what, show(t)));
    return *v;
}

long long Args::integer(std::size_t i, std::string_view what, long long lo, long long hi) const {
    const long long v = integer(i, what);
    if (v < lo || v > hi) fail(fmt::format("{} {} is out of range ({} to {})", what, show(ts_[i]), lo, hi));
    return v;
}

float Args::number32(std::size_t i, std::string_view what) const {
    const Token& t = ts_[i];
    auto v = t.quoted ? std::nullopt : parseFloat(t.raw);
    if (!v) fail(fmt::format("bad {} {} (expected a number)", what, show(t)));
    // Tested before the cast: 1e39 is beyond the largest float, about 3.4e38, and converting it
    // would be undefined behaviour.
    if (std::fabs(*v) > FLT_MAX) fail(fmt::format("{} {} is out of range", what, show(t)));
    return static_cast<float>(*v);
}

Duration Args::duration(std::size_t i) const {
    const Token& t = ts_[i];
    const std::string_view s = t.raw;
    auto bad = [&](std::string_view why) -> Duration {
        fail(fmt::format("bad duration {} ({}; write 2.5 or 2.5s, 30f, 5m, 2h)", show(t), why));
    };
    if (t.quoted || s.empty()) return bad("not a number");
    const char unit = s.back();
    // Without a suffix the whole word is the number and counts as seconds.
    const bool suffixed = unit == 's' || unit == 'f' || unit == 'm' || unit == 'h';
    const std::string_view digits = suffixed ? s.substr(0, s.size() - 1) : s;
    Duration d;
    const std::string tooLong =
        fmt::format("too long: at most {} frames, about {:.4g} s", kMaxFrames, double(kMaxFrames) / 60);
    if (unit == 'f') {
        auto n = parseInt(digits);
        // parseInt gives nothing in both cases, so the digits decide the message: 2.5f must be
        // whole, while twenty nines followed by f is too long.
        if (!n) return bad(isDigits(digits) ? tooLong : "frames must be a whole number");
        if (*n < 0) return bad("negative");
        if (*n > kMaxFrames) return bad(tooLong);
        d.unit = Duration::Unit::Frames;
        d.frames = *n;
        return d;
    }
    auto v = parseFloat(digits);
    if (!v) return bad("not a number");
    if (*v < 0) return bad("negative");
    // 5m becomes 5 * 60 = 300 seconds, which the limit below counts as 18000 frames. Because that
    // test is a negated <=, NaN fails it as well.
    d.seconds = *v * (unit == 'h' ? 3600.0 : unit == 'm' ? 60.0 : 1.0);
    // Compared in frames, the unit a run counts in; a product that overflows to infinity fails too.
    if (!(d.seconds * 60 <= double(kMaxFrames))) return bad(tooLong);
    return d;
}

std::string Args::name(std::size_t i, std::string_view what) const {
    const Token& t = ts_[i];
    if (!t.quoted && t.raw.find('"') != std::string_view::npos)
        fail(fmt::format("bad {} {}: quote the whole word", what, show(t)));
    // Reached by "" in quotes, which is a valid token but no name.
    if (t.text.empty()) fail(fmt::format("empty {}", what));
    return t.text;
}

Target Args::target(std::size_t i) const {
    const Token& t = ts_[i];
    // Only a word quoted as a whole is refused; @"A B":Text is a mixed word and passes.
    if (t.quoted)
        fail(fmt::format("bad target {}: a target is a type name or @path, not quoted text", show(t)));
    return TargetReader(t.raw).read();
}

Literal Args::scalar(std::size_t i) const {
    const Token& t = ts_[i];
    // Comes first so that quoted "true" or "5" stays text.
    if (t.quoted) return t.text;
    const std::string_view s = t.raw;
    if (s == "true") return true;
    if (s == "false") return false;
    if (s == "none") return None{};
    // The order matters: true, false and none would also pass as identifiers, and 5 would also
    // read as a float. So 5 gives a long long and 5.0 a double.
    if (auto n = parseInt(s)) return *n;
    if (auto d = parseFloat(s)) return *d;
    if (isIdentifier(s)) return Word{std::string(s)};
    fail(fmt::format("bad value {} (expected {})", show(t), kValueForms));
}

Literal Args::value() const {
    if (ts_.empty()) fail(fmt::format("missing value (expected {})", kValueForms));
    if (ts_.size() == 1) return scalar(0);
    if (ts_.size() == 3 || ts_.size() == 4) {
        float c[4] = {};
        for (std::size_t i = 0; i < ts_.size(); ++i) {
            // Tested ahead of number32 so that three words of unquoted text get the hint about
            // quoting; number32 then adds the range check.
            if (ts_[i].quoted || !parseFloat(ts_[i].raw))
                fail(fmt::format(
                    "bad value: {} words given, but {} is not a number (quote text that has blanks)",
                    ts_.size(), show(ts_[i])));
            c[i] = number32(i, "vector component");
        }
        if (ts_.size() == 3) return Vec3{c[0], c[1], c[2]};
        return Rgba{c[0], c[1], c[2], c[3]};
    }
    fail(fmt::format("expected one value, got {} words (quote text that has blanks; a vector is x y z)",
                     ts_.size()));
}

DateTime Args::dateTime(std::string_view s) {
    auto bad = [&](std::string_view why) -> DateTime {
        fail(fmt::format("bad date and time \"{}\" ({}; expected \"YYYY-MM-DD HH:MM:SS\")", s, why));
    };
    // Fixed layout: digits everywhere except the separators.
    constexpr std::string_view layout = "dddd-dd-dd dd:dd:dd";
    // Equal lengths let the loop below index both strings with one i.
    if (s.size() != layout.size()) return bad("wrong length");
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool digit = s[i] >= '0' && s[i] <= '9';
        if (layout[i] == 'd' ? !digit : s[i] != layout[i]) return bad("wrong layout");
    }
    // Dereferences the result unchecked, which relies on the layout loop having proved that these
    // positions hold digits.
    auto num = [&](std::size_t at, std::size_t len) {
        return static_cast<int>(*parseInt(s.substr(at, len)));
    };
    DateTime d{num(0, 4), num(5, 2), num(8, 2), num(11, 2), num(14, 2), num(17, 2)};
    // Has to precede the day check, which uses month - 1 as an index into kDays.
    if (d.month < 1 || d.month > 12) return bad("month out of range");
    // 2000 is a leap year and 1900 is not; February 2024 gets 28 + 1 = 29 days.
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int days = kDays[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
    if (d.day < 1 || d.day > days) return bad("day out of range");
    // Upper bounds are enough, as fields made of digits cannot be negative. A leap second, 60, is
    // rejected.
    if (d.hour > 23 || d.minute > 59 || d.second > 59) return bad("time out of range");
    return d;
}

Check Args::check() const {
    Check c;
    // n is the number of words the left-hand side took, and so the index of the operator.
    const std::size_t n = lhs(*this, c.lhs);
    if (ts_.size() <= n) fail("missing comparison operator (==, !=, <, <=, >, >=, contains, !contains)");
    c.op = keyword(n, "operator", kOpValues, toString);
    auto rhs = ts_.subspan(n + 1);
    // `~TOL` or `~ TOL` after the value.
    if (!rhs.empty() && !rhs.back().quoted && rhs.back().raw.starts_with('~')) {
        std::string_view tol = rhs.back().raw.substr(1);
        rhs = rhs.first(rhs.size() - 1);
        // A '~' as the very last word also lands here, with nothing after it.
        if (tol.empty()) fail("missing tolerance after '~'");
        auto v = parseFloat(tol);
        if (!v || *v < 0) fail(fmt::format("bad tolerance '~{}' (expected a number >= 0)", tol));
        c.rhs.tolerance = *v;
    } else if (rhs.size() >= 2 && !rhs[rhs.size() - 2].quoted && rhs[rhs.size() - 2].raw == "~") {
        // The detached form: in `5 ~ 0.5` the last word is the tolerance, and both it and the '~'
        // are dropped from rhs.
        auto v = rhs.back().quoted ? std::nullopt : parseFloat(rhs.back().raw);
        if (!v || *v < 0) fail(fmt::format("bad tolerance {} (expected a number >= 0)", show(rhs.back())));
        c.rhs.tolerance = *v;
        rhs = rhs.first(rhs.size() - 2);
    }
    // The tolerance has to be gone by now, because value() goes by the word count: `1 2 3 ~0.1`
    // must arrive as three words to be a vector.
    c.rhs.value = Args(usage_, rhs).value();
    if (c.rhs.tolerance && !std::holds_alternative<long long>(c.rhs.value) &&
        !std::holds_alternative<double>(c.rhs.value) && !std::holds_alternative<Vec3>(c.rhs.value) &&
        !std::holds_alternative<Rgba>(c.rhs.value))
        fail("a tolerance '~' applies to numbers and vectors only");
    return c;
}

std::string_view toString(CompareOp op) {
    for (const auto& [text, value] : kOps)
        if (value == op) return text;
    return "?";
}

// ---- the tables -----------------------------------------------------------------------------

bool addCommands(std::span<const CommandRow> rows) {
    // The loop variable must stay a reference, since the table stores its address; the address of
    // a copy would dangle.
    for (const CommandRow& row : rows)
        if (!tables().commands.emplace(row.word, &row).second) duplicate("command", row.word);
    return true;
}

bool addQueries(std::span<const QueryRow> rows) {
    Tables& t = tables();
    for (const QueryRow& row : rows) {
        if (!t.queries.emplace(row.word, &row).second) duplicate("query", row.word);
        // "prefs.int" gives the head "prefs"; a word without a dot is its own head. Each head is
        // stored once for the check in lhs().
        const std::string_view head = row.word.substr(0, row.word.find('.'));
        if (std::find(t.queryHeads.begin(), t.queryHeads.end(), head) == t.queryHeads.end())
            t.queryHeads.push_back(head);
    }
    return true;
}

const CommandRow* findCommand(std::string_view word) {
    auto it = tables().commands.find(word);
    return it == tables().commands.end() ? nullptr : it->second;
}

std::vector<const CommandRow*> commandRows() {
    std::vector<const CommandRow*> out;
    for (const auto& [word, row] : tables().commands) out.push_back(row);
    return out;
}

// ---- scripts --------------------------------------------------------------------------------

std::string ParseError::describe() const { return fmt::format("{}:{}: {}", file, line, message); }

ParseResult parseScript(std::string_view source, std::string_view fileName) {
    ParseResult result;
    // Left in place, the mark would become part of the first word and make its command unknown.
    if (source.starts_with("\xEF\xBB\xBF")) source.remove_prefix(3);
    int lineNo = 0;
    while (!source.empty()) {
        const std::size_t nl = source.find('\n');
        std::string_view line = source.substr(0, nl);
        // Advances before the line is parsed. The last line may lack a newline, and a final
        // newline adds no extra empty line.
        source = nl == std::string_view::npos ? std::string_view() : source.substr(nl + 1);
        // '\r' is not a blank to tokenize, so it would otherwise stick to the last word.
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Blank and comment lines count too, which keeps reported numbers in step with the file.
        ++lineNo;
        try {
            if (auto c = parseLine(line)) {
                c->line = lineNo;
                result.commands.push_back(std::move(*c));
            }
        } catch (const Malformed& e) {
            // Only Malformed becomes a result; any other exception leaves parseScript.
            result.error = ParseError{std::string(fileName), lineNo, e.what()};
            break;
        }
    }
    return result;
}

std::optional<Target> parseTarget(std::string_view text, std::string& error) {
    try {
        // The whole text has to be one target, with no blanks trimmed. On success error is left as
        // it was.
        return TargetReader(text).read();
    } catch (const Malformed& e) {
        error = e.what();
        return std::nullopt;
    }
}

}  // namespace canopy::script
