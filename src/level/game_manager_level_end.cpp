// GameManager: level end and scene navigation.
#include "level/game_manager.hpp"

namespace canopy {

Sequence GameManager::WinPanelOn() { co_return; }
void GameManager::EnableWinPanel() {}
void GameManager::DestroyGorilas() {}
void GameManager::playingGorilla(ObjRef) {}
void GameManager::ResetPrefs() {}
void GameManager::PlayAgain() {}
void GameManager::onClickRestart() {}
void GameManager::OnClickRestartFailed() {}
void GameManager::OnClickHome() {}
void GameManager::OnHomeFailed() {}
Sequence GameManager::LoadScene(int) { co_return; }

void GameManager::reflectLevelEnd(TypeBuilder<GameManager>& t) {
    t.field("ObjectiveCompletePanel", &GameManager::ObjectiveCompletePanel)
        .field("cutSceneDuration", &GameManager::cutSceneDuration)
        .field("Loading", &GameManager::Loading)
        .field("loadingBar", &GameManager::loadingBar)
        .field("PlayingGorillas", &GameManager::PlayingGorillas)
        .field("CutScenePlayed", &GameManager::CutScenePlayed)
        .field("levelEnded", &GameManager::levelEnded)
        .op("EnableWinPanel", &GameManager::EnableWinPanel)
        .op("DestroyGorilas", &GameManager::DestroyGorilas)
        .op("playingGorilla", &GameManager::playingGorilla)
        .op("ResetPrefs", &GameManager::ResetPrefs)
        .op("PlayAgain", &GameManager::PlayAgain)
        .op("onClickRestart", &GameManager::onClickRestart)
        .op("OnClickRestartFailed", &GameManager::OnClickRestartFailed)
        .op("OnClickHome", &GameManager::OnClickHome)
        .op("OnHomeFailed", &GameManager::OnHomeFailed);
}

}  // namespace canopy
