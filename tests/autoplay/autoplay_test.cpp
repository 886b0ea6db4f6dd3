// The autoplay bot's steering (the stick from a world direction, following a route, running,
// sidestepping and giving up) and the account of a run that cannot finish.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/autoplay/bot.hpp"
#include "app/autoplay/eye.hpp"
#include "app/autoplay/walker.hpp"
#include "app/game_host.hpp"
#include "platform/animal/animal.hpp"
#include "platform/store/settings_store.hpp"

namespace canopy::autoplay {
namespace {

constexpr double kDt = 1.0 / 60;

TEST(AutoplayStick, IsTheWorldDirectionSeenFromTheCamera) {
    struct Case {
        Vec3 camera, direction, stick;
    };
    const Case cases[] = {
        {{0, 0, 1}, {0, 0, 1}, {0, 1, 0}},      // ahead
        {{0, 0, 1}, {1, 0, 0}, {1, 0, 0}},      // to the right
        {{1, 0, 0}, {0, 0, 1}, {-1, 0, 0}},     // camera looks along +x: +z is on its left
        {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}},    // behind the camera
        {{0, -0.5f, 2}, {0, 3, 5}, {0, 1, 0}},  // heights do not count
    };
    for (const Case& c : cases) {
        const Vec3 s = Walker::stickFor(c.direction, c.camera);
        EXPECT_NEAR(s.x, c.stick.x, 1e-4) << c.camera.x << " " << c.camera.z;
        EXPECT_NEAR(s.y, c.stick.y, 1e-4) << c.camera.x << " " << c.camera.z;
    }
}

TEST(AutoplayWalker, HeadsForTheCornerAfterTheSegmentItStandsOn) {
    // A route drawn a moment ago starts behind the walker: it must not turn back to its first corner.
    Walker w;
    const std::vector<Vec3> route = {{0, 1.2f, 0}, {10, 1.2f, 0}, {10, 1.2f, 10}};
    const Steering s = w.step({4, 0, 0.2f}, {1, 0, 0}, {1, 0, 0}, route, route.back(), 0.5f, false, 0);
    ASSERT_TRUE(s.move);
    EXPECT_GT(s.axis.y, 0.9f) << "straight on towards (10, 0)";
    // Past the first turn it heads up the second leg.
    const Steering t = w.step({10, 0, 3}, {0, 0, 1}, {0, 0, 1}, route, route.back(), 0.5f, false, 0.1);
    EXPECT_GT(t.axis.y, 0.9f);
    EXPECT_NEAR(t.axis.x, 0, 0.05f);
}

TEST(AutoplayWalker, RunsOnlyOnLongStraightsItAlreadyFaces) {
    struct Case {
        Vec3 pos, facing;
        bool mayRun, runs;
    };
    const Vec3 goal{0, 0, 30};
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 1}, true, true},    // faces a long straight
        {{0, 0, 0}, {1, 0, 0}, true, false},   // must turn first
        {{0, 0, 0}, {0, 0, 1}, false, false},  // not allowed
        {{0, 0, 27}, {0, 0, 1}, true, false},  // too close to the goal
    };
    for (const Case& c : cases) {
        Walker w;
        const Steering s = w.step(c.pos, c.facing, c.facing, {}, goal, 0.5f, c.mayRun, 0);
        EXPECT_EQ(s.run, c.runs) << c.pos.z << " facing " << c.facing.x;
    }
}

TEST(AutoplayWalker, SidestepsWithoutHeadwayAndGivesUpInTheEnd) {
    Walker w;
    const Vec3 stuckAt{0, 0, 0}, goal{0, 0, 20};
    double t = 0;
    Steering s = w.step(stuckAt, {0, 0, 1}, {0, 0, 1}, {}, goal, 0.5f, false, t);
    EXPECT_EQ(w.sidesteps(), 0);
    // Held in place: after 1.5 s without getting closer it steps aside, to one side then the other.
    for (t = kDt; t < 1.6; t += kDt) s = w.step(stuckAt, {0, 0, 1}, {0, 0, 1}, {}, goal, 0.5f, false, t);
    EXPECT_EQ(w.sidesteps(), 1);
    EXPECT_GT(std::fabs(s.axis.x), 0.8f) << "sideways";
    const float firstSide = s.axis.x;
    for (; t < 3.8; t += kDt) s = w.step(stuckAt, {0, 0, 1}, {0, 0, 1}, {}, goal, 0.5f, false, t);
    EXPECT_EQ(w.sidesteps(), 2);
    EXPECT_LT(s.axis.x * firstSide, 0) << "the other side";
    EXPECT_FALSE(w.stuck());
    // Getting closer again clears the count.
    s = w.step({0, 0, 5}, {0, 0, 1}, {0, 0, 1}, {}, goal, 0.5f, false, t + 1);
    EXPECT_EQ(w.sidesteps(), 0);
    // Never getting anywhere: stuck after eight tries.
    for (t += 1; t < 40 && !w.stuck(); t += kDt)
        w.step({0, 0, 5}, {0, 0, 1}, {0, 0, 1}, {}, goal, 0.5f, false, t);
    EXPECT_TRUE(w.stuck());
    EXPECT_TRUE(w.step(goal, {0, 0, 1}, {0, 0, 1}, {}, goal, 0.5f, false, t).arrived);
}

// The eye keeps what it found at a path (also "absent"); a renamed, moved or destroyed object is not
// seen there any more, and one renamed into the path is, whether or not the engine's structure
// changed meanwhile.
TEST(AutoplayEye, KeptObjectsFollowNamesAndStructure) {
    SettingsStore store = SettingsStore::inMemory();
    EngineConfig cfg;
    cfg.store = &store;
    Engine e(cfg);
    GameObject& canvas = e.createObject("Canvas");
    GameObject& panel = e.createObject("Panel", &canvas);
    GameObject& unnamed = e.createObject("", &panel);
    GameObject& button = e.createObject("Button", &unnamed);
    Eye eye(e);
    for (int pass = 0; pass < 2; ++pass) {  // the second pass answers from what was kept
        EXPECT_EQ(eye.object("Canvas/Panel"), &panel);
        EXPECT_EQ(eye.object("/Canvas/Panel"), &panel);
        EXPECT_EQ(eye.object("Canvas/Panel//Button"), &button);
        EXPECT_EQ(eye.object("Panel"), nullptr);  // paths start at a root
        EXPECT_EQ(eye.object("Canvas/Panel/Button"), nullptr);
    }
    EXPECT_EQ(eye.object("Canvas/Menu"), nullptr);
    // The structure version stands; the name write is counted, so the absent answer is not kept.
    panel.name = "Menu";
    EXPECT_EQ(eye.object("Canvas/Menu"), &panel);
    EXPECT_EQ(eye.object("Canvas/Panel"), nullptr);
    EXPECT_EQ(eye.object("Canvas/Panel//Button"), nullptr);
    EXPECT_EQ(eye.object("Canvas/Menu//Button"), &button);
    panel.name = "Panel";
    EXPECT_EQ(eye.object("Canvas/Menu//Button"), nullptr);
    button.setParent(&panel);  // a structure change: every path is looked up afresh
    EXPECT_EQ(eye.object("Canvas/Panel//Button"), nullptr);
    EXPECT_EQ(eye.object("Canvas/Panel/Button"), &button);
    e.destroy(&button);
    EXPECT_EQ(eye.object("Canvas/Panel/Button"), nullptr);  // going
    e.tick(1.0 / 60);
    EXPECT_EQ(eye.object("Canvas/Panel/Button"), nullptr);
    EXPECT_TRUE(eye.shown("Canvas/Panel"));
    canvas.setActive(false);
    EXPECT_FALSE(eye.shown("Canvas/Panel"));
}

// The components the eye keeps for a path (more kinds than it has room for, so that they replace
// each other) follow components added and destroyed; "shown" follows switching on and off, of the
// object and of a parent.
TEST(AutoplayEye, KeptComponentsAndShownFollowTheEngine) {
    SettingsStore store = SettingsStore::inMemory();
    EngineConfig cfg;
    cfg.store = &store;
    Engine e(cfg);
    GameObject& canvas = e.createObject("Canvas");
    GameObject& label = e.createObject("Label", &canvas);
    static constexpr Path kLabel{"Canvas/Label"};
    Eye eye(e);
    auto ask = [&] {  // three kinds in turn
        struct Answer {
            std::optional<std::string> text;
            float fill;
            bool clickable;
        };
        return Answer{eye.text(kLabel), eye.fill(kLabel), eye.clickable(kLabel)};
    };
    for (int pass = 0; pass < 2; ++pass) {
        const auto a = ask();
        EXPECT_FALSE(a.text);
        EXPECT_EQ(a.fill, 1.f);
        EXPECT_FALSE(a.clickable);
    }
    Text& text = label.addComponent<Text>();
    text.text = "Hello";
    Image& image = label.addComponent<Image>();
    image.setFillAmount(0.25f);
    label.addComponent<Button>();
    for (int pass = 0; pass < 2; ++pass) {
        const auto a = ask();
        EXPECT_EQ(a.text, "Hello");
        EXPECT_EQ(a.fill, 0.25f);
        EXPECT_TRUE(a.clickable);
    }
    text.text = "Bye";  // read live from the kept component
    EXPECT_EQ(eye.text(kLabel), "Bye");
    e.destroy(&image);
    e.tick(1.0 / 60);
    for (int pass = 0; pass < 2; ++pass) {
        const auto a = ask();
        EXPECT_EQ(a.text, "Bye");
        EXPECT_EQ(a.fill, 1.f);
        EXPECT_TRUE(a.clickable);
    }
    canvas.setActive(false);
    EXPECT_FALSE(eye.shown(kLabel));
    EXPECT_FALSE(eye.text(kLabel));
    EXPECT_FALSE(eye.clickable(kLabel));
    EXPECT_FALSE(eye.where(kLabel));
    canvas.setActive(true);
    EXPECT_TRUE(eye.shown(kLabel));
    EXPECT_TRUE(eye.where(kLabel));
    label.setActive(false);
    EXPECT_FALSE(eye.shown(kLabel));
    label.setActive(true);
    EXPECT_TRUE(eye.clickable(kLabel));
    e.destroy(&label);
    EXPECT_FALSE(eye.shown(kLabel));  // going
    EXPECT_FALSE(eye.text(kLabel));
}

// The player is the shown "Player" with an Animal; the kept answer follows the Animal coming and
// going, switching off, renaming and destroying.
TEST(AutoplayEye, ThePlayerFollowsItsAnimalActivationAndName) {
    SettingsStore store = SettingsStore::inMemory();
    EngineConfig cfg;
    cfg.store = &store;
    Engine e(cfg);
    Eye eye(e);
    EXPECT_EQ(eye.player(), nullptr);
    GameObject& p = e.createObject("Player");
    EXPECT_EQ(eye.player(), nullptr);  // no Animal yet
    Animal& animal = p.addComponent<Animal>();
    EXPECT_EQ(eye.player(), &p);
    EXPECT_EQ(eye.player(), &p);
    p.setActive(false);
    EXPECT_EQ(eye.player(), nullptr);
    p.setActive(true);
    EXPECT_EQ(eye.player(), &p);
    p.name = "Gorilla";
    EXPECT_EQ(eye.player(), nullptr);
    p.name = "Player";
    EXPECT_EQ(eye.player(), &p);
    e.destroy(&animal);
    e.tick(1.0 / 60);
    EXPECT_EQ(eye.player(), nullptr);
    p.addComponent<Animal>();
    EXPECT_EQ(eye.player(), &p);
    e.destroy(&p);
    EXPECT_EQ(eye.player(), nullptr);
}

TEST(AutoplayBot, ARunThatCannotFinishNamesTheLevelTaskAndPosition) {
    HostOptions ho;
    ho.temporaryStore = true;
    GameHost host(ho);
    ASSERT_TRUE(host.engine().loadSceneNow(0));
    Options o;
    o.maxGameTime = 45;  // the tutorial level is not over by then
    Bot bot(host, o, nullptr);
    bot.notice();
    while (!bot.finished()) {
        if (!host.inBackground()) bot.think();
        if (bot.finished()) break;
        host.step(kDt);
        bot.notice();
    }
    EXPECT_FALSE(bot.completed());
    const std::string& why = bot.failure();
    EXPECT_EQ(why.rfind("stuck in level 0, task \"", 0), 0u) << why;
    EXPECT_NE(why.find(", at ("), std::string::npos) << why;
    EXPECT_NE(why.find("the game took too long"), std::string::npos) << why;
    // The account so far: the splash answers, the menu's new game, the tutorial.
    const auto& lines = bot.account();
    auto has = [&](const std::string& text) {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(has("splash: consent, accept"));
    EXPECT_TRUE(has("menu: New Game"));
    EXPECT_TRUE(has("tutorial: \"Use The Stick To Move Around\""));
    EXPECT_TRUE(has("STUCK: "));
}

}  // namespace
}  // namespace canopy::autoplay
