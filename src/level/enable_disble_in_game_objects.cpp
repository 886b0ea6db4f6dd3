/*
 * Runs a chain of control hints, then waits for BananaEated and waterDrinked before it records the
 * level's completion. taskNumber is the shared cursor: StartTutorial shows the step it points at,
 * and NextTutorial hides that step's hand, advances the cursor and shows the next step.
 * NextTutorial is scheduled by StartTutorial's timer and by the first press of each control in
 * buttonDown. When the level setup is no tutorial, start sets both flags, shows the control groups
 * and switches the object off.
 */
#include "level/enable_disble_in_game_objects.hpp"

#include "ads/ads_manager.hpp"
#include "level/game_manager.hpp"
#include "level/level_table.hpp"
#include "objectives/level_completion.hpp"
#include "objectives/objectives_manager.hpp"
#include "platform/store/settings_store.hpp"

namespace canopy {

Ref<EnableDisbleInGameObjects> EnableDisbleInGameObjects::instance;

EnableDisbleInGameObjects* EnableDisbleInGameObjects::Instance() {
    if (EnableDisbleInGameObjects* t = instance.get()) return t;
    // The result is stored even when the search finds nothing, so a later call searches again.
    instance = engine().findObjectOfType<EnableDisbleInGameObjects>();
    return instance.get();
}

namespace {
void setShown(GameObject* o, bool on) {
    if (o) o->setActive(on);
}
}  // namespace

// Entries the steps address; a list too short for its step is a content error, reported once per use.
static GameObject* entryAt(const EnableDisbleInGameObjects& self, const std::vector<ObjRef>& list,
                           const char* listName, int i) {
    // An entry that exists but refers to no object gives nullptr without a log line; setShown
    // accepts that.
    if (i >= 0 && i < static_cast<int>(list.size())) return list[i].get();
    engine().services.log.error("EnableDisbleInGameObjects on " + self.gameObject().path() + ": " + listName +
                                " has no entry " + std::to_string(i));
    return nullptr;
}

void EnableDisbleInGameObjects::start() {
    taskNumber = 0;
    if (!currentLevelSetup().tutorial) {
        waterDrinked = true;
        BananaEated = true;
        setShown(objectiveMsg.get(), false);
        // taskNumber was set to 0 above, so the loop covers the whole list.
        for (int i = taskNumber; i < static_cast<int>(tasks.size()); ++i) setShown(tasks[i].get(), true);
        gameObject().setActive(false);
        return;
    }
    // With the scene setting off, nothing is scheduled here, and the steps wait for a call to
    // StartTutorial from elsewhere.
    if (tutorial) invoke<&EnableDisbleInGameObjects::StartTutorial>(1.0);
}

void EnableDisbleInGameObjects::StartTutorial() {
    setShown(entryAt(*this, tasks, "tasks", taskNumber), true);
    showStepText(taskNumber);
    setShown(entryAt(*this, tuorialHands, "tuorialHands", taskNumber), true);
    // Step 0 has no rule in buttonDown, so this timer is what carries the tutorial on to step 1.
    invoke<&EnableDisbleInGameObjects::NextTutorial>(nextTutorialDelay);
    setShown(objectiveMsg.get(), false);
}

// A step without an entry in tutorialInfo keeps the previous text and still shows the text object.
void EnableDisbleInGameObjects::showStepText(int step) {
    Text* t = tutorialText.get();
    if (!t) return;
    if (step >= 0 && step < static_cast<int>(tutorialInfo.size()))
        t->text = tutorialInfo[step];
    else
        engine().services.log.error("EnableDisbleInGameObjects on " + gameObject().path() +
                                    ": tutorialInfo has no entry " + std::to_string(step));
    t->gameObject().setActive(true);
}

void EnableDisbleInGameObjects::NextTutorial() {
    if (Text* t = tutorialText.get()) {
        t->gameObject().setActive(false);
        // taskNumber still names the finished step here; showStepText replaces the text below when
        // another step follows.
        if (taskNumber >= 0 && taskNumber < static_cast<int>(tutorialInfo.size()))
            t->text = tutorialInfo[taskNumber];
    }
    setShown(entryAt(*this, tuorialHands, "tuorialHands", taskNumber), false);
    ++taskNumber;
    // The hands decide how many steps there are. With five hands, taskNumber goes from 4 to 5,
    // this test fails and the final stage below opens. While it holds, tuorialHands can be indexed
    // directly, but tasks may be shorter and goes through entryAt.
    if (taskNumber < static_cast<int>(tuorialHands.size())) {
        showStepText(taskNumber);
        setShown(tuorialHands[taskNumber].get(), true);
        setShown(entryAt(*this, tasks, "tasks", taskNumber), true);
        return;
    }
    // Every control has been shown: open the eating and drinking places.
    if (Image* img = getComponent<Image>()) img->setEnabled(false);
    if (GameManager* gm = GameManager::instance.get()) setShown(gm->healthHolder.get(), true);
    if (ObjectivesManager* om = ObjectivesManager::Instance.get()) {
        setShown(om->eatingZone.get(), true);
        setShown(om->drinkingZone.get(), true);
        om->EnableTaskButton(false);
    }
}

// Looks the name up among the rules. An unknown name, or a control whose flag is already set, runs
// through the loop without effect, so holding or repeating a press cannot advance the tutorial
// twice.
void EnableDisbleInGameObjects::buttonDown(std::string buttonName) {
    if (!currentLevelSetup().tutorial) return;
    struct Rule {
        const char* name;
        bool EnableDisbleInGameObjects::*flag;
        int hand;
    };
    // Hand numbers start at 1 because step 0 is passed by the timer, not by a press.
    static constexpr Rule rules[] = {
        {"joystick", &EnableDisbleInGameObjects::joystickPressed, 1},
        {"run", &EnableDisbleInGameObjects::runPressed, 2},
        {"drumming", &EnableDisbleInGameObjects::drummingPressed, 3},
        {"attack", &EnableDisbleInGameObjects::attackPressed, 4},
    };
    for (const Rule& r : rules) {
        if (buttonName != r.name || this->*r.flag) continue;
        setShown(entryAt(*this, tuorialHands, "tuorialHands", r.hand), false);
        this->*r.flag = true;
        // The hand disappears at once, but the next step waits for nextTutorialDelay, 2 unless the
        // scene sets another value.
        invoke<&EnableDisbleInGameObjects::NextTutorial>(nextTutorialDelay);
        return;
    }
}

// The flag for eating or drinking has to be set before the call. After the first of the two, the
// test below returns early; the call that finds both set completes the level.
void EnableDisbleInGameObjects::TutorialCompleted() {
    ObjectivesManager* om = ObjectivesManager::Instance.get();
    if (!waterDrinked && om) om->EnableTaskButton(false);  // the button now leads to the water
    if (!(BananaEated && waterDrinked)) return;

    if (Text* t = tutorialText.get()) t->gameObject().setActive(false);
    recordLevelCompletion(1, "level2Unlocked");
    logLevelCompleted();
    // The skin panel's component sets this back to 0 when that panel opens.
    engine().store().setInt("gotoSkinSelection", 1);
    // gameStarted stays on during the delay below; EnableAdPanel switches it off when the
    // level-complete panel opens.
    if (om) om->gameStarted = true;
    setShown(objectiveMsg.get(), false);
    invoke<&EnableDisbleInGameObjects::EnableAdPanel>(6.0);
}

// Clearing gameStarted first stops GameManager::update from draining the vitals behind the panel.
void EnableDisbleInGameObjects::EnableAdPanel() {
    if (ObjectivesManager* om = ObjectivesManager::Instance.get()) om->gameStarted = false;
    openLevelCompletePanel(0, adPanel.get(), false);
}

void EnableDisbleInGameObjects::ShowAds() {
    if (AdsManager* ads = AdsManager::Instance()) ads->ShowAds();
}

// The step flags and taskNumber are registered along with the authored settings; the static
// instance is not.
void EnableDisbleInGameObjects::reflect(TypeBuilder<EnableDisbleInGameObjects>& t) {
    t.field("tasks", &EnableDisbleInGameObjects::tasks)
        .field("tuorialHands", &EnableDisbleInGameObjects::tuorialHands)
        .field("tutorialInfo", &EnableDisbleInGameObjects::tutorialInfo)
        .field("tutorialText", &EnableDisbleInGameObjects::tutorialText)
        .field("objectiveMsg", &EnableDisbleInGameObjects::objectiveMsg)
        .field("adPanel", &EnableDisbleInGameObjects::adPanel)
        .field("tutorial", &EnableDisbleInGameObjects::tutorial)
        .field("nextTutorialDelay", &EnableDisbleInGameObjects::nextTutorialDelay)
        .field("taskNumber", &EnableDisbleInGameObjects::taskNumber)
        .field("joystickPressed", &EnableDisbleInGameObjects::joystickPressed)
        .field("runPressed", &EnableDisbleInGameObjects::runPressed)
        .field("drummingPressed", &EnableDisbleInGameObjects::drummingPressed)
        .field("attackPressed", &EnableDisbleInGameObjects::attackPressed)
        .field("BananaEated", &EnableDisbleInGameObjects::BananaEated)
        .field("waterDrinked", &EnableDisbleInGameObjects::waterDrinked)
        .op("StartTutorial", &EnableDisbleInGameObjects::StartTutorial)
        .op("NextTutorial", &EnableDisbleInGameObjects::NextTutorial)
        .op("buttonDown", &EnableDisbleInGameObjects::buttonDown)
        .op("TutorialCompleted", &EnableDisbleInGameObjects::TutorialCompleted)
        .op("EnableAdPanel", &EnableDisbleInGameObjects::EnableAdPanel)
        .op("ShowAds", &EnableDisbleInGameObjects::ShowAds);
}
CANOPY_COMPONENT(EnableDisbleInGameObjects)

}  // namespace canopy
