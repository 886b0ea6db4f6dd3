#pragma once
// Keeps facing the player's look point (child 6 of the player taken before the first frame), world up
// staying up. It keeps the point it took: after a respawn it faces the old player until that one is
// gone; while the point is absent nothing turns.
#include "platform/engine.hpp"

namespace canopy {

class LookAtPlayer : public Component {
  public:
    ObjRef Player;

    void start() override;
    void update() override;
    static void reflect(TypeBuilder<LookAtPlayer>& t);
};

}  // namespace canopy
