// The soak driver: random controls, random panel buttons and random steering across every scene for
// a stretch of game time, checking after every frame that the game still holds together.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ads/ads_manager.hpp"
#include "app/cli.hpp"
#include "app/game_host.hpp"
#include "level/game_manager.hpp"
#include "objectives/objectives_manager.hpp"
#include "platform/engine.hpp"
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

}  // namespace

int runSoak(const CliOptions& o) {
    HostOptions ho;
    ho.dataDir = o.dataDir;
    ho.temporaryStore = o.dataDir.empty();
    ho.seed = o.seed;
    ho.devBuild = o.dev;
    GameHost host(ho);
    Engine& e = host.engine();
    std::mt19937 rng(o.seed);
    std::string err;
    if (!e.loadSceneNow(0, &err)) {
        std::fprintf(stderr, "soak: cannot load the first scene: %s\n", err.c_str());
        return 1;
    }
    const double dt = 1.0 / 60;
    const uint64_t total = static_cast<uint64_t>(o.duration / dt);
    long baseKb = 0;
    uint64_t actions = 0, clicks = 0, scenes = 0, quits = 0, framesInScene = 0;
    int lastScene = -2;
    std::printf("soak: seed %u, %.0f s of game time\n", o.seed, o.duration);
    for (uint64_t f = 0; f < total; ++f) {
        // Act now and then, as a restless player would.
        if (rng() % 6 == 0) {
            ++actions;
            switch (rng() % 4) {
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
                            b && b->interactable && b->isActiveAndEnabled())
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
            return 1;
        }
        int idx = e.activeScene() ? e.activeScene()->buildIndex : -1;
        if (idx != lastScene) {
            lastScene = idx;
            framesInScene = 0;
            ++scenes;
            std::printf("soak: %.1f s: scene %s\n", host.hostTime(),
                        e.activeScene() ? e.activeScene()->name.c_str() : "none");
        }
        ++framesInScene;
        if (e.services.app.quitRequested) {
            // The player asked to quit; a new session starts at the menu.
            ++quits;
            e.services.app.quitRequested = false;
            e.loadScene(1);
        }
        if (std::string bad = checkInstances(e, framesInScene); !bad.empty()) {
            std::printf("soak: FAIL at %.1f s: %s\n", host.hostTime(), bad.c_str());
            return 1;
        }
        if (kMemoryCheck && f == 60 * 60) baseKb = residentKb();
        if (baseKb && f % 600 == 0 && residentKb() > baseKb + 64 * 1024) {
            std::printf("soak: FAIL memory grew from %ld kB to %ld kB\n", baseKb, residentKb());
            return 1;
        }
    }
    std::printf(
        "soak: ok: %llu frames, %llu actions, %llu button presses, %llu scene changes, %llu quits, %ld kB "
        "resident\n",
        (unsigned long long)total, (unsigned long long)actions, (unsigned long long)clicks,
        (unsigned long long)scenes, (unsigned long long)quits, residentKb());
    return 0;
}

namespace {
[[maybe_unused]] const bool registered = (registerMode("soak", &runSoak), true);
}

}  // namespace canopy
