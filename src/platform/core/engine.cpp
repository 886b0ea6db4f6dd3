/*
 * Runs the game world: it owns the objects and components, calls their callbacks in a fixed order
 * each tick, and switches scenes. Both are reached through handles checked by generation, which
 * lets queued destroys, delayed calls and sequences notice that their target has gone. Destroys
 * are queued and normally carried out at the end of the frame, or at once when neither a frame nor
 * a counted callback is running, so raw pointers hold within a frame. A scene load builds into
 * staging_, unloads the active scene, swaps, and then runs creation.
 */
#include "platform/core/engine.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <filesystem>
#include <stdexcept>

#include "platform/core/misuse.hpp"
#include "platform/core/scene_loader.hpp"
#include "platform/store/settings_store.hpp"

namespace canopy {

namespace {
Engine* g_current = nullptr;
// Shared by all engines in the process and not reset between them, so a handle kept from a
// destroyed engine does not match a slot of the next one, barring wrap-around.
std::atomic<uint32_t> g_nextGen{1};
}  // namespace

Engine& engine() {
    assert(g_current && "no engine context is current");
    return *g_current;
}
Engine* Engine::currentOrNull() { return g_current; }

namespace detail {
// Points at the current engine's slots_ for that engine's lifetime and is null otherwise.
const HandleSlots* g_handleSlots = nullptr;
Handle handleOf(const Component* c) { return c->handle(); }
Handle handleOf(const GameObject* o) { return o->handle(); }
// These three may be called only while an engine is current.
double scaledNow() { return g_current->time().time; }
double realNow() { return g_current->time().unscaledTime; }
uint64_t frameNow() { return g_current->time().frameCount; }
}  // namespace detail

// --- engine ---
std::size_t Engine::nextSystemSlot() {
    // Hands out 0, 1, 2 and so on, one number per call for the whole process.
    static std::atomic<std::size_t> next{0};
    return next++;
}

// Content problems do not stop construction: they are collected, then logged and reported, and the
// engine goes on with whatever did load. An empty contentDir skips loading altogether.
Engine::Engine(EngineConfig cfg) : cfg_(std::move(cfg)), rng_(cfg_.seed) {
    // Thrown before any global is touched, so the engine that is already current keeps working.
    if (g_current) throw std::logic_error("an engine context is already current");
    g_current = this;
    detail::g_handleSlots = &slots_;
    // Scene id 0 marks the persistent scene; createObject, reparent and dontDestroyOnLoad test for
    // it.
    persistent_.id = 0;
    persistent_.name = "DontDestroyOnLoad";
    slots_.objects.push_back({});  // index 0 is never used
    slots_.components.push_back({});
    // Room for the busiest frames, so that steady play allocates nothing for delayed calls.
    invokes_.reserve(64);
    dueInvokes_.reserve(16);
    activationStack_.reserve(64);
    if (!cfg_.contentDir.empty()) {
        std::vector<std::string> errors;
        std::error_code ec;
        if (!std::filesystem::is_directory(cfg_.contentDir, ec)) {
            errors.push_back(cfg_.contentDir + ": the content folder is missing");
        } else {
            assets_.load(cfg_.contentDir, errors);
            buildList_ = SceneLoader::readBuildList(cfg_.contentDir, errors);
            // Added only when nothing else failed, so one broken list does not produce two
            // messages.
            if (buildList_.empty() && errors.empty())
                errors.push_back(cfg_.contentDir + "/build.json: the build list names no scene");
        }
        for (auto& e : errors) {
            services.log.error(e);
            services.contentErrors.report(e);
        }
    }
}

// Suspended sequences are destroyed before the objects, because destroying a coroutine frame runs
// the destructors of its locals, which may still refer to them.
Engine::~Engine() {
    // Tear down without callbacks into game code that might expect a live world.
    for (auto& r : running_)
        if (r.h) r.h.destroy();
    running_.clear();
    for (std::size_t i = 1; i < slots_.objects.size(); ++i) {
        auto* o = static_cast<GameObject*>(slots_.objects[i].ptr);
        if (o) {
            o->children_.clear();
            delete o;
        }
    }
    g_current = nullptr;
    detail::g_handleSlots = nullptr;
}

// Reuses the most recently freed index before growing the table, and stamps the slot with a fresh
// generation. If index 5 held generation 12 and is handed out again with 40, a handle {5, 12} no
// longer matches.
Handle Engine::allocSlot(std::vector<Slot>& slots, std::vector<uint32_t>& freeList, void* p) {
    uint32_t idx;
    if (!freeList.empty()) {
        idx = freeList.back();
        freeList.pop_back();
    } else {
        idx = static_cast<uint32_t>(slots.size());
        slots.push_back({});
    }
    uint32_t gen = g_nextGen.fetch_add(1, std::memory_order_relaxed);
    slots[idx] = {p, gen};
    return {idx, gen};
}

// The generation test makes a second free of the same handle do nothing. Without it the index
// would enter the free list twice and two live objects would share a slot.
void Engine::freeSlot(std::vector<Slot>& slots, std::vector<uint32_t>& freeList, Handle h) {
    if (h.index < slots.size() && slots[h.index].gen == h.gen) {
        slots[h.index] = {};
        freeList.push_back(h.index);
    }
}

// A child takes the scene and the active state of its parent. An object without a parent joins the
// roots of the scene that creatingSceneId names: 0 for the persistent scene, the staging scene
// while its id matches, otherwise the active one.
GameObject& Engine::createObject(std::string name, GameObject* parent) {
    auto* o = new GameObject();
    ++structureVersion_;
    o->name = std::move(name);
    o->handle_ = allocSlot(slots_.objects, freeObj_, o);
    if (parent) {
        o->sceneId_ = parent->sceneId_;
        o->parent_ = parent;
        parent->children_.push_back(o);
        o->activeInHierarchy_ = parent->activeInHierarchy_;
    } else {
        o->sceneId_ = creatingSceneId();
        Scene* sc = o->sceneId_ == 0
                        ? &persistent_
                        : (staging_ && o->sceneId_ == staging_->id ? staging_.get() : active_.get());
        if (sc) sc->roots.push_back(o);
        o->activeInHierarchy_ = true;
    }
    return *o;
}

// The object owns the component through its unique_ptr; components_ holds a bare pointer at
// listIndex_, in creation order, for the engine's walks.
Component* Engine::addComponent(GameObject& obj, const TypeInfo& type) {
    std::unique_ptr<Component> c = type.create();
    ++structureVersion_;
    Component* raw = c.get();
    raw->object_ = &obj;
    raw->type_ = &type;
    raw->handle_ = allocSlot(slots_.components, freeComp_, raw);
    obj.components_.push_back(std::move(c));
    raw->listIndex_ = static_cast<std::uint32_t>(components_.size());
    components_.push_back(raw);
    // Creation runs at once when the object is already live in an active hierarchy; objects being
    // built by a load or a copy run creation when the build completes.
    if (obj.activeInHierarchy_ && !loading() && !obj.destroying_) {
        ++callbackDepth_;
        // Set before the call, so that an activity change made inside awake cannot run it a second
        // time.
        raw->awoken_ = true;
        raw->awake();
        // Tested again because awake may have disabled the component or switched its object off.
        if (raw->enabled_ && !raw->destroyed_ && obj.activeInHierarchy_) {
            // Recorded before onEnable, so a component that disables itself there still gets its
            // onDisable.
            raw->enabledCalled_ = true;
            steppersDirty_ = true;
            raw->onEnable();
        }
        // A destroy asked for by the new component's own creation stays queued until the next flush
        // (the end of this or the next frame), so the caller's pointer stays valid until then.
        --callbackDepth_;
    }
    // start is left to the set-up stage of tick, which looks for new components only when this is
    // set.
    anyStartPending_ = true;
    return raw;
}

// Wakes a tree that was built without callbacks. Only the outermost call flushes, and not within a
// frame, where tick flushes at the end.
void Engine::runCreation(GameObject& obj) {
    // A destroy asked for by a creation callback waits until the whole tree has been walked.
    ++callbackDepth_;
    runCreationTree(obj);
    if (--callbackDepth_ == 0 && !inFrame_) flushDestroys();
}

// awoken_ and enabledCalled_ keep callbacks from repeating when part of the tree is already awake,
// for example because an earlier awake switched it on.
void Engine::runCreationTree(GameObject& obj) {
    if (!resolveObj(obj.handle_) || !obj.activeInHierarchy_ || obj.destroying_) return;
    // Creation of a whole tree: every awake (and onEnable) of one object, then its children.
    for (std::size_t i = 0; i < obj.components_.size(); ++i) {
        // Fetched by index each turn, because a callback may add components and so move the
        // vector's storage.
        Component* c = obj.components_[i].get();
        if (!c->awoken_ && !c->destroyed_) {
            c->awoken_ = true;
            c->awake();
        }
        if (c->enabled_ && !c->enabledCalled_ && !c->destroyed_ && obj.activeInHierarchy_) {
            c->enabledCalled_ = true;
            steppersDirty_ = true;
            c->onEnable();
        }
    }
    // A copy, since callbacks may add or re-parent children during the walk.
    auto kids = obj.children_;
    for (GameObject* ch : kids)
        if (resolveObj(ch->handle_)) runCreationTree(*ch);
    anyStartPending_ = true;
}

// Under an inactive parent the new activeSelf_ is stored and nothing else happens until the parent
// is switched on; propagateActive then takes it into account.
void Engine::setObjectActive(GameObject& obj, bool on) {
    if (obj.activeSelf_ == on) return;
    obj.activeSelf_ = on;
    bool parentActive = obj.parent_ ? obj.parent_->activeInHierarchy_ : true;
    ++callbackDepth_;
    propagateActive(obj, parentActive);
    if (--callbackDepth_ == 0 && !inFrame_) flushDestroys();
}

// Combines the parent's state with the object's own flag. The early return prunes whole subtrees:
// a child with activeSelf_ false stays off when its parent is switched on, so nothing below it is
// visited.
void Engine::propagateActive(GameObject& obj, bool parentActive) {
    bool now = parentActive && obj.activeSelf_;
    if (now == obj.activeInHierarchy_) return;
    obj.activeInHierarchy_ = now;
    ++activationVersion_;
    if (now) {
        // During a load or copy only the flags change; runCreation makes the callbacks later.
        if (!loading()) {
            for (std::size_t i = 0; i < obj.components_.size(); ++i) {
                Component* c = obj.components_[i].get();
                if (c->destroyed_) continue;
                if (!c->awoken_) {
                    c->awoken_ = true;
                    c->awake();
                }
                // The object's state is read afresh, because an awake may have switched it off
                // again.
                if (c->enabled_ && !c->enabledCalled_ && obj.activeInHierarchy_) {
                    c->enabledCalled_ = true;
                    steppersDirty_ = true;
                    c->onEnable();
                }
            }
            anyStartPending_ = true;
        }
    } else {
        for (std::size_t i = 0; i < obj.components_.size(); ++i) {
            Component* c = obj.components_[i].get();
            // Sequences end when their object goes inactive, and switching it back on does not
            // resume them.
            stopSequences(c);
            if (c->enabledCalled_) {
                c->enabledCalled_ = false;
                steppersDirty_ = true;
                c->onDisable();
            }
        }
    }
    for (auto& s : systems_) s->objectActiveChanged(obj);
    // The children as they were when the switch began (callbacks may re-parent or add objects),
    // kept on a stack shared by the recursion so that switching allocates nothing once it has grown.
    // Destroys wait until the callbacks are done, so the pointers stay valid.
    const std::size_t base = activationStack_.size();
    activationStack_.insert(activationStack_.end(), obj.children_.begin(), obj.children_.end());
    const std::size_t end = activationStack_.size();
    struct Unwind {
        std::vector<GameObject*>& stack;
        std::size_t base;
        ~Unwind() { stack.resize(base); }
    } unwind{activationStack_, base};
    for (std::size_t i = base; i < end; ++i) {
        GameObject* ch = activationStack_[i];
        // Passes the state as it is by then, in case a callback has switched obj back meanwhile.
        if (resolveObj(ch->handle_)) propagateActive(*ch, obj.activeInHierarchy_);
    }
}

// Stores the flag in every case but calls back only for a live component on an active object. One
// that has not been awoken gets no onEnable here, since its creation makes that call if enabled_
// is still set.
void Engine::setComponentEnabled(Component& c, bool on) {
    if (c.enabled_ == on) return;
    c.enabled_ = on;
    if (!c.object_->activeInHierarchy_ || c.destroyed_) return;
    if (on && !c.enabledCalled_ && c.awoken_) {
        c.enabledCalled_ = true;
        steppersDirty_ = true;
        c.onEnable();
        anyStartPending_ = true;
    } else if (!on && c.enabledCalled_) {
        c.enabledCalled_ = false;
        steppersDirty_ = true;
        c.onDisable();
    }
}

// Moves a whole subtree and gives it the scene of its new parent. A tree that becomes a root keeps
// its scene id, so a persistent object stays persistent.
void Engine::reparent(GameObject& obj, GameObject* p) {
    if (obj.parent_ == p) return;
    // Walks up from the new parent before anything is changed; meeting obj on the way would mean a
    // cycle.
    for (GameObject* q = p; q; q = q->parent_)
        if (q == &obj) throw std::logic_error("cannot parent " + obj.name + " under its own descendant");
    auto detach = [&](std::vector<GameObject*>& v) {
        v.erase(std::remove(v.begin(), v.end(), &obj), v.end());
    };
    if (obj.parent_)
        detach(obj.parent_->children_);
    else {
        // Removing from a list that does not hold obj does nothing, so each scene is simply tried.
        if (staging_) detach(staging_->roots);
        if (active_) detach(active_->roots);
        detach(persistent_.roots);
    }
    obj.parent_ = p;
    obj.stampPose();  // a new chain above: a new world transform
    ++structureVersion_;
    if (p) {
        p->children_.push_back(&obj);
        std::function<void(GameObject&, int)> setScene = [&](GameObject& o, int id) {
            o.sceneId_ = id;
            for (auto* ch : o.children_) setScene(*ch, id);
        };
        setScene(obj, p->sceneId_);
    } else {
        Scene* sc = obj.sceneId_ == 0 ? &persistent_ : active_.get();
        if (sc) sc->roots.push_back(&obj);
    }
    propagateActive(obj, p ? p->activeInHierarchy_ : true);
}

// A due time of -1 means the next flush. A delayed destroy leaves the object unmarked and living
// normally until flushDestroys finds it due. An immediate one marks the whole subtree, which makes
// a repeated call return early.
void Engine::destroy(GameObject* obj, double delaySeconds) {
    if (!obj || obj->destroying_) return;
    if (delaySeconds > 0) {
        destroyQueue_.push_back({obj->handle_, time_.time + delaySeconds});
        return;
    }
    std::function<void(GameObject&)> mark = [&](GameObject& o) {
        o.destroying_ = true;
        for (auto* ch : o.children_) mark(*ch);
    };
    mark(*obj);
    ++structureVersion_;  // a going object takes no further part in physics
    destroyQueue_.push_back({obj->handle_, -1});
    // Inside a frame or a callback the queue waits, so that callers further up the stack keep
    // valid pointers.
    if (!inFrame_ && callbackDepth_ == 0) flushDestroys();
}

// The component is not marked here, so it can be queued twice; flushDestroys skips the second
// handle because it no longer resolves.
void Engine::destroy(Component* c) {
    if (!c || c->destroyed_) return;
    componentDestroyQueue_.push_back(c->handle_);
    if (!inFrame_ && callbackDepth_ == 0) flushDestroys();
}

// Works on the root, so calling it on a child keeps the whole tree. unloadActive destroys only the
// roots of active_, which is why a tree moved to persistent_ outlives a scene switch.
void Engine::dontDestroyOnLoad(GameObject* obj) {
    if (!obj) return;
    GameObject* r = obj->root();
    if (r->sceneId_ == 0) return;
    if (active_)
        active_->roots.erase(std::remove(active_->roots.begin(), active_->roots.end(), r),
                             active_->roots.end());
    std::function<void(GameObject&)> setScene = [&](GameObject& o) {
        o.sceneId_ = 0;
        for (auto* ch : o.children_) setScene(*ch);
    };
    setScene(*r);
    persistent_.roots.push_back(r);
}

// Children go before their parent. All components of the object get their onDisable and onDestroy
// before the first of their slots is freed, so they still hold their handles during one another's
// callbacks.
void Engine::destroyNow(GameObject* obj) {
    auto kids = obj->children_;
    for (GameObject* ch : kids) destroyNow(ch);
    for (auto& c : obj->components_) {
        Component* raw = c.get();
        if (raw->destroyed_) continue;
        stopSequences(raw);
        if (raw->enabledCalled_) {
            raw->enabledCalled_ = false;
            steppersDirty_ = true;
            raw->onDisable();
        }
        if (raw->awoken_) raw->onDestroy();
        raw->destroyed_ = true;
        ++structureVersion_;
        steppersDirty_ = true;
        for (auto& s : systems_) s->componentRemoved(*raw);
    }
    for (auto& c : obj->components_) {
        unlist(*c);
        freeSlot(slots_.components, freeComp_, c->handle_);
    }
    if (obj->parent_) {
        auto& v = obj->parent_->children_;
        v.erase(std::remove(v.begin(), v.end(), obj), v.end());
    } else {
        if (active_)
            active_->roots.erase(std::remove(active_->roots.begin(), active_->roots.end(), obj),
                                 active_->roots.end());
        persistent_.roots.erase(std::remove(persistent_.roots.begin(), persistent_.roots.end(), obj),
                                persistent_.roots.end());
    }
    obj->children_.clear();
    freeSlot(slots_.objects, freeObj_, obj->handle_);
    delete obj;
}

// Each round handles components first and then objects, from queues moved aside so that callbacks
// can queue more. At most 16 rounds run; what is left waits for the next flush.
void Engine::flushDestroys() {
    // Destroys queued by onDestroy handlers run in the same flush.
    for (int guard = 0; guard < 16 && (!componentDestroyQueue_.empty() || !destroyQueue_.empty()); ++guard) {
        auto comps = std::move(componentDestroyQueue_);
        componentDestroyQueue_.clear();
        for (Handle h : comps) {
            Component* c = resolve(h);
            if (!c || c->destroyed_) continue;
            GameObject& o = *c->object_;
            stopSequences(c);
            if (c->enabledCalled_) {
                c->enabledCalled_ = false;
                steppersDirty_ = true;
                c->onDisable();
            }
            if (c->awoken_) c->onDestroy();
            c->destroyed_ = true;
            ++structureVersion_;
            steppersDirty_ = true;
            for (auto& s : systems_) s->componentRemoved(*c);
            unlist(*c);
            freeSlot(slots_.components, freeComp_, h);
            auto& v = o.components_;
            v.erase(std::remove_if(v.begin(), v.end(), [&](auto& p) { return p.get() == c; }), v.end());
        }
        std::vector<std::pair<Handle, double>> keep;
        auto objs = std::move(destroyQueue_);
        destroyQueue_.clear();
        for (auto& [h, due] : objs) {
            GameObject* o = resolveObj(h);
            if (!o) continue;
            // A timer that is not due goes back with its original due time: asked for at time 10
            // with a delay of 2, it is kept until the clock reaches 12.
            if (due >= 0 && !Time::reached(time_.time, due)) {
                keep.push_back({h, due});
                continue;
            }
            if (due >= 0) {  // a delayed destroy that came due: mark now
                std::function<void(GameObject&)> mark = [&](GameObject& x) {
                    x.destroying_ = true;
                    for (auto* ch : x.children_) mark(*ch);
                };
                mark(*o);
                ++structureVersion_;
            }
            destroyNow(o);
        }
        for (auto& k : keep) destroyQueue_.push_back(k);
        // Only waiting timers were found, so another round would find the same ones.
        if (!keep.empty() && comps.empty() && keep.size() == objs.size()) break;
    }
    // Squeezes out the nulls left by unlist and renumbers every listIndex_, which unlist depends
    // on the next time.
    if (componentsDirty_) {
        components_.erase(std::remove(components_.begin(), components_.end(), nullptr), components_.end());
        for (std::size_t i = 0; i < components_.size(); ++i)
            components_[i]->listIndex_ = static_cast<std::uint32_t>(i);
        componentsDirty_ = false;
    }
}

void Engine::unlist(Component& c) {
    // Entries are only appended or nulled between compactions, so the index stays right.
    if (c.listIndex_ < components_.size() && components_[c.listIndex_] == &c)
        components_[c.listIndex_] = nullptr;
    componentsDirty_ = true;
}

GameObject* Engine::instantiate(const GameObject& original, GameObject* parent) {
    return SceneLoader::clone(*this, original, parent, original.position(), original.rotation(), false);
}
GameObject* Engine::instantiate(const GameObject& original, Vec3 pos, Quat rot, GameObject* parent) {
    return SceneLoader::clone(*this, original, parent, pos, rot, true);
}
// Returns null after logging and reporting when the prefab cannot be built, so callers must test
// the result.
GameObject* Engine::instantiate(const Prefab& prefab, Vec3 pos, Quat rot, GameObject* parent) {
    std::string err;
    GameObject* o = SceneLoader::instantiatePrefab(*this, prefab, parent, pos, rot, err);
    if (!o) {
        services.log.error("cannot instantiate prefab " + prefab.name + ": " + err);
        services.contentErrors.report("cannot instantiate prefab " + prefab.name + ": " + err);
    }
    return o;
}

// Gives the first eligible component in list order, whether or not it is itself enabled. A hit and
// a miss are both remembered per type, together with the structure and activation versions they
// were found under.
Component* Engine::findObjectOfType(const TypeInfo* t) const {
    if (!t) return nullptr;
    auto eligible = [t](const Component* c) {
        return c && !c->destroyed_ && c->type_->isA(t) && c->object_->activeInHierarchy_ &&
               !c->object_->destroying_;
    };
    // The answer stands while nothing was created, destroyed, re-parented or switched on or off
    // and it is still eligible: only those changes can make an earlier component eligible.
    if (t != lastTypeAsked_) {
        lastTypeFound_ = &foundOfType_[t];
        lastTypeAsked_ = t;
    }
    FoundOfType& kept = *lastTypeFound_;
    if (kept.structure == structureVersion_ && kept.activation == activationVersion_) {
        if (kept.none) return nullptr;
        Component* c = resolve(kept.found);
        if (eligible(c)) return c;
    }
    // Starts out as a miss, so a scan that finds nothing is remembered too.
    kept = {structureVersion_, activationVersion_, {}, true};
    for (Component* c : components_)
        if (eligible(c)) {
            kept.found = c->handle_;
            kept.none = false;
            return c;
        }
    return nullptr;
}

// Splits at the first slash: a/b/c looks for a root named a and asks it for b/c. Several roots may
// share a name, so a match that leads nowhere or is inactive passes on to the next one.
static GameObject* findInRoots(const std::vector<GameObject*>& roots, std::string_view path,
                               bool activeOnly) {
    std::string_view first = path.substr(0, path.find('/'));
    std::string_view rest = path.size() > first.size() ? path.substr(first.size() + 1) : std::string_view{};
    for (GameObject* r : roots) {
        if (r->name != first) continue;
        if (activeOnly && !r->activeInHierarchy()) continue;
        if (rest.empty()) return r;
        GameObject* f = r->findChild(rest);
        if (f && (!activeOnly || f->activeInHierarchy())) return f;
    }
    return nullptr;
}

// A name with a slash is a path from a root, while a plain name matches at any depth. Only active
// objects are found, and the active scene is searched before the persistent one.
GameObject* Engine::find(std::string_view nameOrPath) const {
    if (nameOrPath.find('/') != std::string_view::npos) {
        std::string_view p = nameOrPath.front() == '/' ? nameOrPath.substr(1) : nameOrPath;
        if (active_)
            if (auto* o = findInRoots(active_->roots, p, true)) return o;
        return findInRoots(persistent_.roots, p, true);
    }
    return findActive([&](const GameObject& o) { return o.name == nameOrPath; });
}

GameObject* Engine::findWithTag(std::string_view tag) const {
    return findActive([&](const GameObject& o) { return o.tag == tag; });
}

// The first active object, depth-first through the active scene's roots and then the persistent
// ones, that `match` accepts.
GameObject* Engine::findActive(const std::function<bool(const GameObject&)>& match) const {
    std::function<GameObject*(GameObject*)> walk = [&](GameObject* o) -> GameObject* {
        // An inactive object ends the branch, since nothing below it can be active.
        if (!o->activeInHierarchy() || o->destroying_) return nullptr;
        if (match(*o)) return o;
        for (auto* ch : o->children_)
            if (auto* f = walk(ch)) return f;
        return nullptr;
    };
    if (active_)
        for (auto* r : active_->roots)
            if (auto* f = walk(r)) return f;
    for (auto* r : persistent_.roots)
        if (auto* f = walk(r)) return f;
    return nullptr;
}

// Looks in the scene being built first, so a path resolved during a load finds the new scene's
// object and not one of the same name in the scene still running. Inactive objects count too.
GameObject* Engine::objectAtPath(std::string_view path) const {
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    if (staging_)
        if (auto* o = findInRoots(staging_->roots, path, false)) return o;
    if (active_)
        if (auto* o = findInRoots(active_->roots, path, false)) return o;
    return findInRoots(persistent_.roots, path, false);
}

float Engine::randomRange(float min, float max) {
    std::uniform_real_distribution<float> d(min, max);
    return min >= max ? min : d(rng_);
}
// max is excluded: (0, 3) gives 0, 1 or 2. An empty range returns min without drawing from rng_.
int Engine::randomRange(int min, int max) {
    if (max <= min) return min;
    std::uniform_int_distribution<int> d(min, max - 1);
    return d(rng_);
}

// --- delayed calls ---
void Engine::scheduleInvoke(Component* c, const OpInfo* op, double delay, double repeat) {
    // A negative delay counts as 0. The running order number settles ties in runInvokes.
    invokes_.push_back({c->handle_, op, time_.time + std::max(0.0, delay), repeat, invokeOrder_++});
}
// A null op matches every call of the component. Calls already taken out by runInvokes are only
// blanked, because that loop is walking dueInvokes_ by index.
void Engine::cancelInvokes(Component* c, const OpInfo* op) {
    auto match = [&](const Invoke& i) { return i.op && i.owner == c->handle_ && (!op || i.op == op); };
    std::erase_if(invokes_, match);
    for (auto& d : dueInvokes_)
        if (match(d)) d.op = nullptr;
}
// Looks at both lists, so a call still awaiting its turn in the current batch counts as pending.
bool Engine::hasInvoke(const Component* c, const OpInfo* op) const {
    auto match = [&](const Invoke& i) { return i.op && i.owner == c->handle_ && (!op || i.op == op); };
    for (auto& i : invokes_)
        if (match(i)) return true;
    for (auto& d : dueInvokes_)
        if (match(d)) return true;
    return false;
}

void Engine::runInvokes() {
    if (invokes_.empty()) return;
    // Take out the calls due now, then run them in due order, ties in the order they were made.
    // Calls made while they run wait for the next frame, even with a delay of 0.
    const double now = time_.time;
    dueInvokes_.clear();
    // Calls not yet due slide down to the front in their old order, and the resize below drops the
    // rest.
    std::size_t keep = 0;
    for (std::size_t i = 0; i < invokes_.size(); ++i) {
        if (Time::reached(now, invokes_[i].due))
            dueInvokes_.push_back(invokes_[i]);
        else
            invokes_[keep++] = invokes_[i];
    }
    if (dueInvokes_.empty()) return;
    invokes_.resize(keep);
    std::sort(dueInvokes_.begin(), dueInvokes_.end(), [](const Invoke& a, const Invoke& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    for (std::size_t k = 0; k < dueInvokes_.size(); ++k) {
        // Copied, since the entry is blanked next so that hasInvoke does not count the call being
        // run.
        Invoke inv = dueInvokes_[k];
        if (!inv.op) continue;  // cancelled by a call that ran before it
        dueInvokes_[k].op = nullptr;
        // The repeat is queued before the call, so the operation can cancel it. It counts from the
        // due time and not from now: due at 1.0, repeating every 0.5 and run at 1.2, it comes due
        // next at 1.5.
        if (inv.repeat > 0)
            invokes_.push_back({inv.owner, inv.op, inv.due + inv.repeat, inv.repeat, invokeOrder_++});
        Component* c = resolve(inv.owner);
        // The owner is gone, so all its calls are dropped, including a repeat queued just above.
        if (!c || c->destroyed_) {
            std::erase_if(invokes_, [&](const Invoke& i) { return i.owner == inv.owner; });
            for (auto& d : dueInvokes_)
                if (d.owner == inv.owner) d.op = nullptr;
            continue;
        }
        // This call is lost, but a repeat stays queued for when the object is active again.
        if (!c->object_->activeInHierarchy_) continue;
        std::string err;
        bool ok = false;
        inv.op->call(*c, {}, nullptr, err, ok);
        if (!ok)
            services.log.error("delayed call " + c->type_->name + "." + inv.op->name + " failed: " + err);
    }
    dueInvokes_.clear();
}

// --- sequences ---
SequenceId Engine::startSequence(Component* c, Sequence s) {
    // From here on the engine holds the coroutine and has to destroy it on whichever path is
    // taken.
    Sequence::Handle h = s.release();
    if (!h) return {};
    uint64_t id = nextSeqId_++;
    h.promise().id = id;
    if (!c->object_->activeInHierarchy_ || c->destroyed_) {
        h.destroy();
        return {};
    }
    // Listed before it first runs, so that stopSequences reaches it even during that first step.
    running_.push_back({c->handle_, h, id});
    h.resume();  // run to the first wait
    if (h.done()) {
        // Searched for by id, because the first step may itself have started sequences and moved
        // the entries.
        for (auto it = running_.begin(); it != running_.end(); ++it)
            if (it->id == id) {
                it->h.destroy();
                running_.erase(it);
                break;
            }
        return {};
    }
    return {id};
}

void Engine::stopSequence(SequenceId id) {
    for (auto& r : running_)
        if (r.id == id.id && r.h) {
            // The frame may be destroyed while it is the one running (a sequence stopping itself):
            // mark it and let the runner reclaim it.
            r.owner = {};
        }
}

// Only clears the owner; runSequences destroys the frame later, since the caller may be running
// inside it.
void Engine::stopSequences(const Component* c) {
    for (auto& r : running_)
        if (r.owner == c->handle_) r.owner = {};
}

// A stopped sequence whose frame has not been reclaimed yet counts as not running.
bool Engine::sequenceRunning(SequenceId id) const {
    if (id.empty()) return false;
    for (auto& r : running_)
        if (r.id == id.id) return !r.owner.empty();
    return false;
}

void Engine::runSequences() {
    // Fixed up front, so sequences started during the pass are appended beyond it and wait for a
    // later frame.
    const std::size_t n = running_.size();
    for (std::size_t i = 0; i < n && i < running_.size(); ++i) {
        Running& r = running_[i];
        if (r.owner.empty()) continue;
        const WakeCondition& w = r.h.promise().wake;
        if (w.frame >= time_.frameCount)
            continue;  // started or waited this frame: next frame at the earliest
        bool due = false;
        // With timeScale at 0 a Scaled wait stands still, while the other kinds can still come
        // due.
        switch (w.kind) {
            case WakeKind::Scaled:
                due = Time::reached(time_.time, w.at);
                break;
            case WakeKind::Real:
                due = Time::reached(time_.unscaledTime, w.at);
                break;
            case WakeKind::Frame:
                due = true;
                break;
            case WakeKind::Until:
                due = w.test(w.ctx);
                break;
        }
        if (!due) continue;
        // Copied out, since resume may start sequences and so move the storage that r refers to.
        Sequence::Handle h = r.h;
        h.resume();
        if (h.done()) running_[i].owner = {};
    }
    // Reclaim finished and stopped sequences.
    for (std::size_t i = 0; i < running_.size();) {
        if (running_[i].owner.empty()) {
            running_[i].h.destroy();
            running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

// --- frames ---
void Engine::refreshSteppers() {
    if (!steppersDirty_) return;
    steppersDirty_ = false;
    updaters_.clear();
    lateUpdaters_.clear();
    for (Component* c : components_) {
        if (!c || !c->started_ || !c->enabledCalled_ || c->destroyed_) continue;
        if (c->type_->updates) updaters_.push_back(c);
        if (c->type_->lateUpdates) lateUpdaters_.push_back(c);
    }
}

// dt is in unscaled seconds. A timeScale of 0 halts physics and scaled time, while per-frame
// steps, real-time waits and the frame count go on.
void Engine::tick(double dt) {
    if (inFrame_ || loadingNow_ || callbackDepth_ > 0)
        misuse(
            "Engine::tick called from inside a frame or a scene load; only the driver that owns the "
            "clock ticks, between frames");
    inFrame_ = true;
    time_.unscaledDeltaTime = dt;
    time_.deltaTime = dt * time_.timeScale;
    time_.unscaledTime += dt;
    time_.time += time_.deltaTime;
    time_.frameCount++;
    services.clock.advance(dt);

    if (time_.timeScale > 0)
        for (auto& s : systems_) s->physicsStep(time_.deltaTime);

    // Set-up of new components (including those added during set-up).
    while (anyStartPending_) {
        // Cleared before the pass, so a start that adds or enables something sets it again and
        // brings another pass. That reaches components listed before the one being started.
        anyStartPending_ = false;
        for (std::size_t i = 0; i < components_.size(); ++i) {
            Component* c = components_[i];
            if (!c || c->started_ || c->destroyed_ || !c->enabled_ || !c->awoken_ ||
                !c->object_->activeInHierarchy_)
                continue;
            c->started_ = true;
            steppersDirty_ = true;
            c->start();
        }
    }
    // The per-frame and late steps walk dense lists of the started, enabled, live components whose
    // class has such a step, rebuilt only when one of those states changed. Components are freed
    // only at the end-of-frame flush, so the pointers stay valid through the steps; the state is
    // checked again before each call.
    refreshSteppers();
    for (std::size_t i = 0, n = updaters_.size(); i < n; ++i) {
        Component* c = updaters_[i];
        if (c->enabledCalled_ && !c->destroyed_) c->update();
    }
    runInvokes();
    runSequences();
    // Rebuilt if needed, as the steps above may have changed which components take part.
    refreshSteppers();
    for (std::size_t i = 0, n = lateUpdaters_.size(); i < n; ++i) {
        Component* c = lateUpdaters_[i];
        if (c->enabledCalled_ && !c->destroyed_) c->lateUpdate();
    }
    flushDestroys();
    // The scene switches below need this, since loadSceneNow refuses to run inside a frame.
    inFrame_ = false;
    if (pendingAsync_) {
        auto& a = *pendingAsync_;
        // loadSceneAsync sets framesLeft to 6 and each tick adds 0.15, so progress reaches 0.9
        // after six ticks. The load itself happens on a later tick, once allowSceneActivation is
        // set.
        if (a.framesLeft > 0) {
            --a.framesLeft;
            a.progress = std::min(0.9f, a.progress + 0.9f / 6.f);
        } else if (a.allowSceneActivation) {
            // Taken out before the load, so a callback of the new scene can ask for another one
            // without having it cleared afterwards. keep holds the request alive until it is
            // marked done.
            auto keep = pendingAsync_;
            pendingAsync_.reset();
            performLoad(keep->buildIndex);
            keep->progress = 1;
            keep->isDone = true;
        } else {
            a.progress = 0.9f;
        }
    }
    if (pendingLoad_ >= 0) {
        int idx = pendingLoad_;
        // Reset first for the same reason: a loadScene from the new scene's callbacks survives to
        // the next tick.
        pendingLoad_ = -1;
        performLoad(idx);
    }
    // Comes after the scene switch, so settings written during the new scene's creation are
    // included.
    if (cfg_.store) cfg_.store->commit();
    input.endFrame();
}

// --- scenes ---
int Engine::buildIndexOf(std::string_view name) const {
    for (std::size_t i = 0; i < buildList_.size(); ++i)
        if (buildList_[i] == name) return static_cast<int>(i);
    return -1;
}

// Only notes the index; tick loads it at the end of the frame, and a second request before then
// replaces the first.
void Engine::loadScene(int buildIndex) { pendingLoad_ = buildIndex; }
void Engine::loadScene(std::string_view name) {
    int i = buildIndexOf(name);
    if (i < 0) {
        services.log.error("scene \"" + std::string(name) + "\" is not in the build list");
        services.contentErrors.report("scene \"" + std::string(name) + "\" is not in the build list");
        return;
    }
    loadScene(i);
}

std::shared_ptr<AsyncLoad> Engine::loadSceneAsync(int buildIndex) {
    auto a = std::make_shared<AsyncLoad>();
    a->buildIndex = buildIndex;
    a->framesLeft = 6;
    pendingAsync_ = a;
    return a;
}
std::shared_ptr<AsyncLoad> Engine::loadSceneAsync(std::string_view name) {
    return loadSceneAsync(buildIndexOf(name));
}

void Engine::performLoad(int buildIndex) {
    std::string err;
    if (!loadSceneNow(buildIndex, &err)) services.log.error(err);
}

void Engine::onActiveSceneChanged(Component* owner, std::function<void(int, int)> fn) {
    sceneListeners_.push_back({owner ? owner->handle_ : Handle{}, std::move(fn)});
}

// Flushes at once, so the old scene's onDisable and onDestroy have run before loadFile puts the
// new scene in place. Persistent objects are not among these roots and stay.
void Engine::unloadActive() {
    if (!active_) return;
    auto roots = active_->roots;
    for (GameObject* r : roots)
        if (resolveObj(r->handle_)) {
            destroyQueue_.push_back({r->handle_, -1});
        }
    bool was = inFrame_;
    inFrame_ = false;
    flushDestroys();
    inFrame_ = was;
    // Delayed calls of destroyed components would otherwise linger until they came due.
    std::erase_if(invokes_, [&](const Invoke& i) { return !resolve(i.owner); });
}

// loadSceneNow destroys and creates objects on the spot, which would pull them from under a
// running frame, callback or build.
void Engine::checkLoadNowAllowed() const {
    if (inFrame_ || callbackDepth_ > 0)
        misuse(
            "Engine::loadSceneNow called from inside a frame (an update, a delayed call or a "
            "callback); use loadScene, which switches scenes at the end of the frame");
    if (loadingNow_ || buildingSceneId_ != 0 || buildDepth_ > 0)
        misuse(
            "Engine::loadSceneNow called while a scene or a copy is being built; use loadScene, "
            "which switches scenes at the end of the frame");
}

bool Engine::loadSceneNow(std::string_view name, std::string* error) {
    checkLoadNowAllowed();
    int i = buildIndexOf(name);
    if (i >= 0) return loadSceneNow(i, error);
    // Scenes outside the build list (test and tool scenes) load by name with no build index.
    return loadFile(-1, std::string(name), error);
}

bool Engine::loadSceneNow(int buildIndex, std::string* error) {
    checkLoadNowAllowed();
    if (buildIndex < 0 || buildIndex >= static_cast<int>(buildList_.size())) {
        std::string e = "scene index " + std::to_string(buildIndex) + " is not in the build list";
        if (error) *error = e;
        lastLoadError_ = e;
        services.contentErrors.report(e);
        return false;
    }
    return loadFile(buildIndex, buildList_[buildIndex], error);
}

// Parses, builds, then switches. Each failure goes to *error when given, to lastLoadError_ and to
// contentErrors.
bool Engine::loadFile(int buildIndex, const std::string& name, std::string* error) {
    loadingNow_ = true;
    // Clears loadingNow_ on every way out, exceptions included; left set, it would make tick and
    // later loads refuse to run.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{loadingNow_};
    SceneLoader loader(*this);
    std::string file = cfg_.contentDir + "/scenes/" + name + ".json";
    auto parsed = loader.parseFile(file);
    if (!parsed) {
        if (error) *error = loader.error();
        lastLoadError_ = loader.error();
        services.contentErrors.report(loader.error());
        return false;
    }
    // Read before the switch, since listeners are given both the old and the new index.
    int previous = active_ ? active_->buildIndex : -1;
    // The new scene is built beside the active one and replaces it only when it built completely, so
    // a broken file leaves the running scene as it was.
    staging_ = std::make_unique<Scene>();
    staging_->id = nextSceneId_++;
    staging_->buildIndex = buildIndex;
    staging_->name = name;
    buildingSceneId_ = staging_->id;
    bool ok = loader.build(*parsed);
    buildingSceneId_ = 0;
    std::string failure = ok ? std::string() : loader.error();
    // The hook can still refuse a scene that built, leaving its reason in failure.
    if (ok && sceneBuiltHook_ && !sceneBuiltHook_(staging_->id, failure)) ok = false;
    if (!ok) {
        auto dead = std::move(staging_);
        for (GameObject* r : std::vector<GameObject*>(dead->roots))
            if (resolveObj(r->handle_)) destroyQueue_.push_back({r->handle_, -1});
        // destroyNow removes roots only from active_ and persistent_, so the failed scene takes
        // the place of the active one during the flush and is swapped back after it.
        std::swap(active_, dead);
        bool was = inFrame_;
        inFrame_ = false;
        flushDestroys();
        inFrame_ = was;
        std::swap(active_, dead);
        if (error) *error = failure;
        lastLoadError_ = failure;
        services.contentErrors.report(failure);
        return false;
    }
    unloadActive();
    active_ = std::move(staging_);
    // Systems hear of the scene before any of its awake callbacks run.
    for (auto& s : systems_) s->sceneLoaded(active_->id);
    auto roots = active_->roots;
    for (GameObject* r : roots)
        if (resolveObj(r->handle_)) runCreation(*r);
    // A copy, so that a listener may register others while being called. Listeners run after the
    // scene's awake and onEnable but before its start calls, which wait for the next tick.
    auto listeners = sceneListeners_;
    for (auto& l : listeners) {
        if (!l.owner.empty() && !resolve(l.owner)) continue;
        l.fn(previous, buildIndex);
    }
    // Listeners registered without an owner stay; owned ones go once their component no longer
    // resolves.
    std::erase_if(sceneListeners_, [&](const Listener& l) { return !l.owner.empty() && !resolve(l.owner); });
    return true;
}

}  // namespace canopy
