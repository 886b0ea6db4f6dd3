/*
 * Simulates an ads SDK: nothing is fetched, and loads, shows and clicks turn into jobs on an
 * SdkWorker that call the game's handlers after set delays. The ads share one AdsCore, which holds
 * the settings, the log of requests and the full-screen ad on screen, while an AdState holds one
 * ad's flags and handlers. Handles and jobs own both through shared pointers, so a job can run
 * after its handle is gone; it checks for shutdown or destruction before it calls a handler.
 * AdsCore::m guards the shared state, and handlers are called after it is released.
 */
#include "platform/sdk/ads_sdk.hpp"

#include <atomic>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include "platform/core/record_ring.hpp"

namespace canopy::sdk {

namespace detail {

// Shared by an ad's handle and the jobs scheduled for it. The format and unit id never change, and
// the orientation, size and position are set while the ad is being made, so these are read without
// the lock.
struct AdState {
    AdState(AdFormat f, std::string unit) : format(f), unitId(std::move(unit)) {}

    const AdFormat format;
    const std::string unitId;
    ScreenOrientation orientation = ScreenOrientation::Unspecified;  // app-open
    AdSize size;                                                     // banner
    AdPosition position = AdPosition::Bottom;                        // banner

    // Guarded by AdsCore::m.
    bool loaded = false;  // content present and not shown yet
    // Nothing clears this again: a destroyed ad stays silent, and jobs still waiting for it find
    // the flag when they run.
    bool destroyed = false;
    // Outlasts loads, so a banner hidden while loading stays off the screen when the load
    // succeeds.
    bool hidden = false;   // banner: hidden by the game
    bool visible = false;  // banner: on screen
    // Full-screen showings of this ad so far, and the one the player closed early (its scheduled
    // reward and close then do nothing: the close was reported at once).
    std::uint64_t showings = 0;
    std::uint64_t closedEarly = 0;
    std::function<void()> loadedFn;
    std::function<void(const AdError&)> failedToLoadFn;
    std::function<void()> openedFn;
    std::function<void()> impressionFn;
    std::function<void(const AdValue&)> paidFn;
    std::function<void()> closedFn;
    std::function<void(const AdError&)> failedToShowFn;
    std::function<void(const Reward&)> earnedFn;
    std::function<void()> clickedFn;
};

// Mediation signals in force; unset ones are not shown.
struct Signals {
    std::optional<bool> net1GdprRequired;
    std::optional<std::string> net1ConsentString;
    std::optional<bool> net2HasUserConsent;
    std::optional<bool> net2DoNotSell;
    std::optional<bool> net2AgeRestricted;
    std::optional<bool> net3GdprConsent;
    std::optional<bool> net3PrivacyConsent;
    // Signals under other keys are kept here, but recordLoad() does not write them out.
    std::map<std::string, bool> net3Other;
};

template <class T>
std::array<T, kAdFormatCount> everyFormat(T value) {
    std::array<T, kAdFormatCount> a;
    a.fill(value);
    return a;
}

// Owned jointly by the SDK, the handles and the scheduled jobs, so it can outlive the AdsSdk
// object. The worker is held by reference and has to live as long as jobs may be scheduled.
struct AdsCore {
    explicit AdsCore(SdkWorker& w) : worker(w), owner(w.newOwner()) {}

    SdkWorker& worker;
    // Marks the jobs of this SDK, so that its destructor can cancel them in one call.
    const SdkWorker::Owner owner;
    MainThreadDispatcher executor;

    mutable std::mutex m;
    // Set by ~AdsSdk() alone. Handles that outlive the SDK still reach the core, and this flag
    // turns their loads and shows into no-ops.
    bool shutdown = false;
    bool initialized = false;
    std::optional<RequestConfiguration> config;
    bool pauseInBackground = false;
    Signals signals;
    bool privacyCallsPending = false;  // privacy calls since the last load or configuration

    std::array<bool, kAdFormatCount> fill = everyFormat(true);
    // Read by canShow() alone; show() does not look at it.
    std::array<bool, kAdFormatCount> showable = everyFormat(true);
    std::array<ShowOutcome, kAdFormatCount> outcome = everyFormat(ShowOutcome::Earned);
    // Seconds from a load to its result. onScreen is the time from a show to its reward and close,
    // and from a banner's click to its close.
    double latency = 0.5;
    double onScreen = 1.0;
    Reward rewardRecord{"Reward", 1};
    bool startFails = false;
    // Weak, so that being the newest keeps no ad alive; report() finds nothing once the ad is
    // gone.
    std::array<std::weak_ptr<AdState>, kAdFormatCount> latest;  // the newest ad of each format

    RecordRing<std::string> lines;  // the latest count[] and lastLine[] stay exact however many drop
    std::array<std::optional<std::string>, kAdFormatCount> lastLine;
    std::array<std::size_t, kAdFormatCount> count{};

    std::shared_ptr<AdState> showingAd;  // the full-screen ad on screen; written through setShowing
    // The format of showingAd (-1: none), for showing(), which the game asks several times a frame,
    // without the lock. Written with showingAd, under the lock.
    std::atomic<int> showingFormat{-1};
    // Caller holds m. The format is read before st is moved from. Callers that clear the slot keep
    // their own reference to the ad, so that the last one, and with it the handlers' captures, is
    // not released under the lock.
    void setShowing(std::shared_ptr<AdState> st) {
        showingFormat.store(st ? static_cast<int>(st->format) : -1, std::memory_order_release);
        showingAd = std::move(st);
    }
};

}  // namespace detail

using detail::AdsCore;
using detail::AdState;

namespace {

// What a paid impression is worth in this simulation.
const AdValue kPaidValue{"USD", 1000};

std::size_t idx(AdFormat f) { return static_cast<std::size_t>(f); }

std::string_view boolWord(bool b) { return b ? "true" : "false"; }

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += ',';
        out += item;
    }
    return out;
}

void requireSeconds(double s, const char* what) {
    // The finiteness test catches NaN, for which s < 0 is false. The setters call this before they
    // lock or store, so a rejected value leaves the old one in force.
    if (!std::isfinite(s) || s < 0)
        throw std::invalid_argument(std::string("ads SDK: ") + what +
                                    " must be a finite number of seconds >= 0");
}

// Records the request line of a load and consumes the pending privacy calls. Returns the load's
// error, if it is going to fail. Caller holds core.m.
std::optional<AdError> recordLoad(AdsCore& core, AdFormat format, const std::string& unitId,
                                  const AdRequest& request) {
    // Builds one line: the format's name, the unit id, then key=value words, such as tag=child or
    // keyword=a,b, each after a space. A part that was not set is left out.
    std::string line(formatName(format));
    line += ' ';
    line += unitId;
    auto word = [&line](std::string_view key, std::string_view value) {
        line += ' ';
        line += key;
        line += '=';
        line += value;
    };
    // Other extras leave no trace in the line.
    if (auto npa = request.extras().find("npa"); npa != request.extras().end()) word("npa", npa->second);
    if (!request.keywords().empty()) word("keyword", join(request.keywords()));
    if (core.config) {
        word("tag", tagName(core.config->tag));
        if (!core.config->testDeviceIds.empty()) word("testDevices", join(core.config->testDeviceIds));
    }
    // After a privacy call, the next load lists the signals set so far, not just the changed one;
    // loads after it list none until another call comes.
    if (core.privacyCallsPending) {
        const auto& s = core.signals;
        auto flag = [&](std::string_view key, const std::optional<bool>& v) {
            if (v) word(key, boolWord(*v));
        };
        flag("net1.gdprRequired", s.net1GdprRequired);
        if (s.net1ConsentString) word("net1.consentString", *s.net1ConsentString);
        flag("net2.hasUserConsent", s.net2HasUserConsent);
        flag("net2.doNotSell", s.net2DoNotSell);
        flag("net2.ageRestricted", s.net2AgeRestricted);
        flag("net3.gdpr.consent", s.net3GdprConsent);
        flag("net3.privacy.consent", s.net3PrivacyConsent);
        // Used up even if the load fails below.
        core.privacyCallsPending = false;
    }
    // The copy has to come before the move on the next line.
    core.lastLine[idx(format)] = line;
    core.lines.push(std::move(line));
    ++core.count[idx(format)];

    // The line is logged and counted before these checks, so failing loads show up as well. A
    // blank id wins over the fill setting.
    if (blank(unitId)) return AdError{AdError::InvalidRequest, "Invalid ad unit id: the id is empty."};
    if (!core.fill[idx(format)]) return AdError{AdError::NoFill, "No fill."};
    return std::nullopt;
}

// Delivers one event to an ad's handler, unless the ad was destroyed or the SDK shut down.
template <class Fn, class... Args>
void fire(const std::shared_ptr<AdsCore>& core, const std::shared_ptr<AdState>& st, Fn AdState::*slot,
          const Args&... args) {
    // The handler is copied under the lock and called without it. Calling it with m held would
    // deadlock as soon as the handler used the SDK, since std::mutex is not recursive. A handler
    // replaced after the copy may still get this one event.
    Fn fn;
    {
        std::lock_guard lock(core->m);
        if (core->shutdown || st->destroyed) return;
        fn = (*st).*slot;
    }
    if (fn) fn(args...);
}

// Load of an ad object the game owns (banner, interstitial, rewarded).
void loadInstance(const std::shared_ptr<AdsCore>& core, const std::shared_ptr<AdState>& st,
                  const AdRequest& request) {
    if (!core || !st) return;
    // The lock stays held while scheduling, so the worker must not run a job from inside
    // schedule(): the job takes m itself.
    std::lock_guard lock(core->m);
    if (core->shutdown || st->destroyed) return;
    // The result is settled now; a setFill() call during the latency does not change it.
    auto error = recordLoad(*core, st->format, st->unitId, request);
    core->worker.schedule(core->owner, core->latency, [core, st, error] {
        std::function<void()> loaded;
        std::function<void(const AdError&)> failed;
        {
            std::lock_guard lock(core->m);
            // Checked again, as the ad or the SDK may have gone during the latency.
            if (core->shutdown || st->destroyed) return;
            // A failed reload also discards content from an earlier load, and takes a visible
            // banner off the screen. A loaded banner appears by itself unless it is hidden.
            st->loaded = !error;
            if (st->format == AdFormat::Banner) st->visible = st->loaded && !st->hidden;
            if (error)
                failed = st->failedToLoadFn;
            else
                loaded = st->loadedFn;
        }
        if (error && failed) failed(*error);
        if (!error && loaded) loaded();
    });
}

void failToShow(AdsCore& core, const std::shared_ptr<AdsCore>& self, const std::shared_ptr<AdState>& st,
                AdError error) {
    // Scheduled even with no delay, because the caller holds m and fire() locks it. self is the
    // shared pointer to core and keeps it alive for the job.
    core.worker.schedule(core.owner, 0,
                         [self, st, error] { fire(self, st, &AdState::failedToShowFn, error); });
}

// Show of any full-screen format. onReward, when set, replaces the ad's own earned-reward handler
// for this showing (rewarded interstitial).
void showFullScreen(const std::shared_ptr<AdsCore>& core, const std::shared_ptr<AdState>& st,
                    std::function<void(const Reward&)> onReward) {
    if (!core || !st) return;
    std::lock_guard lock(core->m);
    if (core->shutdown || st->destroyed) return;
    if (!st->loaded) {
        failToShow(*core, core, st, AdError{AdError::NotReady, "The ad is not ready to be shown."});
        return;
    }
    // Refused before loaded is cleared, so the ad can be shown once the other one closes.
    if (core->showingAd) {
        failToShow(*core, core, st, AdError{AdError::AlreadyShowing, "Another full-screen ad is on screen."});
        return;
    }
    st->loaded = false;  // an ad shows once
    const ShowOutcome outcome = core->outcome[idx(st->format)];
    // loaded is already false here, so a failed show uses the ad up and it has to be loaded again.
    if (outcome == ShowOutcome::Failed) {
        failToShow(*core, core, st, AdError{AdError::InternalError, "The ad failed to show."});
        return;
    }
    core->setShowing(st);
    // Jobs remember which showing they belong to. If showing 1 is closed early, closedEarly
    // becomes 1 and its jobs return; after a reload, showing 2 does not match and gets its own
    // reward and close.
    const std::uint64_t showing = ++st->showings;
    auto& w = core->worker;
    // Opened, impression and paid are separate jobs; the handlers see them in this order as far as
    // the worker runs jobs due at the same time in the order scheduled.
    w.schedule(core->owner, 0, [core, st] { fire(core, st, &AdState::openedFn); });
    w.schedule(core->owner, 0, [core, st] { fire(core, st, &AdState::impressionFn); });
    w.schedule(core->owner, 0, [core, st] { fire(core, st, &AdState::paidFn, kPaidValue); });
    const bool rewarded = st->format == AdFormat::Rewarded || st->format == AdFormat::RewardedInterstitial;
    // A Closed outcome skips this job, so the ad closes without a reward; other formats earn none
    // whatever the outcome.
    if (outcome == ShowOutcome::Earned && rewarded) {
        // Copied at show time, so a later setRewardRecord() affects later showings.
        Reward reward = core->rewardRecord;
        w.schedule(core->owner, core->onScreen, [core, st, showing, reward, onReward = std::move(onReward)] {
            {
                std::lock_guard lock(core->m);
                if (st->closedEarly == showing) return;
                // onReward is called directly, so the checks that fire() makes for the ad's own
                // handler are repeated here.
                if (onReward && (core->shutdown || st->destroyed)) return;
            }
            if (onReward)
                onReward(reward);
            else
                fire(core, st, &AdState::earnedFn, reward);
        });
    }
    // Scheduled after the reward with the same delay. The job frees the screen even for an ad
    // destroyed meanwhile, since destroy() leaves showingAd as it is; fire() then calls nothing.
    w.schedule(core->owner, core->onScreen, [core, st, showing] {
        {
            std::lock_guard lock(core->m);
            if (st->closedEarly == showing) return;
            if (core->showingAd == st) core->setShowing(nullptr);
        }
        fire(core, st, &AdState::closedFn);
    });
}

}  // namespace

// --- names ---

std::string_view formatName(AdFormat format) { return kAdFormatNames[idx(format)]; }

std::optional<AdFormat> parseAdFormat(std::string_view word) {
    // A name's index is taken as the enum value, so kAdFormatNames has to follow the order of
    // AdFormat. Unknown words give nullopt.
    for (std::size_t i = 0; i < kAdFormatCount; ++i)
        if (kAdFormatNames[i] == word) return static_cast<AdFormat>(i);
    return std::nullopt;
}

std::string_view adEventName(AdEvent event) {
    switch (event) {
        case AdEvent::Opened:
            return "opened";
        case AdEvent::Closed:
            return "closed";
        case AdEvent::Clicked:
            return "clicked";
        case AdEvent::Impression:
            return "impression";
        case AdEvent::Paid:
            return "paid";
    }
    return "opened";
}

std::string_view outcomeName(ShowOutcome outcome) {
    switch (outcome) {
        case ShowOutcome::Earned:
            return "earned";
        case ShowOutcome::Closed:
            return "closed";
        case ShowOutcome::Failed:
            return "failed";
    }
    return "earned";
}

std::optional<ShowOutcome> parseShowOutcome(std::string_view word) {
    // Compares with outcomeName(), so parsing accepts the very words it returns; an outcome
    // missing from kShowOutcomes would not be found.
    for (auto o : kShowOutcomes)
        if (outcomeName(o) == word) return o;
    return std::nullopt;
}

std::string_view tagName(ChildDirectedTag tag) {
    switch (tag) {
        case ChildDirectedTag::Unspecified:
            return "unspecified";
        case ChildDirectedTag::Child:
            return "child";
        case ChildDirectedTag::NotChild:
            return "notchild";
    }
    return "unspecified";
}

// --- request builder ---

AdRequest::Builder& AdRequest::Builder::addExtra(std::string key, std::string value) {
    // A repeated key keeps the last value, while addKeyword() keeps repeats in order.
    request_.extras_[std::move(key)] = std::move(value);
    return *this;
}

AdRequest::Builder& AdRequest::Builder::addKeyword(std::string keyword) {
    request_.keywords_.push_back(std::move(keyword));
    return *this;
}

// --- mediation ---

namespace {
// Stores a signal and marks it pending under one lock, so that a load sees both or neither. core
// is a raw pointer that keeps nothing alive, so the AdsSdk it came from has to exist still.
template <class Fn>
void privacyCall(AdsCore* core, Fn&& set) {
    std::lock_guard lock(core->m);
    set(core->signals);
    core->privacyCallsPending = true;
}
}  // namespace

void MediationNetwork1::setGdprRequired(bool required) {
    privacyCall(core_, [&](detail::Signals& s) { s.net1GdprRequired = required; });
}
void MediationNetwork1::setGdprConsentString(std::string consent) {
    privacyCall(core_, [&](detail::Signals& s) { s.net1ConsentString = std::move(consent); });
}
void MediationNetwork2::setHasUserConsent(bool consent) {
    privacyCall(core_, [&](detail::Signals& s) { s.net2HasUserConsent = consent; });
}
void MediationNetwork2::setDoNotSell(bool doNotSell) {
    privacyCall(core_, [&](detail::Signals& s) { s.net2DoNotSell = doNotSell; });
}
void MediationNetwork2::setAgeRestrictedUser(bool restricted) {
    privacyCall(core_, [&](detail::Signals& s) { s.net2AgeRestricted = restricted; });
}
void MediationNetwork3::setMetaData(std::string key, bool value) {
    privacyCall(core_, [&](detail::Signals& s) {
        if (key == "gdpr.consent")
            s.net3GdprConsent = value;
        else if (key == "privacy.consent")
            s.net3PrivacyConsent = value;
        else
            s.net3Other[std::move(key)] = value;
    });
}

// --- handles ---

AdHandle::AdHandle(std::shared_ptr<AdsCore> core, std::shared_ptr<AdState> state)
    : core_(std::move(core)), state_(std::move(state)) {
    // An empty handle registers nothing. A real one becomes the newest of its format, which is
    // where report() sends its events.
    if (!core_ || !state_) return;
    std::lock_guard lock(core_->m);
    core_->latest[idx(state_->format)] = state_;
}

std::string AdHandle::unitId() const { return state_ ? state_->unitId : std::string(); }

template <class Fn>
void AdHandle::setHandler(Fn AdState::*slot, Fn fn) {
    if (!core_ || !state_) return;
    Fn previous;  // destroyed outside the lock: its captures may call back into the SDK
    // Must stay below previous: locals are destroyed in reverse order, so the lock is released
    // before the old handler dies.
    std::lock_guard lock(core_->m);
    previous = std::exchange((*state_).*slot, std::move(fn));
}

void FullScreenAd::onOpened(std::function<void()> fn) { setHandler(&AdState::openedFn, std::move(fn)); }
void FullScreenAd::onImpression(std::function<void()> fn) {
    setHandler(&AdState::impressionFn, std::move(fn));
}
void FullScreenAd::onPaid(std::function<void(const AdValue&)> fn) {
    setHandler(&AdState::paidFn, std::move(fn));
}
void FullScreenAd::onClosed(std::function<void()> fn) { setHandler(&AdState::closedFn, std::move(fn)); }
void FullScreenAd::onFailedToShow(std::function<void(const AdError&)> fn) {
    setHandler(&AdState::failedToShowFn, std::move(fn));
}
void FullScreenAd::onClicked(std::function<void()> fn) { setHandler(&AdState::clickedFn, std::move(fn)); }
void FullScreenAd::destroy() {
    if (!core_ || !state_) return;
    std::lock_guard lock(core_->m);
    // An ad on screen keeps its place in showingAd until its close job runs, but later events
    // reach no handler.
    state_->destroyed = true;
    state_->loaded = false;
}

// Banner

BannerView::BannerView(AdsSdk& sdk, std::string unitId, AdSize size, AdPosition position)
    : AdHandle(sdk.core_, std::make_shared<AdState>(AdFormat::Banner, std::move(unitId))) {
    state_->size = size;
    state_->position = position;
}

void BannerView::onLoaded(std::function<void()> fn) { setHandler(&AdState::loadedFn, std::move(fn)); }
void BannerView::onFailedToLoad(std::function<void(const AdError&)> fn) {
    setHandler(&AdState::failedToLoadFn, std::move(fn));
}
void BannerView::onOpened(std::function<void()> fn) { setHandler(&AdState::openedFn, std::move(fn)); }
void BannerView::onClosed(std::function<void()> fn) { setHandler(&AdState::closedFn, std::move(fn)); }
void BannerView::onClicked(std::function<void()> fn) { setHandler(&AdState::clickedFn, std::move(fn)); }

void BannerView::load(const AdRequest& request) { loadInstance(core_, state_, request); }

void BannerView::show() {
    if (!core_ || !state_) return;
    std::lock_guard lock(core_->m);
    if (state_->destroyed) return;
    // Before the load is done this just lifts the hiding; the finished load then makes the banner
    // visible.
    state_->hidden = false;
    state_->visible = state_->loaded;
}

void BannerView::hide() {
    if (!core_ || !state_) return;
    std::lock_guard lock(core_->m);
    state_->hidden = true;
    state_->visible = false;
}

void BannerView::destroy() {
    if (!core_ || !state_) return;
    std::lock_guard lock(core_->m);
    state_->destroyed = true;
    state_->loaded = false;
    state_->visible = false;
}

bool BannerView::isLoaded() const {
    if (!core_ || !state_) return false;
    std::lock_guard lock(core_->m);
    return state_->loaded;
}

bool BannerView::isVisible() const {
    if (!core_ || !state_) return false;
    std::lock_guard lock(core_->m);
    return state_->visible;
}

bool BannerView::isDestroyed() const {
    // An empty handle counts as destroyed, whereas isLoaded() and isVisible() answer false for it.
    if (!core_ || !state_) return true;
    std::lock_guard lock(core_->m);
    return state_->destroyed;
}

AdSize BannerView::size() const { return state_ ? state_->size : AdSize{}; }
AdPosition BannerView::position() const { return state_ ? state_->position : AdPosition::Bottom; }

void BannerView::simulateClick() {
    if (!core_ || !state_) return;
    std::lock_guard lock(core_->m);
    // visible is false for a hidden, unloaded or destroyed banner, so one test covers all three.
    if (core_->shutdown || !state_->visible) return;
    auto core = core_;
    auto st = state_;
    // The click shows as the opened event now and the closed event after the on-screen time;
    // clickedFn is fired through report() alone.
    core->worker.schedule(core->owner, 0, [core, st] { fire(core, st, &AdState::openedFn); });
    core->worker.schedule(core->owner, core->onScreen, [core, st] { fire(core, st, &AdState::closedFn); });
}

// Interstitial

InterstitialAd::InterstitialAd(AdsSdk& sdk, std::string unitId)
    : FullScreenAd(sdk.core_, std::make_shared<AdState>(AdFormat::Interstitial, std::move(unitId))) {}

void InterstitialAd::onLoaded(std::function<void()> fn) { setHandler(&AdState::loadedFn, std::move(fn)); }
void InterstitialAd::onFailedToLoad(std::function<void(const AdError&)> fn) {
    setHandler(&AdState::failedToLoadFn, std::move(fn));
}
void InterstitialAd::load(const AdRequest& request) { loadInstance(core_, state_, request); }

bool InterstitialAd::canShow() const {
    if (!core_ || !state_) return false;
    std::lock_guard lock(core_->m);
    // Answers false for a loaded ad while setShowable() has switched the format off.
    return state_->loaded && core_->showable[idx(AdFormat::Interstitial)];
}

void InterstitialAd::show() { showFullScreen(core_, state_, nullptr); }

// Rewarded

RewardedAd::RewardedAd(AdsSdk& sdk, std::string unitId)
    : FullScreenAd(sdk.core_, std::make_shared<AdState>(AdFormat::Rewarded, std::move(unitId))) {}

void RewardedAd::onLoaded(std::function<void()> fn) { setHandler(&AdState::loadedFn, std::move(fn)); }
void RewardedAd::onFailedToLoad(std::function<void(const AdError&)> fn) {
    setHandler(&AdState::failedToLoadFn, std::move(fn));
}
void RewardedAd::onEarnedReward(std::function<void(const Reward&)> fn) {
    setHandler(&AdState::earnedFn, std::move(fn));
}
void RewardedAd::load(const AdRequest& request) { loadInstance(core_, state_, request); }

bool RewardedAd::isLoaded() const {
    if (!core_ || !state_) return false;
    std::lock_guard lock(core_->m);
    return state_->loaded;
}

bool RewardedAd::canShow() const {
    if (!core_ || !state_) return false;
    std::lock_guard lock(core_->m);
    return state_->loaded && core_->showable[idx(AdFormat::Rewarded)];
}

void RewardedAd::show() { showFullScreen(core_, state_, nullptr); }

// Class-wide loads

namespace {
template <class Ad, class Callback, class Make>
void loadClassWide(const std::shared_ptr<AdsCore>& core, AdFormat format, std::string unitId,
                   const AdRequest& request, Callback callback, Make make) {
    // No AdState exists during the latency: the ad is made when the load succeeds, so shutdown is
    // the one thing the job has to check.
    std::lock_guard lock(core->m);
    if (core->shutdown) return;
    auto error = recordLoad(*core, format, unitId, request);
    core->worker.schedule(core->owner, core->latency,
                          [core, format, unitId = std::move(unitId), error, callback = std::move(callback),
                           make = std::move(make)] {
                              {
                                  std::lock_guard lock(core->m);
                                  if (core->shutdown) return;
                              }
                              if (!callback) return;
                              if (error) {
                                  // On failure the callback gets an empty ad with the error; on
                                  // success it gets a loaded ad with nullopt.
                                  callback(Ad{}, error);
                                  return;
                              }
                              auto st = std::make_shared<AdState>(format, unitId);
                              // Set without the lock, as no other thread can know this ad before
                              // make() hands it to the handle's constructor. That constructor
                              // takes m, so make() has to run unlocked.
                              st->loaded = true;
                              callback(make(core, st), std::nullopt);
                          });
}
}  // namespace

void RewardedInterstitialAd::load(AdsSdk& sdk, std::string unitId, const AdRequest& request,
                                  LoadCallback callback) {
    loadClassWide<RewardedInterstitialAd>(sdk.core_, AdFormat::RewardedInterstitial, std::move(unitId),
                                          request, std::move(callback),
                                          [](std::shared_ptr<AdsCore> core, std::shared_ptr<AdState> st) {
                                              return RewardedInterstitialAd(std::move(core), std::move(st));
                                          });
}

void RewardedInterstitialAd::show(std::function<void(const Reward&)> onReward) {
    // An empty callback would make showFullScreen() fall back to the ad's own earnedFn, so a
    // do-nothing one takes its place.
    if (!onReward) onReward = [](const Reward&) {};
    showFullScreen(core_, state_, std::move(onReward));
}

void AppOpenAd::load(AdsSdk& sdk, std::string unitId, ScreenOrientation orientation, const AdRequest& request,
                     LoadCallback callback) {
    loadClassWide<AppOpenAd>(sdk.core_, AdFormat::AppOpen, std::move(unitId), request, std::move(callback),
                             [orientation](std::shared_ptr<AdsCore> core, std::shared_ptr<AdState> st) {
                                 st->orientation = orientation;
                                 return AppOpenAd(std::move(core), std::move(st));
                             });
}

ScreenOrientation AppOpenAd::orientation() const {
    return state_ ? state_->orientation : ScreenOrientation::Unspecified;
}

void AppOpenAd::show() { showFullScreen(core_, state_, nullptr); }

// --- the SDK ---

AdsSdk::AdsSdk(SdkWorker& worker)
    : worker_(worker),
      core_(std::make_shared<AdsCore>(worker)),
      net1_(core_.get()),
      net2_(core_.get()),
      net3_(core_.get()) {}

AdsSdk::~AdsSdk() {
    std::shared_ptr<AdState> showing;  // released outside the lock
    {
        std::lock_guard lock(core_->m);
        // Once the flag is set, jobs already running and handles still alive find it and stop; the
        // jobs still waiting are then cancelled.
        core_->shutdown = true;
        showing = core_->showingAd;
        core_->setShowing(nullptr);
    }
    // Called with m released, since a job that is running may be waiting for it.
    worker_.cancel(core_->owner);
}

void AdsSdk::initialize(std::function<void(const InitializationStatus&)> onComplete) {
    std::lock_guard lock(core_->m);
    if (core_->shutdown) return;
    auto core = core_;
    // Read at the call, so setStartFails() has to come before initialize().
    const bool fails = core_->startFails;
    worker_.schedule(core_->owner, 0, [core, fails, onComplete = std::move(onComplete)] {
        {
            std::lock_guard lock(core->m);
            if (core->shutdown) return;
            // Becomes true even when the adapters fail; the failure shows in their status alone.
            core->initialized = true;
        }
        InitializationStatus status;
        for (const char* name : {"network1", "network2", "network3"})
            status.adapters.push_back({name, !fails, fails ? "Initialization failed" : "Ready"});
        if (onComplete) onComplete(status);
    });
}

void AdsSdk::setRequestConfiguration(RequestConfiguration config) {
    std::lock_guard lock(core_->m);
    core_->config = std::move(config);
    // Drops the note of earlier privacy calls, so the next load does not list them. The signals
    // themselves stay, and another privacy call brings them back into the line.
    core_->privacyCallsPending = false;
}

std::optional<RequestConfiguration> AdsSdk::requestConfiguration() const {
    std::lock_guard lock(core_->m);
    return core_->config;
}

void AdsSdk::setAppPauseWhileInBackground(bool pause) {
    std::lock_guard lock(core_->m);
    core_->pauseInBackground = pause;
}

bool AdsSdk::appPauseWhileInBackground() const {
    std::lock_guard lock(core_->m);
    return core_->pauseInBackground;
}

// The action goes into the core's queue without m being taken, and waits there for
// runMainThreadActions().
void AdsSdk::executeOnMainThread(std::function<void()> action) { core_->executor.enqueue(std::move(action)); }

std::size_t AdsSdk::runMainThreadActions() { return core_->executor.drain(); }

void AdsSdk::setFill(AdFormat format, bool fill) {
    std::lock_guard lock(core_->m);
    core_->fill[idx(format)] = fill;
}

void AdsSdk::setFillAll(bool fill) {
    std::lock_guard lock(core_->m);
    core_->fill.fill(fill);
}

void AdsSdk::setLatency(double seconds) {
    requireSeconds(seconds, "the load latency");
    std::lock_guard lock(core_->m);
    core_->latency = seconds;
}

void AdsSdk::setOutcome(AdFormat format, ShowOutcome outcome) {
    std::lock_guard lock(core_->m);
    // Looked up when show() is called, so it can change between a load and its show.
    core_->outcome[idx(format)] = outcome;
}

void AdsSdk::setOutcomeAll(ShowOutcome outcome) {
    std::lock_guard lock(core_->m);
    core_->outcome.fill(outcome);
}

void AdsSdk::setOnScreenDuration(double seconds) {
    requireSeconds(seconds, "the on-screen duration");
    std::lock_guard lock(core_->m);
    core_->onScreen = seconds;
}

void AdsSdk::setShowable(AdFormat format, bool showable) {
    std::lock_guard lock(core_->m);
    core_->showable[idx(format)] = showable;
}

void AdsSdk::setRewardRecord(Reward reward) {
    std::lock_guard lock(core_->m);
    core_->rewardRecord = std::move(reward);
}

void AdsSdk::setStartFails(bool fails) {
    std::lock_guard lock(core_->m);
    core_->startFails = fails;
}

bool AdsSdk::report(AdFormat format, AdEvent event) {
    std::shared_ptr<AdState> st;
    {
        std::lock_guard lock(core_->m);
        // Picks the newest ad of the format, on screen or not. Locking the weak pointer fails once
        // nothing owns the ad, and the call then returns false.
        st = core_->latest[idx(format)].lock();
        if (!st || core_->shutdown) return false;
        // For an ad on screen a close ends the showing at once, so that another ad can be shown;
        // otherwise just the handler is called.
        if (event == AdEvent::Closed && core_->showingAd == st) {
            st->closedEarly = st->showings;  // its scheduled reward and close do nothing now
            core_->setShowing(nullptr);
        }
    }
    auto core = core_;
    auto deliver = [&](auto fn) { core_->worker.schedule(core_->owner, 0, std::move(fn)); };
    switch (event) {
        case AdEvent::Opened:
            deliver([core, st] { fire(core, st, &AdState::openedFn); });
            break;
        case AdEvent::Closed:
            deliver([core, st] { fire(core, st, &AdState::closedFn); });
            break;
        case AdEvent::Clicked:
            deliver([core, st] { fire(core, st, &AdState::clickedFn); });
            break;
        case AdEvent::Impression:
            deliver([core, st] { fire(core, st, &AdState::impressionFn); });
            break;
        case AdEvent::Paid:
            deliver([core, st] { fire(core, st, &AdState::paidFn, kPaidValue); });
            break;
    }
    // True means that the event was scheduled; a destroyed ad or an unset handler still swallows
    // it.
    return true;
}

double AdsSdk::latency() const {
    std::lock_guard lock(core_->m);
    return core_->latency;
}

double AdsSdk::onScreenDuration() const {
    std::lock_guard lock(core_->m);
    return core_->onScreen;
}

std::vector<std::string> AdsSdk::requests() const {
    std::lock_guard lock(core_->m);
    return core_->lines.toVector();
}

void AdsSdk::keepAllRequests(bool on) {
    std::lock_guard lock(core_->m);
    core_->lines.keepAll(on);
}

std::optional<std::string> AdsSdk::lastRequest(AdFormat format) const {
    std::lock_guard lock(core_->m);
    return core_->lastLine[idx(format)];
}

std::size_t AdsSdk::requestCount(AdFormat format) const {
    std::lock_guard lock(core_->m);
    return core_->count[idx(format)];
}

bool AdsSdk::closeShowingNow() {
    std::shared_ptr<AdState> st;
    {
        std::lock_guard lock(core_->m);
        st = core_->showingAd;
        if (!st || core_->shutdown) return false;
        // Ends the showing as report() does for Closed, but finds the ad by what is on screen, so
        // it need not be the newest of its format.
        st->closedEarly = st->showings;
        core_->setShowing(nullptr);
    }
    auto core = core_;
    // The screen is already free when the closed handler runs, so the handler may show another ad.
    core_->worker.schedule(core_->owner, 0, [core, st] { fire(core, st, &AdState::closedFn); });
    return true;
}

std::optional<AdFormat> AdsSdk::showing() const {
    // Pairs with the release store in setShowing(). The ad itself is not touched, and the answer
    // may be out of date as soon as it is returned.
    const int f = core_->showingFormat.load(std::memory_order_acquire);
    if (f < 0) return std::nullopt;
    return static_cast<AdFormat>(f);
}

bool AdsSdk::initialized() const {
    std::lock_guard lock(core_->m);
    return core_->initialized;
}

}  // namespace canopy::sdk
