/*
 * Keeps one process-wide table of function pointers through which the controller reaches the game.
 * It starts as a set of harmless defaults, and installing a table replaces every entry, with the
 * default standing in for a null one, so callers can use each entry without testing it.
 */
#include "platform/animal/controller_hooks.hpp"

namespace canopy {

namespace {

// Lambdas without captures convert to plain function pointers, which lets the table be a
// compile-time constant. The entries must follow the declaration order of the struct.
constexpr ControllerHooks kNoGame{
    .sprintHeld = [] { return false; },
    .setSprintHeld = [](bool) {},
    .inputStopped = [] { return false; },
    .attackAbility = [] { return 1; },
    .performed = [](ControllerAction) {},
    .zone = [](ControllerZone) -> GameObject* { return nullptr; },
    .button = [](ControllerButton) -> GameObject* { return nullptr; },
    .itemPicked = [] {},
    .itemDropped = [] {},
    .footsteps = [](bool) {},
    .currentPlayer = []() -> GameObject* { return nullptr; },
    .assignPlayer = [](GameObject&) {},
    .playerDied = [] {},
};

// Constant-initialised, so that a game installing its table from a static initialiser finds it set.
constinit ControllerHooks g_hooks = kNoGame;

template <class F>
void keep(F& into, F from, F fallback) {
    into = from ? from : fallback;
}

}  // namespace

const ControllerHooks& controllerHooks() { return g_hooks; }

// A null entry returns to the default, not to what an earlier table installed. A new hook needs a
// line here and a default above, or it stays null.
void installControllerHooks(const ControllerHooks& h) {
    keep(g_hooks.sprintHeld, h.sprintHeld, kNoGame.sprintHeld);
    keep(g_hooks.setSprintHeld, h.setSprintHeld, kNoGame.setSprintHeld);
    keep(g_hooks.inputStopped, h.inputStopped, kNoGame.inputStopped);
    keep(g_hooks.attackAbility, h.attackAbility, kNoGame.attackAbility);
    keep(g_hooks.performed, h.performed, kNoGame.performed);
    keep(g_hooks.zone, h.zone, kNoGame.zone);
    keep(g_hooks.button, h.button, kNoGame.button);
    keep(g_hooks.itemPicked, h.itemPicked, kNoGame.itemPicked);
    keep(g_hooks.itemDropped, h.itemDropped, kNoGame.itemDropped);
    keep(g_hooks.footsteps, h.footsteps, kNoGame.footsteps);
    keep(g_hooks.currentPlayer, h.currentPlayer, kNoGame.currentPlayer);
    keep(g_hooks.assignPlayer, h.assignPlayer, kNoGame.assignPlayer);
    keep(g_hooks.playerDied, h.playerDied, kNoGame.playerDied);
}

}  // namespace canopy
