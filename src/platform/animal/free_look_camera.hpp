#pragma once
// The character controller's free-look camera: a rig that follows a target object. It keeps its
// authored offset from the target (in the target's yaw frame) and looks at the target each late step.
#include "platform/engine.hpp"

namespace canopy {

class FreeLookCamera : public Component {
  public:
    ObjRef Target;               // follow target (the player's transform); none: the rig stays
    Vec3 offset{0, 3.5f, -6.f};  // from the target, in the target's yaw frame
    float lookHeight = 1.5f;     // look at this far above the target's position
    void SetTarget(ObjRef target) { Target = target; }
    void lateUpdate() override;
    static void reflect(TypeBuilder<FreeLookCamera>& t);
};

}  // namespace canopy
