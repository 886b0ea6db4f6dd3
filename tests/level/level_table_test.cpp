/*
 * Checks how the level table is read from JSON and what it gives back when a row is missing or
 * wrong. The shipped table is read directly, while small faulty tables go through a temporary
 * file, so that the path in each error message can be checked too. Errors are collected in a list
 * and do not stop the read: the table stays usable, with the "otherwise" row standing in for rows
 * that failed. The last test goes through an engine instead, where `LevelTable::current()` reports
 * to that engine's content errors.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "level/level_table.hpp"
#include "platform/engine.hpp"

namespace canopy {
namespace {

// Writes `text` as a level table and reads it back.
LevelTable readTable(const std::string& text, std::vector<std::string>& errors, std::string& file) {
    // The process id keeps test processes running side by side from overwriting each other's file.
    // The path goes back through `file` because callers compare it with the start of the error
    // message, after the file itself is gone.
    file =
        (std::filesystem::temp_directory_path() / ("canopy_levels-" + std::to_string(::getpid()) + ".json"))
            .string();
    {
        // The inner scope closes the stream, which flushes the text to disk before the table is
        // read.
        std::ofstream out(file);
        out << text;
    }
    LevelTable t = LevelTable::read(file, errors);
    std::filesystem::remove(file);
    return t;
}

TEST(LevelTable, TheGameTableDescribesEachLevelsSetUp) {
    std::vector<std::string> errors;
    LevelTable t = LevelTable::read(std::string(CANOPY_CONTENT_DIR) + "/levels.json", errors);
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? std::string() : errors.front());
    // Stops the test on a wrong count, since a number outside the table yields the fallback row
    // and the checks below would then be looking at the wrong data.
    ASSERT_EQ(t.size(), 4u);
    EXPECT_TRUE(t.level(0).tutorial);
    EXPECT_TRUE(t.level(0).hidePlaces);
    EXPECT_EQ(t.level(1).spawn, "waterBridgePosition");
    EXPECT_EQ(t.level(1).clock, LevelSetup::Clock::Start);
    EXPECT_EQ(t.level(2).objectives, (std::vector<int>{4, 5, 6, 7, 8}));
    EXPECT_TRUE(t.level(2).drains && t.level(1).drains && !t.level(3).drains && !t.level(0).drains);
    EXPECT_EQ(t.level(3).compulsaryobjects, (std::vector<int>{2}));
    EXPECT_EQ(t.level(3).clock, LevelSetup::Clock::Stop);
    EXPECT_FLOAT_EQ(t.level(3).handOverAfter, 1.0f);
    // Any other number: the "otherwise" row (no tutorial, nothing switched on).
    for (int n : {-1, 4, 99}) {
        EXPECT_EQ(t.level(n).spawn, "preBridgePosition") << n;
        EXPECT_EQ(t.level(n).objectives, (std::vector<int>{0, 1})) << n;
        EXPECT_FALSE(t.level(n).tutorial) << n;
        EXPECT_TRUE(t.level(n).inGameObjects.empty()) << n;
    }
}

TEST(LevelTable, ABadValueNamesTheFileAndPointerAndItsRowFallsBack) {
    struct Case {
        const char* table;
        const char* error;  // after "FILE: "
    };
    // Each table holds one fault, and the expected text starts with the JSON pointer to it,
    // counted from 0: in `[2, 11]` the 11 is at `/objectives/1`. The last entry is cut off JSON,
    // and its "parse" is a marker for the loop below, not text to look for.
    const Case cases[] = {
        {R"({"levels": [{"spawn": "riverPosition"}]})", "/levels/0/spawn: expected one of"},
        {R"({"levels": [{"objectives": [2, 11]}]})",
         "/levels/0/objectives/1: expected a whole number from 0 to 10"},
        {R"({"levels": [{}, {"inGameObjects": [-1]}]})",
         "/levels/1/inGameObjects/0: expected a whole number"},
        {R"({"levels": [{"clock": "run"}]})", "/levels/0/clock: expected \"start\", \"stop\" or \"keep\""},
        {R"({"levels": [{"handOverAfter": -2}]})", "/levels/0/handOverAfter: expected a number of seconds"},
        {R"({"levels": [{"drains": 1}]})", "/levels/0/drains: expected true or false"},
        {R"({"levels": [{"tutorail": true}]})", "/levels/0/tutorail: unknown key"},
        {R"({"levels": [{"level": 0}, {"level": 3}]})", "/levels/1/level: level 3 stands at place 1"},
        {R"({"level": []})", "/levels: missing"},
        {R"({"levels": [], "otherwise": 3})", "/otherwise: expected an object"},
        {R"([1, 2])", "/: the level table must be one object"},
        {R"({"levels": [)", "parse"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> errors;
        std::string file;
        LevelTable t = readTable(c.table, errors, file);
        // An assertion and not an expectation, because `front()` on an empty list is undefined.
        ASSERT_FALSE(errors.empty()) << c.table;
        EXPECT_THAT(errors.front(), testing::StartsWith(file + ":")) << c.table;
        // Broken JSON has no pointer to name, so only the file prefix is checked for it.
        if (std::string(c.error) != "parse") {
            EXPECT_THAT(errors.front(), testing::HasSubstr(c.error)) << c.table;
        }
    }
    // A row with an error takes the "otherwise" row whole, not half of what it said.
    std::vector<std::string> errors;
    std::string file;
    LevelTable t = readTable(
        R"({"otherwise": {"objectives": [0, 1]}, "levels": [{"tutorial": true, "clock": "run"}, {"drains": true}]})",
        errors, file);
    // Row 0 has a valid `tutorial` and a bad `clock`, giving one error; its `tutorial` is dropped
    // with the rest and it reads as the "otherwise" row. Row 1 is sound, so it keeps its own
    // `drains` and takes only the objectives it leaves out from "otherwise".
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_FALSE(t.level(0).tutorial);
    EXPECT_EQ(t.level(0).objectives, (std::vector<int>{0, 1}));
    EXPECT_TRUE(t.level(1).drains);
    EXPECT_EQ(t.level(1).objectives, (std::vector<int>{0, 1}));
}

TEST(LevelTable, EveryEngineOnABrokenTableHearsItsErrors) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("canopy_levels_dir-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream out(dir / "levels.json");
        out << R"({"levels": [{"spawn": "nowhere"}]})";
    }
    // Each pass makes its own engine in the same process, so a table remembered from the first
    // pass must not keep the second engine from hearing the error.
    for (int run = 0; run < 2; ++run) {
        EngineConfig cfg;
        cfg.contentDir = dir.string();
        Engine e(cfg);
        // Asked for twice so that the count below also catches an error reported once per call.
        LevelTable::current();
        LevelTable::current();
        const auto& lines = e.services.contentErrors.lines;
        // Exactly one line is expected: 0 would mean this engine was never told, 2 that the
        // repeated call reported again.
        EXPECT_EQ(std::count_if(
                      lines.begin(), lines.end(),
                      [](const std::string& l) { return l.find("/levels/0/spawn") != std::string::npos; }),
                  1)
            << "engine " << run;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace canopy
