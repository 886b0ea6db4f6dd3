#include "objectives/collectable.hpp"

namespace canopy {

void Collectable::reflect(TypeBuilder<Collectable>& t) {
    t.field("plankLineRendererIndex", &Collectable::plankLineRendererIndex);
}
CANOPY_COMPONENT(Collectable)

}  // namespace canopy
