/*
 * Stores the component types and finds them, their fields and their operations by name, C++ type
 * or member pointer. Types arrive before main: add() makes the entry, the type's reflect() fills
 * it and checkNames() rejects duplicates. Base links are resolved on first use, since a derived
 * type may register before its base, and member lookups follow them upwards. Registration mistakes
 * end in misuse(), while plain lookups that find nothing return null.
 */
#include "platform/core/registry.hpp"

#include <cxxabi.h>

#include <cstdlib>

#include "platform/core/codecs.hpp"
#include "platform/core/engine.hpp"
#include "platform/core/misuse.hpp"

namespace canopy {

namespace {
std::string readable(const char* mangled) {
    int status = 0;
    // The demangler allocates its result with malloc, so it is copied and then freed; freeing null
    // is harmless. On failure the mangled name is used.
    char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string out = status == 0 && d ? d : mangled;
    std::free(d);
    return out;
}
}  // namespace

void Registry::notRegistered(const std::type_info& t) {
    const std::string name = readable(t.name());
    // The macro pastes its argument into an identifier, so the hint drops the namespace: in
    // "canopy::Door" the last colon is at 7 and the text from 8 is "Door".
    misuse("the component type " + name + " is not registered: add CANOPY_COMPONENT(" +
           name.substr(name.rfind(':') == std::string::npos ? 0 : name.rfind(':') + 1) +
           ") to its .cpp file (and link that file)");
}

TypeInfo& Registry::add(std::string name, std::type_index t) {
    // Names are checked before types, so registering one type twice under the same name is
    // reported as a name clash.
    if (byName_.count(name))
        misuse("two component types are registered under the name \"" + name + "\" (" +
               readable(byName_.at(name)->cppType.name()) + " and " + readable(t.name()) + ")");
    if (byType_.count(t))
        misuse("the component type " + readable(t.name()) + " is registered twice (as \"" +
               byType_.at(t)->name + "\" and \"" + name + "\")");
    auto info = std::make_unique<TypeInfo>();
    info->name = name;
    info->cppType = t;
    // byName_ owns the entry and byType_ only points to it. Moving the unique_ptr or rehashing the
    // map does not move the TypeInfo, so pointers to it hold as long as the registry.
    TypeInfo* raw = info.get();
    byName_[name] = std::move(info);
    byType_[t] = raw;
    return *raw;
}

const TypeInfo* Registry::find(std::string_view name) const {
    auto it = byName_.find(std::string(name));
    return it == byName_.end() ? nullptr : it->second.get();
}
const TypeInfo* Registry::find(std::type_index t) const {
    auto it = byType_.find(t);
    return it == byType_.end() ? nullptr : it->second;
}
// The order is that of a hash map; sort the result where a stable order matters.
std::vector<const TypeInfo*> Registry::all() const {
    std::vector<const TypeInfo*> out;
    for (auto& [k, v] : byName_) out.push_back(v.get());
    return out;
}

namespace detail {
const OpInfo& findOp(const TypeInfo& type, std::type_index fnType, const void* fn, std::string_view what) {
    for (const OpInfo& o : type.ops)
        if (o.fnType == fnType && o.calls && o.calls(fn)) return o;
    const std::string name(what);
    misuse(name + " is called as an operation but " + type.name + "::reflect() does not list it: add .op(\"" +
           name.substr(name.rfind(':') == std::string::npos ? 0 : name.rfind(':') + 1) + "\", &" + name +
           ")");
}

namespace {
std::vector<void (*)()>& opUses() {
    // Being local to the function, the list is constructed on first use, whichever file's static
    // initialiser gets here first.
    static std::vector<void (*)()> uses;  // filled before main runs, in no particular order
    return uses;
}
}  // namespace

void noteOpUse(void (*resolve)()) { opUses().push_back(resolve); }
}  // namespace detail

void checkOperationUses() {
    // Each call fills the static inside opOf(), so later uses need no search. This must run after
    // all types are registered.
    for (auto resolve : detail::opUses()) resolve();
}

namespace detail {
// Lookups return the first match, so a second identical entry could never be reached. Overloads
// with different arity may share a name: "add" with 1 and with 2 arguments passes, "add" with 2
// twice does not. Bases are not compared, so a derived type may hide a base's entry.
void checkNames(const TypeInfo& info) {
    for (std::size_t i = 0; i < info.fields.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (info.fields[i].name == info.fields[j].name)
                misuse(info.name + " lists the field \"" + info.fields[i].name + "\" twice in reflect()");
    for (std::size_t i = 0; i < info.ops.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (info.ops[i].name == info.ops[j].name && info.ops[i].arity == info.ops[j].arity)
                misuse(info.name + " lists the operation \"" + info.ops[i].name + "\" with " +
                       std::to_string(info.ops[i].arity) + " argument(s) twice in reflect()");
}
}  // namespace detail

const TypeInfo* TypeInfo::resolveBase() const {
    // A baseType of void means that reflect() named no base.
    const TypeInfo* b = baseType == typeid(void) ? nullptr : Registry::get().find(baseType);
    if (b || baseType == typeid(void)) {
        // The pointer is stored before the flag is released, so a reader that acquires the flag in
        // base() also sees the pointer. A base that is named but not yet registered leaves the
        // flag unset, and the next call looks again.
        base_.store(b, std::memory_order_relaxed);
        baseResolved_.store(true, std::memory_order_release);
    }
    return b;
}

const FieldInfo* TypeInfo::field(std::string_view n) const {
    for (const TypeInfo* t = this; t; t = t->base())
        for (auto& f : t->fields)
            if (f.name == n) return &f;
    return nullptr;
}

// The derived type is searched before its bases. A negative arity takes the first entry of that
// name; otherwise a mismatch moves on, so a two-argument overload in a base is found behind a
// one-argument one in the derived type.
const OpInfo* TypeInfo::op(std::string_view n, int arity) const {
    for (const TypeInfo* t = this; t; t = t->base())
        for (auto& o : t->ops)
            if (o.name == n && (arity < 0 || o.arity == arity)) return &o;
    return nullptr;
}

namespace detail {
std::string kindName(const Value& v) {
    // The cases are positions in the value's variant, so reordering its alternatives means
    // changing them here too.
    switch (v.v.index()) {
        case 0:
            return "none";
        case 1:
            return "a boolean";
        case 2:
            return "an integer";
        case 3:
            return "a number";
        case 4:
            return "a string";
        case 5:
            return "a vector";
        case 6:
            return "an object reference";
        case 7:
            return "a component reference";
        case 8:
            return "a list";
        default:
            return "an object";
    }
}
bool expectNumber(const Value& v, double& out, std::string& err) {
    // On failure out keeps its old value and err says which kind arrived.
    if (v.isNumber()) return out = v.number(), true;
    err = "expected a number, got " + kindName(v);
    return false;
}
// This and the two lookups below give null when no engine is current.
const AudioClip* findClip(const std::string& n) {
    auto* e = Engine::currentOrNull();
    return e ? e->assets().clip(n) : nullptr;
}
const Material* findMaterial(const std::string& n) {
    auto* e = Engine::currentOrNull();
    return e ? e->assets().material(n) : nullptr;
}
const Prefab* findPrefab(const std::string& n) {
    auto* e = Engine::currentOrNull();
    return e ? e->assets().prefab(n) : nullptr;
}
bool componentIsA(Handle h, const TypeInfo* t) {
    Component* c = resolveComponent(h);
    // A handle that resolves to no component gives false.
    return c && c->type().isA(t);
}
}  // namespace detail

}  // namespace canopy
