// The diagnostic log: lines written before it opens land first, one timestamped line per entry, and
// the files stay bounded however much is written.
#include "platform/diag.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace canopy;

namespace {

fs::path tempDir() {
    std::string t = (fs::temp_directory_path() / "canopy-diag-XXXXXX").string();
    EXPECT_NE(::mkdtemp(t.data()), nullptr);
    return t;
}

std::vector<std::string> linesOf(const fs::path& p) {
    std::ifstream f(p);
    std::vector<std::string> out;
    for (std::string l; std::getline(f, l);) out.push_back(l);
    return out;
}

TEST(DiagLog, EarlyLinesLandFirstAndEachEntryIsOneStampedLine) {
    const fs::path dir = tempDir();
    diag::line("early: before the file");
    ASSERT_TRUE(diag::open((dir / "state").string()));
    diag::line("two\nlines");
    EXPECT_EQ(diag::path(), (dir / "state" / "canopy.log").string());
    diag::close();
    const auto lines = linesOf(dir / "state" / "canopy.log");
    ASSERT_GE(lines.size(), 2u);
    const std::regex stamped(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z .*)");
    for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, stamped)) << l;
    EXPECT_NE(lines[lines.size() - 2].find("early: before the file"), std::string::npos);
    EXPECT_NE(lines.back().find("two lines"), std::string::npos);
    // The crash report's copy ends with the same line.
    const std::string recent = diag::recent();
    EXPECT_NE(recent.rfind("two lines\n"), std::string::npos);
    fs::remove_all(dir);
}

TEST(DiagLog, RotationKeepsTheFilesBounded) {
    const fs::path dir = tempDir();
    const std::string path = (dir / "x.log").string();
    {
        diag::RotatingFile f(path, 1000, 2);
        ASSERT_TRUE(f.ok()) << f.error();
        for (int i = 0; i < 500; ++i) f.append("line " + std::to_string(i) + " of some length\n");
    }
    EXPECT_TRUE(fs::exists(path + ".1"));
    EXPECT_TRUE(fs::exists(path + ".2"));
    EXPECT_FALSE(fs::exists(path + ".3"));
    for (const std::string& p : {path, path + ".1", path + ".2"}) EXPECT_LE(fs::file_size(p), 1000u) << p;
    // The newest lines are in the live file, the ones before them in .1.
    EXPECT_EQ(linesOf(path).back(), "line 499 of some length");
    const auto older = linesOf(path + ".1");
    EXPECT_EQ(older.back(),
              "line " + std::to_string(499 - static_cast<int>(linesOf(path).size())) + " of some length");
    fs::remove_all(dir);
}

}  // namespace
