#pragma once
// Turns each step's set of overlapping pairs into enter / stay / exit events.
//
// The tracker remembers the pairs of the previous update. Each update() compares them with the
// new set and produces one event per pair present in either set, sorted by pair:
//   Enter  the pair overlaps now and did not before,
//   Stay   it overlapped before and still does,
//   Exit   it overlapped before and does not any more.
// forget(id) silently drops every remembered pair of that id, so the next update raises no Exit
// for them: use it when a collider is destroyed or switched off and must not receive events. If
// the id still overlaps something in the next update, that pair is an Enter again.
// After warm-up (no more pairs than seen before) nothing allocates.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/physics/broadphase.hpp"

namespace canopy::physics {

enum class ContactPhase : std::uint8_t { Enter, Stay, Exit };

const char* contactPhaseName(ContactPhase phase);

struct ContactEvent {
    PairKey pair;
    ContactPhase phase = ContactPhase::Enter;
    constexpr bool operator==(const ContactEvent&) const = default;
};

class ContactTracker {
  public:
    // `current` must be strictly ascending with a < b in every pair (what Broadphase produces);
    // otherwise throws std::invalid_argument naming the offending pair and changes nothing.
    void update(std::span<const PairKey> current);
    void update(std::span<const ProxyPair> current);

    // Events of the last update, sorted by pair. Valid until the next update() or clear().
    const std::vector<ContactEvent>& events() const { return events_; }
    // Pairs overlapping as of the last update (minus forgotten ones), sorted.
    const std::vector<PairKey>& contacts() const { return contacts_; }

    // Drops the remembered pairs of `id` without any event. Does not touch events().
    void forget(std::uint32_t id);
    // The same for every id of `ids` (ascending), in one pass.
    void forget(std::span<const std::uint32_t> ids);
    // Forgets every pair and the last events, without raising any.
    void clear();
    void reserve(std::size_t pairCount);

  private:
    template <class T, class Key>
    void updateImpl(std::span<const T> current, Key key);

    std::vector<PairKey> contacts_;
    std::vector<PairKey> scratch_;
    std::vector<ContactEvent> events_;
};

}  // namespace canopy::physics
