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

  private:
    // The point last faced and the pose clock's reading right after turning to it: while neither
    // that point nor this object has moved since (pose stamps), turning again gives the same turn.
    Handle faced_;
    std::uint64_t facedAt_ = 0;
};

}  // namespace canopy
