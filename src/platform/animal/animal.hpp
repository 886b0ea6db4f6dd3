#pragma once
// The character controller: the player gorilla's locomotion, its modes and abilities, its death
// state and the zones it stands in. It sits on the player root next to its Animator, its body
// collider and its kinematic Rigidbody.
//
// Locomotion. The movement stick (MobileJoystick) is read relative to the camera that follows the
// animal (the FreeLookCamera whose Target is this object; without one, world axes): stick forward is
// the camera's forward on the ground. The animal turns towards the direction of travel at
// `turnSpeed` and moves at its current speed set (`walkSpeed`), or at its sprint speed set
// (`sprintSpeed`) while the game's run button is held (ControllerHooks), unless it has a custom speed of its
// own
// (`customSpeed`). With a navigation mesh it stays on it (sliding along walls and closed blockers).
// Animator states: `idleState` standing, `walkState` walking, `sprintState` sprinting.
//
// Modes. Each AnimalMode on the object is one mode (an identifier such as "Attack1", "Action",
// "Drumming") with its abilities (index 1, 2, ... in list order) and the on-screen control that
// activates it. Activation (not while another mode plays, not during the mode's cool-down, not
// while input is off):
//   1. the ability index is chosen: the mode's fixed `abilityIndex`, or a random one; a mode with
//      `zoneAbilities` plays its "Eat" ability inside the eating zone, its "Drink" ability inside
//      the drinking zone, and its `abilityIndex` otherwise;
//   2. for the mode "Attack1" the index is then replaced by the game's choice
//      (ControllerHooks::attackAbility);
//   3. the ability's animator state plays and the mode is marked playing;
//   4. a play-once ability named exactly "Roar", "Eat" or "Drink" reports
//      ControllerAction::Roar, Eat or Drink to the game;
//   5. the mode's cool-down starts.
// A play-once ability ends when its animator state ends; a held-by-time one after its duration; a
// held-by-input one when its control is let go. The fists' "punch" colliders (`fists`) are live only
// during a punch: the attack clips' animation events call EnablePunch / DisablePunch, and every
// mode end or interruption switches them off.
//
// Death. The animator's "isDeath" trigger puts it in `deathState`: the death pose, no input.
// "isLive" returns it to idle with input. The controller's own death state 10 comes only from the
// level's death zone (ControllerZone::Death): entering it plays the death pose, stops input and
// reports state 10 to the respawner (which opens the revive offer); "isLive" leaves it.
//
// Zones. The eating and drinking zones are the game's ControllerZone::Eating / Drinking; the animal is
// inside one while its body's trigger contact with it was seen in the last physics step (a zone
// that is switched off is left at once, even though switching off raises no exit event).
#include <string>
#include <vector>

#include "platform/engine.hpp"
#include "platform/nav/navmesh.hpp"

namespace canopy {

class Collider;
class Animal;

enum class AbilityStatus { PlayOnce, HoldByTime, HoldByInput };
template <>
struct EnumNames<AbilityStatus> {
    static constexpr std::string_view names[] = {"PlayOnce", "HoldByTime", "HoldByInput"};
};

class AnimalMode : public Component {
  public:
    std::string ID;                       // "Attack1", "Action", "Drumming", ...
    std::string input;                    // the on-screen control that activates it
    std::vector<std::string> abilities;   // ability names; index 1 is the first
    std::vector<std::string> states;      // animator state per ability (empty: the ability's name)
    std::vector<AbilityStatus> statuses;  // per ability (missing: PlayOnce)
    std::vector<float> durations;         // seconds, for held-by-time abilities and animators
                                          // without the state (missing: 1)
    int abilityIndex = -1;                // -1: a random ability
    bool zoneAbilities = false;           // "Eat" / "Drink" inside the eating / drinking zone
    float coolDown = 0;                   // seconds from the start before it can play again

    int abilityCount() const { return static_cast<int>(abilities.size()); }
    InputName inputName() { return inputName_.of(input); }
    std::string abilityName(int index) const;  // 1-based; "" when out of range
    std::string stateOf(int index) const;
    AbilityStatus statusOf(int index) const;
    float durationOf(int index) const;
    int indexOf(std::string_view ability) const;  // 1-based, 0 when absent
    static void reflect(TypeBuilder<AnimalMode>& t);

  private:
    friend class Animal;
    double readyAt_ = 0;  // scaled time at which the cool-down is over
    InputNameCache inputName_;
};

class Animal : public Component {
  public:
    static constexpr int kStateIdle = 0;
    static constexpr int kStateLocomotion = 1;
    static constexpr int kStateMode = 6;
    static constexpr int kStateDeath = 10;

    // ---------------- settings ----------------
    float walkSpeed = 2.5f;    // m/s: the current speed set
    float sprintSpeed = 6.f;   // m/s: the sprint speed set
    float turnSpeed = 540.f;   // degrees/s
    bool customSpeed = false;  // a speed of its own: the run button does not switch to sprint
    bool stayOnNavMesh = true;
    float deadZone = 0.1f;             // stick values shorter than this do not move
    std::vector<Ref<Collider>> fists;  // "punch" colliders, live only during a punch
    std::string idleState = "Idle";
    std::string walkState = "Walk";
    std::string sprintState = "Run";
    std::string deathState = "Death";

    // ---------------- state ----------------
    int currentState = kStateIdle;
    std::string activeMode;  // the playing mode's ID, "" when none
    int activeAbility = 0;   // the playing ability's index, 0 when none
    bool sprinting = false;

    bool inputEnabled() const;
    bool inDeathPose() const;
    bool inEatingZone() const;
    bool inDrinkingZone() const;
    // Plays a mode as its control would (for scripts and events); false when it could not start.
    bool ActivateMode(const std::string& modeId);
    void EnablePunch();
    void DisablePunch();
    // Enters the controller's own death state 10 (what the death zone does).
    void Die();

    void start() override;
    void update() override;
    void onDisable() override;
    void onTriggerEnter(Collider& other) override;
    void onTriggerStay(Collider& other) override;
    static void reflect(TypeBuilder<Animal>& t);

  private:
    Animator* animator() const;
    bool inDeathPose(const Animator* a) const;  // `a`: this object's animator
    GameObject* cameraObject();
    void locomotion(float dt);
    bool tryActivate(AnimalMode& mode);
    void endMode();
    void seeZone(Collider& other);
    void playIfPresent(const std::string& state);

    Ref<AnimalMode> mode_;
    double modeStarted_ = 0;
    std::string modeState_;
    bool modeStateEntered_ = false;
    ObjRef camera_;
    std::string locoState_;
    NavStanding standing_;  // where the last move on the navigation mesh left the animal
    uint64_t eatingSeen_ = 0, drinkingSeen_ = 0;  // physics step of the last contact (0: none)
};

}  // namespace canopy
