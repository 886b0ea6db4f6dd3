/*
 * Finds what changed between two sorted lists of pairs: the remembered contacts_ and the set
 * passed in. Both update() overloads go through updateImpl, which checks the input, merges the two
 * lists into events_ and collects the next contacts_ in scratch_. The merge relies on both lists
 * being strictly ascending; forget() keeps that order because it only erases.
 */
#include "platform/physics/contact_tracker.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace canopy::physics {

namespace {

std::string pairText(PairKey k) { return "(" + std::to_string(k.a) + ", " + std::to_string(k.b) + ")"; }

}  // namespace

const char* contactPhaseName(ContactPhase phase) {
    switch (phase) {
        case ContactPhase::Enter:
            return "enter";
        case ContactPhase::Stay:
            return "stay";
        case ContactPhase::Exit:
            return "exit";
    }
    return "unknown";
}

template <class T, class Key>
void ContactTracker::updateImpl(std::span<const T> current, Key key) {
    // The whole input is checked before any member is touched, so a throw leaves the tracker as it
    // was.
    for (std::size_t i = 0; i < current.size(); ++i) {
        PairKey k = key(current[i]);
        if (k.a >= k.b)
            throw std::invalid_argument("ContactTracker: pair " + pairText(k) + " at index " +
                                        std::to_string(i) +
                                        " must have its lower id first and two different ids");
        if (i > 0 && !(key(current[i - 1]) < k))
            throw std::invalid_argument("ContactTracker: pair " + pairText(k) + " at index " +
                                        std::to_string(i) + " is not sorted after " +
                                        pairText(key(current[i - 1])) +
                                        " (pairs must be strictly ascending)");
    }
    events_.clear();
    scratch_.clear();
    std::size_t i = 0, j = 0;
    const std::size_t n = contacts_.size(), m = current.size();
    // Merge of two ascending lists. Remembered (1,2), (1,5) against current (1,2), (3,4) gives
    // Stay (1,2), Exit (1,5), Enter (3,4).
    while (i < n || j < m) {
        // j == m is tested first, so current[j] is not read past the end.
        if (j == m || (i < n && contacts_[i] < key(current[j]))) {
            events_.push_back({contacts_[i++], ContactPhase::Exit});
        } else {
            PairKey k = key(current[j++]);
            if (i < n && contacts_[i] == k) {
                events_.push_back({k, ContactPhase::Stay});
                ++i;
            } else {
                events_.push_back({k, ContactPhase::Enter});
            }
            scratch_.push_back(k);
        }
    }
    // Swapping keeps the capacity of both buffers for the next update.
    contacts_.swap(scratch_);
}

void ContactTracker::update(std::span<const PairKey> current) {
    updateImpl(current, [](const PairKey& k) { return k; });
}

void ContactTracker::update(std::span<const ProxyPair> current) {
    updateImpl(current, [](const ProxyPair& p) { return p.ids; });
}

void ContactTracker::forget(std::uint32_t id) {
    std::erase_if(contacts_, [id](const PairKey& k) { return k.a == id || k.b == id; });
}

void ContactTracker::forget(std::span<const std::uint32_t> ids) {
    // Binary search: ids out of ascending order could be missed.
    auto gone = [&](std::uint32_t id) { return std::binary_search(ids.begin(), ids.end(), id); };
    std::erase_if(contacts_, [&](const PairKey& k) { return gone(k.a) || gone(k.b); });
}

void ContactTracker::clear() {
    contacts_.clear();
    events_.clear();
}

void ContactTracker::reserve(std::size_t pairCount) {
    contacts_.reserve(pairCount);
    scratch_.reserve(pairCount);
    // Twice the pairs, because two sets with no pair in common give one event for each pair of
    // both.
    events_.reserve(2 * pairCount);
}

}  // namespace canopy::physics
