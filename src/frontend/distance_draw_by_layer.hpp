#pragma once
// The camera companion that limits how far two object layers are drawn: layer 10 (room props) up to
// roomPropsDis, layer 11 (room walls) up to roomWallDis; every other layer up to the far clip (0).
#include "platform/engine.hpp"

namespace canopy {

class DistanceDrawByLayer : public Component {
  public:
    float roomPropsDis = 50;
    float roomWallDis = 150;

    static constexpr int kPropsLayer = 10;
    static constexpr int kWallLayer = 11;

    void update() override;  // hands the 32 per-layer distances to the camera on this object

    static void reflect(TypeBuilder<DistanceDrawByLayer>& t);
};

}  // namespace canopy
