#pragma once
// Weak handles. A handle is a slot index plus a generation; generations are unique for the whole
// process, so a handle never resolves to an object other than the one it was made from, even across
// engine contexts. A handle to a destroyed target resolves to nothing.
#include <cstdint>
#include <vector>

namespace canopy {

class Component;
class GameObject;

struct Handle {
    uint32_t index = 0;
    uint32_t gen = 0;  // 0 means "no target"
    constexpr bool operator==(const Handle&) const = default;
    constexpr bool empty() const { return gen == 0; }
};

namespace detail {
// One slot of the current engine's tables: its target and the generation it was made with. A free
// slot (and slot 0, never used) has gen 0 and no target, so no handle made by the engine matches it.
struct HandleSlot {
    void* ptr = nullptr;
    uint32_t gen = 0;
};
struct HandleSlots {
    std::vector<HandleSlot> objects;     // own their objects
    std::vector<HandleSlot> components;  // point into their objects
};
// The current engine's slots; null while no engine is current. Set and cleared by the engine only.
extern const HandleSlots* g_handleSlots;

// The target of h in `slots`, or null when h is out of range, freed or from another engine.
inline void* lookUp(const std::vector<HandleSlot>& slots, Handle h) {
    if (h.index >= slots.size()) return nullptr;
    const HandleSlot& s = slots[h.index];
    return s.gen == h.gen ? s.ptr : nullptr;
}
// Inline: these are the engine's most frequent calls (every Ref and ObjRef use).
inline Component* resolveComponent(Handle h) {
    const HandleSlots* t = g_handleSlots;
    return t ? static_cast<Component*>(lookUp(t->components, h)) : nullptr;
}
inline GameObject* resolveObject(Handle h) {
    const HandleSlots* t = g_handleSlots;
    return t ? static_cast<GameObject*>(lookUp(t->objects, h)) : nullptr;
}
Handle handleOf(const Component* c);
Handle handleOf(const GameObject* o);
}  // namespace detail

// A weak reference to a component. Check it on every use; it reads as empty once the target is
// destroyed. Never keep the raw pointer it returns across frames.
template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* c) : h_(c ? detail::handleOf(c) : Handle{}) {}
    static Ref fromHandle(Handle h) {
        Ref r;
        r.h_ = h;
        return r;
    }
    T* get() const {
        if (h_.empty()) return nullptr;
        return static_cast<T*>(detail::resolveComponent(h_));
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& o) const { return h_ == o.h_; }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }
    Handle handle() const { return h_; }
    void reset() { h_ = {}; }

  private:
    Handle h_;
};

// A weak reference to a scene object.
class ObjRef {
  public:
    ObjRef() = default;
    ObjRef(std::nullptr_t) {}
    ObjRef(GameObject* o) : h_(o ? detail::handleOf(o) : Handle{}) {}
    static ObjRef fromHandle(Handle h) {
        ObjRef r;
        r.h_ = h;
        return r;
    }
    GameObject* get() const { return h_.empty() ? nullptr : detail::resolveObject(h_); }
    GameObject* operator->() const { return get(); }
    GameObject& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const ObjRef& o) const { return h_ == o.h_; }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }
    Handle handle() const { return h_; }
    void reset() { h_ = {}; }

  private:
    Handle h_;
};

}  // namespace canopy
