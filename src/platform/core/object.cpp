/*
 * Walks the scene hierarchy, computes world transforms from local ones, and hands lifecycle,
 * delayed-call and sequence work to the engine. World reads below a root go through
 * worldTransform(), which keeps its last answer until an object on the parent chain gets a newer
 * pose stamp. World setters convert to parent space and end in the local setters, whose stamps,
 * drawn from one clock shared by all objects, make the kept answers of this object and its
 * descendants stale. Recording a moved object needs a current engine, but stamping it does not.
 */
#include "platform/core/object.hpp"

#include <atomic>

#include "platform/core/engine.hpp"
#include "platform/core/misuse.hpp"

namespace canopy {

void GameObject::setActive(bool on) { engine().setObjectActive(*this, on); }
// The world pose is read before reparenting, because afterwards position() and rotation() would go
// through the new parent. Scale is not compensated, so the lossy scale may change. With unrotated,
// unscaled parents, local x 1 under a parent at x 10 is world 11; under a new parent at x 4 it
// becomes local 7.
void GameObject::setParent(GameObject* p, bool worldPositionStays) {
    Vec3 wp = position();
    Quat wr = rotation();
    engine().reparent(*this, p);
    if (worldPositionStays) {
        setPosition(wp);
        setRotation(wr);
    }
}

GameObject* GameObject::root() {
    GameObject* o = this;
    while (o->parent_) o = o->parent_;
    return o;
}

// Descends one level per name and never backtracks: if two siblings are called "A" and just the
// second has a "B", "A/B" gives null. Children being destroyed are skipped, inactive ones are not.
// An empty path gives this object itself.
GameObject* GameObject::findChild(std::string_view path) const {
    const GameObject* cur = this;
    while (!path.empty()) {
        std::string_view part = path.substr(0, path.find('/'));
        // For "Panel/Button" the rest starts at index 6, past the slash; the last name is as long
        // as what is left, so the path becomes empty and the loop ends.
        path = path.size() > part.size() ? path.substr(part.size() + 1) : std::string_view{};
        const GameObject* next = nullptr;
        for (GameObject* ch : cur->children_)
            if (ch->name == part && !ch->destroying_) {
                next = ch;
                break;
            }
        if (!next) return nullptr;
        cur = next;
    }
    return const_cast<GameObject*>(cur);
}

std::string GameObject::path() const {
    // Measured first, then written back to front: one allocation however deep the object is.
    std::size_t size = name.size();
    // One extra character per ancestor pays for its separator: "Bar" under "HUD" needs 3 + 3 + 1 =
    // 7. "Bar" is then written at 4 and "HUD" at 0.
    for (const GameObject* o = parent_; o; o = o->parent_) size += o->name.size() + 1;
    std::string p(size, '/');
    for (const GameObject* o = this; o; o = o->parent_) {
        size -= o->name.size();
        p.replace(size, o->name.size(), o->name.str());
        if (o->parent_) --size;  // the '/' before it stays
    }
    return p;
}

GameObject::WorldTransform GameObject::worldTransform() const {
    // A zero worldAt_ marks an empty cache, so an answer built while the clock still reads 0 is
    // stored but not reused.
    if (worldAt_ != 0 && poseKeptSince(worldAt_)) return world_;
    // The parent's world transform applied to the local one: the step a walk from the root down
    // takes at this level (world = parent's rotation applied to the parent-scaled local position,
    // plus the parent's position).
    WorldTransform w;
    if (!parent_) {
        w = {localPosition_, localRotation_, localScale_};
    } else {
        w = parent_->worldTransform();
        // Here w still holds the parent's values, so the position must be computed before rotation
        // and scale are overwritten. With an unrotated parent at x 10 and scale 2, local x 1
        // becomes 12.
        w.position = w.rotation.rotate(scale(localPosition_, w.scale)) + w.position;
        w.rotation = w.rotation * localRotation_;
        w.scale = scale(w.scale, localScale_);
    }
    world_ = w;
    // Later changes are stamped above this reading: an answer made at clock 5 is dropped once a
    // pose on the chain is stamped 6.
    worldAt_ = poseClock();
    return w;
}

Vec3 GameObject::position() const {
    if (!parent_) return localPosition_;
    return worldTransform().position;
}
void GameObject::setPosition(Vec3 p) { setLocalPosition(parent_ ? parent_->inverseTransformPoint(p) : p); }
Quat GameObject::rotation() const { return parent_ ? worldTransform().rotation : localRotation_; }
// World rotation is parent times local, so the parent's is undone from the left. The conjugate is
// the inverse just for unit quaternions.
void GameObject::setRotation(Quat q) { setLocalRotation(parent_ ? parent_->rotation().conjugate() * q : q); }
Vec3 GameObject::lossyScale() const { return parent_ ? worldTransform().scale : localScale_; }

namespace {
// Relaxed is enough: objects are used by one thread at a time, the clock only has to be monotonic.
std::atomic<std::uint64_t> poseClock_{0};
}  // namespace

std::uint64_t GameObject::poseClock() { return poseClock_.load(std::memory_order_relaxed); }

// fetch_add returns the old count, so adding 1 gives the new clock value. The first stamp is 1,
// which leaves 0 for objects never stamped.
void GameObject::stampPose() { poseStamp_ = poseClock_.fetch_add(1, std::memory_order_relaxed) + 1; }

void GameObject::notePoseChanged() {
    stampPose();
    if (Engine* e = Engine::currentOrNull()) e->noteMoved(*this);
}

Vec3 GameObject::transformPoint(Vec3 local) const {
    const WorldTransform w = worldTransform();
    return w.rotation.rotate(scale(local, w.scale)) + w.position;
}
// Undoes transformPoint() in reverse order: translation, rotation, then scale. An axis with zero
// scale yields 0 instead of a division by zero, so points on it do not survive the round trip.
Vec3 GameObject::inverseTransformPoint(Vec3 world) const {
    const WorldTransform w = worldTransform();
    Vec3 d = w.rotation.conjugate().rotate(world - w.position);
    const Vec3 s = w.scale;
    return {s.x != 0 ? d.x / s.x : 0, s.y != 0 ? d.y / s.y : 0, s.z != 0 ? d.z / s.z : 0};
}

void GameObject::lookAt(Vec3 target, Vec3 worldUp) {
    if (!parent_) {
        const Vec3 d = target - localPosition_;
        // A target closer than about 1e-6 gives no usable direction; the rotation stays and
        // nothing is stamped.
        if (lengthSq(d) < 1e-12f) return;
        setLocalRotation(Quat::lookRotation(d, worldUp));
        return;
    }
    // One walk up the hierarchy: the parent's world transform gives this object's world position
    // and the local rotation to set, by the same operations as position() and setRotation().
    const WorldTransform p = parent_->worldTransform();
    const Vec3 d = target - (p.rotation.rotate(scale(localPosition_, p.scale)) + p.position);
    if (lengthSq(d) < 1e-12f) return;
    setLocalRotation(p.rotation.conjugate() * Quat::lookRotation(d, worldUp));
}

bool GameObject::poseKeptSince(std::uint64_t reading) const {
    for (const GameObject* g = this; g; g = g->parent_)
        if (g->poseStamp_ > reading) return false;
    return true;
}

Component* GameObject::addComponent(const TypeInfo& type) { return engine().addComponent(*this, type); }

// Returns the first match in component order, derived types included. Disabled components count,
// destroyed ones do not.
Component* GameObject::getComponent(const TypeInfo* type) const {
    if (!type) return nullptr;
    for (auto& c : components_)
        if (!c->destroyed_ && c->type_->isA(type)) return c.get();
    return nullptr;
}

Component* GameObject::getComponentInChildren(const TypeInfo* type, bool includeInactive) const {
    Component* found = nullptr;
    // collect() cannot stop early, so the whole subtree is visited and the first hit kept: own
    // components first, then children depth first. Without includeInactive, an inactive object
    // hides everything below it.
    collect(type, includeInactive, [&](Component* c) {
        if (!found) found = c;
    });
    return found;
}

// --- component ---
void Component::setEnabled(bool on) { engine().setComponentEnabled(*this, on); }
bool Component::isActiveAndEnabled() const { return enabled_ && object_->activeInHierarchy() && !destroyed_; }

// Accepts operations listed by this type or one of its bases; for others misuse() does not return.
const OpInfo& Component::ownOp(const OpInfo& op) const {
    if (!type_->isA(op.owner))
        misuse("a delayed call of " + op.owner->name + "." + op.name + " was made on a " + type_->name +
               ", which is not a " + op.owner->name + ": call it on a component of that type");
    return op;
}
void Component::scheduleInvoke(const OpInfo& op, double first, double every) {
    engine().scheduleInvoke(this, &op, first, every);
}
void Component::cancelInvoke() { engine().cancelInvokes(this, nullptr); }
void Component::cancelInvokes(const OpInfo* op) { engine().cancelInvokes(this, op); }
bool Component::invoking(const OpInfo* op) const { return engine().hasInvoke(this, op); }
SequenceId Component::startSequence(Sequence s) { return engine().startSequence(this, std::move(s)); }
void Component::stopSequence(SequenceId& id) {
    if (!id.empty()) engine().stopSequence(id);
    // The caller's id is reset even when there was nothing to stop.
    id = {};
}
void Component::stopAllSequences() { engine().stopSequences(this); }
bool Component::isRunning(SequenceId id) const { return engine().sequenceRunning(id); }

}  // namespace canopy
