#pragma once
// An animation state machine driven by a content table (content/animators/NAME.json): states with
// clip lengths, transitions on triggers, bools and ints, play by state name, and animation events
// that call named operations of the components on the same object at a point of a clip.
// Time in a state advances with scaled time, so a time scale of 0 freezes it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/core/assets.hpp"
#include "platform/core/engine.hpp"

namespace canopy {

template <>
struct Codec<const AnimatorController*> {
    static Value toValue(const AnimatorController* a) { return a ? Value(a->name) : Value(); }
    static bool fromValue(const Value& v, const AnimatorController*& out, const RefResolver*,
                          std::string& err);
};

class Animator : public Component {
  public:
    const AnimatorController* controller = nullptr;
    float speed = 1;

    void SetTrigger(const std::string& name);
    void ResetTrigger(const std::string& name);
    void SetBool(const std::string& name, bool v);
    bool GetBool(const std::string& name) const;
    void SetInteger(const std::string& name, int v);
    int GetInteger(const std::string& name) const;
    void SetFloat(const std::string& name, float v);
    float GetFloat(const std::string& name) const;
    void Play(const std::string& state);

    const std::string& state() const { return state_; }
    float stateTime() const { return stateTime_; }
    // Every trigger fired since load, oldest first.
    const std::vector<std::string>& triggers() const { return firedTriggers_; }
    const std::map<std::string, bool>& bools() const { return bools_; }

    void awake() override;
    void update() override;
    // Every event of the table must name an operation (no argument, or one) that a component of
    // this object answers.
    bool checkLoaded(std::string& err) const override;
    static void reflect(TypeBuilder<Animator>& t);

  private:
    void enter(const std::string& state);
    bool tryTransitions();
    void fireEvents(float from, float to);

    std::string state_;
    float stateTime_ = 0;
    std::map<std::string, bool> bools_;
    std::map<std::string, int> ints_;
    std::map<std::string, float> floats_;
    std::vector<std::string> pendingTriggers_;
    std::vector<std::string> firedTriggers_;

    // What update() need not work out again (the table a controller points at is not changed while
    // animators use it):
    // * entries_ counts every enter(), the one writer of state_;
    // * the table's entry for state_, looked up for table stateFor_ at entry count stateAt_;
    // * settledFor_: tryTransitions found nothing to fire in this table, and nothing it reads has
    //   changed since (state_, the pending triggers, the bools and ints: each writer clears it).
    std::uint64_t entries_ = 0;
    const AnimatorState* stateEntry_ = nullptr;
    const AnimatorController* stateFor_ = nullptr;
    std::uint64_t stateAt_ = 0;
    const AnimatorController* settledFor_ = nullptr;
};

}  // namespace canopy
