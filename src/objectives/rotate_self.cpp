/*
 * Turns its object by a frame-time share: speed 10 gives 30 degrees per second at any frame rate.
 */
#include "objectives/rotate_self.hpp"

namespace canopy {

void rotateSelf::update() {
    gameObject().rotate(Vec3{0, 0, speed * 3.f * static_cast<float>(gameTime().deltaTime)});
}

void rotateSelf::reflect(TypeBuilder<rotateSelf>& t) { t.field("speed", &rotateSelf::speed); }
CANOPY_COMPONENT(rotateSelf)

}  // namespace canopy
