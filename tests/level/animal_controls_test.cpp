// The on-screen controls around the character controller: a control acts only while shown and
// interactable, a hidden held control lets go, and the two joystick components keep their `mover`
// off screen while they are on.
#include <gtest/gtest.h>

#include <memory>

#include "level/fixed_joystick.hpp"
#include "level/joystick_handler.hpp"
#include "platform/animal/touch_control.hpp"
#include "platform/engine.hpp"
#include "platform/store/settings_store.hpp"

namespace canopy {

// Counts the presses and releases a control's bindings deliver.
class ControlCounter : public Component {
  public:
    int presses = 0, releases = 0;
    void Pressed() { ++presses; }
    void Released() { ++releases; }
    static void reflect(TypeBuilder<ControlCounter>& t) {
        t.op("Pressed", &ControlCounter::Pressed).op("Released", &ControlCounter::Released);
    }
};
CANOPY_COMPONENT(ControlCounter)

namespace {

constexpr double kDt = 1.0 / 60.0;

struct Ui {
    SettingsStore store = SettingsStore::inMemory();
    std::unique_ptr<Engine> e;
    Ui() {
        EngineConfig cfg;
        cfg.store = &store;
        cfg.contentDir = CANOPY_CONTENT_DIR;
        e = std::make_unique<Engine>(cfg);
    }
};

Binding bind(Component& c, const char* op) {
    Binding b;
    b.target = c.handle();
    b.op = c.type().op(op);
    b.opName = op;
    return b;
}

TEST(TouchControls, ActOnlyWhileShownAndInteractable) {
    Ui ui;
    GameObject& btn = ui.e->createObject("AttackBtn");
    auto& button = btn.addComponent<Button>();
    auto& ctl = btn.addComponent<TouchControl>();
    ctl.control = "attack";
    auto& counter = btn.addComponent<ControlCounter>();
    ctl.onPress.push_back(bind(counter, "Pressed"));
    ctl.onRelease.push_back(bind(counter, "Released"));
    ui.e->tick(kDt);

    struct Case {
        bool shown, interactable;
        bool acts;
    };
    for (const Case& c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
        btn.setActive(c.shown);
        button.interactable = c.interactable;
        const int before = counter.presses;
        ui.e->input.press("attack");
        bool seen = false;
        // The controller's question is asked during the frame, as the controller's update does.
        ui.e->tick(kDt);
        seen = ctl.held();
        ui.e->input.release("attack");
        ui.e->tick(kDt);
        EXPECT_EQ(counter.presses - before, c.acts ? 1 : 0) << c.shown << c.interactable;
        EXPECT_EQ(seen, c.acts);
    }
    btn.setActive(true);
    button.interactable = true;
    // Hidden while held: it lets go.
    ui.e->input.press("attack");
    ui.e->tick(kDt);
    EXPECT_TRUE(ctl.held());
    const int released = counter.releases;
    btn.setActive(false);
    EXPECT_EQ(counter.releases, released + 1);
    ui.e->input.release("attack");
    // A click is a tap: a press and a release for the next frame.
    btn.setActive(true);
    ui.e->tick(kDt);
    const int presses = counter.presses;
    ctl.Tap();
    ui.e->tick(kDt);
    EXPECT_EQ(counter.presses, presses + 1);
    EXPECT_FALSE(ctl.held());
}

template <class T>
void checkSwap() {
    Ui ui;
    GameObject& mover = ui.e->createObject("Mover");
    GameObject& stick = ui.e->createObject("Stick");
    stick.setActive(false);
    stick.addComponent<T>().mover = &mover;
    EXPECT_TRUE(mover.activeSelf());
    stick.setActive(true);
    EXPECT_FALSE(mover.activeSelf());
    stick.setActive(false);
    EXPECT_TRUE(mover.activeSelf());
    stick.setActive(true);
    stick.getComponent<T>()->setEnabled(false);
    EXPECT_TRUE(mover.activeSelf());
    // Without a mover nothing is shown or hidden.
    GameObject& bare = ui.e->createObject("Bare");
    bare.addComponent<T>();
    bare.setActive(false);
    bare.setActive(true);
}

TEST(JoystickSwaps, FixedJoystickHidesItsMoverWhileOn) { checkSwap<FixedJoystick>(); }
TEST(JoystickSwaps, JoystickHandlerHidesItsMoverWhileOn) { checkSwap<JoystickHandler>(); }

}  // namespace
}  // namespace canopy
