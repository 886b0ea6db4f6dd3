#pragma once
// The mission logic of a level run: places the player spawner for the current level ("currentLevel"),
// switches on that level's content, keeps one flag per objective, shows the next task in a short-lived
// task panel, offers the task button (plain, or paid for by a rewarded advertisement) that lays the
// guidance line towards the task's target, reacts to the gorilla's eat, drink and roar actions, and
// holds the player object that the rest of the level uses.
//
// Objective index (also the index into GameManager::ActiveInstance, the path targets):
//   0 bananaEated "Eat Banana"        1 waterDrinked "Drink Water"     (level 0 and any other value)
//   2 barbarianKilled "Kill the Barbarian"  3 findGate "Find your Way"  (level 1)
//   4 goToBridge "Go To Bridge"  5..8 findPlank1..4 "Find Plank N/4"    (level 2)
//   9 killTiger "Kill the Tiger"  10 findFamily "Find your Faimly"      (level 3)
#include <string>
#include <vector>

#include "platform/animal/free_look_camera.hpp"
#include "platform/engine.hpp"

namespace canopy {

class ObjectivesManager : public Component {
  public:
    // The most recently created ObjectivesManager (weak).
    static Ref<ObjectivesManager> Instance;

    // ---------------- settings ----------------
    std::vector<ObjRef> inGameObjects;      // 0: level 0, 1: level 1, 2 and 3: level 2, 4: level 3
    std::vector<ObjRef> compulsaryobjects;  // 2: level 3 extra, 3: shown when the tiger dies,
                                            // 5: group of four skinned figures
    std::vector<ObjRef> trees;              // trees that block the way in level 1
    Ref<FreeLookCamera> animalCamera;
    ObjRef treesBlocker;
    ObjRef PauseBtn;
    ObjRef preBridgePosition, waterBridgePosition, postBridgePosition, afterBridgePosition;
    ObjRef Spawner;  // carries the Respawner
    ObjRef drinkingZone, eatingZone;
    ObjRef Canvas;
    ObjRef loading;
    ObjRef environemnt;
    ObjRef blocker;
    const AudioClip* roarClip = nullptr;
    const AudioClip* drinkingClip = nullptr;
    const AudioClip* eatingClip = nullptr;
    const AudioClip* dyingClip = nullptr;
    float howlDelay = 0, drinkingDelay = 0, eatingDelay = 0, dyingdelay = 0;
    Ref<Text> taskText;     // its parent is the task panel
    Ref<Animator> taskBtn;  // on the task button object; child 0 is the advertisement badge

    // ---------------- state ----------------
    bool bananaEated = false;
    bool waterDrinked = false;
    bool barbarianKilled = false;
    bool findGate = false;
    bool goToBridge = false;
    bool findPlank1 = false;
    bool findPlank2 = false;
    bool findPlank3 = false;
    bool findPlank4 = false;
    bool killTiger = false;
    bool findFamily = false;
    int plankCount = 0;
    bool gameStarted = false;  // the level clock
    bool attacking = false;    // the player's axe blow is live
    ObjRef currentPlayer;
    ObjRef banana;

    // ---------------- lifecycle ----------------
    void awake() override;
    void start() override;  // level set-up

    // ---------------- operations ----------------
    void CheckObjectives();
    void taskMethod();
    void taskAdMethod();
    // The task button's press: taskAdMethod while its advertisement badge shows, taskMethod otherwise.
    void onClickTaskButton();
    void EnableTaskButton(bool showAd);  // shows the button 5 s later
    void delayEnable();                  // plain form
    void delayAdEnable();                // advertisement form
    bool taskButtonLate() const;         // the level run ended before a pending show came due
    void disableTaskButton();
    void setLineRenderer(bool status);
    void AssignPlayer(ObjRef player);
    void OnPerformAction(int index);  // 2 eat, 7 drink, 20 roar
    void EnableDrinkingZones();
    void EnableEatingZones();
    void RemoveTree(ObjRef tree);
    void DyingSound();
    void CutSceneCompleted();
    void DisablePlayer();
    void EnablePlayer();
    bool PlayerPresent() const;
    void setGameStart();  // gameStarted = true and time scale 1
    void ShowAd();

    bool GameStarted() const { return gameStarted; }
    void GameStarted(bool v) { gameStarted = v; }
    // The player's transform (its object), or none.
    ObjRef Player() const { return currentPlayer; }

    // Timed sequences.
    Sequence turnOffTaskPanel(int index);
    Sequence DisableBanana();

    // The first open objective of the level "currentLevel" names, or -1 when all are done.
    int currentObjective(int level) const;
    // The task text of an objective index (the plank text carries plankCount).
    std::string taskTextFor(int index) const;
    bool objectiveFlag(int index) const;

    static void reflect(TypeBuilder<ObjectivesManager>& t);

  private:
    void dressInSkin(GameObject* body);
};

}  // namespace canopy
