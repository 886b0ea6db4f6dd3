/*
 * Destroys its own object after one wait; `despawnTime` is read when that wait begins, so later
 * changes have no effect.
 */
#include "creatures/wood_impact_script.hpp"

namespace canopy {

void WoodImpactScript::start() { startSequence(DespawnTimer()); }

Sequence WoodImpactScript::DespawnTimer() {
    co_await wait(despawnTime);
    engine().destroy(&gameObject());
}

void WoodImpactScript::reflect(TypeBuilder<WoodImpactScript>& t) {
    t.field("despawnTime", &WoodImpactScript::despawnTime);
}
CANOPY_COMPONENT(WoodImpactScript)

}  // namespace canopy
