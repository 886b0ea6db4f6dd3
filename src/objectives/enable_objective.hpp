#pragma once
// A trigger zone whose kind decides what the player's entry, stay and exit do: the barbarian area
// (guidance line hidden inside), the mountain goal (completes level 1), the bridge approach, the deadly
// river and the attack-style area. The player is the collider whose object carries `decreaseHealth`.
#include "platform/engine.hpp"

namespace canopy {

enum class objectType { other, barbarian, mounatin, bridge, river, setAnimationIndex };
template <>
struct EnumNames<objectType> {
    static constexpr std::string_view names[] = {"other",  "barbarian", "mounatin",
                                                 "bridge", "river",     "setAnimationIndex"};
};

class EnableObjective : public Component {
  public:
    objectType currentobject = objectType::other;
    ObjRef plank;                   // switched on when the bridge is reached
    ObjRef reviveRespawnTransform;  // where the player revives after drowning
    // The bridge and the mountain fire once per level run.
    bool reached = false;

    void onTriggerEnter(Collider& other) override;
    void onTriggerStay(Collider& other) override;
    void onTriggerExit(Collider& other) override;

    // The zone's reactions to the player object (the trigger events forward here once they know the
    // collider is the player).
    void playerEntered(GameObject& player);
    void playerStays();
    void playerLeft();

    static void reflect(TypeBuilder<EnableObjective>& t);
};

// True when `obj` is the player gorilla (it carries the `decreaseHealth` marker).
bool isPlayerObject(const GameObject& obj);

}  // namespace canopy
