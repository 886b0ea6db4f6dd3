#pragma once
// Broadphase: finds the pairs of proxies whose bounding boxes overlap, without testing all pairs.
//
// Sort-and-sweep along one axis (the one along which the proxies are most spread out), with
// static and moving proxies in two sorted lists so that the static level is never swept against
// itself. The proxies are passed in full every step (a caller that knows the static ones stood
// still says so, and they are not looked at); each list's order from the previous step is
// kept and repaired with an insertion sort, so a level that barely moves costs close to O(N) plus
// the moving proxies' sweeps. The result does not depend on the previous step: a reordered or changed proxy
// list just costs a full sort. After warm-up (same number of proxies, no more pairs than before) a step does
// not allocate.
#include <compare>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/physics/collision.hpp"

namespace canopy::physics {

struct BroadphaseProxy {
    std::uint32_t id = 0;     // unique among the proxies of one step
    Aabb bounds;              // ignored while disabled
    std::uint32_t layer = 0;  // 0..31, filtered with the broadphase's layer matrix
    bool enabled = true;
    bool isStatic = false;  // two static proxies never form a pair
};

// Two proxy ids, always a < b. Ordered lexicographically.
struct PairKey {
    std::uint32_t a = 0, b = 0;
    constexpr auto operator<=>(const PairKey&) const = default;
};

constexpr PairKey makePairKey(std::uint32_t x, std::uint32_t y) {
    return x < y ? PairKey{x, y} : PairKey{y, x};
}

// A candidate pair: ids plus where each one sits in the proxy list passed to findPairs()
// (indexA belongs to ids.a).
struct ProxyPair {
    PairKey ids;
    std::uint32_t indexA = 0, indexB = 0;
};

class Broadphase {
  public:
    static constexpr std::uint32_t kLayerCount = 32;

    // Every layer collides with every layer until told otherwise.
    Broadphase();

    // Symmetric. Throws std::invalid_argument for a layer >= kLayerCount.
    void setLayersCollide(std::uint32_t layerA, std::uint32_t layerB, bool collide);
    bool layersCollide(std::uint32_t layerA, std::uint32_t layerB) const;

    // Replaces `out` with the pairs of enabled proxies whose bounds overlap (touching counts),
    // whose layers collide and that are not both static, sorted by ids. Throws
    // std::invalid_argument naming the proxy for non-finite or inverted bounds, a layer out of
    // range, or an id that appears twice among overlapping proxies.
    //
    // `staticsKept`: the caller's promise that the list is the one of the last call, in the same
    // order, and that no static proxy changed since (bounds, layer, enabled); then only the moving
    // proxies are refreshed and checked. A promise about a list of another length is ignored.
    void findPairs(std::span<const BroadphaseProxy> proxies, std::vector<ProxyPair>& out,
                   bool staticsKept = false);

    // Pre-sizes the internal buffers.
    void reserve(std::size_t proxyCount);

    // Which axis (0 = x, 1 = y, 2 = z) the last findPairs() swept along.
    int sweepAxis() const { return axis_; }

  private:
    struct Entry {
        float min, max;  // along the sweep axis; +inf for disabled proxies
        Aabb bounds;
        std::uint32_t index;  // into the proxy list
        std::uint32_t layerBit;
        std::uint32_t collideMask;
        bool enabled;
    };

    // Returns true when the static list was kept as it stood (it needs no sort).
    bool refreshEntries(std::span<const BroadphaseProxy> proxies, bool staticsKept);
    static void sortEntries(std::vector<Entry>& entries);
    // Splits the sorted, enabled static entries into long ones and short ones with their running
    // furthest end (non-decreasing, so a mover finds its first candidate by binary search).
    void indexStatics();

    std::uint32_t masks_[kLayerCount];
    std::vector<Entry> staticEntries_, movingEntries_;
    std::vector<std::uint32_t> longStatics_, shortStatics_;  // indices into staticEntries_
    std::vector<float> shortReach_;                          // parallel to shortStatics_
    std::vector<float> scratch_;
    int axis_ = 0;
};

}  // namespace canopy::physics
