/*
 * Checks the game's stored values and the rules for reading, writing and resetting them. Constants
 * takes no store argument; its calls reach the in-memory store through the engine that the fixture
 * builds, so tests can act on one side and look at the other. Direct reads of the store pass a
 * fallback that differs from the expected value, so a key that was never written can't pass for a
 * right one.
 */
#include "services/constants.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/engine.hpp"
#include "platform/store/settings_store.hpp"

namespace canopy {
namespace {

// A new fixture is built for each test, so no keys carry over. The store is declared before the
// engine because the engine's config points at it: it must be built first and destroyed last.
class ConstantsTest : public ::testing::Test {
  protected:
    ConstantsTest() : store(SettingsStore::inMemory()), e(config(store)) {}
    static EngineConfig config(SettingsStore& s) {
        EngineConfig cfg;
        cfg.store = &s;
        cfg.contentDir = CANOPY_CONTENT_DIR;
        return cfg;
    }
    SettingsStore store;
    Engine e;
};

TEST_F(ConstantsTest, FreshStoreReadsTheDefaults) {
    EXPECT_EQ(Constants::Coins(), 100);
    EXPECT_EQ(Constants::playerXP(), 10);
    EXPECT_EQ(Constants::playerLevel(), 1);
    EXPECT_FLOAT_EQ(Constants::Volume(), 1.0f);
    EXPECT_FLOAT_EQ(Constants::Sensitivity(), 2.0f);
    EXPECT_FALSE(Constants::PlayedGameOnce());
    EXPECT_FALSE(Constants::isLevelLocked(0));
    EXPECT_TRUE(Constants::isLevelLocked(1));
    EXPECT_TRUE(Constants::isXpReached(1));
    EXPECT_FALSE(Constants::isXpReached(2));
    EXPECT_TRUE(store.keys().empty()) << "reads must not write";
}

TEST_F(ConstantsTest, WritesFollowTheirRules) {
    Constants::Coins(-5);
    EXPECT_EQ(store.getInt("Coins", -1), 0);
    Constants::Coins(42);
    EXPECT_EQ(Constants::Coins(), 42);

    Constants::PlayedGameOnce(true);
    EXPECT_EQ(store.getInt("playedGameOnce", -1), 1);
    store.setInt("playedGameOnce", 2);  // only exactly 1 reads as true
    EXPECT_FALSE(Constants::PlayedGameOnce());

    Constants::Volume(0.25f);
    EXPECT_EQ(store.typeOf("Volume"), SettingType::Float);
    EXPECT_FLOAT_EQ(Constants::Volume(), 0.25f);
    Constants::Sensitivity(3.5f);
    EXPECT_FLOAT_EQ(store.getFloat("Sensitivity", 0), 3.5f);
}

TEST_F(ConstantsTest, UnlockNextLevelWritesOnce) {
    // The key written is the argument plus one, so 2 sets Level3. The result tells whether
    // anything was written.
    EXPECT_TRUE(Constants::UnlockNextLevel(2));
    EXPECT_EQ(store.getInt("Level3", 0), 1);
    EXPECT_FALSE(Constants::isLevelLocked(3));
    store.setInt("Level3", 7);  // any non-zero value counts as unlocked and is left alone
    EXPECT_FALSE(Constants::UnlockNextLevel(2));
    EXPECT_EQ(store.getInt("Level3", 0), 7);
    EXPECT_EQ(Constants::key("skinUnlocked", 0), "skinUnlocked0");
    EXPECT_EQ(Constants::key(Constants::levelPref, 12), "Level12");
}

TEST_F(ConstantsTest, ExperienceAddsOnAZeroBase) {
    // The setter adds to the stored value. With no key yet it starts from 0, though a plain read
    // gives 10. The second call makes 200 + 150 = 350, past the 310 where level 3 starts.
    Constants::playerXP(200);
    EXPECT_EQ(store.getInt("playerXP", 0), 200);  // not 210: the base of an addition reads 0
    EXPECT_EQ(Constants::playerLevel(), 2);
    Constants::playerXP(150);
    EXPECT_EQ(Constants::playerXP(), 350);
    EXPECT_EQ(Constants::playerLevel(), 3);
}

// levelForXp needs no fixture. Pairs such as 9 and 10, or 109 and 110, show that a threshold
// belongs to the level it starts.
TEST(ConstantsLevelScan, ThresholdsStartTheirLevel) {
    struct Case {
        int xp, level;
    };
    const std::vector<Case> cases = {{-1, -1},    {0, 0},        {9, 0},        {10, 1},         {109, 1},
                                     {110, 2},    {309, 2},      {310, 3},      {499, 3},        {500, 4},
                                     {1999, 5},   {2000, 6},     {5000, 7},     {10000, 8},      {15000, 9},
                                     {20000, 10}, {4999999, 10}, {5000000, 11}, {2000000000, 11}};
    for (const Case& c : cases) EXPECT_EQ(Constants::levelForXp(c.xp), c.level) << "xp " << c.xp;
}

TEST_F(ConstantsTest, StarsClampToTheMostAndStoreNothing) {
    const Constants c;
    EXPECT_EQ(c.GetLevelStars(1), 0);
    // With no star1 key, 5 is cut to 3 and 2 passes through, and neither call writes. Once the key
    // holds 1, a call with 3 returns 1 and leaves the key as it was.
    EXPECT_EQ(c.setLevelStars(1, 5), 3);
    EXPECT_EQ(c.setLevelStars(1, 2), 2);
    EXPECT_FALSE(store.hasKey("star1"));
    store.setInt("star1", 1);
    EXPECT_EQ(c.setLevelStars(1, 3), 1);
    EXPECT_EQ(c.GetLevelStars(1), 1);
}

// A store with some of everything: progress, kept keys, and keys of outside services.
void fillStore(SettingsStore& s) {
    s.setInt("Coins", 500);
    s.setInt("currentLevel", 2);
    s.setInt("levelStatus1", 1);
    s.setInt("skinUnlocked0", 1);
    s.setInt("skinUnlocked2", 1);
    s.setInt("isRated", 1);
    s.setInt("qualityLevel", 4);
    s.setInt("FirstQuality", 1);
    s.setInt("isConsentYes", 1);
    s.setInt("PlayerAge", 9);
    s.setFloat("click", 0.37f);
    s.setFloat("bg", 0.8f);
    s.setFloat("sfx", 0.3f);
    s.setFloat("Volume", 0.5f);
    s.setString("UnlockChestTime", "123456789");
    s.setString("sdk_cache", "x");
}

TEST_F(ConstantsTest, LevelAndMenuResetsKeepSettingsAndAgeOnly) {
    // Both resets must give the same result, each from a freshly filled store.
    for (auto reset : {&Constants::NewGameReset, &Constants::LevelProgressReset}) {
        store.deleteAll();
        fillStore(store);
        reset();
        // Order counts in this comparison: capitals sort before small letters. Matching the whole
        // list also proves that everything else, such as Coins, Volume and skinUnlocked2, is gone.
        const std::vector<std::string> kept = {"FirstQuality", "PlayerAge",    "bg",
                                               "click",        "isConsentYes", "qualityLevel",
                                               "set",          "sfx",          "skinUnlocked0"};
        EXPECT_EQ(store.keys(), kept);
        EXPECT_EQ(store.getInt("set", -1), 0);  // absent before, present with its read default now
        EXPECT_EQ(store.getInt("qualityLevel", 0), 4);
        EXPECT_EQ(store.getInt("isConsentYes", 0), 1);
        EXPECT_EQ(store.getInt("PlayerAge", 0), 9);
        EXPECT_EQ(store.typeOf("click"), SettingType::Float);
        EXPECT_FLOAT_EQ(store.getFloat("click", 0), 0.37f);
        EXPECT_FLOAT_EQ(store.getFloat("bg", 0), 0.8f);
        EXPECT_FLOAT_EQ(store.getFloat("sfx", 0), 0.3f);
    }
}

TEST_F(ConstantsTest, ResetsLeaveAnAbsentAgeAbsent) {
    // Unlike set or sfx, PlayerAge is not written with a default when it was absent.
    for (auto reset : {&Constants::NewGameReset, &Constants::LevelProgressReset, &Constants::DeletePrefs}) {
        store.deleteAll();
        store.setInt("Coins", 3);
        reset();
        EXPECT_FALSE(store.hasKey("PlayerAge"));
        EXPECT_FALSE(store.hasKey("Coins"));
    }
    // The volumes come back at their read default when they were absent.
    Constants::LevelProgressReset();
    // The loop ended with DeletePrefs, which doesn't keep sfx, so the key was absent before this
    // last reset.
    EXPECT_EQ(store.typeOf("sfx"), SettingType::Float);
    EXPECT_FLOAT_EQ(store.getFloat("sfx", 1), 0.0f);
}

TEST_F(ConstantsTest, DeletePrefsKeepsItsOwnKeys) {
    fillStore(store);
    store.setInt("isRated", 5);  // not exactly 1: written back as 0
    store.deleteKey("isConsentYes");
    Constants::DeletePrefs();
    // DeletePrefs keeps a different set: Volume survives, while the skins, qualityLevel, click, bg
    // and sfx go. Absent keys are written with their defaults: -1 for isConsentYes, 0 for
    // playedGameOnce and 2.0 for Sensitivity.
    const std::vector<std::string> kept = {"PlayerAge",    "Sensitivity", "Volume",
                                           "isConsentYes", "isRated",     "playedGameOnce"};
    EXPECT_EQ(store.keys(), kept);
    EXPECT_EQ(store.getInt("isConsentYes", 0), -1);
    EXPECT_EQ(store.getInt("isRated", -1), 0);
    EXPECT_EQ(store.getInt("playedGameOnce", -1), 0);
    EXPECT_FLOAT_EQ(store.getFloat("Volume", 0), 0.5f);
    EXPECT_FLOAT_EQ(store.getFloat("Sensitivity", 0), 2.0f);
    EXPECT_EQ(store.typeOf("Sensitivity"), SettingType::Float);
}

TEST_F(ConstantsTest, ResetMechanismWritesBackInListOrderAndTypes) {
    store.setInt("a", 1);  // a bool key holding 1 survives as 1
    store.setFloat("f", 2.5f);
    store.setInt("drop", 9);
    // An entry holds the key, its type, an int default, a float default and whether an absent key
    // stays absent. So f keeps 2.5 instead of taking 7, missing comes back as 4, and optional,
    // with the same default, is not created.
    Constants::resetProgress({{"a", Constants::KeptKey::Bool, 0, 0, false},
                              {"f", Constants::KeptKey::Float, 0, 7.f, false},
                              {"missing", Constants::KeptKey::Int, 4, 0, false},
                              {"optional", Constants::KeptKey::Int, 4, 0, true}});
    EXPECT_EQ(store.getInt("a", 0), 1);
    EXPECT_FLOAT_EQ(store.getFloat("f", 0), 2.5f);
    EXPECT_EQ(store.getInt("missing", 0), 4);
    EXPECT_FALSE(store.hasKey("optional"));
    EXPECT_FALSE(store.hasKey("drop"));
}

}  // namespace
}  // namespace canopy
