/*
 * Runs a level's missions from set-up to the hand-over to the player. start places the spawner,
 * and half a second later CheckObjectives applies the level's LevelSetup row. The objective flags
 * are the shared state: the eat, drink and tree handlers set some of them here, currentObjective
 * scans them in the level table's order, and taskMethod turns the first open one into a panel
 * text, a guidance line and a path target. Showing the task button goes through delayed calls that
 * give up once the run is over. Scene objects are looked up at the moment of use, and a missing
 * one skips its step.
 */
#include "objectives/objectives_manager.hpp"

#include <algorithm>

#include "ads/ads_manager.hpp"
#include "frontend/generic_popup.hpp"
#include "level/enable_disble_in_game_objects.hpp"
#include "level/game_manager.hpp"
#include "level/level_table.hpp"
#include "objectives/collectable_spawner.hpp"
#include "platform/store/settings_store.hpp"
#include "services/sound_manger.hpp"

namespace canopy {

Ref<ObjectivesManager> ObjectivesManager::Instance;

namespace {

// World width of the visible guidance line; the delays below it are in seconds.
constexpr float kLineWidth = 0.2f;
constexpr double kCheckDelay = 0.5;
constexpr double kTaskButtonDelay = 5.0;
constexpr double kTaskPanelTime = 2.5;
constexpr double kBananaTime = 8.0;

// An index past the end gives null, just like an empty reference, so short lists need no check at
// the call. A negative int cast to size_t becomes huge and fails the same test.
GameObject* entry(const std::vector<ObjRef>& list, std::size_t i) {
    return i < list.size() ? list[i].get() : nullptr;
}

// Accepts null so that lookups such as entry() or child() can be passed straight in.
void show(GameObject* o, bool on) {
    if (o) o->setActive(on);
}
void show(const ObjRef& o, bool on) { show(o.get(), on); }

// Switches on the children's own flags as well, because activating a parent leaves a child that
// was switched off itself hidden. DisableBanana hides the banana's first child that way, and the
// next eat action brings it back through here.
void activateTree(GameObject& o) {
    o.setActive(true);
    for (GameObject* c : o.children()) activateTree(*c);
}

GameManager* gm() { return GameManager::instance.get(); }

// Points the path guide, when there is one, at the objective's target and restarts its drawing.
void pathGuideTarget(int index) {
    CollectableSpawner* guide = CollectableSpawner::Instance();
    if (!guide) return;
    GameManager* g = gm();
    const auto i = static_cast<std::size_t>(index);
    // Without a GameManager, or with an index outside its ActiveInstance, the target becomes null;
    // SpawnNewObject runs either way. The sign is tested on the int, before the cast value is
    // used.
    guide->ActiveInstance = g && index >= 0 && i < g->ActiveInstance.size() ? g->ActiveInstance[i] : nullptr;
    guide->SpawnNewObject();
}

// Without a guide the start point is dropped rather than remembered, so the guide has to exist
// before AssignPlayer runs.
void pathGuideStart(GameObject* start) {
    if (CollectableSpawner* guide = CollectableSpawner::Instance()) guide->Player = start;
}

}  // namespace

// Set in awake rather than start, since ObjectiveComplete reads Instance in its own start.
void ObjectivesManager::awake() { Instance = this; }

void ObjectivesManager::start() {
    const std::pair<const char*, std::size_t> lists[] = {{"inGameObjects", inGameObjects.size()},
                                                         {"compulsaryobjects", compulsaryobjects.size()}};
    // The highest indices in use are 4 and 5, hence sizes 5 and 6. A short list is reported but
    // does not stop the set-up: with four compulsaryobjects the log says "needs 6 entries, has 4"
    // and entry() skips the absent ones. A new index in the level table needs a larger number
    // here.
    const std::size_t needed[] = {5, 6};
    for (std::size_t i = 0; i < 2; ++i)
        if (lists[i].second < needed[i])
            engine().services.log.error("ObjectivesManager on \"" + gameObject().path() +
                                        "\": " + lists[i].first + " needs " + std::to_string(needed[i]) +
                                        " entries, has " + std::to_string(lists[i].second));
    attacking = false;
    // Once per level load: this also tells this engine what is wrong with the level table.
    const std::string& spawn = LevelTable::current()->level(currentLevelNumber()).spawn;
    // An empty or unknown spawn name falls through to preBridgePosition.
    const ObjRef& pose = spawn == "waterBridgePosition"   ? waterBridgePosition
                         : spawn == "postBridgePosition"  ? postBridgePosition
                         : spawn == "afterBridgePosition" ? afterBridgePosition
                                                          : preBridgePosition;
    // The spawner gets its pose before it is activated, so whatever it does on waking already
    // happens at the level's position. If the pose object is missing, the spawner is still
    // activated where it stands.
    if (GameObject* sp = Spawner.get()) {
        if (GameObject* p = pose.get()) {
            sp->setPosition(p->position());
            sp->setRotation(p->rotation());
        }
        sp->setActive(true);
    }
    invoke<&ObjectivesManager::CheckObjectives>(kCheckDelay);
    // Entry 5 holds four figures as children 0 to 3, each with its body as child 0. Absent figures
    // are skipped here, absent bodies in dressInSkin.
    if (GameObject* group = entry(compulsaryobjects, 5))
        for (int k = 0; k < 4; ++k)
            if (GameObject* figure = group->child(k)) dressInSkin(figure->child(0));
}

// Gives a body the material picked by the stored "currentSkin", or by 0 when nothing is stored.
// The mesh may sit on the body itself or below it, and the body itself is tried first.
void ObjectivesManager::dressInSkin(GameObject* body) {
    if (!body) return;
    GameManager* g = gm();
    if (!g) return;
    const int skin = engine().store().getInt("currentSkin", 0);
    // The stored number may not fit the material list: with five materials 0 to 4 pass, while 5 or
    // -1 is logged and the mesh keeps its material. The negative test must come first, because the
    // cast would turn -1 into a huge index.
    if (skin < 0 || static_cast<std::size_t>(skin) >= g->gorillaMaterials.size()) {
        engine().services.log.error("ObjectivesManager: \"currentSkin\" " + std::to_string(skin) +
                                    " is outside GameManager.gorillaMaterials (" +
                                    std::to_string(g->gorillaMaterials.size()) + " entries)");
        return;
    }
    MeshRenderer* mesh = body->getComponent<MeshRenderer>();
    if (!mesh) mesh = body->getComponentInChildren<MeshRenderer>(true);
    if (mesh) mesh->material = g->gorillaMaterials[static_cast<std::size_t>(skin)];
}

// Applies the current level's row. It is also bound as an operation, so it can run apart from the
// delayed call in start.
void ObjectivesManager::CheckObjectives() {
    show(loading, false);
    show(environemnt, true);
    // Opens the way by removing the blocker and destroying the listed trees. Unlike RemoveTree it
    // leaves findGate alone, so it does not complete that objective.
    auto clearTrees = [this] {
        show(treesBlocker, false);
        for (const ObjRef& t : trees)
            if (GameObject* o = t.get()) engine().destroy(o);
    };
    // The level's row says what its set-up does; the steps keep this order.
    const LevelSetup& level = currentLevelSetup();
    if (level.hidePlaces) {
        show(eatingZone, false);
        show(drinkingZone, false);
    }
    // The hiding above comes first, so content that the row switches on has the last word. An
    // index outside its list is ignored.
    for (int i : level.inGameObjects) show(entry(inGameObjects, static_cast<std::size_t>(i)), true);
    for (int i : level.compulsaryobjects) show(entry(compulsaryobjects, static_cast<std::size_t>(i)), true);
    if (level.clearTrees) clearTrees();
    // The button appears 5 s after this step, about 5.5 s after start, unless the run has ended by
    // then.
    if (level.taskButton) EnableTaskButton(false);
    if (level.healthBar)
        if (GameManager* g = gm()) show(g->healthHolder, true);
    // A negative value means no timed hand-over, which then has to come from elsewhere, such as
    // ObjectiveComplete. Zero still schedules one.
    if (level.handOverAfter >= 0) invoke<&ObjectivesManager::CutSceneCompleted>(level.handOverAfter);
    // Keep leaves the clock as it is; Start sets it running and the remaining choice stops it.
    if (level.clock != LevelSetup::Clock::Keep) gameStarted = level.clock == LevelSetup::Clock::Start;
}

// Maps an objective index to its flag. An unknown index counts as done, so currentObjective steps
// over a bad table entry instead of getting stuck on it. A new objective needs a case here and in
// taskTextFor.
bool ObjectivesManager::objectiveFlag(int index) const {
    switch (index) {
        case 0:
            return bananaEated;
        case 1:
            return waterDrinked;
        case 2:
            return barbarianKilled;
        case 3:
            return findGate;
        case 4:
            return goToBridge;
        case 5:
            return findPlank1;
        case 6:
            return findPlank2;
        case 7:
            return findPlank3;
        case 8:
            return findPlank4;
        case 9:
            return killTiger;
        case 10:
            return findFamily;
        default:
            return true;
    }
}

// The order in the level table decides, not the size of the index: with 5, 6, 7, 8 listed and just
// findPlank1 set, the result is 6.
int ObjectivesManager::currentObjective(int level) const {
    for (int i : LevelTable::current()->level(level).objectives)
        if (!objectiveFlag(i)) return i;
    return -1;
}

std::string ObjectivesManager::taskTextFor(int index) const {
    switch (index) {
        case 0:
            return "Eat Banana";
        case 1:
            return "Drink Water";
        case 2:
            return "Kill the Barbarian";
        case 3:
            return "Find your Way";
        case 4:
            return "Go To Bridge";
        // The four planks share one text that shows the running count, not which plank is next:
        // plankCount 2 gives "Find Plank 2/4".
        case 5:
        case 6:
        case 7:
        case 8:
            return "Find Plank " + std::to_string(plankCount) + "/4";
        case 9:
            return "Kill the Tiger";
        case 10:
            return "Find your Faimly";
        default:
            return "";
    }
}

// Shows the first open objective. The text is set before its parent panel becomes visible, and the
// sequence started here closes the panel 2.5 s later, then lays the line.
void ObjectivesManager::taskMethod() {
    if (Animator* a = taskBtn.get()) a->setEnabled(false);
    const int index = currentObjective(currentLevelNumber());
    if (index >= 0) {
        if (Text* t = taskText.get()) t->text = taskTextFor(index);
        startSequence(turnOffTaskPanel(index));
    }
    if (Text* t = taskText.get()) show(t->gameObject().parent(), true);
}

// The index is fixed when the button is pressed, so the path leads to the task the panel named
// even if another objective becomes current during the wait. The text reference is fetched again
// after the wait because the object may be gone by then.
Sequence ObjectivesManager::turnOffTaskPanel(int index) {
    co_await wait(kTaskPanelTime);
    if (Text* t = taskText.get()) show(t->gameObject().parent(), false);
    setLineRenderer(true);
    pathGuideTarget(index);
}

// Schedules one of the two button forms. Nothing here cancels an earlier request, so a show that
// is already pending still comes due after disableTaskButton.
void ObjectivesManager::EnableTaskButton(bool showAd) {
    if (showAd)
        invoke<&ObjectivesManager::delayAdEnable>(kTaskButtonDelay);
    else
        invoke<&ObjectivesManager::delayEnable>(kTaskButtonDelay);
}

// A show scheduled during the run may come due after it ended: the button must not pop up over
// the end panels.
bool ObjectivesManager::taskButtonLate() const {
    const GameManager* gm = GameManager::instance.get();
    // With no GameManager the run counts as not over, and the button may appear.
    return gm && gm->levelRunOver();
}

// Hiding the badge does more than change the look: onClickTaskButton reads the badge's state to
// choose between the plain and the advertisement route. The button's own image is switched back on
// because delayAdEnable turns it off.
void ObjectivesManager::delayEnable() {
    Animator* a = taskBtn.get();
    if (!a || taskButtonLate()) return;
    GameObject& button = a->gameObject();
    show(button.child(0), false);
    if (Image* img = button.getComponent<Image>()) img->setEnabled(true);
    a->setEnabled(true);
    button.setActive(true);
}

// The reverse of delayEnable: the badge replaces the button's own image, and its being active
// sends the next press to taskAdMethod. If there is no badge, a press takes the plain route.
void ObjectivesManager::delayAdEnable() {
    Animator* a = taskBtn.get();
    if (!a || taskButtonLate()) return;
    GameObject& button = a->gameObject();
    if (Image* img = button.getComponent<Image>()) img->setEnabled(false);
    if (GameObject* badge = button.child(0)) {
        badge->setActive(true);
        if (Animator* ba = badge->getComponent<Animator>()) ba->setEnabled(true);
    }
    button.setActive(true);
}

void ObjectivesManager::disableTaskButton() {
    if (Animator* a = taskBtn.get()) a->gameObject().setActive(false);
}

// The string equals the name under which reflect registers taskMethod. A missing AdsManager and an
// advertisement that is not ready end in the same popup, and the task is not shown.
void ObjectivesManager::taskAdMethod() {
    AdsManager* ads = AdsManager::Instance();
    if (ads && ads->IsRewardedAd())
        ads->ShowRewardedAd("taskMethod", 0);
    else if (GenericPopup* popup = GenericPopup::instance.get())
        popup->ShowPopup("popup", "Oops", "Ads Not Avaiable Try Agiain Later", false);
}

void ObjectivesManager::onClickTaskButton() {
    Animator* a = taskBtn.get();
    GameObject* badge = a ? a->gameObject().child(0) : nullptr;
    if (badge && badge->activeSelf())
        taskAdMethod();
    else
        taskMethod();
}

// Hides the line by setting both widths to zero instead of deactivating its object, so the
// object's active state stays as it was.
void ObjectivesManager::setLineRenderer(bool status) {
    GameManager* g = gm();
    GameObject* o = g ? g->LineRenderer.get() : nullptr;
    if (!o) return;
    if (auto* line = o->getComponent<canopy::LineRenderer>()) {
        const float w = status ? kLineWidth : 0.f;
        line->startWidth = w;
        line->endWidth = w;
    }
}

// Hands the level to the player. ObjectiveComplete calls it when its scene ends, and
// CheckObjectives may schedule it. Its steps set fixed states, so a second call ends in the same
// place. The camera gets its target before it is switched on, so it does not start on an old one.
void ObjectivesManager::CutSceneCompleted() {
    GameObject* player = currentPlayer.get();
    if (FreeLookCamera* cam = animalCamera.get()) {
        cam->Target = currentPlayer;
        cam->gameObject().setActive(true);
    }
    show(player, true);
    show(PauseBtn, true);
    show(Canvas, true);
    show(loading, false);
    show(environemnt, true);
}

// Makes an object the current player and the camera's target. A null reference clears both and
// ends there, leaving the path guide's start as it was.
void ObjectivesManager::AssignPlayer(ObjRef player) {
    currentPlayer = player;
    if (FreeLookCamera* cam = animalCamera.get()) cam->Target = player;
    GameObject* p = player.get();
    if (!p) return;
    // The player's child order matters: child 5 is where the path guide starts and child 0 is the
    // body that wears the skin. Reordering the children breaks both without a message.
    pathGuideStart(p->child(5));
    dressInSkin(p->child(0));
}

// Eating and drinking have two parts: the sound and the GameManager call run on each action, while
// the tutorial part runs once, guarded by the tutorial's own flag. Other indices do nothing.
void ObjectivesManager::OnPerformAction(int index) {
    soundManger* sound = soundManger::Instance();
    GameManager* g = gm();
    switch (index) {
        case 2: {
            if (sound) sound->playSfx(eatingClip, eatingDelay);
            if (g) g->FoodEaten();
            // Without an active "Banana" holding a first child the banana steps are skipped; the rest
            // of the eat action runs.
            GameObject* found = engine().find("Banana");
            if (found && found->child(0)) {
                // DisableBanana reads this member when its 8 s are up, not now. A second eat
                // within that time replaces it, and the earlier sequence then acts on the new
                // object.
                banana = found;
                startSequence(DisableBanana());
                activateTree(*found);
            }
            // Completes the eating objective the first time. The tutorial's flag and the one here
            // are both set before TutorialCompleted, so it sees the finished state. Without a
            // tutorial object bananaEated is not set here.
            EnableDisbleInGameObjects* tutorial = EnableDisbleInGameObjects::Instance();
            if (tutorial && !tutorial->BananaEated) {
                setLineRenderer(false);
                tutorial->BananaEated = true;
                if (g) show(g->eatingHolder, true);
                disableTaskButton();
                bananaEated = true;
                tutorial->TutorialCompleted();
            }
            break;
        }
        case 7: {
            EnableDisbleInGameObjects* tutorial = EnableDisbleInGameObjects::Instance();
            if (tutorial && !tutorial->waterDrinked) {
                // With the banana already eaten, the guidance line has served its purpose and
                // goes. Otherwise eating is still open, so the button is requested again:
                // disableTaskButton below hides it now, and the pending request brings it back 5 s
                // later.
                if (tutorial->BananaEated)
                    setLineRenderer(false);
                else
                    EnableTaskButton(false);
                tutorial->waterDrinked = true;
                if (g) show(g->waterHolder, true);
                disableTaskButton();
                waterDrinked = true;
                tutorial->TutorialCompleted();
            }
            if (sound) sound->playSfx(drinkingClip, drinkingDelay);
            if (g) g->WaterDrinked();
            break;
        }
        case 20:
            if (sound) sound->playSfx(roarClip, howlDelay);
            break;
        default:
            break;
    }
}

// Hides the banana's first child and leaves the object itself active, so engine().find can still
// be used to reach it for the next eat action.
Sequence ObjectivesManager::DisableBanana() {
    co_await wait(kBananaTime);
    if (GameObject* b = banana.get()) show(b->child(0), false);
}

void ObjectivesManager::EnableDrinkingZones() { show(drinkingZone, true); }
void ObjectivesManager::EnableEatingZones() { show(eatingZone, true); }

// Completes the "Find your Way" objective. One removed tree is enough: the blocker goes and
// findGate is set whatever else is still listed. The tree is dropped from the list but not
// destroyed here, so a later clearing in CheckObjectives will not touch it.
void ObjectivesManager::RemoveTree(ObjRef tree) {
    std::erase(trees, tree);
    show(treesBlocker, false);
    findGate = true;
    setLineRenderer(false);
    disableTaskButton();
    if (soundManger* s = soundManger::Instance()) s->playSfx(s->breakWood, 0);
}

void ObjectivesManager::DyingSound() {
    if (soundManger* s = soundManger::Instance()) s->playSfx(dyingClip, dyingdelay);
}

void ObjectivesManager::DisablePlayer() { show(currentPlayer, false); }
void ObjectivesManager::EnablePlayer() { show(currentPlayer, true); }
// Tells whether a player reference is held, not whether the player is visible: after DisablePlayer
// it still counts as present.
bool ObjectivesManager::PlayerPresent() const { return static_cast<bool>(currentPlayer); }

void ObjectivesManager::setGameStart() {
    gameStarted = true;
    engine().setTimeScale(1);
}

void ObjectivesManager::ShowAd() {
    if (AdsManager* ads = AdsManager::Instance()) ads->ShowAds();
}

// Binds members to the names used from outside the code. The strings are separate from the C++
// identifiers, so renaming a member must leave its string alone, odd spellings such as
// "environemnt" included. GameStarted is given twice to supply both its getter and its setter;
// Player has a getter alone.
void ObjectivesManager::reflect(TypeBuilder<ObjectivesManager>& t) {
    t.field("inGameObjects", &ObjectivesManager::inGameObjects)
        .field("compulsaryobjects", &ObjectivesManager::compulsaryobjects)
        .field("trees", &ObjectivesManager::trees)
        .field("animalCamera", &ObjectivesManager::animalCamera)
        .field("treesBlocker", &ObjectivesManager::treesBlocker)
        .field("PauseBtn", &ObjectivesManager::PauseBtn)
        .field("preBridgePosition", &ObjectivesManager::preBridgePosition)
        .field("waterBridgePosition", &ObjectivesManager::waterBridgePosition)
        .field("postBridgePosition", &ObjectivesManager::postBridgePosition)
        .field("afterBridgePosition", &ObjectivesManager::afterBridgePosition)
        .field("Spawner", &ObjectivesManager::Spawner)
        .field("drinkingZone", &ObjectivesManager::drinkingZone)
        .field("eatingZone", &ObjectivesManager::eatingZone)
        .field("Canvas", &ObjectivesManager::Canvas)
        .field("loading", &ObjectivesManager::loading)
        .field("environemnt", &ObjectivesManager::environemnt)
        .field("blocker", &ObjectivesManager::blocker)
        .field("roarClip", &ObjectivesManager::roarClip)
        .field("drinkingClip", &ObjectivesManager::drinkingClip)
        .field("eatingClip", &ObjectivesManager::eatingClip)
        .field("dyingClip", &ObjectivesManager::dyingClip)
        .field("howlDelay", &ObjectivesManager::howlDelay)
        .field("drinkingDelay", &ObjectivesManager::drinkingDelay)
        .field("eatingDelay", &ObjectivesManager::eatingDelay)
        .field("dyingdelay", &ObjectivesManager::dyingdelay)
        .field("taskText", &ObjectivesManager::taskText)
        .field("taskBtn", &ObjectivesManager::taskBtn)
        .field("bananaEated", &ObjectivesManager::bananaEated)
        .field("waterDrinked", &ObjectivesManager::waterDrinked)
        .field("barbarianKilled", &ObjectivesManager::barbarianKilled)
        .field("findGate", &ObjectivesManager::findGate)
        .field("goToBridge", &ObjectivesManager::goToBridge)
        .field("findPlank1", &ObjectivesManager::findPlank1)
        .field("findPlank2", &ObjectivesManager::findPlank2)
        .field("findPlank3", &ObjectivesManager::findPlank3)
        .field("findPlank4", &ObjectivesManager::findPlank4)
        .field("killTiger", &ObjectivesManager::killTiger)
        .field("findFamily", &ObjectivesManager::findFamily)
        .field("plankCount", &ObjectivesManager::plankCount)
        .field("gameStarted", &ObjectivesManager::gameStarted)
        .field("attacking", &ObjectivesManager::attacking)
        .field("currentPlayer", &ObjectivesManager::currentPlayer)
        .field("banana", &ObjectivesManager::banana)
        .prop("GameStarted", &ObjectivesManager::GameStarted, &ObjectivesManager::GameStarted)
        .prop("Player", &ObjectivesManager::Player)
        .op("CheckObjectives", &ObjectivesManager::CheckObjectives)
        .op("taskMethod", &ObjectivesManager::taskMethod)
        .op("taskAdMethod", &ObjectivesManager::taskAdMethod)
        .op("onClickTaskButton", &ObjectivesManager::onClickTaskButton)
        .op("EnableTaskButton", &ObjectivesManager::EnableTaskButton)
        .op("delayEnable", &ObjectivesManager::delayEnable)
        .op("delayAdEnable", &ObjectivesManager::delayAdEnable)
        .op("disableTaskButton", &ObjectivesManager::disableTaskButton)
        .op("setLineRenderer", &ObjectivesManager::setLineRenderer)
        .op("AssignPlayer", &ObjectivesManager::AssignPlayer)
        .op("OnPerformAction", &ObjectivesManager::OnPerformAction)
        .op("EnableDrinkingZones", &ObjectivesManager::EnableDrinkingZones)
        .op("EnableEatingZones", &ObjectivesManager::EnableEatingZones)
        .op("RemoveTree", &ObjectivesManager::RemoveTree)
        .op("DyingSound", &ObjectivesManager::DyingSound)
        .op("CutSceneCompleted", &ObjectivesManager::CutSceneCompleted)
        .op("DisablePlayer", &ObjectivesManager::DisablePlayer)
        .op("EnablePlayer", &ObjectivesManager::EnablePlayer)
        .op("PlayerPresent", &ObjectivesManager::PlayerPresent)
        .op("setGameStart", &ObjectivesManager::setGameStart)
        .op("ShowAd", &ObjectivesManager::ShowAd)
        .op("currentObjective", &ObjectivesManager::currentObjective)
        .op("taskTextFor", &ObjectivesManager::taskTextFor);
}
CANOPY_COMPONENT(ObjectivesManager)

}  // namespace canopy
