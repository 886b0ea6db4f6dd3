#include "platform/physics/collision_pipeline.hpp"

#include <algorithm>

namespace canopy::physics {

void filterOverlapping(std::span<const Collider> colliders, std::vector<ProxyPair>& pairs) {
    std::erase_if(pairs, [&](const ProxyPair& p) {
        return !overlaps(colliders[p.indexA].shape, colliders[p.indexB].shape);
    });
}

const std::vector<ContactEvent>& CollisionPipeline::step(std::span<const Collider> colliders) {
    proxies_.resize(colliders.size());
    for (std::size_t i = 0; i < colliders.size(); ++i) {
        const Collider& c = colliders[i];
        BroadphaseProxy& p = proxies_[i];
        p.id = c.id;
        p.layer = c.layer;
        p.enabled = c.enabled;
        p.isStatic = c.isStatic;
        p.bounds = c.enabled ? computeAabb(c.shape) : Aabb{};
    }
    broadphase_.findPairs(proxies_, pairs_);
    filterOverlapping(colliders, pairs_);
    tracker_.update(std::span<const ProxyPair>(pairs_));
    return tracker_.events();
}

}  // namespace canopy::physics
