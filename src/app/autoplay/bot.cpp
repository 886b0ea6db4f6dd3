/*
 * Plays the game from what the screen shows: eye_ reads panels, texts, animation states and
 * positions, and hands_ presses buttons and moves the stick. The caller runs think(), which picks
 * an action for the current scene, and after each frame notice(), which reports events and ads and
 * resets the per-scene state when a scene has loaded. run_ holds the current level run; the task
 * methods are state machines over run_.stage and run_.stageAt, resumed on each think. fail(), or a
 * menu that offers a new game after the completion, sets finished_ and ends the run.
 */
#include "app/autoplay/bot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/game_host.hpp"
#include "platform/nav/nav_world.hpp"

namespace canopy::autoplay {

namespace {

// ---------------- what the bot looks at ----------------
// Splash
constexpr Path kAgeGate{"SplashCanvas/AgeConsent"};
constexpr Path kAgeSlider{"SplashCanvas/AgeConsent/AgeSlider"};
constexpr Path kAgeConfirm{"SplashCanvas/AgeConsent/ConfirmBtn"};
constexpr Path kConsentPopup{"SplashCanvas/ConsentPopup"};
constexpr Path kConsentAccept{"SplashCanvas/ConsentPopup/AcceptBtn"};
// Popups that may show over any scene
constexpr Path kPopup{"GenericPopup/PopupCanvas/Popup"};
constexpr Path kPopupOk{"GenericPopup/PopupCanvas/Popup/OkBtn"};
constexpr Path kPopupText{"GenericPopup/PopupCanvas/Popup/Description"};
constexpr Path kRateUs{"RateUsPopup/RateCanvas/PopUp"};
constexpr Path kRateUsLater{"RateUsPopup/RateCanvas/PopUp/Later"};
constexpr Path kRateUsRate{"RateUsPopup/RateCanvas/PopUp/RateBtn"};
// Menu
constexpr Path kQualityOk{"MenuCanvas/QualityDialog/OkBtn"};
constexpr Path kMenuRateLater{"MenuCanvas/RatePopup/LaterBtn"};
constexpr Path kSkinPanel{"MenuCanvas/SkinPanel"};
constexpr Path kSkinSelect{"MenuCanvas/SkinPanel/SelectBtn"};
constexpr Path kSkinNext{"MenuCanvas/SkinPanel/NextSkinBtn"};
constexpr Path kNewGamePanel{"MenuCanvas/NewGamePanel"};
constexpr Path kNewGameBtn{"MenuCanvas/NewGamePanel/NewGameBtn"};
constexpr Path kContinuePanel{"MenuCanvas/ContinuePanel"};
constexpr Path kContinueBtn{"MenuCanvas/ContinuePanel/ContinueBtn"};
constexpr Path kLevelPanel{"MenuCanvas/LevelPanel"};
constexpr Path kPlayBtn{"MenuCanvas/LevelPanel/PlayBtn"};
constexpr Path kMenuText{"MenuCanvas/LevelPanel/TaskBg/MainText"};
constexpr Path kMenuLoading{"MenuCanvas/Loading"};
// Level panels
constexpr Path kGameComplete{"Canvas/ObjectiveCompletePanel"};
constexpr Path kGameCompleteHome{"Canvas/ObjectiveCompletePanel/HomeBtn"};
constexpr Path kGameCompleteText{"Canvas/ObjectiveCompletePanel/Message"};
constexpr Path kSkinUnlocked{"Canvas/SkinUnlockedPanel"};
constexpr Path kSkinUnlockedClose{"Canvas/SkinUnlockedPanel/CloseBtn"};
constexpr Path kSkinPictures{"Canvas/SkinUnlockedPanel/Pictures"};
constexpr Path kLevelComplete{"Canvas/LevelCompletePanel"};
constexpr Path kLevelCompleteHome{"Canvas/LevelCompletePanel/HomeBtn"};
constexpr Path kLevelCompleteText{"Canvas/LevelCompletePanel/Message"};
constexpr Path kFailed{"Canvas/FailedPanel"};
constexpr Path kFailedRestart{"Canvas/FailedPanel/RestartBtn"};
constexpr Path kReviveOffer{"Canvas/RewardedAdPanel"};
constexpr Path kReviveBtn{"Canvas/RewardedAdPanel/ReviveBtn"};
constexpr Path kNoThanksBtn{"Canvas/RewardedAdPanel/NoThanksBtn"};
constexpr Path kDeathCause{"Canvas/DeathCausePanel/DeathCause"};
constexpr Path kHealthPanel{"Canvas/HealthPanel"};
constexpr Path kHealthAccept{"Canvas/HealthPanel/AcceptBtn"};
constexpr Path kHealthDecline{"Canvas/HealthPanel/DeclineBtn"};
constexpr Path kPauseResume{"Canvas/PausePanel/ResumeBtn"};
constexpr Path kTaskButton{"Canvas/TaskButton"};
constexpr Path kTaskBadge{"Canvas/TaskButton/AdBadge"};
constexpr Path kTaskText{"Canvas/TaskPanel/TaskText"};
constexpr Path kPickBtn{"Canvas/TouchControls/PickBtn"};
constexpr Path kDropBtn{"Canvas/TouchControls/DropBtn"};
constexpr Path kThirstBar{"Canvas/HUD/WaterHolder/ThirstBar"};
constexpr Path kHungerBar{"Canvas/HUD/HungerHolder/HungerBar"};
constexpr Path kHealthBar{"Canvas/HUD/HealthHolder/HealthBar"};
constexpr Path kThirstHolder{"Canvas/HUD/WaterHolder"};
constexpr Path kHungerHolder{"Canvas/HUD/HungerHolder"};
constexpr Path kLoadingOverlay{"LoadingCanvas/Loading"};
// Tutorial and wake-up
constexpr Path kWakeUpBtn{"Tutorial/WakeUp/WakeUpUI/WakeUpBtn"};
constexpr Path kTouchControls{"Canvas/TouchControls"};
constexpr Path kTutorialText{"Tutorial/TutorialText"};
// The world
constexpr Path kEatingPlace{"Level/EatingZone"};
constexpr Path kDrinkingPlace{"Level/DrinkingZone"};
constexpr Path kBarbarian{"CreaturesLevel1/Barbarian"};
constexpr Path kTrees{"CreaturesLevel1/Trees"};
// The index here is also the index into noticed_.treeStood and noticed_.treeBurst, and index + 1
// is the number in the message, so the order matters.
constexpr Path kTreeList[] = {Path{"CreaturesLevel1/Trees/Tree1"}, Path{"CreaturesLevel1/Trees/Tree2"},
                              Path{"CreaturesLevel1/Trees/Tree3"}};
constexpr Path kMountain{"ZonesLevel1/Mountain"};
constexpr Path kMountainMarker{"ZonesLevel1/Mountain/Trailhead"};
constexpr Path kBridge{"ZonesLevel2/Bridge"};
constexpr Path kBridgeApproach{"ZonesLevel2/BridgeApproach"};
constexpr Path kPlanks{"ZonesLevel2/Planks"};
constexpr Path kBridgePieces{"ZonesLevel2/Bridge/Pieces"};
constexpr Path kTiger{"CreaturesLevel3/Tiger"};
constexpr Path kFamily{"ZonesLevel3/OldFamily"};
constexpr Path kDeepLake{"Scenery/Lake/DeepWater"};
constexpr Path kFamilyFound{"ZonesLevel3/FamilyFound"};
constexpr Path kRiverWarning{"ZoneMessages/RiverWarning"};
constexpr Path kLakeWarning{"ZoneMessages/LakeWarning"};
constexpr Path kTreesWarning{"ZoneMessages/TreesWarning"};
constexpr Path kHealthHolder{"Canvas/HUD/HealthHolder"};
constexpr Path kShallows{"Scenery/River/Shallows"};
constexpr Path kPlayer{"Player"};

// A person's pause between two presses: this much, and up to kPressJitter more.
constexpr double kPressPause = 0.3;
constexpr double kPressJitter = 0.25;
// Levels count from 0, so this makes four of them; the menu search starts here and goes down.
constexpr int kLastLevel = 3;
// How far in front of a tree's position the gorilla stops before it turns and swings.
constexpr float kTreeStandOff = 1.75f;

std::string fmt1(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// A prefix match, so every state whose name begins with "Attack" counts as a swing.
bool isAttackState(std::string_view s) { return s.starts_with("Attack"); }

// Takes a Death value cast to int. The names must stand in the order of that enum, and d must be 0
// to 5, since the index is not checked.
const char* deathName(int d) {
    static const char* names[] = {"none", "the death zone", "thirst", "hunger", "the river", "an enemy"};
    return names[d];
}

}  // namespace

// The random generator depends on the seed alone, so equal seeds draw the same pauses and ages;
// seed 0 still starts it from 1. The trace is switched on by the environment variable's mere
// presence, whatever its value.
Bot::Bot(GameHost& host, Options options, std::FILE* out)
    : host_(host),
      opts_(options),
      out_(out),
      eye_(host.engine()),
      hands_(host.engine()),
      rng_(options.seed * 2654435761u + 1),
      trace_(std::getenv("CANOPY_AUTOPLAY_TRACE") != nullptr) {}

// ---------------- account ----------------

double Bot::now() const { return host_.hostTime(); }

// Each line is kept in lines_ even when there is no output stream. At 3.5 seconds the stamp reads
// "[   3.50] ". The flush puts the line out at once, so the account is complete up to the moment a
// run breaks off.
void Bot::say(const std::string& text) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%7.2f] ", now());
    std::string line = stamp + text;
    lines_.push_back(line);
    if (out_) {
        std::fprintf(out_, "%s\n", line.c_str());
        std::fflush(out_);
    }
}

// Only the first failure is kept; later calls return at once. The place is put together from the
// scene, or inside a level from the level, the task text and the player's position when there is a
// player. Setting finished_ makes the following think() calls do nothing.
void Bot::fail(const std::string& why) {
    if (finished_) return;
    std::string where = "in " + (scene_.empty() ? std::string("no scene") : scene_);
    if (inLevel_) {
        where = "in level " + std::to_string(run_.level) + ", task \"" +
                (run_.taskText.empty() ? std::string("none") : run_.taskText) + "\"";
        if (GameObject* p = eye_.player()) where += ", at " + describe(p->position());
    }
    failure_ = "stuck " + where + ": " + why;
    say("STUCK: " + failure_);
    finished_ = true;
    hands_.letGoAll();
}

// ---------------- the frame ----------------

void Bot::think() {
    if (finished_) return;
    // Two separate limits: the first catches a bot that goes nowhere, the second a run that keeps
    // reporting progress but does not end.
    if (now() - lastProgress_ > opts_.maxQuietTime) return fail("nothing has moved on for a long time");
    if (now() > opts_.maxGameTime) return fail("the game took too long");
    const std::string_view scene = eye_.sceneName();
    if (eye_.shown(kPopup)) {
        // A message popup over whatever is on screen: read it and close it.
        if (now() >= nextPressAt_) {
            std::string msg = eye_.text(kPopupText).value_or("");
            if (pressButton(kPopupOk, "popup \"" + msg + "\": OK")) return;
        }
        // Returning even when nothing was pressed keeps the bot from acting on the scene under the
        // popup.
        return;
    }
    if (eye_.shown(kRateUs)) {
        // Rate is the fallback for when Later cannot be pressed.
        if (now() >= nextPressAt_ && (pressButton(kRateUsLater, "rate-us popup: Later") ||
                                      pressButton(kRateUsRate, "rate-us popup: Rate")))
            return;
        return;
    }
    if (scene == "Splash")
        splash();
    else if (scene == "MainMenu")
        menu();
    else if (scene == "Gameplay")
        gameplay();
}

void Bot::notice() {
    // The load is compared, not the scene's name, so a restart that loads Gameplay again also
    // starts a new level run.
    if (eye_.sceneLoad() != sceneLoad_) {
        sceneLoad_ = eye_.sceneLoad();
        scene_ = eye_.sceneName();
        say("scene: " + scene_);
        progress();
        hands_.letGoAll();
        inLevel_ = false;
        // leave() set this to hold back every further press; the new scene releases it.
        leaving_ = false;
        menuStage_ = 0;
        // -1 means the level search has not begun; menu() then starts it from the last level.
        menuTry_ = -1;
        if (scene_ == "Gameplay") startLevelRun();
    }
    if (eye_.eventsSent() > eventsSeen_)
        for (const std::string& ev : eye_.eventsSince(eventsSeen_)) say("event: " + ev);
    const auto ad = eye_.adShowing();
    if (ad != ad_) {
        if (ad) {
            ad_.emplace(*ad);
            say("ad on screen: " + *ad_);
            // Counted when the ad appears. A change straight from one ad to a different one counts
            // as a new showing, without an "ad closed" line between them.
            adsWatched_[*ad_]++;
        } else {
            ad_.reset();
            say("ad closed");
        }
        progress();
    }
}

bool Bot::leave(PathRef path, std::string_view what) {
    // A button that leaves the scene: pressed once, then the bot waits for the next scene.
    if (leaving_) return true;
    // False means the button could not be pressed yet, so the caller tries again on a later think.
    // Once it was pressed, each further call returns true until the scene changes, so a caller
    // that counts presses must look at leaving_ first.
    if (!pressButton(path, what)) return false;
    leaving_ = true;
    return true;
}

// True only when the press went through. Each refusal (leaving the scene, pausing, or a button
// that hands_ cannot press) is silent and has no effect, so callers can try several buttons in
// order of preference and repeat the attempt on each think.
bool Bot::pressButton(PathRef path, std::string_view what) {
    if (leaving_) return false;
    if (now() < nextPressAt_) return false;
    if (!hands_.press(eye_, path)) return false;
    say(std::string(what));
    // The pause is at least 0.3 s and at most about 0.55 s: after a press at 10.0 the next one
    // comes between 10.3 and 10.55.
    nextPressAt_ = now() + pause();
    progress();
    return true;
}

double Bot::pause() { return kPressPause + std::uniform_real_distribution<double>(0, kPressJitter)(rng_); }

// ---------------- splash ----------------

void Bot::splash() {
    if (splashAnswered_) return;  // the scene moves on by itself
    if (pressButton(kConsentAccept, "splash: consent, accept")) {
        splashAnswered_ = true;
        return;
    }
    // The consent popup is up but cannot be accepted yet: wait, and leave the age gate alone.
    if (eye_.shown(kConsentPopup)) return;
    if (eye_.shown(kAgeGate) && eye_.clickable(kAgeConfirm)) {
        // pressButton() checks this too, but only after the slider has moved. Without the early
        // return the bot would draw a new age and drag the slider on each think of the pause.
        if (now() < nextPressAt_) return;
        // A grown-up player: 18 or 19 on the slider.
        const int age = 18 + static_cast<int>(rng_() % 2);
        hands_.drag(eye_, kAgeSlider, static_cast<float>(age));
        pressButton(kAgeConfirm, "splash: age gate, age " + std::to_string(age) + ", confirm");
    }
}

// ---------------- menu ----------------

void Bot::menu() {
    // The whole menu waits out the pause, so the choices below see a failed pressButton() as "this
    // button is not available", not as "too early".
    if (now() < nextPressAt_) return;
    if (eye_.shown(kMenuLoading)) return;
    if (gameComplete_) {
        // After the game's completion the progress is gone: the menu offers a new game again.
        if (eye_.shown(kNewGamePanel)) {
            // This is the one place where a run counts as completed: the last panel alone is not
            // enough, the menu must show that the progress is gone.
            say("menu: the progress is reset, the menu offers a new game");
            completed_ = true;
            finished_ = true;
            return;
        }
        if (eye_.shown(kContinuePanel))
            return fail("the game is complete but the menu still offers to continue");
    }
    if (pressButton(kQualityOk, "menu: first-run quality dialog, OK")) return;
    if (pressButton(kMenuRateLater, "menu: rate popup, Later")) return;
    if (eye_.shown(kSkinPanel)) {
        // Next skin is pressed only when Select cannot be, so the bot steps through the skins
        // until one can be selected.
        if (pressButton(kSkinSelect, "menu: skin panel, Select")) return;
        pressButton(kSkinNext, "menu: skin panel, next skin");
        return;
    }
    // nextLevel_ is the bot's own count of what it has completed. New Game is taken only while
    // that is still 0.
    if (eye_.shown(kNewGamePanel) && nextLevel_ == 0) {
        // chosenLevel_ is how the menu tells startLevelRun(), which runs after the scene has
        // loaded, which level this is.
        if (leave(kNewGameBtn, "menu: New Game")) chosenLevel_ = 0;
        return;
    }
    if (eye_.shown(kContinuePanel)) {
        pressButton(kContinueBtn, "menu: Continue");
        return;
    }
    if (eye_.shown(kLevelPanel)) {
        // The newest level that is open: look at the levels from the last one down, as far as the
        // next one the bot has not completed yet.
        if (menuTry_ < 0) menuTry_ = kLastLevel;
        // Stage 0 presses the level's button, stage 1 reads its markers. With nextLevel_ at 1 the
        // search presses level 3, finds it locked, does the same with level 2, then plays level 1.
        const std::string level = std::string(kLevelPanel) + "/Level" + std::to_string(menuTry_);
        if (menuStage_ == 0) {
            if (pressButton(level, "menu: level selection, level " + std::to_string(menuTry_)))
                menuStage_ = 1;
            return;
        }
        // Only levels beyond the next one may be locked. A lock on the next level itself, or on a
        // lower one, fails the run just below.
        if (eye_.shown(level + "/Locked") && menuTry_ > nextLevel_) {
            say("menu: level " + std::to_string(menuTry_) + " is locked");
            --menuTry_;
            menuStage_ = 0;
            return;
        }
        if (eye_.shown(level + "/Locked")) return fail("level " + std::to_string(menuTry_) + " is locked");
        // Level 0 is taken as open without looking for an Unlocked marker.
        if (eye_.shown(level + "/Unlocked") || menuTry_ == 0) {
            const std::string text = eye_.text(kMenuText).value_or("");
            if (leave(kPlayBtn, "menu: Play" + (text.empty() ? std::string() : " (\"" + text + "\")")))
                chosenLevel_ = menuTry_;
        }
        return;
    }
}

// ---------------- gameplay ----------------

void Bot::startLevelRun() {
    // chosenLevel_ is left as it was on a restart from the failed panel, so the same level runs
    // again with the next attempt number. Attempts count from 0; the log shows them from 1.
    const int level = chosenLevel_;
    run_ = LevelRun{};
    run_.level = level;
    run_.attempt = attempts_[level]++;
    run_.startedAt = now();
    if (opts_.die) {
        // One death per level run, each of a different cause; level 1 is played twice (the first
        // run ends on the failed panel and restarts).
        switch (level) {
            case 0:
                run_.death = run_.attempt == 0 ? Death::DeathZone : Death::None;
                break;
            case 1:
                // panels() declines the revive after the thirst death, which leads to the failed
                // panel and a restart; that second run plans hunger, whose revive is accepted. A
                // third run plans no death.
                run_.death = run_.attempt == 0   ? Death::Thirst
                             : run_.attempt == 1 ? Death::Hunger
                                                 : Death::None;
                break;
            case 2:
                run_.death = run_.attempt == 0 ? Death::River : Death::None;
                break;
            case 3:
                run_.death = run_.attempt == 0 ? Death::Enemy : Death::None;
                break;
            default:
                break;
        }
    }
    inLevel_ = true;
    noticed_ = {};
    // The creatures belong to the scene that was left, so they are looked up afresh in this one.
    creatures_.clear();
    dead_ = false;
    newGoal();
    say("level " + std::to_string(level) + ": run " + std::to_string(run_.attempt + 1) +
        (run_.death != Death::None
             ? std::string(", this run dies of ") + deathName(static_cast<int>(run_.death))
             : std::string()));
}

void Bot::watchWorld() {
    // What a player notices on the way: creatures falling, trees bursting, warnings, the family,
    // the gorilla's own death and return.
    // The text is made only when it is said: this runs every frame.
    auto once = [&](bool& said, bool now, auto&& text) {
        // The flag is set before the text is made, and only startLevelRun() clears it, so each of
        // these lines appears at most once per level run.
        if (now && !said) {
            said = true;
            say(text());
            progress();
        }
    };
    auto health = [&] {
        // With the health bar hidden there is nothing to read, so the text stays empty. Otherwise
        // a fill of 0.456 is shown as 46%.
        if (!eye_.shown(kHealthHolder)) return std::string();
        return " (the gorilla's health " +
               std::to_string(static_cast<int>(std::lround(eye_.fill(kHealthBar) * 100))) + "%)";
    };
    auto fallen = [&](Path path) {
        GameObject* c = creature(path);
        const Animator* a = c ? c->getComponent<Animator>() : nullptr;
        // The creatures' state is "death" in small letters, while the player's is "Death"; the
        // comparison is exact.
        return a && std::string_view(a->state()) == "death";
    };
    once(noticed_.barbarianFell, fallen(kBarbarian),
         [&] { return "the barbarian falls; his axe is in the gorilla's hand" + health(); });
    once(noticed_.tigerFell, fallen(kTiger), [&] { return "the tiger falls" + health(); });
    for (int i = 0; i < 3; ++i) {
        // A burst tree is one whose object can no longer be found. treeStood keeps a tree that has
        // not been seen yet in this run from being reported as burst.
        const bool standing = eye_.object(kTreeList[i]) != nullptr;
        if (standing) noticed_.treeStood[i] = true;
        once(noticed_.treeBurst[i], !standing && run_.level == 1 && noticed_.treeStood[i],
             [&] { return "the fallen tree Tree" + std::to_string(i + 1) + " bursts apart"; });
    }
    const Path warnings[] = {kRiverWarning, kLakeWarning, kTreesWarning};
    for (int i = 0; i < 3; ++i) {
        const bool up = eye_.shown(warnings[i]);
        // Said each time the warning comes up, not once per run: warningUp follows the panel, so a
        // warning that goes away and returns is logged again.
        if (up && !noticed_.warningUp[i]) say("warning: \"" + eye_.text(warnings[i]).value_or("") + "\"");
        noticed_.warningUp[i] = up;
    }
    once(noticed_.familyInView, eye_.shown(kFamilyFound),
         [] { return std::string("the family comes into view"); });
    // Deaths and revives are counted at the change of state. If the player object goes missing,
    // dead turns false, but the check for a player below keeps that from counting as a revive.
    const bool dead = eye_.player() && eye_.animState(kPlayer) == "Death";
    if (dead && !dead_) {
        say("the gorilla dies" + health());
        ++deaths_;
    } else if (!dead && dead_ && eye_.player()) {
        say("the gorilla is up again at " + describe(eye_.player()->position()));
        ++revives_;
    }
    dead_ = dead;
}

// An ordered list of concerns: each step that returns true has used up this think. watchWorld()
// comes first because a panel would otherwise hide a death from it. A planned death comes before
// survival(), which would go and drink or eat instead of letting it happen.
void Bot::gameplay() {
    if (!inLevel_) return;
    watchWorld();
    if (panels()) return;
    if (eye_.shown(kLoadingOverlay)) {
        stand();
        return;
    }
    GameObject* p = eye_.player();
    if (!p) {
        stand();
        return;
    }
    // No walking or acting while dead; the way out is a panel, which panels() has already looked
    // for.
    if (eye_.animState(kPlayer) == "Death") {
        stand();
        return;
    }
    if (wakeUpAndTutorial()) return;
    if (arrangedDeath()) return;
    if (survival()) return;
    if (taskButton()) return;
    doTask();
}

// Returns true while a panel has the screen, whether or not a button could be pressed, so the
// gorilla stands still until it is gone.
bool Bot::panels() {
    if (eye_.shown(kGameComplete)) {
        stand();
        if (!gameComplete_) {
            // Set before levelCompleted(), which then leaves nextLevel_ alone, and also the guard
            // that reports the end only once.
            gameComplete_ = true;
            levelCompleted(eye_.text(kGameCompleteText).value_or(""));
            say("GAME COMPLETE");
        }
        leave(kGameCompleteHome, "game-complete panel: Home");
        return true;
    }
    if (eye_.shown(kSkinUnlocked)) {
        stand();
        if (now() >= nextPressAt_) {
            std::string which;
            // Only one picture is expected; if several are shown, the highest number is named.
            for (int i = 0; i < 8; ++i)
                if (eye_.shown(std::string(kSkinPictures) + "/Skin" + std::to_string(i)))
                    which = std::to_string(i);
            pressButton(kSkinUnlockedClose,
                        "skin unlocked" + (which.empty() ? "" : ": skin " + which) + ", close");
        }
        return true;
    }
    if (eye_.shown(kLevelComplete)) {
        stand();
        // The panel stays up for several thinks; run_.complete keeps the level from being reported
        // and timed again.
        if (!run_.complete) levelCompleted(eye_.text(kLevelCompleteText).value_or(""));
        leave(kLevelCompleteHome, "level-complete panel: Home");
        return true;
    }
    if (eye_.shown(kFailed)) {
        stand();
        // leave() goes on returning true after the press, so without the leaving_ check each think
        // until the new scene would count another restart.
        if (!leaving_ && leave(kFailedRestart, "failed panel: Restart")) ++restarts_;
        return true;
    }
    if (auto cause = eye_.text(kDeathCause)) {
        stand();
        // The text stays on screen for a while and is recorded once. A later death in the same run
        // with the same text adds no second entry.
        if (run_.lastCause != *cause) {
            run_.lastCause = *cause;
            say("death cause: \"" + *cause + "\"");
            deathCauses_.push_back("level " + std::to_string(run_.level) + ": " + *cause);
        }
        return true;
    }
    if (eye_.shown(kReviveOffer)) {
        stand();
        // Only the planned thirst death refuses the revive, so that the run also passes through
        // the failed panel.
        const bool decline = run_.death == Death::Thirst && !run_.deathDone;
        if (decline) {
            if (pressButton(kNoThanksBtn, "revive offer: No Thanks")) run_.deathDone = true;
            return true;
        }
        if (pressButton(kReviveBtn, "revive offer: Revive (rewarded ad)")) {
            // died means that the planned death was set in motion, deathDone that it is over. A
            // revive before the plan has started leaves the plan standing.
            if (run_.died) run_.deathDone = true;
            // The gorilla may stand somewhere else after the revive, so the task starts from its
            // first stage and the old route is dropped.
            run_.stage = 0;
            newGoal();
        }
        return true;
    }
    if (eye_.shown(kHealthPanel)) {
        stand();
        // Accepting would refill the bars and put off the planned thirst or hunger, so the panel
        // is declined until that death is over.
        const bool decline = (run_.death == Death::Thirst || run_.death == Death::Hunger) && !run_.deathDone;
        if (decline)
            pressButton(kHealthDecline, "low-vitals panel: decline");
        else
            pressButton(kHealthAccept, "low-vitals panel: restore for a rewarded ad");
        return true;
    }
    // When no Resume button can be pressed this returns false, and gameplay() goes on.
    if (pressButton(kPauseResume, "pause panel: Resume")) return true;
    return false;
}

void Bot::levelCompleted(const std::string& message) {
    run_.complete = true;
    say("LEVEL " + std::to_string(run_.level) + " COMPLETE: \"" + message + "\" after " +
        fmt1(now() - run_.startedAt) + " s");
    levelTimes_.push_back("level " + std::to_string(run_.level) + " in " + fmt1(now() - run_.startedAt) +
                          " s");
    // At the game's completion nextLevel_ stays where it is, because there is no further level to
    // look for.
    if (!gameComplete_) nextLevel_ = run_.level + 1;
}

bool Bot::wakeUpAndTutorial() {
    if (eye_.clickable(kWakeUpBtn)) {
        stand();
        // The button is left alone for the first second of the run; until then the bot only
        // stands.
        if (now() >= run_.startedAt + 1.0) pressButton(kWakeUpBtn, "wake-up: Wake Up");
        return true;
    }
    // The wake-up button is handled in every level, the tutorial steps only in level 0 and only
    // until they are done.
    if (run_.level != 0 || run_.tutorialDone) return false;
    // The controls come with the level's interface, once the wake-up has handed over.
    if (!eye_.shown(kTouchControls)) {
        stand();
        return true;
    }
    // The hand on screen tells which step is asked for. Hand 0 has no case below, so the bot just
    // stands while it is up; -1 means no hand is shown.
    int hand = -1;
    for (int i = 0; i < 5; ++i)
        if (eye_.shown("Tutorial/Hands/Hand" + std::to_string(i))) hand = i;
    if (hand < 0) {
        // Between steps, or done: the eating and drinking places open when every step is done.
        if (eye_.shown(kEatingPlace) || eye_.shown(kDrinkingPlace)) {
            run_.tutorialDone = true;
            say("tutorial: every step done, the eating and drinking places are open");
            progress();
            return false;
        }
        stand();
        return true;
    }
    if (hand != run_.handSeen) {
        // A new hand starts a new step; -1 marks that nothing has been done for it yet.
        run_.handSeen = hand;
        run_.handActedAt = -1;
        say("tutorial: \"" + eye_.text(kTutorialText).value_or("") + "\"");
        progress();
    }
    // Seconds since the bot acted on this step, or -1 before it did. Each step acts once, when
    // this is negative, and then only waits for the hand to change.
    const double since = run_.handActedAt < 0 ? -1 : now() - run_.handActedAt;
    switch (hand) {
        case 1:  // the stick: a short walk
            if (since < 0) {
                run_.handActedAt = now();
                say("tutorial: stick");
            }
            // On the first call since is still -1, so the stick is pushed at once and held for 0.8
            // s, then lifted even if the hand stays up.
            if (since < 0.8) {
                hands_.stick(Walker::stickFor(Vec3{0.3f, 0, 1}, eye_.cameraForward()) * 0.6f);
            } else {
                hands_.liftStick();
            }
            return true;
        case 2:  // the run button, held for a moment
            hands_.liftStick();
            if (since < 0) {
                run_.handActedAt = now();
                say("tutorial: run");
                // Pressed once and held across thinks; the branch below lets go after 0.6 s.
                hands_.hold("run");
            } else if (since > 0.6) {
                hands_.letGo("run");
            }
            return true;
        case 3:
        case 4:
            stand();
            // The tap waits until no other animation plays, since it is made only once per step.
            if (since < 0 && !busyAnimating()) {
                run_.handActedAt = now();
                const char* control = hand == 3 ? "drumming" : "attack";
                say(std::string("tutorial: ") + control);
                hands_.tap(control);
            }
            return true;
        default:
            stand();
            return true;
    }
}

// Returns true while it steers the gorilla towards the planned death. Where its conditions are not
// met yet it returns false, and the level goes on as usual until they are.
bool Bot::arrangedDeath() {
    if (run_.death == Death::None || run_.deathDone) return false;
    GameObject* p = eye_.player();
    if (!p) return false;
    const Vec3 pos = p->position();
    switch (run_.death) {
        case Death::DeathZone: {
            // In the tutorial level, once the steps are done: into the deep lake.
            if (!run_.tutorialDone) return false;
            auto lake = eye_.where(kDeepLake);
            if (!lake) return false;
            // died makes the announcement and the fresh route happen once; the walk itself is
            // repeated on each think until the gorilla dies.
            if (!run_.died) {
                say("dying on purpose: walking into the deep lake");
                run_.died = true;
                newGoal();
            }
            walkTo(*lake, 0.5f, false, false);
            return true;
        }
        case Death::Thirst:
        case Death::Hunger: {
            // Stand and wait for the vital to run out (the panels are declined); drink when the
            // drinking place shows, so that hunger comes first.
            if (!run_.died) {
                say(std::string("dying on purpose: waiting for ") +
                    (run_.death == Death::Thirst ? "thirst" : "hunger"));
                run_.died = true;
            }
            // False hands the think to survival(), which may drink. Once run_.drank is set the bot
            // stands again and waits for hunger alone.
            if (run_.death == Death::Hunger && !run_.drank && eye_.shown(kDrinkingPlace)) return false;
            stand();
            (void)pos;
            return true;
        }
        case Death::River: {
            if (run_.task != Task::Plank) return false;  // once the bridge has been reached
            auto water = eye_.where(kShallows);
            if (!water) return false;
            if (!run_.died) {
                say("dying on purpose: wading into the shallow river");
                run_.died = true;
                newGoal();
            }
            walkTo(*water, 0.6f, false, false);
            return true;
        }
        case Death::Enemy: {
            if (run_.task != Task::Tiger) return false;
            GameObject* t = creature(kTiger);
            auto tiger = t && t->activeInHierarchy() ? std::optional<Vec3>(t->position()) : std::nullopt;
            if (!tiger) return false;
            if (!run_.died) {
                say("dying on purpose: standing by the tiger without fighting back");
                run_.died = true;
                newGoal();
            }
            // The walk starts beyond 2.5 but arrives at 2.0, and this gap stops the gorilla from
            // shuffling: when the tiger moves from 2.0 to 2.3 away, it stays where it is.
            if (flatDistance(pos, *tiger) > 2.5f)
                walkTo(*tiger, 2.0f, false, false);
            else
                stand();
            return true;
        }
        default:
            return false;
    }
}

bool Bot::survival() {
    // Thirst or hunger past one half with its place in sight: go there first, then back to the
    // task. The places show when the bars reach one half.
    if (run_.level != 1 && run_.level != 2) return false;
    const bool sideActive = run_.resume.has_value();
    // A trip with a plank in hand is finished first. A trip to eat or drink that has already begun
    // is not broken off here.
    if (run_.carrying && !sideActive) return false;
    // A hidden bar counts as full, so it sends the gorilla nowhere.
    const float thirst = eye_.shown(kThirstHolder) ? eye_.fill(kThirstBar) : 1.f;
    const float hunger = eye_.shown(kHungerHolder) ? eye_.fill(kHungerBar) : 1.f;
    const bool hungerPlan = run_.death == Death::Hunger && !run_.deathDone;
    // Drinking wins when both are low: with thirst at 0.4 and hunger at 0.3 the bot drinks first
    // and eats on a later think. With a hunger death planned it does not set out to eat.
    const bool drink = thirst <= 0.5f && eye_.shown(kDrinkingPlace);
    const bool eat = !drink && hunger <= 0.5f && !hungerPlan && eye_.shown(kEatingPlace);
    if (sideActive) {
        const bool eating = run_.task == Task::Eat;
        const float bar = eating ? hunger : thirst;
        // The trip starts at 0.5 or below and is called off only above 0.6, so a bar near one half
        // does not switch it on and off. Past stage 0 the action button is already in play and the
        // sequence is left to finish.
        if (bar > 0.6f && run_.stage == 0) {
            // Restored meanwhile (a rewarded ad on the low-vitals panel): no need to go on.
            say(std::string("survival: no longer ") + (eating ? "hungry" : "thirsty"));
            endSideTask();
            return false;
        }
        taskEatOrDrink(eating);
        return true;
    }
    if (!drink && !eat) return false;
    say(std::string("survival: ") + (drink ? "thirsty, going to drink" : "hungry, going to eat"));
    // Only the task and its text are kept. The stage and tries are lost, so the task begins again
    // from its first stage afterwards.
    run_.resume = LevelRun::Resume{run_.task, run_.taskText};
    run_.task = drink ? Task::Drink : Task::Eat;
    run_.stage = 0;
    run_.tries = 0;
    run_.haveSpot = false;
    newGoal();
    taskEatOrDrink(eat);
    return true;
}

void Bot::endSideTask() {
    // Back to what the gorilla was doing before it went to eat or drink.
    if (!run_.resume) return;
    run_.task = run_.resume->task;
    run_.taskText = run_.resume->text;
    run_.resume.reset();
    // targetName is not cleared, so a tree or plank that was chosen before the trip is still known
    // by name.
    run_.stage = 0;
    run_.tries = 0;
    run_.haveSpot = false;
    if (run_.task != Task::None) say("back to the task \"" + run_.taskText + "\"");
    newGoal();
}

bool Bot::taskButton() {
    // One press per appearance of the button: it stays up after a press.
    if (!eye_.shown(kTaskButton)) {
        // The button's disappearance arms the next press.
        run_.taskButtonPressed = false;
        return false;
    }
    if (run_.taskButtonPressed || !eye_.clickable(kTaskButton)) return false;
    // A hint would bring a new task text in the middle of a carry or a trip to eat or drink, so
    // the button waits.
    if (run_.carrying || run_.resume) return false;
    if ((run_.death == Death::Thirst || run_.death == Death::Hunger) && !run_.deathDone) return false;
    if (busyAnimating()) return false;
    stand();
    // The badge has to be read before the press, since the press may change it.
    const bool paid = eye_.shown(kTaskBadge);
    if (!pressButton(kTaskButton, paid ? "task button (the hint for a rewarded ad)" : "task button"))
        return false;
    run_.taskButtonPressed = true;
    return true;
}

// The strings are compared exactly as the game shows them, spelling included; a text that changes
// in the game must change here too. An unknown text gives Task::None, on which the bot just
// stands.
Bot::Task Bot::taskFor(const std::string& text) const {
    if (text == "Eat Banana") return Task::Eat;
    if (text == "Drink Water") return Task::Drink;
    if (text == "Kill the Barbarian") return Task::Barbarian;
    if (text == "Find your Way") return Task::Trees;
    if (text == "Go To Bridge") return Task::Bridge;
    // Only the beginning is compared, so whatever follows "Find Plank" in the text still means the
    // same task.
    if (text.rfind("Find Plank", 0) == 0) return Task::Plank;
    if (text == "Kill the Tiger") return Task::Tiger;
    if (text == "Find your Faimly") return Task::Family;
    return Task::None;
}

void Bot::markObjective(const std::string& what) {
    say("objective done: " + what);
    progress();
}

void Bot::doTask() {
    if (auto t = eye_.text(kTaskText); t && *t != run_.taskText) {
        run_.taskText = *t;
        const Task task = taskFor(*t);
        say("task: \"" + *t + "\"");
        progress();
        // A plank text that differs from the last one starts the work anew although the task is
        // the same, which also gives the next plank its own count of tries.
        if (task != run_.task || task == Task::Plank) {
            run_.task = task;
            run_.stage = 0;
            run_.tries = 0;
            newGoal();
        }
    }
    // Level 1 goes on to the mountain once a tree is down; no task button leads there.
    if (run_.level == 1 && run_.treeDown && run_.task != Task::Mountain) {
        // Coming after the text check, this overrides whatever task the text has just set: on
        // level 1 a felled tree always sends the gorilla to the mountain.
        run_.task = Task::Mountain;
        run_.stage = 0;
        newGoal();
        say("the way is open: heading for the mountain");
    }
    switch (run_.task) {
        case Task::Eat:
            return taskEatOrDrink(true);
        case Task::Drink:
            return taskEatOrDrink(false);
        case Task::Barbarian:
            // The second argument is the distance at which the blows begin; the tiger is fought
            // from further away than the barbarian.
            return taskFight(kBarbarian, 0.85f);
        case Task::Trees:
            return taskTrees();
        case Task::Mountain:
            return taskMountain();
        case Task::Bridge:
            return taskBridge();
        case Task::Plank:
            return taskPlank();
        case Task::Tiger:
            return taskFight(kTiger, 1.3f);
        case Task::Family:
            return taskFamily();
        case Task::None:
            stand();
            return;
    }
}

// ---------------- tasks ----------------

void Bot::taskEatOrDrink(bool eat) {
    const Path place = eat ? kEatingPlace : kDrinkingPlace;
    const Path holder = eat ? kHungerHolder : kThirstHolder;
    const Path bar = eat ? kHungerBar : kThirstBar;
    const std::string_view wanted = eat ? "Eat" : "Drink";
    const std::string state(eye_.animState(kPlayer));
    // Stage 0 walks to a spot, 1 taps the action button, 2 checks that the right animation began,
    // 3 waits for its end and reads the bar. A miss, or a bar that is not full, goes back to 0.
    switch (run_.stage) {
        case 0: {  // walk to the place (the nearest of its spots by the way there)
            // The spot is chosen once per walk and then kept; choosing again on each think could
            // make the gorilla waver between two spots of similar distance.
            if (!run_.haveSpot) {
                auto spot = nearestByWay(eye_.spots(place));
                if (!spot) {
                    stand();
                    return;
                }
                run_.spot = *spot;
                run_.haveSpot = true;
            }
            const std::optional<Vec3> at = run_.spot;
            // The first try stops within 1.2 of the spot. After a miss the gorilla has to come
            // within 0.5.
            const float tol = run_.tries == 0 ? 1.2f : 0.5f;
            if (!walkTo(*at, tol, true)) return;
            stand();
            run_.haveSpot = false;
            run_.stage = 1;
            run_.stageAt = now();
            return;
        }
        case 1:  // the action button
            stand();
            // The tap waits 0.2 s after arrival and for any animation to end.
            if (busyAnimating() || now() < run_.stageAt + 0.2) return;
            hands_.tap("action");
            say(std::string("action button (") + (eat ? "eating place" : "drinking place") + ")");
            run_.stage = 2;
            run_.stageAt = now();
            return;
        case 2: {  // what did the gorilla do?
            stand();
            // The animation needs a moment to show. Read at once, the state could still be the old
            // one and the tap would count as a miss.
            if (now() < run_.stageAt + 0.1) return;
            if (state == wanted) {
                run_.stage = 3;
                return;
            }
            if (busyAnimating()) return;  // a roar: not in the place yet
            // Six misses are tolerated; the seventh fails the run.
            ++run_.tries;
            if (run_.tries > 6)
                return fail(std::string("the ") + (eat ? "eating" : "drinking") + " place does not take");
            run_.stage = 0;
            newGoal();
            return;
        }
        case 3:
            stand();
            if (busyAnimating()) return;
            // One helping may not fill the bar. Below 0.99 the stage goes back to 0 and the
            // gorilla eats or drinks again, without counting a try.
            if (eye_.shown(holder) && eye_.fill(bar) >= 0.99f) {
                markObjective(eat ? "ate bananas" : "drank water");
                if (!eat) run_.drank = true;
                // A trip made on the side returns to the interrupted task. When eating or drinking
                // was the task itself, it ends here and the bot waits for the next text.
                if (run_.resume) {
                    endSideTask();
                } else {
                    run_.task = Task::None;
                    run_.stage = 0;
                    run_.taskText.clear();
                }
            } else {
                run_.stage = 0;
            }
            return;
        default:
            run_.stage = 0;
    }
}

void Bot::taskFight(Path enemyPath, float reach) {
    GameObject* p = eye_.player();
    // creature() still finds an enemy that was taken out of its group, so the "death" state below
    // can be seen after the fall.
    GameObject* foe = creature(enemyPath);
    if (!foe || !foe->activeInHierarchy()) {
        // The enemy is gone (the barbarian is switched off some time after its death).
        stand();
        return;
    }
    const auto enemy = std::optional<Vec3>(foe->position());
    const Animator* anim = foe->getComponent<Animator>();
    const std::string enemyState = anim ? anim->state() : std::string();
    if (enemyState == "death") {
        if (run_.stage != 99) {
            run_.stage = 99;
            markObjective(enemyPath.text == kBarbarian.text ? "Kill the Barbarian" : "Kill the Tiger");
            run_.task = Task::None;
            run_.taskText.clear();
        }
        stand();
        return;
    }
    const Vec3 pos = p->position();
    const float d = flatDistance(pos, *enemy);
    // Let the running swing finish before moving or tapping again.
    if (attacking()) {
        stand();
        return;
    }
    // Three ranges follow: beyond 6 the gorilla takes a route, from there to reach it steers
    // straight at the enemy, and within reach it turns and strikes. The walk aims for 5.5, so it
    // ends inside the second range.
    if (d > 6.f) {
        walkTo(*enemy, 5.5f, true);
        return;
    }
    if (d > reach) {
        // Close in on foot, without the run button.
        hands_.letGo("run");
        // Full tilt while more than 1 beyond reach, then half. With a reach of 0.85 that is full
        // at 2.0 and half at 1.5.
        hands_.stick(Walker::stickFor(*enemy - pos, eye_.cameraForward()) * (d > reach + 1 ? 1.f : 0.5f));
        return;
    }
    // 0.3 radians, about 17 degrees, is close enough to strike.
    if (!face(*enemy, 0.3f)) return;
    stand();
    if (now() < run_.stageAt) return;
    if (run_.stage == 0) {
        say(enemyPath.text == kBarbarian.text ? "fighting the barbarian" : "fighting the tiger");
        run_.stage = 1;
    }
    hands_.tap("attack");
    // The short wait gives the swing time to show in the animation state, where attacking() then
    // holds back the next tap.
    run_.stageAt = now() + 0.15;
}

void Bot::taskTrees() {
    GameObject* p = eye_.player();
    const Vec3 pos = p->position();
    // The tree to fell: the one the bot is working on, or the nearest standing one.
    std::optional<Vec3> tree;
    // targetName is the path of the chosen tree. It is kept through all stages and across tries,
    // so the bot does not switch trees half-way and can tell that this one is gone.
    if (!run_.targetName.empty()) {
        tree = eye_.where(run_.targetName);
        if (!tree) {
            // The tree the gorilla swung at burst apart: the way past the trees is open.
            run_.treeDown = true;
            // With treeDown set, the next doTask() turns to the mountain.
            run_.targetName.clear();
            markObjective("a fallen tree is knocked down, the way is open");
            stand();
            return;
        }
    }
    if (!tree) {
        // Puts the chosen tree's path into targetName; with no tree in sight targetName keeps what
        // it had.
        tree = nearestShown(childPaths(kTrees), pos, &run_.targetName);
        run_.stage = 0;
    }
    if (!tree) return stand();
    switch (run_.stage) {
        case 0: {  // stand off in front of it, on this side
            // The direction from the tree to the gorilla, on the ground. From 0.5 to the side and
            // 3 in front (x 0.5, z -3) it snaps to (0, 0, -1), and the goal lies 1.75 in front of
            // the tree on that side.
            Vec3 n = normalize(flat(pos - *tree));
            if (lengthSq(n) < 0.01f) n = {0, 0, -1};
            // Come at it square: snap to the nearest axis of the approach.
            if (std::fabs(n.x) > std::fabs(n.z))
                n = {n.x > 0 ? 1.f : -1.f, 0, 0};
            else
                n = {0, 0, n.z > 0 ? 1.f : -1.f};
            goal_ = *tree + n * kTreeStandOff;
            haveGoal_ = true;
            run_.stage = 1;
            say("walking up to the fallen tree " + run_.targetName.substr(run_.targetName.rfind('/') + 1));
            [[fallthrough]];
        }
        case 1:
            if (flatDistance(pos, *tree) < 4.f) {
                // Close to the tree the stick points straight at the goal and eases off with the
                // distance: 0.6 away gives a tilt of 0.6, and it does not go below 0.25, so the
                // last bit is still covered. Further off walkTo() finds the way.
                if (flatDistance(pos, goal_) > 0.2f) {
                    hands_.letGo("run");
                    hands_.stick(Walker::stickFor(goal_ - pos, eye_.cameraForward()) *
                                 std::clamp(flatDistance(pos, goal_), 0.25f, 1.f));
                    return;
                }
            } else if (!walkTo(goal_, 0.2f, true)) {
                return;
            }
            run_.stage = 2;
            run_.stageAt = now();
            return;
        case 2:  // face it
            // 0.12 radians is about 7 degrees, stricter than in a fight, because the step after
            // the swing goes straight at the tree.
            if (!face(*tree, 0.12f)) return;
            stand();
            run_.stage = 3;
            // stageAt lies in the future here: stage 3 does not swing before it, which leaves 0.3
            // s to come to rest.
            run_.stageAt = now() + 0.3;
            return;
        case 3:  // swing
            stand();
            if (now() < run_.stageAt || busyAnimating()) return;
            hands_.tap("attack");
            say("swinging the axe, then stepping into the tree");
            run_.stage = 4;
            run_.stageAt = now();
            return;
        case 4:  // the swing animation plays; the edge stays live a moment after it
            stand();
            // Without this wait the swing might not show yet, and the check below would take it
            // for already over.
            if (now() < run_.stageAt + 0.1) return;
            if (busyAnimating()) return;
            run_.stage = 5;
            run_.stageAt = now();
            [[fallthrough]];
        case 5:  // step into the tree while the swing is live
            // For 0.4 s the gorilla runs at the tree. If the tree bursts, the lookup of targetName
            // at the top ends the task before this stage does.
            if (now() < run_.stageAt + 0.4) {
                hands_.stick(Walker::stickFor(*tree - pos, eye_.cameraForward()));
                hands_.hold("run");
                return;
            }
            stand();
            ++run_.tries;
            // The ninth swing without effect fails the run; before that the approach is worked out
            // again from wherever the gorilla now stands.
            if (run_.tries > 8) return fail("the tree does not fall");
            run_.stage = 0;
            return;
        default:
            run_.stage = 0;
    }
}

void Bot::taskMountain() {
    // The marker is the better target; the mountain's own position serves when the marker cannot
    // be found.
    auto marker = eye_.where(kMountainMarker);
    if (!marker) marker = eye_.where(kMountain);
    if (!marker) return stand();
    if (walkTo(*marker, 0.8f, false)) stand();
}

void Bot::taskBridge() {
    // Follow the guidance to the bridge; the approach on its near bank counts.
    auto approach = eye_.where(kBridgeApproach);
    // The planks coming into view are the sign that the bridge was reached; arriving at the
    // approach alone does not end the task. Stage 99 marks it as reported.
    if (eye_.shown(kPlanks)) {
        if (run_.stage != 99) {
            run_.stage = 99;
            markObjective("the broken bridge is reached, its planks lie scattered");
        }
        stand();
        return;
    }
    if (!approach) return stand();
    if (walkTo(*approach, 0.5f, true)) stand();
}

void Bot::taskPlank() {
    // Stages 0 and 1 look for a plank and pick it up, 2 carries it to the near bank, 3 pushes it
    // onto the bridge. Whether a plank is in hand is read from the screen on each call, and the
    // stage follows that.
    GameObject* p = eye_.player();
    const Vec3 pos = p->position();
    // The Drop button is shown only with a plank in hand. survival() and taskButton() also go by
    // this value, as it was at the last call.
    run_.carrying = eye_.shown(kDropBtn);
    if (!run_.carrying) {
        if (run_.stage >= 2) {
            // The carried plank is gone: the bridge took it.
            int pieces = 0;
            // The bridge's shown pieces tell a placed plank from a dropped one. With plankPlaced
            // at 1 and two pieces shown, the plank was placed and the log says 2/4; with still one
            // piece shown it was dropped.
            for (const std::string& piece : childPaths(kBridgePieces)) pieces += eye_.shown(piece) ? 1 : 0;
            if (pieces > run_.plankPlaced) {
                run_.plankPlaced = pieces;
                markObjective("plank placed on the bridge (" + std::to_string(pieces) + "/4)");
                // The other planks lie where the gorilla can see them: it goes for the nearest one
                // and takes the hint when the task button offers it.
                run_.stage = 0;
                run_.targetName.clear();
                stand();
                return;
            }
            run_.stage = 0;  // dropped somewhere else: pick it up again
        }
        // Walk to the plank the guidance leads to: the shown plank nearest the line's end.
        const auto line = eye_.guidance();
        // Without a guidance line the nearest plank is measured from the gorilla itself.
        const Vec3 from = line.empty() ? pos : line.back();
        std::optional<Vec3> plank = nearestShown(childPaths(kPlanks), from, &run_.targetName);
        if (!plank) return stand();
        if (eye_.clickable(kPickBtn)) {
            stand();
            if (now() < nextPressAt_) return;
            hands_.tap("pick");
            say("picking up " + run_.targetName.substr(run_.targetName.rfind('/') + 1));
            // hands_.tap() does not go through pressButton(), so the pause is set here by hand. It
            // gives the pick-up time to show before another tap.
            nextPressAt_ = now() + pause();
            run_.stage = 1;
            return;
        }
        // The line is followed only when it ends within 2.5 of the chosen plank; otherwise it
        // leads to something else and the bot finds its own way.
        walkTo(*plank, 0.3f, !line.empty() && flatDistance(line.back(), *plank) < 2.5f);
        return;
    }
    // Carrying: to the bridge, then onto its near end so the bridge takes the plank.
    if (run_.stage < 2) {
        run_.stage = 2;
        say("carrying the plank to the bridge");
        newGoal();
    }
    auto approach = eye_.where(kBridgeApproach);
    auto deck = eye_.where(kBridge);
    if (!approach || !deck) return stand();
    if (run_.stage == 2) {
        if (!walkTo(*approach, 0.8f, true)) return;
        // The clock for the push starts on arrival, and the push begins on this same call.
        run_.stage = 3;
        run_.stageAt = now();
    }
    // Onto the bridge: the bank's edge stops the gorilla, the plank reaches over.
    hands_.letGo("run");
    hands_.stick(Walker::stickFor(*deck - pos, eye_.cameraForward()) * 0.7f);
    // After 4 s without the bridge taking the plank, the gorilla walks back to the approach and
    // tries again. The seventh such failure ends the run.
    if (now() > run_.stageAt + 4) {
        run_.stage = 2;
        newGoal();
        if (++run_.tries > 6) fail("the bridge does not take the plank");
    }
}

void Bot::taskFamily() {
    const auto line = eye_.guidance();
    // While there is a line its end is the goal; the family's own position is used only without
    // one. Nothing here ends the task, so the gorilla waits at the goal.
    if (!line.empty()) {
        walkTo(line.back(), 0.5f, true);
        return;
    }
    auto family = eye_.where(kFamily);
    if (!family) return stand();
    walkTo(*family, 1.5f, false);
}

// ---------------- movement ----------------

void Bot::newGoal() {
    // Forgets the current walk completely: the walker's state, the cached route and the goal. Call
    // it whenever the target changes or the gorilla may have been moved, or the next walk starts
    // with the old one's state.
    walkNoted_ = false;
    walker_.reset();
    route_.clear();
    routeAt_ = -1;
    haveGoal_ = false;
}

const std::vector<Vec3>& Bot::ownRoute(Vec3 from, Vec3 to) {
    // A route is used again for half a second as long as its goal has moved by less than 0.5,
    // though the gorilla itself moves on meanwhile. The returned reference is to route_, so it
    // holds only until the next recalculation or newGoal().
    if (routeAt_ >= 0 && now() < routeAt_ + 0.5 && flatDistance(routeGoal_, to) < 0.5f) return route_;
    routeAt_ = now();
    routeGoal_ = to;
    route_.clear();
    if (NavWorld* nav = NavWorld::current()) {
        NavMeshPath path;
        // Without a path the route stays empty, and that result is kept for the half second too.
        if (nav->CalculatePath(from, to, path)) route_ = path.corners;
    }
    return route_;
}

bool Bot::walkTo(Vec3 goal, float tolerance, bool useLine, bool mayRun) {
    GameObject* p = eye_.player();
    if (!p) return false;
    const Vec3 pos = p->position();
    // The goal is compared with that of the last call. A jump of more than 1.5 is a new walk and
    // resets the walker; a target that shifts less per call, such as a moving enemy, keeps the
    // walker's state and its sense of being stuck.
    if (!haveGoal_ || flatDistance(goal, goal_) > 1.5f) {
        if (haveGoal_) walker_.reset();
        goal_ = goal;
        haveGoal_ = true;
    }
    goal_ = goal;
    // The guidance line serves while it leads to this goal; otherwise the bot finds its own way.
    std::span<const Vec3> route;
    if (useLine) route = eye_.guidance();
    // A line that ends more than 3 from the goal leads elsewhere and is dropped.
    if (!route.empty() && flatDistance(route.back(), goal) > 3.f) route = {};
    const bool byLine = !route.empty();
    if (route.empty()) route = ownRoute(pos, goal);
    // Logged once per walk, and again when the bot changes between the line and its own way.
    if (byLine != byLine_ || !walkNoted_) {
        walkNoted_ = true;
        byLine_ = byLine;
        say(byLine ? "following the guidance line to " + describe(goal)
                   : "making its own way to " + describe(goal));
    }
    const Steering s =
        walker_.step(pos, p->forward(), eye_.cameraForward(), route, goal, tolerance, mayRun, now());
    if (trace_)
        std::fprintf(
            stderr,
            "%.2f pos %s goal %s route %zu [%s] axis %.2f %.2f run %d side %d state %s cam %s fwd %s\n",
            now(), describe(pos).c_str(), describe(goal).c_str(), route.size(),
            route.empty() ? "" : describe(route.size() > 1 ? route[1] : route[0]).c_str(), s.axis.x, s.axis.y,
            s.run, walker_.sidesteps(), std::string(eye_.animState(kPlayer)).c_str(),
            describe(eye_.cameraForward()).c_str(), describe(p->forward()).c_str());
    // Being stuck ends the whole run, not just this walk. The false result looks like "not there
    // yet" to the caller, and finished_ stops the next think.
    if (walker_.stuck()) {
        fail("cannot get from " + describe(pos) + " to " + describe(goal));
        return false;
    }
    if (s.arrived) {
        stand();
        return true;
    }
    if (s.run)
        hands_.hold("run");
    else
        hands_.letGo("run");
    hands_.stick(s.axis);
    return false;
}

// The run button stays held from one think to the next until it is let go, so a branch that stops
// walking has to come through here or release it itself.
void Bot::stand() {
    hands_.letGo("run");
    hands_.liftStick();
}

// Turns the gorilla on the spot, a little per call; true once it looks within maxAngle (radians)
// of the point. Height is left out on both directions.
bool Bot::face(Vec3 at, float maxAngle) {
    GameObject* p = eye_.player();
    if (!p) return false;
    const Vec3 d = normalize(flat(at - p->position()));
    const Vec3 f = normalize(flat(p->forward()));
    // Rounding can push the dot product of two unit vectors just past 1, where acos gives no
    // number; the clamp prevents that.
    if (std::acos(std::clamp(dot(d, f), -1.f, 1.f)) <= maxAngle) {
        hands_.liftStick();
        return true;
    }
    hands_.letGo("run");
    // A very light push, 0.12 of full tilt, to turn the gorilla while hardly moving it.
    hands_.stick(Walker::stickFor(d, eye_.cameraForward()) * 0.12f);
    return false;
}

bool Bot::attacking() const { return isAttackState(eye_.animState(kPlayer)); }

// Works by exclusion: any state other than these three counts as busy, so a newly added animation
// holds the bot back until it ends. An empty state counts as free.
bool Bot::busyAnimating() const {
    const std::string_view s = eye_.animState(kPlayer);
    return !(s.empty() || s == "Idle" || s == "Walk" || s == "Run");
}

// ---------------- looking around ----------------

GameObject* Bot::creature(Path path) {
    // A creature seen once is followed by sight even when it leaves its group (a fallen enemy is
    // taken out of it).
    auto it = std::find_if(creatures_.begin(), creatures_.end(), [&](const auto& c) {
        // Equal length and the same address mean the same text, which settles the usual case of a
        // repeated constant without reading the characters.
        return c.first.size() == path.text.size() &&
               (c.first.data() == path.text.data() || c.first == path.text);
    });
    if (it == creatures_.end()) it = creatures_.insert(creatures_.end(), {path.text, ObjRef{}});
    ObjRef& known = it->second;
    // The kept reference is used for as long as the object lives. Once it is gone or being
    // destroyed, the path is looked up again on each call, and the result is null if nothing is
    // there.
    if (GameObject* o = known.get(); o && !o->isDestroying()) return o;
    known = eye_.object(path);
    return known.get();
}

std::optional<Vec3> Bot::nearestByWay(const std::vector<Vec3>& spots) {
    GameObject* p = eye_.player();
    NavWorld* nav = NavWorld::current();
    if (!p || spots.empty()) return std::nullopt;
    std::optional<Vec3> best;
    float bestLen = 0;
    for (const Vec3& s : spots) {
        // A spot that the navigation cannot reach keeps this huge length, so it is chosen only if
        // no spot can be reached. Without any navigation the straight distance is used instead.
        float len = 1e9f;
        NavMeshPath path;
        if (nav && nav->CalculatePath(p->position(), s, path)) {
            len = 0;
            Vec3 at = p->position();
            for (const Vec3& c : path.corners) {
                // Adds up the legs: from (0, 0) by a corner at (4, 0) to (4, 3) is 4 + 3 = 7,
                // though the straight line is 5. A spot that looks near but lies behind an
                // obstacle can lose this way.
                len += flatDistance(at, c);
                at = c;
            }
            // The rest from the last corner to the spot, which is 0 when the path ends there.
            len += flatDistance(at, s);
        } else if (!nav) {
            len = flatDistance(p->position(), s);
        }
        if (!best || len < bestLen) {
            best = s;
            bestLen = len;
        }
    }
    return best;
}

// Lists the paths of a parent's children and keeps the list, because tasks ask for it on each
// think. A parent that cannot be found gives an empty list. The reference is to the kept list,
// which a later call for the same parent may rewrite.
const std::vector<std::string>& Bot::childPaths(std::string_view parent) const {
    auto it = childPaths_.find(parent);
    if (it == childPaths_.end()) it = childPaths_.emplace(std::string(parent), KeptPaths{}).first;
    KeptPaths& kept = it->second;
    const uint64_t version = eye_.engine().structureVersion(), names = ObjectName::writes();
    // The paths depend on which objects exist and on their names, so both counters must be
    // unchanged. Checking the structure alone would leave an old path in use after a renaming.
    if (kept.made && kept.version == version && kept.names == names) return kept.paths;
    kept.paths.clear();
    if (GameObject* o = eye_.object(parent))
        for (GameObject* c : o->children())
            if (!c->isDestroying()) kept.paths.push_back(it->first + "/" + c->name);
    kept.made = true;
    kept.version = version;
    kept.names = names;
    return kept.paths;
}

// Picks the nearest of the paths whose position eye_ can give; the others are skipped. If none is
// left the result is empty and *chosen is not touched.
std::optional<Vec3> Bot::nearestShown(const std::vector<std::string>& paths, Vec3 from,
                                      std::string* chosen) const {
    std::optional<Vec3> best;
    float bestD = 0;
    for (const std::string& path : paths) {
        auto at = eye_.where(path);
        if (!at) continue;
        const float d = flatDistance(*at, from);
        // On equal distance the earlier path stays, so the choice does not flip between two.
        if (!best || d < bestD) {
            best = at;
            bestD = d;
            if (chosen) *chosen = path;
        }
    }
    return best;
}

// ---------------- summary ----------------

void Bot::printSummary() {
    // Summary lines carry no time stamp and do not go through say(), but they are added to lines_
    // as well, so the kept account matches the printed one.
    auto out = [&](const std::string& s) {
        lines_.push_back(s);
        if (out_) std::fprintf(out_, "%s\n", s.c_str());
    };
    out("summary:");
    // For a run that broke off without completing, this shows the text that fail() put together.
    out(std::string("  result: ") + (completed_ ? "the game was completed" : failure_));
    out("  time: " + fmt1(now()) + " s, " + std::to_string(host_.framesRun()) + " game frames");
    std::string levels;
    for (const std::string& l : levelTimes_) levels += (levels.empty() ? "" : "; ") + l;
    out("  levels: " + (levels.empty() ? std::string("none") : levels));
    out("  deaths: " + std::to_string(deaths_) + ", revives: " + std::to_string(revives_) +
        ", restarts: " + std::to_string(restarts_));
    for (const std::string& c : deathCauses_) out("    " + c);
    std::string ads;
    for (const auto& [k, v] : adsWatched_) ads += (ads.empty() ? "" : ", ") + std::to_string(v) + " " + k;
    out("  ads watched: " + (ads.empty() ? std::string("none") : ads));
    out("  analytics events: " + std::to_string(eventsSeen_));
    if (out_) std::fflush(out_);
}

}  // namespace canopy::autoplay
