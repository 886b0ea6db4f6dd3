#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/codecs.hpp"
#include "platform/core/component.hpp"
#include "platform/core/handle.hpp"
#include "platform/core/object_name.hpp"
#include "platform/core/registry.hpp"
#include "platform/math.hpp"

namespace canopy {

// A scene object: name, tag, layer, its own active switch, a place in the hierarchy, a transform and
// components. Its scene owns it (or the persistent root). Destroy is deferred to the end of the
// frame; until then the object still resolves but is marked as going.
class GameObject {
  public:
    ObjectName name;  // every write is counted (see ObjectName::writes)
    std::string tag = "Untagged";
    int layer = 0;

    // Local transform relative to the parent. Every change goes through a setter, so the engine
    // knows which objects moved since systems last looked (see Engine::takeMovedObjects).
    const Vec3& localPosition() const { return localPosition_; }
    const Quat& localRotation() const { return localRotation_; }
    const Vec3& localScale() const { return localScale_; }
    void setLocalPosition(Vec3 p) {
        localPosition_ = p;
        notePoseChanged();
    }
    void setLocalRotation(Quat q) {
        localRotation_ = q;
        notePoseChanged();
    }
    void setLocalScale(Vec3 s) {
        localScale_ = s;
        notePoseChanged();
    }

    // When this object's local pose or its parent last changed, on a clock shared by every object
    // (poseClock()). An object whose stamp and whose ancestors' stamps are all <= a reading of the
    // clock has the same world transform as at that reading.
    std::uint64_t poseStamp() const { return poseStamp_; }
    static std::uint64_t poseClock();
    // True when neither this object nor any above it had its pose set after the clock read
    // `reading`: its world transform is the one it had then.
    bool poseKeptSince(std::uint64_t reading) const;

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void setActive(bool on);

    GameObject* parent() const { return parent_; }
    int childCount() const { return static_cast<int>(children_.size()); }
    GameObject* child(int i) const { return i >= 0 && i < childCount() ? children_[i] : nullptr; }
    const std::vector<GameObject*>& children() const { return children_; }
    void setParent(GameObject* p, bool worldPositionStays = true);
    GameObject* root();
    // Finds a descendant by a path of names ("Panel/Button").
    GameObject* findChild(std::string_view path) const;
    std::string path() const;

    // World position, rotation and lossy scale; each of position(), rotation() and lossyScale()
    // gives the same values as the matching member of this. Each object keeps its last answer while
    // neither it nor any object above it has had its pose stamped since (see poseKeptSince), and
    // builds a new one on its parent's (kept or new), by the same operations in the same order as a
    // walk from the root down, so a kept answer is bit for bit the one the walk would give.
    struct WorldTransform {
        Vec3 position;
        Quat rotation;
        Vec3 scale;
    };
    WorldTransform worldTransform() const;

    Vec3 position() const;
    void setPosition(Vec3 p);
    Quat rotation() const;
    void setRotation(Quat q);
    Vec3 lossyScale() const;
    Vec3 eulerAngles() const { return rotation().eulerDegrees(); }
    void setEulerAngles(Vec3 deg) { setRotation(Quat::euler(deg)); }
    Vec3 forward() const { return rotation().rotate(Vec3::forward()); }
    Vec3 right() const { return rotation().rotate(Vec3::right()); }
    Vec3 up() const { return rotation().rotate(Vec3::up()); }
    void lookAt(Vec3 target, Vec3 worldUp = Vec3::up());
    void translate(Vec3 worldDelta) { setPosition(position() + worldDelta); }
    void rotate(Vec3 eulerDeg) { setLocalRotation(localRotation_ * Quat::euler(eulerDeg)); }
    Vec3 transformPoint(Vec3 local) const;
    Vec3 inverseTransformPoint(Vec3 world) const;

    Component* addComponent(const TypeInfo& type);
    template <class T>
    T& addComponent() {
        return *static_cast<T*>(addComponent(*Registry::get().typeOf<T>()));
    }
    Component* getComponent(const TypeInfo* type) const;
    template <class T>
    T* getComponent() const {
        return static_cast<T*>(getComponent(Registry::get().typeOf<T>()));
    }
    template <class T>
    T* getComponentInChildren(bool includeInactive = false) const {
        return static_cast<T*>(getComponentInChildren(Registry::get().typeOf<T>(), includeInactive));
    }
    Component* getComponentInChildren(const TypeInfo* type, bool includeInactive) const;
    template <class T>
    std::vector<T*> getComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        collect(Registry::get().typeOf<T>(), includeInactive,
                [&](Component* c) { out.push_back(static_cast<T*>(c)); });
        return out;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    Handle handle() const { return handle_; }
    int sceneId() const { return sceneId_; }
    bool isDestroying() const { return destroying_; }
    bool compareTag(std::string_view t) const { return tag == t; }

  private:
    friend class Engine;
    template <class F>
    void collect(const TypeInfo* type, bool includeInactive, F&& f) const {
        if (!includeInactive && !activeInHierarchy_) return;
        for (auto& c : components_)
            if (!c->destroyed_ && c->type_->isA(type)) f(c.get());
        for (GameObject* ch : children_) ch->collect(type, includeInactive, f);
    }

    // Stamps the pose and records this object in the engine's list of moved objects (once per list).
    void notePoseChanged();
    void stampPose();

    Vec3 localPosition_;
    Quat localRotation_;
    Vec3 localScale_ = Vec3::one();
    std::uint64_t movedMark_ = 0;  // the engine's moved-list generation this object was last listed in
    std::uint64_t poseStamp_ = 0;
    // worldTransform's last answer and the pose clock read when it was made (0: none yet). Objects are
    // used by one thread at a time, so the const reader may fill it.
    mutable WorldTransform world_;
    mutable std::uint64_t worldAt_ = 0;

    Handle handle_;
    int sceneId_ = 0;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;
    bool destroying_ = false;
    GameObject* parent_ = nullptr;
    std::vector<GameObject*> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

template <class T>
T* Component::getComponent() const {
    return object_->getComponent<T>();
}

}  // namespace canopy
