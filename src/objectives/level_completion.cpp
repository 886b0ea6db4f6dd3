/*
 * Holds the steps that level endings share: storing progress, logging, opening the panel and
 * dressing figures. Progress lives in the settings store, and what is shown goes through the game
 * manager. The two meet in isSkinUnlocked, which recordLevelCompletion sets and
 * openLevelCompletePanel reads, so the record has to be made before the panel opens for a new skin
 * to be announced.
 */
#include "objectives/level_completion.hpp"

#include "ads/ads_manager.hpp"
#include "frontend/rate_us_popup.hpp"
#include "level/game_manager.hpp"
#include "objectives/objectives_manager.hpp"
#include "platform/store/settings_store.hpp"
#include "services/constants.hpp"
#include "services/sound_manger.hpp"

namespace canopy {

int recordLevelCompletion(int n, const std::string& unlockKey) {
    SettingsStore& store = engine().store();
    const std::string statusKey = Constants::key("levelStatus", n);
    int granted = -1;
    // A replayed level finds 1 here and skips both the unlock and the grant, so repeating it earns
    // no further skins.
    if (store.getInt(statusKey, 0) != 1) {
        store.setInt(unlockKey, 1);
        if (GameManager* gm = GameManager::instance.get()) {
            const int skins = static_cast<int>(gm->gorillaMaterials.size());
            // With skins 0 and 1 owned out of four, the loop passes both, grants 2 and stops,
            // leaving 3 locked. When every skin is owned, `granted` stays -1.
            for (int i = 0; i < skins; ++i) {
                const std::string skinKey = Constants::key("skinUnlocked", i);
                if (store.getInt(skinKey, 0) == 1) continue;
                store.setInt(skinKey, 1);
                gm->isSkinUnlocked = true;
                // A missing picture is only reported; the skin has already been stored as owned.
                if (i < static_cast<int>(gm->gorillaSkinTexture.size()) && gm->gorillaSkinTexture[i])
                    gm->gorillaSkinTexture[i]->setActive(true);
                else
                    engine().services.log.error("GameManager.gorillaSkinTexture: no picture for skin " +
                                                std::to_string(i));
                granted = i;
                break;
            }
        }
    }
    // Written last, since the check above needs the value from before this completion.
    store.setInt(statusKey, 1);
    return granted;
}

void logLevelCompleted() {
    if (AdsManager* ads = AdsManager::Instance())
        ads->LogEvent("level_" + std::to_string(engine().store().getInt("currentLevel", 0)) + "_completed");
}

void askForRating(bool gameComplete) {
    RateUS_Popup* rate = RateUS_Popup::instance.get();
    if (!rate) return;
    // Exactly one of the two descriptions is switched on, before CheckRateUS, so the wording is
    // right if the popup shows.
    if (GameObject* more = rate->moreLevelComing.get()) more->setActive(gameComplete);
    if (GameObject* normal = rate->normalDes.get()) normal->setActive(!gameComplete);
    rate->CheckRateUS();
}

void openLevelCompletePanel(int textIndex, GameObject* panel, bool askRateUs) {
    GameManager* gm = GameManager::instance.get();
    if (gm) {
        gm->levelEnded = true;
        // No movement behind a complete panel: the on-screen controls go with the level run.
        if (GameObject* controls = gm->touchControls.get()) controls->setActive(false);
        if (textIndex >= 0 && textIndex < static_cast<int>(gm->levelCompleteText.size())) {
            if (Text* t = gm->completePanelText.get()) t->text = gm->levelCompleteText[textIndex];
        } else {
            engine().services.log.error("GameManager.levelCompleteText: no entry " +
                                        std::to_string(textIndex));
        }
    }
    // Panel and sound do not need the game manager, so they sit outside its block.
    if (panel) panel->setActive(true);
    if (soundManger* s = soundManger::Instance()) s->playSfx(s->successSound, 0);
    if (askRateUs) askForRating(false);
    if (gm && gm->isSkinUnlocked)
        if (GameObject* p = gm->skinUnlockedPanel.get()) p->setActive(true);
}

const Material* currentSkinMaterial() {
    GameManager* gm = GameManager::instance.get();
    if (!gm) return nullptr;
    const int skin = engine().store().getInt("currentSkin", 0);
    // The index comes from the settings and may not fit the list: with 5 materials, 0 to 4 pass
    // and 5 is reported.
    if (skin < 0 || skin >= static_cast<int>(gm->gorillaMaterials.size())) {
        engine().services.log.error("GameManager.gorillaMaterials: no material for skin " +
                                    std::to_string(skin));
        return nullptr;
    }
    return gm->gorillaMaterials[skin];
}

void dressFigure(GameObject* figure) {
    if (!figure) return;
    GameObject* body = figure->child(0);
    MeshRenderer* mesh = body ? body->getComponent<MeshRenderer>() : nullptr;
    if (!mesh) return;
    // With no valid material the figure keeps the one it has.
    if (const Material* m = currentSkinMaterial()) mesh->material = m;
}

}  // namespace canopy
