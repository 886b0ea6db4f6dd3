/*
 * Trigger callbacks note which item the player touches and stamp it with the physics step;
 * update() compares that stamp with the current step to tell whether the item is still in reach.
 * TryPick() moves the focused item into `item` and onto the holder, and release() undoes this for
 * both a wanted drop and a carried item that was switched off.
 */
#include "platform/animal/pickable.hpp"

#include "platform/animal/controller_hooks.hpp"
#include "platform/animal/touch_control.hpp"
#include "platform/nav/nav_world.hpp"
#include "platform/physics/physics_world.hpp"

namespace canopy {

namespace {

void show(ControllerButton b, bool on) {
    if (GameObject* g = controllerHooks().button(b)) g->setActive(on);
}

uint64_t physicsStep() {
    PhysicsWorld* w = PhysicsWorld::current();
    return w ? w->stepCount() : 0;
}

}  // namespace

void Pickable::reflect(TypeBuilder<Pickable>& t) {
    t.field("OnPicked", &Pickable::OnPicked)
        .field("OnDropped", &Pickable::OnDropped)
        .prop("isPicked", &Pickable::isPicked);
}
CANOPY_COMPONENT(Pickable)

void PickUpDrop::onTriggerEnter(Collider& other) { onTriggerStay(other); }

void PickUpDrop::onTriggerStay(Collider& other) {
    Pickable* p = nullptr;
    // The collider may sit on a child of the item, so the search climbs the parents and takes the
    // nearest Pickable.
    for (GameObject* o = &other.gameObject(); o && !p; o = o->parent()) p = o->getComponent<Pickable>();
    if (!p || p->picked_ || !p->isActiveAndEnabled()) return;
    // Each touch renews the stamp. An item dropped in step 50 and touched in step 51 holds 51; if
    // step 52 brings no touch, update() sees 51 against 52 and lets it be focused again.
    if (dropped_.get() == p) {
        droppedSeen_ = physicsStep();
        return;
    }
    if (focused.get() != p) focused = p;
    focusSeen_ = physicsStep();
}

void PickUpDrop::showFocusButtons(bool focusedNow) {
    // Acts on a change alone, so the buttons are not set again each frame.
    if (focusedNow == focusShown_) return;
    focusShown_ = focusedNow;
    show(ControllerButton::Pick, focusedNow);
    show(ControllerButton::Action, !focusedNow);
}

void PickUpDrop::TryPick() {
    Pickable* p = focused.get();
    if (item || !p || p->picked_ || !p->gameObject().activeInHierarchy()) return;
    controllerHooks().itemPicked();
    GameObject& o = p->gameObject();
    p->homeParent_ = o.parent();
    p->picked_ = true;
    item = p;
    focused.reset();
    // Cleared directly, since showFocusButtons(false) would switch the action button on while the
    // item is carried.
    focusShown_ = false;
    GameObject* hold = holder.get();
    o.setParent(hold ? hold : &gameObject(), false);
    o.setLocalPosition(Vec3{});
    o.setLocalRotation(Quat::identity());
    show(ControllerButton::Pick, false);
    show(ControllerButton::Drop, true);
    fireAll(p->OnPicked);
}

void PickUpDrop::TryDrop() {
    if (item) release(true);
}

void PickUpDrop::release(bool place) {
    Pickable* p = item.get();
    // Emptied before the hook and the bindings run, so a TryDrop() called from them finds nothing
    // to release.
    item.reset();
    if (!p) return;
    controllerHooks().itemDropped();
    GameObject& o = p->gameObject();
    p->picked_ = false;
    o.setParent(p->homeParent_.get(), true);
    dropped_ = p;
    droppedSeen_ = physicsStep();
    if (place) {
        GameObject& me = gameObject();
        Vec3 at = me.position() + me.forward() * dropDistance;
        if (NavWorld* nav = NavWorld::current()) {
            Vec3 ground;
            // Just the height comes from the nav sample. With the player at (0, 1, 0) facing +z
            // and a distance of 1.2, a ground height of 0.25 gives (0, 0.25, 1.2); with no sample
            // the height stays 1.
            if (nav->SamplePosition(at, 2.f, ground)) at.y = ground.y;
        }
        o.setPosition(at);
        o.setRotation(Quat::euler({0, me.eulerAngles().y, 0}));
    }
    fireAll(p->OnDropped);
}

void PickUpDrop::update() {
    // A carried item switched off (taken by the bridge) is released as a drop, where it is.
    if (Pickable* p = item.get(); p && !p->gameObject().activeInHierarchy()) release(false);
    if (dropped_ && droppedSeen_ != physicsStep()) dropped_.reset();
    if (!item) {
        Pickable* f = focused.get();
        // Frames between two physics steps see the same step number, so the focus survives them.
        const bool inReach = f && focusSeen_ == physicsStep() && f->gameObject().activeInHierarchy();
        if (!inReach) focused.reset();
        showFocusButtons(inReach);
    }
    static const InputName kPick("pick"), kDrop("drop");
    if (TouchControl::pressedNow(kPick)) TryPick();
    if (TouchControl::pressedNow(kDrop)) TryDrop();
}

void PickUpDrop::reflect(TypeBuilder<PickUpDrop>& t) {
    t.field("holder", &PickUpDrop::holder)
        .field("dropDistance", &PickUpDrop::dropDistance)
        .field("item", &PickUpDrop::item)
        .field("focused", &PickUpDrop::focused)
        .prop("carrying", &PickUpDrop::carrying)
        .op("TryPick", &PickUpDrop::TryPick)
        .op("TryDrop", &PickUpDrop::TryDrop);
}
CANOPY_COMPONENT(PickUpDrop)

}  // namespace canopy
