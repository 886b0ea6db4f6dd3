/*
 * Runs an animation state machine over a table that the animator only reads. Every change of state
 * goes through enter(), which restarts the state's time and fires the events at time zero. Setting
 * a trigger, bool or integer tries the transitions at once if the component is active; update()
 * tries them again, advances the time, fires the events it passed, then loops or moves on. Events
 * call operations of components on the same object, which may change the state in mid-call, so the
 * code checks the state again after firing them.
 */
#include "platform/anim/animator.hpp"

#include <algorithm>

namespace canopy {

bool Codec<const AnimatorController*>::fromValue(const Value& v, const AnimatorController*& out,
                                                 const RefResolver*, std::string& err) {
    // None is a valid value and clears the reference. A name can only be looked up while an engine
    // exists; without one even a string ends in the error at the bottom.
    if (v.isNone()) return out = nullptr, true;
    if (v.isString() && Engine::currentOrNull()) {
        out = engine().assets().animator(v.str());
        if (out) return true;
        err = "no animator table named \"" + v.str() + "\"";
        return false;
    }
    err = "expected the name of an animator table";
    return false;
}

void Animator::awake() {
    // A state set by an earlier Play() is kept; the entry state is only for an animator that has
    // none yet.
    if (controller && state_.empty()) enter(controller->entry);
}

// Entering the current state again also counts: entries_ goes up and the time restarts, so
// update() can tell a re-entry from no change. The window (-1, 0] picks up events at time 0, which
// a window starting at 0 would leave out.
void Animator::enter(const std::string& s) {
    state_ = s;
    ++entries_;
    settledFor_ = nullptr;
    stateTime_ = 0;
    fireEvents(-1, 0);
}

void Animator::Play(const std::string& s) {
    // Without a table the name cannot be checked and is taken as it is. An unknown state leaves
    // the current one playing.
    if (controller && !controller->state(s)) {
        engine().services.log.error("animator on " + gameObject().name + " has no state \"" + s + "\"");
        return;
    }
    enter(s);
}

// Fires at most one transition per call, the first in table order whose condition holds. When none
// does, settledFor_ makes later calls return at once until a setter, enter() or a different
// controller reopens the search.
bool Animator::tryTransitions() {
    if (!controller || settledFor_ == controller) return false;
    for (auto& t : controller->transitions) {
        if (!t.from.empty() && t.from != "*" && t.from != state_) continue;
        // An any-state transition on a bool or integer would otherwise re-enter its own target on
        // every call while the value holds, keeping the clip at its start. A trigger is used up
        // when it fires, so it may restart the state.
        if (t.to == state_ && (t.from.empty() || t.from == "*") && t.trigger.empty()) continue;
        bool fire = false;
        if (!t.trigger.empty()) {
            auto it = std::find(pendingTriggers_.begin(), pendingTriggers_.end(), t.trigger);
            if (it != pendingTriggers_.end()) {
                // Uses up one pending copy, before enter() runs events that may themselves set
                // triggers. A trigger that no transition from the current state wants stays
                // pending.
                pendingTriggers_.erase(it);
                fire = true;
            }
        } else if (!t.boolName.empty()) {
            fire = GetBool(t.boolName) == t.boolValue;
        } else if (!t.intName.empty()) {
            fire = GetInteger(t.intName) == t.intValue;
        }
        if (fire) {
            enter(t.to);
            return true;
        }
    }
    settledFor_ = controller;
    return false;
}

void Animator::SetTrigger(const std::string& name) {
    firedTriggers_.push_back(name);
    // An inactive animator records the trigger in the history but drops it as a condition, whereas
    // bools and integers set meanwhile are kept.
    if (!isActiveAndEnabled()) return;
    pendingTriggers_.push_back(name);
    settledFor_ = nullptr;
    tryTransitions();
}
void Animator::ResetTrigger(const std::string& name) {
    std::erase(pendingTriggers_, name);
    settledFor_ = nullptr;
}
void Animator::SetBool(const std::string& name, bool v) {
    bools_[name] = v;
    settledFor_ = nullptr;
    if (isActiveAndEnabled()) tryTransitions();
}
bool Animator::GetBool(const std::string& name) const {
    auto it = bools_.find(name);
    return it != bools_.end() && it->second;
}
void Animator::SetInteger(const std::string& name, int v) {
    ints_[name] = v;
    settledFor_ = nullptr;
    if (isActiveAndEnabled()) tryTransitions();
}
int Animator::GetInteger(const std::string& name) const {
    auto it = ints_.find(name);
    return it == ints_.end() ? 0 : it->second;
}
// No transition reads floats, so settledFor_ can stay as it is.
void Animator::SetFloat(const std::string& name, float v) { floats_[name] = v; }
float Animator::GetFloat(const std::string& name) const {
    auto it = floats_.find(name);
    return it == floats_.end() ? 0.f : it->second;
}

// Fires the events with from < time <= to. Since the start is excluded, successive updates such as
// (0, 0.2] and (0.2, 0.4] fire an event at 0.2 once.
void Animator::fireEvents(float from, float to) {
    if (!controller) return;
    // The state the events are for, copied when the first of them runs (it may change state_).
    std::string current;
    bool copied = false;
    for (auto& e : controller->events) {
        if (!(e.time > from && e.time <= to) || e.state != (copied ? current : state_)) continue;
        if (!copied) {
            current = state_;
            copied = true;
        }
        for (auto& c : gameObject().components()) {
            const OpInfo* op = c->type().op(e.op);
            if (!op || !c->isActiveAndEnabled()) continue;
            std::string err;
            bool ok = false;
            Value arg(e.arg);
            if (op->arity == 0)
                op->call(*c, {}, nullptr, err, ok);
            else
                op->call(*c, std::span<const Value>(&arg, 1), nullptr, err, ok);
            if (!ok) engine().services.log.error("animation event " + e.op + " failed: " + err);
        }
        // Checked after every component has answered the event, so one that changes the state does
        // not keep the others from hearing it. The remaining events belong to the state that was
        // left.
        if (state_ != current) return;  // the event changed state
    }
}

bool Animator::checkLoaded(std::string& err) const {
    if (!controller) return true;
    for (std::size_t i = 0; i < controller->events.size(); ++i) {
        const AnimatorEvent& e = controller->events[i];
        bool answered = false;
        for (auto& c : gameObject().components()) {
            // The argument count is either none or one because fireEvents() passes nothing or the
            // event's single argument.
            const OpInfo* op = c->type().op(e.op, 0);
            if (!op) op = c->type().op(e.op, 1);
            answered = answered || op;
        }
        if (answered) continue;
        err = "the animation event \"" + e.op + "\" of the animator table \"" + controller->name + "\" (" +
              (controller->file.empty() ? controller->name : controller->file) + ": /events/" +
              std::to_string(i) + ") names an operation that no component of this object has";
        return false;
    }
    return true;
}

void Animator::update() {
    if (!controller) return;
    tryTransitions();
    // The lookup by name is repeated only after an entry or a change of controller.
    if (stateFor_ != controller || stateAt_ != entries_) {
        stateEntry_ = controller->state(state_);
        stateFor_ = controller;
        stateAt_ = entries_;
    }
    const AnimatorState* s = stateEntry_;
    if (!s) return;
    float before = stateTime_;
    stateTime_ += static_cast<float>(engine().time().deltaTime) * speed;
    const std::uint64_t entered = entries_;
    fireEvents(before, stateTime_);
    // The cheap count is compared first. If an event led to another state, s no longer describes
    // what plays, and its length must not end the new state.
    if (entries_ != entered && state_ != s->name) return;
    if (stateTime_ >= s->length) {
        if (s->loop) {
            // Keeps the overshoot so that the loop does not drift: with length 1 and time 1.1 the
            // clip goes on at 0.1, and the events from 0 to 0.1 fire now.
            stateTime_ -= s->length;
            fireEvents(-1, stateTime_);
        } else if (!s->next.empty()) {
            enter(s->next);
        }
    }
}

void Animator::reflect(TypeBuilder<Animator>& t) {
    // Animation events find operations by these names, and this component is searched too, so an
    // event can call Play or SetTrigger on its own animator.
    t.field("controller", &Animator::controller)
        .field("speed", &Animator::speed)
        .prop("state", &Animator::state)
        .prop("triggers", &Animator::triggers)
        .op("SetTrigger", &Animator::SetTrigger)
        .op("SetBool", &Animator::SetBool)
        .op("Play", &Animator::Play);
}
CANOPY_COMPONENT(Animator)

}  // namespace canopy
