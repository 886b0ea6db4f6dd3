#pragma once
// The character controller's respawner: creates the player animal when its object starts.
//
// On set-up (once its object is switched on), when it holds no live player it
//   1. destroys the game's current player (ControllerHooks::currentPlayer), if any;
//   2. creates the player from `playerPrefab` at its own position and rotation, keeping it as
//      `activePlayer`;
//   3. hands the new player to the game (ControllerHooks::assignPlayer);
//   4. only then subscribes to the new player's death.
// When the player animal enters its death state (kDeathState) the respawner does not respawn it: it
// tells the game (ControllerHooks::playerDied: the game opens its revive offer).
//
// The controller reports state changes of an animal with Respawner::reportState(animal, state); the
// respawner whose subscribed active player is that animal reacts.
#include "platform/engine.hpp"

namespace canopy {

class Respawner : public Component {
  public:
    static constexpr int kDeathState = 10;

    const Prefab* playerPrefab = nullptr;
    ObjRef activePlayer;      // the player it created (or an authored existing one)
    bool subscribed = false;  // listening to activePlayer's death

    void start() override;
    // The controller's state change of `animal` (call on every change; cheap when nobody listens).
    static void reportState(GameObject& animal, int stateId);
    // This respawner's own handler, by name for scripts and events.
    void OnAnimalStateChanged(int stateId);

    static void reflect(TypeBuilder<Respawner>& t);
};

}  // namespace canopy
