#pragma once
// The kinematic physics of a scene: collider and rigid-body components and the physics system that
// runs once per frame (never while the time scale is 0).
//
// Each step:
//   1. every live collider is placed in world space from its object's transform (so a `place` or a
//      setPosition made since the last step counts at once);
//   2. a sort-and-sweep broadphase and the exact shape tests find the overlapping pairs;
//   3. non-kinematic rigid bodies are pushed out of solid colliders they overlap (constraints hold);
//   4. the events of the step are buffered, then dispatched in this order: every exit, every
//      enter, every stay.
//
// Which pairs meet
//   * A collider belongs to the nearest Rigidbody on its object or an ancestor (attachedRigidbody).
//     Colliders without one are level geometry: two of them never meet. So a zone (no body) sees
//     the player (body on the player root), a carried plank (the player's body) or a placed plank
//     (its own kinematic body).
//   * Two colliders of the same rigid body never meet (the player's fists never touch its body).
//   * Layers: a pair meets only when the world's layer matrix lets the objects' layers collide.
//   * A pair with a trigger on either side raises trigger events; two solid colliders raise
//     collision events (enter and exit; there is no collision stay).
//
// Who hears what
//   * Trigger events go to the enabled components of each collider's own object, with the other
//     collider as the argument (its gameObject() is the object the collider sits on).
//   * Collision events go to the enabled components of each collider's own object; the Collision
//     names the object that owns the other side's rigid body (the player root for any part of the
//     player) and the other collider.
//   * A disabled component hears nothing; an object that is inactive hears nothing. A collider that
//     is switched off (its component disabled, its object or an ancestor deactivated, or destroyed)
//     leaves its contacts silently: no exit event. Switched on again while still overlapping, it
//     raises a new enter.
//   * Handlers may move, switch off or destroy objects: every receiver is checked again right before
//     its call, so a collider switched off by an earlier handler of the same step gets no further
//     events.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine.hpp"
#include "platform/physics/broadphase.hpp"
#include "platform/physics/collision_pipeline.hpp"
#include "platform/physics/contact_tracker.hpp"

namespace canopy {

class Rigidbody;
class PhysicsWorld;

// Base of every collider. The shape comes from the subclass; `center` is in the object's local frame.
class Collider : public Component {
  public:
    bool isTrigger = false;
    Vec3 center;

    // The shape before the object's transform is applied. The base class is a unit box.
    virtual physics::LocalShape localShape() const;
    // World-space shape from the object's current transform.
    physics::WorldShape worldShape() const;
    physics::Aabb bounds() const;
    // Nearest Rigidbody on this object or an ancestor, or none.
    Rigidbody* attachedRigidbody() const;
    // The object that owns the moving body (the attached rigid body's object), else this object.
    GameObject& bodyObject() const;

    void onEnable() override;
    void onDisable() override;
    static void reflect(TypeBuilder<Collider>& t);

  private:
    friend class PhysicsWorld;
    std::uint32_t physicsId_ = 0;  // 0: not in a world
    bool reportedBadShape_ = false;
};

class BoxCollider : public Collider {
  public:
    Vec3 size = Vec3::one();  // full edge lengths
    physics::LocalShape localShape() const override;
    static void reflect(TypeBuilder<BoxCollider>& t);
};

class SphereCollider : public Collider {
  public:
    float radius = 0.5f;
    physics::LocalShape localShape() const override;
    static void reflect(TypeBuilder<SphereCollider>& t);
};

class CapsuleCollider : public Collider {
  public:
    float radius = 0.5f;
    float height = 2;   // tip to tip
    int direction = 1;  // local axis: 0 x, 1 y, 2 z
    physics::LocalShape localShape() const override;
    static void reflect(TypeBuilder<CapsuleCollider>& t);
};

// Constraint bits of Rigidbody::constraints.
enum RigidbodyConstraint : int {
    kFreezeNone = 0,
    kFreezePositionX = 2,
    kFreezePositionY = 4,
    kFreezePositionZ = 8,
    kFreezeRotationX = 16,
    kFreezeRotationY = 32,
    kFreezeRotationZ = 64,
    kFreezePosition = kFreezePositionX | kFreezePositionY | kFreezePositionZ,
    kFreezeRotation = kFreezeRotationX | kFreezeRotationY | kFreezeRotationZ,
    kFreezeAll = kFreezePosition | kFreezeRotation,
};

// A moving body. Kinematic bodies move only when code moves their object. A non-kinematic body also
// moves by its velocity and is pushed out of the solid colliders it overlaps; frozen position axes
// hold for both (frozen rotation axes are kept by the velocity step, which never rotates).
class Rigidbody : public Component {
  public:
    bool isKinematic = false;
    int constraints = kFreezeNone;  // RigidbodyConstraint bits
    float mass = 1;
    Vec3 velocity;

    void FreezeAll() { constraints = kFreezeAll; }
    void ClearConstraints() { constraints = kFreezeNone; }
    void SetKinematic(bool on) { isKinematic = on; }
    bool frozen(int bits) const { return (constraints & bits) == bits; }
    void onEnable() override;
    void onDisable() override;
    static void reflect(TypeBuilder<Rigidbody>& t);
};

struct RaycastHit {
    Collider* collider = nullptr;
    Vec3 point;
    Vec3 normal;
    float distance = 0;
};

class PhysicsWorld : public EngineSystem {
  public:
    PhysicsWorld();
    ~PhysicsWorld() override;

    void physicsStep(double dt) override;
    void componentRemoved(Component& c) override;

    // Layer matrix (symmetric, layers 0..31); every layer collides with every layer at first.
    void setLayersCollide(int layerA, int layerB, bool collide);
    bool layersCollide(int layerA, int layerB) const;

    // Steps run so far (a stay seen "this step" carries the current count).
    std::uint64_t stepCount() const { return steps_; }
    std::size_t colliderCount() const { return live_.size() - removed_.size(); }
    // Overlapping pairs of the last step (trigger and solid alike).
    std::size_t contactCount() const { return pairs_.size(); }
    // How many times the steps so far read a collider's world transform: a collider is read again
    // only after its object or an ancestor was moved, turned, scaled or re-parented.
    std::uint64_t posesRead() const { return posesRead_; }

    // Queries over the live colliders as they stand now (not only at the last step). Triggers count
    // unless `includeTriggers` is false. Layer mask bit i selects layer i.
    bool raycast(Vec3 origin, Vec3 dir, float maxDistance, RaycastHit& hit, std::uint32_t layerMask = ~0u,
                 bool includeTriggers = false) const;
    void overlapSphere(Vec3 center, float radius, std::vector<Collider*>& out, std::uint32_t layerMask = ~0u,
                       bool includeTriggers = true) const;
    // Do these two live colliders overlap right now?
    static bool overlapping(const Collider& a, const Collider& b);

    // The world of the current engine, or null when none is installed.
    static PhysicsWorld* current();

  private:
    friend class Collider;
    struct Live {
        Handle collider;
        std::uint32_t id = 0;
        // Carried from step to step. The attached body stands while the engine's structure version
        // does. The world shape and bounds stand while neither the collider's object nor any of its
        // ancestors had its pose stamped after `placedAt` (GameObject::poseStamp), and the local
        // shape is bit-for-bit what it was.
        std::uint64_t bodyVersion = 0;  // 0: not looked up yet
        Handle body;                    // null: no rigid body above the collider
        bool shapeKnown = false;
        bool shapeBad = false;       // the shape could not be placed (reported once)
        std::uint64_t placedAt = 0;  // the pose clock when the world transform was last read
        GameObject::WorldTransform world;
        physics::LocalShape local;
        physics::Aabb bounds;  // of the shape kept in shapes_
    };
    struct Event {
        physics::ContactPhase phase;
        Handle a, b;  // colliders
        std::uint32_t idA = 0, idB = 0;
        bool trigger = false;
    };
    friend class Rigidbody;
    void add(Collider& c);
    void remove(Collider& c);
    std::vector<Handle> movingBodies_;  // enabled rigid bodies
    // Places every collider for this step (see Kept); sets staticsChanged_.
    void gather(double dt);
    // Writes entry i's shape, bounds and proxy from its collider; true when a static proxy changed
    // (one that is or was static: bounds, layer, switch or kind). Any change sets entriesChanged_.
    bool place(std::size_t i, Collider& c, Rigidbody* rb);
    void placeLevelCollidersBelow(const GameObject& o, const TypeInfo* colliderType);
    // Has `o` or an ancestor had its pose stamped since `l` was placed?
    static bool movedSincePlaced(const Live& l, const GameObject& o);
    int indexOf(std::uint32_t id) const;
    void resolvePenetrations();
    void dispatch(const Event& e);

    physics::Broadphase broadphase_;
    physics::ContactTracker tracker_;
    // One entry per live collider, sorted by id, kept in step by add and remove; the shapes and
    // proxies carry over from step to step and are refreshed by gather.
    // A removed collider's entry stays, emptied (no collider, disabled), until the next step drops
    // every such entry at once: unloading a level removes colliders by the thousand.
    std::vector<Live> live_;
    std::vector<physics::Collider> shapes_;
    std::vector<physics::BroadphaseProxy> proxies_;
    std::vector<std::uint32_t> removed_;  // ids of the emptied entries
    void dropRemoved();
    // Per step, parallel to the above (valid during one step; null where a collider is gone):
    std::vector<Collider*> stepColliders_;
    std::vector<Rigidbody*> stepBodies_;
    // What the per-step arrays were built under. While the engine's structure and activation, the
    // registered-field writes and this world's own lists stand, they stay valid from step to step
    // and a step re-places only the colliders of rigid bodies (bodyEntries_) and the level
    // colliders below the objects the engine lists as moved. A level collider's shape fields
    // (center, size, ...) changed by plain C++ code after creation are not seen until then.
    struct Kept {
        std::uint64_t structure = 0, activation = 0, fieldWrites = 0;
        bool valid = false;
    };
    Kept kept_;
    std::vector<std::uint32_t> bodyEntries_;  // entries with a rigid body
    // By object slot (Handle::index): the handle generation of each object that holds a level
    // collider or is an ancestor of one, as of the last full pass; a moved object not marked here
    // has no level collider below it. Handle generations are never reused, so an old mark matches
    // nothing else.
    std::vector<std::uint32_t> levelAnchors_;
    void markLevelAnchors(const GameObject& o);
    // A static proxy changed this step (then the broadphase looks at the statics anew).
    bool staticsChanged_ = true;
    // Set by what changes the proxy list or leaves the broadphase behind (add, remove, the layer
    // matrix, a failed step): the next step counts the statics as changed.
    bool staticsDirty_ = true;
    // Set by gather when it looked at every entry or when any entry's shape, layer, switch or kind
    // changed (place): otherwise the pairs of the last step (pairs_, while pairsKept_) stand. A
    // failed step keeps none.
    bool entriesChanged_ = true;
    bool pairsKept_ = false;
    // The overlapping pairs of the last step, sorted by ids.
    std::vector<physics::ProxyPair> pairs_;
    physics::OverlapFilter overlapFilter_;
    std::vector<Event> events_;
    std::vector<Handle> receivers_;
    std::uint32_t nextId_ = 1;
    std::uint64_t steps_ = 0;
    std::uint64_t posesRead_ = 0;
    bool dispatching_ = false;
};

}  // namespace canopy
