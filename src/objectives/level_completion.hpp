#pragma once
// What the level-completion handlers (the tutorial's end, the mountain zone, the whole bridge) share:
// the settings-store record with its skin grant, the analytics event, the level-complete panel, and
// dressing gorilla figures in the player's skin.
#include <string>

namespace canopy {

class GameObject;
struct Material;

// Completion of the level whose "levelStatus" number is `n`: on the first completion (the key is not
// 1) stores 1 under `unlockKey` and grants the first skin not yet owned (its "skinUnlocked" key, its
// picture in GameManager.gorillaSkinTexture, GameManager.isSkinUnlocked); then stores
// "levelStatus" + n = 1. Returns the granted skin index, or -1 when nothing was granted.
int recordLevelCompletion(int n, const std::string& unlockKey);

// "level_" + "currentLevel" + "_completed", when the ads manager exists.
void logLevelCompleted();

// Asks the rate-us popup, when it exists, whether to show itself; `gameComplete` picks the "more
// levels coming" line over the plain description.
void askForRating(bool gameComplete);

// Opens the level-complete panel `panel` with GameManager.levelCompleteText[textIndex] in
// GameManager.completePanelText, plays the success sound, optionally asks the rate-us popup (its
// "more levels coming" line off), then shows the skin-unlocked panel when a skin was unlocked. Marks
// the level run as ended and hides the on-screen controls (GameManager.touchControls), so nothing
// moves the gorilla behind the panel. A missing text entry is reported and leaves the text as it was.
void openLevelCompletePanel(int textIndex, GameObject* panel, bool askRateUs);

// The material of the player's chosen skin ("currentSkin"), or nullptr when it is not authored.
const Material* currentSkinMaterial();
// Puts the current skin on the mesh held by child 0 of `figure` (missing parts are skipped).
void dressFigure(GameObject* figure);

}  // namespace canopy
