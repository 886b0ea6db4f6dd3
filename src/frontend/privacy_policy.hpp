#pragma once
// The privacy-policy popup: Yes opens AdsManager.PrivacyPolicyLink (never an empty one), No only
// closes; both return the menu panel.
#include "platform/engine.hpp"

namespace canopy {

class PrivacyPolicy : public Component {
  public:
    void btnYes();
    void btnNo();
    static void reflect(TypeBuilder<PrivacyPolicy>& t);
};

}  // namespace canopy
