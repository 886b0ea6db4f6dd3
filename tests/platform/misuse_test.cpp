// Calls the engine cannot honour stop the program at once with a message naming what to do instead:
// a scene load or a tick from inside a frame (which would free the objects that are running), a
// component type that was never registered, a name registered twice, an operation named by member
// pointer that its type does not list.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>

#include "platform/engine.hpp"
#include "platform/store/settings_store.hpp"

namespace canopy {

// Runs a test's action from inside the frame's stages and from its own creation.
class MisuseProbe : public Component {
  public:
    static inline std::function<void()> onUpdate, onAwake;
    void awake() override {
        if (onAwake) onAwake();
    }
    void update() override {
        if (onUpdate) onUpdate();
    }
    void later() {
        if (onUpdate) onUpdate();
    }
    static void reflect(TypeBuilder<MisuseProbe>& t) { t.op("later", &MisuseProbe::later); }
};
CANOPY_COMPONENT(MisuseProbe)

// Registered, but its reflect() leaves out the operation the code calls.
class ForgetsAnOp : public Component {
  public:
    void later() {}
    static void reflect(TypeBuilder<ForgetsAnOp>&) {}
};
CANOPY_COMPONENT(ForgetsAnOp)

namespace {

class NeverRegistered : public Component {};

class ListsAFieldTwice : public Component {
  public:
    int a = 0;
    static void reflect(TypeBuilder<ListsAFieldTwice>& t) {
        t.field("a", &ListsAFieldTwice::a).field("a", &ListsAFieldTwice::a);
    }
};

struct World {
    SettingsStore store = SettingsStore::inMemory();
    std::unique_ptr<Engine> e;
    World() {
        EngineConfig cfg;
        cfg.store = &store;
        e = std::make_unique<Engine>(cfg);
    }
    ~World() { MisuseProbe::onUpdate = MisuseProbe::onAwake = nullptr; }
};

using MisuseDeathTest = ::testing::Test;

// Each case runs in a fresh world and must stop the program with a message matching `message`.
struct DeathCase {
    const char* what;
    std::function<void(World&)> run;
    const char* message;
};
void expectDeaths(std::span<const DeathCase> cases) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const DeathCase& c : cases)
        EXPECT_DEATH(
            {
                World w;
                c.run(w);
            },
            c.message)
            << c.what;
}

TEST_F(MisuseDeathTest, PhaseBoundCallsNameTheCallToUseInstead) {
    const DeathCase cases[] = {
        {"a load now from an update",
         [](World& w) {
             MisuseProbe::onUpdate = [&w] { w.e->loadSceneNow(0); };
             w.e->createObject("Probe").addComponent<MisuseProbe>();
             w.e->tick(1.0 / 60);
         },
         "loadSceneNow called from inside a frame.*use loadScene"},
        {"a load now from a delayed call",
         [](World& w) {
             MisuseProbe::onUpdate = nullptr;
             auto& p = w.e->createObject("Probe").addComponent<MisuseProbe>();
             w.e->tick(1.0 / 60);
             MisuseProbe::onUpdate = [&w] { w.e->loadSceneNow("Anything"); };
             p.invoke<&MisuseProbe::later>(0);
             w.e->tick(1.0 / 60);
         },
         "loadSceneNow called from inside a frame.*use loadScene"},
        {"a load now from a component's creation",
         [](World& w) {
             MisuseProbe::onAwake = [&w] { w.e->loadSceneNow(0); };
             w.e->createObject("Probe").addComponent<MisuseProbe>();
         },
         "loadSceneNow called from inside a frame.*callback.*use loadScene"},
        {"a tick from an update",
         [](World& w) {
             MisuseProbe::onUpdate = [&w] { w.e->tick(1.0 / 60); };
             w.e->createObject("Probe").addComponent<MisuseProbe>();
             w.e->tick(1.0 / 60);
         },
         "Engine::tick called from inside a frame"},
    };
    expectDeaths(cases);
}

TEST_F(MisuseDeathTest, RegistrationMistakesStopTheProgramNamingTheType) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    World w;
    GameObject& o = w.e->createObject("Thing");
    EXPECT_DEATH(o.addComponent<NeverRegistered>(),
                 "NeverRegistered is not registered: add CANOPY_COMPONENT\\(NeverRegistered\\)");
    EXPECT_DEATH(o.getComponent<NeverRegistered>(), "NeverRegistered is not registered");
    EXPECT_DEATH(Registry::get().add("MisuseProbe", typeid(NeverRegistered)),
                 "two component types are registered under the name \"MisuseProbe\"");
    EXPECT_DEATH(detail::registerComponent<ListsAFieldTwice>("ListsAFieldTwice"),
                 "ListsAFieldTwice lists the field \"a\" twice");
}

TEST_F(MisuseDeathTest, OperationsNamedByMemberPointerMustBeListedAndCalledOnTheirType) {
    const DeathCase cases[] = {
        {"a delayed call of an operation reflect() leaves out",
         [](World& w) { w.e->createObject("F").addComponent<ForgetsAnOp>().invoke<&ForgetsAnOp::later>(1); },
         "ForgetsAnOp::later is called as an operation but ForgetsAnOp::reflect\\(\\) does not list it: "
         "add .op\\(\"later\", &ForgetsAnOp::later\\)"},
        {"the start-up check of every operation the program names", [](World&) { checkOperationUses(); },
         "ForgetsAnOp::later is called as an operation but ForgetsAnOp::reflect\\(\\) does not list it"},
        {"a delayed call of another type's operation",
         [](World& w) { w.e->createObject("F").addComponent<ForgetsAnOp>().invoke<&MisuseProbe::later>(1); },
         "a delayed call of MisuseProbe.later was made on a ForgetsAnOp, which is not a MisuseProbe"},
    };
    expectDeaths(cases);
}

TEST(Misuse, LoadsBetweenFramesStillWork) {
    World w;
    w.e->createObject("Probe").addComponent<MisuseProbe>();
    w.e->tick(1.0 / 60);
    std::string err;
    EXPECT_FALSE(w.e->loadSceneNow(5, &err));  // not in the build list: an error, not a misuse
    EXPECT_NE(err.find("not in the build list"), std::string::npos) << err;
    w.e->loadScene(5);  // asked for from anywhere, refused at the frame's end
    w.e->tick(1.0 / 60);
}

}  // namespace
}  // namespace canopy
