#pragma once
// The engine context: owns every scene object, the clock, the scheduler, the scene manager and the
// platform services. One context is current at a time (tests create and drop their own). The game
// reaches it through `engine()`; the caller of `tick` owns time and input.
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/assets.hpp"
#include "platform/core/input.hpp"
#include "platform/core/object.hpp"
#include "platform/core/services.hpp"

namespace canopy {

class SettingsStore;

struct Time {
    double deltaTime = 0;          // scaled frame time
    double unscaledDeltaTime = 0;  // frame time before the time scale
    double time = 0;               // scaled time since start
    double unscaledTime = 0;       // unscaled time since start (the "real time" of waits)
    uint64_t frameCount = 0;
    float timeScale = 1;

    // The one rule for "has a moment come": waits, delayed calls and delayed destroys end on the
    // first frame whose accumulated time reaches their due time within kTolerance. Frame times are
    // sums of steps like 1/60 and durations often come from float settings (0.1f is 0.1000000015),
    // so neither adds up exactly. The tolerance is far below any frame step: a wait that is really
    // a little longer than n frames still takes n + 1.
    static constexpr double kTolerance = 1e-4;
    static constexpr bool reached(double now, double due) { return now + kTolerance >= due; }
};

// An engine system that runs at a fixed point of the frame (physics) or hears about scene loads.
class EngineSystem {
  public:
    virtual ~EngineSystem() = default;
    virtual void physicsStep(double /*dt*/) {}
    virtual void sceneLoaded(int /*sceneId*/) {}
    virtual void objectActiveChanged(GameObject& /*obj*/) {}
    virtual void componentRemoved(Component& /*c*/) {}
};

struct Scene {
    int id = 0;  // 0 is the persistent root
    int buildIndex = -1;
    std::string name;
    std::vector<GameObject*> roots;
};

class AsyncLoad {
  public:
    float progress = 0;
    bool isDone = false;
    bool allowSceneActivation = true;
    int buildIndex = -1;
    int framesLeft = 0;
};

struct EngineConfig {
    std::string contentDir;  // the content/ folder
    SettingsStore* store = nullptr;
    uint32_t seed = 1;
    // Where derived data that is expensive to make (built navigation tiles) may be kept between
    // runs; empty: kept in memory for this process only. `bakedDir` holds the same data made when
    // the game was built, read only (empty: none).
    std::string cacheDir;
    std::string bakedDir;
};

class Engine {
  public:
    explicit Engine(EngineConfig cfg);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    static Engine* currentOrNull();

    // --- objects ---
    GameObject& createObject(std::string name, GameObject* parent = nullptr);
    void destroy(GameObject* obj, double delaySeconds = 0);
    void destroy(Component* c);
    void dontDestroyOnLoad(GameObject* obj);
    // Copies an object tree; references inside the copied tree are remapped to the copies.
    GameObject* instantiate(const GameObject& original, GameObject* parent = nullptr);
    GameObject* instantiate(const GameObject& original, Vec3 pos, Quat rot, GameObject* parent = nullptr);
    GameObject* instantiate(const Prefab& prefab, Vec3 pos, Quat rot, GameObject* parent = nullptr);

    // --- lookups; the game's lookups find active objects only ---
    template <class T>
    T* findObjectOfType() const {
        return static_cast<T*>(findObjectOfType(Registry::get().typeOf<T>()));
    }
    Component* findObjectOfType(const TypeInfo* t) const;
    template <class T>
    std::vector<T*> findObjectsOfType() const {
        std::vector<T*> out;
        const TypeInfo* t = Registry::get().typeOf<T>();
        for (Component* c : components_)
            if (c && !c->destroyed_ && c->type_->isA(t) && c->object_->activeInHierarchy())
                out.push_back(static_cast<T*>(c));
        return out;
    }
    GameObject* find(std::string_view nameOrPath) const;  // active objects; "A/B" walks from a root
    GameObject* findWithTag(std::string_view tag) const;
    // Every live component in creation order, active or not (scenario targets, tools).
    const std::vector<Component*>& allComponents() const { return components_; }
    // Scene object by path from a scene root ("Canvas/HUD/Pause"), active or not; the active scene
    // first, then the persistent root.
    GameObject* objectAtPath(std::string_view path) const;

    // Changes whenever an object is created or re-parented or a component is added or destroyed:
    // caches of "what is attached where" (a collider's rigid body) are valid while it stands still.
    uint64_t structureVersion() const { return structureVersion_; }
    // Changes whenever an object's active-in-hierarchy state flips.
    uint64_t activationVersion() const { return activationVersion_; }

    // Objects whose local pose was set since the list was last cleared, each listed once (by
    // handle: one destroyed since no longer resolves). The physics step is its one consumer: it
    // re-places only the level colliders below these objects, then clears the list. When more
    // objects move than the list holds it overflows instead (the consumer then looks at all).
    void noteMoved(GameObject& o) {
        if (o.movedMark_ == movedGeneration_) return;
        o.movedMark_ = movedGeneration_;
        if (moved_.size() < kMovedCapacity)
            moved_.push_back(o.handle_);
        else
            movedOverflow_ = true;
    }
    const std::vector<Handle>& movedObjects() const { return moved_; }
    bool movedOverflowed() const { return movedOverflow_; }
    void clearMoved() {
        moved_.clear();
        movedOverflow_ = false;
        ++movedGeneration_;
    }

    // --- time and frames ---
    const Time& time() const { return time_; }
    void setTimeScale(float s) { time_.timeScale = s < 0 ? 0 : s; }
    // Runs one frame of `unscaledDt` seconds. Input must be set before. Between frames only (the
    // driver's call): from inside a frame or a scene load it stops the program.
    void tick(double unscaledDt);
    bool insideFrame() const { return inFrame_; }
    // Inside loadSceneNow: the new scene's creation runs game code between frames.
    bool loadingSceneNow() const { return loadingNow_; }

    // --- scenes ---
    // Loads now: unloads the active scene, keeps persistent objects, builds the new scene and runs
    // creation of its active objects. Returns false with `error` on failure, and then nothing of the
    // new scene remains. Between frames only (drivers, scripts, tests): called from inside a frame
    // or a scene load it would free the objects that are running, so it stops the program there
    // naming loadScene, the call that switches at the end of the frame.
    bool loadSceneNow(int buildIndex, std::string* error = nullptr);
    bool loadSceneNow(std::string_view name, std::string* error = nullptr);
    // Called at every scene load once the new scene's objects exist with their authored settings
    // and before any of them runs its creation step (the objects carry `sceneId`); tools use it to
    // adjust settings that creation reads. Returning false fails the load with `error`: nothing of
    // the new scene remains and the running scene stays. Empty: no hook.
    using SceneBuiltHook = std::function<bool(int sceneId, std::string& error)>;
    void setSceneBuiltHook(SceneBuiltHook hook) { sceneBuiltHook_ = std::move(hook); }
    // Requests a load at the scene-switch stage of this frame (single mode).
    void loadScene(int buildIndex);
    void loadScene(std::string_view name);
    std::shared_ptr<AsyncLoad> loadSceneAsync(int buildIndex);
    std::shared_ptr<AsyncLoad> loadSceneAsync(std::string_view name);
    const Scene* activeScene() const { return active_.get(); }
    // The objects kept across loads (their roots, in the order they were made persistent).
    const Scene& persistentScene() const { return persistent_; }
    int buildIndexOf(std::string_view name) const;
    const std::vector<std::string>& buildList() const { return buildList_; }
    std::string lastLoadError() const { return lastLoadError_; }
    // Active-scene-changed listeners: (replaced scene's build index or -1, new scene's build index).
    // A listener whose owner is gone is skipped and dropped.
    void onActiveSceneChanged(Component* owner, std::function<void(int, int)> fn);

    // --- systems and services ---
    void addSystem(std::unique_ptr<EngineSystem> s) { systems_.push_back(std::move(s)); }
    // The first added system that is a T. The answer is kept per type until a system is added
    // (systems are never removed), so a hot caller pays a look-up, not a walk of casts. One engine is
    // used by one thread at a time.
    template <class T>
    T* system() const {
        static const std::size_t slot = nextSystemSlot();
        if (slot >= systemAnswers_.size()) systemAnswers_.resize(slot + 1);
        SystemAnswer& a = systemAnswers_[slot];
        if (a.systemsSeen != systems_.size()) {
            a.system = nullptr;
            for (auto& s : systems_)
                if (auto* p = dynamic_cast<T*>(s.get())) {
                    a.system = p;
                    break;
                }
            a.systemsSeen = systems_.size();
        }
        return static_cast<T*>(a.system);
    }
    SettingsStore& store() const { return *cfg_.store; }
    Assets& assets() { return assets_; }
    const EngineConfig& config() const { return cfg_; }
    Input input;
    Services services;
    std::mt19937& random() { return rng_; }
    void reseed(uint32_t s) { rng_.seed(s); }
    // Random float in [min, max] and int in [min, max), as games use them.
    float randomRange(float min, float max);
    int randomRange(int min, int max);

  private:
    // --- internals: the objects, components and the scene loader reach these ---
    friend class GameObject;
    friend class Component;
    friend class SceneLoader;
    Component* resolve(Handle h) const {
        return static_cast<Component*>(detail::lookUp(slots_.components, h));
    }
    GameObject* resolveObj(Handle h) const {
        return static_cast<GameObject*>(detail::lookUp(slots_.objects, h));
    }
    void scheduleInvoke(Component* c, const OpInfo* op, double delay, double repeat);
    // op null: every delayed call of c
    void cancelInvokes(Component* c, const OpInfo* op);
    bool hasInvoke(const Component* c, const OpInfo* op) const;
    SequenceId startSequence(Component* c, Sequence s);
    void stopSequence(SequenceId id);
    void stopSequences(const Component* c);
    bool sequenceRunning(SequenceId id) const;
    Component* addComponent(GameObject& obj, const TypeInfo& type);
    void setObjectActive(GameObject& obj, bool on);
    void setComponentEnabled(Component& c, bool on);
    void reparent(GameObject& obj, GameObject* p);
    // Scene id for objects created now (during a load, the scene being built).
    int creatingSceneId() const { return buildingSceneId_ ? buildingSceneId_ : (active_ ? active_->id : 0); }
    void runCreation(GameObject& obj);  // awake/onEnable for an object tree that is active now
    void runCreationTree(GameObject& obj);
    // While objects are being built (a scene load, a copy, a prefab) creation waits until the whole
    // tree has its settings; the builder then calls runCreation.
    bool loading() const { return buildingSceneId_ != 0 || buildDepth_ > 0; }
    void beginBuild() { ++buildDepth_; }
    void endBuild() { --buildDepth_; }

    struct Invoke {
        Handle owner;
        const OpInfo* op;
        double due;
        double repeat;
        uint64_t order;
    };
    struct Running {
        Handle owner;
        Sequence::Handle h;
        uint64_t id;
    };
    GameObject* findActive(const std::function<bool(const GameObject&)>& match) const;
    void flushDestroys();
    void destroyNow(GameObject* obj);
    void runInvokes();
    void runSequences();
    void propagateActive(GameObject& obj, bool parentActive);
    void performLoad(int buildIndex);
    bool loadFile(int buildIndex, const std::string& name, std::string* error);
    void checkLoadNowAllowed() const;  // stops the program when a load now would free running objects
    void unloadActive();
    bool anyStartPending_ = false;

    EngineConfig cfg_;
    uint64_t structureVersion_ = 1;
    uint64_t activationVersion_ = 1;  // bumped whenever an object's active-in-hierarchy state flips
    static constexpr std::size_t kMovedCapacity = 4096;
    std::vector<Handle> moved_;
    uint64_t movedGeneration_ = 1;  // objects start at 0: not listed
    bool movedOverflow_ = false;
    struct FoundOfType {
        uint64_t structure = 0, activation = 0;
        Handle found;
        bool none = true;
    };
    mutable std::unordered_map<const TypeInfo*, FoundOfType> foundOfType_;  // findObjectOfType's answers
    // The type asked for last and its entry (the map's elements stay where they are as it grows):
    // most frames ask for the same type again and again.
    mutable const TypeInfo* lastTypeAsked_ = nullptr;
    mutable FoundOfType* lastTypeFound_ = nullptr;
    Time time_;
    bool inFrame_ = false;
    std::vector<std::string> buildList_;
    std::unique_ptr<Scene> active_;
    std::unique_ptr<Scene> staging_;  // a scene being built by a load
    Scene persistent_;
    int nextSceneId_ = 1;
    int buildingSceneId_ = 0;
    int buildDepth_ = 0;
    bool loadingNow_ = false;  // inside loadSceneNow
    int callbackDepth_ = 0;    // > 0 while creation/activation callbacks run: destroys wait for the end
    int pendingLoad_ = -1;
    std::shared_ptr<AsyncLoad> pendingAsync_;
    std::string lastLoadError_;
    SceneBuiltHook sceneBuiltHook_;

    // Object slots own their objects; component slots point into their objects. While this engine
    // is current, detail::g_handleSlots points here.
    using Slot = detail::HandleSlot;
    detail::HandleSlots slots_;
    std::vector<uint32_t> freeObj_, freeComp_;
    Handle allocSlot(std::vector<Slot>& slots, std::vector<uint32_t>& freeList, void* p);
    void freeSlot(std::vector<Slot>& slots, std::vector<uint32_t>& freeList, Handle h);

    std::vector<Component*> components_;  // creation order; null after removal until compacted
    void unlist(Component& c);            // nulls c's entry in components_
    bool componentsDirty_ = false;
    std::vector<std::pair<Handle, double>> destroyQueue_;
    std::vector<Handle> componentDestroyQueue_;
    std::vector<Invoke> invokes_;
    std::vector<Invoke> dueInvokes_;            // the calls being run by this frame's delayed-call stage
    std::vector<GameObject*> activationStack_;  // children being switched on or off (propagateActive)
    std::vector<Component*> updaters_;          // started, enabled and live, with an update of their own
    std::vector<Component*> lateUpdaters_;      // the same with a lateUpdate of their own
    bool steppersDirty_ = true;
    void refreshSteppers();
    uint64_t invokeOrder_ = 0;
    std::vector<Running> running_;
    uint64_t nextSeqId_ = 1;
    std::vector<std::unique_ptr<EngineSystem>> systems_;
    struct SystemAnswer {
        void* system = nullptr;                     // the T* that system<T>() found
        std::size_t systemsSeen = ~std::size_t{0};  // systems_.size() when it looked
    };
    mutable std::vector<SystemAnswer> systemAnswers_;  // by the type's slot
    static std::size_t nextSystemSlot();
    struct Listener {
        Handle owner;
        std::function<void(int, int)> fn;
    };
    std::vector<Listener> sceneListeners_;
    Assets assets_;
    std::mt19937 rng_;
};

// The current engine context.
Engine& engine();
inline const Time& gameTime() { return engine().time(); }

}  // namespace canopy
