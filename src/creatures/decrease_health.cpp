#include "creatures/decrease_health.hpp"

namespace canopy {

void decreaseHealth::reflect(TypeBuilder<decreaseHealth>&) {}
CANOPY_COMPONENT(decreaseHealth)

}  // namespace canopy
