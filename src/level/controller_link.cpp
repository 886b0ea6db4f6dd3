// The game's side of the character controller: the table of ControllerHooks it installs at set-up.
// Every entry looks the level's managers up when it is called (they come and go with the scenes) and
// answers as the controller's defaults do while a manager is missing.
#include "level/game_manager.hpp"
#include "objectives/objectives_manager.hpp"
#include "platform/animal/controller_hooks.hpp"
#include "services/sound_manger.hpp"

namespace canopy {

namespace {

GameManager* gm() { return GameManager::instance.get(); }
ObjectivesManager* objectives() { return ObjectivesManager::Instance.get(); }

const ObjRef* zoneOf(GameManager& g, ControllerZone z) {
    switch (z) {
        case ControllerZone::Eating:
            return &g.eatingZone;
        case ControllerZone::Drinking:
            return &g.dinkingZone;
        case ControllerZone::Death:
            return &g.deathZone;
    }
    return nullptr;
}

const ObjRef* buttonOf(GameManager& g, ControllerButton b) {
    switch (b) {
        case ControllerButton::Pick:
            return &g.pickBtn;
        case ControllerButton::Drop:
            return &g.dropBtn;
        case ControllerButton::Action:
            return &g.actionBtn;
    }
    return nullptr;
}

const ControllerHooks kGame{
    .sprintHeld = [] { return gm() && gm()->run; },
    .setSprintHeld =
        [](bool held) {
            if (GameManager* g = gm()) g->run = held;
        },
    .inputStopped = [] { return gm() && gm()->stop; },
    // The second attack after the game changes it, unless the game holds the first one.
    .attackAbility =
        [] {
            GameManager* g = gm();
            return g && g->changeAttack && !g->setAnimationIndex ? 2 : 1;
        },
    .performed =
        [](ControllerAction a) {
            if (ObjectivesManager* om = objectives()) om->OnPerformAction(static_cast<int>(a));
        },
    .zone = [](ControllerZone z) -> GameObject* {
        GameManager* g = gm();
        const ObjRef* r = g ? zoneOf(*g, z) : nullptr;
        return r ? r->get() : nullptr;
    },
    .button = [](ControllerButton b) -> GameObject* {
        GameManager* g = gm();
        const ObjRef* r = g ? buttonOf(*g, b) : nullptr;
        return r ? r->get() : nullptr;
    },
    .itemPicked =
        [] {
            if (GameManager* g = gm()) g->ItemPicked();
        },
    .itemDropped =
        [] {
            if (GameManager* g = gm()) g->ItemDroped();
        },
    .footsteps =
        [](bool on) {
            soundManger* s = soundManger::Instance();
            if (!s) return;
            if (on)
                s->PlayFootSteps();
            else
                s->StopFootSteps();
        },
    .currentPlayer = []() -> GameObject* {
        ObjectivesManager* om = objectives();
        return om ? om->currentPlayer.get() : nullptr;
    },
    .assignPlayer =
        [](GameObject& player) {
            if (ObjectivesManager* om = objectives()) om->AssignPlayer(&player);
        },
    .playerDied =
        [] {
            if (GameManager* g = gm()) g->OpenRevivePanel();
        },
};

// Installed when the game's code is loaded, as its components register themselves: every program
// that links the game plays with it, and one that links the engine alone keeps the defaults.
[[maybe_unused]] const bool installed = (installControllerHooks(kGame), true);

}  // namespace

}  // namespace canopy
