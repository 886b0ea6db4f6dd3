/*
 * Carries ad reports from whatever thread they arrive on to the main thread, where the game may be
 * touched. Each public request becomes a queued closure with its own copy of the arguments; when
 * the dispatcher runs it, the closure finds the live component and starts a short sequence on it.
 * Those sequences either tell the game about a reward or failed showing, or ask the ads manager
 * for a new load. A hop needs both a dispatcher when it is queued and a live component when it
 * runs; without either it is logged and dropped.
 */
#include "ads/main_thread_handle_work.hpp"

#include "ads/ads_manager.hpp"
#include "platform/sdk/main_thread_dispatcher.hpp"
#include "platform/sdk/sdk_services.hpp"
#include "services/constants.hpp"

namespace canopy {

Ref<MainThreadHandleWork> MainThreadHandleWork::instance;
// Guards the three values below, which hops may write from any thread while lastHop reads them.
std::mutex MainThreadHandleWork::hopLock_;
std::string MainThreadHandleWork::rewardType;
int MainThreadHandleWork::reward = 0;
bool MainThreadHandleWork::UserClosedAd = false;

namespace {
// Indexed by the numeric value of Hop, so the names must keep the order of its enumerators and
// grow with it. The index is not checked.
const char* hopName(int hop) {
    static const char* names[] = {"GiveReward", "RewardedShowFailed", "RequestAndLoadAdmobRewardedAd",
                                  "RequestAndLoadRewardedInterstitialAd", "RequestAdmobInterstitial"};
    return names[hop];
}
}  // namespace

// Returns copies made under the lock, so type and amount belong to the same hop. The flag comes
// from the last failure: a reward hop after a failure with true still reads true here.
MainThreadHandleWork::HopArguments MainThreadHandleWork::lastHop() {
    std::lock_guard lock(hopLock_);
    return {rewardType, reward, UserClosedAd};
}

void MainThreadHandleWork::awake() {
    instance = this;
    // The component must outlive scene changes, since a hop that finds no instance is dropped.
    engine().dontDestroyOnLoad(&gameObject());
}

void MainThreadHandleWork::queue(Hop hop, std::string type, int amount, bool userClosedAd) {
    // Load hops carry no reward, so they leave the record of the last one as it was.
    if (hop == Hop::Reward || hop == Hop::Failed) {
        std::lock_guard lock(hopLock_);
        // Copied, not moved, because the closure below still needs the string.
        rewardType = type;
        reward = amount;
        if (hop == Hop::Failed) UserClosedAd = userClosedAd;
    }
    // The routine carries its own copy of the arguments.
    bool queued = MainThreadDispatcher::Enqueue([hop, type = std::move(type), amount, userClosedAd] {
        // Looked up when the closure runs, not when it is queued, so a component destroyed in
        // between is noticed here and not used.
        MainThreadHandleWork* w = instance.get();
        if (!w) {
            engine().services.log.error(std::string("MainThreadHandleWork: no instance; the ") +
                                        hopName(static_cast<int>(hop)) + " hop is dropped");
            return;
        }
        switch (hop) {
            case Hop::Reward:
                w->startSequence(w->RewardOnMain(type, amount));
                break;
            case Hop::Failed:
                w->startSequence(w->RewardedShowFailOnMain(type, amount, userClosedAd));
                break;
            case Hop::RewardedLoad:
                w->startSequence(w->RewardedLoadMain());
                break;
            case Hop::RewardedInterstitialLoad:
                w->startSequence(w->RewardedInterstitialLoadMain());
                break;
            case Hop::InterstitialLoad:
                w->startSequence(w->interstitialAdLoanMain());
                break;
        }
    });
    if (!queued) {
        // The caller may be on an SDK thread, so the line is posted instead of written to the
        // engine log directly. Without running SDK services the hop is lost silently.
        if (SdkServices* s = SdkServices::current())
            s->postLog(std::string("MainThreadHandleWork: no main-thread dispatcher; the ") +
                           hopName(static_cast<int>(hop)) + " hop is dropped",
                       true);
    }
}

void MainThreadHandleWork::GiveReward(std::string _rewardType, int _reward) {
    queue(Hop::Reward, std::move(_rewardType), _reward, false);
}

void MainThreadHandleWork::RewardedShowFailed(std::string _rewardType, int _reward, bool _userClosedAd) {
    queue(Hop::Failed, std::move(_rewardType), _reward, _userClosedAd);
}

void MainThreadHandleWork::RequestAndLoadAdmobRewardedAd() { queue(Hop::RewardedLoad, {}, 0, false); }

void MainThreadHandleWork::RequestAndLoadRewardedInterstitialAd() {
    queue(Hop::RewardedInterstitialLoad, {}, 0, false);
}

void MainThreadHandleWork::RequestAdmobInterstitial() { queue(Hop::InterstitialLoad, {}, 0, false); }

// Forwards to the static hop; reflect binds this one under the name GiveReward.
void MainThreadHandleWork::giveReward(std::string _rewardType, int _reward) {
    GiveReward(std::move(_rewardType), _reward);
}

void MainThreadHandleWork::rewardedShowFailed(std::string _rewardType, int _reward, bool _userClosedAd) {
    RewardedShowFailed(std::move(_rewardType), _reward, _userClosedAd);
}

Sequence MainThreadHandleWork::RewardOnMain(std::string type, int amount) {
    // The game is told before the first wait, so the reward does not cost an extra frame within
    // the sequence.
    Constants::RewardedAd(type, amount);
    co_await nextFrame();
}

Sequence MainThreadHandleWork::RewardedShowFailOnMain(std::string type, int amount, bool userClosedAd) {
    Constants::RewardedAdFailedShow(type, amount, userClosedAd);
    co_await nextFrame();
}

Sequence MainThreadHandleWork::RewardedLoadMain() {
    // The manager is looked up on each run, and the load is skipped when there is none. This call
    // replaces the rewarded ad object.
    if (AdsManager* m = AdsManager::Instance()) m->RequestAndLoadRewardedAd();
    co_await nextFrame();
}

Sequence MainThreadHandleWork::RewardedInterstitialLoadMain() {
    if (AdsManager* m = AdsManager::Instance()) m->RequestAndLoadRewardedInterstitialAd();
    co_await nextFrame();
}

Sequence MainThreadHandleWork::interstitialAdLoanMain() {
    // Unlike the rewarded reload, this reuses the existing object and its handlers. Before the
    // first interstitial has been created there is nothing to load, and the hop does nothing.
    if (AdsManager* m = AdsManager::Instance(); m && m->interstitialAd)
        m->interstitialAd.load(m->CreateAdRequest());
    co_await nextFrame();
}

void MainThreadHandleWork::reflect(TypeBuilder<MainThreadHandleWork>& t) {
    // The hops, for scene bindings and scripts (as if an SDK had reported).
    t.op("GiveReward", &MainThreadHandleWork::giveReward)
        .op("RewardedShowFailed", &MainThreadHandleWork::rewardedShowFailed);
}

CANOPY_COMPONENT(MainThreadHandleWork)

}  // namespace canopy
