/*
 * Each late step places the rig from the target's position and yaw, then records what the placing
 * used so that an unchanged scene skips the work.
 */
#include "platform/animal/free_look_camera.hpp"

#include <cstring>

namespace canopy {

bool FreeLookCamera::Placed::holds(const GameObject& target, const GameObject& rig, Vec3 offset,
                                   float lookHeight) const {
    // The settings are compared bit by bit, so a NaN matches itself, while 0 and -0 differ and
    // merely cause one more placing.
    return valid && target.handle() == this->target &&
           std::memcmp(&offset, &this->offset, sizeof offset) == 0 &&
           std::memcmp(&lookHeight, &this->lookHeight, sizeof lookHeight) == 0 && target.poseKeptSince(at) &&
           rig.poseKeptSince(at);
}

void FreeLookCamera::lateUpdate() {
    GameObject* target = Target.get();
    if (!target) return;
    GameObject& rig = gameObject();
    if (placed_.holds(*target, rig, offset, lookHeight)) return;  // it would be placed where it is
    const Vec3 at = target->position();
    const Quat yaw = Quat::euler({0, target->rotation().yawDegrees(), 0});
    rig.setPosition(at + yaw.rotate(offset));
    rig.lookAt(at + Vec3::up() * lookHeight);
    // The clock is read after the rig has moved; an earlier reading would make the rig's own move
    // look like a change.
    placed_ = {true, target->handle(), offset, lookHeight, GameObject::poseClock()};
}

void FreeLookCamera::reflect(TypeBuilder<FreeLookCamera>& t) {
    t.field("Target", &FreeLookCamera::Target)
        .field("offset", &FreeLookCamera::offset)
        .field("lookHeight", &FreeLookCamera::lookHeight)
        .op("SetTarget", &FreeLookCamera::SetTarget);
}
CANOPY_COMPONENT(FreeLookCamera)

}  // namespace canopy
