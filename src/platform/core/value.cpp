/*
 * Looks up keys in map values and turns a value into text. The rendering switches on the variant's
 * index, so the case numbers depend on the order of alternatives in Value::Storage. Lists and maps
 * recurse into their elements, and handles are resolved to current names during the call.
 */
#include "platform/core/value.hpp"

#include "platform/core/component.hpp"
#include "platform/core/object.hpp"
#include "platform/text.hpp"

namespace canopy {

// Scans in stored order, so the first of two equal keys wins. The pointer refers into this value's
// own map and dangles once that map changes or goes away.
const Value* Value::find(std::string_view key) const {
    if (!isMap()) return nullptr;
    for (auto& [k, v] : map())
        if (k == key) return &v;
    return nullptr;
}

std::string toText(const Value& v) {
    switch (v.v.index()) {
        case 0:
            return "none";
        case 1:
            return std::get<bool>(v.v) ? "true" : "false";
        case 2:
            return std::to_string(std::get<long long>(v.v));
        case 3:
            return formatFloat(std::get<double>(v.v));
        case 4:
            return v.str();
        case 5: {
            Vec3 p = std::get<Vec3>(v.v);
            return formatFloat(p.x) + " " + formatFloat(p.y) + " " + formatFloat(p.z);
        }
        case 6: {
            GameObject* o = detail::resolveObject(std::get<ObjectHandle>(v.v).h);
            return o ? o->name.str() : "none";
        }
        case 7: {
            Component* c = detail::resolveComponent(std::get<ComponentHandle>(v.v).h);
            return c ? c->gameObject().name + ":" + c->type().name : "none";
        }
        case 8: {
            std::string s = "[";
            bool first = true;
            for (auto& e : v.list()) {
                if (!first) s += ", ";
                first = false;
                // Strings get quotes only as direct list elements: text a and number 1 give ["a",
                // 1], but a map entry prints k: a.
                s += e.isString() ? "\"" + e.str() + "\"" : toText(e);
            }
            return s + "]";
        }
        default: {
            std::string s = "{";
            bool first = true;
            for (auto& [k, e] : v.map()) {
                if (!first) s += ", ";
                first = false;
                s += k + ": " + toText(e);
            }
            return s + "}";
        }
    }
}

}  // namespace canopy
