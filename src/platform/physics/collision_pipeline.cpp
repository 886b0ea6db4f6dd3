/*
 * Turns colliders into contact events: bounds feed the broadphase, exact shape tests thin its
 * candidate pairs, and the tracker compares the survivors with the previous step's contacts.
 */
#include "platform/physics/collision_pipeline.hpp"

#include <algorithm>

namespace canopy::physics {

void filterOverlapping(std::span<const Collider> colliders, std::vector<ProxyPair>& pairs) {
    std::erase_if(pairs, [&](const ProxyPair& p) {
        return !overlaps(colliders[p.indexA].shape, colliders[p.indexB].shape);
    });
}

void OverlapFilter::filter(std::span<const Collider> colliders, std::vector<ProxyPair>& pairs) {
    next_.clear();
    // Both lists are sorted by ids, so k only moves forward: with (1,2), (1,5) remembered, pair
    // (1,3) stops at (1,5) unmatched and is tested, then (1,5) can match.
    std::size_t k = 0;
    std::erase_if(pairs, [&](const ProxyPair& p) {
        const Collider &a = colliders[p.indexA], &b = colliders[p.indexB];
        while (k < last_.size() && last_[k].ids < p.ids) ++k;
        bool overlap;
        if (k < last_.size() && last_[k].ids == p.ids && last_[k].revisionA == a.revision &&
            last_[k].revisionB == b.revision) {
            overlap = last_[k].overlap;
        } else {
            overlap = overlaps(a.shape, b.shape);
            ++tests_;
        }
        // Misses are remembered too, so unchanged near neighbours skip the exact test next call.
        next_.push_back({p.ids, a.revision, b.revision, overlap});
        return !overlap;
    });
    last_.swap(next_);
}

const std::vector<ContactEvent>& CollisionPipeline::step(std::span<const Collider> colliders) {
    proxies_.resize(colliders.size());
    for (std::size_t i = 0; i < colliders.size(); ++i) {
        const Collider& c = colliders[i];
        // Proxy i mirrors collider i, so the pair indices also address colliders.
        BroadphaseProxy& p = proxies_[i];
        p.id = c.id;
        p.layer = c.layer;
        p.enabled = c.enabled;
        p.isStatic = c.isStatic;
        p.bounds = c.enabled ? computeAabb(c.shape) : Aabb{};
    }
    // Must precede the tracker update, so a throw here leaves the contacts untouched.
    broadphase_.findPairs(proxies_, pairs_);
    filterOverlapping(colliders, pairs_);
    tracker_.update(std::span<const ProxyPair>(pairs_));
    return tracker_.events();
}

}  // namespace canopy::physics
