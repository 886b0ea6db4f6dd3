// GameManager: vitals, death and revive.
#include "level/game_manager.hpp"

#include <algorithm>

#include "ads/ads_manager.hpp"
#include "level/level_table.hpp"
#include "objectives/objectives_manager.hpp"
#include "platform/store/settings_store.hpp"
#include "platform/text.hpp"
#include "services/sound_manger.hpp"

namespace canopy {

// A non-owning handle that other code reaches through get(), testing for null because the manager
// comes and goes with its scene.
Ref<GameManager> GameManager::instance;

namespace {

constexpr Color kOpaqueWhite{1, 1, 1, 1};
// RespawnAfterAd restarts damageAmount from this value, not from the one authored in the scene.
constexpr float kReviveDamage = 5.0f;
// Applied after each hit, so damage climbs: starting at 5, the second hit takes 5.25 and the third
// about 5.51.
constexpr float kDamageGrowth = 1.05f;

ObjectivesManager* objectives() { return ObjectivesManager::Instance.get(); }

void show(const ObjRef& o, bool on) {
    if (GameObject* g = o.get()) g->setActive(on);
}

// A full value of zero or less reads as empty instead of dividing by it. 30 of 60 gives 0.5, and
// -1 of 60 gives 0.
float fraction(float left, float full) { return std::clamp(full > 0 ? left / full : 0.f, 0.f, 1.f); }

// Sets a bar to `value` (clamped by the image) and reads it back; without a bar the clamped value.
float setBar(const Ref<Image>& bar, float value) {
    float v = std::clamp(value, 0.f, 1.f);
    if (Image* img = bar.get()) {
        img->setFillAmount(value);
        v = img->fillAmount();
    }
    return v;
}

// Looks on the player object first and then among its children. Without an objective manager, a
// player or an animator the result is nullptr, and firePlayerTrigger then does nothing.
Animator* playerAnimator() {
    ObjectivesManager* om = objectives();
    GameObject* player = om ? om->currentPlayer.get() : nullptr;
    if (!player) return nullptr;
    if (auto* a = player->getComponent<Animator>()) return a;
    return player->getComponentInChildren<Animator>(true);
}

void firePlayerTrigger(const char* trigger) {
    if (Animator* a = playerAnimator()) a->SetTrigger(trigger);
}

void adsLogEvent(const std::string& name) {
    if (AdsManager* ads = AdsManager::Instance()) ads->LogEvent(name);
}

}  // namespace

// Assigned without a check, so the manager created last is the one callers reach.
void GameManager::awake() { instance = this; }

void GameManager::start() {
    // The bars divide by these: a level authored without them reads its vitals as empty.
    const std::pair<const char*, float> fullValues[] = {{"thirstTimeInSeconds", thirstTimeInSeconds},
                                                        {"hungerTimeInSeconds", hungerTimeInSeconds},
                                                        {"TotalHealth", TotalHealth}};
    // Written as !(value > 0) so that NaN is reported too. The level goes on after the message;
    // the bar calculations guard against the division themselves.
    for (const auto& [name, value] : fullValues)
        if (!(value > 0))
            engine().services.log.error("GameManager on \"" + gameObject().path() + "\": " + name +
                                        " must be positive, got " + formatFloat(value));
    if (ActiveInstance.size() < 11)
        engine().services.log.error("GameManager on \"" + gameObject().path() +
                                    "\": ActiveInstance needs 11 path targets, has " +
                                    std::to_string(ActiveInstance.size()));
    if (soundManger::Instance()) initSoundSettings();
    thirstIntimated = false;
    // Both timers hold the seconds left and count down from the full time.
    thirstCalculatedTime = thirstTimeInSeconds;
    hungerCalculatedTime = hungerTimeInSeconds;
    currentHealth = TotalHealth;
    setBar(healthBar, TotalHealth > 0 ? currentHealth / TotalHealth : 0.f);
}

// Vitals drain only while gameStarted is set and the level's setup has drains. Clearing
// gameStarted is therefore how the low-vital panel, a death and the end of the tutorial pause both
// timers.
void GameManager::update() {
    ObjectivesManager* om = objectives();
    if (!om || !om->gameStarted) return;
    if (!currentLevelSetup().drains) return;
    show(eatingHolder, true);
    show(waterHolder, true);
    show(healthHolder, true);
    // gameStarted was tested once above, so hunger still drains in the frame in which thirst
    // clears it.
    drainVital(thirstCalculatedTime, thirstTimeInSeconds, thirstBar, thirstIntimated, Vital::Thirst);
    drainVital(hungerCalculatedTime, hungerTimeInSeconds, hungerBar, hungerIntimated, Vital::Hunger);
}

// Takes one frame off a vital and acts on the thresholds it has reached. With a fullTime of 100,
// 50 seconds left opens the matching zones and starts the bar's warning, 20 left opens the health
// panel and stops time, and 0 starts the death.
float GameManager::drainVital(float& timeLeft, float fullTime, const Ref<Image>& bar, bool& intimated,
                              Vital v) {
    timeLeft -= static_cast<float>(gameTime().deltaTime);
    const float f = setBar(bar, fullTime > 0 ? timeLeft / fullTime : 0.f);
    if (f > 0.5f) return f;
    // showHealthPanel is shared by both vitals and used up here, so the panel opens once.
    // RestoreVitals and RespawnAfterAd arm it again; FoodEaten and WaterDrinked do not.
    if (f <= 0.2f && showHealthPanel) {
        showHealthPanel = false;
        show(healthPanel, true);
        if (ObjectivesManager* om = objectives()) om->gameStarted = false;
        // RestoreVitals sets the scale back to 1.
        engine().setTimeScale(0);
    }
    // A latch: the zones open and the warning starts once, on the first frame at or below half,
    // and not again until a refill or a death from this vital clears it.
    if (!intimated) {
        intimated = true;
        if (ObjectivesManager* om = objectives()) {
            if (v == Vital::Thirst)
                om->EnableDrinkingZones();
            else
                om->EnableEatingZones();
        }
        warnBar(bar, true);
    }
    if (f <= 0 && !isDead) deathStart(v);
    return f;
}

void GameManager::warnBar(const Ref<Image>& bar, bool on) {
    if (Image* img = bar.get())
        if (auto* a = img->gameObject().getComponent<Animator>()) a->setEnabled(on);
}

// The timer behind the bar must be reset as well, since the next drain computes the fill from it
// again. The colour is written after the animator is disabled, so the warning cannot change it
// afterwards.
void GameManager::refillBar(const Ref<Image>& bar) {
    setBar(bar, 1);
    warnBar(bar, false);
    if (Image* img = bar.get()) img->color = kOpaqueWhite;
}

// isDead is set first and keeps further drains and hits from starting a second death. A death by
// Hit leaves both warning latches as they are.
void GameManager::deathStart(Vital cause) {
    isDead = true;
    firePlayerTrigger("isDeath");
    if (cause == Vital::Thirst) thirstIntimated = false;
    if (cause == Vital::Hunger) hungerIntimated = false;
    ObjectivesManager* om = objectives();
    // EnableRevivePanel sets coRoutineCalled as well, so after a start through OpenRevivePanel the
    // dying sound is not played a second time here.
    if (!coRoutineCalled) {
        if (om) om->DyingSound();
        coRoutineCalled = true;
        startDeathSequence();
    }
    if (om) om->gameStarted = false;
}

void GameManager::startDeathSequence() {
    // A second request in the same life ends at once (its `started` check); keep the running one.
    SequenceId id = startSequence(EnableRevivePanel());
    // onClickNoThanks and stopDeathSequences need the id of the live sequence to end its
    // countdown; storing a finished one would lose it.
    if (isRunning(id)) deathSequence_ = id;
}

void GameManager::TakeDamage() {
    // The fill is read before this hit is applied, so the warning starts with the first hit that
    // finds the bar at half or below.
    if (healthBar && healthBar->fillAmount() <= 0.5f) warnBar(healthBar, true);
    currentHealth -= damageAmount;
    // Raised after the subtraction, so the new amount counts from the next hit: 100 health goes to
    // 95 and then to 89.75.
    damageAmount *= kDamageGrowth;
    const float f = setBar(healthBar, TotalHealth > 0 ? currentHealth / TotalHealth : 0.f);
    if (f <= 0 && !isDead) deathStart(Vital::Hit);
}

void GameManager::dieFromWater() {
    // One drain chain at a time: a second entry into the water must not double the damage rate.
    if (waterDrainRunning()) return;
    waterSequence_ = startSequence(delayDiefromWater());
}

bool GameManager::waterDrainRunning() const { return isRunning(waterSequence_); }

// The first hit lands at once and the next ones follow at intervals of delayDieFromWater. The fill
// is read after the pause, so a refill during it keeps the chain going. The loop ends itself on an
// empty bar; RespawnAfterAd ends it through stopDeathSequences.
Sequence GameManager::delayDiefromWater() {
    for (;;) {
        TakeDamage();
        co_await wait(delayDieFromWater);
        const float f = healthBar ? healthBar->fillAmount() : fraction(currentHealth, TotalHealth);
        if (!(f > 0)) co_return;
    }
}

// Reached from the controller's playerDied hook. Unlike deathStart, it neither sets isDead nor
// fires the death trigger.
void GameManager::OpenRevivePanel() {
    engine().services.log.debug("water");
    ObjectivesManager* om = objectives();
    if (om) {
        om->DyingSound();
        om->gameStarted = false;
    }
    startDeathSequence();
}

// The order decides when several causes apply. Water comes first because its drain empties health
// through TakeDamage, and the health test would then blame enemies. With health at 40 and both
// timers at 0, hunger is named before thirst. The last line covers a death with no vital empty,
// which OpenRevivePanel allows.
GameManager::DeathCauseInfo GameManager::chooseDeathCause(bool diedFromWater, float currentHealth,
                                                          float hungerTimeLeft, float thirstTimeLeft) {
    if (diedFromWater) return {"Don't Go in Shallow Water", "gorilla_died_in_shallow_water"};
    if (currentHealth <= 0) return {"Maintain Distance From Enemies", "gorilla_died_of_enemy_attack"};
    if (hungerTimeLeft <= 0)
        return {"Eat Banana From Glowing Trees To Not Die From HUnger", "gorilla_died_hungry"};
    if (thirstTimeLeft <= 0) return {"You Fainted From Thirst", "gorilla_died_thirsty"};
    return {"Don't Go in Shallow Water", "gorilla_died_in_shallow_water"};
}

// One run per life: started blocks a second one until RespawnAfterAd clears it. The touch controls
// go after 2 seconds, the cause appears after 4, the revive offer after 8, and FailedPanel after
// 18 unless the sequence is stopped.
Sequence GameManager::EnableRevivePanel() {
    if (started) co_return;
    started = true;
    if (soundManger* s = soundManger::Instance()) s->StopFootSteps();
    coRoutineCalled = true;
    show(HintCamera, false);
    co_await wait(2);

    show(touchControls, false);
    show(deathZone, false);
    co_await wait(2);

    // The vitals are read here, four seconds into the sequence, and not at the moment of death.
    const DeathCauseInfo cause =
        chooseDeathCause(diedFromWater, currentHealth, hungerCalculatedTime, thirstCalculatedTime);
    if (Text* t = deathCause.get()) t->text = cause.message;
    adsLogEvent(cause.event);
    show(deathCausePanel, true);
    co_await wait(4);

    show(RewardedAdPanel, true);
    show(deathCausePanel, false);
    show(noThanksBtn, false);  // shown again late in this countdown
    int counter = 10;
    // Shows 10 down to 1, one number a second. The button to decline appears at 5, and the loop
    // ends a second after 1 is shown.
    do {
        if (Text* t = timeCounter.get()) t->text = std::to_string(counter);
        if (counter <= 5) show(noThanksBtn, true);
        co_await wait(1);
        --counter;
    } while (counter > 0);

    show(FailedPanel, true);
    show(RewardedAdPanel, false);
}

// Both chains must end before a new life begins: the countdown would otherwise open FailedPanel
// over the running game, and the water drain would go on hitting the refilled health.
void GameManager::stopDeathSequences() {
    stopSequence(deathSequence_);
    stopSequence(waterSequence_);
}

// Restores nothing itself; RespawnAfterAd does that. When ShowRewardedAd returns false,
// FailedPanel opens instead, and without an ads manager only the click sounds.
void GameManager::onClickRevive() {
    if (AdsManager* ads = AdsManager::Instance())
        if (!ads->ShowRewardedAd("revive", 0)) show(FailedPanel, true);
    if (soundManger* s = soundManger::Instance()) s->onClick();
}

void GameManager::onClickNoThanks() {
    // Stopped first, so the countdown no longer touches the panels switched below.
    stopSequence(deathSequence_);
    show(RewardedAdPanel, false);
    show(FailedPanel, true);
    if (soundManger* s = soundManger::Instance()) s->onClick();
}

// Starts a new life: sequences are stopped, the death flags cleared and the vitals refilled before
// gameStarted lets the drain run again.
void GameManager::RespawnAfterAd() {
    stopDeathSequences();
    isDead = false;
    coRoutineCalled = false;
    started = false;
    damageAmount = kReviveDamage;
    RestoreVitals();
    ObjectivesManager* om = objectives();
    // The player is moved only after a death from water and otherwise revives on the spot. The
    // flag has to be read before it is cleared below.
    if (diedFromWater && om)
        if (GameObject* player = om->currentPlayer.get())
            if (GameObject* at = revivePosition.get()) player->setPosition(at->position());
    diedFromWater = false;
    show(RewardedAdPanel, false);
    show(FailedPanel, false);
    show(touchControls, true);
    firePlayerTrigger("isLive");
    if (om) om->gameStarted = true;
    showHealthPanel = true;
}

void GameManager::YesRegenerate() {
    // The panel stays up until the "regen" reward is paid (the payout hides it), so an ad closed
    // early leaves the player the choice to retry or decline.
    if (AdsManager* ads = AdsManager::Instance()) ads->ShowRewardedAd("regen", 0);
}

// Resets timers, latches and bars together, then releases the time stop made by drainVital.
void GameManager::RestoreVitals() {
    thirstIntimated = false;
    thirstCalculatedTime = thirstTimeInSeconds;
    refillBar(thirstBar);

    hungerIntimated = false;
    hungerCalculatedTime = hungerTimeInSeconds;
    refillBar(hungerBar);

    currentHealth = TotalHealth;
    refillBar(healthBar);

    showHealthPanel = true;
    engine().setTimeScale(1);
}

// Grants half as much again as a full timer. With 60 seconds the timer becomes 90, so the bar
// stays full for 30 seconds and reaches half after 60 instead of 30.
void GameManager::WaterDrinked() {
    thirstIntimated = false;
    refillBar(thirstBar);
    thirstCalculatedTime = 1.5f * thirstTimeInSeconds;
}

// The same bonus as for water, applied to the hunger timer.
void GameManager::FoodEaten() {
    hungerIntimated = false;
    refillBar(hungerBar);
    hungerCalculatedTime = 1.5f * hungerTimeInSeconds;
}

void GameManager::ShowAd() {
    if (AdsManager* ads = AdsManager::Instance()) ads->ShowAds();
}

void GameManager::reflect(TypeBuilder<GameManager>& t) {
    t.field("thirstBar", &GameManager::thirstBar)
        .field("hungerBar", &GameManager::hungerBar)
        .field("healthBar", &GameManager::healthBar)
        .field("eatingHolder", &GameManager::eatingHolder)
        .field("waterHolder", &GameManager::waterHolder)
        .field("healthHolder", &GameManager::healthHolder)
        .field("thirstTimeInSeconds", &GameManager::thirstTimeInSeconds)
        .field("hungerTimeInSeconds", &GameManager::hungerTimeInSeconds)
        .field("TotalHealth", &GameManager::TotalHealth)
        .field("damageAmount", &GameManager::damageAmount)
        .field("delayDieFromWater", &GameManager::delayDieFromWater)
        .field("healthPanel", &GameManager::healthPanel)
        .field("deathCausePanel", &GameManager::deathCausePanel)
        .field("deathCause", &GameManager::deathCause)
        .field("RewardedAdPanel", &GameManager::RewardedAdPanel)
        .field("timeCounter", &GameManager::timeCounter)
        .field("noThanksBtn", &GameManager::noThanksBtn)
        .field("FailedPanel", &GameManager::FailedPanel)
        .field("touchControls", &GameManager::touchControls)
        .field("deathZone", &GameManager::deathZone)
        .field("HintCamera", &GameManager::HintCamera)
        .field("revivePosition", &GameManager::revivePosition)
        .field("gorillaMaterials", &GameManager::gorillaMaterials)
        .field("gorillaSkinTexture", &GameManager::gorillaSkinTexture)
        .field("skinUnlockedPanel", &GameManager::skinUnlockedPanel)
        .field("isSkinUnlocked", &GameManager::isSkinUnlocked)
        .field("adPanel", &GameManager::adPanel)
        .field("levelCompleteText", &GameManager::levelCompleteText)
        .field("completePanelText", &GameManager::completePanelText)
        .field("LineRenderer", &GameManager::LineRenderer)
        .field("ActiveInstance", &GameManager::ActiveInstance)
        .field("thirstCalculatedTime", &GameManager::thirstCalculatedTime)
        .field("hungerCalculatedTime", &GameManager::hungerCalculatedTime)
        .field("currentHealth", &GameManager::currentHealth)
        .field("thirstIntimated", &GameManager::thirstIntimated)
        .field("hungerIntimated", &GameManager::hungerIntimated)
        .field("showHealthPanel", &GameManager::showHealthPanel)
        .field("isDead", &GameManager::isDead)
        .field("coRoutineCalled", &GameManager::coRoutineCalled)
        .field("started", &GameManager::started)
        .field("diedFromWater", &GameManager::diedFromWater)
        .prop("DeathZone", &GameManager::DeathZone)
        .op("TakeDamage", &GameManager::TakeDamage)
        .op("dieFromWater", &GameManager::dieFromWater)
        .op("OpenRevivePanel", &GameManager::OpenRevivePanel)
        .op("FoodEaten", &GameManager::FoodEaten)
        .op("WaterDrinked", &GameManager::WaterDrinked)
        .op("onClickRevive", &GameManager::onClickRevive)
        .op("onClickNoThanks", &GameManager::onClickNoThanks)
        .op("YesRegenerate", &GameManager::YesRegenerate)
        .op("RespawnAfterAd", &GameManager::RespawnAfterAd)
        .op("RestoreVitals", &GameManager::RestoreVitals)
        .op("ShowAd", &GameManager::ShowAd)
        .op("waterDrainRunning", &GameManager::waterDrainRunning);
    // These two helpers add further entries to the same builder.
    reflectLevelEnd(t);
    reflectControls(t);
}
CANOPY_COMPONENT(GameManager)

}  // namespace canopy
