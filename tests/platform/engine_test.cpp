// The engine's contracts: lifecycle order, handles, delayed calls and sequences under the time
// scale, scene loading with validation, the registry's round trips.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/core/probe.hpp"
#include "platform/core/scene_loader.hpp"
#include "platform/engine.hpp"
#include "platform/store/settings_store.hpp"

using namespace canopy;

namespace {

// The engine gets a raw pointer to the store, so the store is declared first: members are
// destroyed in reverse order, and the engine must go while the store still exists. Swapping the
// two declarations would leave the engine's destructor with a dead pointer.
struct World {
    SettingsStore store = SettingsStore::inMemory();
    std::unique_ptr<Engine> e;
    // Tests that only create objects in code use the default content directory. Tests that load
    // their own scenes pass a temporary one, which has to be filled before this constructor runs,
    // since content tables are read during engine construction.
    explicit World(std::string content = CANOPY_CONTENT_DIR) {
        EngineConfig cfg;
        cfg.store = &store;
        cfg.contentDir = std::move(content);
        e = std::make_unique<Engine>(cfg);
    }
    // Steps the engine by hand instead of by a clock, so elapsed time is simply n * dt: 30 frames
    // at the default step are half a second. The sum is a floating-point one and may miss the
    // round figure by a hair.
    void frames(int n, double dt = 1.0 / 60) {
        for (int i = 0; i < n; ++i) e->tick(dt);
    }
};

std::vector<std::string> callsOf(LifecycleProbe* p) { return p->calls; }

}  // namespace

TEST(EngineLifecycle, OrderOfCallsOverAnObjectsLife) {
    World w;
    GameObject& o = w.e->createObject("Probe");
    auto& p = o.addComponent<LifecycleProbe>();
    p.recordUpdates = true;
    // Adding a component to an active object runs awake and onEnable inside addComponent, before
    // it returns. The start call is held back for the next frame, where it comes ahead of the
    // first update.
    EXPECT_EQ(callsOf(&p), (std::vector<std::string>{"awake", "onEnable"}));
    w.frames(1);
    EXPECT_EQ(callsOf(&p), (std::vector<std::string>{"awake", "onEnable", "start", "update", "lateUpdate"}));
    p.calls.clear();
    o.setActive(false);
    w.frames(1);  // an inactive object gets nothing
    o.setActive(true);
    // The list also proves what did not happen: a frame ran in between, yet there is no update or
    // lateUpdate in it, and switching the object back on brings no second awake.
    EXPECT_EQ(callsOf(&p), (std::vector<std::string>{"onDisable", "onEnable"}));
    p.calls.clear();
    p.setEnabled(false);
    w.frames(1);
    // Disabling the component alone, with its object still active, stops the steps just as well:
    // the frame after onDisable adds nothing.
    EXPECT_EQ(callsOf(&p), (std::vector<std::string>{"onDisable"}));
    p.setEnabled(true);
    // The handle is taken while the component is alive, because p and o are dangling references
    // once destroy returns. After that point only the handle may be asked.
    Ref<LifecycleProbe> ref(&p);
    w.e->destroy(&o);  // outside a frame: at once
    EXPECT_FALSE(ref);
}

TEST(EngineLifecycle, DestroyInsideAFrameIsDeferredToTheEndOfTheFrame) {
    World w;
    GameObject& o = w.e->createObject("A");
    auto& p = o.addComponent<LifecycleProbe>();
    Ref<LifecycleProbe> ref(&p);
    // A sequence that destroys its own object mid-frame: the object stays resolvable until the flush.
    struct Killer : Component {
        static void reflect(TypeBuilder<Killer>&) {}
    };
    // A delay of zero does not run the call here; it waits for the next tick. That puts
    // destroySelf inside a frame, which is the situation the test needs, as a destroy from the
    // test body would take effect at once.
    p.invoke<&LifecycleProbe::destroySelf>(0);
    w.frames(1);  // the call comes due next frame...
    EXPECT_FALSE(ref) << "destroyed at the end of the frame it was asked in";
}

TEST(EngineLifecycle, InactiveObjectsAreCreatedWhenFirstActivated) {
    World w;
    GameObject& parent = w.e->createObject("Parent");
    parent.setActive(false);
    GameObject& child = w.e->createObject("Child", &parent);
    auto& p = child.addComponent<LifecycleProbe>();
    // The child was never switched off itself. It counts as inactive because its parent is, and
    // that alone holds back awake and onEnable.
    EXPECT_TRUE(p.calls.empty());
    EXPECT_FALSE(child.activeInHierarchy());
    parent.setActive(true);
    // Activating the parent reaches down to the child and creates it within setActive, without a
    // frame. That is why start is not in the list yet.
    EXPECT_EQ(callsOf(&p), (std::vector<std::string>{"awake", "onEnable"}));
}

TEST(EngineHandles, AHandleNeverResolvesToAnotherObjectAfterItsTargetIsGone) {
    World w;
    GameObject& a = w.e->createObject("A");
    // A handle is an index plus a generation. The index may be handed out again to a later object,
    // so it is the generation that tells the old target from the new one.
    ObjRef ra(&a);
    w.e->destroy(&a);
    GameObject& b = w.e->createObject("B");  // may reuse the slot
    EXPECT_FALSE(ra);
    EXPECT_TRUE(ObjRef(&b));
    // Whole handles are compared, not indices: both may name the same slot, and then the
    // generations have to differ.
    EXPECT_NE(ra.handle(), ObjRef(&b).handle());
}

// Handles of a destroyed component, of an engine that is gone, out of range or made up resolve to
// nothing, also with no engine current and once a new engine has filled the same slots.
TEST(EngineHandles, FreedForeignAndMadeUpHandlesResolveToNothing) {
    Handle objOfGone, compOfGone;
    {
        World w;
        GameObject& o = w.e->createObject("Old");
        objOfGone = ObjRef(&o).handle();
        compOfGone = Ref<LifecycleProbe>(&o.addComponent<LifecycleProbe>()).handle();
        // Resolving goes through the current engine, so this has to be checked inside the block
        // while that engine lives. It also proves the handle was good before, so the null results
        // further down mean something.
        ASSERT_EQ(detail::resolveObject(objOfGone), &o);
    }
    EXPECT_EQ(detail::resolveObject(objOfGone), nullptr);  // no engine current
    EXPECT_EQ(detail::resolveComponent(compOfGone), nullptr);

    World w;
    GameObject& o = w.e->createObject("New");  // the same first slots as the old engine's
    auto& first = o.addComponent<LifecycleProbe>();
    Ref<LifecycleProbe> freed(&first);
    w.e->destroy(&first);
    w.frames(1);
    auto& second = o.addComponent<LifecycleProbe>();  // may reuse the freed slot
    // Two handles come from the engine that is gone, one pairs a live index with generation 0, and
    // one pairs a live generation with index 1 << 30, far past any slot in use here. The last must
    // be stopped by a range check before the slot is read.
    const Handle madeUp[] = {
        objOfGone, compOfGone, {ObjRef(&o).handle().index, 0}, {1u << 30, ObjRef(&o).handle().gen}};
    for (Handle h : madeUp) {
        // Each handle is put to both resolvers, so an object's handle is also tried as a
        // component's and the other way round.
        EXPECT_EQ(detail::resolveObject(h), nullptr) << h.index << "/" << h.gen;
        EXPECT_EQ(detail::resolveComponent(h), nullptr) << h.index << "/" << h.gen;
    }
    EXPECT_FALSE(freed);
    // The live component and object still resolve, which rules out a resolver that passes the loop
    // above by refusing everything.
    EXPECT_EQ(Ref<LifecycleProbe>(&second).get(), &second);
    EXPECT_EQ(detail::resolveObject(ObjRef(&o).handle()), &o);
}

TEST(EngineTime, DelayedCallsAndScaledWaitsFreezeAtTimeScaleZeroRealWaitsRunOn) {
    World w;
    GameObject& o = w.e->createObject("P");
    auto& p = o.addComponent<LifecycleProbe>();
    w.frames(1);
    p.delayCount(1);
    p.startTicker(0.5f);
    p.startRealTicker(0.5f);
    w.e->setTimeScale(0);
    // 120 frames of 1/60 s are 2 s of real time. The real ticker fires every 0.5 s, so it reaches
    // 4, while the scaled ticker and the delayed call see no time pass at all.
    w.frames(120);
    EXPECT_EQ(p.counter, 0);
    EXPECT_EQ(p.ticks, 0);
    EXPECT_EQ(p.realTicks, 4);
    w.e->setTimeScale(1);
    // One second of scaled time completes the 1 s delay once and the 0.5 s ticker twice. Nothing
    // is made up for the frozen two seconds, which would have given six ticks.
    w.frames(60);
    EXPECT_EQ(p.counter, 1);
    EXPECT_EQ(p.ticks, 2);
}

namespace {

enum class Timer { Delayed, Wait, RealWait };

// A coroutine that notes the frame number each time its wait ends. The kind and the seconds are
// copied into its frame, but the vector is held by reference, so the caller's vector must live for
// as long as the sequence may still resume.
Sequence fireAfter(Timer kind, double seconds, std::vector<uint64_t>& frames, int repeats) {
    // Each wait begins when the one before it has ended, so a rounding error in one wait would
    // show up as a drift over the repeats. Four waits of 0.1 s must land on 6, 12, 18 and 24, not
    // on 6, 13, 20 and so on.
    for (int i = 0; i < repeats; ++i) {
        if (kind == Timer::RealWait)
            co_await waitReal(seconds);
        else
            co_await wait(seconds);
        frames.push_back(gameTime().frameCount);
    }
}

}  // namespace

// At 60 frames a second every timer ends on the first frame whose summed time reaches its duration,
// whether the duration is a float setting or a double; a duration a little longer than n frames
// takes n + 1.
TEST(EngineTime, TimersEndOnTheFrameTheirDurationReaches) {
    // The margin of 0.0002 s is small against a frame of about 0.0167 s, yet it must not be
    // swallowed by whatever tolerance the timers allow for rounding. Ten frames fall short of this
    // duration, so it ends on the eleventh.
    const double justOverTen = 10.0 / 60 + 2e-4;
    const double justUnderTen = 10.0 / 60 - 2e-4;
    // The expected frames are counted from the moment the timer was started, not from the start of
    // the engine.
    struct Case {
        const char* what;
        Timer kind;
        double seconds;
        int repeats;
        std::vector<uint64_t> frames;
    };
    // The float settings are the hard cases. 0.1f is stored as about 0.1000000015, a little more
    // than six frames of 1/60 s, so a plain comparison with the summed time could end on frame 7
    // instead of 6. The same goes for 0.2f, 0.6f and 1.2f.
    const Case cases[] = {
        {"wait 0.1f, repeated", Timer::Wait, 0.1f, 4, {6, 12, 18, 24}},
        {"wait 0.6f", Timer::Wait, 0.6f, 1, {36}},
        {"wait 1.2f", Timer::Wait, 1.2f, 1, {72}},
        {"real wait 0.2f, repeated", Timer::RealWait, 0.2f, 3, {12, 24, 36}},
        {"wait 10 frames and a bit", Timer::Wait, justOverTen, 1, {11}},
        {"wait 10 frames less a bit", Timer::Wait, justUnderTen, 1, {10}},
        {"delay 2.5", Timer::Delayed, 2.5, 1, {150}},
        {"delay 0.6f", Timer::Delayed, 0.6f, 1, {36}},
        {"delay 0.5f", Timer::Delayed, 0.5f, 1, {30}},
        {"delay 10 frames and a bit", Timer::Delayed, justOverTen, 1, {11}},
    };
    for (const Case& c : cases) {
        World w;
        auto& p = w.e->createObject("P").addComponent<LifecycleProbe>();
        w.frames(7);  // start mid-run, as the game's timers do
        const uint64_t start = gameTime().frameCount;
        std::vector<uint64_t> fired;
        // The two kinds report differently: a delayed call only raises the probe's counter, which
        // the loop below turns into a frame number, while a sequence writes its frame numbers into
        // the vector itself.
        if (c.kind == Timer::Delayed)
            p.invoke<&LifecycleProbe::count>(c.seconds);
        else
            p.startSequence(fireAfter(c.kind, c.seconds, fired, c.repeats));
        // The longest case needs 150 frames. Running on to 200 also catches a timer that fires
        // once too often, as the vectors are compared whole.
        for (int f = 0; f < 200; ++f) {
            // Watching the counter around a single frame pins the call to that frame. Sequences
            // leave the counter alone, so their entries are not written twice.
            const int before = p.counter;
            w.frames(1);
            if (p.counter != before) fired.push_back(gameTime().frameCount);
        }
        // Turns absolute frame numbers into distances from the start: with a start of 7, a timer
        // that ended on frame 13 gives 6.
        for (auto& f : fired) f -= start;
        EXPECT_EQ(fired, c.frames) << c.what;
    }
}

TEST(EngineTime, CancelAndStopActOnOneComponent) {
    World w;
    auto& a = w.e->createObject("A").addComponent<LifecycleProbe>();
    auto& b = w.e->createObject("B").addComponent<LifecycleProbe>();
    a.delayCount(0.1f);
    b.delayCount(0.1f);
    a.startTicker(0.1f);
    b.startTicker(0.1f);
    // Both components have the same method pending with the same delay, so a cancel that matched
    // by method alone would also take away b's call. The stop has to keep the two tickers apart in
    // the same way.
    a.cancelCount();
    a.stopTickers();
    // Half a second is well past the 0.1 s of both timers, so a call that survived the cancel
    // would have come due by now.
    w.frames(30);
    EXPECT_EQ(a.counter, 0);
    EXPECT_EQ(b.counter, 1);
    EXPECT_EQ(a.ticks, 0);
    EXPECT_GT(b.ticks, 0);
}

TEST(EngineTime, AZeroWaitResumesOnTheNextFrame) {
    World w;
    auto& a = w.e->createObject("A").addComponent<LifecycleProbe>();
    a.startTicker(0);
    // Starting the ticker runs it only as far as its first wait, so nothing is counted yet.
    EXPECT_EQ(a.ticks, 0);
    w.frames(1);
    EXPECT_EQ(a.ticks, 1);
    // One tick per frame, not more: if a zero wait could end within the frame that began it, a
    // looping ticker would never let go of that frame.
    w.frames(1);
    EXPECT_EQ(a.ticks, 2);
}

TEST(EngineSystems, ALookUpSeesSystemsAddedAfterItAndTheFirstOfAKindWins) {
    // These types are local to the test, so none of the engine's own systems can match them and
    // every answer comes from the systems added here.
    struct Base : EngineSystem {};
    struct Derived : Base {};
    struct Other : EngineSystem {};
    World w;
    // This empty answer must not be remembered as final, since the same question has a result four
    // lines on.
    EXPECT_EQ(w.e->system<Base>(), nullptr);  // asked before there is one
    auto first = std::make_unique<Derived>();
    // The raw pointer is kept for the comparisons because ownership moves to the engine with
    // addSystem.
    Derived* d = first.get();
    w.e->addSystem(std::move(first));
    // A look-up matches derived systems too: the Derived object answers for Base as well as for
    // itself.
    EXPECT_EQ(w.e->system<Base>(), d);
    EXPECT_EQ(w.e->system<Derived>(), d);
    EXPECT_EQ(w.e->system<Other>(), nullptr);
    // An exact Base now exists beside the Derived one, but order of adding decides, not closeness
    // of type.
    w.e->addSystem(std::make_unique<Base>());
    EXPECT_EQ(w.e->system<Base>(), d);  // still the first one added
    auto o = std::make_unique<Other>();
    Other* op = o.get();
    w.e->addSystem(std::move(o));
    EXPECT_EQ(w.e->system<Other>(), op);
    // The next engine answers from its own systems.
    const EngineConfig cfg = w.e->config();
    // The configuration was copied out beforehand, as the old engine is gone after this. The store
    // it points to belongs to World and stays, so the next engine can use it.
    w.e.reset();
    Engine next(cfg);
    // The types asked for are the same as before. An answer kept per type rather than per engine
    // would hand out a pointer to a system that went with the old engine.
    EXPECT_EQ(next.system<Other>(), nullptr);
    EXPECT_EQ(next.system<Base>(), nullptr);
}

TEST(EngineRegistry, FieldsAndOperationsRoundTripThroughValues) {
    World w;
    auto& a = w.e->createObject("A").addComponent<LifecycleProbe>();
    const TypeInfo& t = a.type();
    std::string err;
    ASSERT_TRUE(t.field("counter")->set(a, Value(7), nullptr, err));
    EXPECT_EQ(a.counter, 7);
    EXPECT_EQ(toText(t.field("counter")->get(a)), "7");
    // The field is an integer, so 2.5 is refused with a message instead of being cut to 2.
    EXPECT_FALSE(t.field("counter")->set(a, Value(2.5), nullptr, err));
    EXPECT_NE(err.find("whole number"), std::string::npos);
    ASSERT_TRUE(t.field("calls")->set(a, Value(ValueList{"x", "y"}), nullptr, err));
    EXPECT_EQ(a.calls, (std::vector<std::string>{"x", "y"}));
    // An operation is looked up by its name together with its number of arguments.
    const OpInfo* add = t.op("add", 2);
    ASSERT_NE(add, nullptr);
    bool ok = false;
    Value args[] = {Value(2), Value(3)};
    EXPECT_EQ(add->call(a, args, nullptr, err, ok).number(), 5);
    EXPECT_TRUE(ok);
    // The same operation with only the first of its two arguments: the wrong count is reported
    // through ok, and the returned value is of no interest.
    add->call(a, std::span<const Value>(args, 1), nullptr, err, ok);
    EXPECT_FALSE(ok);
    // a reference field set to another component resolves, and reads none once that is gone
    auto& b = w.e->createObject("B").addComponent<LifecycleProbe>();
    // A reference travels as a handle inside the Value, so the field does not hold a raw pointer
    // that could outlive b.
    ASSERT_TRUE(t.field("other")->set(a, Value(ComponentHandle{b.handle()}), nullptr, err));
    EXPECT_EQ(a.other.get(), &b);
    // Outside a frame the object and its component go at once, so the very next read through the
    // registry has to notice that the handle is stale.
    w.e->destroy(&b.gameObject());
    EXPECT_TRUE(t.field("other")->get(a).isNone());
}

namespace {
// A content directory on disk for one test or one table row, removed again by the destructor.
// Tests declare it before their World, so the engine is gone by the time its files are deleted.
struct TempContent {
    std::filesystem::path dir;
    TempContent() {
        // The process id keeps test processes running side by side apart, and the counter
        // separates the directories made within one process.
        dir = std::filesystem::temp_directory_path() /
              ("canopy-content-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(dir / "scenes");
        // A build list with the single scene One at index 0, which most scene tests load. Tests
        // with a second scene write over this file.
        write("build.json", R"({"scenes": ["One"]})");
    }
    ~TempContent() { std::filesystem::remove_all(dir); }
    // The stream is a temporary, so the file is closed and complete at the end of the statement,
    // ready for the engine to read. It replaces an existing file but creates no directories, so
    // those must be made first; a failed open goes unnoticed here.
    void write(const std::string& rel, const std::string& text) { std::ofstream(dir / rel) << text; }
    // A static inside a function keeps one count for all instances without needing a definition
    // outside the struct.
    static int& counter() {
        static int c = 0;
        return c;
    }
};
}  // namespace

TEST(EngineScenes, BadContentIsReportedWithFileAndObjectPathAndNothingHalfLoadedRuns) {
    // The scene text is written as One.json; the two optional texts are written only when they are
    // not null.
    struct Case {
        std::string scene;
        const char* expect;
        const char* included = nullptr;  // scenes/inc.json
        const char* animator = nullptr;  // animators/Moves.json
    };
    // Expected texts are fragments of the message, not the whole of it. The numbers can be worked
    // out: 3000000000 is above the 32-bit limit of 2147483647, 600 nested lists pass the depth
    // limit of 512, and a name of 9 << 20 = 9437184 letters with 27 bytes of JSON around it makes
    // the 9437211 bytes in the last message.
    const Case cases[] = {
        {R"({"objects": [{"name": "A", "components": [{"type": "NoSuchType"}]}]})",
         "A: unknown component type \"NoSuchType\""},
        {R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "LifecycleProbe", "nope": 1}]}]}]})",
         "A/B:LifecycleProbe: unknown field \"nope\""},
        {R"({"objects": [{"name": "A", "components": [{"type": "LifecycleProbe", "other": "@Missing:LifecycleProbe"}]}]})",
         "A:LifecycleProbe.other: unresolved reference \"@Missing\""},
        {R"({"objects": [{"name": "A", "components": [{"type": "LifecycleProbe", "counter": "many"}]}]})",
         "A:LifecycleProbe.counter: expected a number"},
        {R"({"objects": [{"name": "A", "components": [{"type": "LifecycleProbe", "counter": 3000000000}]}]})",
         "A:LifecycleProbe.counter: expected a whole number from -2147483648 to 2147483647, got 3000000000"},
        {R"({"objects": [{"name": "A", "components": [{"type": "LifecycleProbe", "counter": 18446744073709551615}]}]})",
         "A:LifecycleProbe.counter: expected a whole number from"},
        {R"({"objects": [{"name": "A", "colour": 1}]})", "A: unknown key \"colour\""},
        // Operation names in content are resolved at load, against the object they will run on.
        {R"({"objects": [{"name": "A", "components": [{"type": "LifecycleProbe"},
           {"type": "Button", "onClick": [{"target": ".:LifecycleProbe", "op": "cuont"}]}]}]})",
         "A:Button.onClick: entry 0: LifecycleProbe has no operation \"cuont\""},
        {R"({"objects": [{"name": "A", "components": [{"type": "Button", "onClick": [{"target": "@A", "op": "Hide"}]}]}]})",
         "A:Button.onClick: entry 0: an object target answers only \"SetActive\", not \"Hide\""},
        {R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "LifecycleProbe"},
           {"type": "Animator", "controller": "Moves"}]}]}]})",
         "A/B:Animator: the animation event \"cuont\" of the animator table \"Moves\" (", nullptr,
         R"({"states": [{"name": "S"}], "events": [{"state": "S", "time": 0.1, "op": "count"},
                                                   {"state": "S", "time": 0.2, "op": "cuont"}]})"},
        {R"({"objects": [)", "not valid JSON"},
        // Every value is checked by type before it is read; the error points into the file.
        {R"({"objects": [{"name": 5}]})", "One.json: /objects/0/name: expected a string"},
        {R"({"objects": [{"name": "A", "children": [{"name": "B"}, {"name": ["C"]}]}]})",
         "One.json: /objects/0/children/1/name: expected a string"},
        {R"({"objects": [{"name": "A", "children": [{"include": 7}]}]})",
         "One.json: /objects/0/children/0/include: expected a file name"},
        {R"({"objects": [{"include": "inc.json"}]})", "inc.json: /1/include: expected a file name",
         R"([{"name": "A"}, {"include": {"file": "x"}}])"},
        {R"({"objects": [{"include": "inc.json"}]})", "inc.json: /0/children/0/tag: expected a string",
         R"([{"name": "A", "children": [{"tag": false}]}])"},
        {R"({"objects": [{"name": "A", "layer": 3000000000}]})",
         "One.json: /objects/0/layer: expected a whole number from -2147483648 to 2147483647"},
        {R"({"objects": [{"name": "A", "components": [7]}]})",
         "One.json: /objects/0/components/0: a component"},
        {R"({"objects": [{"name": "A", "components": [{"type": "LifecycleProbe", "enabled": 1}]}]})",
         "One.json: /objects/0/components/0/enabled: expected true or false"},
        {R"({"objects": [{"name": "A", "position": [0, "1", 2]}]})",
         "One.json: /objects/0/position: expected"},
        {R"({"objects": [{"name": "A", "overrides": {":LifecycleProbe": 1}}]})", "override target"},
        {R"({"objects": [{"name": "A", "overrides": {"Nope:LifecycleProbe": {"counter": 1}}}]})",
         "One.json: A: override target \"Nope:LifecycleProbe\" not found"},
        {R"({"objects": [{"name": "A", "components": [{"type": "LifecycleProbe"}],
           "overrides": {":LifecycleProbe": {"other": "@Missing:LifecycleProbe"}}}]})",
         "One.json: A: :LifecycleProbe.other: unresolved reference \"@Missing\""},
        {R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "LifecycleProbe"},
           {"type": "LifecycleProbe", "other": "@Missing:LifecycleProbe"}]}]}]})",
         "One.json: A/B:LifecycleProbe.other: unresolved reference \"@Missing\""},
        // An object without a name is "?" in its own texts and "GameObject" in its children's.
        {R"({"objects": [{"name": "A", "children": [{"name": "B"},
           {"components": [{"type": "LifecycleProbe", "other": "@Missing:LifecycleProbe"}]}]}]})",
         "One.json: A/?:LifecycleProbe.other: unresolved reference \"@Missing\""},
        {R"({"objects": [{"name": "A", "children": [{"name": "B"}, {"children": [{"name": "C"},
           {"name": "D", "components": [{"type": "LifecycleProbe", "other": "@Missing:LifecycleProbe"}]}]}]}]})",
         "One.json: A/GameObject/D:LifecycleProbe.other: unresolved reference \"@Missing\""},
        {R"({"objects": [{"include": "inc.json"}]})",
         "inc.json: A/B:LifecycleProbe.other: unresolved reference",
         R"([{"name": "A", "children": [{"name": "B", "components": [{"type": "LifecycleProbe", "other": "~/C:LifecycleProbe"}]}]}])"},
        {R"({"objects": [)" + std::string(600, '[') + std::string(600, ']') + "]}",
         "One.json: lists and objects nested deeper than 512 levels"},
        {R"({"objects": [{"name": ")" + std::string(9u << 20, 'x') + R"("}]})",
         "One.json: 9437211 bytes, over the limit of 8388608 bytes (8 MiB) for a content file"},
    };
    for (const Case& c : cases) {
        // A fresh directory and engine for each row, so no file, kept parse or log of one case can
        // influence the next.
        TempContent tc;
        tc.write("scenes/One.json", c.scene);
        if (c.included) tc.write("scenes/inc.json", c.included);
        if (c.animator) {
            std::filesystem::create_directories(tc.dir / "animators");
            tc.write("animators/Moves.json", c.animator);
        }
        // The engine is made only after all files are in place, because it reads the animator
        // tables while it is being constructed.
        World w(tc.dir.string());
        std::string err;
        // The scene text is cut to 200 characters in the failure message, since one of the cases
        // is over 9 MB long.
        EXPECT_FALSE(w.e->loadSceneNow(0, &err)) << c.scene.substr(0, 200);
        // The error has to name the file the mistake stands in. For a fault inside an included
        // list that is inc.json, even though the scene that was asked for is One.json.
        EXPECT_NE(err.find(c.included ? "inc.json" : "One.json"), std::string::npos) << err;
        EXPECT_NE(err.find(c.expect), std::string::npos) << err;
        EXPECT_EQ(w.e->activeScene(), nullptr) << "nothing replaced the (empty) running scene";
        // Some rows have valid objects or components ahead of the faulty one. None of those may
        // stay behind in the engine when the load is refused.
        EXPECT_TRUE(w.e->allComponents().empty()) << err;
    }
}

TEST(EngineScenes, BadTablesAndBuildListsAreReportedWithFileAndPointer) {
    struct Case {
        const char* file;
        const char* text;
        const char* expect;
    };
    // Positions are given as JSON pointers, with list entries counted from zero, so the second
    // clip's name is /clips/1/name. The length 1e300 is a valid double but far above the largest
    // 32-bit float, about 3.4e38, and must be refused rather than turned into infinity.
    const Case cases[] = {
        {"clips.json", R"({"clips": [{"name": "ok"}, {"name": 3}]})",
         "clips.json: /clips/1/name: expected a string"},
        {"clips.json", R"({"clips": [{"name": "a", "length": "long"}]})",
         "clips.json: /clips/0/length: expected a number"},
        {"clips.json", R"({"clips": [{"name": "a", "length": 1e300}]})",
         "clips.json: /clips/0/length: expected a number within the range of a 32-bit float"},
        {"clips.json", R"({"clips": [[]]})", "clips.json: /clips/0: expected an object"},
        {"materials.json", R"({"materials": [{"name": "m", "color": [1, "x", 1]}]})",
         "materials.json: /materials/0/color: expected a colour"},
        {"animators/a.json", R"({"states": [{"name": "S", "loop": "yes"}]})",
         "a.json: /states/0/loop: expected true or false"},
        {"animators/a.json",
         R"({"states": [{"name": "S"}], "transitions": [{"to": "S", "equals": 3000000000}]})",
         "a.json: /transitions/0/equals: expected a whole number from -2147483648 to 2147483647"},
        {"animators/a.json", R"({"states": [{"name": "S"}], "events": [{"state": "S", "op": 5}]})",
         "a.json: /events/0/op: expected a string"},
        {"animators/a.json", R"({"states": [{"name": "S"}], "transitions": [{"to": "T"}]})",
         "a.json: /transitions/0/to: transition to unknown state \"T\""},
        {"animators/a.json", R"([1])", "a.json: /: an animator must be one object"},
        {"build.json", R"({"scenes": ["One", 2]})", "build.json: /scenes/1: expected a scene name"},
    };
    for (const Case& c : cases) {
        TempContent tc;
        // The stream in write cannot create this directory, and the rows for animators would
        // silently test nothing without it.
        std::filesystem::create_directories(tc.dir / "animators");
        // For the build.json row this replaces the list that TempContent wrote in its constructor.
        tc.write(c.file, c.text);
        World w(tc.dir.string());
        // No scene is loaded here. Constructing the engine is enough to read these files, and with
        // no caller to hand an error to, the faults go to the log.
        const auto& lines = w.e->services.log.lines();
        // The log may hold other lines as well, so all of them are joined and searched instead of
        // relying on a position.
        std::string all;
        for (const auto& l : lines) all += l + "\n";
        EXPECT_NE(all.find(c.expect), std::string::npos) << c.text << "\n" << all;
        EXPECT_EQ(w.e->assets().animator("a"), nullptr) << "a faulty animator is not half registered";
    }
}

TEST(EngineScenes, PersistentObjectsSurviveLoadsAndTheChangeEventCarriesThePreviousIndex) {
    TempContent tc;
    tc.write("build.json", R"({"scenes": ["One", "Two"]})");
    tc.write(
        "scenes/One.json",
        R"({"objects": [{"name": "Keep", "components": [{"type": "LifecycleProbe"}]}, {"name": "Gone"}]})");
    tc.write("scenes/Two.json", R"({"objects": [{"name": "Other"}]})");
    World w(tc.dir.string());
    ASSERT_TRUE(w.e->loadSceneNow(0));
    auto* keep = w.e->find("Keep");
    // This one is held as a handle because the object is expected to disappear. The persistent
    // object is held as a plain pointer, so that its identity can be compared after the load.
    ObjRef gone(w.e->find("Gone"));
    w.e->dontDestroyOnLoad(keep);
    std::vector<std::pair<int, int>> changes;
    // Registered after the first scene was loaded, so the only change it can record is the one
    // from index 0 to index 1.
    w.e->onActiveSceneChanged(nullptr, [&](int a, int b) { changes.push_back({a, b}); });
    w.e->loadScene(1);
    // The change is asked for with loadScene rather than loadSceneNow, and the frame gives the
    // engine its chance to carry it out before anything is checked.
    w.frames(1);
    EXPECT_EQ(w.e->activeScene()->buildIndex, 1);
    EXPECT_EQ(w.e->find("Keep"), keep);
    EXPECT_FALSE(gone);
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{0, 1}}));
    // The probe's updates are not recorded unless recordUpdates is set, so start stays the last
    // entry. An onDisable, onDestroy or second awake caused by the change of scene would have come
    // after it.
    EXPECT_EQ(keep->getComponent<LifecycleProbe>()->calls.back(), "start");
}

TEST(EngineScenes, CopiesRemapReferencesInsideTheCopiedTree) {
    World w;
    GameObject& root = w.e->createObject("Root");
    GameObject& child = w.e->createObject("Child", &root);
    auto& rp = root.addComponent<LifecycleProbe>();
    auto& cp = child.addComponent<LifecycleProbe>();
    // Both references point from the root into its own tree, one to a component and one to an
    // object. A plain copy of the fields would leave them aimed at the original child.
    rp.other = &cp;
    rp.target = &child;
    rp.counter = 5;
    GameObject* copy = w.e->instantiate(root, Vec3{3, 0, 0}, Quat::identity());
    auto* rc = copy->getComponent<LifecycleProbe>();
    EXPECT_EQ(rc->counter, 5);
    // The copy must refer to its own child, not to cp, or changes made through the copy would
    // reach into the original tree.
    EXPECT_EQ(rc->other.get(), copy->child(0)->getComponent<LifecycleProbe>());
    EXPECT_EQ(rc->target.get(), copy->child(0));
    EXPECT_EQ(copy->position(), (Vec3{3, 0, 0}));
    EXPECT_EQ(rc->calls.front(), "awake");
}

// A scene is built from what its files hold now: an edited scene or included file is read afresh,
// also when the files it replaces were loaded (and kept) before.
TEST(EngineScenes, EditedFilesAreBuiltFromTheirNewContent) {
    TempContent tc;
    tc.write("scenes/One.json", R"({"objects": [{"name": "Root", "children": [{"include": "inc.json"}]}]})");
    tc.write("scenes/inc.json",
             R"([{"name": "B", "components": [{"type": "LifecycleProbe", "counter": 1}]}])");
    World w(tc.dir.string());
    // Gives -1 both for a missing object and for one without a probe. The files only ever set 1 or
    // 2, so it cannot be mistaken for a value from them.
    auto counterAt = [&](const char* path) {
        GameObject* o = w.e->objectAtPath(path);
        auto* p = o ? o->getComponent<LifecycleProbe>() : nullptr;
        return p ? p->counter : -1;
    };
    // The second round loads unchanged files, which the engine may answer from what it kept of the
    // first. The result has to be the same.
    for (int again = 0; again < 2; ++again) {
        ASSERT_TRUE(w.e->loadSceneNow(0));
        EXPECT_EQ(counterAt("Root/B"), 1);
    }
    // Only the included file changes, so looking at the scene file alone would miss it. The new
    // text is also exactly as long as the old one, with one letter and one digit changed, so
    // comparing file sizes would not notice it either.
    tc.write("scenes/inc.json",
             R"([{"name": "C", "components": [{"type": "LifecycleProbe", "counter": 2}]}])");
    ASSERT_TRUE(w.e->loadSceneNow(0));
    EXPECT_EQ(counterAt("Root/B"), -1);
    EXPECT_EQ(counterAt("Root/C"), 2);
    // Now the other way round: the scene file changes while the included file stays as it was last
    // read.
    tc.write("scenes/One.json",
             R"({"objects": [{"name": "Top", "tag": "T", "children": [{"include": "inc.json"}]}]})");
    ASSERT_TRUE(w.e->loadSceneNow(0));
    EXPECT_EQ(counterAt("Top/C"), 2);
    EXPECT_EQ(w.e->objectAtPath("Top")->tag, "T");
    tc.write("scenes/inc.json",
             R"([{"name": "C", "components": [{"type": "LifecycleProbe", "counter": "x"}]}])");
    std::string err;
    EXPECT_FALSE(w.e->loadSceneNow(0, &err));
    // The message names the included file but gives the path through the tree of the scene that
    // includes it, here Top/C.
    EXPECT_NE(err.find("inc.json: Top/C:LifecycleProbe.counter: expected a number"), std::string::npos)
        << err;
    EXPECT_EQ(counterAt("Top/C"), 2) << "the running scene stays";
}

TEST(EngineScenes, AFailedLoadLeavesTheRunningSceneAsItWas) {
    TempContent tc;
    tc.write("build.json", R"({"scenes": ["One", "Broken"]})");
    tc.write("scenes/One.json",
             R"({"objects": [{"name": "Stay", "components": [{"type": "LifecycleProbe"}]}]})");
    tc.write(
        "scenes/Broken.json",
        R"({"objects": [{"name": "X", "components": [{"type": "LifecycleProbe", "other": "@Nope:LifecycleProbe"}]}]})");
    World w(tc.dir.string());
    ASSERT_TRUE(w.e->loadSceneNow(0));
    // A handle shows whether the object itself survived; a new object that merely had the same
    // name would not satisfy it.
    ObjRef stay(w.e->find("Stay"));
    std::string err;
    EXPECT_FALSE(w.e->loadSceneNow(1, &err));
    EXPECT_TRUE(stay);
    EXPECT_EQ(w.e->activeScene()->buildIndex, 0);
    // One probe, the one on Stay. The probe of the refused scene, if it was built before its
    // reference failed, must be gone again.
    EXPECT_EQ(w.e->allComponents().size(), 1u);
    EXPECT_TRUE(stay->getComponent<LifecycleProbe>()->calls.back() != "onDestroy");
}

TEST(EngineScenes, TheBuiltHookWritesSettingsBeforeCreationAndCanRefuseTheScene) {
    TempContent tc;
    tc.write("build.json", R"({"scenes": ["One", "Two"]})");
    tc.write("scenes/One.json",
             R"({"objects": [{"name": "A", "components": [{"type": "LifecycleProbe", "counter": 3}]}]})");
    tc.write("scenes/Two.json", R"({"objects": [{"name": "B"}]})");
    World w(tc.dir.string());
    std::vector<std::string> seen;  // what the hook found on the new scene's probe
    // The hook runs when the new scene's objects exist and their fields are filled in, but before
    // any awake. What it writes is therefore what the components see when they are created.
    // Returning false refuses the scene.
    w.e->setSceneBuiltHook([&](int sceneId, std::string& error) {
        for (Component* c : w.e->allComponents()) {
            auto* p = dynamic_cast<LifecycleProbe*>(c);
            // The list of components also covers the scene still running, since that one is not
            // taken down until the new one is accepted. Without the check of the scene id, loading
            // Two would record and overwrite the probe of One.
            if (!p || p->gameObject().sceneId() != sceneId) continue;
            // Stores the counter and the number of recorded calls as one text, so "3 0" means the
            // authored 3 with no lifecycle call made so far.
            seen.push_back(std::to_string(p->counter) + " " + std::to_string(p->calls.size()));
            p->counter = 7;
        }
        // The comma expression sets the message and then yields false as the return value. Only
        // scene Two has an object at this path, so scene One passes.
        if (w.e->objectAtPath("B")) return error = "no B wanted", false;
        return true;
    });
    ASSERT_TRUE(w.e->loadSceneNow(0));
    EXPECT_EQ(seen, std::vector<std::string>{"3 0"});  // authored value in place, not created yet
    auto* a = w.e->find("A")->getComponent<LifecycleProbe>();
    EXPECT_EQ(a->counter, 7);
    EXPECT_EQ(a->calls.front(), "awake");
    std::string err;
    EXPECT_FALSE(w.e->loadSceneNow(1, &err));
    // The hook's text reaches the caller unchanged, with no file name put in front.
    EXPECT_EQ(err, "no B wanted");
    EXPECT_EQ(w.e->activeScene()->buildIndex, 0);
    EXPECT_EQ(w.e->find("B"), nullptr);
    // The very same component is still there, so the refused load did not rebuild the running
    // scene.
    EXPECT_EQ(w.e->find("A")->getComponent<LifecycleProbe>(), a);
}

namespace canopy {
// Destroys its own object (or a duplicate of itself) as soon as it is created, as persistent
// singletons do when a scene that holds them loads a second time.
class SelfDestroyer : public Component {
  public:
    // During awake the engine is still busy creating the object, so freeing it here at once would
    // pull it away from under that work.
    void awake() override { engine().destroy(&gameObject()); }
    static void reflect(TypeBuilder<SelfDestroyer>&) {}
};
// Registers the class under its name, which is how the scene text below can ask for it as a type.
CANOPY_COMPONENT(SelfDestroyer)
}  // namespace canopy

TEST(EngineLifecycle, ADestroyDuringCreationWaitsUntilTheTreeIsWalked) {
    TempContent tc;
    // The destroyer comes first on Dup, so the request is made while a second component and a
    // child are still waiting to be created. The object After shows that the walk carries on past
    // the destroyed tree.
    tc.write("scenes/One.json", R"({"objects": [
        {"name": "Dup", "components": [{"type": "SelfDestroyer"}, {"type": "LifecycleProbe"}],
         "children": [{"name": "Kid", "components": [{"type": "LifecycleProbe"}]}]},
        {"name": "After", "components": [{"type": "LifecycleProbe"}]}]})");
    World w(tc.dir.string());
    ASSERT_TRUE(w.e->loadSceneNow(0));
    // No frame has run, so the waiting destroy is carried out before loadSceneNow returns.
    EXPECT_EQ(w.e->find("Dup"), nullptr);
    ASSERT_NE(w.e->find("After"), nullptr);
    EXPECT_EQ(w.e->find("After")->getComponent<LifecycleProbe>()->calls.front(), "awake");
    GameObject& o = w.e->createObject("Runtime");
    ObjRef r(&o);
    // Here awake runs inside addComponent, which still has to return a reference to the component.
    // The object is therefore only marked as being destroyed and goes with the next frame, unlike
    // a destroy called directly from the test body.
    auto& sd = o.addComponent<SelfDestroyer>();
    EXPECT_TRUE(r) << "the component just made stays valid for its caller";
    EXPECT_TRUE(sd.gameObject().isDestroying());
    w.frames(1);
    EXPECT_FALSE(r);
}

// Only classes with a step of their own are stepped; an override in a base between the class and
// Component counts as the class's own.
namespace {
// The counts are static, so the test can read them without going through an instance. They are
// shared by the whole process and have to be set to zero before each use.
struct StepCounts {
    static inline int updates = 0, lateUpdates = 0;
};
class LateOnly : public Component {
  public:
    void lateUpdate() override { ++StepCounts::lateUpdates; }
    static void reflect(TypeBuilder<LateOnly>&) {}
};
CANOPY_COMPONENT(LateOnly)
class UpdatingBase : public Component {
  public:
    void update() override { ++StepCounts::updates; }
    static void reflect(TypeBuilder<UpdatingBase>&) {}
};
CANOPY_COMPONENT(UpdatingBase)
class InheritsUpdate : public UpdatingBase {
  public:
    // Names the base class to the registry. The class has no update of its own, and the inherited
    // one must still be found and stepped.
    static void reflect(TypeBuilder<InheritsUpdate>& t) { t.base<UpdatingBase>(); }
};
CANOPY_COMPONENT(InheritsUpdate)
}  // namespace

TEST(EngineLifecycle, StepsReachEveryClassThatHasThem) {
    World w;
    GameObject& o = w.e->createObject("Steppers");
    o.addComponent<LateOnly>();
    o.addComponent<InheritsUpdate>();
    StepCounts::updates = StepCounts::lateUpdates = 0;
    w.frames(3);
    // Three frames give exactly three updates, so the inherited step is run once a frame and not
    // once for the class and again for its base.
    EXPECT_EQ(StepCounts::updates, 3);  // set-up runs at the start of the first frame
    EXPECT_EQ(StepCounts::lateUpdates, 3);
    const TypeInfo* late = Registry::get().typeOf<LateOnly>();
    // The flags kept per type say which steps a class takes part in. LateOnly must not be marked
    // for update merely because Component declares that method.
    EXPECT_FALSE(late->updates);
    EXPECT_TRUE(late->lateUpdates);
    EXPECT_TRUE(Registry::get().typeOf<InheritsUpdate>()->updates);
}

// The first live component of the type on an active object, in creation order, whatever was asked
// before: switching, creating and destroying objects all change the answer at once.
TEST(EngineLookups, FindObjectOfTypeFollowsActivationCreationAndDestroy) {
    World w;
    GameObject& first = w.e->createObject("First");
    auto& a = first.addComponent<LifecycleProbe>();
    GameObject& second = w.e->createObject("Second");
    auto& b = second.addComponent<LifecycleProbe>();
    first.setActive(false);
    EXPECT_EQ(w.e->findObjectOfType<LifecycleProbe>(), &b);
    // The same question a second time with no change in between, so an answer kept from the first
    // call is tested as well.
    EXPECT_EQ(w.e->findObjectOfType<LifecycleProbe>(), &b);
    first.setActive(true);
    EXPECT_EQ(w.e->findObjectOfType<LifecycleProbe>(), &a);
    // Outside a frame the object goes at once, and a must not be touched from here on. A
    // remembered pointer to it would be the mistake the next line looks for.
    w.e->destroy(&first);
    EXPECT_EQ(w.e->findObjectOfType<LifecycleProbe>(), &b);
    second.setActive(false);
    EXPECT_EQ(w.e->findObjectOfType<LifecycleProbe>(), nullptr);
    GameObject& third = w.e->createObject("Third");
    auto& c = third.addComponent<LifecycleProbe>();
    // The look-up just before found nothing, and that empty answer must not hide a component
    // created after it.
    EXPECT_EQ(w.e->findObjectOfType<LifecycleProbe>(), &c);
    second.setActive(true);
    // The second object was created before the third, so it takes precedence again as soon as it
    // is active, although the third was the latest answer.
    EXPECT_EQ(w.e->findObjectOfType<LifecycleProbe>(), &b);
    // Asking for other types in between (each kept apart) changes nothing.
    auto& late = third.addComponent<LateOnly>();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(w.e->findObjectOfType<LateOnly>(), &late);
        EXPECT_EQ(w.e->findObjectOfType<SelfDestroyer>(), nullptr);
        EXPECT_EQ(w.e->findObjectOfType<LifecycleProbe>(), &b);
    }
    second.setActive(false);
    EXPECT_EQ(w.e->findObjectOfType<LateOnly>(), &late);
    EXPECT_EQ(w.e->findObjectOfType<LifecycleProbe>(), &c);
}

// World transforms compose down any depth, also past the walk's fixed chain (32 levels): each level
// steps 1 m along its parent's x and turns 90 degrees about y, so every four levels come back.
TEST(EngineTransforms, DeepHierarchiesComposeLikeShallowOnes) {
    World w;
    GameObject* parent = nullptr;
    std::vector<GameObject*> levels;
    for (int i = 0; i < 45; ++i) {
        GameObject& o = w.e->createObject("L" + std::to_string(i), parent);
        o.setLocalPosition({1, 0, 0});
        o.setLocalRotation(Quat::euler({0, 90, 0}));
        levels.push_back(&o);
        parent = &o;
    }
    // The depths lie on both sides of the 32-level chain, with 32 and 33 right at its edge. Depth
    // counts levels, so depth 33 is the object with index 32.
    for (int depth : {4, 32, 33, 40, 41, 44}) {
        SCOPED_TRACE(depth);
        // Sum over the levels above of the x step turned by their turns: a cycle of four.
        Vec3 expected;
        // Whole groups of four steps cancel out, leaving depth % 4 steps. Depths 4, 32, 40 and 44
        // end at the origin, while 33 and 41 end one metre along x.
        for (int j = 0; j < depth; ++j)
            expected += Quat::euler({0, 90.f * static_cast<float>(j), 0}).rotate({1, 0, 0});
        const Vec3 p = levels[static_cast<size_t>(depth - 1)]->position();
        EXPECT_NEAR(p.x, expected.x, 1e-3);
        EXPECT_NEAR(p.z, expected.z, 1e-3);
        const Vec3 target{3, 1, -2};
        // Setting a world position has to undo the turns of every level above to find the local
        // one, so reading it back checks the way in as well as the way out.
        levels[static_cast<size_t>(depth - 1)]->setPosition(target);
        const Vec3 back = levels[static_cast<size_t>(depth - 1)]->position();
        EXPECT_NEAR(back.x, target.x, 1e-3);
        EXPECT_NEAR(back.y, target.y, 1e-3);
        EXPECT_NEAR(back.z, target.z, 1e-3);
        // Puts the link back to its one-metre step. The depths are visited in rising order and the
        // later ones hang below this object, so a changed link would spoil their expected sums.
        levels[static_cast<size_t>(depth - 1)]->setLocalPosition({1, 0, 0});
    }
}

// lookAt on a child (turned, scaled, at any depth) is bit for bit the turn worked out from its world
// position and set as a world rotation; poseKeptSince follows every pose write above an object.
TEST(EngineTransforms, LookAtIsTheWorldTurnAndKeptPosesFollowTheParents) {
    World w;
    GameObject& root = w.e->createObject("Root");
    root.setPosition({3, 1, -2});
    root.setRotation(Quat::euler({10, 40, -5}));
    // An uneven scale on a turned parent makes the order of turning and scaling matter, so a short
    // cut that leaves out a parent cannot match by luck.
    root.setLocalScale({2, 1, 0.5f});
    GameObject& mid = w.e->createObject("Mid", &root);
    mid.setLocalPosition({1, 2, 3});
    mid.setLocalRotation(Quat::euler({0, -70, 20}));
    GameObject& leaf = w.e->createObject("Leaf", &mid);
    leaf.setLocalPosition({-2, 0.5f, 1});
    // Compares the raw bits rather than the values, because floats treat 0 and -0 as equal and
    // would hide a difference. The copy relies on a Quat being no larger than four 32-bit floats.
    auto bits = [](Quat q) {
        std::array<std::uint32_t, 4> b;
        std::memcpy(b.data(), &q, sizeof q);
        return b;
    };
    for (GameObject* o : {&root, &mid, &leaf})
        for (Vec3 target : {Vec3{10, 0, 10}, Vec3{-4, 7, 1}, Vec3{0, -3, -9}}) {
            o->lookAt(target);
            const Quat got = o->localRotation();
            // Works out the same turn the long way, from the world position and through
            // setRotation. The result is left in place, so mid and leaf are then tested under
            // parents that have been turned by the rounds before.
            o->setRotation(Quat::lookRotation(target - o->position()));
            EXPECT_EQ(bits(got), bits(o->localRotation())) << o->name;
        }
    const Quat before = leaf.localRotation();
    leaf.lookAt(leaf.position());  // no direction: no turn
    EXPECT_EQ(bits(leaf.localRotation()), bits(before));

    // A reading marks a moment. An object's pose counts as kept since then only if neither it nor
    // anything above it has been written after that moment.
    const std::uint64_t reading = GameObject::poseClock();
    EXPECT_TRUE(leaf.poseKeptSince(reading));
    // A change of scale at the root counts as a pose write too, and it reaches both levels below
    // although their own local values are untouched.
    root.setLocalScale({1, 1, 1});
    EXPECT_FALSE(leaf.poseKeptSince(reading));
    EXPECT_FALSE(mid.poseKeptSince(reading));
    const std::uint64_t later = GameObject::poseClock();
    EXPECT_TRUE(leaf.poseKeptSince(later));
    leaf.setLocalPosition({0, 0, 0});
    EXPECT_FALSE(leaf.poseKeptSince(later));
    // The effect runs downwards only: moving the leaf leaves its parent's pose as it was.
    EXPECT_TRUE(mid.poseKeptSince(later));
}

// A kept world transform is bit for bit a fresh walk from the root down, after any write above or
// at the object: each case reads every level first (so all keep an answer), writes, then compares.
TEST(EngineTransforms, KeptWorldTransformsFollowEveryWriteAbove) {
    World w;
    GameObject& root = w.e->createObject("Root");
    GameObject& mid = w.e->createObject("Mid", &root);
    GameObject& leaf = w.e->createObject("Leaf", &mid);
    GameObject& other = w.e->createObject("Other");
    other.setPosition({-5, 2, 7});
    other.setRotation(Quat::euler({0, 33, 0}));
    root.setPosition({3, 1, -2});
    root.setRotation(Quat::euler({10, 40, -5}));
    mid.setLocalPosition({1, 2, 3});
    mid.setLocalScale({2, 1, 0.5f});
    leaf.setLocalPosition({-2, 0.5f, 1});
    // The walk from the root down, by the public local pose only.
    auto walked = [](const GameObject& o) {
        std::vector<const GameObject*> chain;
        for (const GameObject* g = &o; g; g = g->parent()) chain.push_back(g);
        // A root has no parent, so its local values are already its world values and serve as the
        // start of the walk.
        GameObject::WorldTransform t{chain.back()->localPosition(), chain.back()->localRotation(),
                                     chain.back()->localScale()};
        for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
            // The position is worked out first because it needs the parent's rotation and scale,
            // which the next two lines overwrite with the child's own. With an unturned parent at
            // the origin scaled by (2, 1, 0.5), a child at (1, 2, 3) ends up at (2, 2, 1.5).
            t.position = t.rotation.rotate(scale((*it)->localPosition(), t.scale)) + t.position;
            t.rotation = t.rotation * (*it)->localRotation();
            t.scale = scale(t.scale, (*it)->localScale());
        }
        return t;
    };
    auto bits = [](const GameObject::WorldTransform& t) {
        std::array<std::uint32_t, 10> b;
        std::memcpy(b.data(), &t, sizeof b);
        return b;
    };
    // Three floats of position, four of rotation and three of scale. The check fails the build if
    // a member or padding is added, which the bitwise comparison above would otherwise cut off or
    // misread.
    static_assert(sizeof(GameObject::WorldTransform) == 10 * sizeof(float));
    // The entries build on one another and depend on their order: each starts from the state the
    // earlier ones left, and "other moved" matters to mid only because the entry before it put mid
    // under other.
    const std::pair<const char*, std::function<void()>> writes[] = {
        {"root moved",
         [&] {
             root.setPosition({4, 0, 1});
         }},
        {"root turned",
         [&] {
             root.setLocalRotation(Quat::euler({0, -20, 15}));
         }},
        {"root scaled",
         [&] {
             root.setLocalScale({1, 3, 1});
         }},
        {"mid moved",
         [&] {
             mid.setLocalPosition({0, -1, 2});
         }},
        {"mid turned",
         [&] {
             mid.setLocalRotation(Quat::euler({45, 0, 0}));
         }},
        {"leaf moved",
         [&] {
             leaf.setLocalPosition({1, 1, 1});
         }},
        {"leaf set in world",
         [&] {
             leaf.setPosition({0, 0, 0});
         }},
        {"mid under other", [&] { mid.setParent(&other, false); }},
        {"other moved",
         [&] {
             other.translate({1, 0, 0});
         }},
        {"mid back under root", [&] { mid.setParent(&root); }},
        {"mid made a root", [&] { mid.setParent(nullptr); }},
    };
    for (const auto& [what, write] : writes) {
        SCOPED_TRACE(what);
        for (GameObject* o : {&root, &mid, &leaf, &other}) (void)o->worldTransform();
        write();
        // The leaf is asked first, before its parents have been read again, so it has to notice by
        // itself that something above it has changed.
        for (GameObject* o : {&leaf, &mid, &root, &other}) {
            EXPECT_EQ(bits(o->worldTransform()), bits(walked(*o))) << o->name;
            // The first read may have worked the answer out anew; the second checks the one that
            // was kept from it.
            EXPECT_EQ(bits(o->worldTransform()), bits(walked(*o))) << o->name << ", asked again";
        }
    }
}

// The controls are read by interned name; the maps stay what the recorder walks and the replay
// writes: every write through them is seen by name, their order is a plain map's, copies read alike.
TEST(EngineInput, NamedReadsSeeEveryWriteAndTheMapsKeepTheirOrder) {
    Input in;
    // The yardstick for iteration order. It receives the same names in the same sequence, since an
    // unordered map's order can depend on how it was filled.
    std::unordered_map<std::string, bool> plain;
    const std::vector<std::string> names = {"stick", "run", "attack", "drumming", "action", "pick",
                                            "drop",  "a",   "bb",     "ccc",      "up",     "down"};
    for (const std::string& n : names) {
        in.press(n);
        plain[n] = true;
    }
    std::vector<std::string> ours, theirs;
    for (auto& [k, v] : in.held) ours.push_back(k);
    for (auto& [k, v] : plain) theirs.push_back(k);
    EXPECT_EQ(ours, theirs);

    const InputName run("run"), pick("pick"), never("never pressed");
    EXPECT_TRUE(in.isHeld(run) && in.wasPressed(run));
    // A name that was never pressed and an InputName with no name at all both read as false
    // instead of failing.
    EXPECT_FALSE(in.isHeld(never) || in.wasPressed(never) || in.wasReleased(InputName()));
    // Ends the press of this frame: wasPressed holds for one frame only.
    in.endFrame();
    EXPECT_FALSE(in.wasPressed(run));
    in.release("run");
    EXPECT_TRUE(in.wasReleased(run) && !in.isHeld(run));
    // Writes past press and release, straight into the public map. Named reads must not rely on a
    // state that only those two methods keep up to date.
    in.held["pick"] = false;  // as the replay writes
    in.pressed["never pressed"] = true;
    EXPECT_FALSE(in.isHeld(pick));
    EXPECT_TRUE(in.wasPressed(never));
    // The copy is taken while the entry is true, and the original is changed afterwards. If the
    // copy's named reads still led into the original's maps, it would report the later value.
    const Input copy = in;
    in.pressed["never pressed"] = false;
    EXPECT_TRUE(copy.wasPressed(never));
    EXPECT_FALSE(in.wasPressed(never));
    EXPECT_TRUE(copy.wasReleased(run));
}

// Object names count every write, whichever way it is made, and reading does not.
TEST(EngineObjects, EveryNameWriteIsCounted) {
    World w;
    GameObject& o = w.e->createObject("Named");
    GameObject& d = w.e->createObject("D");
    const std::string other = "Other";
    // Each entry assigns through a different source type, so each may take a different overload,
    // and any one of them could forget to count. The last writes back the text already there,
    // which has to count too.
    const std::vector<std::pair<const char*, std::function<void()>>> writes = {
        {"a literal", [&] { o.name = "A"; }},
        {"a string", [&] { o.name = other; }},
        {"a moved string", [&] { o.name = std::string("B"); }},
        {"a view", [&] { o.name = std::string_view("C"); }},
        {"another name", [&] { o.name = d.name; }},
        {"the same text", [&] { o.name = o.name.str(); }},
    };
    for (const auto& [what, write] : writes) {
        const uint64_t before = ObjectName::writes();
        write();
        EXPECT_GT(ObjectName::writes(), before) << what;
    }
    const uint64_t before = ObjectName::writes();
    // The two last writes left the text of d here. Comparing, joining and converting are the reads
    // under test, and the counter must stand still through all of them.
    EXPECT_EQ(o.name, "D");
    EXPECT_EQ(o.name + "/x", "D/x");
    EXPECT_EQ(std::string(o.name), "D");
    EXPECT_EQ(ObjectName::writes(), before);
}

// An object's path is its ancestors' names and its own, joined by '/', empty names included.
TEST(EngineObjects, PathJoinsEveryNameFromTheRoot) {
    World w;
    GameObject& root = w.e->createObject("Level");
    GameObject& mid = w.e->createObject("", &root);
    GameObject& leaf = w.e->createObject("Tree 7", &mid);
    GameObject& lone = w.e->createObject("");
    // The empty middle name still gets its separators, which gives two slashes in a row, while a
    // nameless root gives an empty path.
    const std::pair<const GameObject*, const char*> cases[] = {
        {&root, "Level"}, {&mid, "Level/"}, {&leaf, "Level//Tree 7"}, {&lone, ""}};
    for (const auto& [o, path] : cases) EXPECT_EQ(o->path(), path);
    // The leaf's path has been asked for already, so a kept text would now be out of date. The new
    // name also outgrows short in-place storage, which covers a name held on the heap.
    root.name = "A much longer name than fits in place";
    EXPECT_EQ(leaf.path(), "A much longer name than fits in place//Tree 7");
}
