#pragma once
// A short-lived wood effect: its object is destroyed `despawnTime` scaled seconds after it starts.
#include "platform/engine.hpp"

namespace canopy {

class WoodImpactScript : public Component {
  public:
    float despawnTime = 2;  // seconds

    void start() override;
    Sequence DespawnTimer();
    static void reflect(TypeBuilder<WoodImpactScript>& t);
};

}  // namespace canopy
