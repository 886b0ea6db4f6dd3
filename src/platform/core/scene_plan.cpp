/*
 * Compiles a parsed scene, list or prefab document into a tree of nodes with types, fields and
 * values already looked up, and keeps the result per document. of() tries the cache first and on a
 * miss calls compile(), which finds the object entries for the document's kind. nodesOf() and
 * objectOf() then call each other down through the children. A fault at any depth passes up as
 * false or null, so a partial plan never gets out. Threads share the cache behind a lock that is
 * not held while a document compiles.
 */
#include "platform/core/scene_plan.hpp"

#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/core/content_json.hpp"
#include "platform/core/scene_loader.hpp"

namespace canopy::plan {

namespace {

using nlohmann::json;

// Each compile step answers false at the first fault; the caller then has no plan.
bool settingsOf(const json& members, const TypeInfo& type, bool skipType, std::vector<Setting>& out) {
    for (auto it = members.begin(); it != members.end(); ++it) {
        // Only component entries pass skipType. In an override these two keys are looked up as
        // fields like the rest, and refuse the plan if the type has no such field.
        if (skipType && (it.key() == "type" || it.key() == "comment")) continue;
        Setting s;
        s.key = it.key();
        if (it.key() == "enabled") {
            if (!it->is_boolean()) return false;
            s.enabled = it->get<bool>();
        } else {
            s.field = type.field(it.key());
            // A field without a setter is refused like an unknown one: there would be nothing to
            // apply the value with.
            if (!s.field || !s.field->set) return false;
            s.value = SceneLoader::fromJson(*it);
        }
        out.push_back(std::move(s));
    }
    return true;
}

bool nodesOf(const json& list, std::vector<Node>& out);

// The plan of one object entry. The members are taken in one pass, each by its key: a plan is
// all or nothing, so the order its checks run in does not matter.
std::unique_ptr<Object> objectOf(const json& j) {
    if (!j.is_object()) return nullptr;
    auto o = std::make_unique<Object>();
    auto text = [](const json& m, std::optional<std::string>& out) {
        if (!m.is_string()) return false;
        out = m.get<std::string>();
        return true;
    };
    Vec3 v;
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& key = it.key();
        const json& m = *it;
        if (key == "name") {
            if (!text(m, o->name)) return nullptr;
        } else if (key == "prefab") {
            if (!text(m, o->prefab)) return nullptr;
        } else if (key == "tag") {
            if (!text(m, o->tag)) return nullptr;
        } else if (key == "layer") {
            // A layer written as 3.0 is refused too, because is_number_integer is false for a JSON
            // float.
            o->layer = m.is_number_integer() ? content::wholeNumber<int>(m) : std::nullopt;
            if (!o->layer) return nullptr;
        } else if (key == "position") {
            if (!SceneLoader::readVec(m, v)) return nullptr;
            o->position = v;
        } else if (key == "rotation") {
            if (!SceneLoader::readVec(m, v)) return nullptr;
            o->rotation = Quat::euler(v);
        } else if (key == "scale") {
            if (!SceneLoader::readVec(m, v)) return nullptr;
            o->scale = v;
        } else if (key == "components") {
            if (!m.is_array()) return nullptr;
            for (const json& cj : m) {
                const json* type = cj.is_object() ? content::member(cj, "type") : nullptr;
                if (!type || !type->is_string()) return nullptr;
                Component c;
                c.typeName = type->get<std::string>();
                c.type = Registry::get().find(c.typeName);
                // The type must be settled before the settings, whose keys are looked up in it. A
                // registered type with no create function cannot be built as a component.
                if (!c.type || !c.type->create) return nullptr;
                if (!settingsOf(cj, *c.type, true, c.settings)) return nullptr;
                o->components.push_back(std::move(c));
            }
        } else if (key == "children") {
            if (!m.is_array() || !nodesOf(m, o->children)) return nullptr;
        } else if (key == "overrides") {
            if (!m.is_object()) return nullptr;
            for (auto ot = m.begin(); ot != m.end(); ++ot) {
                Override ov;
                ov.key = ot.key();
                // The last colon splits the key, so one inside an object's name stays in the path:
                // "A:B/C:Door" gives the path "A:B/C" and the type name "Door".
                const auto colon = ov.key.rfind(':');
                if (colon == std::string::npos || !ot->is_object()) return nullptr;
                ov.path = ov.key.substr(0, colon);
                ov.type = Registry::get().find(std::string_view(ov.key).substr(colon + 1));
                // Without the type the target is not found when the object is built: that is the
                // error the file's JSON reports, so such a file has no plan.
                if (!ov.type || !settingsOf(*ot, *ov.type, false, ov.settings)) return nullptr;
                o->overrides.push_back(std::move(ov));
            }
        } else if (key == "active") {
            if (!m.is_boolean()) return nullptr;
            o->active = m.get<bool>();
        } else if (!SceneLoader::knownObjectKey(key)) {
            return nullptr;  // "include" and "comment" are known and not the object's own
        }
    }
    return o;
}

bool nodesOf(const json& list, std::vector<Node>& out) {
    // After a failure, out still holds the entries before the fault, so a caller must drop it
    // along with the plan.
    for (const json& e : list) {
        Node n;
        if (e.is_object() && e.contains("include")) {
            const json& name = e["include"];
            if (!name.is_string()) return false;
            // Only the name is kept. The named file is not opened here, so this plan stays valid
            // whatever that file holds.
            n.isInclude = true;
            n.include = name.get<std::string>();
        } else {
            n.object = objectOf(e);
            if (!n.object) return false;
        }
        out.push_back(std::move(n));
    }
    return true;
}

std::shared_ptr<const File> compile(const json& doc, Kind kind) {
    auto f = std::make_shared<File>();
    switch (kind) {
        case Kind::Scene: {
            const json* objects = doc.is_object() ? content::member(doc, "objects") : nullptr;
            if (!objects || !objects->is_array() || !nodesOf(*objects, f->nodes)) return nullptr;
            break;
        }
        case Kind::List:
            if (!doc.is_array() || !nodesOf(doc, f->nodes)) return nullptr;
            break;
        case Kind::Prefab: {
            Node n;
            // The document itself is the object, so a prefab's plan has exactly one node and that
            // node is never an include.
            n.object = objectOf(doc);
            if (!n.object) return nullptr;
            f->nodes.push_back(std::move(n));
            break;
        }
    }
    return f;
}

}  // namespace

std::shared_ptr<const File> of(const std::shared_ptr<const json>& doc, Kind kind) {
    struct Entry {
        std::weak_ptr<const json>
            doc;  // an entry whose document is gone is stale (its address may be reused)
        std::shared_ptr<const File> plan;
    };
    static std::mutex lock;
    // One map per kind, indexed by the enum's value, because the same document gives a different
    // plan when read as a list or as a prefab.
    static std::unordered_map<const json*, Entry> plans[3];
    constexpr std::size_t kMaxEntries = 256;
    if (!doc) return nullptr;
    auto& kept = plans[static_cast<int>(kind)];
    {
        std::lock_guard g(lock);
        auto it = kept.find(doc.get());
        if (it != kept.end() && it->second.doc.lock() == doc) return it->second.plan;
    }
    std::shared_ptr<const File> plan;
    try {
        plan = compile(*doc, kind);
    } catch (const std::exception&) {
        plan = nullptr;  // the JSON build names what is wrong
    }
    std::lock_guard g(lock);
    // A full map first drops entries whose documents are gone, then everything if that freed
    // nothing. Callers share ownership of their plans, so clearing costs only a later recompile.
    if (kept.size() >= kMaxEntries) std::erase_if(kept, [](const auto& e) { return e.second.doc.expired(); });
    if (kept.size() >= kMaxEntries) kept.clear();
    // A null plan is stored as well, so a faulty document is not compiled again on each request.
    // If two threads compiled the same document, the later result replaces an equivalent one.
    kept[doc.get()] = Entry{doc, plan};
    return plan;
}

}  // namespace canopy::plan
