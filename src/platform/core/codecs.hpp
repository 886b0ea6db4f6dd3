/*
 * Translates typed fields to Values and back, and turns a mismatch into a readable error. Each
 * specialisation pairs toValue with a fromValue that returns false when the Value does not fit.
 * Composite codecs lean on simpler ones: rotations go through the vector codec, lists through the
 * codec of their element. References and assets can be given by name, which the RefResolver looks
 * up for objects and components and the detail finders for assets, so with a null resolver a
 * reference can be read only from a handle or none.
 */
#pragma once
// Conversions between typed members and Values, used by the registry. One specialisation per kind
// of field. Conversions are strict: a wrong kind of value is an error naming what was expected.
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/core/assets.hpp"
#include "platform/core/checked_number.hpp"
#include "platform/core/handle.hpp"
#include "platform/core/registry.hpp"
#include "platform/core/value.hpp"

namespace canopy {

namespace detail {
std::string kindName(const Value& v);
bool expectNumber(const Value& v, double& out, std::string& err);
const AudioClip* findClip(const std::string& n);
const Material* findMaterial(const std::string& n);
const Prefab* findPrefab(const std::string& n);
bool componentIsA(Handle h, const TypeInfo* t);
}  // namespace detail

// Integers count as booleans, zero being false and anything else true; other kinds are refused.
template <>
struct Codec<bool> {
    static Value toValue(bool b) { return b; }
    static bool fromValue(const Value& v, bool& out, const RefResolver*, std::string& err) {
        // The comma operator assigns first and then returns true; the codecs below use the same
        // form.
        if (v.isBool()) return out = std::get<bool>(v.v), true;
        if (v.isInt()) return out = std::get<long long>(v.v) != 0, true;
        err = "expected true or false, got " + detail::kindName(v);
        return false;
    }
};

// Integers of every width are stored as long long and range-checked on the way back, so 300 for an
// 8-bit unsigned field is an error and not 44.
template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static Value toValue(T i) { return static_cast<long long>(i); }
    static bool fromValue(const Value& v, T& out, const RefResolver*, std::string& err) {
        double d;
        if (!detail::expectNumber(v, d, err)) return false;
        // The exact integer is used when there is one, because a double holds every whole number
        // only up to 2^53: 9007199254740993 would arrive as 9007199254740992. Other numbers pass
        // through d, so 3.0 is accepted and 3.5 refused.
        std::optional<T> w = v.isInt() ? wholeAs<T>(std::get<long long>(v.v)) : wholeAs<T>(d);
        if (!w) {
            err = "expected " + wholeRange<T>() + ", got " + toText(v);
            return false;
        }
        out = *w;
        return true;
    }
};

// Values travel as doubles, which hold any float exactly. Only a float target is range-checked:
// 1e39 is refused for it, while an infinity or NaN passes through floatOf.
template <class T>
struct Codec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static Value toValue(T f) { return static_cast<double>(f); }
    static bool fromValue(const Value& v, T& out, const RefResolver*, std::string& err) {
        double d;
        if (!detail::expectNumber(v, d, err)) return false;
        if constexpr (std::is_same_v<T, float>) {
            std::optional<float> f = floatOf(d);
            if (!f) {
                err = "expected a number within the range of a 32-bit float, got " + toText(v);
                return false;
            }
            out = *f;
        } else {
            out = static_cast<T>(d);
        }
        return true;
    }
};

template <>
struct Codec<std::string> {
    static Value toValue(const std::string& s) { return s; }
    static bool fromValue(const Value& v, std::string& out, const RefResolver*, std::string& err) {
        if (v.isString()) return out = v.str(), true;
        // None reads as the empty string, so a cleared field is not an error.
        if (v.isNone()) return out.clear(), true;
        err = "expected a string, got " + detail::kindName(v);
        return false;
    }
};

template <>
struct Codec<Vec3> {
    static Value toValue(Vec3 p) { return p; }
    static bool fromValue(const Value& v, Vec3& out, const RefResolver*, std::string& err) {
        if (v.isVec3()) return out = std::get<Vec3>(v.v), true;
        // A plain list such as [1, 2, 3] works too. All three entries are tested first, so out is
        // untouched when one of them is not a number.
        if (v.isList() && v.list().size() == 3 && v.list()[0].isNumber() && v.list()[1].isNumber() &&
            v.list()[2].isNumber()) {
            out = {float(v.list()[0].number()), float(v.list()[1].number()), float(v.list()[2].number())};
            return true;
        }
        err = "expected a vector of three numbers, got " + detail::kindName(v);
        return false;
    }
};

// Rotations are Euler degrees at the boundary.
template <>
struct Codec<Quat> {
    static Value toValue(Quat q) { return q.eulerDegrees(); }
    static bool fromValue(const Value& v, Quat& out, const RefResolver* r, std::string& err) {
        Vec3 e;
        // The vector codec does the checking, so a bad rotation gives the vector message, and e
        // keeps out unchanged until the input has passed.
        if (!Codec<Vec3>::fromValue(v, e, r, err)) return false;
        out = Quat::euler(e);
        return true;
    }
};

template <>
struct Codec<Color> {
    static Value toValue(Color c) { return ValueList{c.r, c.g, c.b, c.a}; }
    static bool fromValue(const Value& v, Color& out, const RefResolver*, std::string& err) {
        if (v.isList() && (v.list().size() == 3 || v.list().size() == 4)) {
            // Alpha starts at 1, so [1, 0.5, 0] reads as an opaque colour. Success returns from
            // inside the loop at the last entry; a non-number breaks out early and falls to the
            // error below.
            float c[4] = {1, 1, 1, 1};
            for (std::size_t i = 0; i < v.list().size(); ++i) {
                if (!v.list()[i].isNumber()) break;
                c[i] = float(v.list()[i].number());
                if (i + 1 == v.list().size()) return out = {c[0], c[1], c[2], c[3]}, true;
            }
        }
        err = "expected a colour [r, g, b] or [r, g, b, a], got " + detail::kindName(v);
        return false;
    }
};

template <>
struct Codec<ObjRef> {
    // A reference whose get() is null is written as none, which reads back as an empty reference.
    static Value toValue(const ObjRef& r) { return r.get() ? Value(ObjectHandle{r.handle()}) : Value(); }
    static bool fromValue(const Value& v, ObjRef& out, const RefResolver* r, std::string& err) {
        if (v.isNone()) return out.reset(), true;
        if (v.isObject()) return out = ObjRef::fromHandle(std::get<ObjectHandle>(v.v).h), true;
        if (v.isString() && r) {
            // The resolver is handed err, so an empty handle returns with whatever reason it left
            // there.
            Handle h = r->object(v.str(), err);
            if (h.empty()) return false;
            out = ObjRef::fromHandle(h);
            return true;
        }
        err = "expected an object reference, got " + detail::kindName(v);
        return false;
    }
};

// Works like the object codec with a type check added: a handle is accepted only if componentIsA
// agrees with the type the registry gives for T.
template <class T>
struct Codec<Ref<T>> {
    static Value toValue(const Ref<T>& r) { return r.get() ? Value(ComponentHandle{r.handle()}) : Value(); }
    static bool fromValue(const Value& v, Ref<T>& out, const RefResolver* r, std::string& err) {
        const TypeInfo* want = Registry::get().typeOf<T>();
        if (v.isNone()) return out.reset(), true;
        Handle h;
        if (v.isComponent())
            h = std::get<ComponentHandle>(v.v).h;
        else if (v.isString() && r)
            h = r->component(v.str(), want, err);
        else {
            err = "expected a component reference, got " + detail::kindName(v);
            return false;
        }
        if (h.empty()) return false;
        // Done for both sources, since a handle carried in a Value says nothing about its
        // component's type.
        if (!detail::componentIsA(h, want)) {
            // want may be null, in which case the message shows a question mark for the type name.
            err = "the referenced component is not a " + (want ? want->name : std::string("?"));
            return false;
        }
        out = Ref<T>::fromHandle(h);
        return true;
    }
};

// Reading is all or nothing: entries go into tmp, and out is replaced only once every one has
// converted.
template <class T>
struct Codec<std::vector<T>> {
    static Value toValue(const std::vector<T>& l) {
        ValueList out;
        out.reserve(l.size());
        for (const auto& e : l) out.push_back(Codec<T>::toValue(e));
        return out;
    }
    static bool fromValue(const Value& v, std::vector<T>& out, const RefResolver* r, std::string& err) {
        if (!v.isList()) {
            err = "expected a list, got " + detail::kindName(v);
            return false;
        }
        std::vector<T> tmp(v.list().size());
        for (std::size_t i = 0; i < tmp.size(); ++i) {
            // Converted through a local because std::vector<bool> hands out proxies, which cannot
            // bind to the bool& that Codec<bool> takes.
            T e{};
            if (!Codec<T>::fromValue(v.list()[i], e, r, err)) {
                // Prefixes pile up for nested lists, outermost first, as in "entry 2: entry 0:
                // expected a string".
                err = "entry " + std::to_string(i) + ": " + err;
                return false;
            }
            tmp[i] = std::move(e);
        }
        out = std::move(tmp);
        return true;
    }
};

// The enum's value doubles as the index into EnumNames<E>::names, so the enumerators must count up
// from 0 in the order of the names.
template <class E>
struct Codec<E, std::enable_if_t<std::is_enum_v<E>>> {
    static Value toValue(E e) {
        auto i = static_cast<std::size_t>(e);
        const auto& names = EnumNames<E>::names;
        if (i < std::size(names)) return std::string(names[i]);
        return static_cast<long long>(i);
    }
    static bool fromValue(const Value& v, E& out, const RefResolver*, std::string& err) {
        const auto& names = EnumNames<E>::names;
        if (v.isString()) {
            for (std::size_t i = 0; i < std::size(names); ++i)
                if (names[i] == v.str()) return out = static_cast<E>(i), true;
            err = "unknown name \"" + v.str() + "\"";
            return false;
        }
        // Numbers index the same table: with three names, 0 to 2 are accepted.
        if (v.isInt() && std::get<long long>(v.v) >= 0 &&
            std::size_t(std::get<long long>(v.v)) < std::size(names))
            return out = static_cast<E>(std::get<long long>(v.v)), true;
        err = "expected one of the names or a number below " + std::to_string(std::size(names)) + ", got " +
              toText(v);
        return false;
    }
};

// Assets are stored by name and looked up again on reading, so the name must be one the finder
// knows; a null pointer and none stand for each other. WHAT has to be a string literal, because it
// is joined to the literals beside it at compile time.
#define CANOPY_ASSET_CODEC(TYPE, FINDER, WHAT)                                                          \
    template <>                                                                                         \
    struct Codec<const TYPE*> {                                                                         \
        static Value toValue(const TYPE* a) { return a ? Value(a->name) : Value(); }                    \
        static bool fromValue(const Value& v, const TYPE*& out, const RefResolver*, std::string& err) { \
            if (v.isNone()) return out = nullptr, true;                                                 \
            if (v.isString()) {                                                                         \
                out = detail::FINDER(v.str());                                                          \
                if (out) return true;                                                                   \
                err = "no " WHAT " named \"" + v.str() + "\"";                                          \
                return false;                                                                           \
            }                                                                                           \
            err = "expected the name of a " WHAT ", got " + detail::kindName(v);                        \
            return false;                                                                               \
        }                                                                                               \
    };
CANOPY_ASSET_CODEC(AudioClip, findClip, "audio clip")
CANOPY_ASSET_CODEC(Material, findMaterial, "material")
CANOPY_ASSET_CODEC(Prefab, findPrefab, "prefab")
#undef CANOPY_ASSET_CODEC

}  // namespace canopy
