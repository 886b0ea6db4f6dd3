#pragma once
// The registry: every component type lists its fields and operations once, one line each, with
// member pointers. Scene files, scenario scripts, delayed calls by name, animation events and UI
// bindings all go through it. Names are resolved once (to a FieldInfo/OpInfo) and then kept.
// C++ code that knows the operation when it is compiled names it by member pointer instead
// (`invoke<&GameManager::offPasuePanel>(0.5)`, `opOf<&T::Op>()`), so a misspelt or removed
// operation does not build.
//
//   void GameManager::reflect(TypeBuilder<GameManager>& t) {
//       t.field("thirstTimeInSeconds", &GameManager::thirstTimeInSeconds)
//        .op("TakeDamage", &GameManager::TakeDamage);
//   }
//   CANOPY_COMPONENT(GameManager)
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/core/handle.hpp"
#include "platform/core/value.hpp"

namespace canopy {

class Collider;
class Component;
struct Collision;
struct TypeInfo;

namespace detail {
// Counts writes through registered fields (loads, scripts, tools). Systems that keep derived data
// of fields that plain C++ code never changes after creation (a level collider's shape) compare it
// to know when to look again. One thread: the game's.
inline std::uint64_t g_fieldWrites = 0;
inline void noteFieldWrite() { ++g_fieldWrites; }
inline std::uint64_t fieldWrites() { return g_fieldWrites; }
}  // namespace detail

// Resolves reference text ("@Canvas/HUD/Bar:Image", "~/Child", asset names) while values are
// converted. Scene loading resolves against the objects being loaded; at run time against the
// loaded scenes.
class RefResolver {
  public:
    virtual ~RefResolver() = default;
    virtual Handle object(std::string_view path, std::string& err) const = 0;
    virtual Handle component(std::string_view path, const TypeInfo* want, std::string& err) const = 0;
};

template <class T, class Enable = void>
struct Codec;  // static Value toValue(const T&); static bool fromValue(const Value&, T&, const RefResolver*,
               // std::string&)

// Enumerations register their names by specialising EnumNames:
//   template <> struct EnumNames<Objective> { static constexpr std::string_view names[] = {"river", ...}; };
// Values convert from a name or a number.
template <class E>
struct EnumNames;

struct FieldInfo {
    std::string name;
    std::function<Value(const Component&)> get;
    std::function<bool(Component&, const Value&, const RefResolver*, std::string&)> set;  // empty: read only
    std::span<const std::string_view> enumNames;  // non-empty for enumerations
};

struct OpInfo {
    std::string name;
    int arity = 0;
    std::function<Value(Component&, std::span<const Value>, const RefResolver*, std::string&, bool&)> call;
    const TypeInfo* owner = nullptr;  // the type whose reflect() lists it
    // The member function it calls, for lookups by member pointer (opOf): its type, and a test
    // that is true for a pointer (of that type) to the same function.
    std::type_index fnType = typeid(void);
    std::function<bool(const void*)> calls;
};

struct TypeInfo {
    std::string name;
    std::type_index cppType = typeid(void);
    std::type_index baseType = typeid(void);  // resolved lazily: registration order is unspecified
    std::function<std::unique_ptr<Component>()> create;
    std::vector<FieldInfo> fields;
    std::vector<OpInfo> ops;
    // Whether the class (or a base between it and Component) overrides update / lateUpdate; the
    // engine steps only those that do.
    bool updates = true;
    bool lateUpdates = true;
    // Which contact handlers (onTriggerEnter ... onCollisionExit) the class or a base between it
    // and Component overrides, one ContactHandler bit each; physics calls only those.
    enum ContactHandler : std::uint8_t {
        kTriggerEnter = 1,
        kTriggerStay = 2,
        kTriggerExit = 4,
        kCollisionEnter = 8,
        kCollisionExit = 16,
    };
    std::uint8_t contactHandlers = 0x1f;
    bool checksLoaded = false;  // overrides checkLoaded: loads run it

    const FieldInfo* field(std::string_view n) const;
    // Operations are looked up by name; several overloads may share a name (different arity).
    const OpInfo* op(std::string_view n, int arity = -1) const;
    // Inline: components are matched by type (getComponent, physics) many times a frame.
    bool isA(const TypeInfo* other) const {
        if (!other) return false;
        for (const TypeInfo* t = this; t; t = t->base())
            if (t == other) return true;
        return false;
    }
    const TypeInfo* base() const {
        if (baseResolved_.load(std::memory_order_acquire)) return base_.load(std::memory_order_relaxed);
        return resolveBase();
    }

  private:
    const TypeInfo* resolveBase() const;
    // The base's entry, looked up on first use (all types are registered before main runs).
    mutable std::atomic<const TypeInfo*> base_{nullptr};
    mutable std::atomic<bool> baseResolved_{false};
};

class Registry {
  public:
    static Registry& get();
    const TypeInfo* find(std::string_view name) const;
    const TypeInfo* find(std::type_index t) const;
    // The entry of a registered C++ type, cached per type after the first lookup. Every type is
    // registered before main runs (CANOPY_COMPONENT); asking for one that is not stops the program
    // naming the type, instead of handing a null entry to the caller.
    template <class T>
    const TypeInfo* typeOf() const {
        static std::atomic<const TypeInfo*> cached{nullptr};
        const TypeInfo* t = cached.load(std::memory_order_acquire);
        if (!t) {
            t = find(std::type_index(typeid(T)));
            if (!t) notRegistered(typeid(T));
            cached.store(t, std::memory_order_release);
        }
        return t;
    }
    // Registers a type; a name or a C++ type registered twice stops the program.
    TypeInfo& add(std::string name, std::type_index t);
    std::vector<const TypeInfo*> all() const;

  private:
    [[noreturn]] static void notRegistered(const std::type_info& t);
    std::unordered_map<std::string, std::unique_ptr<TypeInfo>> byName_;
    std::unordered_map<std::type_index, TypeInfo*> byType_;
};

// Inline: every typed component lookup asks for it, and after the first call it is one flag test.
inline Registry& Registry::get() {
    static Registry r;
    return r;
}

namespace detail {
// What a member function pointer type says: the class it belongs to and how many arguments it takes.
template <class M>
struct MemberFn;
template <class R, class C, class... A>
struct MemberFn<R (C::*)(A...)> {
    using Class = C;
    static constexpr std::size_t arity = sizeof...(A);
};
template <class R, class C, class... A>
struct MemberFn<R (C::*)(A...) const> : MemberFn<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct MemberFn<R (C::*)(A...) noexcept> : MemberFn<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct MemberFn<R (C::*)(A...) const noexcept> : MemberFn<R (C::*)(A...)> {};

// "Type::function" of a member pointer known when compiled, for messages.
template <auto F>
std::string_view memberName() {
    std::string_view s = __PRETTY_FUNCTION__;  // "... [F = &canopy::Type::function]"
    const auto at = s.find("F = ");
    if (at == std::string_view::npos) return s;
    s.remove_prefix(at + 4);
    if (!s.empty() && s.front() == '&') s.remove_prefix(1);
    if (s.starts_with("canopy::")) s.remove_prefix(8);
    return s.substr(0, s.find_first_of("];"));
}

// The entry of `type` that calls the member function at `fn` (of type `fnType`); stops the program
// naming `what` when reflect() does not list it.
const OpInfo& findOp(const TypeInfo& type, std::type_index fnType, const void* fn, std::string_view what);

// Every operation named by member pointer somewhere in the program notes itself here before main
// runs, so that checkOperationUses() can resolve them all at start-up.
void noteOpUse(void (*resolve)());
}  // namespace detail

// The registered operation that calls the member function F (`opOf<&GameManager::TakeDamage>()`),
// resolved on first use and kept. F's class must be registered and list F in its reflect(); when it
// does not, the program stops naming F (checkOperationUses finds that at start-up).
template <auto F>
const OpInfo& opOf() {
    static_assert(std::is_member_function_pointer_v<decltype(F)>,
                  "opOf takes a member function: opOf<&T::Op>()");
    using Class = typename detail::MemberFn<decltype(F)>::Class;
    static constexpr auto fn = F;
    static const OpInfo& op =
        detail::findOp(*Registry::get().typeOf<Class>(), typeid(decltype(F)), &fn, detail::memberName<F>());
    return op;
}

// Resolves every operation the program names by member pointer; one that is not registered stops
// the program naming it. The game host runs it once at start-up.
void checkOperationUses();

namespace detail {
template <auto F>
struct OpUse {
    static void resolve() { (void)opOf<F>(); }
    static inline const bool noted = (noteOpUse(&OpUse::resolve), true);
};

template <class R>
Value toResult(R&& r) {
    return Codec<std::decay_t<R>>::toValue(r);
}

template <class... A, std::size_t... I>
bool convertArgs([[maybe_unused]] std::span<const Value> in,
                 [[maybe_unused]] std::tuple<std::decay_t<A>...>& out,
                 [[maybe_unused]] const RefResolver* res, [[maybe_unused]] std::string& err,
                 std::index_sequence<I...>) {
    return true && (... && Codec<std::decay_t<A>>::fromValue(in[I], std::get<I>(out), res, err));
}
}  // namespace detail

template <class T>
class TypeBuilder {
  public:
    explicit TypeBuilder(TypeInfo& info) : info_(info) {}

    template <class B>
    TypeBuilder& base() {
        info_.baseType = typeid(B);
        return *this;
    }

    template <class M>
    TypeBuilder& field(std::string name, M T::*member) {
        FieldInfo f;
        f.name = std::move(name);
        f.get = [member](const Component& c) { return Codec<M>::toValue(static_cast<const T&>(c).*member); };
        f.set = [member](Component& c, const Value& v, const RefResolver* r, std::string& err) {
            detail::noteFieldWrite();
            return Codec<M>::fromValue(v, static_cast<T&>(c).*member, r, err);
        };
        if constexpr (std::is_enum_v<M>) f.enumNames = EnumNames<M>::names;
        info_.fields.push_back(std::move(f));
        return *this;
    }

    // A computed property: getter (and optionally setter) member functions.
    template <class G>
    TypeBuilder& prop(std::string name, G (T::*getter)() const, void (T::*setter)(G) = nullptr) {
        FieldInfo f;
        f.name = std::move(name);
        f.get = [getter](const Component& c) {
            return Codec<std::decay_t<G>>::toValue((static_cast<const T&>(c).*getter)());
        };
        if (setter)
            f.set = [setter](Component& c, const Value& v, const RefResolver* r, std::string& err) {
                std::decay_t<G> tmp{};
                if (!Codec<std::decay_t<G>>::fromValue(v, tmp, r, err)) return false;
                (static_cast<T&>(c).*setter)(tmp);
                return true;
            };
        info_.fields.push_back(std::move(f));
        return *this;
    }

    template <class R, class... A>
    TypeBuilder& op(std::string name, R (T::*fn)(A...)) {
        return addOp<R, A...>(std::move(name), fn, [fn](T& self, auto&&... a) { return (self.*fn)(a...); });
    }
    template <class R, class... A>
    TypeBuilder& op(std::string name, R (T::*fn)(A...) const) {
        return addOp<R, A...>(std::move(name), fn, [fn](T& self, auto&&... a) { return (self.*fn)(a...); });
    }

  private:
    template <class R, class... A, class M, class F>
    TypeBuilder& addOp(std::string name, M fn, F invoke) {
        OpInfo o;
        o.name = std::move(name);
        o.arity = sizeof...(A);
        o.owner = &info_;
        o.fnType = typeid(M);
        o.calls = [fn](const void* other) { return *static_cast<const M*>(other) == fn; };
        o.call = [invoke](Component& c, std::span<const Value> args, const RefResolver* r, std::string& err,
                          bool& ok) -> Value {
            ok = false;
            if (args.size() != sizeof...(A)) {
                err = "expects " + std::to_string(sizeof...(A)) + " argument(s), got " +
                      std::to_string(args.size());
                return {};
            }
            std::tuple<std::decay_t<A>...> conv;
            if (!detail::convertArgs<A...>(args, conv, r, err, std::index_sequence_for<A...>{})) return {};
            ok = true;
            T& self = static_cast<T&>(c);
            if constexpr (std::is_void_v<R>) {
                std::apply([&](auto&... a) { invoke(self, a...); }, conv);
                return {};
            } else {
                return std::apply([&](auto&... a) { return detail::toResult(invoke(self, a...)); }, conv);
            }
        };
        info_.ops.push_back(std::move(o));
        return *this;
    }

    TypeInfo& info_;
};

namespace detail {
// Stops the program when a type lists one field name twice or one operation twice with one arity.
void checkNames(const TypeInfo& info);

template <class T>
bool registerComponent(const char* name) {
    TypeInfo& info = Registry::get().add(name, typeid(T));
    info.create = [] { return std::unique_ptr<Component>(new T()); };
    // An inherited member names the class that declared it: Component's own means "not overridden".
    info.updates = !std::is_same_v<decltype(&T::update), void (Component::*)()>;
    info.lateUpdates = !std::is_same_v<decltype(&T::lateUpdate), void (Component::*)()>;
    using Contact = void (Component::*)(Collider&);
    using Hit = void (Component::*)(const Collision&);
    info.contactHandlers = static_cast<std::uint8_t>(
        (std::is_same_v<decltype(&T::onTriggerEnter), Contact> ? 0 : TypeInfo::kTriggerEnter) |
        (std::is_same_v<decltype(&T::onTriggerStay), Contact> ? 0 : TypeInfo::kTriggerStay) |
        (std::is_same_v<decltype(&T::onTriggerExit), Contact> ? 0 : TypeInfo::kTriggerExit) |
        (std::is_same_v<decltype(&T::onCollisionEnter), Hit> ? 0 : TypeInfo::kCollisionEnter) |
        (std::is_same_v<decltype(&T::onCollisionExit), Hit> ? 0 : TypeInfo::kCollisionExit));
    info.checksLoaded = !std::is_same_v<decltype(&T::checkLoaded), bool (Component::*)(std::string&) const>;
    TypeBuilder<T> b(info);
    T::reflect(b);
    checkNames(info);
    return true;
}
}  // namespace detail

}  // namespace canopy

// Registers a component type under its class name. Put it in the type's .cpp file. A type whose
// base is registered too must name it with `t.base<Base>()` in reflect().
#define CANOPY_COMPONENT(T) \
    [[maybe_unused]] static const bool canopy_registered_##T = ::canopy::detail::registerComponent<T>(#T);
