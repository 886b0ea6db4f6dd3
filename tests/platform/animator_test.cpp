// The animator's state machine as the engine steps it: transitions read by each step see every
// write of what they read (bools, ints, the table itself), and a state's clip is the current
// table's.
#include <gtest/gtest.h>

#include <memory>

#include "platform/anim/animator.hpp"
#include "platform/engine.hpp"
#include "platform/store/settings_store.hpp"
#include "support/memory_engine.hpp"

namespace canopy {
namespace {

constexpr double kDt = 1.0 / 60.0;

AnimatorController table(const char* name, float idleLength, std::vector<AnimatorTransition> transitions) {
    AnimatorController c;
    c.name = name;
    c.entry = "Idle";
    c.states = {{"Idle", idleLength, false, "Run"}, {"Run", 100, true, ""}};
    c.transitions = std::move(transitions);
    return c;
}

struct Rig : fixtures::MemoryEngine {
    Animator* a = nullptr;
    Rig() { a = &e->createObject("Body").addComponent<Animator>(); }
    void step(int frames = 1) {
        for (int i = 0; i < frames; ++i) e->tick(kDt);
    }
};

TEST(AnimatorSteps, ATransitionSeesEveryWriteOfWhatItReads) {
    const AnimatorController still = table("Still", 100, {});
    AnimatorTransition go{"Idle", "Run", "", "go", true, "", 0};
    AnimatorTransition back{"Run", "Idle", "", "", true, "n", 2};
    const AnimatorController moving = table("Moving", 100, {go, back});
    Rig r;
    r.a->controller = &still;
    r.a->Play("Idle");
    r.a->SetBool("go", true);
    r.step(2);
    EXPECT_EQ(r.a->state(), "Idle") << "the still table has no way out";

    r.a->controller = &moving;  // the same state and bools, another table
    r.step();
    EXPECT_EQ(r.a->state(), "Run");
    r.step(2);
    EXPECT_EQ(r.a->state(), "Run");

    // Written while switched off (no transition is tried then), seen by the next step.
    r.a->setEnabled(false);
    r.a->SetInteger("n", 2);
    r.a->setEnabled(true);
    r.step();
    EXPECT_EQ(r.a->state(), "Idle");
    r.a->setEnabled(false);
    r.a->SetBool("go", false);
    r.a->setEnabled(true);
    r.step(2);
    EXPECT_EQ(r.a->state(), "Idle");
    r.a->setEnabled(false);
    r.a->SetBool("go", true);
    r.a->setEnabled(true);
    r.step();
    EXPECT_EQ(r.a->state(), "Run");
}

TEST(AnimatorSteps, AClipEndsByTheLengthInTheCurrentTable) {
    const AnimatorController slow = table("Slow", 10, {});
    const AnimatorController quick = table("Quick", 0.1f, {});
    Rig r;
    r.a->controller = &slow;
    r.a->Play("Idle");
    r.step(4);
    EXPECT_EQ(r.a->state(), "Idle");
    r.a->controller = &quick;  // the same state, a shorter clip
    r.step(3);
    EXPECT_EQ(r.a->state(), "Run") << "Idle is 0.1 s long in this table";
    r.a->controller = &slow;
    r.a->Play("Idle");
    r.step(7);
    EXPECT_EQ(r.a->state(), "Idle");
}

}  // namespace
}  // namespace canopy
