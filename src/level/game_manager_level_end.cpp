// GameManager: level end and scene navigation.
//
// Every scene change the level starts goes through LoadScene: the loading overlay, 2.5 s of real time
// (so a load started while the time scale is 0 still completes), the time scale back to 1, the load.
#include "ads/ads_manager.hpp"
#include "level/game_manager.hpp"
#include "objectives/level_completion.hpp"
#include "objectives/objectives_manager.hpp"
#include "services/constants.hpp"
#include "services/sound_manger.hpp"

namespace canopy {

namespace {
void clickSound() {
    if (soundManger* s = soundManger::Instance()) s->onClick();
}
// Without an ads manager this does nothing, and the button's other steps still run.
void interstitial() {
    if (AdsManager* ads = AdsManager::Instance()) ads->ShowAds();
}
}  // namespace

// The run is marked as ended before the wait, not after it: OnClickResume reads levelEnded, so a
// resume during the hold cannot start the level clock again.
Sequence GameManager::WinPanelOn() {
    levelEnded = true;
    if (ObjectivesManager* om = ObjectivesManager::Instance.get()) om->gameStarted = false;
    if (soundManger* s = soundManger::Instance()) s->StopFootSteps();
    for (const ObjRef* o : {&touchControls, &eatingHolder, &waterHolder, &healthHolder})
        if (GameObject* g = o->get()) g->setActive(false);

    // CutScenePlayed is set by DestroyGorilas. With it the panel waits cutSceneDuration (5 by
    // default), otherwise 2.
    const double hold = CutScenePlayed ? cutSceneDuration : 2.0;
    co_await wait(hold);

    // Progress is reset before the panel appears, because onClickRestart and OnClickHome do no
    // reset of their own.
    ResetPrefs();
    if (GameObject* panel = ObjectiveCompletePanel.get()) panel->setActive(true);
    if (soundManger* s = soundManger::Instance()) s->playSfx(s->successSound, 0);
    askForRating(true);
}

// The caller does not wait for the panel, which comes after the hold inside the sequence.
void GameManager::EnableWinPanel() { startSequence(WinPanelOn()); }

// levelEnded covers the hold in WinPanelOn, when the run is over but no panel is up yet. A panel
// counts when it is really on screen in the hierarchy: one under a hidden parent, or an empty
// reference, does not.
bool GameManager::levelRunOver() const {
    auto up = [](const ObjRef& panel) {
        const GameObject* p = panel.get();
        return p && p->activeInHierarchy();
    };
    return levelEnded || up(FailedPanel) || up(adPanel) || up(ObjectiveCompletePanel);
}

// Returns early when there is no family, so CutScenePlayed stays false and WinPanelOn keeps its
// short hold.
void GameManager::DestroyGorilas() {
    GameObject* family = PlayingGorillas.get();
    if (!family) return;
    engine().destroy(family);
    CutScenePlayed = true;
}

// Sets which object DestroyGorilas will destroy; an object set earlier is dropped from the field
// but not destroyed.
void GameManager::playingGorilla(ObjRef obj) { PlayingGorillas = obj; }

void GameManager::ResetPrefs() { Constants::LevelProgressReset(); }

// The buttons that leave the level keep their own orders of click, interstitial and load.
void GameManager::PlayAgain() {
    // Reset before the load, so the reloaded gameplay scene finds the progress already cleared.
    // onClickRestart loads the same scene but keeps the progress.
    Constants::LevelProgressReset();
    clickSound();
    interstitial();
    startSequence(LoadScene(Constants::Gameplay));
}

void GameManager::onClickRestart() {
    clickSound();
    startSequence(LoadScene(Constants::Gameplay));
    interstitial();
}

void GameManager::OnClickRestartFailed() { onClickRestart(); }

void GameManager::OnClickHome() {
    startSequence(LoadScene(Constants::MainMenu));
    clickSound();
    interstitial();
}

void GameManager::OnHomeFailed() {
    interstitial();
    startSequence(LoadScene(Constants::MainMenu));
    clickSound();
}

// The overlay goes up before the wait, so it covers the whole delay. The time scale belongs to the
// engine and not to the scene, so it is set back to 1 before the load; otherwise a scene left
// while time stood still could hand a scale of 0 to the next one.
Sequence GameManager::LoadScene(int scene) {
    engine().services.log.debug("sceneLoad");
    if (Image* bar = loadingBar.get())
        if (Animator* anim = bar->getComponent<Animator>()) anim->setEnabled(true);
    if (GameObject* overlay = Loading.get()) overlay->setActive(true);
    co_await waitReal(2.5);
    engine().setTimeScale(1);
    engine().loadScene(scene);
}

// The sequences WinPanelOn and LoadScene are not registered: by name, the win is reached through
// EnableWinPanel and a load through the button methods.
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
