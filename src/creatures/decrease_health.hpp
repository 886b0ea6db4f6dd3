#pragma once
// The player marker: trigger zones treat a collider as the player when its object carries this
// component. It sits on the player gorilla's root object.
#include "platform/engine.hpp"

namespace canopy {

class decreaseHealth : public Component {
  public:
    static void reflect(TypeBuilder<decreaseHealth>& t);
};

}  // namespace canopy
