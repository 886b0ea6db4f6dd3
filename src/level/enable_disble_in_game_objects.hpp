#pragma once
// The tutorial of level 0: one on-screen control at a time (stick, run, chest drumming, attack), each
// step with a text and a pointing hand, then the eating and drinking places; eating and drinking (in
// either order) complete level 0. In the other levels it reveals every control group at once and
// switches its own object off.
#include <string>
#include <vector>

#include "platform/engine.hpp"

namespace canopy {

class EnableDisbleInGameObjects : public Component {
  public:
    // Settings (authored in the level scene).
    std::vector<ObjRef> tasks;              // control group revealed by step i
    std::vector<ObjRef> tuorialHands;       // pointing hand of step i; its length is the step count
    std::vector<std::string> tutorialInfo;  // text of step i (at least as long as tuorialHands)
    Ref<Text> tutorialText;
    ObjRef objectiveMsg;
    ObjRef adPanel;  // the level-complete panel (the same one as GameManager.adPanel)
    bool tutorial = true;
    float nextTutorialDelay = 2;

    // State.
    int taskNumber = 0;
    bool joystickPressed = false;
    bool runPressed = false;
    bool drummingPressed = false;
    bool attackPressed = false;
    bool BananaEated = false;  // written by the objective manager
    bool waterDrinked = false;

    // The stored instance, or the first active one found (then stored); nullptr when there is none.
    static Ref<EnableDisbleInGameObjects> instance;
    static EnableDisbleInGameObjects* Instance();

    void start() override;
    void StartTutorial();
    void NextTutorial();
    // "joystick", "run", "drumming" or "attack": completes that control's step once (level 0 only).
    void buttonDown(std::string buttonName);
    // Called after the gorilla ate or drank in the tutorial; completes level 0 once both are done.
    void TutorialCompleted();
    void EnableAdPanel();
    void ShowAds();

    static void reflect(TypeBuilder<EnableDisbleInGameObjects>& t);

  private:
    void showStepText(int step);
};

}  // namespace canopy
