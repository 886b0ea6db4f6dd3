// The soak driver: random controls, random panel buttons and random steering across every scene for
// a stretch of game time, checking after every frame that the game still holds together. So that a
// long soak covers every level and not only the first one, the soak plays as a player who has
// unlocked every level: each time the menu comes up the store has all levels open, and after a
// while in the menu the soak takes the level select (Continue, the least-played level, Play) as a
// player would, through the same buttons. It ends with the time it covered in each place.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ads/ads_manager.hpp"
#include "app/cli.hpp"
#include "app/game_host.hpp"
#include "app/replay.hpp"
#include "level/game_manager.hpp"
#include "objectives/objectives_manager.hpp"
#include "platform/engine.hpp"
#include "platform/sdk/sdk_services.hpp"
#include "platform/store/settings_store.hpp"
#include "services/constants.hpp"
#include "services/sound_manger.hpp"

namespace canopy {

namespace {

// Under AddressSanitizer freed memory waits in a quarantine of a few hundred megabytes, so the
// resident size grows for a long while without a leak; those builds leave the memory check to the
// release run (and to LeakSanitizer at exit).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryCheck = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryCheck = false;
#else
constexpr bool kMemoryCheck = true;
#endif
#else
constexpr bool kMemoryCheck = true;
#endif

long residentKb() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

bool menuLive() {
    const TypeInfo* t = Registry::get().find("MenuManager");
    return t && engine().findObjectOfType(t);
}

const char* kControls[] = {"run", "attack", "drumming", "action", "pick", "drop", "stick"};

// What the class-wide instances must say in each scene. Returns an empty string when all is well.
std::string checkInstances(Engine& e, uint64_t framesInScene) {
    const Scene* sc = e.activeScene();
    int idx = sc ? sc->buildIndex : -1;
    auto check = [&](bool resolves, bool expected, const char* what) -> std::string {
        if (resolves == expected) return {};
        return std::string(what) + (expected ? " is absent" : " still resolves") + " in scene " +
               std::to_string(idx);
    };
    if (framesInScene < 2) return {};
    std::string r;
    if (r.empty()) r = check(bool(GameManager::instance), idx == 2, "GameManager.instance");
    if (r.empty()) r = check(bool(ObjectivesManager::Instance), idx == 2, "ObjectivesManager.Instance");
    if (r.empty()) r = check(menuLive(), idx == 1, "MenuManager.instance");
    if (r.empty()) r = check(soundManger::Instance() != nullptr, true, "soundManger.Instance");
    if (r.empty()) r = check(AdsManager::Instance() != nullptr, true, "AdsManager.Instance");
    return r;
}

constexpr int kLevels = 4;     // the levels of the level select
constexpr int kMenuScene = 1;  // build indices, as the instance checks above use them
constexpr int kGameplayScene = 2;

// Game time covered per place, and the full-screen ads shown.
struct Coverage {
    double splash = 0, menu = 0, other = 0, background = 0;
    double level[kLevels] = {};
    uint64_t levelRuns[kLevels] = {};
    std::map<std::string, uint64_t> adShows;

    int leastPlayedLevel() const {
        int best = 0;
        for (int i = 1; i < kLevels; ++i)
            if (level[i] < level[best]) best = i;
        return best;
    }
    void print(double total) const {
        auto pct = [&](double t) { return total > 0 ? 100 * t / total : 0; };
        std::printf("soak: covered: splash %.0f s, menu %.0f s (%.0f%%)", splash, menu, pct(menu));
        for (int i = 0; i < kLevels; ++i)
            std::printf(", level %d %.0f s in %llu runs (%.0f%%)", i, level[i],
                        (unsigned long long)levelRuns[i], pct(level[i]));
        std::printf(", ads on screen %.0f s", background);
        if (other > 0) std::printf(", elsewhere %.0f s", other);
        std::printf("\n");
        std::printf("soak: full-screen ads shown:");
        if (adShows.empty()) std::printf(" none");
        for (auto& [format, n] : adShows) std::printf(" %s %llu", format.c_str(), (unsigned long long)n);
        std::printf("\n");
    }
};

// Every level open in the store, as for a player who has played them all. Done when the menu comes
// up, before its set-up reads the store; a New Game pressed at random locks them again until the
// next menu.
// (A replay of the soak carries these writes.)
void unlockEveryLevel(SettingsStore& store) {
    for (int i = 1; i < kLevels; ++i)
        if (store.getInt(Constants::key("levelStatus", i), 0) != 1) {
            store.setInt(Constants::key("levelStatus", i), 1);
            if (auto* r = replay::Recorder::current()) r->storeInt(Constants::key("levelStatus", i), 1);
        }
}

// The active, interactable button `name` whose parent is `parent`.
Button* namedButton(Engine& e, std::string_view parent, std::string_view name) {
    for (Button* b : e.findObjectsOfType<Button>()) {
        GameObject& g = b->gameObject();
        if (b->interactable && g.name == name && g.parent() && g.parent()->name == parent) return b;
    }
    return nullptr;
}

// One step of the level select towards `level`: open it, pick the level, play.
enum class Pick { None, Step, Play };
// None when none of its buttons is up (another panel or popup is open). After Play the loading
// screen covers the menu: the caller presses nothing more there.
Pick levelSelectStep(Engine& e, int level) {
    const bool chosen = e.store().getInt("currentLevel", 0) == level;
    if (Button* b = namedButton(e, "LevelPanel", "Level" + std::to_string(level)); b && !chosen)
        return b->press() ? Pick::Step : Pick::None;
    if (Button* b = namedButton(e, "LevelPanel", "PlayBtn"); b && chosen)
        return b->press() ? Pick::Play : Pick::None;
    if (Button* b = namedButton(e, "ContinuePanel", "ContinueBtn"))
        return b->press() ? Pick::Step : Pick::None;
    return Pick::None;
}

std::optional<sdk::AdFormat> fullScreenAd() {
    SdkServices* s = SdkServices::current();
    return s ? s->ads.showing() : std::nullopt;
}

}  // namespace

int runSoak(const CliOptions& o) {
    GameHost host(hostOptionsFor(o, HostUse::Bot, false));
    Engine& e = host.engine();
    std::mt19937 rng(o.seed);
    std::string err;
    if (host.contentFailed()) return 1;
    if (!e.loadSceneNow(0, &err)) {
        std::fprintf(stderr, "soak: cannot load the first scene: %s\n", err.c_str());
        return host.finish(1);
    }
    const double dt = GameHost::kFixedStep;
    const uint64_t total = static_cast<uint64_t>(o.duration / dt);
    long baseKb = 0;
    // A game longer than an hour must end within kHourSlackKb of its resident size after the first
    // hour of game time: what the game keeps for queries and caches is bounded, so memory is flat.
    constexpr uint64_t kHourFrames = 60 * 60 * 60;
    constexpr long kHourSlackKb = 2 * 1024;
    long hourKb = 0;
    uint64_t actions = 0, clicks = 0, scenes = 0, quits = 0, framesInScene = 0, picks = 0;
    int lastScene = -2, lastSceneId = -1, playingLevel = -1;
    Coverage cov;
    std::optional<sdk::AdFormat> adUp;
    // Two moods, chosen each time the menu comes up. Restless: random presses everywhere (New Game,
    // the exit popup, pause and home come up within seconds). Playing: in the menu only the level
    // select towards the least-played level, in the level the controls and the stick, panel
    // buttons now and then but never pause, for a stretch of 20 to 90 s; then restless again.
    bool playing = false, launched = false;
    double menuSince = 0, nextPick = 0, lastPick = 0, playUntil = 0;
    std::printf("soak: seed %u, %.0f s of game time\n", o.seed, o.duration);
    for (uint64_t f = 0; f < total; ++f) {
        const double now = host.hostTime();
        if (playing && lastScene == kMenuScene && !host.inBackground() && now >= menuSince &&
            now >= nextPick) {
            nextPick = now + 0.3;
            const Pick p = launched ? Pick::None : levelSelectStep(e, cov.leastPlayedLevel());
            if (p != Pick::None) {
                ++picks;
                lastPick = now;
                launched = p == Pick::Play;
            } else if (now - std::max(lastPick, menuSince) > (launched ? 10 : 3)) {
                // A panel the level select does not know, or a load that never came: restless again.
                playing = launched = false;
            }
        }
        if (playing && lastScene == kGameplayScene && now >= playUntil) playing = false;
        const bool pressPanels = !(playing && lastScene == kMenuScene);
        // Act now and then, as a restless player would.
        if (rng() % 6 == 0) {
            ++actions;
            unsigned kind = rng() % 4;
            // In a level most of the restlessness goes to the controls: pressing panel buttons at
            // the menu's rate would pause and leave every level within seconds.
            if (kind >= 2 && (lastScene == kGameplayScene ? rng() % 8 != 0 : !pressPanels)) kind = 1;
            switch (kind) {
                case 0: {
                    std::uniform_real_distribution<float> d(-1, 1);
                    e.input.axis = {d(rng), d(rng), 0};
                    break;
                }
                case 1: {
                    const char* c = kControls[rng() % std::size(kControls)];
                    if (e.input.isHeld(c))
                        e.input.release(c);
                    else
                        e.input.press(c);
                    break;
                }
                default: {
                    std::vector<Button*> live;
                    for (Component* c : e.allComponents())
                        if (auto* b = dynamic_cast<Button*>(c);
                            b && b->interactable && b->isActiveAndEnabled() &&
                            !(playing && b->gameObject().name == "PauseBtn"))
                            live.push_back(b);
                    if (!live.empty()) {
                        live[rng() % live.size()]->press();
                        ++clicks;
                    }
                }
            }
        }
        try {
            host.step(dt);
        } catch (const std::exception& ex) {
            std::printf("soak: FAIL an exception escaped at frame %llu: %s\n", (unsigned long long)f,
                        ex.what());
            return host.finish(1);
        }
        if (host.contentFailed()) {
            std::printf("soak: FAIL the game's content is broken (see above)\n");
            return 1;
        }
        int idx = e.activeScene() ? e.activeScene()->buildIndex : -1;
        int sceneId = e.activeScene() ? e.activeScene()->id : -1;
        if (sceneId != lastSceneId) {  // a reload of the same scene counts too (the next level, retry)
            lastScene = idx;
            lastSceneId = sceneId;
            framesInScene = 0;
            ++scenes;
            playingLevel = -1;
            std::string what = e.activeScene() ? e.activeScene()->name : "none";
            if (idx == kGameplayScene) {
                playingLevel = e.store().getInt("currentLevel", 0);
                what += " level " + std::to_string(playingLevel);
                if (playingLevel >= 0 && playingLevel < kLevels) ++cov.levelRuns[playingLevel];
                // A level reloaded while playing (restart, next level) keeps the stretch going.
                if (playing && playUntil <= host.hostTime())
                    playUntil = host.hostTime() + std::uniform_real_distribution<double>(20, 90)(rng);
            } else if (idx == kMenuScene) {
                unlockEveryLevel(e.store());
                playing = rng() % 2 == 0;
                launched = false;
                playUntil = 0;
                menuSince = host.hostTime() + std::uniform_real_distribution<double>(0.5, 3)(rng);
            }
            if (playing) what += " (playing)";
            std::printf("soak: %.1f s: scene %s\n", host.hostTime(), what.c_str());
        }
        ++framesInScene;
        if (auto ad = fullScreenAd(); ad != adUp) {
            adUp = ad;
            if (ad) ++cov.adShows[std::string(sdk::formatName(*ad))];
        }
        if (host.inBackground())
            cov.background += dt;
        else if (idx == 0)
            cov.splash += dt;
        else if (idx == kMenuScene)
            cov.menu += dt;
        else if (idx == kGameplayScene && playingLevel >= 0 && playingLevel < kLevels)
            cov.level[playingLevel] += dt;
        else
            cov.other += dt;
        if (e.services.app.quitRequested) {
            // The player asked to quit; a new session starts at the menu.
            ++quits;
            e.services.app.quitRequested = false;
            e.loadScene(1);
            if (auto* r = replay::Recorder::current()) r->load(1);
        }
        if (std::string bad = checkInstances(e, framesInScene); !bad.empty()) {
            std::printf("soak: FAIL at %.1f s: %s\n", host.hostTime(), bad.c_str());
            return host.finish(1);
        }
        if (kMemoryCheck && f == 60 * 60) baseKb = residentKb();
        if (kMemoryCheck && f == kHourFrames) hourKb = residentKb();
        if (baseKb && f % 600 == 0 && residentKb() > baseKb + 64 * 1024) {
            std::printf("soak: FAIL memory grew from %ld kB to %ld kB\n", baseKb, residentKb());
            return host.finish(1);
        }
    }
    cov.print(o.duration);
    if (hourKb) {
        const long endKb = residentKb();
        std::printf("soak: %ld kB resident after the first hour, %ld kB at the end (%+ld kB)\n", hourKb,
                    endKb, endKb - hourKb);
        if (endKb > hourKb + kHourSlackKb) {
            std::printf("soak: FAIL memory grew by more than %ld kB after the first hour\n", kHourSlackKb);
            return host.finish(1);
        }
    }
    // Ten minutes are enough for every level to come up; fewer leave it to chance.
    if (o.duration >= 600)
        for (int i = 0; i < kLevels; ++i)
            if (cov.level[i] <= 0) {
                std::printf(
                    "soak: FAIL level %d was never played in %.0f s (the level select did not get there)\n",
                    i, o.duration);
                return host.finish(1);
            }
    std::printf(
        "soak: ok: %llu frames, %llu actions, %llu button presses, %llu level-select presses, %llu scene "
        "changes, %llu quits, %ld kB resident\n",
        (unsigned long long)total, (unsigned long long)actions, (unsigned long long)clicks,
        (unsigned long long)picks, (unsigned long long)scenes, (unsigned long long)quits, residentKb());
    return host.finish(0);
}

namespace {
[[maybe_unused]] const bool registered = (registerMode("soak", &runSoak), true);
}

}  // namespace canopy
