/*
 * Turns the driver's two-axis value into a stick value no longer than 1 and passes run and
 * footstep changes to the game's hooks. update() takes press, drag and release in that order, and
 * output() then chooses between nothing, full forward and the stored axis.
 */
#include "platform/animal/mobile_joystick.hpp"

#include <cmath>

#include "platform/animal/controller_hooks.hpp"

namespace canopy {

namespace {

bool stopped() { return controllerHooks().inputStopped(); }

// Limits the length without changing the direction: (3, 4, 0) has length 5 and becomes (0.6, 0.8,
// 0), while (0.3, 0.4, 0) stays as it is.
Vec3 clampAxis(Vec3 v) {
    v.z = 0;
    const float l = std::sqrt(v.x * v.x + v.y * v.y);
    return l > 1 ? v / l : v;
}

}  // namespace

MobileJoystick* MobileJoystick::current() { return engine().findObjectOfType<MobileJoystick>(); }

void MobileJoystick::startRunning() {
    controllerHooks().setSprintHeld(true);
    running = true;
    if (soundOn) controllerHooks().footsteps(true);
}

void MobileJoystick::stopRunning() {
    running = false;
    controllerHooks().setSprintHeld(false);
    if (soundOn) controllerHooks().footsteps(false);
}

Vec3 MobileJoystick::output() const {
    if (stopped()) return {};
    if (running) return {0, 1, 0};
    return axis_;
}

void MobileJoystick::fingerDown() {
    if (soundOn) controllerHooks().footsteps(true);
}

void MobileJoystick::fingerUp() {
    axis_ = {};
    if (!controllerHooks().sprintHeld()) controllerHooks().footsteps(false);
}

void MobileJoystick::onEnable() {
    axis_ = {};
    lastDriverAxis_ = engine().input.axis;  // a value left from before is not a drag
}

void MobileJoystick::onDisable() {
    axis_ = {};
    if (running) stopRunning();
}

void MobileJoystick::update() {
    static const InputName kStick("stick");
    const Input& in = engine().input;
    if (in.wasPressed(kStick)) fingerDown();
    const bool dragged = !(in.axis == lastDriverAxis_);
    // Recorded even while input is stopped, so a change made during the stop does not count as a
    // drag afterwards.
    lastDriverAxis_ = in.axis;
    if (!stopped() && (dragged || in.isHeld(kStick))) axis_ = clampAxis(in.axis);
    // Handled after the drag, so a value taken in the same frame is still cleared by the release.
    if (in.wasReleased(kStick)) fingerUp();
}

void MobileJoystick::reflect(TypeBuilder<MobileJoystick>& t) {
    t.field("soundOn", &MobileJoystick::soundOn)
        .field("running", &MobileJoystick::running)
        .prop("axis", &MobileJoystick::axis)
        .prop("output", &MobileJoystick::output)
        .op("startRunning", &MobileJoystick::startRunning)
        .op("stopRunning", &MobileJoystick::stopRunning);
}
CANOPY_COMPONENT(MobileJoystick)

}  // namespace canopy
