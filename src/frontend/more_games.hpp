#pragma once
// The more-games popup, a placeholder: Yes closes it when an ads manager exists, No closes it; no
// address is opened. Registered under the type name "_MoreGames".
#include "platform/engine.hpp"

namespace canopy {

class MoreGames : public Component {
  public:
    void btnYes();
    void btnNo();
    static void reflect(TypeBuilder<MoreGames>& t);
};

}  // namespace canopy
