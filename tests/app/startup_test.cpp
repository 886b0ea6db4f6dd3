// --exit-after-first-frame: its parsing, the headless run it drives (which frame ends the run, what it
// prints, the errors), and the window's test for a UI that hides the scene.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/cli.hpp"
#include "platform/store/settings_store.hpp"
#include "support/saved_env.hpp"

#ifdef CANOPY_WINDOW
#include "platform/render/ui_draw.hpp"
#include "platform/ui/ui.hpp"
#endif

namespace canopy {
namespace {

namespace fs = std::filesystem;

// Tests the option at three levels: parsing and frame matching on plain option values, whole
// headless runs through runCli, and, in builds with CANOPY_WINDOW, the painter's decision on
// whether a panel covers the screen. The whole runs use a fixture that redirects the environment
// and the data folder into a temporary directory, so the saved settings are the test's own. Order
// matters in the first of them: it runs as a fresh install, then saves settings that let the next
// run get further.
TEST(StartupCli, ParsesTheOptionAndItsScene) {
    struct Case {
        std::vector<std::string> args;
        bool exits;
        std::string scene;
        bool headless;
    };
    // The scene is optional: a plain word after the option is taken as its name, while the end of
    // the line or another option leaves it empty. In the third row --window must therefore still
    // be read as a mode.
    const Case cases[] = {
        {{"--headless", "--exit-after-first-frame"}, true, "", true},
        {{"--exit-after-first-frame", "MainMenu", "--headless"}, true, "MainMenu", true},
        {{"--exit-after-first-frame", "--window"}, true, "", false},
        {{"--window"}, false, "", false},
    };
    for (const Case& c : cases) {
        CliOptions o;
        std::string err;
        ASSERT_TRUE(parseCli(c.args, o, err)) << err;
        EXPECT_EQ(o.exitAfterFirstFrame, c.exits) << c.args[0];
        EXPECT_EQ(o.firstFrameScene, c.scene) << c.args[0];
        EXPECT_EQ(o.headless, c.headless) << c.args[0];
    }
    // An empty scene name accepts whatever scene is shown, a given one only its own name, and
    // default options await no frame at all.
    CliOptions any, menu, off;
    any.exitAfterFirstFrame = menu.exitAfterFirstFrame = true;
    menu.firstFrameScene = "MainMenu";
    EXPECT_TRUE(isAwaitedFirstFrame(any, "Splash"));
    EXPECT_FALSE(isAwaitedFirstFrame(menu, "Splash"));
    EXPECT_TRUE(isAwaitedFirstFrame(menu, "MainMenu"));
    EXPECT_FALSE(isAwaitedFirstFrame(off, "Splash"));
}

// Runs the command line with HOME and the XDG directories in a temporary folder, capturing stdout.
class StartupRun : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "canopy-startup-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        // Saved before the first change, so that TearDown can put back the caller's values.
        // CANOPY_LAUNCH_NS is included because it is cleared here and set again by a test.
        env_.save({"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                   "CANOPY_LAUNCH_NS"});
        ::setenv("HOME", dir_.c_str(), 1);
        // Set one by one, since an XDG variable inherited from the caller would take precedence
        // over the new HOME.
        for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            ::setenv(name, (dir_ / name).c_str(), 1);
        ::unsetenv("CANOPY_LAUNCH_NS");
    }
    void TearDown() override {
        // Restored before the folder goes, so later tests do not inherit paths into a deleted
        // directory.
        env_.restore();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Takes its own copy of the arguments and appends the data folder. When a call ends in
    // --exit-after-first-frame, --data-dir comes right after it and must not be taken for a scene.
    int run(std::vector<std::string> args, std::string& out) {
        args.push_back("--data-dir");
        args.push_back(dataDir().string());
        ::testing::internal::CaptureStdout();
        const int rc = runCli(args);
        out = ::testing::internal::GetCapturedStdout();
        return rc;
    }
    // The same folder for each run within a test, which is how settings saved between two runs
    // reach the second.
    fs::path dataDir() const { return dir_ / "data"; }

  private:
    fs::path dir_;
    fixtures::SavedEnv env_;
};

TEST_F(StartupRun, HeadlessEndsAfterTheAwaitedFrameAndReportsIt) {
    std::string out;
    ASSERT_EQ(run({"--headless", "--exit-after-first-frame"}, out), 0);
    EXPECT_NE(out.find("startup: first frame of Splash (headless): "), std::string::npos) << out;
    EXPECT_NE(out.find(" ms from process start (kernel start time, 10 ms steps), "), std::string::npos)
        << out;

    // A fresh install stays on the splash's age question: the main menu never comes.
    EXPECT_EQ(run({"--headless", "--exit-after-first-frame", "MainMenu"}, out), 1);
    // Status 1 without a report line means the scene is known but its frame was not reached.
    EXPECT_EQ(out.find("startup:"), std::string::npos) << out;

    // A returning player goes on by the splash's timer; the launcher's stamp is used when given.
    {
        // Opens the folder that run passes on. The save must succeed, because the next run loads
        // its settings from there.
        SettingsStore store = SettingsStore::open(dataDir());
        store.setInt("PlayerAge", 30);
        store.setInt("isConsentYes", 1);
        ASSERT_TRUE(store.save()) << store.lastError();
    }
    ::setenv("CANOPY_LAUNCH_NS", "1", 1);
    // With the launcher's stamp set, the report must drop its kernel wording; the time itself is
    // not compared.
    ASSERT_EQ(run({"--headless", "--exit-after-first-frame", "MainMenu"}, out), 0);
    EXPECT_NE(out.find("startup: first frame of MainMenu (headless): "), std::string::npos) << out;
    EXPECT_EQ(out.find("kernel start time"), std::string::npos) << out;
}

TEST_F(StartupRun, RejectsAnUnknownSceneAndOtherModes) {
    std::string out;
    // Status 2 marks a command line that is refused, unlike the 1 for a known scene that does not
    // come.
    EXPECT_EQ(run({"--headless", "--exit-after-first-frame", "Nowhere"}, out), 2);
    EXPECT_EQ(run({"--headless", "--autoplay", "--exit-after-first-frame"}, out), 2);
    EXPECT_EQ(run({"--check-content", "--exit-after-first-frame"}, out), 2);
    EXPECT_EQ(out.find("startup:"), std::string::npos) << out;
}

#ifdef CANOPY_WINDOW
TEST(StartupUi, CoversScreenOnlyForAnOpaqueSquareFullScreenPanel) {
    struct Case {
        const char* what;
        const char* name;
        float alpha, width, height;
        const char* sprite;
        bool button, active, want;
    };
    // The first row is the one panel that covers the screen. Each later row changes a single
    // property of it, so a failing row points at the condition that broke. The bar keeps the full
    // size and differs only in its name.
    const Case cases[] = {
        {"opaque backdrop", "Background", 1, 1920, 1080, "", false, true, true},
        {"translucent backdrop", "Background", 0.35f, 1920, 1080, "", false, true, false},
        {"nearly full panel", "Background", 1, 1800, 1080, "", false, true, false},
        {"a bar", "HealthBar", 1, 1920, 1080, "", false, true, false},
        {"a sprite", "Background", 1, 1920, 1080, "icon_heart", false, true, false},
        {"a button", "Background", 1, 1920, 1080, "", true, true, false},
        {"inactive", "Background", 1, 1920, 1080, "", false, false, false},
    };
    for (const Case& c : cases) {
        // Declared before the engine, which gets only its address through cfg, so the store
        // outlives it.
        SettingsStore store = SettingsStore::inMemory();
        EngineConfig cfg;
        cfg.store = &store;
        cfg.contentDir = CANOPY_CONTENT_DIR;
        Engine e(cfg);
        GameObject& canvas = e.createObject("Canvas");
        auto& crt = canvas.addComponent<RectTransform>();
        crt.x = 960, crt.y = 540, crt.width = 1920, crt.height = 1080;
        GameObject& bg = e.createObject(c.name, &canvas);
        auto& rt = bg.addComponent<RectTransform>();
        // Centred on the 1920 wide canvas, a panel 1800 wide leaves 60 units free on each side.
        rt.anchor = {0.5f, 0.5f, 0}, rt.width = c.width, rt.height = c.height;
        auto& img = bg.addComponent<Image>();
        img.color = {0.05f, 0.2f, 0.08f, c.alpha};
        img.sprite = c.sprite;
        if (c.button) bg.addComponent<Button>();
        bg.setActive(c.active);
        // One painter answers for both windows: 1280x720 has the canvas's own 16:9 shape and
        // 2560x1080 is wider, yet the answer must be the same.
        render::UiPainter painter;
        // The full-size layer stretches to windows of any shape.
        for (auto [w, h] : {std::pair{1280.f, 720.f}, {2560.f, 1080.f}})
            EXPECT_EQ(painter.coversScreen(e, w, h), c.want) << c.what << " at " << w << "x" << h;
    }
}
#endif

}  // namespace
}  // namespace canopy
