// Scenario scripts run through the command line: lines that cannot run as written stop the file with
// exit status 2 and an error naming FILE:LINE; script paths that are not readable files are errors.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/cli.hpp"

namespace canopy {
namespace {

namespace fs = std::filesystem;

class ScriptRun : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "canopy-script-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name) << text;
        return dir_ / name;
    }
    int run(const std::vector<std::string>& files, std::string& out) {
        std::vector<std::string> args = {"--headless", "--script"};
        args.insert(args.end(), files.begin(), files.end());
        ::testing::internal::CaptureStdout();
        const int rc = runCli(args);
        out = ::testing::internal::GetCapturedStdout();
        return rc;
    }
    fs::path dir_;
};

TEST_F(ScriptRun, AnOverrideTheLoadedSceneCannotTakeStopsTheFileAtItsLine) {
    struct Case {
        const char* script;
        const char* error;  // after "s.scn:"
    };
    const Case cases[] = {
        {"override GameManager.thirstTimeInSeconds 5\nscene.load 0\nexpect quit == false\n",
         "1: malformed: override GameManager.thirstTimeInSeconds: the loaded scene does not hold it"},
        {"seed 2\noverride AdsManager.timeToLoadNextScene 1\noverride AdsManager.nope 1\nscene.load 0\n",
         "3: malformed: override AdsManager.nope: AdsManager has no field \"nope\""},
        {"override @SplashCanvas.active false\nscene.load 0\n",
         "1: malformed: override @SplashCanvas.active: only a component's settings can be written before "
         "creation"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(run({write("s.scn", c.script).string()}, out), 2) << c.script;
        EXPECT_NE(out.find("s.scn:" + std::string(c.error)), std::string::npos) << out;
        EXPECT_NE(out.find("0 passed, 0 failed"), std::string::npos)
            << "nothing after the error runs: " << out;
    }
}

}  // namespace
}  // namespace canopy
