#pragma once
// The timed chest of the main menu: it opens at the moment stored under "UnlockChestTime" (packed
// local date-time, see packed_date_time.hpp), shows a countdown every real-time second while locked,
// and collecting it locks it again for `timeInHours`. The stored moment survives restarts, so the
// wait runs on while the game is closed. Text there that does not parse counts as absent: the chest
// locks afresh. The device clock decides: setting it forward opens the chest early.
#include <cstdint>

#include "platform/engine.hpp"

namespace canopy {

class ChestByTime : public Component {
  public:
    // ---------------- settings ----------------
    int rewardCash = 0;
    double timeInHours = 0;
    ObjRef lockedObject;
    ObjRef unlockedObject;
    Ref<Text> cashDisplayerText;
    Ref<Text> hours;
    Ref<Text> min;
    Ref<Text> sec;
    Ref<Text> chestInfo;
    Ref<Text> recievedCash;
    int time = 0;             // held; no operation reads it
    bool clearPrefs = false;  // authoring-tool switch; this engine has no authoring-tool run, so no effect

    // ---------------- state: local moments in ticks ----------------
    std::int64_t currentDate = 0;  // the last check
    std::int64_t targetDate = 0;   // the chest opens once this is strictly earlier than now

    void awake() override;  // creation: the stored moment (made when absent), locked display, Timer
    // Logs the cash to add, locks again for timeInHours, restarts the Timer.
    void GetReward();
    // One clock check: opens the chest (and ends the Timer) once targetDate < now, else the countdown.
    void CompairTime();
    // CompairTime now and then every real-time second until the chest's sequences are stopped.
    Sequence Timer();

    // The local time now, in ticks, and the zone's offset from UTC (engine().services.clock).
    static std::int64_t nowTicks();
    static std::int64_t utcOffsetTicks();

    static void reflect(TypeBuilder<ChestByTime>& t);

  private:
    void lockFromNow();  // stores now + timeInHours and sets targetDate
};

}  // namespace canopy
