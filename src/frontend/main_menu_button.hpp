#pragma once
// Handlers of the main menu's side buttons: exit, rate, more games, privacy policy, the social page
// and free cash. Each step needing the sound manager, the ads manager or the menu controller is
// skipped when that instance is absent.
#include "platform/engine.hpp"

namespace canopy {

class MainMenuButton : public Component {
  public:
    ObjRef popupMoreGame;
    ObjRef popupPrivcyPolicy;
    ObjRef popupFacebook;
    ObjRef popupFreeCash;
    ObjRef popupExit;  // opened by the exit control's own binding

    void OnClickExit();
    void OnClickRateus();
    void OnClickMoreGames();
    void OnClickPrivcyPolicy();
    void OnclickFacebook();
    void OnClickbtnFreeCash();

    static void reflect(TypeBuilder<MainMenuButton>& t);
};

}  // namespace canopy
