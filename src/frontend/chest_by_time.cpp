/*
 * Keeps a reward locked until a stored moment and shows the time left. On `awake` the moment is
 * read from the settings store, or set afresh, and Timer then calls CompairTime once a second.
 * Once the moment has passed, CompairTime shows the unlocked object and stops the loop; GetReward
 * sets the next moment and starts it again. Moments are held as ticks of local time, so the stored
 * text and the current time must both be converted with the local UTC offset.
 */
#include "frontend/chest_by_time.hpp"

#include <ctime>
#include <string>

#include "frontend/packed_date_time.hpp"
#include "platform/store/settings_store.hpp"

namespace canopy {

namespace {
// Under a different key `awake` would find no stored moment and start a full new wait.
constexpr const char* kUnlockKey = "UnlockChestTime";

std::int64_t hoursToTicks(double h) {
    const double t = h * static_cast<double>(packed_time::kTicksPerHour);
    // Far beyond any authored value; keeps the conversion defined.
    constexpr double kLimit = static_cast<double>(packed_time::kMaxTicks);
    // Written as a negated comparison so that a NaN, for which every comparison is false, ends
    // here too and never reaches the cast.
    if (!(t > -kLimit)) return static_cast<std::int64_t>(-kLimit);
    if (!(t < kLimit)) return static_cast<std::int64_t>(kLimit);
    return static_cast<std::int64_t>(t);
}
}  // namespace

std::int64_t ChestByTime::utcOffsetTicks() {
    const LocalClock& clock = engine().services.clock;
    std::tm local = clock.local();
    // timegm reads the local calendar fields as if they were UTC, so the difference from the real
    // epoch time is the offset. At two hours ahead of UTC it is 7200 s.
    const std::int64_t localSeconds = static_cast<std::int64_t>(timegm(&local));
    return (localSeconds - clock.epochSeconds) * packed_time::kTicksPerSecond;
}

std::int64_t ChestByTime::nowTicks() {
    const LocalClock& clock = engine().services.clock;
    const auto utc = packed_time::ticksFromEpoch(clock.epochSeconds, clock.fraction);
    return (utc ? *utc : 0) + utcOffsetTicks();
}

void ChestByTime::lockFromNow() {
    SettingsStore& store = engine().store();
    const std::int64_t offset = utcOffsetTicks();
    std::int64_t target = nowTicks() + hoursToTicks(timeInHours);
    // A negative `timeInHours` can push the target below tick 0, and a huge one past the last
    // tick; both are pulled back into range.
    if (target < 0) target = 0;
    if (target > packed_time::kMaxTicks) target = packed_time::kMaxTicks;
    const auto text = packed_time::formatLocal(target, offset);
    if (!text) {
        engine().services.log.error("ChestByTime: the unlock moment " + packed_time::calendarText(target) +
                                    " cannot be stored");
        // The new moment holds for this run only; the store keeps its old content, which the next
        // `awake` will read.
        targetDate = target;
        return;
    }
    store.setString(kUnlockKey, *text);
    targetDate = target;
}

void ChestByTime::awake() {
    // clearPrefs acts only inside the authoring tool, which this engine has no run mode for.
    SettingsStore& store = engine().store();
    std::optional<std::int64_t> stored;
    if (store.hasKey(kUnlockKey)) {
        stored = packed_time::parseLocal(store.getString(kUnlockKey, ""), utcOffsetTicks());
        if (!stored)
            engine().services.log.debug("ChestByTime: \"" + store.getString(kUnlockKey, "") + "\" under " +
                                        kUnlockKey + " is not a date-time; locking afresh");
    }
    if (stored) {
        targetDate = *stored;
    } else {
        lockFromNow();
        engine().services.log.debug(packed_time::calendarText(targetDate));
    }
    // Starts out locked even if the moment has already passed; the first CompairTime then opens
    // it.
    if (GameObject* o = lockedObject.get()) o->setActive(true);
    if (GameObject* o = unlockedObject.get()) o->setActive(false);
    startSequence(Timer());
}

void ChestByTime::CompairTime() {
    currentDate = nowTicks();
    const std::string amount = std::to_string(rewardCash);
    // On an exact tie the chest still counts as locked, and a later check opens it.
    if (targetDate < currentDate) {
        if (GameObject* o = lockedObject.get()) o->setActive(false);
        if (GameObject* o = unlockedObject.get()) o->setActive(true);
        if (Text* t = chestInfo.get()) t->text = "Get " + amount + " cash Now.";
        if (Text* t = recievedCash.get()) t->text = "Recieve " + amount + " cash";
        if (Text* t = cashDisplayerText.get()) t->text = amount + " $";
        // Ends the Timer loop that made this call, as an open chest has nothing left to count
        // down.
        stopAllSequences();
        return;
    }
    const packed_time::SpanParts span = packed_time::spanParts(targetDate - currentDate);
    const std::string h = std::to_string(span.hours), m = std::to_string(span.minutes),
                      s = std::to_string(span.seconds);
    if (Text* t = hours.get()) t->text = h;
    if (Text* t = min.get()) t->text = m;
    if (Text* t = sec.get()) t->text = s;
    // The parts are not padded: 1 h 5 min 9 s left reads "1 : 5 : 9".
    if (Text* t = chestInfo.get()) t->text = "Get " + amount + " cash in " + h + " : " + m + " : " + s + " .";
}

void ChestByTime::GetReward() {
    engine().services.log.error("Add Cash Here. Cash To Add is = " + std::to_string(rewardCash));
    lockFromNow();
    if (GameObject* o = lockedObject.get()) o->setActive(true);
    if (GameObject* o = unlockedObject.get()) o->setActive(false);
    // Stopping first keeps a single Timer running, even if the reward is taken while one is still
    // counting.
    stopAllSequences();
    startSequence(Timer());
}

Sequence ChestByTime::Timer() {
    for (;;) {
        CompairTime();
        co_await waitReal(1.0);
    }
}

void ChestByTime::reflect(TypeBuilder<ChestByTime>& t) {
    t.field("rewardCash", &ChestByTime::rewardCash)
        .field("timeInHours", &ChestByTime::timeInHours)
        .field("lockedObject", &ChestByTime::lockedObject)
        .field("unlockedObject", &ChestByTime::unlockedObject)
        .field("cashDisplayerText", &ChestByTime::cashDisplayerText)
        .field("hours", &ChestByTime::hours)
        .field("min", &ChestByTime::min)
        .field("sec", &ChestByTime::sec)
        .field("chestInfo", &ChestByTime::chestInfo)
        .field("recievedCash", &ChestByTime::recievedCash)
        .field("time", &ChestByTime::time)
        .field("clearPrefs", &ChestByTime::clearPrefs)
        .field("currentDate", &ChestByTime::currentDate)
        .field("targetDate", &ChestByTime::targetDate)
        .op("GetReward", &ChestByTime::GetReward)
        .op("CompairTime", &ChestByTime::CompairTime);
}

CANOPY_COMPONENT(ChestByTime)

}  // namespace canopy
