/*
 * Turns a named input into press and release bindings and answers whether a usable control of that
 * name acted. Enabled controls keep their handles in one shared list, which pressedNow() and
 * heldNow() search. The held_ flag ties a release to an earlier accepted press, whether the
 * release comes from the input or from switching the control off.
 */
#include "platform/animal/touch_control.hpp"

#include <algorithm>

namespace canopy {

namespace {

// Enabled controls on active objects. Handles never resolve to another engine's components, so one
// list serves every engine context.
std::vector<Handle>& enabledControls() {
    static std::vector<Handle> list;
    return list;
}

}  // namespace

bool TouchControl::available() const {
    if (!isActiveAndEnabled()) return false;
    if (auto* b = gameObject().getComponent<Button>()) return b->interactable;
    return true;
}

// Goes through the shared input rather than the bindings, so pressedNow() and other controls of
// the same name can see it too.
void TouchControl::Tap() {
    engine().input.press(control);
    engine().input.release(control);
}

void TouchControl::update() {
    const Input& in = engine().input;
    const InputName name = controlName();
    if (in.wasPressed(name) && available()) {
        held_ = true;
        pressedFrame_ = gameTime().frameCount;
        fireAll(onPress);
    }
    // Availability is not asked here, so a button that stops being interactable while held still
    // lets go. The isHeld() test covers a release edge that this control did not see.
    if (held_ && (in.wasReleased(name) || !in.isHeld(name))) {
        held_ = false;
        fireAll(onRelease);
    }
}

void TouchControl::onEnable() {
    auto& list = enabledControls();
    std::erase_if(list, [](Handle h) { return detail::resolveComponent(h) == nullptr; });  // gone engines
    list.push_back(handle());
}

void TouchControl::onDisable() {
    std::erase(enabledControls(), handle());
    if (held_) {
        // Cleared before the bindings run, so one that leads back here does not release twice.
        held_ = false;
        fireAll(onRelease);
    }
}

namespace {

bool availableControl(InputName name) {
    for (Handle h : enabledControls()) {
        // The cast holds because TouchControl::onEnable() is the one place that adds handles to
        // this list.
        auto* c = static_cast<TouchControl*>(detail::resolveComponent(h));
        if (c && c->controlName().id() == name.id() && c->available()) return true;
    }
    return false;
}

}  // namespace

bool TouchControl::pressedNow(InputName name) {
    return engine().input.wasPressed(name) && availableControl(name);
}

bool TouchControl::heldNow(InputName name) { return engine().input.isHeld(name) && availableControl(name); }

void TouchControl::reflect(TypeBuilder<TouchControl>& t) {
    t.field("control", &TouchControl::control)
        .field("onPress", &TouchControl::onPress)
        .field("onRelease", &TouchControl::onRelease)
        .prop("held", &TouchControl::held)
        .op("Tap", &TouchControl::Tap);
}
CANOPY_COMPONENT(TouchControl)

}  // namespace canopy
