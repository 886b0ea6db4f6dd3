#pragma once
// Sits on the skin panel: opening the panel (by a button or by the menu start) clears the
// return-to-skins flag "gotoSkinSelection", so the next menu start shows the main panel again.
#include "platform/engine.hpp"

namespace canopy {

class unlockAllskins : public Component {
  public:
    void onEnable() override;  // enableSkinPanel()
    void enableSkinPanel();
    static void reflect(TypeBuilder<unlockAllskins>& t);
};

}  // namespace canopy
