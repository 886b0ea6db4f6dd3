/*
 * Checks how ObjectivesManager turns a level number and its done flags into the current objective,
 * and an objective index into the task text. The selection test makes a bare manager for each row,
 * while the text test uses the one the fixture attached to an engine object.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objectives/objectives_manager.hpp"
#include "platform/store/settings_store.hpp"

namespace canopy {
namespace {

class ObjectiveChainTest : public ::testing::Test {
  protected:
    ObjectiveChainTest() : store(SettingsStore::inMemory()), e(config(store)) {
        om = &e.createObject("ObjectivesManager").addComponent<ObjectivesManager>();
    }
    static EngineConfig config(SettingsStore& s) {
        EngineConfig cfg;
        cfg.store = &s;
        cfg.contentDir = CANOPY_CONTENT_DIR;
        return cfg;
    }
    SettingsStore store;
    Engine e;
    ObjectivesManager* om = nullptr;
};

// Objective indices run on across the levels: 0 and 1, then 2 and 3, then 4 to 8, then 9 and 10.
// The result is the first index of the level whose flag is unset, or -1 when the level has none
// left. With goToBridge and the first two planks done, level 2 gives 7.
TEST_F(ObjectiveChainTest, TheFirstOpenObjectiveOfTheLevelIsTheTask) {
    struct Case {
        int level;
        // Pointers to members let a row list the flags to raise; the loop applies them with
        // fresh.*flag.
        std::vector<bool ObjectivesManager::*> done;
        int expect;
    };
    using O = ObjectivesManager;
    const std::vector<Case> cases = {
        {0, {}, 0},
        {0, {&O::bananaEated}, 1},
        {0, {&O::waterDrinked}, 0},  // order, not the count, decides
        {0, {&O::bananaEated, &O::waterDrinked}, -1},
        {-3, {}, 0},  // any value outside 1..3 plays the first level's objectives
        {7, {&O::bananaEated}, 1},
        {1, {}, 2},
        {1, {&O::barbarianKilled}, 3},
        {1, {&O::bananaEated, &O::waterDrinked}, 2},  // other levels' flags do not count
        {1, {&O::barbarianKilled, &O::findGate}, -1},
        {2, {}, 4},
        {2, {&O::goToBridge}, 5},
        {2, {&O::goToBridge, &O::findPlank1, &O::findPlank2}, 7},
        {2, {&O::goToBridge, &O::findPlank2}, 5},
        {2, {&O::goToBridge, &O::findPlank1, &O::findPlank2, &O::findPlank3, &O::findPlank4}, -1},
        {3, {}, 9},
        {3, {&O::killTiger}, 10},
        {3, {&O::killTiger, &O::findFamily}, -1},
    };
    for (const Case& c : cases) {
        // A new manager for each row keeps one row's flags out of the next.
        ObjectivesManager fresh;
        for (auto flag : c.done) fresh.*flag = true;
        EXPECT_EQ(fresh.currentObjective(c.level), c.expect) << "level " << c.level;
    }
}

TEST_F(ObjectiveChainTest, TaskTextsAreTheGamesOwn) {
    const std::vector<std::string> texts = {"Eat Banana",     "Drink Water",     "Kill the Barbarian",
                                            "Find your Way",  "Go To Bridge",    "Find Plank 0/4",
                                            "Find Plank 0/4", "Find Plank 0/4",  "Find Plank 0/4",
                                            "Kill the Tiger", "Find your Faimly"};
    // Indices 5 to 8 are four separate objectives sharing one text, which reads 0/4 while no plank
    // is counted.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(om->taskTextFor(i), texts[static_cast<std::size_t>(i)]) << i;
    om->plankCount = 2;
    // The count, not which plank flags are open, is shown.
    EXPECT_EQ(om->taskTextFor(5), "Find Plank 2/4");
    EXPECT_EQ(om->taskTextFor(8), "Find Plank 2/4");
}

}  // namespace
}  // namespace canopy
