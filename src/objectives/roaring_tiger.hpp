#pragma once
// A roaring tiger of a cut scene: `roaringTime` seconds after its first frame it plays "left" on
// `roaring` (it leaves).
#include "platform/engine.hpp"

namespace canopy {

class RoaringTiger : public Component {
  public:
    float roaringTime = 0;
    Ref<Animator> roaring;

    void start() override;
    void MoveAway();
    static void reflect(TypeBuilder<RoaringTiger>& t);
};

}  // namespace canopy
