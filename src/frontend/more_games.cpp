#include "frontend/more_games.hpp"

#include "ads/ads_manager.hpp"

namespace canopy {

void MoreGames::btnYes() {
    if (AdsManager::Instance()) gameObject().setActive(false);
}

void MoreGames::btnNo() { gameObject().setActive(false); }

void MoreGames::reflect(TypeBuilder<MoreGames>& t) {
    t.op("btnYes", &MoreGames::btnYes).op("btnNo", &MoreGames::btnNo);
}

// The game names this popup "_MoreGames"; the C++ class drops the reserved leading underscore.
[[maybe_unused]] static const bool canopy_registered_MoreGames =
    detail::registerComponent<MoreGames>("_MoreGames");

}  // namespace canopy
