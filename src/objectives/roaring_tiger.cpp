/*
 * Schedules one MoveAway from start; the animator is looked up when the delay ends, so one that is
 * gone by then is skipped.
 */
#include "objectives/roaring_tiger.hpp"

namespace canopy {

void RoaringTiger::start() { invoke<&RoaringTiger::MoveAway>(roaringTime); }

void RoaringTiger::MoveAway() {
    if (Animator* a = roaring.get()) a->Play("left");
}

void RoaringTiger::reflect(TypeBuilder<RoaringTiger>& t) {
    t.field("roaringTime", &RoaringTiger::roaringTime)
        .field("roaring", &RoaringTiger::roaring)
        .op("MoveAway", &RoaringTiger::MoveAway);
}
CANOPY_COMPONENT(RoaringTiger)

}  // namespace canopy
