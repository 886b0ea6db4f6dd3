#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/handle.hpp"
#include "platform/core/registry.hpp"
#include "platform/core/sequence.hpp"

namespace canopy {

class Collider;
struct TypeInfo;
class GameObject;

struct Collision {
    GameObject* gameObject = nullptr;  // the object that owns the other moving body (or the collider)
    Collider* collider = nullptr;
};

// A behaviour attached to a scene object. The engine calls, in this order:
//   awake      creation: the first time its object is active in the hierarchy (even if disabled)
//   onEnable   each time it becomes enabled while its object is active in the hierarchy
//   start      set-up: once, before its first update, at the set-up stage of the next frame
//   update     per-frame step (enabled, object active)
//   lateUpdate late step, after delayed calls and timed sequences
//   onDisable  when disabled, when its object leaves the hierarchy's active state, before destroy
//   onDestroy  once, at the end-of-frame flush after a destroy (only if awake ran)
// plus physics events, dispatched after each physics step to enabled components on active objects.
// Frame order: input, physics + events, set-up, per-frame steps, delayed calls, timed sequences,
// late steps, deferred destroys, scene switch, settings commit.
class Component {
  public:
    virtual ~Component() = default;

    virtual void awake() {}
    virtual void onEnable() {}
    virtual void start() {}
    virtual void update() {}
    virtual void lateUpdate() {}
    virtual void onDisable() {}
    virtual void onDestroy() {}
    virtual void onTriggerEnter(Collider&) {}
    virtual void onTriggerStay(Collider&) {}
    virtual void onTriggerExit(Collider&) {}
    virtual void onCollisionEnter(const Collision&) {}
    virtual void onCollisionExit(const Collision&) {}
    // Called by a scene or prefab load once every field of the file is set, before creation: a
    // component checks here what content names that only its object can answer. False with `err`
    // fails the load, naming the file and the object.
    virtual bool checkLoaded(std::string& err) const {
        (void)err;
        return true;
    }

    GameObject& gameObject() const { return *object_; }
    const TypeInfo& type() const { return *type_; }
    Handle handle() const { return handle_; }

    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    bool isActiveAndEnabled() const;

    // Delayed calls of a registered operation without arguments, named by member pointer, in
    // scaled time: `invoke<&GameManager::offPasuePanel>(0.5)`. A call that comes due while the
    // object is inactive is dropped. Op must belong to this component's type (or a base of it) and be
    // listed in that type's reflect(); calling it on another type stops the program.
    template <auto Op>
    void invoke(double seconds) {
        scheduleInvoke(delayedOp<Op>(), seconds, 0);
    }
    template <auto Op>
    void invokeRepeating(double first, double every) {
        scheduleInvoke(delayedOp<Op>(), first, every > 0 ? every : 1e-6);
    }
    void cancelInvoke();  // every delayed call of this component
    template <auto Op>
    void cancelInvoke() {
        cancelInvokes(&delayedOp<Op>());
    }
    template <auto Op>
    bool isInvoking() const {
        return invoking(&delayedOp<Op>());
    }

    SequenceId startSequence(Sequence s);
    void stopSequence(SequenceId& id);  // clears id
    void stopAllSequences();
    bool isRunning(SequenceId id) const;

    template <class T>
    T* getComponent() const;

  private:
    template <auto Op>
    const OpInfo& delayedOp() const {
        static_assert(detail::MemberFn<decltype(Op)>::arity == 0, "a delayed call takes no arguments");
        (void)detail::OpUse<Op>::noted;
        return ownOp(opOf<Op>());
    }
    const OpInfo& ownOp(const OpInfo& op) const;  // op, once it is known to be one of this type's
    void scheduleInvoke(const OpInfo& op, double first, double every);
    void cancelInvokes(const OpInfo* op);  // null: all
    bool invoking(const OpInfo* op) const;

    friend class Engine;
    friend class GameObject;
    GameObject* object_ = nullptr;
    const TypeInfo* type_ = nullptr;
    Handle handle_;
    std::uint32_t listIndex_ = 0;  // where the engine's list of every component holds it
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool enabledCalled_ = false;  // onEnable ran without a matching onDisable
    bool destroyed_ = false;
};

}  // namespace canopy
