#pragma once
// The pre-resolved form of a scene file, an included list or a prefab: every key checked, every
// component type and field looked up, every value converted, once per process. Building objects
// from it does only what depends on the running engine: prefabs by name, override targets and the
// field values themselves (references name objects of the scene being built).
//
// Only a file without a fault has a plan. The loader builds a faulty file from its JSON, which
// names the fault exactly as it always did: a plan never has errors of its own to report.
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/registry.hpp"
#include "platform/core/value.hpp"
#include "platform/math.hpp"

namespace canopy::plan {

// One member of a component entry or of an override, in the file's order: a field's value, or
// (field null) the component's "enabled" switch.
struct Setting {
    const FieldInfo* field = nullptr;
    bool enabled = true;
    std::string key;
    Value value;
};

struct Component {
    const TypeInfo* type = nullptr;
    std::string typeName;  // as written
    std::vector<Setting> settings;
};

struct Override {
    std::string key;  // "Child/Path:Type" as written
    std::string path;
    const TypeInfo* type = nullptr;  // null: no such type (the target is then not found)
    std::vector<Setting> settings;
};

struct Object;

// An entry of an object list: an object, or {"include": NAME}.
struct Node {
    bool isInclude = false;
    std::string include;
    std::unique_ptr<Object> object;
};

struct Object {
    std::optional<std::string> name;
    std::optional<std::string> prefab;
    std::optional<std::string> tag;
    std::optional<int> layer;
    std::optional<Vec3> position;
    std::optional<Quat> rotation;
    std::optional<Vec3> scale;
    std::vector<Component> components;
    std::vector<Node> children;
    std::vector<Override> overrides;
    std::optional<bool> active;
};

// A scene file's objects, an included file's list, or a prefab's one object.
struct File {
    std::vector<Node> nodes;
};

enum class Kind { Scene, List, Prefab };

// The plan of a parsed document of that kind; null when it has a fault. Plans are kept per document
// for the process (the document's owner decides when a file changed: a new document, a new plan).
std::shared_ptr<const File> of(const std::shared_ptr<const nlohmann::json>& doc, Kind kind);

}  // namespace canopy::plan
