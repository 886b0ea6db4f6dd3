// The physics world inside the engine: which pairs meet, who hears which event, in which order, and
// what switching objects and components off does to the events.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/engine.hpp"
#include "platform/physics/physics_world.hpp"
#include "platform/physics/world_systems.hpp"
#include "platform/store/settings_store.hpp"

namespace canopy {

// Records every physics event its object hears, as "phase:otherObject" lines in one shared log.
class PhysicsProbe : public Component {
  public:
    // One pointer for all probes, so lines from different objects land in a single list in the
    // order the handlers ran. While it is null a probe hears events but records nothing.
    static std::vector<std::string>* log;
    void onTriggerEnter(Collider& o) override { note("enter", o.gameObject().name); }
    void onTriggerStay(Collider& o) override { note("stay", o.gameObject().name); }
    void onTriggerExit(Collider& o) override { note("exit", o.gameObject().name); }
    // Two names are logged because they can differ: c.gameObject owns the body, while the collider
    // may sit on a child, giving "Tree hit:Player/Body". Exits log the first name only.
    void onCollisionEnter(const Collision& c) override {
        note("hit", c.gameObject->name + "/" + c.collider->gameObject().name);
    }
    void onCollisionExit(const Collision& c) override { note("unhit", c.gameObject->name); }
    static void reflect(TypeBuilder<PhysicsProbe>&) {}

  private:
    // The line starts with the name of the object that hears the event, so both sides of one
    // contact can be told apart: "Zone enter:Player" and "Player enter:Zone".
    void note(const char* what, const std::string& other) {
        if (log) log->push_back(gameObject().name + " " + what + ":" + other);
    }
};
std::vector<std::string>* PhysicsProbe::log = nullptr;
CANOPY_COMPONENT(PhysicsProbe)

// Switches another object off when its own object is entered.
class SwitchOffOnEnter : public Component {
  public:
    // Looked up through get() at the moment of the event, so a victim that resolves to null is
    // skipped.
    ObjRef victim;
    void onTriggerEnter(Collider&) override {
        if (GameObject* v = victim.get()) v->setActive(false);
    }
    static void reflect(TypeBuilder<SwitchOffOnEnter>&) {}
};
CANOPY_COMPONENT(SwitchOffOnEnter)

// Hears only the stays; a class that inherits its handler from a base hears them too.
class StayListener : public Component {
  public:
    // Writes into the probe's log rather than one of its own, so the order between the two
    // component classes shows up in the expected lines.
    void onTriggerStay(Collider& o) override {
        if (PhysicsProbe::log)
            PhysicsProbe::log->push_back(gameObject().name + " only-stay:" + o.gameObject().name);
    }
    static void reflect(TypeBuilder<StayListener>&) {}
};
CANOPY_COMPONENT(StayListener)
class InheritsStay : public StayListener {
  public:
    // Declares no handler of its own; naming the base here is what links the two classes for
    // reflection, and a test below expects the inherited stay handler in this type's
    // contactHandlers.
    static void reflect(TypeBuilder<InheritsStay>& t) { t.base<StayListener>(); }
};
CANOPY_COMPONENT(InheritsStay)

namespace {

// Length of one step in seconds; a velocity of 6 therefore moves a body by 0.1 per step.
constexpr double kDt = 1.0 / 60.0;

// Members are destroyed in reverse order, so the engine goes before the store whose address it was
// given. Keep the store declared first.
struct World {
    SettingsStore store = SettingsStore::inMemory();
    std::unique_ptr<Engine> e;
    std::vector<std::string> log;
    // The physics world has to be installed before system() is used, since that dereferences the
    // lookup without a check. The shared log is pointed at this instance last, so only one World
    // can record at a time.
    World() {
        EngineConfig cfg;
        cfg.store = &store;
        cfg.contentDir = CANOPY_CONTENT_DIR;
        e = std::make_unique<Engine>(cfg);
        installWorldSystems(*e);
        PhysicsProbe::log = &log;
    }
    // Runs before any member is destroyed. The log vector goes before the engine does, so without
    // this reset a probe called during engine teardown would write into a dead vector.
    ~World() { PhysicsProbe::log = nullptr; }
    PhysicsWorld& system() { return *e->system<PhysicsWorld>(); }
    // A box trigger without a Rigidbody, so it counts as level geometry. The default size of 4
    // reaches 2 units from the centre on each axis: a zone at the origin ends at x = 2.
    GameObject& zone(const char* name, Vec3 at, Vec3 size = {4, 4, 4}) {
        GameObject& o = e->createObject(name);
        o.setPosition(at);
        auto& b = o.addComponent<BoxCollider>();
        b.size = size;
        b.isTrigger = true;
        o.addComponent<PhysicsProbe>();
        return o;
    }
    // A player-like mover: kinematic body on the root, solid capsule on the root.
    GameObject& mover(const char* name, Vec3 at) {
        GameObject& o = e->createObject(name);
        o.setPosition(at);
        // Kinematic, so neither velocity nor push-out moves it and its position is exactly what
        // the test sets.
        o.addComponent<Rigidbody>().isKinematic = true;
        o.addComponent<CapsuleCollider>();
        o.addComponent<PhysicsProbe>();
        return o;
    }
    // Clears the log before the tick and returns a copy, so the result holds the events of this
    // one step, and events raised by direct calls between steps are dropped.
    std::vector<std::string> step() {
        log.clear();
        e->tick(kDt);
        return log;
    }
};

using Lines = std::vector<std::string>;

// The zone ends at x = 2, so a player at 10 is well clear and one at 1 is inside. In each phase
// the zone's line is expected before the player's.
TEST(PhysicsWorldTriggers, EnterStayExitReachBothSidesInOrder) {
    World w;
    w.zone("Zone", {0, 0, 0});
    GameObject& p = w.mover("Player", {10, 0, 0});
    EXPECT_EQ(w.step(), Lines{});
    p.setPosition({1, 0, 0});  // as a scenario's `place`: counts at the next step
    EXPECT_EQ(w.step(), (Lines{"Zone enter:Player", "Player enter:Zone"}));
    EXPECT_EQ(w.step(), (Lines{"Zone stay:Player", "Player stay:Zone"}));
    p.setPosition({10, 0, 0});
    EXPECT_EQ(w.step(), (Lines{"Zone exit:Player", "Player exit:Zone"}));
    EXPECT_EQ(w.step(), Lines{});
}

// Events reach the components whose class (or a base) handles them, and only those.
TEST(PhysicsWorldTriggers, EachHandlerReachesTheClassesThatHaveIt) {
    World w;
    GameObject& zone = w.e->createObject("Zone");
    auto& box = zone.addComponent<BoxCollider>();
    box.size = {4, 4, 4};
    box.isTrigger = true;
    // The zone gets no probe, so it must stay silent on enter and exit; its one line in this test
    // comes from the stay handler inherited from StayListener.
    zone.addComponent<InheritsStay>();
    GameObject& p = w.mover("Player", {10, 0, 0});
    p.addComponent<StayListener>();
    w.step();
    p.setPosition({1, 0, 0});
    EXPECT_EQ(w.step(), (Lines{"Player enter:Zone"}));
    // The player carries both a probe and a StayListener, so it logs two lines for one stay, in
    // the order the components were added.
    EXPECT_EQ(w.step(), (Lines{"Zone only-stay:Player", "Player stay:Zone", "Player only-stay:Zone"}));
    p.setPosition({10, 0, 0});
    EXPECT_EQ(w.step(), (Lines{"Player exit:Zone"}));
    const TypeInfo* stay = Registry::get().typeOf<InheritsStay>();
    // Compared for equality and not as a bit test, so an extra handler bit on this type would fail
    // too. For the probe, 0x1f is five set bits, matching its five overridden handlers.
    EXPECT_EQ(stay->contactHandlers, TypeInfo::kTriggerStay);
    EXPECT_EQ(Registry::get().typeOf<PhysicsProbe>()->contactHandlers, 0x1f);
}

TEST(PhysicsWorldTriggers, LevelCollidersFollowEveryWayTheyMove) {
    // A zone (no body) is only re-placed when something tells the world it moved: each way a level
    // collider moves must reach the next step, also after steps in which nothing happened.
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; each gets the
        // zone and its parent and uses the one it needs.
        void (*move)(GameObject& zone, GameObject& holder);
    };
    const Case cases[] = {
        {"its own position",
         [](GameObject& z, GameObject&) {
             z.setPosition({10, 0, 0});
         }},
        {"its local position",
         [](GameObject& z, GameObject&) {
             z.setLocalPosition({10, 0, 0});
         }},
        {"an ancestor's position",
         [](GameObject&, GameObject& h) {
             // The zone sits at the holder's origin, so moving the holder to x = 10 carries the
             // zone onto the player.
             h.setPosition({10, 0, 0});
         }},
        {"an ancestor's scale",
         [](GameObject&, GameObject& h) {
             // Scaling x by 10 stretches the 2-wide box to 20, so it reaches x = 10, where the
             // player stands, although its centre has not moved.
             h.setLocalScale({10, 1, 1});
         }},
        {"its shape through a registered field",
         [](GameObject& z, GameObject&) {
             auto* box = z.getComponent<BoxCollider>();
             std::string err;
             // The write goes through the registered field, not a plain assignment. A box 40 wide
             // reaches x = 20 and so covers the player at 10. A failing ASSERT leaves only this
             // lambda.
             ASSERT_TRUE(box->type().field("size")->set(*box, Value(Vec3{40, 4, 4}), nullptr, err)) << err;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        GameObject& holder = w.e->createObject("Holder");
        GameObject& z = w.zone("Zone", {0, 0, 0}, {2, 2, 2});
        z.setParent(&holder);
        w.mover("Player", {10, 0, 0});
        // Three silent steps first, so the move has to be noticed by a world that has settled. The
        // 2-wide zone ends at x = 1, far from the player at 10.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(w.step(), Lines{});
        c.move(z, holder);
        EXPECT_EQ(w.step(), (Lines{"Zone enter:Player", "Player enter:Zone"}));
    }
}

TEST(PhysicsWorldGather, AMovedColliderIsSeenAndAStillOneIsNotReadAgain) {
    // Top (no body) > Player (kinematic body) > Arm > Fist (the collider), the fist at x = 30 until a
    // case brings it into the zone at the origin. Whatever moves, only the fist is read again, once.
    struct Case {
        const char* what;
        void (*move)(GameObject& top, GameObject& player, GameObject& arm, GameObject& fist,
                     GameObject& other);
    };
    const Case cases[] = {
        {"its own position",
         [](GameObject&, GameObject&, GameObject&, GameObject& f, GameObject&) {
             f.setPosition({0, 0, 0});
         }},
        {"its local position",
         [](GameObject&, GameObject&, GameObject&, GameObject& f, GameObject&) {
             // The arm is at world x = 30, so a local offset of -30 puts the fist at 0.
             f.setLocalPosition({-30, 0, 0});
         }},
        {"its parent's position",
         [](GameObject&, GameObject&, GameObject& a, GameObject&, GameObject&) {
             a.setPosition({0, 0, 0});
         }},
        {"the body's local position",
         [](GameObject&, GameObject& p, GameObject&, GameObject&, GameObject&) {
             // The top is at 15, so a local x of -15 puts the body, and the fist with it, at 0.
             p.setLocalPosition({-15, 0, 0});
         }},
        {"the top's rotation",
         [](GameObject& t, GameObject&, GameObject&, GameObject&, GameObject&) {
             // Half a turn about y flips the body's local offset from +15 to -15, so the fist
             // lands at 15 - 15 = 0.
             t.setLocalRotation(Quat::euler({0, 180, 0}));
         }},
        {"the top's scale",
         [](GameObject& t, GameObject&, GameObject&, GameObject&, GameObject&) {
             // Mirroring x has the same effect on the position as the half turn: 15 + (-1 * 15) =
             // 0.
             t.setLocalScale({-1, 1, 1});
         }},
        {"the body re-parented",
         [](GameObject&, GameObject& p, GameObject&, GameObject&, GameObject& o) { p.setParent(&o, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        w.zone("Zone", {0, 0, 0});
        // A second body collider that never moves. If the world read it again along with the fist,
        // the count below would rise by more than one.
        w.mover("Still", {60, 0, 0});
        GameObject& other = w.e->createObject("Other");
        // Stands at -15 for the re-parenting case: that one passes false to setParent and the
        // body's local x of 15 is kept, so the body ends at -15 + 15 = 0.
        other.setPosition({-15, 0, 0});
        GameObject& top = w.e->createObject("Top");
        top.setPosition({15, 0, 0});
        GameObject& player = w.e->createObject("Player", &top);
        player.setLocalPosition({15, 0, 0});
        player.addComponent<Rigidbody>().isKinematic = true;
        GameObject& arm = w.e->createObject("Arm", &player);
        GameObject& fist = w.e->createObject("Fist", &arm);
        // The fist has no probe, so the zone is the only one to log and each event gives one line.
        fist.addComponent<SphereCollider>().isTrigger = true;
        w.step();
        // Taken after the first step, which has to place the colliders. The checks below compare
        // with this number, so they do not depend on how many reads the placing took.
        const std::uint64_t placed = w.system().posesRead();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(w.step(), Lines{});
        EXPECT_EQ(w.system().posesRead(), placed) << "nothing moved, nothing is read";
        c.move(top, player, arm, fist, other);
        EXPECT_EQ(w.step(), (Lines{"Zone enter:Fist"}));
        EXPECT_EQ(w.system().posesRead(), placed + 1);
        EXPECT_EQ(w.step(), (Lines{"Zone stay:Fist"}));
        // The contact goes on as a stay without another read: a standing pair must not cost a pose
        // read per step.
        EXPECT_EQ(w.system().posesRead(), placed + 1);
    }
}

TEST(PhysicsWorldGather, APoseWrittenBackUnchangedAndADeepChainKeepTheirContacts) {
    // A setter that writes the same pose makes the collider read again but changes nothing; a chain
    // deeper than any kept depth still follows its top.
    World w;
    w.zone("Zone", {0, 0, 0});
    GameObject* o = &w.e->createObject("Body");
    o->addComponent<Rigidbody>().isKinematic = true;
    // Bound to the body object itself, so it still names the top after the loop has walked o down
    // to the last link.
    GameObject& top = *o;
    for (int i = 0; i < 12; ++i) o = &w.e->createObject("Link", o);
    // Events name the object that holds the collider, here the thirteenth in the chain, so it gets
    // a name of its own before the first step.
    o->name = "Tip";
    o->addComponent<CapsuleCollider>();
    EXPECT_EQ(w.step(), (Lines{"Zone enter:Tip"}));
    // Same pose, but still a setter call. The contact has to continue as a stay; treating the
    // write as a new placement would show as an exit or a second enter.
    top.setPosition(top.position());
    EXPECT_EQ(w.step(), (Lines{"Zone stay:Tip"}));
    top.setPosition({40, 0, 0});
    EXPECT_EQ(w.step(), (Lines{"Zone exit:Tip"}));
    top.setPosition({0, 0, 0});
    EXPECT_EQ(w.step(), (Lines{"Zone enter:Tip"}));
}

TEST(PhysicsWorldGather, StandingStepsKeepTheirPairsUntilABodysColliderChangesInAnyWay) {
    // Steps where nothing changed keep the last pairs without looking again; each way a body's
    // collider can change (plain C++ writes included) is seen at the very next step, and undoing it
    // is seen too.
    struct Case {
        const char* what;
        void (*change)(GameObject& player, CapsuleCollider& c, bool undo);
    };
    // Every change must break the contact and every undo restore it. With radius 0.1 the capsule
    // at 2.4 reaches only x = 2.3, short of the zone's edge at 2; with 0.5 it reaches 1.9 and
    // overlaps again.
    const Case cases[] = {
        {"its radius", [](GameObject&, CapsuleCollider& c, bool undo) { c.radius = undo ? 0.5f : 0.1f; }},
        {"its centre",
         [](GameObject&, CapsuleCollider& c, bool undo) {
             // A centre of 3 shifts the capsule to 2.4 + 3 = 5.4 while the object stays where it
             // is.
             c.center = {undo ? 0.f : 3.f, 0, 0};
         }},
        {"its object's layer", [](GameObject& p, CapsuleCollider&, bool undo) { p.layer = undo ? 0 : 3; }},
        {"its object's position",
         [](GameObject& p, CapsuleCollider&, bool undo) {
             p.setPosition({undo ? 2.4f : 9.f, 0, 0});
         }},
        {"its switch", [](GameObject&, CapsuleCollider& c, bool undo) { c.setEnabled(undo); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        // Set up for the layer case: the zone stays on layer 0, so a player moved to layer 3 no
        // longer meets it. The other cases leave the player on layer 0 and are not affected.
        w.system().setLayersCollide(0, 3, false);
        w.zone("Zone", {0, 0, 0});  // reaches x = 2; the capsule (radius 0.5) at 2.4 touches it
        GameObject& player = w.mover("Player", {2.4f, 0, 0});
        auto& capsule = *player.getComponent<CapsuleCollider>();
        EXPECT_EQ(w.step(), (Lines{"Zone enter:Player", "Player enter:Zone"}));
        // Repeated stays bring the world into the state under test, where pairs are carried over
        // because nothing changed.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(w.step(), (Lines{"Zone stay:Player", "Player stay:Zone"}));
        c.change(player, capsule, false);
        const Lines left = w.step();
        // Turning a collider off ends the contact silently, while the other changes end it with an
        // exit on both sides.
        if (std::string(c.what) == "its switch")
            EXPECT_EQ(left, Lines{}) << "switched off: no exit";
        else
            EXPECT_EQ(left, (Lines{"Zone exit:Player", "Player exit:Zone"}));
        EXPECT_EQ(w.step(), Lines{});
        c.change(player, capsule, true);
        EXPECT_EQ(w.step(), (Lines{"Zone enter:Player", "Player enter:Zone"}));
        EXPECT_EQ(w.step(), (Lines{"Zone stay:Player", "Player stay:Zone"}));
    }
}

TEST(PhysicsWorldTriggers, ExitsComeBeforeEntersWithinAStep) {
    World w;
    w.zone("A", {0, 0, 0});
    w.zone("B", {20, 0, 0});
    GameObject& p = w.mover("Player", {0, 0, 0});
    w.step();
    p.setPosition({20, 0, 0});
    const Lines got = w.step();
    // Two exits and two enters, one per side. Indices 0 and 2 are the zones' own lines; the size
    // is asserted first so that indexing stays in range.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "A exit:Player");
    EXPECT_EQ(got[2], "B enter:Player");
}

TEST(PhysicsWorldTriggers, SwitchingOffRaisesNoExitAndSwitchingOnEntersAgain) {
    // Each way of taking one side out of the world: its object, an ancestor, the collider itself.
    struct Case {
        const char* name;
        // off and on must undo each other exactly, since the loop calls them in turn several times
        // on the same player.
        void (*off)(GameObject& player, GameObject& holder);
        void (*on)(GameObject& player, GameObject& holder);
    };
    const Case cases[] = {
        {"object", [](GameObject& p, GameObject&) { p.setActive(false); },
         [](GameObject& p, GameObject&) { p.setActive(true); }},
        {"ancestor", [](GameObject&, GameObject& h) { h.setActive(false); },
         [](GameObject&, GameObject& h) { h.setActive(true); }},
        {"collider", [](GameObject& p, GameObject&) { p.getComponent<Collider>()->setEnabled(false); },
         [](GameObject& p, GameObject&) { p.getComponent<Collider>()->setEnabled(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.zone("Zone", {0, 0, 0});
        GameObject& holder = w.e->createObject("Holder");
        GameObject& p = w.mover("Player", {0, 0, 0});
        p.setParent(&holder);
        w.step();
        c.off(p, holder);
        EXPECT_EQ(w.step(), Lines{}) << "no exit for a collider switched off";
        // Moving away while switched off must not produce a late exit either, and the player is
        // back at the origin before it is switched on again.
        p.setPosition({30, 0, 0});
        EXPECT_EQ(w.step(), Lines{});
        p.setPosition({0, 0, 0});
        c.on(p, holder);
        Lines got = w.step();
        EXPECT_EQ(got.front(), "Zone enter:Player");
        c.off(p, holder);  // off and on again between two steps: a new enter, not a stay
        c.on(p, holder);
        // Read before any step: zone and player are both registered again as soon as on() returns.
        EXPECT_EQ(w.system().colliderCount(), 2u);
        got = w.step();
        EXPECT_EQ(got.front(), "Zone enter:Player");
        c.off(p, holder);
        EXPECT_EQ(w.system().colliderCount(), 1u);  // gone at once, before the next step
    }
}

TEST(PhysicsWorldTriggers, DisabledComponentsAndInactiveObjectsHearNothing) {
    World w;
    GameObject& z = w.zone("Zone", {0, 0, 0});
    z.getComponent<PhysicsProbe>()->setEnabled(false);
    w.mover("Player", {0, 0, 0});
    EXPECT_EQ(w.step(), (Lines{"Player enter:Zone"}));
    // The contact began while this probe was disabled, so it joins with a stay; the missed enter
    // is not delivered later.
    z.getComponent<PhysicsProbe>()->setEnabled(true);
    EXPECT_EQ(w.step(), (Lines{"Zone stay:Player", "Player stay:Zone"}));
}

TEST(PhysicsWorldTriggers, AHandlerSwitchingTheOtherSideOffEndsItsEventsForTheStep) {
    World w;
    GameObject& z = w.zone("Zone", {0, 0, 0});
    GameObject& p = w.mover("Player", {0, 0, 0});
    // The zone hears the enter first and switches the player off from inside the handler, so the
    // player's own enter, next in line, must not arrive.
    z.addComponent<SwitchOffOnEnter>().victim = &p;
    EXPECT_EQ(w.step(), (Lines{"Zone enter:Player"}));
    EXPECT_FALSE(p.activeSelf());
}

// The two zones overlap but neither has a body, and the fist at 0.3 lies inside its own player's
// capsule of radius 0.5. Both overlaps must be ignored.
TEST(PhysicsWorldTriggers, PairsNeedABodyAndOneBodyNeverMeetsItself) {
    World w;
    w.zone("Zone", {0, 0, 0});
    w.zone("Other", {1, 0, 0});  // two colliders without a body: level geometry
    GameObject& p = w.mover("Player", {30, 0, 0});
    GameObject& fist = w.e->createObject("Fist", &p);
    fist.addComponent<SphereCollider>().isTrigger = true;
    fist.addComponent<PhysicsProbe>();
    fist.setLocalPosition({0.3f, 0, 0});
    EXPECT_EQ(w.step(), Lines{});
    // An empty log could also mean events without listeners; the count shows that no pair was
    // formed at all.
    EXPECT_EQ(w.e->system<PhysicsWorld>()->contactCount(), 0u);
}

TEST(PhysicsWorldTriggers, TriggersFreezeWhileTheTimeScaleIsZero) {
    World w;
    w.zone("Zone", {0, 0, 0});
    GameObject& p = w.mover("Player", {10, 0, 0});
    w.step();
    w.e->setTimeScale(0);
    // Moved into the zone while time stands still: the steps stay silent, and the enter arrives
    // with the first step after the scale is back at 1.
    p.setPosition({0, 0, 0});
    EXPECT_EQ(w.step(), Lines{});
    EXPECT_EQ(w.step(), Lines{});
    w.e->setTimeScale(1);
    EXPECT_EQ(w.step(), (Lines{"Zone enter:Player", "Player enter:Zone"}));
}

TEST(PhysicsWorldTriggers, LayersThatDoNotCollideNeverMeet) {
    World w;
    w.zone("Zone", {0, 0, 0}).layer = 3;
    w.mover("Player", {0, 0, 0}).layer = 5;
    w.e->system<PhysicsWorld>()->setLayersCollide(3, 5, false);
    EXPECT_EQ(w.step(), Lines{});
}

TEST(PhysicsWorldTriggers, ALevelCollidersLayerCountsFromTheNextFullLook) {
    // A zone's layer is a plain field: it counts once the world looks at every collider again (here
    // after an object is created), even though nothing about the zone moved.
    World w;
    GameObject& zone = w.zone("Zone", {0, 0, 0});
    w.mover("Player", {0, 0, 0});
    w.system().setLayersCollide(0, 3, false);
    EXPECT_EQ(w.step(), (Lines{"Zone enter:Player", "Player enter:Zone"}));
    zone.layer = 3;
    w.e->createObject("Unrelated");
    EXPECT_EQ(w.step(), (Lines{"Zone exit:Player", "Player exit:Zone"}));
    zone.layer = 0;
    w.e->createObject("Unrelated too");
    EXPECT_EQ(w.step(), (Lines{"Zone enter:Player", "Player enter:Zone"}));
}

TEST(PhysicsWorldCollisions, ReportTheObjectThatOwnsTheMovingBody) {
    World w;
    GameObject& tree = w.e->createObject("Tree");
    tree.addComponent<BoxCollider>().size = {1, 6, 1};
    tree.addComponent<PhysicsProbe>();
    GameObject& player = w.e->createObject("Player");
    player.tag = "Animal";
    player.setPosition({5, 0, 0});
    player.addComponent<Rigidbody>().isKinematic = true;
    GameObject& body = w.e->createObject("Body", &player);
    body.addComponent<CapsuleCollider>();
    body.addComponent<PhysicsProbe>();
    w.step();
    // The tree's box ends at x = 0.5 and the capsule at 0.8 reaches back to 0.3, so they overlap.
    // The collider is on the child Body, yet the tree must be told Player, the owner of the
    // Rigidbody.
    player.setPosition({0.8f, 0, 0});
    EXPECT_EQ(w.step(), (Lines{"Tree hit:Player/Body", "Body hit:Tree/Tree"}));
    EXPECT_EQ(w.step(), Lines{}) << "no collision stay";
    player.setPosition({5, 0, 0});
    EXPECT_EQ(w.step(), (Lines{"Tree unhit:Player", "Body unhit:Tree"}));
}

TEST(PhysicsWorldBodies, NonKinematicBodiesArePushedOutAlongFreeAxes) {
    World w;
    GameObject& wall = w.e->createObject("Wall");
    // The wall ends at x = 1. A sphere of radius 0.5 at 1.2 reaches 0.7 and so sinks in by 0.3;
    // pushed out it rests at 1.5. The spheres stand 3 units apart along z so they touch only the
    // wall.
    wall.addComponent<BoxCollider>().size = {2, 10, 10};
    GameObject& free = w.e->createObject("Free");
    free.setPosition({1.2f, 0, 0});
    free.addComponent<Rigidbody>();
    free.addComponent<SphereCollider>().radius = 0.5f;
    GameObject& frozen = w.e->createObject("Frozen");
    frozen.setPosition({1.2f, 0, 3});
    frozen.addComponent<Rigidbody>().constraints = kFreezePositionX;
    frozen.addComponent<SphereCollider>().radius = 0.5f;
    GameObject& kinematic = w.e->createObject("Kinematic");
    kinematic.setPosition({1.2f, 0, -3});
    kinematic.addComponent<Rigidbody>().isKinematic = true;
    kinematic.addComponent<SphereCollider>().radius = 0.5f;
    w.step();
    EXPECT_NEAR(free.position().x, 1.5f, 1e-4);
    EXPECT_NEAR(frozen.position().x, 1.2f, 1e-6);
    EXPECT_NEAR(kinematic.position().x, 1.2f, 1e-6);
}

TEST(PhysicsWorldBodies, VelocityMovesOnlyFreeAxesOfNonKinematicBodies) {
    World w;
    GameObject& o = w.e->createObject("Body");
    auto& rb = o.addComponent<Rigidbody>();
    rb.velocity = {6, 6, 0};
    rb.constraints = kFreezePositionY;
    w.step();
    EXPECT_NEAR(o.position().x, 0.1f, 1e-5);
    // Exact comparison, because a frozen axis must not be written at all; x gets a tolerance for 6
    // * 1/60.
    EXPECT_EQ(o.position().y, 0.f);
    // The velocity is left at 6, so x staying at 0.1 shows that the kinematic flag alone stops the
    // movement.
    rb.isKinematic = true;
    w.step();
    EXPECT_NEAR(o.position().x, 0.1f, 1e-5);
}

TEST(PhysicsWorldQueries, RaycastFindsTheNearestSolidCollider) {
    World w;
    GameObject& near = w.e->createObject("Near");
    near.setPosition({0, 0, 5});
    near.addComponent<BoxCollider>();
    GameObject& far = w.e->createObject("Far");
    far.setPosition({0, 0, 9});
    far.addComponent<BoxCollider>();
    GameObject& trig = w.e->createObject("Trigger");
    trig.setPosition({0, 0, 2});
    // Nearest to the ray's start, so it would be the hit if triggers counted.
    trig.addComponent<BoxCollider>().isTrigger = true;
    RaycastHit hit;
    // No step has run yet, so the query has to find colliders that were only just added. The near
    // box is 1 deep around z = 5, which puts its face at 4.5.
    ASSERT_TRUE(w.e->system<PhysicsWorld>()->raycast({0, 0, 0}, {0, 0, 1}, 100, hit));
    EXPECT_EQ(&hit.collider->gameObject(), &near);
    EXPECT_NEAR(hit.distance, 4.5f, 1e-4);
    // Takes effect for the next query without a step in between.
    near.setActive(false);
    ASSERT_TRUE(w.e->system<PhysicsWorld>()->raycast({0, 0, 0}, {0, 0, 1}, 100, hit));
    EXPECT_EQ(&hit.collider->gameObject(), &far);
}

TEST(PhysicsWorldShapes, ABadShapeIsReportedAndLeftOut) {
    World w;
    GameObject& bad = w.e->createObject("Bad");
    bad.addComponent<Rigidbody>();
    // Placed at the origin, inside the zone added below, so a usable shape here would produce an
    // enter; silence shows the collider was left out.
    bad.addComponent<SphereCollider>().radius = -1;
    bad.addComponent<PhysicsProbe>();
    w.zone("Zone", {0, 0, 0});
    EXPECT_EQ(w.step(), Lines{});
    bool reported = false;
    // Searches the engine's own log, not the probes' list, and only for the quoted object name, so
    // the wording of the message can change.
    for (auto& line : w.e->services.log.lines())
        if (line.find("\"Bad\"") != std::string::npos) reported = true;
    EXPECT_TRUE(reported);
}

}  // namespace
}  // namespace canopy
