#pragma once
// The autoplay bot: plays a fresh install from the splash screen to the game's completion with
// what a player has (see eye.hpp), and writes a readable account of the run as it goes.
//
// Per frame the driver calls think() before the game frame (look, then act) and notice() after it
// (scene changes, analytics events, ads on screen). The bot is a set of reactions in priority
// order: popups and panels first, then the wake-up and the tutorial's steps, then the task button,
// then the current task (eat, drink, fight, fell a tree, reach the mountain, go to the bridge, carry
// the planks, find the family), guided by the guidance line while it is drawn and by its own route
// over the ground otherwise. With `die` it also lets the gorilla die once per level run, each time
// of a different cause, and revives or restarts:
//   level 0        the deep lake west of the clearing (the level's death zone), revived;
//   level 1, run 1 thirst (both offers declined), the failed panel's Restart;
//   level 1, run 2 hunger (it drinks when the drinking place shows, so hunger comes first), revived;
//   level 2        the river's shallow stretch, revived at the bank;
//   level 3        the tiger (standing by it without fighting back), revived, then the fight.
// The bot's own choices (the age it gives, its pauses between presses) come from the seed, so one
// seed gives one account. CANOPY_AUTOPLAY_TRACE=1 writes its steering, frame by frame, to stderr.
#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/autoplay/eye.hpp"
#include "app/autoplay/walker.hpp"

namespace canopy {
class GameHost;
}

namespace canopy::autoplay {

// The bot looks and acts every this many frames (about a player's reaction time at 60 frames a
// second); between its turns the stick and the controls it holds stay as it left them.
inline constexpr int kThinkEvery = 3;

struct Options {
    unsigned seed = 1;
    bool die = false;
    double maxGameTime = 3600;  // seconds of host time for the whole run
    double maxQuietTime = 300;  // seconds without progress before the run counts as stuck
};

class Bot {
  public:
    Bot(GameHost& host, Options options, std::FILE* out);

    void think();
    void notice();

    bool finished() const { return finished_; }
    bool completed() const { return completed_; }
    // Why the run ended without completing the game ("" while it goes on or when completed).
    const std::string& failure() const { return failure_; }
    void printSummary();

    // The account so far (also written to `out` as it grows).
    const std::vector<std::string>& account() const { return lines_; }

  private:
    // What the gorilla is doing towards the current task.
    enum class Task {
        None,
        Eat,
        Drink,
        Barbarian,
        Trees,
        Mountain,
        Bridge,
        Plank,
        Tiger,
        Family,
    };
    // A death the --die run arranges in this level run.
    enum class Death { None, DeathZone, Thirst, Hunger, River, Enemy };

    struct LevelRun {
        int level = -1;
        int attempt = 0;  // 0 for the first run of this level in this game
        double startedAt = 0;
        std::string taskText;
        Task task = Task::None;
        int stage = 0;
        double stageAt = 0;
        double waitUntil = 0;
        int tries = 0;
        Death death = Death::None;
        bool died = false;       // the arranged death has begun (the gorilla is on its way to it)
        bool deathDone = false;  // the arranged death has happened (and was revived or not)
        bool tutorialDone = false;
        int handSeen = -1;
        double handActedAt = -1;
        bool taskButtonPressed = false;
        bool treeDown = false;
        bool complete = false;
        bool drank = false;
        std::string lastCause;
        int plankPlaced = 0;
        bool carrying = false;
        std::string targetName;  // the object the task is about (a plank, a tree)
        struct Resume {
            Task task;
            std::string text;
        };
        std::optional<Resume> resume;  // the task to go back to after eating or drinking
        Vec3 spot;                     // the spot of the place the bot walks to
        bool haveSpot = false;
    };

    // ---------------- account ----------------
    void say(const std::string& text);
    double now() const;
    void progress() { lastProgress_ = now(); }
    void fail(const std::string& why);

    // ---------------- scenes ----------------
    void splash();
    void menu();
    void gameplay();
    void startLevelRun();

    // ---------------- gameplay parts; each returns true when it acted this frame ----------------
    bool panels();
    void watchWorld();
    bool wakeUpAndTutorial();
    bool arrangedDeath();
    bool survival();
    void endSideTask();
    bool taskButton();
    void doTask();

    void taskEatOrDrink(bool eat);
    void taskFight(Path enemyPath, float reach);
    void taskTrees();
    void taskMountain();
    void taskBridge();
    void taskPlank();
    void taskFamily();

    // Movement: walks to `goal` along the guidance line while it is drawn and `useLine` holds,
    // along its own route over the ground otherwise. True once within `tolerance`.
    bool walkTo(Vec3 goal, float tolerance, bool useLine, bool mayRun = true);
    void stand();
    bool face(Vec3 at, float maxAngle);                     // turns with small stick moves; true when facing
    bool attacking() const;                                 // the player's attack animation is playing
    bool busyAnimating() const;                             // a mode animation plays (no movement possible)
    const std::vector<Vec3>& ownRoute(Vec3 from, Vec3 to);  // kept a moment: see route_
    void newGoal();

    bool pressButton(PathRef path, std::string_view what);
    bool leave(PathRef path, std::string_view what);
    double pause();  // a person's pause before the next press
    Task taskFor(const std::string& text) const;
    std::optional<Vec3> nearestShown(const std::vector<std::string>& paths, Vec3 from,
                                     std::string* chosen = nullptr) const;
    // The paths of the children of `parent` that are not going, kept while the structure and the
    // names stand.
    const std::vector<std::string>& childPaths(std::string_view parent) const;
    GameObject* creature(Path path);
    // The spot with the shortest way there over the ground.
    std::optional<Vec3> nearestByWay(const std::vector<Vec3>& spots);
    void markObjective(const std::string& what);
    void levelCompleted(const std::string& message);

    GameHost& host_;
    Options opts_;
    std::FILE* out_;
    Eye eye_;
    Hands hands_;
    Walker walker_;
    std::vector<std::string> lines_;
    std::mt19937 rng_;  // the bot's own choices: reaction pauses, the age it gives
    bool trace_;        // CANOPY_AUTOPLAY_TRACE was set at the start
    // What the bot noticed in this level run; each is said once.
    struct Noticed {
        bool barbarianFell = false, tigerFell = false, familyInView = false;
        std::array<bool, 3> treeStood{};  // seen standing, so its going is a tree bursting
        std::array<bool, 3> treeBurst{};
        std::array<bool, 3> warningUp{};  // the river, lake and trees warnings
    };
    Noticed noticed_;
    bool dead_ = false;
    std::vector<std::pair<std::string_view, ObjRef>> creatures_;  // by the path first seen at
    struct KeptPaths {
        bool made = false;
        uint64_t version = 0, names = 0;
        std::vector<std::string> paths;
    };
    mutable std::map<std::string, KeptPaths, std::less<>> childPaths_;

    bool finished_ = false;
    bool completed_ = false;
    std::string failure_;
    double lastProgress_ = 0;
    double nextPressAt_ = 0;  // a short pause between presses, as a person's
    std::string scene_;
    int sceneLoad_ = -2;
    std::size_t eventsSeen_ = 0;
    std::optional<std::string> ad_;

    // Menu and level flow.
    int nextLevel_ = 0;
    bool splashAnswered_ = false;
    bool leaving_ = false;  // a scene-leaving button was pressed
    bool gameComplete_ = false;
    int menuStage_ = 0;
    int menuTry_ = -1;     // the level looked at in the level selection
    int chosenLevel_ = 0;  // the level the menu started
    std::map<int, int> attempts_;
    LevelRun run_;
    bool inLevel_ = false;

    // Route memory.
    std::vector<Vec3> route_;
    Vec3 routeGoal_;
    double routeAt_ = -1;
    Vec3 goal_;
    bool haveGoal_ = false;
    bool walkNoted_ = false;  // the account says how the bot finds its way to this goal
    bool byLine_ = false;

    // Summary figures.
    std::map<std::string, int> adsWatched_;
    int deaths_ = 0, revives_ = 0, restarts_ = 0;
    std::vector<std::string> levelTimes_;
    std::vector<std::string> deathCauses_;
};

}  // namespace canopy::autoplay
