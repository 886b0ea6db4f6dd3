/*
 * Subscribes to the toggle on its own object and passes each new value to two panels, one of them
 * inverted.
 */
#include "frontend/switch_panels.hpp"

namespace canopy {

void SwitchPanels::awake() {
    Toggle* toggle = gameObject().getComponent<Toggle>();
    if (!toggle) {
        engine().services.log.error("SwitchPanels on " + gameObject().name + ": the object has no Toggle");
        return;
    }
    toggle->onValueChanged.push_back(Binding::to<&SwitchPanels::OnToggleClick>(handle()));
}

// Either reference may be empty; the other panel is still switched. Nothing runs here until the
// toggle reports a change.
void SwitchPanels::OnToggleClick(bool isActive) {
    if (GameObject* o = Menu.get()) o->setActive(isActive);
    if (GameObject* o = Panel.get()) o->setActive(!isActive);
}

void SwitchPanels::reflect(TypeBuilder<SwitchPanels>& t) {
    t.field("Menu", &SwitchPanels::Menu)
        .field("Panel", &SwitchPanels::Panel)
        .op("OnToggleClick", &SwitchPanels::OnToggleClick);
}

CANOPY_COMPONENT(SwitchPanels)

}  // namespace canopy
