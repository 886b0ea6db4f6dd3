#include "app/script/script_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace canopy::script {
namespace {

Target type(std::string name, std::vector<std::string> path = {}) {
    Target t;
    t.name = std::move(name);
    t.fieldPath = std::move(path);
    return t;
}
Target nth(std::string name, int index, std::vector<std::string> path = {}) {
    Target t = type(std::move(name), std::move(path));
    t.index = index;
    return t;
}
Target filtered(std::string name, std::string field, std::string value, std::vector<std::string> path = {}) {
    Target t = type(std::move(name), std::move(path));
    t.filterField = std::move(field);
    t.filterValue = std::move(value);
    return t;
}
Target object(std::string path, std::string component = {}, std::vector<std::string> fields = {}) {
    Target t;
    t.kind = Target::Kind::ObjectPath;
    t.name = std::move(path);
    t.componentName = std::move(component);
    t.fieldPath = std::move(fields);
    return t;
}
Duration secs(double s) { return Duration{Duration::Unit::Seconds, s, 0}; }
Duration frames(long long n) { return Duration{Duration::Unit::Frames, 0, n}; }
Check check(Lhs lhs, CompareOp op, Literal v, std::optional<double> tol = std::nullopt) {
    return Check{std::move(lhs), op, Rhs{std::move(v), tol}};
}
Query query(QueryKind k, std::string key = {}, AdFormat f = AdFormat::All) {
    return Query{k, std::move(key), f};
}

ParseResult parseOne(const std::string& line) { return parseScript(line, "t.scn"); }

TEST(ScriptParser, GoodLines) {
    using namespace std::string_literals;
    struct Case {
        std::string line;
        CommandArgs expected;
    };
    const Case cases[] = {
        {"seed 42", cmd::Seed{42}},
        {"build.dev on", cmd::BuildDev{true}},
        {"build.dev off", cmd::BuildDev{false}},
        {"prefs.clear", cmd::PrefsClear{}},
        {"prefs.set PlayerAge int 12", cmd::PrefsSet{"PlayerAge", 12}},
        {"prefs.set bg float 0.25", cmd::PrefsSet{"bg", 0.25f}},
        {"prefs.set bg float 1", cmd::PrefsSet{"bg", 1.0f}},
        {"prefs.set currentSkin string \"skin 2\"", cmd::PrefsSet{"currentSkin", "skin 2"s}},
        {"prefs.set \"odd key\" string bare", cmd::PrefsSet{"odd key", "bare"s}},
        {"prefs.delete levelStatus0", cmd::PrefsDelete{"levelStatus0"}},
        {"clock.set \"2024-02-29 23:59:58\"", cmd::ClockSet{{2024, 2, 29, 23, 59, 58}}},
        {"clock.set 2026-01-01 00:00:00", cmd::ClockSet{{2026, 1, 1, 0, 0, 0}}},
        {"clock.advance 2h", cmd::ClockAdvance{secs(7200)}},
        {"scene.load 2", cmd::SceneLoad{2, ""}},
        {"scene.load MainMenu", cmd::SceneLoad{std::nullopt, "MainMenu"}},
        {"scene.load \"3\"", cmd::SceneLoad{std::nullopt, "3"}},
        {"frames 0", cmd::Frames{0}},
        {"frames 120", cmd::Frames{120}},
        {"wait 2.5", cmd::Wait{secs(2.5)}},
        {"set GameManager.tutorial true", cmd::Set{type("GameManager", {"tutorial"}), true}},
        {"set GameManager#1.thirstTimeInSeconds 30",
         cmd::Set{nth("GameManager", 1, {"thirstTimeInSeconds"}), 30LL}},
        {"set EnableObjective[currentobject=river].speed -1.5",
         cmd::Set{filtered("EnableObjective", "currentobject", "river", {"speed"}), -1.5}},
        {"set Plank[name=\"Plank 1\"].object.position 1 2.5 -3",
         cmd::Set{filtered("Plank", "name", "Plank 1", {"object", "position"}), Vec3{1, 2.5f, -3}}},
        {"set @Canvas/HUD/Bar:Image.color 1 0 0 0.5",
         cmd::Set{object("Canvas/HUD/Bar", "Image", {"color"}), Rgba{1, 0, 0, 0.5f}}},
        {"set ObjectivesManager.currentobject river",
         cmd::Set{type("ObjectivesManager", {"currentobject"}), Word{"river"}}},
        {"set GameManager.deathCause.text \"a \\\"b\\\" \\\\ c\"",
         cmd::Set{type("GameManager", {"deathCause", "text"}), "a \"b\" \\ c"s}},
        {"set GameManager.player none", cmd::Set{type("GameManager", {"player"}), None{}}},
        {"call GameManager selectLevel 0", cmd::Call{type("GameManager"), "selectLevel", {0LL}}},
        {"call @Canvas/Menu:MenuManager SetSkin \"gold\" 1.5 false",
         cmd::Call{object("Canvas/Menu", "MenuManager"), "SetSkin", {"gold"s, 1.5, false}}},
        {"call GameManager setGameStart", cmd::Call{type("GameManager"), "setGameStart", {}}},
        {"click @Canvas/HUD/Pause", cmd::Click{object("Canvas/HUD/Pause")}},
        {"click @\"Canvas/Some Panel/Btn\"", cmd::Click{object("Canvas/Some Panel/Btn")}},
        {"click @Canvas/HUD/Pause:Button", cmd::Click{object("Canvas/HUD/Pause", "Button")}},
        {"place Player at @Spawns/River", cmd::Place{type("Player"), object("Spawns/River")}},
        {"place @Gorilla at 1 0 -2.5", cmd::Place{object("Gorilla"), Vec3{1, 0, -2.5f}}},
        {"input.axis 0 -1", cmd::InputAxis{0, -1}},
        {"input.press drumming", cmd::InputButton{Control::Drumming, true}},
        {"input.release stick", cmd::InputButton{Control::Stick, false}},
        {"ads.fill rewardedInterstitial off", cmd::AdsFill{AdFormat::RewardedInterstitial, false}},
        {"ads.fill all on", cmd::AdsFill{AdFormat::All, true}},
        {"ads.outcome rewarded closed", cmd::AdsOutcome{AdFormat::Rewarded, AdOutcome::Closed}},
        {"ads.latency 30f", cmd::AdsLatency{frames(30)}},
        {"review.fail launch", cmd::ReviewFail{ReviewFailure::Launch}},
        {"app.packages \"com.example.social\" other.pkg",
         cmd::AppPackages{{"com.example.social", "other.pkg"}}},
        {"app.packages", cmd::AppPackages{}},
        {"screenshot \"shots/menu.png\"", cmd::Screenshot{"shots/menu.png"}},
        {"expect GameManager.FailedPanel.active == true",
         cmd::Expect{check(type("GameManager", {"FailedPanel", "active"}), CompareOp::Eq, true)}},
        {"expect GameManager.gorillaSkinTexture.2.active != false",
         cmd::Expect{
             check(type("GameManager", {"gorillaSkinTexture", "2", "active"}), CompareOp::Ne, false)}},
        {"expect @Canvas/HUD/Health:Image.fillAmount == 0.5 ~0.01",
         cmd::Expect{check(object("Canvas/HUD/Health", "Image", {"fillAmount"}), CompareOp::Eq, 0.5, 0.01)}},
        {"expect Player.position == 1 2 3 ~ 0.5",
         cmd::Expect{check(type("Player", {"position"}), CompareOp::Eq, Vec3{1, 2, 3}, 0.5)}},
        {"expect GameManager.tiger == none",
         cmd::Expect{check(type("GameManager", {"tiger"}), CompareOp::Eq, None{})}},
        {"expect prefs.int PlayerAge >= 13",
         cmd::Expect{check(query(QueryKind::PrefsInt, "PlayerAge"), CompareOp::Ge, 13LL)}},
        {"expect prefs.float \"bg\" < 0.5",
         cmd::Expect{check(query(QueryKind::PrefsFloat, "bg"), CompareOp::Lt, 0.5)}},
        {"expect prefs.string currentSkin == \"skin1\"",
         cmd::Expect{check(query(QueryKind::PrefsString, "currentSkin"), CompareOp::Eq, "skin1"s)}},
        {"expect prefs.has Sound == false",
         cmd::Expect{check(query(QueryKind::PrefsHas, "Sound"), CompareOp::Eq, false)}},
        {"expect prefs.keys contains \"bg\"",
         cmd::Expect{check(query(QueryKind::PrefsKeys), CompareOp::Contains, "bg"s)}},
        {"expect events !contains \"level_failed\"",
         cmd::Expect{check(query(QueryKind::Events), CompareOp::NotContains, "level_failed"s)}},
        {"expect events.count \"level_start\" == 2",
         cmd::Expect{check(query(QueryKind::EventsCount, "level_start"), CompareOp::Eq, 2LL)}},
        {"expect log contains \"error\"",
         cmd::Expect{check(query(QueryKind::Log), CompareOp::Contains, "error"s)}},
        {"expect audio contains click",
         cmd::Expect{check(query(QueryKind::Audio), CompareOp::Contains, Word{"click"})}},
        {"expect urls == none", cmd::Expect{check(query(QueryKind::Urls), CompareOp::Eq, None{})}},
        {"expect ads.requests contains \"banner x\"",
         cmd::Expect{check(query(QueryKind::AdsRequests), CompareOp::Contains, "banner x"s)}},
        {"expect ads.request appOpen contains \"npa=1\"",
         cmd::Expect{
             check(query(QueryKind::AdsRequest, "", AdFormat::AppOpen), CompareOp::Contains, "npa=1"s)}},
        {"expect ads.requests.count interstitial > 0",
         cmd::Expect{
             check(query(QueryKind::AdsRequestsCount, "", AdFormat::Interstitial), CompareOp::Gt, 0LL)}},
        {"expect ads.showing == none",
         cmd::Expect{check(query(QueryKind::AdsShowing), CompareOp::Eq, None{})}},
        {"expect result == 3", cmd::Expect{check(query(QueryKind::Result), CompareOp::Eq, 3LL)}},
        {"expect scene.index == 2", cmd::Expect{check(query(QueryKind::SceneIndex), CompareOp::Eq, 2LL)}},
        {"expect scene.name == \"Gameplay\"",
         cmd::Expect{check(query(QueryKind::SceneName), CompareOp::Eq, "Gameplay"s)}},
        {"expect time.scale == 0", cmd::Expect{check(query(QueryKind::TimeScale), CompareOp::Eq, 0LL)}},
        {"expect time.frame <= 1e3", cmd::Expect{check(query(QueryKind::TimeFrame), CompareOp::Le, 1000.0)}},
        {"expect quit == true", cmd::Expect{check(query(QueryKind::Quit), CompareOp::Eq, true)}},
        {"await @Canvas/Win.active == true within 5s",
         cmd::Await{check(object("Canvas/Win", "", {"active"}), CompareOp::Eq, true), secs(5)}},
        {"await GameManager.deathCause.text == \"within\" within 1.5m",
         cmd::Await{check(type("GameManager", {"deathCause", "text"}), CompareOp::Eq, "within"s), secs(90)}},
        {"await time.frame > 10 ~1 within 20f",
         cmd::Await{check(query(QueryKind::TimeFrame), CompareOp::Gt, 10LL, 1.0), frames(20)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ParseResult r = parseOne(c.line);
        ASSERT_FALSE(r.error) << r.error->describe();
        ASSERT_EQ(r.commands.size(), 1u);
        EXPECT_TRUE(r.commands[0].args == c.expected);
        EXPECT_EQ(r.commands[0].text, c.line);
        EXPECT_EQ(r.commands[0].word, c.line.substr(0, c.line.find(' ')));
    }
}

TEST(ScriptParser, Durations) {
    struct Case {
        const char* word;
        Duration expected;
    };
    const Case cases[] = {
        {"2.5", secs(2.5)}, {"2.5s", secs(2.5)},  {"0", secs(0)},    {"30f", frames(30)},
        {"0f", frames(0)},  {"2h", secs(7200)},   {"5m", secs(300)}, {".5s", secs(0.5)},
        {"1e1", secs(10)},  {"0.25h", secs(900)},
    };
    for (const auto& c : cases) {
        const ParseResult r = parseOne(std::string("wait ") + c.word);
        ASSERT_FALSE(r.error) << r.error->describe();
        EXPECT_TRUE(std::get<cmd::Wait>(r.commands.at(0).args).duration == c.expected) << c.word;
    }
}

TEST(ScriptParser, TargetForms) {
    struct Case {
        const char* text;
        Target expected;
    };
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
        ASSERT_TRUE(t) << c.text << ": " << err;
        EXPECT_TRUE(*t == c.expected) << c.text;
    }
}

TEST(ScriptParser, BadLinesNameFileLineAndReason) {
    struct Case {
        const char* line;
        const char* reason;
    };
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
        {"expect prefs.int", "prefs.int needs a name"},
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
        const ParseResult r =
            parseScript(std::string("frames 1\n# set up\n") + c.line + "\nframes 2\n", "dir/bad.scn");
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->file, "dir/bad.scn");
        EXPECT_EQ(r.error->line, 3);
        const std::string text = r.error->describe();
        EXPECT_EQ(text.rfind("dir/bad.scn:3: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        ASSERT_EQ(r.commands.size(), 1u);  // the commands before the malformed line, none after
        EXPECT_EQ(r.commands[0].line, 1);
    }
}

TEST(ScriptParser, CommentsQuotesAndLayout) {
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
    EXPECT_EQ(g.commands[0].text, "seed 7");
    EXPECT_EQ(g.commands[1].line, 4);
    EXPECT_EQ(g.commands[1].text, "expect GameManager.deathCause.text == \"a # b\"");
    EXPECT_TRUE(std::get<cmd::Expect>(g.commands[1].args).check.rhs.value == Literal(std::string("a # b")));
    EXPECT_EQ(g.commands[2].text, "expect GameManager#1.x contains \"say \\\"hi\\\"\"");
    const auto& e = std::get<cmd::Expect>(g.commands[2].args).check;
    EXPECT_TRUE(e.lhs == Lhs(nth("GameManager", 1, {"x"})));
    EXPECT_TRUE(e.rhs.value == Literal(std::string("say \"hi\"")));
    EXPECT_EQ(g.commands[3].line, 7);
    EXPECT_TRUE(std::get<cmd::Click>(g.commands[3].args).target == object("Canvas/Pause Panel/Resume"));
}

TEST(ScriptParser, EmptyAndCommentOnlyScripts) {
    for (const char* src : {"", "\n\n", "# only a comment\n   # another\n", "\t \r\n"}) {
        const ParseResult r = parseScript(src, "e.scn");
        EXPECT_TRUE(r.ok());
        EXPECT_TRUE(r.commands.empty());
    }
}

TEST(ScriptParser, EnumSpellingsRoundTrip) {
    for (auto f : {AdFormat::Banner, AdFormat::Interstitial, AdFormat::Rewarded,
                   AdFormat::RewardedInterstitial, AdFormat::AppOpen, AdFormat::All}) {
        const ParseResult r = parseOne("ads.fill " + std::string(toString(f)) + " on");
        ASSERT_TRUE(r.ok()) << r.error->describe();
        EXPECT_EQ(std::get<cmd::AdsFill>(r.commands[0].args).format, f);
    }
    for (auto op : {CompareOp::Eq, CompareOp::Ne, CompareOp::Lt, CompareOp::Le, CompareOp::Gt, CompareOp::Ge,
                    CompareOp::Contains, CompareOp::NotContains}) {
        const ParseResult r = parseOne("expect quit " + std::string(toString(op)) + " true");
        ASSERT_TRUE(r.ok()) << r.error->describe();
        EXPECT_EQ(std::get<cmd::Expect>(r.commands[0].args).check.op, op);
    }
}

}  // namespace
}  // namespace canopy::script
