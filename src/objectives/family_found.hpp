#pragma once
// The family at the end of the last level. With `enter` false the zone brings the family in when the
// player leaves it; with `enter` true it completes the game when the player walks in.
#include "platform/engine.hpp"

namespace canopy {

class FamilyFound : public Component {
  public:
    ObjRef playingGorillas;  // template: four gorilla figures as children 0..3, mesh on their child 0
    ObjRef nextPart;         // optional, switched on when the zone fires
    bool enter = true;
    ObjRef oldGorillas;  // removed when the family is brought in
    bool spawned = false;

    void start() override;
    void onTriggerEnter(Collider& other) override;
    void onTriggerExit(Collider& other) override;
    void playerEntered(GameObject& player);
    void playerLeft();

    static void reflect(TypeBuilder<FamilyFound>& t);

  private:
    GameObject* spawnFamily();
};

}  // namespace canopy
