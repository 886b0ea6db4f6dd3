/*
 * Rewrites two per-layer distances on the camera beside it at each update, so a change to either
 * field takes effect without a further call.
 */
#include "frontend/distance_draw_by_layer.hpp"

namespace canopy {

void DistanceDrawByLayer::update() {
    Camera* camera = gameObject().getComponent<Camera>();
    if (!camera) return;
    std::vector<float>& d = camera->layerCullDistances;
    // Any other size is replaced by 32 zeros, which also makes the two layer indexes valid.
    if (d.size() != 32) d.assign(32, 0.f);  // 0: up to the far clip
    d[kPropsLayer] = roomPropsDis;
    d[kWallLayer] = roomWallDis;
}

void DistanceDrawByLayer::reflect(TypeBuilder<DistanceDrawByLayer>& t) {
    t.field("roomPropsDis", &DistanceDrawByLayer::roomPropsDis)
        .field("roomWallDis", &DistanceDrawByLayer::roomWallDis);
}

CANOPY_COMPONENT(DistanceDrawByLayer)

}  // namespace canopy
