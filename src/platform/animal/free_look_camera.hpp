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

  private:
    // The placing the rig last got. While the target, the settings, and the world transforms of the
    // target and the rig (pose stamps no later than the clock's reading `at`, right after the rig
    // was placed) all stand, placing it again would give the same pose, so it is left as it is.
    struct Placed {
        bool valid = false;
        Handle target;
        Vec3 offset;
        float lookHeight = 0;
        std::uint64_t at = 0;
        bool holds(const GameObject& target, const GameObject& rig, Vec3 offset, float lookHeight) const;
    } placed_;
};

}  // namespace canopy
