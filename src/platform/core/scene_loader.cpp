/*
 * Turns JSON scene and prefab files into live engine objects, and copies live objects. A build
 * creates objects and components first and queues their field values in pending_; applyPending()
 * then sets the fields and checkLoaded() lets components judge the result, so a reference can name
 * an object that comes later in the file. Two routes fill the queue: ready-made plans (resolve,
 * then buildNodes and buildPlanned), or the raw JSON (buildObject and includeInto), which words
 * the faults in a file's structure. The first message given to fail() is kept, and a false or null
 * return unwinds the build.
 */
#include "platform/core/scene_loader.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "platform/core/checked_number.hpp"
#include "platform/core/codecs.hpp"
#include "platform/core/content_json.hpp"

namespace canopy {

namespace fs = std::filesystem;

// Recurses through lists and objects to make a Value that no longer depends on the JSON document.
// Null gives an empty Value, and so do the kinds without a case of their own.
Value SceneLoader::fromJson(const nlohmann::json& j) {
    switch (j.type()) {
        case nlohmann::json::value_t::null:
            return {};
        case nlohmann::json::value_t::boolean:
            return j.get<bool>();
        case nlohmann::json::value_t::number_integer:
            return j.get<long long>();
        case nlohmann::json::value_t::number_unsigned: {
            // Above the signed range the number stays a (huge) number, for the field to refuse.
            auto u = j.get<unsigned long long>();
            // The JSON parser stores non-negative integers as unsigned, so an ordinary 5 arrives
            // here and leaves as a long long. 9223372036854775808 is one past the signed maximum,
            // so it leaves as a double.
            if (auto i = wholeAs<long long>(u)) return *i;
            return static_cast<double>(u);
        }
        case nlohmann::json::value_t::number_float:
            return j.get<double>();
        case nlohmann::json::value_t::string:
            return j.get<std::string>();
        case nlohmann::json::value_t::array: {
            ValueList l;
            for (auto& e : j) l.push_back(fromJson(e));
            return l;
        }
        case nlohmann::json::value_t::object: {
            ValueMap m;
            // The library's default object type is a sorted map, so the entries arrive in key
            // order, not in the order written in the file.
            for (auto it = j.begin(); it != j.end(); ++it) m.push_back({it.key(), fromJson(it.value())});
            return m;
        }
        default:
            return {};
    }
}

// Parsed content files, kept for the process: a level is loaded again and again, and parsing is
// most of a load's cost. An entry is used only when the file's bytes are exactly the ones it was
// parsed from (the file is read every time; reading is cheap next to parsing), so an edited file
// is always parsed afresh.
static std::shared_ptr<const nlohmann::json> readJson(const std::string& file, std::string& err) {
    // The full text is kept beside the document because a hit is decided by comparing bytes, not
    // by a time stamp or a hash.
    struct Entry {
        std::string text;
        std::shared_ptr<const nlohmann::json> doc;
    };
    // Guards the map alone. Reading and parsing run outside the lock, so two threads may parse the
    // same file at once; the later one replaces the entry and both results stay valid.
    static std::mutex lock;
    static std::unordered_map<std::string, Entry> parsed;
    constexpr std::size_t kMaxEntries = 64;

    std::string text;
    if (!content::readFile(file, text, err)) return nullptr;
    {
        std::lock_guard g(lock);
        auto it = parsed.find(file);
        // The caller gets its own shared reference, so the document outlives a later replacement
        // or clearing of this entry.
        if (it != parsed.end() && it->second.text == text) return it->second.doc;
    }
    nlohmann::json parsedDoc;
    if (!content::parse(file, text, parsedDoc, err)) return nullptr;
    auto doc = std::make_shared<const nlohmann::json>(std::move(parsedDoc));
    std::lock_guard g(lock);
    // A 65th distinct path empties the whole map before it is added. Replacing the entry of a path
    // already present does not grow the map, so it clears nothing. Documents still held by a build
    // survive the clearing.
    if (parsed.size() >= kMaxEntries && !parsed.count(file)) parsed.clear();
    parsed[file] = Entry{std::move(text), doc};
    return doc;
}

// Keeps the first message, which is the one closest to the cause; later calls while unwinding do
// not overwrite it. The false result lets bool methods write "return fail(...)", and pointer
// methods add ", nullptr" after the call.
bool SceneLoader::fail(const std::string& msg) {
    if (error_.empty()) error_ = msg;
    return false;
}

// Checks just the outer shape; the entries of "objects" are checked when build() walks them. The
// result shares the cached document instead of copying it.
std::optional<ParsedScene> SceneLoader::parseFile(const std::string& file) {
    std::string err;
    auto j = readJson(file, err);
    if (!j) {
        fail(err);
        return std::nullopt;
    }
    // The contains() test has to come before the lookup: operator[] on a const JSON object
    // requires the key to exist.
    if (!j->is_object() || !j->contains("objects") || !(*j)["objects"].is_array()) {
        fail(file + ": a scene file must be an object with an \"objects\" list");
        return std::nullopt;
    }
    return ParsedScene{file, std::move(j)};
}

namespace {
// Resolves reference text against the objects being built.
class BuildResolver : public RefResolver {
  public:
    // Starting point for "@" paths, which are looked up through the engine and not from a
    // particular object.
    Engine& e;
    // Starting point for "." paths: applyPending() passes the object that owns the component being
    // set.
    GameObject* self;
    // Starting point for "~" paths. Inside a prefab it is the prefab copy's root, for an override
    // value the object that holds the override, and for a top-level scene entry that entry's own
    // object. A null here makes the reference unresolved instead of crashing.
    GameObject* fileRoot;
    BuildResolver(Engine& en, GameObject* s, GameObject* r) : e(en), self(s), fileRoot(r) {}

    // Returns null exactly when it has written err, so callers can pass the failure on without
    // adding a message.
    GameObject* objectOf(std::string_view path, std::string& err) const {
        GameObject* o = nullptr;
        if (path.starts_with("@")) {
            o = e.objectAtPath(path.substr(1));
        } else if (path.starts_with("~")) {
            // "~/Arm/Hand" becomes "Arm/Hand" and is searched below the file root, while "~" and
            // "~/" both leave nothing and mean the root itself. The "." branch works the same way
            // from self.
            std::string_view rest = path.substr(1);
            if (rest.starts_with("/")) rest.remove_prefix(1);
            o = rest.empty() ? fileRoot : (fileRoot ? fileRoot->findChild(rest) : nullptr);
        } else if (path.starts_with(".")) {
            std::string_view rest = path.substr(1);
            if (rest.starts_with("/")) rest.remove_prefix(1);
            o = rest.empty() ? self : (self ? self->findChild(rest) : nullptr);
        } else {
            err = "reference \"" + std::string(path) + "\" must start with @, ~ or .";
            return nullptr;
        }
        if (!o) err = "unresolved reference \"" + std::string(path) + "\"";
        return o;
    }
    Handle object(std::string_view path, std::string& err) const override {
        // A colon marks a component reference, so it is refused here before the path lookup can
        // report a less helpful "unresolved reference".
        if (path.find(':') != std::string_view::npos) {
            err = "\"" + std::string(path) + "\" names a component where an object is expected";
            return {};
        }
        GameObject* o = objectOf(path, err);
        return o ? o->handle() : Handle{};
    }
    // The type comes from the text after the colon when there is one, and from want, the type
    // passed by the caller, when there is not.
    Handle component(std::string_view path, const TypeInfo* want, std::string& err) const override {
        // Splits at the last colon: "~/Arm:Light" gives the path "~/Arm" and the type "Light".
        // Without a colon the whole text is the path.
        auto colon = path.rfind(':');
        std::string_view objPath = colon == std::string_view::npos ? path : path.substr(0, colon);
        GameObject* o = objectOf(objPath, err);
        if (!o) return {};
        const TypeInfo* t = want;
        if (colon != std::string_view::npos) {
            t = Registry::get().find(path.substr(colon + 1));
            if (!t) {
                err = "unknown component type in reference \"" + std::string(path) + "\"";
                return {};
            }
        }
        Component* c = o->getComponent(t);
        if (!c) {
            // t is still null when the text had no colon and the caller asked for no particular
            // type, so the message falls back to the plain word "component".
            err = "no " + (t ? t->name : std::string("component")) + " on \"" + std::string(objPath) + "\"";
            return {};
        }
        return c->handle();
    }
};

using content::member;
using content::pointerKey;
using content::wholeNumber;

}  // namespace

// Accepts exactly three numbers, whole or fractional, such as [1, 2.5, 3]. They are all checked
// before out is written, so out keeps its old value on failure and get<float>() cannot throw on a
// wrong type.
bool SceneLoader::readVec(const nlohmann::json& j, Vec3& out) {
    if (!j.is_array() || j.size() != 3) return false;
    for (auto& e : j)
        if (!e.is_number()) return false;
    out = {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
    return true;
}

// A key that buildObject() learns to read must be added here too, or the entry is refused as
// having an unknown key. "comment" is accepted so that files can carry notes, and nothing in the
// JSON route reads it.
bool SceneLoader::knownObjectKey(std::string_view key) {
    static constexpr std::string_view known[] = {"name",       "tag",      "layer",  "active",    "position",
                                                 "rotation",   "scale",    "prefab", "overrides", "include",
                                                 "components", "children", "comment"};
    for (std::string_view k : known)
        if (key == k) return true;
    return false;
}

// Builds one entry and everything below it, in a fixed order: the object or its prefab copy, the
// entry's own properties, components, children, overrides, then the active flag. A null fileRoot
// makes this object the root for "~" paths. On failure it returns null after fail(), and the
// objects made so far stay in built_.
GameObject* SceneLoader::buildObject(const nlohmann::json& j, GameObject* parent, const std::string& file,
                                     const std::string& dir, GameObject* fileRoot, int depth,
                                     const std::string& ptr) {
    // Type errors name the file and the JSON pointer of the value; the rest also name the object.
    auto at = [&](const std::string& sub) {
        // With ptr "/objects/2" and sub "/tag" the message points at "/objects/2/tag". A prefab's
        // root has an empty ptr, so an error about the entry itself shows "/" instead of nothing.
        std::string p = ptr + sub;
        return file + ": " + (p.empty() ? std::string("/") : p) + ": ";
    };
    // Depths 0 to 64 pass and 65 fails. Prefab copies and includes add to the same count, so a
    // prefab that contains itself ends here instead of exhausting the stack.
    if (depth > 64) {
        fail(at("") + "objects nested too deeply (an include or prefab cycle?)");
        return nullptr;
    }
    if (!j.is_object()) {
        fail(at("") + "expected an object entry (a JSON object)");
        return nullptr;
    }
    const nlohmann::json* name = member(j, "name");
    if (name && !name->is_string()) return fail(at("/name") + "expected a string"), nullptr;
    const std::string nameText = name ? name->get<std::string>() : std::string();
    // Worked out before the object exists, so it is pieced together from the parent's path; an
    // entry without a name shows as "?". For a prefab entry it is replaced once the copy has a
    // real path.
    std::string where =
        file + ": " + (parent ? parent->path() + "/" : std::string()) + (name ? nameText : std::string("?"));
    GameObject* o = nullptr;
    if (const nlohmann::json* prefab = member(j, "prefab")) {
        // A "prefab" value that is not a string shares the unknown-prefab error, and dump() shows
        // it as written.
        const Prefab* p = prefab->is_string() ? engine_.assets().prefab(prefab->get<std::string>()) : nullptr;
        if (!p) {
            fail(where + ": unknown prefab " + prefab->dump());
            return nullptr;
        }
        // The copy is built in the prefab's own context: its file and folder, so that its includes
        // are found beside it, a fresh JSON pointer, and no file root, so that "~" inside it means
        // the copy. The rest of this entry is then applied on top of the copy.
        o = buildObject(*p->data, parent, p->file, fs::path(p->file).parent_path().string(), nullptr,
                        depth + 1, "");
        if (!o) return nullptr;
        where = file + ": " + o->path();
    } else {
        o = &engine_.createObject(name ? nameText : std::string("GameObject"), parent);
        // Creation order matters: instantiatePrefab() destroys the front element when a build
        // fails.
        built_.push_back(o);
    }
    // For a nested prefab entry the outer file's root is kept here; the copy's inner values were
    // queued with the copy's own root during the call above.
    if (!fileRoot) fileRoot = o;
    // Unknown keys stop the build, so a misspelling such as "postion" is reported instead of
    // silently having no effect.
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (!knownObjectKey(it.key())) {
            fail(where + ": unknown key \"" + it.key() + "\"");
            return nullptr;
        }
    }
    // Matters for a prefab copy, which has the prefab's name until now. For a new object it
    // repeats the name given at creation.
    if (name) o->name = nameText;
    if (const nlohmann::json* tag = member(j, "tag")) {
        if (!tag->is_string()) return fail(at("/tag") + "expected a string"), nullptr;
        o->tag = tag->get<std::string>();
    }
    if (const nlohmann::json* layer = member(j, "layer")) {
        // Takes integers only: 2.0 is stored as a floating-point number and is refused, and so is
        // a whole number outside the range of int.
        auto n = layer->is_number_integer() ? wholeNumber<int>(*layer) : std::nullopt;
        if (!n) return fail(at("/layer") + "expected " + wholeRange<int>()), nullptr;
        o->layer = *n;
    }
    Vec3 v;
    if (const nlohmann::json* pos = member(j, "position")) {
        if (!readVec(*pos, v)) return fail(at("/position") + "expected [x, y, z]"), nullptr;
        o->setLocalPosition(v);
    }
    if (const nlohmann::json* rot = member(j, "rotation")) {
        if (!readVec(*rot, v)) return fail(at("/rotation") + "expected [x, y, z] degrees"), nullptr;
        o->setLocalRotation(Quat::euler(v));
    }
    if (const nlohmann::json* scale = member(j, "scale")) {
        if (!readVec(*scale, v)) return fail(at("/scale") + "expected [x, y, z]"), nullptr;
        o->setLocalScale(v);
    }
    if (const nlohmann::json* comps = member(j, "components")) {
        if (!comps->is_array()) return fail(at("/components") + "expected a list"), nullptr;
        for (std::size_t ci = 0; ci < comps->size(); ++ci) {
            const nlohmann::json& cj = (*comps)[ci];
            const std::string cptr = "/components/" + std::to_string(ci);
            const nlohmann::json* type = cj.is_object() ? member(cj, "type") : nullptr;
            if (!type || !type->is_string())
                return fail(at(cptr) + "a component needs a \"type\" (a string)"), nullptr;
            std::string tname = type->get<std::string>();
            const TypeInfo* t = Registry::get().find(tname);
            // A registered type without a create function cannot be added from a file, so it is
            // reported the same way as an unregistered one.
            if (!t || !t->create) return fail(where + ": unknown component type \"" + tname + "\""), nullptr;
            Component* c = o->addComponent(*t);
            // Queued for checkLoaded(), because the component has none of its field values from
            // the file yet.
            if (t->checksLoaded) toCheck_.push_back({c, {where + ":" + tname}});
            for (auto it = cj.begin(); it != cj.end(); ++it) {
                if (it.key() == "type" || it.key() == "comment") continue;
                if (it.key() == "enabled") {
                    if (!it->is_boolean())
                        return fail(at(cptr + "/enabled") + "expected true or false"), nullptr;
                    // True needs no call on a component that was just added. Overrides apply both
                    // values, since the prefab may have turned the component off.
                    if (!it->get<bool>()) engine_.setComponentEnabled(*c, false);
                    continue;
                }
                // A field without a setter cannot be written from a file and counts as unknown.
                const FieldInfo* f = t->field(it.key());
                if (!f || !f->set)
                    return fail(where + ":" + tname + ": unknown field \"" + it.key() + "\""), nullptr;
                // Queued, not set: the value may refer to an object or component that has not been
                // built yet. The queue holds its own converted copy of the value, along with the
                // file root that "~" will mean for it.
                pending_.push_back({c, f, fromJson(*it), {where + ":" + tname + "." + it.key()}, fileRoot});
            }
        }
    }
    if (const nlohmann::json* children = member(j, "children")) {
        if (!children->is_array()) return fail(at("/children") + "expected a list"), nullptr;
        for (std::size_t i = 0; i < children->size(); ++i) {
            const nlohmann::json& ch = (*children)[i];
            const std::string chptr = ptr + "/children/" + std::to_string(i);
            // An include is not an object itself: its listed objects become direct children of o,
            // in this position among the others.
            if (ch.is_object() && ch.contains("include")) {
                if (!includeInto(ch, o, file, dir, fileRoot, depth + 1, chptr)) return nullptr;
                continue;
            }
            if (!buildObject(ch, o, file, dir, fileRoot, depth + 1, chptr)) return nullptr;
        }
    }
    // Handled after components and children, so a path can reach anything the prefab or this entry
    // has put below o. The values also join the queue behind the prefab's own, and so win when the
    // same field is set twice.
    if (const nlohmann::json* overrides = member(j, "overrides")) {
        if (!overrides->is_object()) return fail(at("/overrides") + "expected an object"), nullptr;
        for (auto it = overrides->begin(); it != overrides->end(); ++it) {
            std::string key = it.key();
            // "Arm/Hand:Light" gives the path "Arm/Hand" and the type "Light". ":Light" gives an
            // empty path, which means o itself.
            auto colon = key.rfind(':');
            if (colon == std::string::npos)
                return fail(where + ": override \"" + key + "\" must be PATH:Type"), nullptr;
            std::string path = key.substr(0, colon), tname = key.substr(colon + 1);
            GameObject* target = path.empty() ? o : o->findChild(path);
            const TypeInfo* t = Registry::get().find(tname);
            // A missing object, an unregistered type and an absent component all end as a null c
            // and share one message.
            Component* c = target && t ? target->getComponent(t) : nullptr;
            if (!c) return fail(where + ": override target \"" + key + "\" not found"), nullptr;
            if (!it->is_object())
                return fail(at("/overrides/" + pointerKey(key)) + "expected an object"), nullptr;
            for (auto f = it->begin(); f != it->end(); ++f) {
                if (f.key() == "enabled") {
                    if (!f->is_boolean())
                        return fail(at("/overrides/" + pointerKey(key) + "/enabled") +
                                    "expected true or false"),
                               nullptr;
                    engine_.setComponentEnabled(*c, f->get<bool>());
                    continue;
                }
                const FieldInfo* fi = t->field(f.key());
                if (!fi || !fi->set)
                    return fail(where + ": override \"" + key + "\": unknown field \"" + f.key() + "\""),
                           nullptr;
                // The root passed is o, not fileRoot, so "~" in an override value means the object
                // that carries the override.
                pending_.push_back({c, fi, fromJson(*f), {where + ": " + key + "." + f.key()}, o});
            }
        }
    }
    if (const nlohmann::json* active = member(j, "active")) {
        if (!active->is_boolean()) return fail(at("/active") + "expected true or false"), nullptr;
        engine_.setObjectActive(*o, active->get<bool>());
    }
    return o;
}

// Adds the objects listed in another file directly under parent. File names are taken relative to
// the including file's folder, while fileRoot is passed through, so "~" in an included file still
// means the includer's root when there is one.
bool SceneLoader::includeInto(const nlohmann::json& entry, GameObject* parent, const std::string& file,
                              const std::string& dir, GameObject* fileRoot, int depth,
                              const std::string& ptr) {
    // Callers have already tested contains("include"), which this const lookup relies on.
    const nlohmann::json& name = entry["include"];
    if (!name.is_string()) return fail(file + ": " + ptr + "/include: expected a file name (a string)");
    // Files that include only each other never reach buildObject(), so its depth check could not
    // stop the loop; this one does.
    if (depth > 64) return fail(file + ": " + ptr + ": includes nested too deeply (an include cycle?)");
    std::string inc = dir + "/" + name.get<std::string>();
    std::string err;
    auto list = readJson(inc, err);
    if (!list) return fail(file + ": " + ptr + ": include: " + err);
    if (!list->is_array()) return fail(inc + ": an included file must hold a list of objects");
    // Nested includes are found relative to this file's folder, not the folder of the file that
    // included it.
    const std::string incDir = fs::path(inc).parent_path().string();
    for (std::size_t i = 0; i < list->size(); ++i) {
        const nlohmann::json& e = (*list)[i];
        const std::string eptr = "/" + std::to_string(i);
        // An included file may itself hold includes, as a scene's top level does.
        if (e.is_object() && e.contains("include")) {
            if (!includeInto(e, parent, inc, incDir, fileRoot, depth + 1, eptr)) return false;
            continue;
        }
        // Depth is not raised again: the caller counted one level for the include, so an object
        // included among children has the same depth as one written there directly.
        if (!buildObject(e, parent, inc, incDir, fileRoot, depth, eptr)) return false;
    }
    return true;
}

// A dry run over the plans that creates no objects. It fills includes_ and prefabs_ for
// buildNodes() and buildPlanned(), and repeats the depth limits of the JSON route. A false result
// records no error: build() then goes through the JSON, which finds the fault again and names it.
bool SceneLoader::resolve(const std::vector<plan::Node>& nodes, const std::string& dir, int objectDepth,
                          int includeDepth) {
    for (const plan::Node& n : nodes) {
        if (!n.isInclude) {
            if (!resolveObject(*n.object, dir, objectDepth)) return false;
            continue;
        }
        if (includeDepth > 64) return false;
        const std::string inc = dir + "/" + n.include;
        // The file is read once per loader, but its nodes are walked on each use, because the same
        // file may sit at a different depth there.
        auto it = includes_.find(inc);
        if (it == includes_.end()) {
            std::string err;
            auto list = plan::of(readJson(inc, err), plan::Kind::List);
            if (!list) return false;
            it = includes_.emplace(inc, Resolved{list, inc, fs::path(inc).parent_path().string()}).first;
        }
        const Resolved& r = it->second;
        // Objects in the included file sit at the include's own depth and includes inside it one
        // deeper, the same count as in includeInto().
        if (!resolve(r.plan->nodes, r.dir, includeDepth, includeDepth + 1)) return false;
    }
    return true;
}

// Follows buildObject()'s depth count: the prefab's root and this object's children are both one
// level deeper. A prefab cycle therefore ends in false.
bool SceneLoader::resolveObject(const plan::Object& o, const std::string& dir, int depth) {
    if (depth > 64) return false;
    if (o.prefab) {
        auto it = prefabs_.find(*o.prefab);
        if (it == prefabs_.end()) {
            const Prefab* p = engine_.assets().prefab(*o.prefab);
            auto root = p ? plan::of(p->data, plan::Kind::Prefab) : nullptr;
            if (!root) return false;
            it =
                prefabs_.emplace(*o.prefab, Resolved{root, p->file, fs::path(p->file).parent_path().string()})
                    .first;
        }
        const Resolved& r = it->second;
        if (!resolveObject(*r.plan->nodes.front().object, r.dir, depth + 1)) return false;
    }
    return resolve(o.children, dir, depth + 1, depth + 1);
}

// Expects resolve() to have passed these nodes with the same dir, since the joined path is the key
// into includes_.
bool SceneLoader::buildNodes(const std::vector<plan::Node>& nodes, GameObject* parent,
                             const std::string& file, const std::string& dir, GameObject* fileRoot) {
    // Shared by the siblings in this list, so their parent's path is built at most once, and only
    // when an object needs it. An included list gets a slot of its own from the recursive call.
    std::size_t above = kNone;
    for (const plan::Node& n : nodes) {
        if (n.isInclude) {
            const Resolved& r = includes_.at(dir + "/" + n.include);
            if (!buildNodes(r.plan->nodes, parent, r.file, r.dir, fileRoot)) return false;
        } else if (!buildPlanned(*n.object, parent, file, dir, fileRoot, &above)) {
            return false;
        }
    }
    return true;
}

// buildObject's steps in buildObject's order, from the plan: the checks of the file's JSON were
// made when the plan was, and resolve() made those of includes, prefabs and nesting.
GameObject* SceneLoader::buildPlanned(const plan::Object& j, GameObject* parent, const std::string& file,
                                      const std::string& dir, GameObject* fileRoot, std::size_t* above) {
    // Holds a pointer to the file name and a view of the object's name instead of copies. Both
    // must stay alive until applyPending() and checkLoaded() have finished, as error texts are
    // made that late.
    ObjectWhere where;
    where.file = &file;
    GameObject* o = nullptr;
    if (j.prefab) {
        const Resolved& r = prefabs_.at(*j.prefab);
        // The copy hangs under the same parent, so it can share the slot for the parent's path.
        // The null file root makes "~" inside the prefab mean the copy.
        o = buildPlanned(*r.plan->nodes.front().object, parent, r.file, r.dir, nullptr, above);
        if (!o) return nullptr;
        const std::string path = o->path();  // before the copy takes this entry's name
        where.text.reserve(file.size() + 2 + path.size());
        where.text.append(file).append(": ").append(path);
    } else {
        if (parent) {
            std::size_t own = kNone;
            // instantiatePrefab() passes no slot for the root, in which case a local one takes its
            // place.
            std::size_t& slot = above ? *above : own;
            if (slot == kNone) {
                // The path is stored now and referred to by index, because aboves_ may move its
                // elements as it grows.
                aboves_.push_back(parent->path());
                slot = aboves_.size() - 1;
            }
            where.above = slot;
        }
        where.name = j.name ? std::string_view(*j.name) : std::string_view("?");
        o = &engine_.createObject(j.name ? *j.name : std::string("GameObject"), parent);
        built_.push_back(o);
    }
    if (!fileRoot) fileRoot = o;
    wheres_.push_back(std::move(where));  // for the texts of this object's values, made on an error
    // An index and not a reference: building the children adds to wheres_ and may move its
    // elements.
    const std::size_t at = wheres_.size() - 1;
    if (j.name) o->name = *j.name;
    if (j.tag) o->tag = *j.tag;
    if (j.layer) o->layer = *j.layer;
    if (j.position) o->setLocalPosition(*j.position);
    if (j.rotation) o->setLocalRotation(*j.rotation);
    if (j.scale) o->setLocalScale(*j.scale);
    for (const plan::Component& pc : j.components) {
        Component* c = o->addComponent(*pc.type);
        if (pc.type->checksLoaded) toCheck_.push_back({c, {{}, at, &pc.typeName}});
        for (const plan::Setting& s : pc.settings) {
            // A setting without a field stands for the "enabled" key. As in buildObject(), only
            // false acts on a component that was just added.
            if (!s.field) {
                if (!s.enabled) engine_.setComponentEnabled(*c, false);
                continue;
            }
            // The value stays in the plan and the queue holds its address, so no copy is made. The
            // plan must outlive applyPending().
            pending_.push_back({c, s.field, {}, {{}, at, &pc.typeName, &s.key}, fileRoot, &s.value});
        }
    }
    if (!buildNodes(j.children, o, file, dir, fileRoot)) return nullptr;
    for (const plan::Override& ov : j.overrides) {
        GameObject* target = ov.path.empty() ? o : o->findChild(ov.path);
        Component* c = target ? target->getComponent(ov.type) : nullptr;
        // resolve() does not look up override targets, which exist only once the objects are
        // built, so this failure is worded here.
        if (!c) return fail(whereText(at) + ": override target \"" + ov.key + "\" not found"), nullptr;
        for (const plan::Setting& s : ov.settings) {
            if (!s.field) {
                engine_.setComponentEnabled(*c, s.enabled);
                continue;
            }
            // The final true in the place record marks an override, which changes the separator
            // used by whereOf(). As in buildObject(), o is the root for "~".
            pending_.push_back({c, s.field, {}, {{}, at, &ov.key, &s.key, true}, o, &s.value});
        }
    }
    if (j.active) engine_.setObjectActive(*o, *j.active);
    return o;
}

// A prefab copy has its text ready, fixed before the entry could rename it. For other objects it
// is joined on demand, as in "level.json: Rig/Lamp", which spares the string work when nothing
// fails.
std::string SceneLoader::whereText(std::size_t object) const {
    const ObjectWhere& w = wheres_[object];
    if (!w.text.empty()) return w.text;
    std::string s = *w.file + ": ";
    if (w.above != kNone) s.append(aboves_[w.above]).append("/");
    s.append(w.name);
    return s;
}

// Without a part, the text was finished when the entry was queued, as the JSON route does. With
// one, a component field reads "level.json: Rig/Lamp:Light.range" and an override on Rig reads
// "level.json: Rig: Lamp:Light.range".
std::string SceneLoader::whereOf(const Where& w) const {
    if (!w.part) return w.text;
    std::string s = whereText(w.object) + (w.override ? ": " : ":") + *w.part;
    if (w.key) s += "." + *w.key;
    return s;
}

// Runs in queue order, so a later entry for the same field wins; overrides on a prefab depend on
// this. The first failure stops the loop and leaves the rest of the fields unset.
bool SceneLoader::applyPending() {
    for (auto& p : pending_) {
        // Made anew for each entry, because "." and "~" depend on the component's object and on
        // the root stored with the value.
        BuildResolver r(engine_, &p.comp->gameObject(), p.root);
        std::string err;
        if (!p.field->set(*p.comp, p.planned ? *p.planned : p.value, &r, err))
            return fail(whereOf(p.where) + ": " + err);
    }
    pending_.clear();
    return true;
}

// Must follow applyPending(), so that a component is judged with its final field values and
// resolved references.
bool SceneLoader::checkLoaded() {
    for (auto& c : toCheck_) {
        std::string err;
        if (!c.comp->checkLoaded(err)) return fail(whereOf(c.where) + ": " + err);
    }
    toCheck_.clear();
    return true;
}

// Returns false with the reason in error_. Objects made before the failure are left in place.
bool SceneLoader::build(const ParsedScene& scene) {
    try {
        std::string dir = fs::path(scene.file).parent_path().string();
        // A file whose every part has a plan is built from the plans; any fault anywhere, and the
        // file's JSON is built instead, which names the fault.
        if (auto p = plan::of(scene.doc, plan::Kind::Scene); p && resolve(p->nodes, dir, 0, 1))
            return buildNodes(p->nodes, nullptr, scene.file, dir, nullptr) && applyPending() && checkLoaded();
        const nlohmann::json& objects = scene.doc->at("objects");
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const nlohmann::json& j = objects[i];
            const std::string ptr = "/objects/" + std::to_string(i);
            if (j.is_object() && j.contains("include")) {
                // An include at the top level counts as depth 1 and a plain object as 0, matching
                // the 0 and 1 passed to resolve() above.
                if (!includeInto(j, nullptr, scene.file, dir, nullptr, 1, ptr)) return false;
                continue;
            }
            if (!buildObject(j, nullptr, scene.file, dir, nullptr, 0, ptr)) return false;
        }
        return applyPending() && checkLoaded();
    } catch (const std::exception& ex) {
        // Every access above is checked; this is the last guard that keeps a content fault an error.
        return fail(scene.file + ": " + ex.what());
    }
}

// Returns an empty list and adds to errors when the file cannot be read, has no "scenes" list or
// holds an entry that is not a string.
std::vector<std::string> SceneLoader::readBuildList(const std::string& contentDir,
                                                    std::vector<std::string>& errors) {
    std::string err;
    auto j = readJson(contentDir + "/build.json", err);
    std::vector<std::string> out;
    if (!j) {
        errors.push_back(err);
        return out;
    }
    const nlohmann::json* scenes = member(*j, "scenes");
    if (!scenes || !scenes->is_array()) {
        errors.push_back(contentDir + "/build.json: needs a \"scenes\" list");
        return out;
    }
    for (std::size_t i = 0; i < scenes->size(); ++i) {
        const nlohmann::json& s = (*scenes)[i];
        if (!s.is_string()) {
            errors.push_back(contentDir + "/build.json: /scenes/" + std::to_string(i) +
                             ": expected a scene name (a string)");
            // One bad entry discards the names already read, so callers do not get a partial list.
            out.clear();
            return out;
        }
        out.push_back(s.get<std::string>());
    }
    return out;
}

// Returns the placed root, or null with err set; err is left alone on success. A loader of its own
// keeps the queues and the error apart from those of a scene being built.
GameObject* SceneLoader::instantiatePrefab(Engine& e, const Prefab& p, GameObject* parent, Vec3 pos, Quat rot,
                                           std::string& err) {
    SceneLoader loader(e);
    // Paired with endBuild() below. The catch in between turns an exception into an error so that
    // endBuild() is still reached.
    e.beginBuild();
    GameObject* o = nullptr;
    bool ok = false;
    try {
        const std::string dir = fs::path(p.file).parent_path().string();
        // Declared outside the if because pending_ may point into this plan until applyPending()
        // has run.
        auto planned = plan::of(p.data, plan::Kind::Prefab);
        if (planned && loader.resolveObject(*planned->nodes.front().object, dir, 0))
            o = loader.buildPlanned(*planned->nodes.front().object, parent, p.file, dir, nullptr);
        else
            o = loader.buildObject(*p.data, parent, p.file, dir, nullptr, 0, "");
        ok = o && loader.applyPending() && loader.checkLoaded();
    } catch (const std::exception& ex) {
        loader.fail(p.file + ": " + ex.what());
    }
    e.endBuild();
    if (!ok) {
        err = loader.error();
        // The first object made is the prefab's root; a failure part-way leaves nothing behind.
        if (!loader.built_.empty()) e.destroy(loader.built_.front());
        return nullptr;
    }
    // Replaces the position and rotation from the prefab file, and does so before runCreation().
    // The scale is kept.
    o->setPosition(pos);
    o->setRotation(rot);
    e.runCreation(*o);
    return o;
}

namespace {
// Redirects handles to objects and components inside the copied tree to their copies. A handle to
// something outside the tree is not in the maps and keeps its target, so a copy still shares what
// the original merely refers to.
Value remap(const Value& v, const std::unordered_map<uint64_t, Handle>& objs,
            const std::unordered_map<uint64_t, Handle>& comps) {
    // Packs a handle into one number, index in the upper 32 bits and gen in the lower: index 3
    // with gen 2 gives 12884901890. Must match the key made in clone(), which fills the maps.
    auto key = [](Handle h) { return (uint64_t(h.index) << 32) | h.gen; };
    if (v.isObject()) {
        auto it = objs.find(key(std::get<ObjectHandle>(v.v).h));
        return it == objs.end() ? v : Value(ObjectHandle{it->second});
    }
    if (v.isComponent()) {
        auto it = comps.find(key(std::get<ComponentHandle>(v.v).h));
        return it == comps.end() ? v : Value(ComponentHandle{it->second});
    }
    if (v.isList()) {
        ValueList l;
        for (auto& e : v.list()) l.push_back(remap(e, objs, comps));
        return l;
    }
    return v;
}
}  // namespace

// Works in two passes: the tree is created first, then the fields are copied, because a field may
// refer to any object in the tree and needs both maps complete. With placeWorld false, pos and rot
// are ignored and the copy keeps the original's local placement under its new parent.
GameObject* SceneLoader::clone(Engine& e, const GameObject& original, GameObject* parent, Vec3 pos, Quat rot,
                               bool placeWorld) {
    std::unordered_map<uint64_t, Handle> objs, comps;
    std::vector<std::pair<const Component*, Component*>> pairs;
    auto key = [](Handle h) { return (uint64_t(h.index) << 32) | h.gen; };
    e.beginBuild();
    // A std::function and not a plain lambda, so that the body can call itself for the children.
    std::function<GameObject*(const GameObject&, GameObject*)> copy = [&](const GameObject& src,
                                                                          GameObject* par) {
        GameObject& o = e.createObject(src.name, par);
        o.tag = src.tag;
        o.layer = src.layer;
        o.setLocalPosition(src.localPosition());
        o.setLocalRotation(src.localRotation());
        o.setLocalScale(src.localScale());
        objs[key(src.handle())] = o.handle();
        for (auto& c : src.components()) {
            // A component without a create function is left out of the copy and of the map, so
            // references to it keep pointing at the original's.
            if (c->type().create == nullptr) continue;
            Component* nc = o.addComponent(c->type());
            if (!c->enabled()) e.setComponentEnabled(*nc, false);
            comps[key(c->handle())] = nc->handle();
            pairs.push_back({c.get(), nc});
        }
        for (GameObject* ch : src.children()) copy(*ch, &o);
        if (!src.activeSelf()) e.setObjectActive(o, false);
        return &o;
    };
    GameObject* root = copy(original, parent);
    for (auto& [src, dst] : pairs) {
        // Walks up the base types so that inherited fields are copied too.
        for (const TypeInfo* t = &src->type(); t; t = t->base())
            for (auto& f : t->fields) {
                if (!f.set) continue;
                std::string err;
                // No resolver is passed, since references are already handles and not path text. A
                // field that fails is logged and the rest are still copied, unlike a load, which
                // stops at the first error.
                if (!f.set(*dst, remap(f.get(*src), objs, comps), nullptr, err))
                    e.services.log.error("copy of " + original.name + ": " + t->name + "." + f.name + ": " +
                                         err);
            }
    }
    e.endBuild();
    if (placeWorld) {
        root->setPosition(pos);
        root->setRotation(rot);
    }
    e.runCreation(*root);
    return root;
}

// Tests content by really using it in the current engine: each scene in the build list is loaded,
// and each prefab is built and then destroyed. Errors are gathered without stopping, so one run
// reports faults from several files. The scene that was open before is not restored here.
std::vector<std::string> SceneLoader::checkContent(const std::string& contentDir) {
    std::vector<std::string> errors;
    Engine* e = Engine::currentOrNull();
    if (!e) return {"no engine context"};
    for (std::size_t i = 0; i < e->buildList().size(); ++i) {
        std::string err;
        if (!e->loadSceneNow(static_cast<int>(i), &err)) errors.push_back(err);
    }
    for (auto& [name, p] : e->assets().prefabs()) {
        std::string err;
        GameObject* o = instantiatePrefab(*e, p, nullptr, {}, {}, err);
        if (!o)
            errors.push_back(err);
        else
            e->destroy(o);
    }
    (void)contentDir;
    return errors;
}

}  // namespace canopy
