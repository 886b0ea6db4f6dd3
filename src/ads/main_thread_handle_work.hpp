#pragma once
// The main-thread hops of the advertising reports. Each class-wide hop may be called from any thread
// (an SDK thread, usually): it queues a routine on the main-thread dispatcher and returns at once.
// At the dispatcher's next frame update the routine starts a timed sequence on this component that
// does the hop's work in its first step, waits one frame and ends.
//
// Every queued routine carries its own copy of its arguments, so hops queued close together never
// overwrite each other. A hop that finds no dispatcher, or whose routine finds no MainThreadHandleWork,
// is logged and dropped. The component and the dispatcher live in the splash scene for the whole
// process.
#include <mutex>
#include <string>

#include "platform/engine.hpp"

namespace canopy {

class MainThreadHandleWork : public Component {
  public:
    // Set when the component is created; never cleared by the game.
    static Ref<MainThreadHandleWork> instance;

    // The arguments handed to the last reward or failure hop (diagnostics; the routines use their
    // own copies). Any thread.
    struct HopArguments {
        std::string rewardType;
        int reward = 0;
        bool UserClosedAd = false;
    };
    static HopArguments lastHop();

    // --- hops (any thread) ---
    static void GiveReward(std::string _rewardType, int _reward);
    static void RewardedShowFailed(std::string _rewardType, int _reward, bool _userClosedAd);
    static void RequestAndLoadAdmobRewardedAd();
    static void RequestAndLoadRewardedInterstitialAd();
    static void RequestAdmobInterstitial();

    // --- the timed sequences (main thread) ---
    Sequence RewardOnMain(std::string rewardType, int reward);
    Sequence RewardedShowFailOnMain(std::string rewardType, int reward, bool userClosedAd);
    Sequence RewardedLoadMain();
    Sequence RewardedInterstitialLoadMain();
    Sequence interstitialAdLoanMain();

    void awake() override;
    // The two argument-carrying hops as operations (registered as "GiveReward" and
    // "RewardedShowFailed").
    void giveReward(std::string _rewardType, int _reward);
    void rewardedShowFailed(std::string _rewardType, int _reward, bool _userClosedAd);
    static void reflect(TypeBuilder<MainThreadHandleWork>& t);

  private:
    enum class Hop { Reward, Failed, RewardedLoad, RewardedInterstitialLoad, InterstitialLoad };
    static void queue(Hop hop, std::string rewardType, int reward, bool userClosedAd);

    static std::mutex hopLock_;
    static std::string rewardType;  // guarded by hopLock_
    static int reward;              // guarded by hopLock_
    static bool UserClosedAd;       // guarded by hopLock_
};

}  // namespace canopy
