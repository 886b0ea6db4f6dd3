/*
 * Turns its object towards a point that start takes from the player once, and skips frames in
 * which the turn would change nothing.
 */
#include "objectives/look_at_player.hpp"

#include "objectives/objectives_manager.hpp"

namespace canopy {

void LookAtPlayer::start() {
    ObjectivesManager* om = ObjectivesManager::Instance.get();
    GameObject* player = om ? om->currentPlayer.get() : nullptr;
    if (!player || !player->child(6)) {
        engine().services.log.error("LookAtPlayer on \"" + gameObject().path() +
                                    "\": no current player with a child 6 to face");
        return;
    }
    Player = player->child(6);
}

void LookAtPlayer::update() {
    GameObject* p = Player.get();
    if (!p) return;
    GameObject& self = gameObject();
    // The handle comparison catches a Player that was replaced, even if the new point has not
    // moved.
    if (p->handle() == faced_ && p->poseKeptSince(facedAt_) && self.poseKeptSince(facedAt_)) return;
    self.lookAt(p->position());
    faced_ = p->handle();
    // Read after lookAt, so this object's own turn does not count as a later move.
    facedAt_ = GameObject::poseClock();
}

void LookAtPlayer::reflect(TypeBuilder<LookAtPlayer>& t) { t.field("Player", &LookAtPlayer::Player); }
CANOPY_COMPONENT(LookAtPlayer)

}  // namespace canopy
