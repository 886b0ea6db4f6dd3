// GameManager: pause, sound sliders and in-level controls.
#include "level/game_manager.hpp"

#include <cmath>

#include "level/level_table.hpp"
#include "objectives/objectives_manager.hpp"
#include "platform/store/settings_store.hpp"
#include "platform/text.hpp"
#include "services/sound_manger.hpp"

namespace canopy {

namespace {

// Delay between the resume click and the hiding of the pause panel; the level clock does not wait
// for it.
constexpr double kHidePausePanelDelay = 1.0;
// How long changeGorillaAttack ignores further calls after it has switched the attack.
constexpr double kAttackSwitchLock = 2.21;

// An empty reference is skipped, so callers can pass optional objects such as HintCamera without a
// check.
void show(const ObjRef& o, bool on) {
    if (GameObject* g = o.get()) g->setActive(on);
}

// May be null, so the callers in this file test the pointer before they use it.
soundManger* sound() { return soundManger::Instance(); }

void clickSound() {
    if (soundManger* s = sound()) s->onClick();
}

// A slider's value as its number shows it after a change: the whole part.
std::string wholeText(float v) { return formatFloat(std::trunc(v)); }

void setText(const Ref<Text>& t, const std::string& s) {
    if (Text* x = t.get()) x->text = s;
}

// A missing slider reads as 0, and the handlers below then show and store 0.
float sliderValue(const Ref<Slider>& s) { return s ? s->value() : 0.f; }

}  // namespace

// The store keeps the three volumes as fractions and the sliders run from 0 to 100, so a stored
// 0.5 puts the slider at 50. A key that was never stored reads as 0. The sliders are set without
// notification, so filling them in does not count as a change made by the player.
void GameManager::initSoundSettings() {
    SettingsStore& store = engine().store();
    const float click = store.getFloat("click", 0) * 100.f;
    if (Slider* s = clickSlider.get()) s->setValueWithoutNotify(click);
    setText(clickNumber, formatFloat(click));
    const float bg = store.getFloat("bg", 0) * 100.f;
    if (Slider* s = musicSlider.get()) s->setValueWithoutNotify(bg);
    setText(bgNumber, formatFloat(bg));
    if (soundManger* s = sound()) s->PlayBg();
    const float sfx = store.getFloat("sfx", 0) * 100.f;
    if (Slider* s = sfxSlider.get()) s->setValueWithoutNotify(sfx);
    // This number is cut to its whole part at set-up already; the other two show the full product
    // until their slider is moved.
    setText(sfxNumber, wholeText(sfx));
}

// Pausing stops the level clock through gameStarted and leaves the engine's time scale alone. The
// order matters: the clock's state is saved before it is cleared, and the save must come before
// pausePanelOpen is set, or it would be skipped. Without an ObjectivesManager the saved state is
// false.
void GameManager::OnClickPause() {
    clickSound();
    ObjectivesManager* om = ObjectivesManager::Instance.get();
    // A second pause while the panel is open keeps what the first one saw.
    if (!pausePanelOpen) gameStartedBeforePause = om && om->gameStarted;
    pausePanelOpen = true;
    if (om) om->gameStarted = false;
    show(PausePanel, true);
}

void GameManager::OnClickResume() {
    clickSound();
    // The clock runs again only in a level whose vitals drain, if it ran when the pause opened and
    // the run has not ended behind the panel (a death, a level end).
    const bool died = isDead || started || coRoutineCalled;
    // The pausePanelOpen test keeps a resume with no pause before it from acting on a saved state
    // left by an earlier pause. For example, if the clock ran at the pause and the gorilla died
    // behind the panel, isDead keeps the clock stopped here.
    if (currentLevelSetup().drains && pausePanelOpen && gameStartedBeforePause && !died && !levelEnded)
        if (ObjectivesManager* om = ObjectivesManager::Instance.get()) om->gameStarted = true;
    // Cleared after the test above, which still needs it; a second resume click then leaves the
    // clock as it is.
    pausePanelOpen = false;
    invoke<&GameManager::offPasuePanel>(kHidePausePanelDelay);
}

void GameManager::offPasuePanel() { show(PausePanel, false); }

// Despite the name, this puts the time scale back to normal speed.
void GameManager::OffTime() { engine().setTimeScale(1); }

// The number drops the fraction but the store keeps it: a slider at 37.8 shows 37 and stores
// 0.378.
void GameManager::OnClicksfx_Click() {
    const float v = sliderValue(clickSlider);
    setText(clickNumber, wholeText(v));
    engine().store().setFloat("click", v / 100.f);
    clickSound();
}

// PlayBg takes no volume argument, so the new value is stored before the call.
void GameManager::OnClicksfx_Bg() {
    const float v = sliderValue(musicSlider);
    setText(bgNumber, wholeText(v));
    engine().store().setFloat("bg", v / 100.f);
    if (soundManger* s = sound()) s->PlayBg();
    clickSound();
}

// Apart from the click, the sound manager gets no call here; the new value goes to the store.
void GameManager::OnClicksfx_Sfx() {
    const float v = sliderValue(sfxSlider);
    setText(sfxNumber, wholeText(v));
    engine().store().setFloat("sfx", v / 100.f);
    clickSound();
}

void GameManager::offText() { show(treeHintText, false); }

void GameManager::OffHint() { show(HintCamera, false); }

// A place that is already hidden is not recorded, so the drop will not reveal it. With the eating
// place visible and the drinking place hidden, just pickHidEatingZone is set. A second pick before
// a drop finds both hidden and leaves the flags as they were.
void GameManager::ItemPicked() {
    // Remember what this hides: the drop shows only that again.
    if (GameObject* z = eatingZone.get(); z && z->activeSelf()) {
        z->setActive(false);
        pickHidEatingZone = true;
    }
    if (GameObject* z = dinkingZone.get(); z && z->activeSelf()) {
        z->setActive(false);
        pickHidDrinkingZone = true;
    }
}

// The flags are cleared once used, so another drop without a pick shows no place again. The
// buttons and the action sprite are reset in any case, whether or not something was picked.
void GameManager::ItemDroped() {
    if (pickHidEatingZone) show(eatingZone, true);
    if (pickHidDrinkingZone) show(dinkingZone, true);
    pickHidEatingZone = pickHidDrinkingZone = false;
    show(pickBtn, false);
    show(dropBtn, false);
    show(actionBtn, true);
    if (Image* img = actionBtnImage.get()) img->sprite = howlingSprite;
}

// Switches between two attacks, with attackChnaged as a lock. The first call turns changeAttack
// from false to true; a call during the lock is dropped; the next one after it turns changeAttack
// back to false.
void GameManager::changeGorillaAttack() {
    if (attackChnaged) return;
    attackChnaged = true;
    changeAttack = !changeAttack;
    invoke<&GameManager::changeAttackAgain>(kAttackSwitchLock);
}

// Releases the lock alone; the chosen attack in changeAttack stays.
void GameManager::changeAttackAgain() { attackChnaged = false; }

// Raises the flag and leaves `run` untouched.
void GameManager::StopRunning() { stop = true; }

// The quoted names are separate from the C++ identifiers, so renaming a member does not rename its
// entry; keep the odd spellings where something looks a member up by name. initSoundSettings is
// left out because start() calls it directly.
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
        .field("pickHidEatingZone", &GameManager::pickHidEatingZone)
        .field("pickHidDrinkingZone", &GameManager::pickHidDrinkingZone)
        .field("pausePanelOpen", &GameManager::pausePanelOpen)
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
