#include "platform/physics/broadphase.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace canopy::physics {

namespace {

float axisOf(Vec3 v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

bool finiteVec(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

std::string describe(const BroadphaseProxy& p, std::size_t index) {
    return "Broadphase: proxy id " + std::to_string(p.id) + " (index " + std::to_string(index) + ")";
}

std::string vecText(Vec3 v) {
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

void checkLayer(std::uint32_t layer, const char* what) {
    if (layer >= Broadphase::kLayerCount)
        throw std::invalid_argument(std::string("Broadphase: ") + what + " " + std::to_string(layer) +
                                    " is out of range (0.." + std::to_string(Broadphase::kLayerCount - 1) +
                                    ")");
}

}  // namespace

Broadphase::Broadphase() {
    for (auto& m : masks_) m = ~0u;
}

void Broadphase::setLayersCollide(std::uint32_t layerA, std::uint32_t layerB, bool collide) {
    checkLayer(layerA, "layer");
    checkLayer(layerB, "layer");
    if (collide) {
        masks_[layerA] |= 1u << layerB;
        masks_[layerB] |= 1u << layerA;
    } else {
        masks_[layerA] &= ~(1u << layerB);
        masks_[layerB] &= ~(1u << layerA);
    }
}

bool Broadphase::layersCollide(std::uint32_t layerA, std::uint32_t layerB) const {
    checkLayer(layerA, "layer");
    checkLayer(layerB, "layer");
    return (masks_[layerA] >> layerB) & 1u;
}

void Broadphase::reserve(std::size_t proxyCount) {
    staticEntries_.reserve(proxyCount);
    movingEntries_.reserve(proxyCount);
}

bool Broadphase::refreshEntries(std::span<const BroadphaseProxy> proxies, bool staticsKept) {
    auto validate = [&](std::size_t i) {
        const BroadphaseProxy& p = proxies[i];
        if (p.layer >= kLayerCount)
            throw std::invalid_argument(describe(p, i) + " has layer " + std::to_string(p.layer) +
                                        ", out of range (0.." + std::to_string(kLayerCount - 1) + ")");
        const Aabb& b = p.bounds;
        if (!finiteVec(b.min) || !finiteVec(b.max) || b.min.x > b.max.x || b.min.y > b.max.y ||
            b.min.z > b.max.z)
            throw std::invalid_argument(describe(p, i) + " has invalid bounds min " + vecText(b.min) +
                                        " max " + vecText(b.max));
    };
    constexpr float inf = std::numeric_limits<float>::infinity();
    auto refresh = [&](std::vector<Entry>& list, bool isStatic) {
        bool kindChanged = false;
        for (Entry& e : list) {
            const BroadphaseProxy& p = proxies[e.index];
            kindChanged |= p.isStatic != isStatic;
            e.enabled = p.enabled;
            if (p.enabled) {
                e.bounds = p.bounds;
                e.min = axisOf(p.bounds.min, axis_);
                e.max = axisOf(p.bounds.max, axis_);
                e.layerBit = 1u << p.layer;
                e.collideMask = masks_[p.layer];
            } else {
                // Disabled proxies sort to the end of their list and never start or join a sweep.
                e.bounds = {};
                e.min = e.max = inf;
                e.layerBit = e.collideMask = 0;
            }
        }
        return kindChanged;
    };
    // The static list as it stands: only the moving proxies are checked and refreshed, and the sweep
    // axis stays (the pairs found do not depend on it).
    if (staticsKept && staticEntries_.size() + movingEntries_.size() == proxies.size()) {
        for (const Entry& e : movingEntries_)
            if (proxies[e.index].enabled) validate(e.index);
        if (!refresh(movingEntries_, false)) return true;
    }

    // Validate in list order (so the first bad proxy is the one reported) and measure how spread
    // out the enabled proxies are along each axis.
    double sum[3] = {0, 0, 0}, sumSq[3] = {0, 0, 0};
    std::size_t enabledCount = 0;
    for (std::size_t i = 0; i < proxies.size(); ++i) {
        const BroadphaseProxy& p = proxies[i];
        if (!p.enabled) continue;
        validate(i);
        const Aabb& b = p.bounds;
        ++enabledCount;
        for (int a = 0; a < 3; ++a) {
            double c = 0.5 * (double(axisOf(b.min, a)) + double(axisOf(b.max, a)));
            sum[a] += c;
            sumSq[a] += c * c;
        }
    }
    if (enabledCount > 1) {
        double var[3];
        for (int a = 0; a < 3; ++a) {
            double mean = sum[a] / double(enabledCount);
            var[a] = sumSq[a] / double(enabledCount) - mean * mean;
        }
        int best = axis_;
        for (int a = 0; a < 3; ++a)
            if (var[a] > var[best]) best = a;
        // Hysteresis: switching axis throws away the previous order, so only switch for a clear win.
        if (best != axis_ && var[best] > 1.25 * var[axis_]) axis_ = best;
    }

    // Static and moving proxies live in separate sorted lists. A proxy that changed kind, or a
    // list of a different length, rebuilds both (their contents are a permutation of the indices
    // either way, so a rebuild only costs a full sort).
    if (staticEntries_.size() + movingEntries_.size() == proxies.size()) {
        bool changed = refresh(staticEntries_, true);
        changed |= refresh(movingEntries_, false);
        if (!changed) return false;
    }
    staticEntries_.clear();
    movingEntries_.clear();
    for (std::size_t i = 0; i < proxies.size(); ++i) {
        Entry e{};
        e.index = static_cast<std::uint32_t>(i);
        (proxies[i].isStatic ? staticEntries_ : movingEntries_).push_back(e);
    }
    refresh(staticEntries_, true);
    refresh(movingEntries_, false);
    return false;
}

namespace {

template <class Entry>
bool entryLess(const Entry& x, const Entry& y) {
    return x.min < y.min || (x.min == y.min && x.index < y.index);
}

}  // namespace

void Broadphase::sortEntries(std::vector<Entry>& entries) {
    // Insertion sort repairs last step's order in O(N + swaps). If the list was reshuffled the
    // swaps blow the budget and a full sort takes over (the array is a valid permutation either way).
    const std::size_t n = entries.size();
    std::size_t budget = 8 * n + 64;
    std::size_t moves = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (!entryLess(entries[i], entries[i - 1])) continue;
        Entry key = entries[i];
        std::size_t j = i;
        while (j > 0 && entryLess(key, entries[j - 1])) {
            entries[j] = entries[j - 1];
            --j;
            if (++moves > budget) {
                entries[j] = key;
                std::sort(entries.begin(), entries.end(), entryLess<Entry>);
                return;
            }
        }
        entries[j] = key;
    }
}

void Broadphase::indexStatics() {
    // Long entries (much longer along the axis than is usual here: the ground, a river bank) would
    // carry the reach of everything after them, so they are kept apart and met by every mover.
    longStatics_.clear();
    shortStatics_.clear();
    shortReach_.clear();
    std::vector<float>& lengths = scratch_;
    lengths.clear();
    for (const Entry& e : staticEntries_)
        if (e.enabled) lengths.push_back(e.max - e.min);
    float longer = std::numeric_limits<float>::infinity();
    if (!lengths.empty()) {
        const auto mid = lengths.begin() + static_cast<std::ptrdiff_t>(lengths.size() / 2);
        std::nth_element(lengths.begin(), mid, lengths.end());
        longer = 4 * *mid + 1;
    }
    float reach = -std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < staticEntries_.size(); ++i) {
        const Entry& e = staticEntries_[i];
        if (!e.enabled) break;  // disabled entries sort last
        if (e.max - e.min > longer) {
            longStatics_.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        reach = std::max(reach, e.max);
        shortStatics_.push_back(static_cast<std::uint32_t>(i));
        shortReach_.push_back(reach);
    }
}

void Broadphase::findPairs(std::span<const BroadphaseProxy> proxies, std::vector<ProxyPair>& out,
                           bool staticsKept) {
    out.clear();
    if (proxies.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::invalid_argument("Broadphase: too many proxies (" + std::to_string(proxies.size()) + ")");
    if (!refreshEntries(proxies, staticsKept)) {
        sortEntries(staticEntries_);
        indexStatics();
    }
    sortEntries(movingEntries_);

    auto emit = [&](const Entry& e, const Entry& f) {
        // Non-short-circuit tests: the outcome is unpredictable, so avoid a branch per axis.
        const Aabb &a = e.bounds, &b = f.bounds;
        bool hit = ((e.collideMask & f.layerBit) != 0) & (a.min.x <= b.max.x) & (b.min.x <= a.max.x) &
                   (a.min.y <= b.max.y) & (b.min.y <= a.max.y) & (a.min.z <= b.max.z) & (b.min.z <= a.max.z);
        if (!hit) return;
        std::uint32_t idE = proxies[e.index].id, idF = proxies[f.index].id;
        if (idE < idF)
            out.push_back({{idE, idF}, e.index, f.index});
        else
            out.push_back({{idF, idE}, f.index, e.index});
    };

    // Moving against moving: plain sweep.
    const std::vector<Entry>& mv = movingEntries_;
    for (std::size_t i = 0; i < mv.size() && mv[i].enabled; ++i)
        for (std::size_t j = i + 1; j < mv.size() && mv[j].min <= mv[i].max; ++j) emit(mv[i], mv[j]);

    // Moving against static: each moving entry meets the long static entries it overlaps, and the
    // short ones from the first whose reach (the furthest end so far) gets to its start, while they
    // start before it ends. Every cross pair is seen once, from its moving side.
    const std::vector<Entry>& st = staticEntries_;
    for (const Entry& m : mv) {
        if (!m.enabled) break;  // everything left is disabled
        for (std::uint32_t k : longStatics_) emit(m, st[k]);
        auto from = std::lower_bound(shortReach_.begin(), shortReach_.end(), m.min);
        for (auto k = static_cast<std::size_t>(from - shortReach_.begin()); k < shortStatics_.size(); ++k) {
            const Entry& e = st[shortStatics_[k]];
            if (e.min > m.max) break;
            emit(m, e);
        }
    }

    std::sort(out.begin(), out.end(), [](const ProxyPair& x, const ProxyPair& y) { return x.ids < y.ids; });
    for (std::size_t k = 0; k < out.size(); ++k) {
        const PairKey& key = out[k].ids;
        bool dup = key.a == key.b;
        std::uint32_t dupId = key.a;
        if (!dup && k > 0 && out[k - 1].ids == key) {
            dup = true;
            dupId = out[k].indexA != out[k - 1].indexA ? key.a : key.b;
        }
        if (dup) {
            out.clear();
            throw std::invalid_argument("Broadphase: proxy id " + std::to_string(dupId) +
                                        " is used by more than one proxy");
        }
    }
}

}  // namespace canopy::physics
