/*
 * Runs the scene's colliders through a physics step. gather() moves the non-kinematic bodies and
 * refreshes live_, shapes_ and proxies_, which share one index per collider; the broadphase and
 * the overlap filter turn these into pairs; the tracker turns pairs into events; overlapping
 * bodies are pushed apart; the buffered events go out last. Colliders and bodies register when
 * enabled and leave when disabled. Results are reused while nothing changed, so code that alters
 * the set of colliders or the layer rules must clear kept_.valid and set staticsDirty_. The
 * queries at the end take shapes from the current transforms, not from the last step.
 */
#include "platform/physics/physics_world.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace canopy {

using physics::ContactPhase;

// ---------------- colliders ----------------

physics::LocalShape Collider::localShape() const { return physics::LocalShape::box(center, Vec3::one()); }

physics::WorldShape Collider::worldShape() const {
    const GameObject::WorldTransform w = gameObject().worldTransform();
    return physics::makeWorldShape(localShape(), w.position, w.rotation, w.scale);
}

physics::Aabb Collider::bounds() const { return physics::computeAabb(worldShape()); }

// The nearest body wins, starting at the collider's own object and climbing the parents, so a
// child with its own body does not belong to its parent's. Null makes the collider static in
// place().
Rigidbody* Collider::attachedRigidbody() const {
    for (GameObject* o = &gameObject(); o; o = o->parent())
        if (auto* rb = o->getComponent<Rigidbody>()) return rb;
    return nullptr;
}

GameObject& Collider::bodyObject() const {
    Rigidbody* rb = attachedRigidbody();
    return rb ? rb->gameObject() : gameObject();
}

// Does nothing when no physics world is current; physicsId_ then stays 0 and the collider takes no
// part in steps or queries.
void Collider::onEnable() {
    if (PhysicsWorld* w = PhysicsWorld::current()) w->add(*this);
}

void Collider::onDisable() {
    if (PhysicsWorld* w = PhysicsWorld::current()) w->remove(*this);
}

void Collider::reflect(TypeBuilder<Collider>& t) {
    t.field("isTrigger", &Collider::isTrigger).field("center", &Collider::center);
}
CANOPY_COMPONENT(Collider)

physics::LocalShape BoxCollider::localShape() const { return physics::LocalShape::box(center, size); }
void BoxCollider::reflect(TypeBuilder<BoxCollider>& t) {
    t.base<Collider>().field("size", &BoxCollider::size);
}
CANOPY_COMPONENT(BoxCollider)

physics::LocalShape SphereCollider::localShape() const { return physics::LocalShape::sphere(center, radius); }
void SphereCollider::reflect(TypeBuilder<SphereCollider>& t) {
    t.base<Collider>().field("radius", &SphereCollider::radius);
}
CANOPY_COMPONENT(SphereCollider)

physics::LocalShape CapsuleCollider::localShape() const {
    return physics::LocalShape::capsule(center, radius, height, direction);
}
void CapsuleCollider::reflect(TypeBuilder<CapsuleCollider>& t) {
    t.base<Collider>()
        .field("radius", &CapsuleCollider::radius)
        .field("height", &CapsuleCollider::height)
        .field("direction", &CapsuleCollider::direction);
}
CANOPY_COMPONENT(CapsuleCollider)

void Rigidbody::onEnable() {
    // Kept as a handle, which gather() resolves anew on each step, so a body that no longer
    // resolves is skipped there.
    if (PhysicsWorld* w = PhysicsWorld::current()) w->movingBodies_.push_back(handle());
}
void Rigidbody::onDisable() {
    if (PhysicsWorld* w = PhysicsWorld::current()) std::erase(w->movingBodies_, handle());
}

void Rigidbody::reflect(TypeBuilder<Rigidbody>& t) {
    t.field("isKinematic", &Rigidbody::isKinematic)
        .field("constraints", &Rigidbody::constraints)
        .field("mass", &Rigidbody::mass)
        .field("velocity", &Rigidbody::velocity)
        .op("FreezeAll", &Rigidbody::FreezeAll)
        .op("ClearConstraints", &Rigidbody::ClearConstraints)
        .op("SetKinematic", &Rigidbody::SetKinematic);
}
CANOPY_COMPONENT(Rigidbody)

// ---------------- world ----------------

PhysicsWorld::PhysicsWorld() = default;
PhysicsWorld::~PhysicsWorld() = default;

PhysicsWorld* PhysicsWorld::current() {
    Engine* e = Engine::currentOrNull();
    return e ? e->system<PhysicsWorld>() : nullptr;
}

// Both flags are needed: the first forces a full gather(), the second makes the next step search
// pairs anew instead of keeping those found under the old rule.
void PhysicsWorld::setLayersCollide(int layerA, int layerB, bool collide) {
    kept_.valid = false;
    staticsDirty_ = true;
    broadphase_.setLayersCollide(static_cast<std::uint32_t>(layerA), static_cast<std::uint32_t>(layerB),
                                 collide);
}

bool PhysicsWorld::layersCollide(int layerA, int layerB) const {
    // Tested before the casts, since a negative layer would turn into a huge unsigned one.
    if (layerA < 0 || layerB < 0 || layerA >= 32 || layerB >= 32) return false;
    return broadphase_.layersCollide(static_cast<std::uint32_t>(layerA), static_cast<std::uint32_t>(layerB));
}

// An id of 0 means not registered, so adding twice changes nothing. The entry is appended to all
// three arrays at once, which keeps their indices equal.
void PhysicsWorld::add(Collider& c) {
    if (c.physicsId_ != 0) return;
    kept_.valid = false;
    staticsDirty_ = true;
    // A collider switched off and on again gets a new id, so events buffered under its old one no
    // longer match in dispatch().
    c.physicsId_ = nextId_++;
    Live l;
    l.collider = c.handle();
    l.id = c.physicsId_;
    live_.push_back(l);  // ids grow, so live_ stays sorted by id
    physics::Collider& pc = shapes_.emplace_back();
    pc.id = l.id;
    pc.enabled = false;  // until the next step places it
    proxies_.emplace_back();
}

// Empties the slot and switches it off but leaves it in place, so indices held in pairs_ and the
// step arrays keep their meaning until dropRemoved() closes the gap in the next gather().
void PhysicsWorld::remove(Collider& c) {
    if (c.physicsId_ == 0) return;
    kept_.valid = false;
    staticsDirty_ = true;
    const std::uint32_t id = c.physicsId_;
    c.physicsId_ = 0;
    auto it = std::lower_bound(live_.begin(), live_.end(), id,
                               [](const Live& l, std::uint32_t v) { return l.id < v; });
    // The test for an emptied slot keeps an id from entering removed_ twice.
    if (it != live_.end() && it->id == id && !it->collider.empty()) {
        const auto at = static_cast<std::size_t>(it - live_.begin());
        it->collider = {};
        shapes_[at].enabled = proxies_[at].enabled = false;
        removed_.push_back(id);
    }
}

// Closes the gaps in one pass without changing the order, which the binary searches by id rely on.
// With ids 3, 5, 8, 9 and 5 removed, 8 and 9 move from indices 2 and 3 to 1 and 2, and the arrays
// shrink to three. Indices in pairs_ go stale here; remove() has set staticsDirty_, so the same
// step searches pairs again before using them.
void PhysicsWorld::dropRemoved() {
    if (removed_.empty()) return;
    std::sort(removed_.begin(), removed_.end());
    std::size_t to = 0;
    for (std::size_t i = 0; i < live_.size(); ++i) {
        if (live_[i].collider.empty()) continue;  // emptied by remove
        if (to != i) {
            live_[to] = std::move(live_[i]);
            shapes_[to] = shapes_[i];
            proxies_[to] = proxies_[i];
        }
        ++to;
    }
    live_.resize(to);
    shapes_.resize(to);
    proxies_.resize(to);
    tracker_.forget(removed_);
    removed_.clear();
}

// The type test guards the downcast. A collider that onDisable() already took out has id 0, and
// remove() then returns at once.
void PhysicsWorld::componentRemoved(Component& c) {
    // By the registered type (every collider's type names Collider as its base): a scene's end
    // removes every component it had.
    if (c.type().isA(Registry::get().typeOf<Collider>())) remove(static_cast<Collider&>(c));
}

namespace {

// Layers outside 0..31 count as 0 (both -1 and 40 do), which also keeps the shifts by layer in the
// queries within 32 bits.
std::uint32_t layerOf(const GameObject& o) {
    return o.layer >= 0 && o.layer < 32 ? static_cast<std::uint32_t>(o.layer) : 0u;
}

// Applied to velocity steps and to push-outs alike: with y frozen, (1, 2, 3) becomes (1, 0, 3).
Vec3 maskFrozen(Vec3 v, const Rigidbody& rb) {
    if (rb.frozen(kFreezePositionX)) v.x = 0;
    if (rb.frozen(kFreezePositionY)) v.y = 0;
    if (rb.frozen(kFreezePositionZ)) v.z = 0;
    return v;
}

}  // namespace

namespace {

// Exact bit equality of `n` floats from `a` and `b` (a transform that was written back unchanged
// still matches; -0 vs 0 or a NaN only costs a recomputation).
template <std::size_t n>
bool sameBits(const void* a, const void* b) {
    // Copied out because reading the floats through an integer pointer would break the aliasing
    // rules. The differences are gathered with no early exit, so the result is zero only when each
    // word matches.
    std::uint32_t x[n], y[n];
    std::memcpy(x, a, sizeof x);
    std::memcpy(y, b, sizeof y);
    std::uint32_t diff = 0;
    for (std::size_t i = 0; i < n; ++i) diff |= x[i] ^ y[i];
    return diff == 0;
}

template <class T>
bool sameBits(const T& a, const T& b) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % 4 == 0);
    return sameBits<sizeof(T) / 4>(&a, &b);
}

// The three parts of a world transform lie back to back, as do a local shape's floats from its
// centre to its height: each is compared as one run of floats.
using WorldTransform = GameObject::WorldTransform;
static_assert(offsetof(WorldTransform, rotation) == offsetof(WorldTransform, position) + sizeof(Vec3) &&
              offsetof(WorldTransform, scale) == offsetof(WorldTransform, rotation) + sizeof(Quat) &&
              sizeof(WorldTransform) == sizeof(Vec3) * 2 + sizeof(Quat));
bool sameTransform(const WorldTransform& a, const WorldTransform& b) { return sameBits(a, b); }

using physics::LocalShape;
constexpr std::size_t kLocalFloats = 8;  // center (3), size (3), radius, height
// Stops the build if a member is moved or put in between, since sameLocal() would then compare the
// wrong bytes.
static_assert(offsetof(LocalShape, size) == offsetof(LocalShape, center) + sizeof(Vec3) &&
              offsetof(LocalShape, radius) == offsetof(LocalShape, size) + sizeof(Vec3) &&
              offsetof(LocalShape, height) == offsetof(LocalShape, radius) + sizeof(float) &&
              offsetof(LocalShape, height) + sizeof(float) ==
                  offsetof(LocalShape, center) + kLocalFloats * 4);
bool sameLocal(const LocalShape& a, const LocalShape& b) {
    return a.type == b.type && a.direction == b.direction && sameBits<kLocalFloats>(&a.center, &b.center);
}

}  // namespace

// The parents count because a move of any of them shifts the world transform. A stamp equal to
// placedAt counts as already seen.
bool PhysicsWorld::movedSincePlaced(const Live& l, const GameObject& o) {
    for (const GameObject* g = &o; g; g = g->parent())
        if (g->poseStamp() > l.placedAt) return true;
    return false;
}

// Must run before pairs are searched: it leaves the step arrays aligned by index and sets
// staticsChanged_ and entriesChanged_, from which physicsStep() decides whether the old pairs
// stand. Gaps are closed first, because the indices stored below must be final.
void PhysicsWorld::gather(double dt) {
    if (!removed_.empty()) dropRemoved();
    // Velocity step of the non-kinematic bodies first, so the overlaps see where they end up.
    for (Handle h : movingBodies_) {
        auto* rb = static_cast<Rigidbody*>(detail::resolveComponent(h));
        // A body at rest is not translated at all, so it is not marked as moved. With dt 0.02, a
        // velocity of (5, 0, 0) moves the object by 0.1.
        if (rb && !rb->isKinematic && lengthSq(rb->velocity) > 0)
            rb->gameObject().translate(maskFrozen(rb->velocity * static_cast<float>(dt), *rb));
    }
    Engine& e = engine();
    // While nothing was created, destroyed, re-parented, switched or written through a registered
    // field, last step's entries and per-step pointers stand: the colliders of rigid bodies are
    // placed again, and of the level colliders only those below an object that moved.
    const bool full = !kept_.valid || kept_.structure != e.structureVersion() ||
                      kept_.activation != e.activationVersion() ||
                      kept_.fieldWrites != detail::fieldWrites() || e.movedOverflowed();
    // Takes over what add(), remove() and setLayersCollide() flagged between steps; place() can
    // still raise staticsChanged_ further down.
    staticsChanged_ = staticsDirty_;
    staticsDirty_ = false;
    // A full pass always leads to a new pair search. Otherwise this starts false and place()
    // raises it for an entry that changed.
    entriesChanged_ = full;
    if (full) {
        stepColliders_.clear();
        stepBodies_.clear();
        bodyEntries_.clear();
        // live_, shapes_ and proxies_ run in step (add and remove keep them so).
        std::fill(levelAnchors_.begin(), levelAnchors_.end(), 0u);
        const std::uint64_t structure = e.structureVersion();
        for (std::size_t i = 0; i < live_.size(); ++i) {
            Live& l = live_[i];
            auto* c = static_cast<Collider*>(detail::resolveComponent(l.collider));
            // The slot stays, with null pointers, so that later indices still line up. Losing an
            // entry that was switched on counts as a change of the statics.
            if (!c) {
                if (proxies_[i].enabled) staticsChanged_ = true;
                shapes_[i].enabled = proxies_[i].enabled = false;
                stepColliders_.push_back(nullptr);
                stepBodies_.push_back(nullptr);
                continue;
            }
            // The climb to the body is repeated only when the structure version has moved on;
            // until then the stored handle is resolved again.
            if (l.bodyVersion != structure) {
                Rigidbody* found = c->attachedRigidbody();
                l.body = found ? found->handle() : Handle{};
                l.bodyVersion = structure;
            }
            auto* rb = static_cast<Rigidbody*>(detail::resolveComponent(l.body));
            if (place(i, *c, rb)) staticsChanged_ = true;
            stepColliders_.push_back(c);
            stepBodies_.push_back(rb);
            if (rb)
                bodyEntries_.push_back(static_cast<std::uint32_t>(i));
            else
                markLevelAnchors(c->gameObject());
        }
        // Records what this pass has seen: a later difference in one of the counters, or valid
        // being cleared, makes the next gather() full again.
        kept_ = {e.structureVersion(), e.activationVersion(), detail::fieldWrites(), true};
    } else {
        // The result can be dropped: these entries had a body when last placed and still have one,
        // so place() returns false for them.
        for (std::uint32_t i : bodyEntries_) place(i, *stepColliders_[i], stepBodies_[i]);
        for (Handle h : e.movedObjects()) {
            // Skips moved objects with no level collider on or below them. Comparing generations
            // keeps a reused slot from matching: a mark of 2 does not fit a handle of generation
            // 3.
            if (h.index >= levelAnchors_.size() || levelAnchors_[h.index] != h.gen) continue;
            if (const GameObject* o = detail::resolveObject(h))
                placeLevelCollidersBelow(*o, Registry::get().typeOf<Collider>());
        }
    }
    // Moves made later in this step, by push-outs or by event handlers, are left for the next
    // gather().
    e.clearMoved();
}

// Marks the object and its ancestors, so one lookup tells whether a moved object carries level
// colliders. For boxes at Level/Wall/A and Level/Wall/B, the first call marks A, Wall and Level;
// the second marks B and stops at Wall.
void PhysicsWorld::markLevelAnchors(const GameObject& o) {
    for (const GameObject* g = &o; g; g = g->parent()) {
        const Handle h = g->handle();
        if (h.index >= levelAnchors_.size()) levelAnchors_.resize(std::size_t(h.index) + 1, 0u);
        if (levelAnchors_[h.index] == h.gen) return;  // marked in this pass, and so are its ancestors
        levelAnchors_[h.index] = h.gen;
    }
}

void PhysicsWorld::placeLevelCollidersBelow(const GameObject& o, const TypeInfo* colliderType) {
    for (const auto& comp : o.components()) {
        if (!comp->type().isA(colliderType)) continue;
        const auto& c = static_cast<const Collider&>(*comp);
        const int i = c.physicsId_ ? indexOf(c.physicsId_) : -1;
        const auto at = static_cast<std::size_t>(i);
        // The test for i < 0 must come first: for -1, `at` is a huge index that must not be used.
        if (i < 0 || stepColliders_[at] != &c || stepBodies_[at]) continue;  // gone, or placed with its body
        if (place(at, *stepColliders_[at], nullptr)) staticsChanged_ = true;
    }
    for (const GameObject* ch : o.children()) placeLevelCollidersBelow(*ch, colliderType);
}

// Brings slot i up to date with its collider; a null rb makes it static. Returns whether the
// static entries changed for the broadphase, and sets entriesChanged_ for a relevant change of
// either kind.
bool PhysicsWorld::place(std::size_t i, Collider& c, Rigidbody* rb) {
    Live& l = live_[i];
    physics::Collider& pc = shapes_[i];
    physics::BroadphaseProxy& proxy = proxies_[i];
    const bool wasStatic = proxy.isStatic;
    const physics::Aabb boundsBefore = proxy.bounds;
    const std::uint32_t layerBefore = proxy.layer;
    const bool enabledBefore = proxy.enabled;
    // The world shape and bounds are rewritten only when the collider was moved, scaled or reshaped.
    const physics::LocalShape local = c.localShape();
    const bool placed = l.shapeKnown && !movedSincePlaced(l, c.gameObject()) && sameLocal(local, l.local);
    bool reshaped = false;
    if (!placed) {
        // Taken before the transform is read, so a move stamped later than this is noticed next
        // time.
        l.placedAt = GameObject::poseClock();
        ++posesRead_;
        const GameObject::WorldTransform world = c.gameObject().worldTransform();
        // A newer stamp does not prove a new pose: an object moved away and put back to the same
        // bits keeps its shape and revision.
        if (!l.shapeKnown || !sameTransform(world, l.world) || !sameLocal(local, l.local)) {
            reshaped = true;
            // Raised before the shape is built, so it changes for a shape that turns out bad as
            // well.
            ++pc.revision;
            l.shapeKnown = true;
            l.world = world;
            l.local = local;
            try {
                pc.shape = physics::makeWorldShape(local, world.position, world.rotation, world.scale);
                l.bounds = physics::computeAabb(pc.shape);
                l.shapeBad = false;
            } catch (const std::invalid_argument& ex) {
                // shapeKnown stays true, so a bad shape is tried again only after its transform or
                // local shape changes. The flag on the collider limits the log to one message.
                l.shapeBad = true;
                if (!c.reportedBadShape_) {
                    c.reportedBadShape_ = true;
                    engine().services.log.error("collider " + c.type().name + " on \"" +
                                                c.gameObject().path() + "\": " + ex.what() +
                                                "; it takes no part in physics");
                }
            }
        }
    }
    // Set on each call, even when the shape was kept, because the pose stamp says nothing about
    // the layer, the body or a pending destroy.
    pc.layer = layerOf(c.gameObject());
    pc.isStatic = rb == nullptr;
    pc.enabled = !c.gameObject().isDestroying() && !l.shapeBad;
    proxy.id = pc.id;
    proxy.layer = pc.layer;
    proxy.enabled = pc.enabled;
    proxy.isStatic = pc.isStatic;
    proxy.bounds = pc.enabled ? l.bounds : physics::Aabb{};
    // The bounds change only with the shape or the switch.
    if (reshaped || wasStatic != pc.isStatic || layerBefore != pc.layer || enabledBefore != pc.enabled)
        entriesChanged_ = true;
    // A collider that gains or loses its body is static on one side of the change, so it passes
    // this line and is reported below.
    if (!wasStatic && !pc.isStatic) return false;  // a mover's changes are the broadphase's own business
    return wasStatic != pc.isStatic || layerBefore != pc.layer || enabledBefore != pc.enabled ||
           !sameBits(boundsBefore, proxy.bounds);
}

void PhysicsWorld::physicsStep(double dt) {
    // A handler that asks for a step is ignored; a nested step would rewrite events_ and the step
    // arrays while they are being walked.
    if (dispatching_) return;
    ++steps_;
    gather(dt);

    // With every entry as the last step left it, the broadphase, the body rule and the overlap
    // tests would find the same pairs again: they stand.
    if (entriesChanged_ || staticsChanged_ || !pairsKept_) {
        // Cleared before the search, so a search that throws leaves no pairs to be reused by the
        // next step.
        pairsKept_ = false;
        try {
            broadphase_.findPairs(proxies_, pairs_, !staticsChanged_);
        } catch (const std::invalid_argument& ex) {
            engine().services.log.error(std::string("physics step skipped: ") + ex.what());
            kept_.valid = false;  // the broadphase kept nothing of this step: look at everything next time
            staticsDirty_ = true;
            // The bodies have already moved by their velocity at this point, but the tracker is
            // not updated and no events go out.
            return;
        }
        // Colliders of one rigid body never meet.
        std::erase_if(pairs_, [&](const physics::ProxyPair& p) {
            // Without the null test, two colliders that have no body would compare equal and be
            // dropped as one body.
            Rigidbody* a = stepBodies_[p.indexA];
            return a && a == stepBodies_[p.indexB];
        });
        // Comes after the body rule, so pairs within one body cost no shape test.
        overlapFilter_.filter(shapes_, pairs_);
        pairsKept_ = true;
    }
    // Runs even when the pairs were kept, since a pair that entered in the last step has to become
    // a stay in this one.
    tracker_.update(std::span<const physics::ProxyPair>(pairs_));

    resolvePenetrations();

    // Buffer the events (ids to colliders), then dispatch exits, enters, stays.
    // An enter or a stay is a pair of this step (pairs_ and the events run in the same order), so
    // its indices come from there; only an exit looks its ids up.
    events_.clear();
    // Only moves forward. For pairs (1,2) and (3,4) with events enter (1,2), exit (2,6), stay
    // (3,4), k is 0 for the first, untouched by the exit, and 1 for the last.
    std::size_t k = 0;
    for (const physics::ContactEvent& ev : tracker_.events()) {
        int ia, ib;
        if (ev.phase == ContactPhase::Exit) {
            ia = indexOf(ev.pair.a);
            ib = indexOf(ev.pair.b);
        } else {
            while (pairs_[k].ids < ev.pair) ++k;
            ia = static_cast<int>(pairs_[k].indexA);
            ib = static_cast<int>(pairs_[k].indexB);
        }
        // An exit can name a collider whose slot was dropped in this step's gather(); it is then
        // not reported to either side.
        if (ia < 0 || ib < 0) continue;
        Collider* a = stepColliders_[static_cast<std::size_t>(ia)];
        Collider* b = stepColliders_[static_cast<std::size_t>(ib)];
        if (!a || !b) continue;
        const bool trigger = a->isTrigger || b->isTrigger;
        // Solid contacts have no stay handler, so these events are dropped before they are
        // buffered.
        if (!trigger && ev.phase == ContactPhase::Stay) continue;
        events_.push_back({ev.phase, a->handle(), b->handle(), ev.pair.a, ev.pair.b, trigger});
    }
    dispatching_ = true;
    for (ContactPhase phase : {ContactPhase::Exit, ContactPhase::Enter, ContactPhase::Stay})
        for (const Event& e : events_)
            if (e.phase == phase) dispatch(e);
    dispatching_ = false;
}

// Returns -1 for an id without a slot. An id taken out by remove() is still found until
// dropRemoved() runs.
int PhysicsWorld::indexOf(std::uint32_t id) const {
    // shapes_ follows live_, which is sorted by id.
    auto it = std::lower_bound(shapes_.begin(), shapes_.end(), id,
                               [](const physics::Collider& c, std::uint32_t v) { return c.id < v; });
    if (it == shapes_.end() || it->id != id) return -1;
    return static_cast<int>(it - shapes_.begin());
}

// Works from the shapes as gather() placed them. Pushes are not read back within the step, so a
// body in several pairs receives the sum of its pushes, and the new pose counts from the next
// step.
void PhysicsWorld::resolvePenetrations() {
    for (const physics::ProxyPair& p : pairs_) {
        Collider* a = stepColliders_[p.indexA];
        Collider* b = stepColliders_[p.indexB];
        if (a->isTrigger || b->isTrigger) continue;
        Rigidbody* ra = stepBodies_[p.indexA];
        Rigidbody* rb = stepBodies_[p.indexB];
        const bool moveA = ra && !ra->isKinematic && ra->isActiveAndEnabled();
        const bool moveB = rb && !rb->isKinematic && rb->isActiveAndEnabled();
        // A pair in which neither side can be pushed still gets its events; only the push is left
        // out.
        if (!moveA && !moveB) continue;
        Vec3 dir;
        float depth = 0;
        if (!physics::computePenetration(shapes_[p.indexA].shape, shapes_[p.indexB].shape, dir, depth))
            continue;
        // For a depth of 0.2, two movable bodies go 0.1 each in opposite directions, while a
        // single movable one goes the full 0.2. Mass plays no part. What a frozen axis takes away
        // is not handed to the other side.
        const float share = moveA && moveB ? 0.5f : 1.f;
        if (moveA) ra->gameObject().translate(maskFrozen(dir * (depth * share), *ra));
        if (moveB) rb->gameObject().translate(maskFrozen(dir * (-depth * share), *rb));
    }
}

// Tells both sides of one event, a first. Handlers may destroy or switch off anything, so handles
// and ids are checked again before each call.
void PhysicsWorld::dispatch(const Event& e) {
    auto* a = static_cast<Collider*>(detail::resolveComponent(e.a));
    auto* b = static_cast<Collider*>(detail::resolveComponent(e.b));
    // A collider switched off or destroyed by an earlier handler of this step is out of the step.
    if (!a || !b || a->physicsId_ != e.idA || b->physicsId_ != e.idB) return;
    // Only components whose class handles this kind of event hear it (the others' handlers are the
    // empty defaults).
    const std::uint8_t handler = e.trigger ? (e.phase == ContactPhase::Enter  ? TypeInfo::kTriggerEnter
                                              : e.phase == ContactPhase::Stay ? TypeInfo::kTriggerStay
                                                                              : TypeInfo::kTriggerExit)
                                           : (e.phase == ContactPhase::Enter  ? TypeInfo::kCollisionEnter
                                              : e.phase == ContactPhase::Exit ? TypeInfo::kCollisionExit
                                                                              : 0);
    auto deliver = [&](Collider& self, Collider& other) {
        GameObject& obj = self.gameObject();
        if (!obj.activeInHierarchy() || obj.isDestroying()) return;
        // The receivers are collected as handles before the first call, because a handler may add
        // or remove components of the object being walked.
        receivers_.clear();
        for (auto& c : obj.components())
            if (c->type().contactHandlers & handler) receivers_.push_back(c->handle());
        if (receivers_.empty()) return;
        const Collision col =
            e.trigger ? Collision{} : Collision{&other.bodyObject(), &other};  // collisions only
        for (Handle h : receivers_) {
            Component* c = detail::resolveComponent(h);
            // An earlier handler may have destroyed this component, switched it off or left it on
            // another object.
            if (!c || !c->isActiveAndEnabled() || &c->gameObject() != &obj) continue;
            // deliver() serves both orders, so the expected id depends on which side self is. A
            // collider switched off and on again has a new id and counts as gone.
            if (self.physicsId_ != (&self == a ? e.idA : e.idB)) return;
            if (other.physicsId_ != (&other == a ? e.idA : e.idB)) return;
            if (e.trigger) {
                switch (e.phase) {
                    case ContactPhase::Enter:
                        c->onTriggerEnter(other);
                        break;
                    case ContactPhase::Stay:
                        c->onTriggerStay(other);
                        break;
                    case ContactPhase::Exit:
                        c->onTriggerExit(other);
                        break;
                }
            } else if (e.phase == ContactPhase::Enter) {
                c->onCollisionEnter(col);
            } else if (e.phase == ContactPhase::Exit) {
                c->onCollisionExit(col);
            }
        }
    };
    deliver(*a, *b);
    // The first side's handlers may have switched the pair off.
    a = static_cast<Collider*>(detail::resolveComponent(e.a));
    b = static_cast<Collider*>(detail::resolveComponent(e.b));
    if (!a || !b || a->physicsId_ != e.idA || b->physicsId_ != e.idB) return;
    deliver(*b, *a);
}

// Tests each registered collider and keeps the nearest hit; at equal distances the one registered
// earlier stays. `hit` is left untouched when the result is false.
bool PhysicsWorld::raycast(Vec3 origin, Vec3 dir, float maxDistance, RaycastHit& hit, std::uint32_t layerMask,
                           bool includeTriggers) const {
    bool any = false;
    for (const Live& l : live_) {
        auto* c = static_cast<Collider*>(detail::resolveComponent(l.collider));
        if (!c || (!includeTriggers && c->isTrigger)) continue;
        if (!(layerMask & (1u << layerOf(c->gameObject())))) continue;
        float t = 0;
        Vec3 n;
        physics::WorldShape s;
        try {
            s = c->worldShape();
        } catch (const std::invalid_argument&) {
            // A shape that cannot be built is passed over silently here; place() is where it gets
            // logged.
            continue;
        }
        if (!physics::raycast(s, origin, dir, maxDistance, t, &n)) continue;
        // hit.distance holds whatever the caller left there until the first hit, so `any` has to
        // be tested first.
        if (any && t >= hit.distance) continue;
        any = true;
        hit.collider = c;
        hit.distance = t;
        hit.normal = n;
        // t is a length along the normalised direction: from the origin with dir (0, 0, 2) and t =
        // 3 the point is (0, 0, 3).
        hit.point = origin + normalize(dir) * t;
    }
    return any;
}

void PhysicsWorld::overlapSphere(Vec3 center, float radius, std::vector<Collider*>& out,
                                 std::uint32_t layerMask, bool includeTriggers) const {
    // Earlier contents of `out` are discarded. Results come in order of registration, not of
    // distance.
    out.clear();
    const physics::WorldShape probe = physics::WorldShape::makeSphere(center, radius);
    for (const Live& l : live_) {
        auto* c = static_cast<Collider*>(detail::resolveComponent(l.collider));
        if (!c || (!includeTriggers && c->isTrigger)) continue;
        if (!(layerMask & (1u << layerOf(c->gameObject())))) continue;
        try {
            if (physics::overlaps(probe, c->worldShape())) out.push_back(c);
        } catch (const std::invalid_argument&) {
        }
    }
}

// Compares the two shapes alone: layers, triggers and shared bodies are not considered. An
// unregistered collider or a shape that cannot be built gives false.
bool PhysicsWorld::overlapping(const Collider& a, const Collider& b) {
    if (a.physicsId_ == 0 || b.physicsId_ == 0) return false;
    try {
        return physics::overlaps(a.worldShape(), b.worldShape());
    } catch (const std::invalid_argument&) {
        return false;
    }
}

}  // namespace canopy
