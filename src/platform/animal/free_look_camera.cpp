#include "platform/animal/free_look_camera.hpp"

namespace canopy {

void FreeLookCamera::lateUpdate() {
    GameObject* target = Target.get();
    if (!target) return;
    const Vec3 at = target->position();
    const Quat yaw = Quat::euler({0, target->eulerAngles().y, 0});
    gameObject().setPosition(at + yaw.rotate(offset));
    gameObject().lookAt(at + Vec3::up() * lookHeight);
}

void FreeLookCamera::reflect(TypeBuilder<FreeLookCamera>& t) {
    t.field("Target", &FreeLookCamera::Target)
        .field("offset", &FreeLookCamera::offset)
        .field("lookHeight", &FreeLookCamera::lookHeight)
        .op("SetTarget", &FreeLookCamera::SetTarget);
}
CANOPY_COMPONENT(FreeLookCamera)

}  // namespace canopy
