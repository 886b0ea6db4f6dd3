#pragma once
// The character controller's window onto the game: a table of functions the game fills in when it
// is set up, read by the controller (Animal), the run button (MobileJoystick), the pick-up
// (PickUpDrop) and the Respawner. The engine includes no game header; everything it needs from the
// game passes through this table.
//
// Until a game installs its table every entry answers as if no game were running: nothing sprints
// and nothing is stopped, the attack plays its first ability, there are no zones, no buttons and no
// current player, and reports go nowhere. A game may leave any entry null: that entry keeps its
// default.

namespace canopy {

class GameObject;

// What the controller reports when an ability that plays once starts. The numbers are the game's
// own action ids (its objectives count them), fixed by the stored content and scripts.
enum class ControllerAction : int { Eat = 2, Drink = 7, Roar = 20 };

// The places the controller reacts to: eating and drinking enable those abilities, death kills.
enum class ControllerZone { Eating, Drinking, Death };

// The buttons the pick-up shows and hides as an item comes in and out of reach.
enum class ControllerButton { Pick, Drop, Action };

struct ControllerHooks {
    // The run button: locomotion sprints while it is held.
    bool (*sprintHeld)() = nullptr;
    void (*setSprintHeld)(bool held) = nullptr;
    // The game has stopped the player's input (the joystick reads nothing, drags are ignored).
    bool (*inputStopped)() = nullptr;
    // The ability index the attack mode plays (the game switches between its two attacks).
    int (*attackAbility)() = nullptr;
    void (*performed)(ControllerAction action) = nullptr;
    GameObject* (*zone)(ControllerZone zone) = nullptr;
    GameObject* (*button)(ControllerButton button) = nullptr;
    void (*itemPicked)() = nullptr;
    void (*itemDropped)() = nullptr;
    void (*footsteps)(bool on) = nullptr;
    // The player the game tracks; the Respawner replaces it and hands the new one over.
    GameObject* (*currentPlayer)() = nullptr;
    void (*assignPlayer)(GameObject& player) = nullptr;
    void (*playerDied)() = nullptr;
};

// The table in force: every entry is set (the defaults stand in for the ones a game left null).
const ControllerHooks& controllerHooks();

// Installs the game's table (process-wide; the last call wins). Called from the game's set-up,
// before any scene runs; not thread-safe.
void installControllerHooks(const ControllerHooks& hooks);

}  // namespace canopy
