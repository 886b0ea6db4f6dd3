#pragma once
// The main menu's controller (scene 1). It picks the panel that greets the player (new game,
// continue, or the skin panel after a level that unlocked a skin), keeps the three volume sliders,
// lets the player browse gorilla skins and unlock a locked one with a rewarded ad, lets the player
// pick a level, and starts the gameplay scene 2.5 s after Continue.
//
// Store keys: "levelStatus"+n (level n playable when 1), "skinUnlocked"+i (skin i unlocked when 1),
// "currentSkin", "currentLevel", "gotoSkinSelection", "set" (presence), "click"/"bg"/"sfx" (0..1).
// Every call into the sound manager, the ads manager and the popup service is skipped when that
// service is absent. Main thread only.
#include <string>
#include <vector>

#include "platform/engine.hpp"

namespace canopy {

class MenuManager : public Component {
  public:
    // The controller of the loaded menu scene; set at creation and again at set-up.
    static Ref<MenuManager> instance;

    // ---------------- settings ----------------
    ObjRef newGamePanel;       // shown while level 1 is not playable
    ObjRef continueGamePanel;  // shown once level 1 is playable
    ObjRef SkinPanel;
    Ref<Text> clickNumber;
    Ref<Text> bgNumber;
    Ref<Text> sfxNumber;
    Ref<Slider> clickSlider;  // the sliders run 0..100 (authored)
    Ref<Slider> musicSlider;
    Ref<Slider> sfxSlider;
    const AudioClip* gameplayBg = nullptr;
    const AudioClip* menuBg = nullptr;
    Ref<Image> loadingBar;  // held; driven by the loading panel's own component, if any
    ObjRef Loading;         // the loading panel shown before the gameplay scene loads
    ObjRef gorilla;         // the skin preview
    Ref<Button> selectButton;
    ObjRef Lock;
    ObjRef unlockSkinBtn;
    std::vector<const Material*> gorillaMaterials;  // by skin index, same order as the gameplay scene
    Ref<MeshRenderer> gorillaSkinnedMesh;
    std::vector<ObjRef> levelLocked;    // per level, the lock sign (carries the unlock animator)
    std::vector<ObjRef> levelUnLocked;  // per level, the playable-and-selected sign
    Ref<Button> selectBtn;
    ObjRef taskBg;
    std::vector<std::string> taskText;  // per level, the description
    Ref<Text> mainText;

    // ---------------- state ----------------
    int skinIndex = 0;  // the skin browsed now

    // ---------------- lifecycle ----------------
    void awake() override;  // creation: instance; "levelStatus0" and "skinUnlocked0" when absent
    void start() override;  // menu start: sliders, menu music, first panel, selectSkin("currentSkin")

    // ---------------- operations ----------------
    // The new-game progress reset (keeps skin 0, the first-run and consent keys, the quality and the
    // three volumes), followed by the creation steps so that level 0 stays playable.
    void onClickNewGame();
    // Gameplay music, click, interstitial, "level_N_started", loading panel, LoadScene.
    void OnClickContinue();
    void OnClicksfx_Click();
    void OnClicksfx_Bg();
    void OnClicksfx_Sfx();
    // Click; shows continueGamePanel when "levelStatus1" is 1, else newGamePanel; hides neither.
    void EnableMenu();
    // Click; hides continueGamePanel and newGamePanel.
    void OnClickSetting();
    void clickSound();
    // Opens the game's store page and calls EnableMenu.
    void btnRateClick();
    void btnLaterClick();
    void nextSkin();
    void backSkin();
    // Shows the highest unlocked skin (storing it as "currentSkin"); Index only when none is unlocked.
    void selectSkin(int Index);
    // Rewarded ad "callUnlockSkin" when one is ready, else the "Oops" popup.
    void unlockSkin();
    // The "callUnlockSkin" payout: unlocks the skin browsed now.
    void skinUnlocked();
    void selectLevel(int level);
    // 2.5 s of real time (so a zero time scale cannot hold it), time scale 1, then scene 2.
    Sequence LoadScene();

    // The store page of the game: the app store's details page with id = the package identifier.
    static std::string storePageAddress();

    static void reflect(TypeBuilder<MenuManager>& t);

  private:
    void creationSteps();
    void showMainPanel();
    void applySlider(const Ref<Slider>& slider, const Ref<Text>& label, const char* key);
    void showSkin(int index);     // material on the preview
    void lockDisplay(int index);  // lock sign, unlock button, select button
    int skinCount() const { return static_cast<int>(gorillaMaterials.size()); }
};

}  // namespace canopy
