// The character controller without a game: it reaches the game only through the hooks table, whose
// entries a game may leave out (they keep the no-game answers).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/animal/animal.hpp"
#include "platform/animal/controller_hooks.hpp"
#include "platform/engine.hpp"
#include "platform/store/settings_store.hpp"

namespace canopy {
namespace {

std::vector<ControllerAction> g_reported;
int g_attack = 1;

// Installs a recording table with a few entries for one test and restores the defaults after it.
struct RecordingGame {
    RecordingGame() {
        g_reported.clear();
        ControllerHooks h;
        h.performed = [](ControllerAction a) { g_reported.push_back(a); };
        h.attackAbility = [] { return g_attack; };
        installControllerHooks(h);
    }
    ~RecordingGame() { installControllerHooks(ControllerHooks{}); }
};

TEST(ControllerHooks, EntriesLeftOutKeepTheNoGameAnswers) {
    RecordingGame game;
    const ControllerHooks& h = controllerHooks();
    EXPECT_FALSE(h.sprintHeld());
    h.setSprintHeld(true);
    EXPECT_FALSE(h.sprintHeld());
    EXPECT_FALSE(h.inputStopped());
    EXPECT_EQ(h.zone(ControllerZone::Death), nullptr);
    EXPECT_EQ(h.button(ControllerButton::Pick), nullptr);
    EXPECT_EQ(h.currentPlayer(), nullptr);
    h.performed(ControllerAction::Roar);
    EXPECT_EQ(g_reported, std::vector{ControllerAction::Roar});
}

TEST(ControllerHooks, AbilitiesReportTheirActionsAndTheGameChoosesTheAttack) {
    RecordingGame game;
    SettingsStore store = SettingsStore::inMemory();
    EngineConfig cfg;
    cfg.store = &store;
    Engine e(cfg);
    GameObject& o = e.createObject("Gorilla");
    Animal& animal = o.addComponent<Animal>();
    auto mode = [&](const char* id, std::vector<std::string> abilities) -> AnimalMode& {
        AnimalMode& m = o.addComponent<AnimalMode>();
        m.ID = id;
        m.abilities = std::move(abilities);
        m.abilityIndex = 1;
        m.durations = {0.1f, 0.1f};
        return m;
    };
    mode("Action", {"Roar", "Drumming"});
    mode("Attack1", {"Punch", "Swipe"});
    e.tick(1.0 / 60);
    auto play = [&](const char* id) {
        EXPECT_TRUE(animal.ActivateMode(id)) << id;
        const int ability = animal.activeAbility;
        for (int i = 0; i < 12; ++i) e.tick(1.0 / 60);  // past the ability's duration
        return ability;
    };
    EXPECT_EQ(play("Action"), 1);
    EXPECT_EQ(g_reported, std::vector{ControllerAction::Roar});
    g_attack = 2;
    EXPECT_EQ(play("Attack1"), 2);
    g_attack = 1;
    EXPECT_EQ(play("Attack1"), 1);
    EXPECT_EQ(g_reported.size(), 1u);  // punches report nothing
}

}  // namespace
}  // namespace canopy
