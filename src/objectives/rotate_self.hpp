#pragma once
// Spins its object about its own z axis by speed x 3 degrees per second (scaled time).
#include "platform/engine.hpp"

namespace canopy {

class rotateSelf : public Component {
  public:
    float speed = 0;

    void update() override;
    static void reflect(TypeBuilder<rotateSelf>& t);
};

}  // namespace canopy
