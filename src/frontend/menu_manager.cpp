/*
 * Runs the main menu: decides which panel to show, lets the player browse skins and levels, and
 * moves on to gameplay. The settings store is the shared state, holding unlock marks, the current
 * skin and level, and the volumes. Lock signs and button states are worked out from those marks at
 * each selection. awake has to put the base marks in place before start, because start picks the
 * displayed skin from them.
 */
#include "frontend/menu_manager.hpp"

#include <string>

#include "ads/ads_manager.hpp"
#include "frontend/generic_popup.hpp"
#include "frontend/store_page.hpp"
#include "platform/store/settings_store.hpp"
#include "services/constants.hpp"
#include "services/sound_manger.hpp"

namespace canopy {

Ref<MenuManager> MenuManager::instance;

namespace {
void show(const ObjRef& o, bool on) {
    if (GameObject* g = o.get()) g->setActive(on);
}
void setInteractable(const Ref<Button>& b, bool on) {
    if (Button* button = b.get()) button->interactable = on;
}
std::string skinKey(int i) { return Constants::key("skinUnlocked", i); }
std::string levelKey(int n) { return Constants::key("levelStatus", n); }
// Only the value 1 counts as set; an absent mark reads as 0 and so as locked.
bool isSet(const char* prefix, int n) { return engine().store().getInt(Constants::key(prefix, n), 0) == 1; }
}  // namespace

// ---------------- creation and menu start ----------------

void MenuManager::creationSteps() {
    SettingsStore& store = engine().store();
    // Tests for presence and not for the value, so a mark that already exists is left alone,
    // whatever it holds.
    if (!store.hasKey(levelKey(0))) store.setInt(levelKey(0), 1);  // level 0 is always playable
    if (!store.hasKey(skinKey(0))) store.setInt(skinKey(0), 1);    // skin 0 is always unlocked
}

void MenuManager::awake() {
    instance = this;
    creationSteps();
}

void MenuManager::start() {
    // Repeats the assignment in awake: if several menus wake before any starts, the one that
    // starts last is the one published.
    instance = this;
    SettingsStore& store = engine().store();
    struct SliderSetup {
        const Ref<Slider>* slider;
        const Ref<Text>* label;
        const char* key;
    };
    for (const SliderSetup& s :
         {SliderSetup{&clickSlider, &clickNumber, "click"}, SliderSetup{&musicSlider, &bgNumber, "bg"},
          SliderSetup{&sfxSlider, &sfxNumber, "sfx"}}) {
        // In float, as stored: 0.35 reads back as 35, not 34.99.
        const float v = store.getFloat(s.key, 0.0f) * 100.0f;
        // Set without notifying, so that filling in the slider does not trigger its change
        // handlers, which would write the value straight back to the store.
        if (Slider* slider = s.slider->get()) slider->setValueWithoutNotify(v);
        if (Text* label = s.label->get()) label->text = std::to_string(static_cast<int>(v));
    }
    if (soundManger* sound = soundManger::Instance()) {
        // The menu's clip is handed over before PlayBg is called, so the music is chosen by the
        // time it is asked to play.
        sound->ChangeBgSound(menuBg);
        sound->PlayBg();
    }
    // Without the key "set" neither branch runs and the panels stay as the scene has them. With
    // it, a "gotoSkinSelection" of 1 leads to the skins instead of the main panel; the flag is
    // only read here, not cleared.
    if (store.hasKey("set")) {
        if (store.getInt("gotoSkinSelection", 0) == 1) {
            show(continueGamePanel, false);
            show(newGamePanel, false);
            show(SkinPanel, true);
        } else {
            showMainPanel();
        }
    }
    // Runs whichever panel was opened, so the mesh, the lock sign and the select button agree with
    // the store from the beginning.
    selectSkin(store.getInt("currentSkin", 0));
}

void MenuManager::showMainPanel() {
    // Level 1 decides and not level 0, whose mark creationSteps puts in even for a new player.
    // Only one panel is switched on here; hiding the other is left to the caller.
    if (isSet("levelStatus", 1))
        show(continueGamePanel, true);
    else
        show(newGamePanel, true);
}

// ---------------- panels and buttons ----------------

void MenuManager::onClickNewGame() {
    Constants::NewGameReset();
    // The reset erased level 0's and skin 0's marks: put them back, as a fresh menu would.
    creationSteps();
}

void MenuManager::OnClickContinue() {
    if (soundManger* sound = soundManger::Instance()) {
        sound->ChangeBgSound(gameplayBg);
        sound->onClick();
    }
    if (AdsManager* ads = AdsManager::Instance()) ads->ShowAds();
    // A stored "currentLevel" of 2 logs "level_2_started"; without the key it is level 0.
    if (AdsManager* ads = AdsManager::Instance())
        ads->LogEvent("level_" + std::to_string(engine().store().getInt("currentLevel", 0)) + "_started");
    show(Loading, true);
    // The scene change happens inside the sequence, which leaves the loading panel on screen for
    // its 2.5 s wait.
    startSequence(LoadScene());
}

Sequence MenuManager::LoadScene() {
    // Waits in real time, so the wait also ends while the time scale is 0. The scale is then set
    // to 1 before the load, so gameplay does not begin paused or slowed.
    co_await waitReal(2.5);
    engine().setTimeScale(1);
    engine().loadScene(Constants::Gameplay);
}

// The counterpart of OnClickSetting: that one hides both start panels, and this one shows the
// panel that fits the stored progress.
void MenuManager::EnableMenu() {
    clickSound();
    showMainPanel();
}

void MenuManager::OnClickSetting() {
    clickSound();
    show(continueGamePanel, false);
    show(newGamePanel, false);
}

void MenuManager::clickSound() {
    if (soundManger* sound = soundManger::Instance()) sound->onClick();
}

void MenuManager::btnRateClick() {
    // The menu comes back right after the page is requested, whatever the player does there.
    openStorePage();
    EnableMenu();
}

void MenuManager::btnLaterClick() { EnableMenu(); }

// ---------------- sliders ----------------

void MenuManager::applySlider(const Ref<Slider>& slider, const Ref<Text>& label, const char* key) {
    Slider* s = slider.get();
    // Without a slider nothing is written, so the volume stored earlier stays.
    if (!s) return;
    const float v = s->value();
    // The label drops the fraction while the store keeps it: a slider at 35.7 shows 35 and is
    // stored as about 0.357. The division by 100 undoes the scaling done in start.
    if (Text* t = label.get()) t->text = std::to_string(static_cast<int>(v));
    engine().store().setFloat(key, v / 100.0f);
}

void MenuManager::OnClicksfx_Click() { applySlider(clickSlider, clickNumber, "click"); }

void MenuManager::OnClicksfx_Bg() {
    applySlider(musicSlider, bgNumber, "bg");
    // Called after the new volume has been stored, so a read of "bg" from here on gets the new
    // value.
    if (soundManger* sound = soundManger::Instance()) sound->PlayBg();
}

void MenuManager::OnClicksfx_Sfx() { applySlider(sfxSlider, sfxNumber, "sfx"); }

// ---------------- skins ----------------

void MenuManager::showSkin(int index) {
    // The index can come from the store or from a bound call, so it is checked before it is used
    // on the list. A bad one is logged and the mesh keeps its material.
    if (index < 0 || index >= skinCount()) {
        engine().services.log.error("MenuManager.gorillaMaterials: no material for skin " +
                                    std::to_string(index));
        return;
    }
    if (MeshRenderer* mesh = gorillaSkinnedMesh.get())
        mesh->material = gorillaMaterials[static_cast<std::size_t>(index)];
}

// The sign and the unlock button appear together, and the select button is usable exactly when
// they are hidden, so a locked skin cannot be confirmed with it.
void MenuManager::lockDisplay(int index) {
    const bool unlocked = isSet("skinUnlocked", index);
    show(Lock, !unlocked);
    show(unlockSkinBtn, !unlocked);
    setInteractable(selectButton, unlocked);
}

void MenuManager::selectSkin(int Index) {
    SettingsStore& store = engine().store();
    // The loop does not stop at the first hit, so the highest unlocked index ends up in the store,
    // in skinIndex and in Index. With skins 0 and 2 unlocked out of four, selectSkin(1) shows skin
    // 2. The argument counts only when no skin in range is marked.
    for (int i = 0; i < skinCount(); ++i)
        if (isSet("skinUnlocked", i)) {
            store.setInt("currentSkin", i);
            skinIndex = i;
            Index = i;
        }
    showSkin(Index);
    lockDisplay(Index);
}

void MenuManager::nextSkin() {
    // With no skins there is nothing to step through, and the wrap below would produce an index
    // outside the list.
    if (skinCount() == 0) return;
    // Wraps past the end: with four skins, 3 is followed by 0. Locked skins are visited as well,
    // and lockDisplay then shows their sign.
    skinIndex = skinIndex + 1 > skinCount() - 1 ? 0 : skinIndex + 1;
    engine().store().setInt("currentSkin", skinIndex);
    showSkin(skinIndex);
    lockDisplay(skinIndex);
    // Switching the object off and on again makes it go through enabling anew for each skin shown.
    show(gorilla, false);
    show(gorilla, true);
}

void MenuManager::backSkin() {
    if (skinCount() == 0) return;
    // Wraps the other way: with four skins, 0 is followed by 3.
    skinIndex = skinIndex - 1 < 0 ? skinCount() - 1 : skinIndex - 1;
    engine().store().setInt("currentSkin", skinIndex);
    showSkin(skinIndex);
    lockDisplay(skinIndex);
    show(gorilla, false);
    show(gorilla, true);
}

void MenuManager::unlockSkin() {
    AdsManager* ads = AdsManager::Instance();
    // Availability is checked first, so the ad is requested only when one is reported ready;
    // otherwise the player gets a message. The skin is not unlocked here: skinUnlocked writes the
    // mark.
    if (ads && ads->IsRewardedAd()) {
        ads->ShowRewardedAd("callUnlockSkin", 0);
        return;
    }
    if (GenericPopup* popup = GenericPopup::instance.get())
        popup->ShowPopup("popup", "Oops", "Ads Not Avaiable Try Agiain Later", false);
}

void MenuManager::skinUnlocked() {
    // Marks the skin that skinIndex names at the time of this call. The three display lines below
    // give the same result as lockDisplay would for a skin with its mark set.
    engine().store().setInt(skinKey(skinIndex), 1);
    show(Lock, false);
    show(unlockSkinBtn, false);
    setInteractable(selectButton, true);
}

// ---------------- levels ----------------

void MenuManager::selectLevel(int level) {
    const auto count = [](const auto& v) { return static_cast<int>(v.size()); };
    // The level must exist in all three lists, since each of them may be indexed below. The check
    // comes before anything is hidden, so a bad index leaves the display as it was.
    if (level < 0 || level >= count(levelLocked) || level >= count(levelUnLocked) ||
        level >= count(taskText)) {
        engine().services.log.error("MenuManager.selectLevel: no level " + std::to_string(level) +
                                    " in levelLocked, levelUnLocked and taskText");
        return;
    }
    // Begins at 1 and so leaves slot 0 as it is; creationSteps marks level 0 as playable, so its
    // lock sign is normally not shown by this method.
    for (std::size_t i = 1; i < levelLocked.size(); ++i) show(levelLocked[i], false);
    for (const ObjRef& o : levelUnLocked) show(o, false);
    const auto idx = static_cast<std::size_t>(level);
    if (isSet("levelStatus", level)) {
        show(levelUnLocked[idx], true);
        setInteractable(selectBtn, true);
        // Stored only for a playable level. Choosing a locked one still shows its sign and task
        // text, but "currentLevel" keeps the earlier choice and the select button is disabled.
        engine().store().setInt("currentLevel", level);
    } else {
        show(levelLocked[idx], true);
        setInteractable(selectBtn, false);
    }
    // Off and on again, so the task background is enabled anew for each selection, even when it
    // was already visible.
    show(taskBg, false);
    show(taskBg, true);
    if (Text* t = mainText.get()) t->text = taskText[idx];
}

// ---------------- reflection ----------------

void MenuManager::reflect(TypeBuilder<MenuManager>& t) {
    // The strings are the names under which members are registered, so changing one affects
    // whoever uses that name, while renaming only the C++ member does not. Internal helpers such
    // as showSkin, lockDisplay and applySlider are not registered.
    t.field("newGamePanel", &MenuManager::newGamePanel)
        .field("continueGamePanel", &MenuManager::continueGamePanel)
        .field("SkinPanel", &MenuManager::SkinPanel)
        .field("clickNumber", &MenuManager::clickNumber)
        .field("bgNumber", &MenuManager::bgNumber)
        .field("sfxNumber", &MenuManager::sfxNumber)
        .field("clickSlider", &MenuManager::clickSlider)
        .field("musicSlider", &MenuManager::musicSlider)
        .field("sfxSlider", &MenuManager::sfxSlider)
        .field("gameplayBg", &MenuManager::gameplayBg)
        .field("menuBg", &MenuManager::menuBg)
        .field("loadingBar", &MenuManager::loadingBar)
        .field("Loading", &MenuManager::Loading)
        .field("gorilla", &MenuManager::gorilla)
        .field("selectButton", &MenuManager::selectButton)
        .field("Lock", &MenuManager::Lock)
        .field("unlockSkinBtn", &MenuManager::unlockSkinBtn)
        .field("gorillaMaterials", &MenuManager::gorillaMaterials)
        .field("gorillaSkinnedMesh", &MenuManager::gorillaSkinnedMesh)
        .field("skinIndex", &MenuManager::skinIndex)
        .field("levelLocked", &MenuManager::levelLocked)
        .field("levelUnLocked", &MenuManager::levelUnLocked)
        .field("selectBtn", &MenuManager::selectBtn)
        .field("taskBg", &MenuManager::taskBg)
        .field("taskText", &MenuManager::taskText)
        .field("mainText", &MenuManager::mainText)
        .op("onClickNewGame", &MenuManager::onClickNewGame)
        .op("OnClickContinue", &MenuManager::OnClickContinue)
        .op("OnClicksfx_Click", &MenuManager::OnClicksfx_Click)
        .op("OnClicksfx_Bg", &MenuManager::OnClicksfx_Bg)
        .op("OnClicksfx_Sfx", &MenuManager::OnClicksfx_Sfx)
        .op("EnableMenu", &MenuManager::EnableMenu)
        .op("OnClickSetting", &MenuManager::OnClickSetting)
        .op("clickSound", &MenuManager::clickSound)
        .op("btnRateClick", &MenuManager::btnRateClick)
        .op("btnLaterClick", &MenuManager::btnLaterClick)
        .op("nextSkin", &MenuManager::nextSkin)
        .op("backSkin", &MenuManager::backSkin)
        .op("selectSkin", &MenuManager::selectSkin)
        .op("unlockSkin", &MenuManager::unlockSkin)
        .op("skinUnlocked", &MenuManager::skinUnlocked)
        .op("selectLevel", &MenuManager::selectLevel);
}

CANOPY_COMPONENT(MenuManager)

}  // namespace canopy
