#pragma once
// A toggle that switches between two panels: on shows Menu and hides Panel, off the reverse. Sits on
// the object that carries the toggle and registers itself with its value-changed event at creation.
#include "platform/engine.hpp"

namespace canopy {

class SwitchPanels : public Component {
  public:
    ObjRef Menu;
    ObjRef Panel;

    void awake() override;
    void OnToggleClick(bool isActive);
    static void reflect(TypeBuilder<SwitchPanels>& t);
};

}  // namespace canopy
