// Scenario scripts run through the command line: lines that cannot run as written stop the file with
// exit status 2 and an error naming FILE:LINE; script paths that are not readable files are errors.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "app/cli.hpp"

namespace canopy {
namespace {

namespace fs = std::filesystem;

// Writes small scenario scripts into a temporary folder, runs them headless through runCli and
// judges each run by its exit status and captured standard output. Tests that expect a stop hand a
// table of scripts and error texts to expectStops, which reuses one file name so that an expected
// text can begin at the line number. The other tests call run directly, because they mix several
// files or expect other statuses too. The folder is made before each test and removed after it, so
// scripts do not carry over.
class ScriptRun : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the trailing X characters in place, so it needs a writable string,
        // and dir_ is taken from that string only after the call has succeeded.
        std::string tmpl = (fs::temp_directory_path() / "canopy-script-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload does not report a failed removal by throwing, so cleanup cannot
        // turn a passing test into a failing one.
        fs::remove_all(dir_, ec);
    }
    fs::path write(const std::string& name, const std::string& text) {
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // script is on disk before its path is returned. Writing the same name again replaces the
        // old text.
        std::ofstream(dir_ / name) << text;
        return dir_ / name;
    }
    int run(const std::vector<std::string>& files, std::string& out) {
        std::vector<std::string> args = {"--headless", "--script"};
        args.insert(args.end(), files.begin(), files.end());
        ::testing::internal::CaptureStdout();
        // The status is kept in rc because standard output stays redirected until the capture is
        // fetched, and gtest allows one capture at a time.
        const int rc = runCli(args);
        out = ::testing::internal::GetCapturedStdout();
        return rc;
    }
    // A script that must stop as malformed (exit 2) with `error` after "s.scn:", running nothing
    // after its bad line.
    struct StopCase {
        const char* script;
        // Starts with the number of the line that must be blamed, as in "3: malformed: ...".
        const char* error;
    };
    void expectStops(std::span<const StopCase> cases) {
        for (const StopCase& c : cases) {
            std::string out;
            EXPECT_EQ(run({write("s.scn", c.script).string()}, out), 2) << c.script;
            EXPECT_NE(out.find("s.scn:" + std::string(c.error)), std::string::npos) << out;
            // Zero on both sides means no expectation was evaluated. A script whose bad line is
            // followed by an expect would count one pass or failure if the run went on.
            EXPECT_NE(out.find("0 passed, 0 failed"), std::string::npos)
                << "nothing after the error runs: " << out;
        }
    }
    fs::path dir_;
};

TEST_F(ScriptRun, AnOverrideTheLoadedSceneCannotTakeStopsTheFileAtItsLine) {
    const StopCase cases[] = {
        {"override GameManager.thirstTimeInSeconds 5\nscene.load 0\nexpect quit == false\n",
         "1: malformed: override GameManager.thirstTimeInSeconds: the loaded scene does not hold it"},
        {"seed 2\noverride AdsManager.timeToLoadNextScene 1\noverride AdsManager.nope 1\nscene.load 0\n",
         "3: malformed: override AdsManager.nope: AdsManager has no field \"nope\""},
        {"override @SplashCanvas.active false\nscene.load 0\n",
         "1: malformed: override @SplashCanvas.active: only a component's settings can be written before "
         "creation"},
    };
    expectStops(cases);
}

// Durations, counts and numbers beyond what the game can hold never wrap or run as something else.
TEST_F(ScriptRun, NumbersBeyondWhatTheGameHoldsAreMalformedLines) {
    struct Case {
        const char* script;
        const char* error;  // after "s.scn:"
    };
    const Case cases[] = {
        {"wait 1e300\n", "1: bad duration '1e300' (too long: at most 9007199254740992 frames"},
        {"frames 1\nawait quit == true within 1e300\n", "2: bad duration '1e300' (too long"},
        {"clock.advance 1e300\n", "1: bad duration '1e300' (too long"},
        {"wait 99999999999999999999f\n", "1: bad duration '99999999999999999999f' (too long"},
        {"ads.latency 3e15h\n", "1: bad duration '3e15h' (too long"},
        {"wait nan\n", "1: bad duration 'nan' (not a number"},
        {"clock.advance 1e13\n", "1: malformed: clock.advance: the clock would pass 9999-12-31 23:59:59"},
        {"frames 99999999999999999\n", "1: frame count '99999999999999999' is out of range"},
        {"seed 5000000000\n", "1: seed '5000000000' is out of range (0 to 4294967295)"},
        {"seed -1\n", "1: seed '-1' is out of range"},
        {"input.axis nan 0\n", "1: bad X 'nan' (expected a number)"},
        {"scene.load 1\nset QualitySelector.QualityIndex 3000000000\n",
         "2: malformed: set: QualitySelector.QualityIndex: expected"},
        {"scene.load 1\nset @MenuCamera:Camera.farClipPlane 1e300\n",
         "2: malformed: set: Camera.farClipPlane: expected"},
        {"scene.load 1\nset @MenuCamera:Camera.farClipPlane nan\n",
         "2: malformed: set: Camera.farClipPlane: expected a number"},
        {"scene.load 1\nexpect @MenuCanvas.child.4294967296.name == none\nexpect quit == true\n",
         "3: FAIL expect quit == true"},
    };
    for (const Case& c : cases) {
        std::string out;
        // A row whose text contains FAIL wants status 1, a failed expectation; the others want 2,
        // a line that cannot run.
        EXPECT_EQ(run({write("s.scn", c.script).string()}, out),
                  std::string(c.error).find("FAIL") == std::string::npos ? 2 : 1)
            << c.script;
        EXPECT_NE(out.find("s.scn:" + std::string(c.error)), std::string::npos) << out;
    }
}

// An operation name comes from the script's text: one the target does not answer stops the file at
// its line, before anything after it runs.
TEST_F(ScriptRun, AnOperationTheTargetDoesNotHaveStopsTheFileAtItsLine) {
    // CheclLevelLocked is spelled as the target knows it: the second script gets past the name and
    // stops at the argument count.
    const StopCase cases[] = {
        {"scene.load 1\ncall lockAnimation CheclLevelLockd\nexpect quit == true\n",
         "2: malformed: call: lockAnimation has no operation \"CheclLevelLockd\""},
        {"scene.load 1\ncall lockAnimation CheclLevelLocked 1\nexpect quit == true\n",
         "2: malformed: call: lockAnimation.CheclLevelLocked takes a different number of arguments"},
        {"scene.load 1\ncall @MenuCamera Hide\nexpect quit == true\n",
         "2: malformed: call: a scene object answers only SetActive true|false"},
        {"scene.load 1\ncall lockAnimation \"CheclLevelLocked\"\n", "2: bad operation name"},
    };
    expectStops(cases);
}

TEST_F(ScriptRun, APathThatIsNotAReadableScriptFileIsAnError) {
    const fs::path good = write("good.scn", "expect quit == false\n");
    // The folder and the pipe both end in .scn, so they must be refused for what they are, not for
    // their names.
    const fs::path folder = dir_ / "folder.scn";
    fs::create_directory(folder);
    const fs::path pipe = dir_ / "pipe.scn";
    // Opening a pipe for reading normally blocks until a writer appears, so a run that treated
    // this one as a plain file would hang here.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string out;
    // The good script comes last, so it runs only if the three bad paths before it do not end the
    // whole run; its pass does not clear the status of 2.
    EXPECT_EQ(run({folder.string(), (dir_ / "missing.scn").string(), pipe.string(), good.string()}, out), 2);
    EXPECT_NE(out.find(folder.string() + ": cannot run a folder as a script\n"), std::string::npos) << out;
    EXPECT_NE(out.find((dir_ / "missing.scn").string() + ": cannot open: No such file or directory\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(pipe.string() + ": cannot run it as a script: not a regular file\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("1 passed, 0 failed"), std::string::npos) << "the readable file still runs: " << out;

    // Alone, the same script gives 0, so the 2 above came from the bad paths.
    EXPECT_EQ(run({good.string()}, out), 0) << out;
}

}  // namespace
}  // namespace canopy
