#pragma once
// One collision step: bounds, broadphase, exact narrowphase and contact events.
//
//   CollisionPipeline pipeline;
//   pipeline.broadphase().setLayersCollide(kLayerTerrain, kLayerTerrain, false);
//   ...each physics step:
//   colliders[i] = {id, makeWorldShape(local, pos, rot, scale), layer, enabled, isStatic};
//   for (const ContactEvent& e : pipeline.step(colliders)) dispatch(e);
//   ...when a collider is switched off or destroyed (no exit event wanted):
//   pipeline.forget(id);  // and pass it disabled, or not at all, from then on
//
// The caller owns the collider list; the pipeline keeps only scratch buffers and the previous
// step's contacts. Nothing allocates in steady state.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/physics/broadphase.hpp"
#include "platform/physics/collision.hpp"
#include "platform/physics/contact_tracker.hpp"

namespace canopy::physics {

struct Collider {
    std::uint32_t id = 0;  // unique among the colliders of one step
    WorldShape shape;
    std::uint32_t layer = 0;
    bool enabled = true;
    bool isStatic = false;  // two static colliders are never tested against each other
    // Changes whenever `shape` does (OverlapFilter); ids and revisions together name one shape.
    std::uint32_t revision = 0;
};

// Removes from `pairs` the candidates whose shapes do not actually overlap; the order (sorted by
// ids) is kept. Indices in `pairs` refer to `colliders`.
void filterOverlapping(std::span<const Collider> colliders, std::vector<ProxyPair>& pairs);

// filterOverlapping with a memory: the answer for each pair tested in the last call is kept with
// the two colliders' revisions, and a pair whose colliders both still have those revisions is not
// tested again. The caller changes a collider's revision whenever its shape changes and never
// gives an id to another collider. `pairs` must be sorted by ids (as Broadphase gives them).
class OverlapFilter {
  public:
    void filter(std::span<const Collider> colliders, std::vector<ProxyPair>& pairs);
    void clear() { last_.clear(); }
    // Exact shape tests run so far.
    std::uint64_t tests() const { return tests_; }

  private:
    struct Tested {
        PairKey ids;
        std::uint32_t revisionA = 0, revisionB = 0;
        bool overlap = false;
    };
    std::vector<Tested> last_, next_;  // sorted by ids
    std::uint64_t tests_ = 0;
};

class CollisionPipeline {
  public:
    // Runs the whole step and returns its events (sorted by pair; valid until the next step(),
    // forget() does not change them). Throws std::invalid_argument for bad colliders (see
    // Broadphase::findPairs); the previous contacts are then kept as they were.
    const std::vector<ContactEvent>& step(std::span<const Collider> colliders);

    // Pairs overlapping in the last step, sorted by ids; indices refer to that step's colliders.
    const std::vector<ProxyPair>& overlappingPairs() const { return pairs_; }
    const std::vector<ContactEvent>& events() const { return tracker_.events(); }

    void forget(std::uint32_t id) { tracker_.forget(id); }

    Broadphase& broadphase() { return broadphase_; }
    ContactTracker& tracker() { return tracker_; }

  private:
    Broadphase broadphase_;
    ContactTracker tracker_;
    std::vector<BroadphaseProxy> proxies_;
    std::vector<ProxyPair> pairs_;
};

}  // namespace canopy::physics
