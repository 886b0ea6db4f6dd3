/*
 * Tests the scenario script parser from whole scripts down to single values. Complete lines go
 * through parseScript, which yields commands or one error carrying file, line and reason. Smaller
 * pieces go through Words, which splits a line and hands its tokens to the argument readers, or
 * straight to parseTarget. Most tests are tables that pair script text with the structure or
 * message expected of it, and the small builder functions spell those structures out. Commands are
 * only parsed here, never run.
 */
#include "app/script/script_parser.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sdk/ads_sdk.hpp"

namespace canopy::script {
namespace {

// Leaves the kind, index and filter at their defaults, so a comparison with it also shows that the
// parser set none of them.
Target type(std::string name, std::vector<std::string> path = {}) {
    Target t;
    t.name = std::move(name);
    t.fieldPath = std::move(path);
    return t;
}
// The index is the number after '#': "GameManager#12.a.b" is expected as nth("GameManager", 12,
// {"a", "b"}).
Target nth(std::string name, int index, std::vector<std::string> path = {}) {
    Target t = type(std::move(name), std::move(path));
    t.index = index;
    return t;
}
// The filter value is kept as text even when it looks like a number, so "A[id=-3].x" expects the
// string "-3".
Target filtered(std::string name, std::string field, std::string value, std::vector<std::string> path = {}) {
    Target t = type(std::move(name), std::move(path));
    t.filterField = std::move(field);
    t.filterValue = std::move(value);
    return t;
}
// The path is one string, slashes included, and not a list of names. An empty component means that
// the text had no ":Type" part.
Target object(std::string path, std::string component = {}, std::vector<std::string> fields = {}) {
    Target t;
    t.kind = Target::Kind::ObjectPath;
    t.name = std::move(path);
    t.componentName = std::move(component);
    t.fieldPath = std::move(fields);
    return t;
}
// A duration has one amount for seconds and one for frames; the amount that its unit does not use
// is zero, so that equality holds against a parsed one.
Duration secs(double s) { return Duration{Duration::Unit::Seconds, s, 0}; }
Duration frames(long long n) { return Duration{Duration::Unit::Frames, 0, n}; }
// No tolerance is nullopt and not 0, which keeps "== 0.5" distinct from a check with a tolerance
// written out.
Check check(Lhs lhs, CompareOp op, Literal v, std::optional<double> tol = std::nullopt) {
    return Check{std::move(lhs), op, Rhs{std::move(v), tol}};
}
// The last member, the function that reads the query, stays empty here because it has no value to
// compare; the test of checks looks at it separately.
Query query(std::string word, std::string arg = {}) { return Query{std::move(word), std::move(arg), {}}; }

// For one line without a line break; the file name only matters in error text.
ParseResult parseOne(const std::string& line) { return parseScript(line, "t.scn"); }

// The words of a line and the argument readers over them.
struct Words {
    // Holds the tokens that args() reads from, so keep the Words object alive while its Args is in
    // use.
    std::vector<Token> ts;
    explicit Words(std::string_view line) : ts(splitWords(line)) {}
    Args args() const { return Args("usage", ts); }
};
// The temporary Words lives until the end of the full expression, so its tokens are still there
// while check() reads them, and the result comes back by value.
Check checkOf(const std::string& words) { return Words(words).args().check(); }
Literal valueOf(const std::string& words) { return Words(words).args().value(); }

TEST(ScriptParser, GoodLinesParseWithTheirTextAndWord) {
    // Among the plain forms are some edge cases: a quoted settings key, zero frames, app.packages
    // with no package at all, and a quoted "within" used as the compared value just before the
    // real within clause.
    const std::string lines[] = {
        "seed 42",
        "build.dev on",
        "build.dev off",
        "prefs.clear",
        "prefs.set PlayerAge int 12",
        "prefs.set bg float 0.25",
        "prefs.set currentSkin string \"skin 2\"",
        "prefs.set \"odd key\" string bare",
        "prefs.delete levelStatus0",
        "clock.set \"2024-02-29 23:59:58\"",
        "clock.set 2026-01-01 00:00:00",
        "clock.advance 2h",
        "scene.load 2",
        "scene.load MainMenu",
        "scene.load \"3\"",
        "frames 0",
        "frames 120",
        "wait 2.5",
        "set GameManager.tutorial true",
        "set Plank[name=\"Plank 1\"].object.position 1 2.5 -3",
        "set @Canvas/HUD/Bar:Image.color 1 0 0 0.5",
        "set GameManager.player none",
        "call GameManager selectLevel 0",
        "call @Canvas/Menu:MenuManager SetSkin \"gold\" 1.5 false",
        "call GameManager setGameStart",
        "click @Canvas/HUD/Pause",
        "click @\"Canvas/Some Panel/Btn\"",
        "click @Canvas/HUD/Pause:Button",
        "place Player at @Spawns/River",
        "place @Gorilla at 1 0 -2.5",
        "input.axis 0 -1",
        "input.press drumming",
        "input.release stick",
        "ads.fill rewardedInterstitial off",
        "ads.fill all on",
        "ads.outcome rewarded closed",
        "ads.latency 30f",
        "review.fail launch",
        "app.packages \"com.example.social\" other.pkg",
        "app.packages",
        "screenshot \"shots/menu.png\"",
        "expect prefs.keys contains \"bg\"",
        "await @Canvas/Win.active == true within 5s",
        "await GameManager.deathCause.text == \"within\" within 1.5m",
        "await time.frame > 10 ~1 within 20f",
    };
    // The stored text equals the line because these lines have no indent and no comment to strip.
    // For a line without a space, such as "prefs.clear", find returns npos and substr then takes
    // the whole line as the word.
    for (const auto& line : lines) {
        SCOPED_TRACE(line);
        const ParseResult r = parseOne(line);
        ASSERT_FALSE(r.error) << r.error->describe();
        ASSERT_EQ(r.commands.size(), 1u);
        EXPECT_TRUE(r.commands[0].run);
        EXPECT_EQ(r.commands[0].text, line);
        EXPECT_EQ(r.commands[0].word, line.substr(0, line.find(' ')));
    }
}

// Reads the words as a value on its own, with no command in front of them.
TEST(ScriptParser, ValuesReadAsLiterals) {
    using namespace std::string_literals;
    struct Case {
        std::string words;
        Literal expected;
    };
    const Case cases[] = {
        {"true", true},
        {"30", 30LL},
        {"-1.5", -1.5},
        {"1e3", 1000.0},
        {"1 2.5 -3", Vec3{1, 2.5f, -3}},
        {"1 0 0 0.5", Rgba{1, 0, 0, 0.5f}},
        {"river", Word{"river"}},
        {"\"a \\\"b\\\" \\\\ c\"", "a \"b\" \\ c"s},
        {"none", None{}},
    };
    for (const auto& c : cases) EXPECT_TRUE(valueOf(c.words) == c.expected) << c.words;
}

// Compares the whole check at once, so a wrong side, operator, value type or tolerance fails its
// row.
TEST(ScriptParser, ChecksReadTheirSidesOperatorAndTolerance) {
    using namespace std::string_literals;
    struct Case {
        std::string words;
        Check expected;
    };
    // A left side is either a target with a field path or a query with at most one argument. A
    // list index stays text in the path, as "2" does in gorillaSkinTexture.2.active. The tolerance
    // may touch its '~' or follow after a space, and prefs.float takes its key quoted or bare
    // alike.
    const Case cases[] = {
        {"GameManager.FailedPanel.active == true",
         check(type("GameManager", {"FailedPanel", "active"}), CompareOp::Eq, true)},
        {"GameManager.gorillaSkinTexture.2.active != false",
         check(type("GameManager", {"gorillaSkinTexture", "2", "active"}), CompareOp::Ne, false)},
        {"@Canvas/HUD/Health:Image.fillAmount == 0.5 ~0.01",
         check(object("Canvas/HUD/Health", "Image", {"fillAmount"}), CompareOp::Eq, 0.5, 0.01)},
        {"Player.position == 1 2 3 ~ 0.5",
         check(type("Player", {"position"}), CompareOp::Eq, Vec3{1, 2, 3}, 0.5)},
        {"GameManager.tiger == none", check(type("GameManager", {"tiger"}), CompareOp::Eq, None{})},
        {"prefs.int PlayerAge >= 13", check(query("prefs.int", "PlayerAge"), CompareOp::Ge, 13LL)},
        {"prefs.float \"bg\" < 0.5", check(query("prefs.float", "bg"), CompareOp::Lt, 0.5)},
        {"prefs.string currentSkin == \"skin1\"",
         check(query("prefs.string", "currentSkin"), CompareOp::Eq, "skin1"s)},
        {"prefs.has Sound == false", check(query("prefs.has", "Sound"), CompareOp::Eq, false)},
        {"prefs.keys contains \"bg\"", check(query("prefs.keys"), CompareOp::Contains, "bg"s)},
        {"events !contains \"level_failed\"",
         check(query("events"), CompareOp::NotContains, "level_failed"s)},
        {"events.count \"level_start\" == 2",
         check(query("events.count", "level_start"), CompareOp::Eq, 2LL)},
        {"log contains \"error\"", check(query("log"), CompareOp::Contains, "error"s)},
        {"audio contains click", check(query("audio"), CompareOp::Contains, Word{"click"})},
        {"urls == none", check(query("urls"), CompareOp::Eq, None{})},
        {"ads.requests contains \"banner x\"",
         check(query("ads.requests"), CompareOp::Contains, "banner x"s)},
        {"ads.request appOpen contains \"npa=1\"",
         check(query("ads.request", "appOpen"), CompareOp::Contains, "npa=1"s)},
        {"ads.requests.count interstitial > 0",
         check(query("ads.requests.count", "interstitial"), CompareOp::Gt, 0LL)},
        {"ads.showing == none", check(query("ads.showing"), CompareOp::Eq, None{})},
        {"result == 3", check(query("result"), CompareOp::Eq, 3LL)},
        {"scene.index == 2", check(query("scene.index"), CompareOp::Eq, 2LL)},
        {"scene.name == \"Gameplay\"", check(query("scene.name"), CompareOp::Eq, "Gameplay"s)},
        {"time.scale == 0", check(query("time.scale"), CompareOp::Eq, 0LL)},
        {"time.frame <= 1e3", check(query("time.frame"), CompareOp::Le, 1000.0)},
        {"quit == true", check(query("quit"), CompareOp::Eq, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        const Check got = checkOf(c.words);
        EXPECT_TRUE(got == c.expected);
        // Target sides give null here and are skipped. The expected query has an empty reader, so
        // equality cannot tell whether the parsed one was bound to a function.
        if (auto* q = std::get_if<Query>(&got.lhs)) {
            EXPECT_TRUE(q->read) << "a query reads when its line runs";
        }
    }
}

TEST(ScriptParser, Durations) {
    struct Case {
        const char* word;
        Duration expected;
    };
    // A bare number means seconds, and h, m and s scale to seconds: 0.25h is 0.25 * 3600 = 900.
    // Frames are a unit of their own, so "0f" and "0" are expected as different durations.
    const Case cases[] = {
        {"2.5", secs(2.5)}, {"2.5s", secs(2.5)},  {"0", secs(0)},    {"30f", frames(30)},
        {"0f", frames(0)},  {"2h", secs(7200)},   {"5m", secs(300)}, {".5s", secs(0.5)},
        {"1e1", secs(10)},  {"0.25h", secs(900)},
    };
    // The argument of duration() is the index of the word to read; each case has a single word, so
    // it is 0.
    for (const auto& c : cases) EXPECT_TRUE(Words(c.word).args().duration(0) == c.expected) << c.word;
}

TEST(ScriptParser, TargetForms) {
    struct Case {
        const char* text;
        Target expected;
    };
    // Quotes keep special characters literal: the ']' in "x]y" does not close the filter, and the
    // '.' in "Canvas/A.B/C" does not start a field. In an unquoted path the first '.' does start
    // one. After an object path "#2" belongs to the name, unlike after a type name, where it is an
    // index.
    const Case cases[] = {
        {"soundManger", type("soundManger")},
        {"GameManager#0", nth("GameManager", 0)},
        {"GameManager#12.a.b", nth("GameManager", 12, {"a", "b"})},
        {"A[name=Plank1]", filtered("A", "name", "Plank1")},
        {"A[id=-3].x", filtered("A", "id", "-3", {"x"})},
        {"A[name=\"x]y\"].child.0.name", filtered("A", "name", "x]y", {"child", "0", "name"})},
        {"@Root", object("Root")},
        {"@Canvas/HUD/Pause.activeInHierarchy", object("Canvas/HUD/Pause", "", {"activeInHierarchy"})},
        {"@Level/Plank (1)#2", object("Level/Plank (1)#2")},
        {"@\"Canvas/A.B/C\":Text.text", object("Canvas/A.B/C", "Text", {"text"})},
        {"Animator.bool.\"Is Running\"", type("Animator", {"bool", "Is Running"})},
    };
    for (const auto& c : cases) {
        std::string err;
        auto t = parseTarget(c.text, err);
        // Stops the test before the empty optional is dereferenced below, and prints the reason
        // that parseTarget gave.
        ASSERT_TRUE(t) << c.text << ": " << err;
        EXPECT_TRUE(*t == c.expected) << c.text;
    }
}

// Each malformed line must be reported with its place and a reason that a script writer can act
// on.
TEST(ScriptParser, BadLinesNameFileLineAndReason) {
    struct Case {
        const char* line;
        const char* reason;
    };
    // Each reason is a fragment of the message. Some rows sit just past a limit: 3000000000 is
    // above the largest 32-bit int, 2147483647, and 1e39 is above the largest float, about 3.4e38.
    // 2025-02-29 fails because 2025 is no leap year, while the good lines accept the same day in
    // 2024.
    const Case cases[] = {
        {"jump 3", "unknown command 'jump'"},
        {"\"seed\" 1", "unknown command"},
        {"seed", "wrong number of arguments (0 given; usage: seed N)"},
        {"seed 1 2", "usage: seed N"},
        {"seed x", "bad seed 'x'"},
        {"build.dev yes", "expected on or off, got 'yes'"},
        {"prefs.clear now", "usage: prefs.clear"},
        {"prefs.set k long 1", "unknown settings type 'long'"},
        {"prefs.set k int 1.5", "bad int value '1.5'"},
        {"prefs.set k int 3000000000", "out of range"},
        {"prefs.set k float abc", "bad float value 'abc'"},
        {"prefs.set k float 1e39", "out of range"},
        {"prefs.set k string", "usage: prefs.set KEY int|float|string VALUE"},
        {"clock.set \"2026-13-01 00:00:00\"", "month out of range"},
        {"clock.set \"2025-02-29 00:00:00\"", "day out of range"},
        {"clock.set \"2026-01-01 24:00:00\"", "time out of range"},
        {"clock.set \"2026-1-1 0:0:0\"", "expected \"YYYY-MM-DD HH:MM:SS\""},
        {"clock.advance -1s", "negative"},
        {"frames -1", "negative"},
        {"frames 1.5", "bad frame count '1.5'"},
        {"wait 2x", "bad duration '2x'"},
        {"wait 2.5f", "frames must be a whole number"},
        {"wait 1ms", "bad duration '1ms'"},
        {"wait", "usage: wait DURATION"},
        {"set GameManager true", "set needs a field"},
        {"set GameManager.x", "usage: set TARGET.FIELD VALUE"},
        {"set GameManager.x hello world", "expected one value, got 2 words"},
        {"set GameManager.x 1 2 x", "'x' is not a number"},
        {"set GameManager.x a/b", "bad value 'a/b'"},
        {"set GameManager. 1", "empty field name after '.'"},
        {"set GameManager..x 1", "empty field name after '.'"},
        {"set GameManager.2x 1", "neither a name nor a list index"},
        {"set 9Lives.x 1", "expected a type name or @path"},
        {"set GameManager#.x 1", "expected a number after '#'"},
        {"set GameManager#-1.x 1", "expected a number after '#'"},
        {"set GameManager#99999999999.x 1", "too large"},
        {"set A[name].x 1", "expected '=' after '[name'"},
        {"set A[=b].x 1", "expected a field name after '['"},
        {"set A[name=].x 1", "empty value"},
        {"set A[name=b.x 1", "missing ']'"},
        {"set A-B.x 1", "unexpected '-'"},
        {"set @.x 1", "missing object path after '@'"},
        {"set @Canvas//Btn.x 1", "empty name in object path"},
        {"set @Canvas/Btn:.x 1", "expected a component type name after ':'"},
        {"set \"GameManager.x\" 1", "not quoted text"},
        {"set \"GameManager\".x 1", "expected a type name or @path"},
        {"call GameManager", "usage: call TARGET OPERATION [ARG ...]"},
        {"call GameManager \"op\"", "bad operation name"},
        {"call GameManager op a/b", "bad value 'a/b'"},
        {"click GameManager", "click takes an object path"},
        {"click @Canvas/Btn.active", "click takes an object path"},
        {"place Player to 1 2 3", "expected 'at'"},
        {"place Player at 1 2", "usage: place TARGET at TARGET | place TARGET at x y z"},
        {"place Player at 1 2 q", "bad z 'q'"},
        {"input.axis 1", "usage: input.axis X Y"},
        {"input.press jump",
         "unknown control 'jump' (expected run, attack, drumming, action, pick, drop or stick)"},
        {"input.release Run", "unknown control 'Run'"},
        {"ads.fill video on", "unknown ad format 'video'"},
        {"ads.fill banner maybe", "expected on or off"},
        {"ads.outcome rewarded skipped", "unknown ad outcome 'skipped' (expected earned, closed or failed)"},
        {"ads.latency soon", "bad duration 'soon'"},
        {"review.fail always", "unknown review step 'always'"},
        {"app.packages \"\"", "empty package id"},
        {"screenshot shot.jpg", "must be a .png file name"},
        {"screenshot", "usage: screenshot \"FILE.png\""},
        {"expect", "missing left-hand side"},
        {"expect GameManager.x", "missing comparison operator"},
        {"expect GameManager.x =~ 1", "unknown operator '=~'"},
        {"expect GameManager.x ==", "missing value"},
        {"expect GameManager.x == \"a\" ~0.1", "applies to numbers and vectors only"},
        {"expect GameManager.x == 1 ~", "missing tolerance"},
        {"expect GameManager.x == 1 ~-1", "bad tolerance"},
        {"expect prefs.int", "prefs.int needs an argument (usage: prefs.int KEY)"},
        {"expect prefs.bool k == 1", "unknown query 'prefs.bool'"},
        {"expect scene.id == 1", "unknown query 'scene.id'"},
        {"expect result.x == 1", "unknown query 'result.x'"},
        {"expect ads.request all == none", "needs one ad format, not all"},
        {"expect ads.request video == none", "unknown ad format 'video'"},
        {"expect \"x\" == 1", "bad left-hand side"},
        {"await quit == true", "await needs 'within DURATION'"},
        {"await quit == true within", "expected one duration after 'within'"},
        {"await quit == true within 1 2", "expected one duration after 'within'"},
        {"await quit == true within later", "bad duration 'later'"},
        {"set GameManager.x \"open", "unterminated quoted text"},
        {"set GameManager.x \"a\\nb\"", "unknown escape '\\n'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The bad line is always the third, after a command and a comment, so the expected line
        // number 3 proves that comment lines are counted. The command after it shows that parsing
        // stops at the error.
        const ParseResult r =
            parseScript(std::string("frames 1\n# set up\n") + c.line + "\nframes 2\n", "dir/bad.scn");
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->file, "dir/bad.scn");
        EXPECT_EQ(r.error->line, 3);
        const std::string text = r.error->describe();
        // rfind with position 0 can only match at the start, so this checks that the message opens
        // with file and line.
        EXPECT_EQ(text.rfind("dir/bad.scn:3: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        ASSERT_EQ(r.commands.size(), 1u);  // the commands before the malformed line, none after
        EXPECT_EQ(r.commands[0].line, 1);
    }
}

TEST(ScriptParser, CommentsQuotesAndLayout) {
    // Mixes a UTF-8 byte order mark, CRLF and LF endings, an empty line, indents by spaces and by
    // a tab, and a last line without a line break. A '#' starts a comment only where a word could
    // start, so neither GameManager#1 nor a '#' inside quotes is cut.
    const std::string src =
        "\xEF\xBB\xBF# a scenario\r\n"
        "\r\n"
        "   seed 7   # reseed\r\n"
        "\texpect GameManager.deathCause.text == \"a # b\"#not a comment: part of the word\n"
        "expect GameManager#1.x contains \"say \\\"hi\\\"\" # trailing\n"
        "#frames 1\n"
        "click @\"Canvas/Pause Panel/Resume\"";
    const ParseResult r = parseScript(src, "s.scn");
    ASSERT_TRUE(r.error);  // line 4: the quoted text runs into "#not", making one bad word
    EXPECT_EQ(r.error->line, 4);

    // The same script without the text glued to the closing quote, which lets all of it parse.
    const std::string good =
        "\xEF\xBB\xBF# a scenario\r\n"
        "\r\n"
        "   seed 7   # reseed\r\n"
        "\texpect GameManager.deathCause.text == \"a # b\"\n"
        "expect GameManager#1.x contains \"say \\\"hi\\\"\" # trailing\n"
        "#frames 1\n"
        "click @\"Canvas/Pause Panel/Resume\"";
    const ParseResult g = parseScript(good, "s.scn");
    ASSERT_FALSE(g.error) << g.error->describe();
    ASSERT_EQ(g.commands.size(), 4u);
    EXPECT_EQ(g.commands[0].line, 3);
    // The indent, the blanks before the comment, the comment itself and the carriage return are
    // all gone from the stored text.
    EXPECT_EQ(g.commands[0].text, "seed 7");
    EXPECT_EQ(g.commands[1].line, 4);
    EXPECT_EQ(g.commands[1].text, "expect GameManager.deathCause.text == \"a # b\"");
    // The stored text is split again, and from(1) skips the command word so that the check starts
    // at its left side. The '#' inside the quotes must come through as part of the value.
    EXPECT_TRUE(Words(g.commands[1].text).args().from(1).check().rhs.value == Literal(std::string("a # b")));
    // The stored text keeps the quotes and backslashes as written; only the value read from it
    // below is unescaped, to say "hi".
    EXPECT_EQ(g.commands[2].text, "expect GameManager#1.x contains \"say \\\"hi\\\"\"");
    const Check e = Words(g.commands[2].text).args().from(1).check();
    EXPECT_TRUE(e.lhs == Lhs(nth("GameManager", 1, {"x"})));
    EXPECT_TRUE(e.rhs.value == Literal(std::string("say \"hi\"")));
    EXPECT_EQ(g.commands[3].line, 7);
    // Word 0 is the command, so the target is word 1. The quotes go, and the space in the object
    // name stays.
    EXPECT_TRUE(Words(g.commands[3].text).args().target(1) == object("Canvas/Pause Panel/Resume"));
}

TEST(ScriptParser, EmptyAndCommentOnlyScripts) {
    // A script with nothing to do is valid, whether it is empty, blank or only comments, and gives
    // no commands rather than an error.
    for (const char* src : {"", "\n\n", "# only a comment\n   # another\n", "\t \r\n"}) {
        const ParseResult r = parseScript(src, "e.scn");
        EXPECT_TRUE(r.ok());
        EXPECT_TRUE(r.commands.empty());
    }
}

TEST(ScriptParser, EveryAdFormatOfTheSdkAndEveryOperatorIsAWord) {
    // Walks the SDK's own formats instead of a list kept here, so a format added to the SDK fails
    // this test until scripts accept its name both as a fill target and as a query argument. The
    // cast needs the formats to be numbered from 0 without gaps.
    for (std::size_t i = 0; i < sdk::kAdFormatCount; ++i) {
        const std::string word(sdk::formatName(static_cast<sdk::AdFormat>(i)));
        EXPECT_TRUE(parseOne("ads.fill " + word + " on").ok()) << word;
        EXPECT_TRUE(parseOne("expect ads.request " + word + " == none").ok()) << word;
    }
    // This list is kept by hand, so a new operator has to be added to it. Each one goes to text
    // and back through the parser. Even "quit < true" parses, which shows that the parser does not
    // judge whether an operator suits the value.
    for (auto op : {CompareOp::Eq, CompareOp::Ne, CompareOp::Lt, CompareOp::Le, CompareOp::Gt, CompareOp::Ge,
                    CompareOp::Contains, CompareOp::NotContains})
        EXPECT_EQ(checkOf("quit " + std::string(toString(op)) + " true").op, op);
}

// Checks the command table itself, without parsing any script.
TEST(ScriptParser, EveryCommandRowHasItsWordAndUsage) {
    std::vector<std::string> words;
    for (const CommandRow* row : commandRows()) {
        // Copied into strings so that the search below compares text and not pointers.
        words.emplace_back(row->word);
        // Argument errors quote the usage text, so it has to begin with the command it describes.
        EXPECT_TRUE(row->usage.starts_with(row->word)) << row->word << ": " << row->usage;
        EXPECT_TRUE(row->parse) << row->word;
    }
    // The loop above sees only rows that are present, so it would pass on an empty table; these
    // samples make sure that the commands are really listed.
    for (const char* w : {"seed", "set", "expect", "await", "ads.fill", "input.press", "prefs.set"})
        EXPECT_NE(std::find(words.begin(), words.end(), w), words.end()) << w;
}

}  // namespace
}  // namespace canopy::script
