#pragma once
// Broadphase: finds the pairs of proxies whose bounding boxes overlap, without testing all pairs.
//
// Moving proxies are swept against each other along one axis (the one along which the proxies are
// most spread out); each moving proxy meets the static ones through a uniform grid over the ground
// plane (x and z), built when the statics change, so the static level is never swept against itself
// and a mover only looks at the statics near it. The proxies are passed in full every step (a caller that
// knows the static ones stood still says so, and they are not looked at, and a moving proxy that stood still
// too keeps its pairs with the statics from the previous step); each list's order from the previous
// step is kept and repaired with an insertion sort, so a level that barely moves costs close to O(N) plus the
// moving proxies' sweeps. The result does not depend on the previous step: a reordered or changed proxy list
// just costs a full sort. After warm-up (same number of proxies, no more pairs than before) a step does not
// allocate.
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

    // Kept: the static list stands as it was (then moverKept_ tells which moving proxies are as
    // they were in the last call). Patched: a few static entries changed and were made loose (the
    // grid stands). Rebuilt: the static list needs its sort and its grid.
    enum class Statics { Kept, Patched, Rebuilt };
    Statics refreshEntries(std::span<const BroadphaseProxy> proxies, bool staticsKept);
    static void sortEntries(std::vector<Entry>& entries);
    // Files the enabled static entries into the grid, apart from those over many cells.
    void indexStatics();
    // The grid cell span [lo, hi] of an interval along grid axis `g` (0 = x, 1 = z), clamped to the
    // grid. Monotonic in the interval's ends, so two overlapping intervals share a cell.
    void cellSpan(float min, float max, int g, std::uint32_t& lo, std::uint32_t& hi) const;

    std::uint32_t masks_[kLayerCount];
    std::vector<Entry> staticEntries_, movingEntries_;
    // The grid: cell (i, k) holds cellItems_[cellStart_[k * cells_[0] + i] .. next start), indices
    // into staticEntries_ in ascending order.
    std::vector<std::uint32_t> longStatics_;  // the wide ones, indices into staticEntries_
    // Static entries changed since the grid was built (a door that swings, a log that rolls): every
    // mover meets them from this list and skips them where the grid or longStatics_ still files
    // them. More than kMaxLoose of them rebuild the grid.
    static constexpr std::size_t kMaxLoose = 8;
    std::vector<std::uint32_t> looseStatics_;
    std::vector<std::uint8_t> loose_;  // by static entry
    float origin_[2] = {0, 0};
    float inverseCell_ = 1;  // 0 for a single cell
    std::uint32_t cells_[2] = {0, 0};
    std::vector<std::uint32_t> cellStart_, cellItems_, fillAt_;
    // The mover that last met each static entry (a static in several cells is met once per mover).
    std::vector<std::uint32_t> metBy_;
    std::uint32_t mover_ = 0;
    std::vector<float> scratch_;
    int axis_ = 0;
    // The pairs of a moving and a static proxy found by the last call. While the statics stand, a
    // moving proxy whose bounds, layer and switch are as they were (moverKept_, by proxy index) and
    // the layer matrix too meets the same statics again: its pairs are taken from here.
    std::vector<ProxyPair> moverStatics_, nextMoverStatics_;
    std::vector<std::uint8_t> moverKept_;
    bool masksChanged_ = false;
};

}  // namespace canopy::physics
