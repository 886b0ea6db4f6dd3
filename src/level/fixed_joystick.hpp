#pragma once
// A fixed on-screen joystick (a handle moved inside a fixed background) that keeps another control
// object off screen while it is on: becoming active hides `mover`, becoming inactive shows it.
// Its two-axis value is the platform stick's; the game uses only the swap.
#include "platform/engine.hpp"

namespace canopy {

class FixedJoystick : public Component {
  public:
    ObjRef mover;  // may be empty: then nothing is shown or hidden

    void onEnable() override;
    void onDisable() override;
    static void reflect(TypeBuilder<FixedJoystick>& t);
};

}  // namespace canopy
