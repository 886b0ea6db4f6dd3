// Where the game writes, by the XDG rule: relative values are ignored (a relative HOME too), and a run
// with nowhere lasting to write keeps its files in a temporary directory, never the working one.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/cli.hpp"
#include "platform/core/xdg.hpp"
#include "support/saved_env.hpp"

namespace canopy {
namespace {

namespace fs = std::filesystem;

// Each test starts without these variables, and the player run clears them again before each case,
// so neither the session's own values nor those of an earlier case can decide a result.
const char* const kVars[] = {"HOME",           "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME",
                             "XDG_CACHE_HOME", "XDG_DATA_DIRS"};

// Saves and restores the variables and the working directory; starts with all of them unset and
// the working directory an empty temporary folder.
class XdgEnv : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the template has to be a writable string;
        // afterwards it holds the real path.
        std::string tmpl = (fs::temp_directory_path() / "canopy-xdg-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        for (const char* name : kVars) {
            // The value must be saved before it is unset, as there is nothing left to read
            // afterwards.
            env_.save({name});
            ::unsetenv(name);
        }
        cwd_ = fs::current_path();
        fs::create_directories(dir_ / "cwd");
        fs::current_path(dir_ / "cwd");
    }
    void TearDown() override {
        // Leave the temporary folder before it is deleted, or the process would be left in a
        // directory that no longer exists.
        fs::current_path(cwd_);
        env_.restore();
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing, so cleanup cannot
        // fail the test.
        fs::remove_all(dir_, ec);
    }
    // Lists directories as well as files at any depth, so even an empty folder left behind counts
    // as a write.
    std::vector<std::string> cwdEntries() const {
        std::vector<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(dir_ / "cwd")) out.push_back(e.path().string());
        return out;
    }
    fs::path dir_;

  private:
    fs::path cwd_;
    fixtures::SavedEnv env_;
};

TEST_F(XdgEnv, RelativeValuesAreIgnoredEverywhere) {
    ::setenv("HOME", "/srv/u", 1);
    ::setenv("XDG_STATE_HOME", "state", 1);
    ::setenv("XDG_CONFIG_HOME", "/etc/xdg-u", 1);
    ::setenv("XDG_DATA_DIRS", "share:/opt/share::/usr/share", 1);
    // "state" is relative, so the path is built from HOME, just as for the unset XDG_DATA_HOME
    // below; the absolute config value is taken as it is.
    EXPECT_EQ(xdg::stateHome(), fs::path("/srv/u/.local/state"));
    EXPECT_EQ(xdg::configHome(), fs::path("/etc/xdg-u"));
    EXPECT_EQ(xdg::dataHome(), fs::path("/srv/u/.local/share"));
    // Of the four entries between the colons, "share" is relative and the third is empty; the
    // other two stay in their order.
    EXPECT_EQ(xdg::dataDirs(), (std::vector<fs::path>{"/opt/share", "/usr/share"}));
    ::setenv("HOME", "home", 1);
    // With no cache variable and a relative HOME there is no base left, and the answer is an empty
    // path instead of a relative one.
    EXPECT_TRUE(xdg::cacheHome().empty());
    ::setenv("XDG_DATA_DIRS", "share", 1);
    // Once every entry has been dropped, the default pair takes over.
    EXPECT_EQ(xdg::dataDirs(), (std::vector<fs::path>{"/usr/local/share", "/usr/share"}));
}

TEST_F(XdgEnv, APlayerRunWritesNothingIntoTheWorkingDirectory) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> env;
        // Whether stderr must carry the notice about a temporary place; when false, the files must
        // turn up under home instead.
        bool saysTemporary;
    };
    // Absolute, but not created here: the run has to make the directories itself.
    const std::string home = (dir_ / "home").string();
    const Case cases[] = {
        {"no HOME and no XDG variables", {}, true},
        {"relative XDG homes",
         {{"HOME", home},
          {"XDG_STATE_HOME", "state"},
          {"XDG_DATA_HOME", "data"},
          {"XDG_CONFIG_HOME", "config"}},
         false},
        {"a relative HOME", {{"HOME", "home"}, {"XDG_STATE_HOME", "state"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : kVars) ::unsetenv(name);
        for (auto& [name, v] : c.env) ::setenv(name, v.c_str(), 1);
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(runCli({"--headless", "--exit-after-first-frame"}), 0);
        (void)::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(cwdEntries().empty()) << cwdEntries().front();
        const std::string notice = "this run keeps its settings in ";
        const auto at = err.find(notice);
        EXPECT_EQ(at != std::string::npos, c.saysTemporary) << err;
        if (at != std::string::npos) {
            // Searching on from at + 1 skips the first notice, so any hit is a repeat.
            EXPECT_EQ(err.find(notice, at + 1), std::string::npos) << "said once";
        }
        if (!c.saysTemporary) {
            EXPECT_TRUE(fs::exists(home + "/.local/share/canopy")) << err;
            EXPECT_TRUE(fs::exists(home + "/.local/state/canopy/analytics.jsonl")) << err;
        }
    }
}

}  // namespace
}  // namespace canopy
