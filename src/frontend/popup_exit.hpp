#pragma once
// The exit confirmation popup of the main menu. Yes returns the menu panel and quits; No returns the
// menu panel and hides the popup.
#include "platform/engine.hpp"

namespace canopy {

class popupExit : public Component {
  public:
    void btnYes();
    void btnNo();
    static void reflect(TypeBuilder<popupExit>& t);
};

}  // namespace canopy
