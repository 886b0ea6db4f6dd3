// Rewards reported from many SDK threads at once while the main thread runs frames and the level
// changes under them. Build with -DCANOPY_SANITIZE=thread and run with TSAN_OPTIONS=halt_on_error=1:
// the queue, the pending reward and the hop arguments are the only state the threads share with the
// main thread, and every payout (store writes, scene objects, popups) happens in a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "ads_world.hpp"
#include "level/game_manager.hpp"
#include "objectives/objectives_manager.hpp"

using namespace canopy;
using canopy::adstest::AdsWorld;

namespace {

// A level as the reward dispatch sees it: GameManager and ObjectivesManager with a player whose
// animator records every "isLive" trigger a revive fires.
struct Level {
    GameObject* root = nullptr;
    Ref<Animator> player;
};

Level makeLevel(Engine& e, int n) {
    Level l;
    l.root = &e.createObject("Level" + std::to_string(n));
    l.root->addComponent<GameManager>();
    ObjectivesManager& om = l.root->addComponent<ObjectivesManager>();
    GameObject& player = e.createObject("Player", l.root);
    l.player = &player.addComponent<Animator>();
    om.currentPlayer = &player;
    return l;
}

std::size_t revivesOf(const Level& l) {
    Animator* a = l.player.get();
    if (!a) return 0;
    return static_cast<std::size_t>(std::count(a->triggers().begin(), a->triggers().end(), "isLive"));
}

}  // namespace

TEST(AdsStress, RewardsFromEightSdkThreadsArePaidOnceOnTheMainThread) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 1500;  // 12,000 reports
    constexpr int kBatch = 50;        // reports between two frames the thread waits for

    AdsWorld w;
    w.dispatcher();
    w.popups();
    w.store.setString("unlockKey", "stressPaid");
    const std::string kSkipped = "RewardedAd \"revive\": no GameManager, nothing paid";

    std::atomic<bool> go{false};
    std::atomic<int> finished{0};
    std::atomic<unsigned long long> frames{0};
    std::atomic<int> unlocks{0}, revives{0}, failures{0};

    auto sdkThread = [&](int t) {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kPerThread; ++i) {
            switch ((i + t) % 8) {
                case 0:
                case 1:
                case 2:
                    unlocks.fetch_add(1);  // counted before it is reported
                    MainThreadHandleWork::GiveReward("unlockSkin", i);
                    break;
                case 3:
                case 4:
                    // The earned-reward handler pays the pending reward, which every thread sets to
                    // the same type here.
                    unlocks.fetch_add(1);
                    AdsManager::setPendingReward("unlockSkin", i);
                    AdsManager::OnRewardedAdEarnedRewardEvent(sdk::Reward{"Reward", 1});
                    break;
                case 5:
                case 6:
                    revives.fetch_add(1);
                    MainThreadHandleWork::GiveReward("revive", i);
                    break;
                default:
                    failures.fetch_add(1);
                    MainThreadHandleWork::RewardedShowFailed("cash", i, (i & 1) != 0);
                    break;
            }
            if (i % kBatch == kBatch - 1) {
                const auto seen = frames.load();
                while (frames.load() == seen) std::this_thread::yield();
            }
        }
        finished.fetch_add(1);
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(sdkThread, t);

    Level level = makeLevel(*w.engine, 0);
    std::size_t paidRevives = 0;
    int levels = 1, changes = 0;
    go.store(true);
    // Frames run while the reports come in; every third frame the level is left, and every other
    // time a new one is made, so rewards arrive for levels that are gone and while none exists.
    while (finished.load() < kThreads) {
        w.step();
        frames.fetch_add(1);
        // Reading the store each frame: a payout off the main thread would race with this.
        EXPECT_LE(w.store.getInt("stressPaid", 0), unlocks.load());
        if (frames.load() % 3 == 0) {
            if (level.root) {
                paidRevives += revivesOf(level);
                w.engine->destroy(level.root);
                level = {};
            } else {
                level = makeLevel(*w.engine, levels++);
            }
            ++changes;
        }
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < 4; ++i) w.step();  // the last reports reach their frame
    paidRevives += revivesOf(level);

    ASSERT_EQ(unlocks.load() + revives.load() + failures.load(), kThreads * kPerThread);
    EXPECT_GE(changes, 10) << "the level changed while rewards were in flight";
    EXPECT_EQ(MainThreadDispatcher::instance->Pending(), 0u);
    // Every reward paid exactly once: none lost, none twice.
    EXPECT_EQ(w.store.getInt("stressPaid", 0), unlocks.load());
    // Every revive either reached the level live in its frame or was skipped for want of one.
    EXPECT_EQ(paidRevives + w.logCount(kSkipped), static_cast<std::size_t>(revives.load()));
    EXPECT_GT(paidRevives, 0u);
    EXPECT_GT(w.logCount(kSkipped), 0u);
    EXPECT_EQ(w.engine->time().timeScale, 1.f);
}

TEST(AdsStress, RewardsQueuedForALevelThatIsLeftAreNotPaidToIt) {
    AdsWorld w;
    w.dispatcher();
    Level level = makeLevel(*w.engine, 0);
    w.step();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 100; ++i) MainThreadHandleWork::GiveReward("revive", i);
        });
    for (auto& t : threads) t.join();
    // The level goes before the dispatcher's next frame: its 800 revives find no GameManager.
    w.engine->destroy(level.root);
    EXPECT_FALSE(level.player);
    w.step();
    w.step();
    EXPECT_EQ(w.logCount("RewardedAd \"revive\": no GameManager, nothing paid"), 800u);
    // A level made afterwards starts clean.
    Level next = makeLevel(*w.engine, 1);
    w.run(0.5);
    EXPECT_EQ(revivesOf(next), 0u);
}
