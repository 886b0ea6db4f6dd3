/*
 * Checks how GameManager names a death and how hits, revives, food and water move its vitals. The
 * cause is tested as a plain table, since chooseDeathCause needs no object. The other tests share
 * a fixture that builds an engine with one GameManager and ticks it once. After that tick no test
 * runs another frame, so the vitals change just through the methods called and the fields set by
 * hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "level/game_manager.hpp"
#include "platform/store/settings_store.hpp"

namespace canopy {
namespace {

// The rows fix the order of the rules: the water flag comes first, then health, then hunger, then
// thirst. Zero already counts as empty, so health 0 names the enemy and thirst 0 names thirst.
TEST(DeathCause, FirstMatchingRuleWins) {
    struct Case {
        bool water;
        float health, hunger, thirst;
        std::string message, event;
    };
    const std::string water = "Don't Go in Shallow Water", enemy = "Maintain Distance From Enemies",
                      hunger = "Eat Banana From Glowing Trees To Not Die From HUnger",
                      thirst = "You Fainted From Thirst";
    const std::vector<Case> cases = {
        // Shallow water empties the health bar, yet it is named as water.
        {true, -3, 50, 50, water, "gorilla_died_in_shallow_water"},
        {true, 40, 0, 0, water, "gorilla_died_in_shallow_water"},
        {false, 0, 50, 50, enemy, "gorilla_died_of_enemy_attack"},
        {false, -0.5f, 0, 0, enemy, "gorilla_died_of_enemy_attack"},
        // Both out: hunger is named.
        {false, 10, -0.01f, -2, hunger, "gorilla_died_hungry"},
        {false, 10, 5, 0, thirst, "gorilla_died_thirsty"},
        // The controller's own death with every vital above zero.
        {false, 10, 5, 5, water, "gorilla_died_in_shallow_water"},
    };
    for (const Case& c : cases) {
        auto got = GameManager::chooseDeathCause(c.water, c.health, c.hunger, c.thirst);
        EXPECT_EQ(got.message, c.message) << c.water << " " << c.health << " " << c.hunger << " " << c.thirst;
        EXPECT_EQ(got.event, c.event);
    }
}

// The store is declared before the engine because the engine's config holds a pointer to it; this
// order builds the store first and destroys it last.
class VitalsTest : public ::testing::Test {
  protected:
    VitalsTest() : store(SettingsStore::inMemory()), e(config(store)) {
        GameObject& o = e.createObject("GameManager");
        gm = &o.addComponent<GameManager>();
        gm->TotalHealth = 100;
        gm->damageAmount = 4;
        e.tick(1.0 / 60);  // set-up
    }
    static EngineConfig config(SettingsStore& s) {
        EngineConfig cfg;
        cfg.store = &s;
        cfg.contentDir = CANOPY_CONTENT_DIR;
        return cfg;
    }
    SettingsStore store;
    Engine e;
    GameManager* gm = nullptr;
};

// A hit first takes the current cost and then raises it: 100 - 4 = 96 with the cost at 4.2, then
// 96 - 4.2 = 91.8 with the cost at 4.41. Eight hits take about 38.2, so the gorilla is still alive
// at the end.
TEST_F(VitalsTest, EachHitCostsFivePercentMoreThanTheOneBefore) {
    EXPECT_FLOAT_EQ(gm->currentHealth, 100);
    double expectHealth = 100, cost = 4;
    for (int n = 1; n <= 8; ++n) {
        gm->TakeDamage();
        expectHealth -= cost;
        cost *= 1.05;
        EXPECT_NEAR(gm->currentHealth, expectHealth, 1e-3) << "hit " << n;
        EXPECT_NEAR(gm->damageAmount, 4 * std::pow(1.05, n), 1e-4) << "hit " << n;
    }
    EXPECT_FALSE(gm->isDead);
}

// The first hit leaves 40 and lifts the cost to 63; the second takes health to -23 and starts the
// death. A further hit still subtracts, so code reading currentHealth must accept values below
// zero.
TEST_F(VitalsTest, DeathStartsOnceAndHitsGoOnAfterIt) {
    gm->damageAmount = 60;
    gm->TakeDamage();
    EXPECT_FALSE(gm->isDead);
    gm->TakeDamage();  // 100 - 60 - 63 < 0
    EXPECT_TRUE(gm->isDead);
    EXPECT_TRUE(gm->coRoutineCalled);
    EXPECT_TRUE(gm->started);
    const float afterDeath = gm->currentHealth;
    gm->TakeDamage();
    EXPECT_LT(gm->currentHealth, afterDeath);
}

// Five hits raise the cost from 4 to about 5.1. Reviving sets it to a flat 5, not back to the 4
// given at set-up, so the next hit leaves 95 and lifts the cost to 5.25.
TEST_F(VitalsTest, ReviveResetsTheHitCostAndTheLife) {
    for (int i = 0; i < 5; ++i) gm->TakeDamage();
    gm->RespawnAfterAd();
    EXPECT_FLOAT_EQ(gm->damageAmount, 5.0f);
    EXPECT_FLOAT_EQ(gm->currentHealth, 100);
    EXPECT_FALSE(gm->isDead);
    EXPECT_FALSE(gm->started);
    gm->TakeDamage();
    EXPECT_FLOAT_EQ(gm->currentHealth, 95);
    // Restoring the vitals alone leaves the hit cost as it is.
    gm->RestoreVitals();
    EXPECT_NEAR(gm->damageAmount, 5.25f, 1e-5);
}

// The refilled time is 1.5 times the full bar: 40 s of thirst becomes 60 and 30 s of hunger
// becomes 45. The intimated flags start out set so that the test can see both refills clear them.
TEST_F(VitalsTest, ADrinkIsWorthOneAndAHalfBars) {
    gm->thirstTimeInSeconds = 40;
    gm->hungerTimeInSeconds = 30;
    gm->thirstIntimated = gm->hungerIntimated = true;
    gm->WaterDrinked();
    gm->FoodEaten();
    EXPECT_FLOAT_EQ(gm->thirstCalculatedTime, 60);
    EXPECT_FLOAT_EQ(gm->hungerCalculatedTime, 45);
    EXPECT_FALSE(gm->thirstIntimated);
    EXPECT_FALSE(gm->hungerIntimated);
}

}  // namespace
}  // namespace canopy
