#pragma once
// Authored assets that scenes refer to by name: audio clips, materials, sprites, prefabs and animator
// tables. They load with the content and live as long as the engine; fields hold plain pointers to
// them (assets are never unloaded while an engine runs).
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "platform/math.hpp"

namespace canopy {

struct AudioClip {
    std::string name;
    float length = 1;
};

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    bool operator==(const Color&) const = default;
};

struct Material {
    std::string name;
    Color color;
    std::string texture;
};

struct Prefab {
    std::string name;
    std::string file;
    std::shared_ptr<const nlohmann::json> data;
};

struct AnimatorState {
    std::string name;
    float length = 1;  // seconds
    bool loop = true;
    std::string next;  // state entered when a non-looping clip ends ("" = stay)
};
struct AnimatorTransition {
    std::string from;  // "" or "*": from any state
    std::string to;
    std::string trigger;   // fires on this trigger
    std::string boolName;  // or when this bool has `boolValue`
    bool boolValue = true;
    std::string intName;  // or when this int equals intValue
    int intValue = 0;
};
struct AnimatorEvent {
    std::string state;
    float time = 0;  // seconds into the state
    std::string op;  // operation called on the components of the animator's object
    std::string arg;
};
struct AnimatorController {
    std::string name;
    std::string file;  // the table it was read from (empty when made by code)
    std::string entry;
    std::vector<AnimatorState> states;
    std::vector<AnimatorTransition> transitions;
    std::vector<AnimatorEvent> events;
    const AnimatorState* state(const std::string& n) const;
};

class Assets {
  public:
    // Loads every table under `contentDir`; appends a message per problem (file and entry named).
    bool load(const std::string& contentDir, std::vector<std::string>& errors);
    const AudioClip* clip(const std::string& n) const;
    const Material* material(const std::string& n) const;
    const Prefab* prefab(const std::string& n) const;
    const AnimatorController* animator(const std::string& n) const;
    const std::map<std::string, Prefab>& prefabs() const { return prefabs_; }
    const std::map<std::string, AnimatorController>& animators() const { return animators_; }
    // Registers assets made by code (tests, generated content).
    void addClip(AudioClip c) { clips_[c.name] = std::move(c); }
    void addMaterial(Material m) { materials_[m.name] = std::move(m); }
    void addPrefab(Prefab p) { prefabs_[p.name] = std::move(p); }
    void addAnimator(AnimatorController a) { animators_[a.name] = std::move(a); }

  private:
    std::map<std::string, AudioClip> clips_;
    std::map<std::string, Material> materials_;
    std::map<std::string, Prefab> prefabs_;
    std::map<std::string, AnimatorController> animators_;
};

}  // namespace canopy
