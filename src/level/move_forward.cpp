/*
 * Moves an object along its own facing each frame and ends the scene in two steps: a click starts
 * the animation and a timer, and the timer's handler reports to the objectives manager, then
 * destroys the rig.
 */
#include "level/move_forward.hpp"

#include "objectives/objectives_manager.hpp"

namespace canopy {

void MoveForward::update() {
    GameObject& rig = gameObject();
    rig.translate(rig.forward() * (speed * static_cast<float>(gameTime().deltaTime)));
}

void MoveForward::OnClickWakeUp() {
    if (Animator* a = gorilla.get()) a->Play("Awake");
    invoke<&MoveForward::CutSceneFinished>(delay);
}

void MoveForward::CutSceneFinished() {
    if (ObjectivesManager* om = ObjectivesManager::Instance.get()) om->CutSceneCompleted();
    // The whole opening rig goes.
    GameObject* rig = gameObject().parent();
    // With no parent, the object itself is destroyed, so the drift ends either way.
    engine().destroy(rig ? rig : &gameObject());
}

void MoveForward::reflect(TypeBuilder<MoveForward>& t) {
    t.field("speed", &MoveForward::speed)
        .field("delay", &MoveForward::delay)
        .field("gorilla", &MoveForward::gorilla)
        .op("OnClickWakeUp", &MoveForward::OnClickWakeUp)
        .op("CutSceneFinished", &MoveForward::CutSceneFinished);
}
CANOPY_COMPONENT(MoveForward)

}  // namespace canopy
