#pragma once
// Bound to the skin panel: opening it clears the return-to-skins flag "gotoSkinSelection".
#include "platform/engine.hpp"

namespace canopy {

class unlockAllskins : public Component {
  public:
    void enableSkinPanel();
    static void reflect(TypeBuilder<unlockAllskins>& t);
};

}  // namespace canopy
