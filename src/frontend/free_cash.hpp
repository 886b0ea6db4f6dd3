#pragma once
// The free-cash popup: asks whether to watch an ad, then shows a rewarded ad of type "cash". The
// amount is announced only; no balance changes.
#include "platform/engine.hpp"

namespace canopy {

class FreeCash : public Component {
  public:
    int reward = 0;
    ObjRef popupGetReward;
    ObjRef popupRewardNotAvailble;
    ObjRef popupViewAddsConfirmation;
    Ref<Text> cash;

    void onEnable() override;  // the question shown, both answers hidden
    void btnViewAdd();
    void btnClosePopup();

    static void reflect(TypeBuilder<FreeCash>& t);
};

}  // namespace canopy
