// GameManager: pause, sound sliders and in-level controls.
#include "level/game_manager.hpp"

namespace canopy {

void GameManager::initSoundSettings() {}
void GameManager::OnClickPause() {}
void GameManager::OnClickResume() {}
void GameManager::offPasuePanel() {}
void GameManager::OffTime() {}
void GameManager::OnClicksfx_Click() {}
void GameManager::OnClicksfx_Bg() {}
void GameManager::OnClicksfx_Sfx() {}
void GameManager::offText() {}
void GameManager::OffHint() {}
void GameManager::ItemPicked() {}
void GameManager::ItemDroped() {}
void GameManager::changeGorillaAttack() {}
void GameManager::changeAttackAgain() {}
void GameManager::StopRunning() {}

void GameManager::reflectControls(TypeBuilder<GameManager>& t) {
    t.field("PausePanel", &GameManager::PausePanel)
        .field("clickSlider", &GameManager::clickSlider)
        .field("musicSlider", &GameManager::musicSlider)
        .field("sfxSlider", &GameManager::sfxSlider)
        .field("clickNumber", &GameManager::clickNumber)
        .field("bgNumber", &GameManager::bgNumber)
        .field("sfxNumber", &GameManager::sfxNumber)
        .field("treeHintText", &GameManager::treeHintText)
        .field("eatingZone", &GameManager::eatingZone)
        .field("dinkingZone", &GameManager::dinkingZone)
        .field("pickBtn", &GameManager::pickBtn)
        .field("dropBtn", &GameManager::dropBtn)
        .field("actionBtn", &GameManager::actionBtn)
        .field("actionBtnImage", &GameManager::actionBtnImage)
        .field("howlingSprite", &GameManager::howlingSprite)
        .field("changeAttack", &GameManager::changeAttack)
        .field("attackChnaged", &GameManager::attackChnaged)
        .field("run", &GameManager::run)
        .field("stop", &GameManager::stop)
        .field("setAnimationIndex", &GameManager::setAnimationIndex)
        .field("gameStartedBeforePause", &GameManager::gameStartedBeforePause)
        .op("OnClickPause", &GameManager::OnClickPause)
        .op("OnClickResume", &GameManager::OnClickResume)
        .op("offPasuePanel", &GameManager::offPasuePanel)
        .op("OffTime", &GameManager::OffTime)
        .op("OnClicksfx_Click", &GameManager::OnClicksfx_Click)
        .op("OnClicksfx_Bg", &GameManager::OnClicksfx_Bg)
        .op("OnClicksfx_Sfx", &GameManager::OnClicksfx_Sfx)
        .op("offText", &GameManager::offText)
        .op("OffHint", &GameManager::OffHint)
        .op("ItemPicked", &GameManager::ItemPicked)
        .op("ItemDroped", &GameManager::ItemDroped)
        .op("changeGorillaAttack", &GameManager::changeGorillaAttack)
        .op("changeAttackAgain", &GameManager::changeAttackAgain)
        .op("StopRunning", &GameManager::StopRunning);
}

}  // namespace canopy
