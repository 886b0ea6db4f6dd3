/*
 * Steers the guidance line as a plank is picked up and dropped. A pick-up hides the line and
 * starts a timer; when that fires, or when the plank is dropped while still active, the line is
 * shown and guideTo gives the path guide a new target. The managers are looked up on each call,
 * and an absent one only skips its own part.
 */
#include "objectives/collectable.hpp"

#include "ads/ads_manager.hpp"
#include "level/game_manager.hpp"
#include "objectives/collectable_spawner.hpp"
#include "objectives/objectives_manager.hpp"

namespace canopy {

namespace {

constexpr double kPointAtBridgeDelay = 3.0;
constexpr std::size_t kBridgeTarget = 4;

// Points the path guide at GameManager::ActiveInstance[index] and restarts its drawing.
void guideTo(std::size_t index) {
    GameManager* gm = GameManager::instance.get();
    CollectableSpawner* guide = CollectableSpawner::Instance();
    if (!gm || !guide) return;
    // Checked before the guide is touched, so a bad index leaves it with its former target and its
    // running sequence.
    if (index >= gm->ActiveInstance.size()) {
        engine().services.log.error("Collectable: GameManager.ActiveInstance has no entry " +
                                    std::to_string(index));
        return;
    }
    guide->ActiveInstance = gm->ActiveInstance[index];
    guide->SpawnNewObject();
}

void logEvent(const std::string& name) {
    if (AdsManager* ads = AdsManager::Instance()) ads->LogEvent(name);
}

}  // namespace

void Collectable::plankPicked() {
    if (ObjectivesManager* om = ObjectivesManager::Instance.get()) {
        om->setLineRenderer(false);
        om->disableTaskButton();
    }
    logEvent(gameObject().name + "_Found");
    invoke<&Collectable::delayPlankPicked>(kPointAtBridgeDelay);
}

void Collectable::delayPlankPicked() {
    if (ObjectivesManager* om = ObjectivesManager::Instance.get()) om->setLineRenderer(true);
    guideTo(kBridgeTarget);
}

void Collectable::dropPlank() {
    // The active state tells the two kinds of drop apart: DropObects::plankEntered switches a
    // plank off as it places it.
    if (gameObject().activeInHierarchy()) {
        if (ObjectivesManager* om = ObjectivesManager::Instance.get()) om->setLineRenderer(true);
        // The cast below would turn -1 into a huge index, so it is caught here, where the message
        // can name the plank.
        if (plankLineRendererIndex < 0) {
            engine().services.log.error("Collectable on \"" + gameObject().path() +
                                        "\": plankLineRendererIndex is negative");
            return;
        }
        guideTo(static_cast<std::size_t>(plankLineRendererIndex));
    } else {
        logEvent(gameObject().name + "_Placed");
    }
}

void Collectable::reflect(TypeBuilder<Collectable>& t) {
    t.field("plankLineRendererIndex", &Collectable::plankLineRendererIndex)
        .op("plankPicked", &Collectable::plankPicked)
        .op("delayPlankPicked", &Collectable::delayPlankPicked)
        .op("dropPlank", &Collectable::dropPlank);
}
CANOPY_COMPONENT(Collectable)

}  // namespace canopy
