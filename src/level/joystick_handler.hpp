#pragma once
// Keeps another control object off screen while it is on: becoming active hides `mover`, becoming
// inactive shows it (the same swap as FixedJoystick, on a plain object).
#include "platform/engine.hpp"

namespace canopy {

class JoystickHandler : public Component {
  public:
    ObjRef mover;  // may be empty

    void onEnable() override;
    void onDisable() override;
    static void reflect(TypeBuilder<JoystickHandler>& t);
};

}  // namespace canopy
