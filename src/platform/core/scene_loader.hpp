#pragma once
// Scene files and prefabs: the authored data, turned into objects and typed settings in one place.
//
// A scene file is {"scene": NAME, "objects": [OBJECT...]}. An OBJECT is
//   {"name", "tag", "layer", "active", "position", "rotation" (Euler degrees), "scale",
//    "components": [{"type": TYPE, "enabled": bool, FIELD: VALUE...}], "children": [OBJECT...]}
// or {"include": "relative/file.json"} (a file holding a list of OBJECTs, for splitting big scenes),
// or {"prefab": NAME, ...transform and name overrides..., "overrides": {"Child/Path:Type": {FIELD: VALUE}}}.
// References are text: "@Root/Child" (from a scene root), "@Root/Child:Type" (a component on it),
// "~/Child:Type" (from the root of the file or prefab being built), ".:Type" or "./Child" (from the
// object that holds the setting). Asset fields (clips, materials, prefabs) take the asset's name.
// Loading validates everything; any error names the file and the object path, and a failed load
// leaves nothing behind.
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/engine.hpp"
#include "platform/core/scene_plan.hpp"

namespace canopy {

struct ParsedScene {
    std::string file;
    std::shared_ptr<const nlohmann::json> doc;  // shared with the loader's cache of parsed files
};

class SceneLoader {
  public:
    explicit SceneLoader(Engine& e) : engine_(e) {}
    std::optional<ParsedScene> parseFile(const std::string& file);
    bool build(const ParsedScene& scene);
    const std::string& error() const { return error_; }

    static std::vector<std::string> readBuildList(const std::string& contentDir,
                                                  std::vector<std::string>& errors);
    static GameObject* instantiatePrefab(Engine& e, const Prefab& p, GameObject* parent, Vec3 pos, Quat rot,
                                         std::string& err);
    static GameObject* clone(Engine& e, const GameObject& original, GameObject* parent, Vec3 pos, Quat rot,
                             bool placeWorld);
    // Validates every scene in the build list and every prefab; returns the messages.
    static std::vector<std::string> checkContent(const std::string& contentDir);
    static Value fromJson(const nlohmann::json& j);
    // The keys an object entry may have; an [x, y, z] of numbers.
    static bool knownObjectKey(std::string_view key);
    static bool readVec(const nlohmann::json& j, Vec3& out);

  private:
    // Where a value or a check came from, for its error: the JSON build's text, or (the plan
    // build, which makes the text only for an error) the object's text in wheres_ and the
    // component type or override key and the field, held by the plan.
    struct Where {
        std::string text;
        std::size_t object = 0;
        const std::string* part = nullptr;  // null: `text` is the whole of it
        const std::string* key = nullptr;   // null: a component's own check
        bool override = false;
    };
    std::string whereOf(const Where& w) const;
    struct Pending {
        Component* comp;
        const FieldInfo* field;
        Value value;
        Where where;
        GameObject* root;
        const Value* planned = nullptr;  // the value in a plan this loader holds, instead of `value`
    };
    // ptr: the JSON pointer of j inside file, for the errors.
    GameObject* buildObject(const nlohmann::json& j, GameObject* parent, const std::string& file,
                            const std::string& dir, GameObject* fileRoot, int depth, const std::string& ptr);
    // Builds the objects of the file that entry {"include": NAME} names (includes inside it too).
    bool includeInto(const nlohmann::json& entry, GameObject* parent, const std::string& file,
                     const std::string& dir, GameObject* fileRoot, int depth, const std::string& ptr);
    // The same from the files' plans (scene_plan.hpp), when every file the build reaches has one:
    // resolve() looks up each include and prefab and checks the nesting, so that the build can only
    // fail where the JSON build would fail for the same reason and with the same message.
    bool resolve(const std::vector<plan::Node>& nodes, const std::string& dir, int objectDepth,
                 int includeDepth);
    bool resolveObject(const plan::Object& o, const std::string& dir, int depth);
    bool buildNodes(const std::vector<plan::Node>& nodes, GameObject* parent, const std::string& file,
                    const std::string& dir, GameObject* fileRoot);
    // `above` (may be null): the parent's entry in aboves_ once a sibling made it (kNone before).
    GameObject* buildPlanned(const plan::Object& j, GameObject* parent, const std::string& file,
                             const std::string& dir, GameObject* fileRoot, std::size_t* above = nullptr);
    struct Resolved {
        std::shared_ptr<const plan::File> plan;
        std::string file, dir;
    };
    std::unordered_map<std::string, Resolved> includes_;  // by path
    std::unordered_map<std::string, Resolved> prefabs_;   // by name
    bool applyPending();
    bool checkLoaded();  // the built components' own checks (Component::checkLoaded)
    bool fail(const std::string& msg);

    Engine& engine_;
    std::string error_;
    std::vector<Pending> pending_;
    struct ToCheck {
        Component* comp;
        Where where;
    };
    std::vector<ToCheck> toCheck_;
    // The plan build's objects, for their errors: "FILE: PATH" as it was when each was built, made
    // when an error needs it. `text` when made at once (a prefab's copy, renamed after), else from
    // the parts: the file, the parent's path (worked out once for all the children of one list:
    // nothing renames the objects above a list while it is built) and the name as written.
    struct ObjectWhere {
        const std::string* file = nullptr;
        std::size_t above = kNone;  // in aboves_; kNone: at the top
        std::string_view name;
        std::string text;
    };
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::string whereText(std::size_t object) const;
    std::vector<ObjectWhere> wheres_;
    std::vector<std::string> aboves_;
    std::vector<GameObject*> built_;
};

}  // namespace canopy
