#pragma once
// The in-level manager: the gorilla's three vitals with their bars, warnings and the low-vitals
// panel, death detection, the death sequence with its cause message and revive offer, the revive and
// the vitals restore; the level end and scene navigation; pause, sound sliders and in-level controls.
// It is also the level's shared scene registry (skin materials, the guidance line, the path targets,
// the level-complete panels) that other in-level components read through `instance`.
//
// The class is implemented in three files:
//   game_manager.cpp           vitals, death and revive (and reflection of those members)
//   game_manager_level_end.cpp level end and scene navigation (reflectLevelEnd)
//   game_manager_controls.cpp  pause, sound sliders and in-level controls (reflectControls)
//
// Thirst and hunger drain only while ObjectivesManager::Instance->gameStarted is true and only in
// levels 1 and 2 ("currentLevel"). Health falls through hits (TakeDamage) in every level.
#include <string>
#include <vector>

#include "objectives/collectable.hpp"
#include "platform/engine.hpp"

namespace canopy {

class GameManager : public Component {
  public:
    // The most recently created GameManager (weak: empty once it is destroyed).
    static Ref<GameManager> instance;

    // ---------------- vitals, death and revive: settings ----------------
    Ref<Image> thirstBar, hungerBar, healthBar;  // each bar's object carries its warning Animator
    ObjRef eatingHolder, waterHolder, healthHolder;
    float thirstTimeInSeconds = 120;  // full bar to empty, seconds (must be positive)
    float hungerTimeInSeconds = 150;
    float TotalHealth = 100;         // must be positive
    float damageAmount = 5;          // cost of the next hit; x1.05 after every hit, 5.0 after a revive
    float delayDieFromWater = 0.1f;  // seconds between shallow-water damage ticks
    ObjRef healthPanel;              // low-vitals panel
    ObjRef deathCausePanel;
    Ref<Text> deathCause;
    ObjRef RewardedAdPanel;  // revive offer
    Ref<Text> timeCounter;
    ObjRef noThanksBtn;  // decline button of the revive offer
    ObjRef FailedPanel;
    ObjRef touchControls;
    ObjRef deathZone;
    ObjRef HintCamera;      // optional
    ObjRef revivePosition;  // set by the shallow-water zone before it starts the drain

    // ---------------- shared scene registry ----------------
    std::vector<const Material*> gorillaMaterials;  // by skin index
    std::vector<ObjRef> gorillaSkinTexture;
    ObjRef skinUnlockedPanel;
    bool isSkinUnlocked = false;
    ObjRef adPanel;  // level-complete panel of the first-completion handlers
    std::vector<std::string> levelCompleteText;
    Ref<Text> completePanelText;
    // The object carrying the guidance line (a canopy::LineRenderer component). Inside this class
    // the name LineRenderer means this field; spell the component type canopy::LineRenderer.
    ObjRef LineRenderer;
    std::vector<Ref<Collectable>> ActiveInstance;  // path target per objective index (eleven)

    // ---------------- vitals, death and revive: state ----------------
    float thirstCalculatedTime = 0;  // seconds left; set at set-up
    float hungerCalculatedTime = 0;
    float currentHealth = 0;  // may go below zero
    bool thirstIntimated = false;
    bool hungerIntimated = false;
    bool showHealthPanel = true;  // the low-vitals panel may still open in this life
    bool isDead = false;
    bool coRoutineCalled = false;
    bool started = false;
    bool diedFromWater = false;

    // ---------------- level end: settings and state ----------------
    ObjRef ObjectiveCompletePanel;
    float cutSceneDuration = 5;
    ObjRef Loading;
    Ref<Image> loadingBar;  // its object carries the bar's Animator
    ObjRef PlayingGorillas;
    bool CutScenePlayed = false;
    // Set when the level run has ended (game complete or a level-complete panel); resume and other
    // restarts of the level clock must leave the clock stopped afterwards.
    bool levelEnded = false;
    // The level run is over: its end recorded, or a failed, complete or game-complete panel up.
    bool levelRunOver() const;

    // ---------------- pause, settings and controls: settings ----------------
    ObjRef PausePanel;
    Ref<Slider> clickSlider, musicSlider, sfxSlider;  // range 0..100
    Ref<Text> clickNumber, bgNumber, sfxNumber;
    ObjRef treeHintText;
    ObjRef eatingZone, dinkingZone;
    ObjRef pickBtn, dropBtn, actionBtn;
    Ref<Image> actionBtnImage;
    std::string howlingSprite;

    // ---------------- pause, settings and controls: state ----------------
    bool changeAttack = false;
    bool attackChnaged = false;
    bool run = false;
    bool stop = false;
    bool setAnimationIndex = false;
    // The level clock as it was when the pause panel opened; resume restores it.
    bool gameStartedBeforePause = false;
    // The eating and drinking places that ItemPicked hid (ItemDroped shows only those again).
    bool pickHidEatingZone = false;
    bool pickHidDrinkingZone = false;
    bool pausePanelOpen = false;  // between OnClickPause and OnClickResume

    // ---------------- lifecycle ----------------
    void awake() override;
    void start() override;
    void update() override;

    // ---------------- vitals, death and revive ----------------
    void TakeDamage();
    void dieFromWater();  // starts the shallow-water drain
    // Death reported by the character controller (its death state): no "isDeath" trigger.
    void OpenRevivePanel();
    void FoodEaten();
    void WaterDrinked();
    void onClickRevive();
    void YesRegenerate();
    void RespawnAfterAd();
    // Thirst, hunger and health full, warnings off, time scale 1 (the "regen" payout hides the
    // low-vitals panel itself).
    void RestoreVitals();
    void ShowAd();
    // Decline button of the revive offer: ends the offer at once with the failed panel.
    void onClickNoThanks();
    ObjRef DeathZone() const { return deathZone; }
    // True while a shallow-water drain chain runs.
    bool waterDrainRunning() const;

    // Timed sequences.
    Sequence EnableRevivePanel();
    Sequence delayDiefromWater();

    enum class Vital { Thirst, Hunger, Hit };
    // The death start for a vital that ran out or a hit that emptied the health bar.
    void deathStart(Vital cause);

    struct DeathCauseInfo {
        const char* message;
        const char* event;
    };
    // The cause rules, first match wins: shallow water (diedFromWater), enemy (health <= 0), hunger,
    // thirst, otherwise shallow water.
    static DeathCauseInfo chooseDeathCause(bool diedFromWater, float currentHealth, float hungerTimeLeft,
                                           float thirstTimeLeft);

    // ---------------- level end and scene navigation (game_manager_level_end.cpp) ----------------
    Sequence WinPanelOn();
    void EnableWinPanel();
    void DestroyGorilas();
    void playingGorilla(ObjRef obj);
    void ResetPrefs();
    void PlayAgain();
    void onClickRestart();
    void OnClickRestartFailed();
    void OnClickHome();
    void OnHomeFailed();
    Sequence LoadScene(int scene);

    // ---------------- pause, settings and controls (game_manager_controls.cpp) ----------------
    // Set-up step 1: sound sliders, their numbers and the background music. start() calls it only
    // when the sound manager exists.
    void initSoundSettings();
    void OnClickPause();
    void OnClickResume();
    void offPasuePanel();
    void OffTime();
    void OnClicksfx_Click();
    void OnClicksfx_Bg();
    void OnClicksfx_Sfx();
    void offText();
    void OffHint();
    void ItemPicked();
    void ItemDroped();
    void changeGorillaAttack();
    void changeAttackAgain();
    void StopRunning();

    static void reflect(TypeBuilder<GameManager>& t);
    static void reflectLevelEnd(TypeBuilder<GameManager>& t);
    static void reflectControls(TypeBuilder<GameManager>& t);

  private:
    void warnBar(const Ref<Image>& bar, bool on);
    void refillBar(const Ref<Image>& bar);
    // Drains one vital by the frame time and runs its warnings; returns the bar's fill after the step.
    float drainVital(float& timeLeft, float fullTime, const Ref<Image>& bar, bool& intimated, Vital v);
    void stopDeathSequences();
    void startDeathSequence();

    SequenceId deathSequence_;
    SequenceId waterSequence_;
};

}  // namespace canopy
