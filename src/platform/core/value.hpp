/*
 * A tagged union with implicit constructors, so that plain C++ values can be passed where a Value
 * is expected. Lists and maps hold further Values, which makes the type a tree. Callers test the
 * kind first and then read it through the matching accessor, since a mismatch throws
 * std::bad_variant_access.
 */
#pragma once
// The dynamic value that crosses the string boundary: scene files, scenario scripts, delayed calls
// by name, animation events and UI bindings all speak it. Game code works with typed members.
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/core/handle.hpp"
#include "platform/math.hpp"

namespace canopy {

// Object and component handles wrap the same Handle in separate types, so the variant can tell
// them apart.
struct ObjectHandle {
    Handle h;
    bool operator==(const ObjectHandle&) const = default;
};
struct ComponentHandle {
    Handle h;
    bool operator==(const ComponentHandle&) const = default;
};

// Declared early because the list and map aliases name Value before it is complete. The map is a
// vector of pairs, so it keeps insertion order and does not reject duplicate keys.
struct Value;
using ValueList = std::vector<Value>;
using ValueMap = std::vector<std::pair<std::string, Value>>;

struct Value {
    using Storage = std::variant<std::monostate, bool, long long, double, std::string, Vec3, ObjectHandle,
                                 ComponentHandle, ValueList, ValueMap>;
    // toText switches on the index of this variant; reordering or inserting alternatives means
    // renumbering its cases.
    Storage v;

    Value() = default;
    Value(std::monostate) {}
    Value(bool b) : v(b) {}
    Value(int i) : v(static_cast<long long>(i)) {}
    Value(long long i) : v(i) {}
    Value(float f) : v(static_cast<double>(f)) {}
    Value(double d) : v(d) {}
    // Without this overload a string literal would convert to bool rather than to std::string. The
    // pointer must not be null.
    Value(const char* s) : v(std::string(s)) {}
    Value(std::string s) : v(std::move(s)) {}
    Value(Vec3 p) : v(p) {}
    Value(ObjectHandle o) : v(o) {}
    Value(ComponentHandle c) : v(c) {}
    Value(ValueList l) : v(std::move(l)) {}
    Value(ValueMap m) : v(std::move(m)) {}

    bool isNone() const { return std::holds_alternative<std::monostate>(v); }
    bool isBool() const { return std::holds_alternative<bool>(v); }
    bool isInt() const { return std::holds_alternative<long long>(v); }
    bool isFloat() const { return std::holds_alternative<double>(v); }
    bool isNumber() const { return isInt() || isFloat(); }
    bool isString() const { return std::holds_alternative<std::string>(v); }
    bool isVec3() const { return std::holds_alternative<Vec3>(v); }
    bool isObject() const { return std::holds_alternative<ObjectHandle>(v); }
    bool isComponent() const { return std::holds_alternative<ComponentHandle>(v); }
    bool isList() const { return std::holds_alternative<ValueList>(v); }
    bool isMap() const { return std::holds_alternative<ValueMap>(v); }

    // Reads either numeric kind as double; integers beyond 2^53 in magnitude may be rounded.
    double number() const {
        return isInt() ? static_cast<double>(std::get<long long>(v)) : std::get<double>(v);
    }
    const std::string& str() const { return std::get<std::string>(v); }
    const ValueList& list() const { return std::get<ValueList>(v); }
    const ValueMap& map() const { return std::get<ValueMap>(v); }
    const Value* find(std::string_view key) const;
};

// Readable text of a value, as scenario output and logs show it.
std::string toText(const Value& v);

}  // namespace canopy
