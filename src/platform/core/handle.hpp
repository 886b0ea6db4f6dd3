#pragma once
// Weak handles. A handle is a slot index plus a generation; generations are unique for the whole
// process, so a handle never resolves to an object other than the one it was made from, even across
// engine contexts. A handle to a destroyed target resolves to nothing.
#include <cstdint>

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
Component* resolveComponent(Handle h);
GameObject* resolveObject(Handle h);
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
