#include "platform/physics/broadphase.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace canopy::physics {

namespace {

float axisOf(Vec3 v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// Equal bounds meet exactly the same boxes (float comparison; -0 and 0 compare alike).
bool sameBounds(const Aabb& a, const Aabb& b) {
    return a.min.x == b.min.x && a.min.y == b.min.y && a.min.z == b.min.z && a.max.x == b.max.x &&
           a.max.y == b.max.y && a.max.z == b.max.z;
}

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
    masksChanged_ = true;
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

Broadphase::Statics Broadphase::refreshEntries(std::span<const BroadphaseProxy> proxies, bool staticsKept) {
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
    // Copies the entry's proxy in; true when the proxy is not of the list's kind.
    auto refreshOne = [&](Entry& e, bool isStatic) {
        const BroadphaseProxy& p = proxies[e.index];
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
        return p.isStatic != isStatic;
    };
    auto refresh = [&](std::vector<Entry>& list, bool isStatic) {
        bool kindChanged = false;
        for (Entry& e : list) kindChanged |= refreshOne(e, isStatic);
        return kindChanged;
    };
    // The static list as it stands: only the moving proxies are checked and refreshed, and the sweep
    // axis stays (the pairs found do not depend on it).
    // A moving proxy exactly as it was passed (and checked) last time is neither checked nor copied
    // again. Everything is checked before anything is copied, so a throw leaves last call's entries.
    if (staticsKept && staticEntries_.size() + movingEntries_.size() == proxies.size()) {
        for (const Entry& e : movingEntries_) {
            const BroadphaseProxy& p = proxies[e.index];
            const bool kept = !masksChanged_ && !p.isStatic && p.enabled == e.enabled &&
                              (!p.enabled || (p.layer < kLayerCount && (1u << p.layer) == e.layerBit &&
                                              sameBounds(p.bounds, e.bounds)));
            moverKept_[e.index] = kept;
            if (p.enabled && !kept) validate(e.index);
        }
        bool kindChanged = false;
        for (Entry& e : movingEntries_)
            if (!moverKept_[e.index]) kindChanged |= refreshOne(e, false);
        if (!kindChanged) return Statics::Kept;
    }
    moverKept_.assign(proxies.size(), 0);
    const int axisBefore = axis_;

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
    // Same lists and axis: the static entries that changed are copied in and made loose, as long
    // as they are few; the grid stands.
    auto patch = [&] {
        for (std::size_t s = 0; s < staticEntries_.size(); ++s) {
            Entry& e = staticEntries_[s];
            const BroadphaseProxy& p = proxies[e.index];
            if (!p.isStatic) return false;
            if (p.enabled == e.enabled &&
                (!p.enabled || ((1u << p.layer) == e.layerBit && masks_[p.layer] == e.collideMask &&
                                sameBounds(p.bounds, e.bounds))))
                continue;
            if (!loose_[s]) {
                if (looseStatics_.size() >= kMaxLoose) return false;
                loose_[s] = 1;
                looseStatics_.push_back(static_cast<std::uint32_t>(s));
            }
            refreshOne(e, true);
        }
        return true;
    };
    if (staticEntries_.size() + movingEntries_.size() == proxies.size()) {
        if (axis_ == axisBefore && cells_[0] != 0 && patch()) {
            if (!refresh(movingEntries_, false)) return Statics::Patched;
        } else {
            bool changed = refresh(staticEntries_, true);
            changed |= refresh(movingEntries_, false);
            if (!changed) return Statics::Rebuilt;
        }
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
    return Statics::Rebuilt;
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

void Broadphase::cellSpan(float min, float max, int g, std::uint32_t& lo, std::uint32_t& hi) const {
    // Every step here is non-decreasing in v (an overflow to infinity clamps like any large value),
    // and the truncation of a non-negative value is its floor.
    if (cells_[g] == 1) {  // also keeps a single cell's zero scale off an infinite offset
        lo = hi = 0;
        return;
    }
    const float last = float(cells_[g] - 1);
    auto cell = [&](float v) {
        const float c = (v - origin_[g]) * inverseCell_;
        return static_cast<std::uint32_t>(std::clamp(c, 0.f, last));
    };
    lo = cell(min);
    hi = cell(max);
}

void Broadphase::indexStatics() {
    longStatics_.clear();
    looseStatics_.clear();
    loose_.assign(staticEntries_.size(), 0);
    cellStart_.clear();
    cellItems_.clear();
    cells_[0] = cells_[1] = 0;
    metBy_.assign(staticEntries_.size(), 0);
    mover_ = 0;

    // Cells twice the median static's footprint, so a usual static sits in one to four of them
    // (the ground is kept apart, below).
    std::vector<float>& sizes = scratch_;
    sizes.clear();
    constexpr float inf = std::numeric_limits<float>::infinity();
    float lo[2] = {inf, inf}, hi[2] = {-inf, -inf};
    for (const Entry& e : staticEntries_) {
        if (!e.enabled) continue;
        sizes.push_back(std::max(e.bounds.max.x - e.bounds.min.x, e.bounds.max.z - e.bounds.min.z));
        lo[0] = std::min(lo[0], e.bounds.min.x);
        lo[1] = std::min(lo[1], e.bounds.min.z);
        hi[0] = std::max(hi[0], e.bounds.max.x);
        hi[1] = std::max(hi[1], e.bounds.max.z);
    }
    if (sizes.empty()) return;
    const auto mid = sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2);
    std::nth_element(sizes.begin(), mid, sizes.end());
    double size = std::max(2.0 * double(*mid), 0.25);
    // A scattered level gets coarser cells rather than a grid much larger than its statics; a
    // level spread over a float's whole range gets a single cell.
    const double cap = 4.0 * double(sizes.size()) + 64;
    auto across = [&](int g) { return std::floor((double(hi[g]) - double(lo[g])) / size) + 1; };
    while (across(0) * across(1) > cap && size < 1e30) size *= 2;
    const bool single = across(0) * across(1) > cap;
    origin_[0] = lo[0];
    origin_[1] = lo[1];
    inverseCell_ = single ? 0.f : static_cast<float>(1.0 / size);
    cells_[0] = single ? 1 : static_cast<std::uint32_t>(across(0));
    cells_[1] = single ? 1 : static_cast<std::uint32_t>(across(1));

    // An entry over many cells (the ground, a river bank) is kept apart and met by every mover, so
    // that a rebuild does not file it everywhere.
    const std::size_t cellCount = std::size_t(cells_[0]) * cells_[1];
    const std::size_t wide = std::max<std::size_t>(16, cellCount / 8);
    auto spanOf = [&](const Entry& e, std::uint32_t(&x)[2], std::uint32_t(&z)[2]) {
        cellSpan(e.bounds.min.x, e.bounds.max.x, 0, x[0], x[1]);
        cellSpan(e.bounds.min.z, e.bounds.max.z, 1, z[0], z[1]);
        return std::size_t(x[1] - x[0] + 1) * (z[1] - z[0] + 1);
    };
    // Counting pass, running starts, then a filing pass in entry order (each cell's list ascends).
    cellStart_.assign(cellCount + 1, 0);
    std::uint32_t x[2], z[2];
    for (std::size_t i = 0; i < staticEntries_.size(); ++i) {
        const Entry& e = staticEntries_[i];
        if (!e.enabled) continue;
        if (spanOf(e, x, z) > wide) {
            longStatics_.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        for (std::uint32_t k = z[0]; k <= z[1]; ++k)
            for (std::uint32_t c = x[0]; c <= x[1]; ++c) ++cellStart_[std::size_t(k) * cells_[0] + c + 1];
    }
    for (std::size_t c = 1; c < cellStart_.size(); ++c) cellStart_[c] += cellStart_[c - 1];
    cellItems_.resize(cellStart_.back());
    std::vector<std::uint32_t>& next = fillAt_;
    next.assign(cellStart_.begin(), cellStart_.end() - 1);
    for (std::size_t i = 0; i < staticEntries_.size(); ++i) {
        const Entry& e = staticEntries_[i];
        if (!e.enabled || spanOf(e, x, z) > wide) continue;
        for (std::uint32_t k = z[0]; k <= z[1]; ++k)
            for (std::uint32_t c = x[0]; c <= x[1]; ++c)
                cellItems_[next[std::size_t(k) * cells_[0] + c]++] = static_cast<std::uint32_t>(i);
    }
}

void Broadphase::findPairs(std::span<const BroadphaseProxy> proxies, std::vector<ProxyPair>& out,
                           bool staticsKept) {
    out.clear();
    if (proxies.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::invalid_argument("Broadphase: too many proxies (" + std::to_string(proxies.size()) + ")");
    const Statics statics = refreshEntries(proxies, staticsKept);
    if (statics == Statics::Rebuilt) {
        sortEntries(staticEntries_);
        indexStatics();
    }
    const bool kept = statics == Statics::Kept;
    sortEntries(movingEntries_);
    masksChanged_ = false;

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

    // Moving against static: each moving entry meets the wide static entries and those filed in the
    // grid cells its bounds cover, each once. Every cross pair is seen once, from its moving side.
    // A kept mover's pairs are last call's.
    const std::size_t sweptPairs = out.size();
    nextMoverStatics_.clear();
    if (kept)
        for (const ProxyPair& p : moverStatics_)
            if (moverKept_[p.indexA] | moverKept_[p.indexB]) nextMoverStatics_.push_back(p);
    const std::size_t keptPairs = nextMoverStatics_.size();
    const std::vector<Entry>& st = staticEntries_;
    for (const Entry& m : mv) {
        if (!m.enabled) break;      // everything left is disabled
        if (cells_[0] == 0) break;  // no enabled static
        if (moverKept_[m.index]) continue;
        if (++mover_ == 0) {  // the marks wrapped around: forget them all
            std::fill(metBy_.begin(), metBy_.end(), 0);
            mover_ = 1;
        }
        for (std::uint32_t s : looseStatics_) {
            metBy_[s] = mover_;
            emit(m, st[s]);
        }
        for (std::uint32_t k : longStatics_)
            if (metBy_[k] != mover_) emit(m, st[k]);
        std::uint32_t x0, x1, z0, z1;
        cellSpan(m.bounds.min.x, m.bounds.max.x, 0, x0, x1);
        cellSpan(m.bounds.min.z, m.bounds.max.z, 1, z0, z1);
        for (std::uint32_t k = z0; k <= z1; ++k) {
            const std::size_t row = std::size_t(k) * cells_[0];
            for (std::uint32_t c = cellStart_[row + x0], end = cellStart_[row + x1 + 1]; c < end; ++c) {
                const std::uint32_t s = cellItems_[c];
                if (metBy_[s] == mover_) continue;
                metBy_[s] = mover_;
                emit(m, st[s]);
            }
        }
    }

    nextMoverStatics_.insert(nextMoverStatics_.end(), out.begin() + std::ptrdiff_t(sweptPairs), out.end());
    out.insert(out.end(), nextMoverStatics_.begin(), nextMoverStatics_.begin() + std::ptrdiff_t(keptPairs));
    moverStatics_.swap(nextMoverStatics_);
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
