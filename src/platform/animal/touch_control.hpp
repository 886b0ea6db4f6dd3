#pragma once
// An on-screen control of the player (run, attack, drumming, action, pick, drop): it turns the
// driver's input of its name (Engine::input: pressed, held, released) into its own press and release
// bindings, and tells the character controller whether the control acted this frame.
//
// A control acts only while it is enabled, its object is active in the hierarchy and its Button (if
// any) is interactable: a hidden button does nothing. A control that is hidden while held lets go
// (its release bindings run). A Button on the same object may bind its click to Tap(), a press and
// release in one, so a scripted or mouse click works like a touch.
#include <string>
#include <vector>

#include "platform/engine.hpp"

namespace canopy {

class TouchControl : public Component {
  public:
    std::string control;  // the input name: "run", "attack", "drumming", "action", "pick", "drop"
    std::vector<Binding> onPress;
    std::vector<Binding> onRelease;

    bool held() const { return held_; }
    bool available() const;  // acts now: enabled, active, interactable
    void Tap();              // press and release, seen by the next frame

    // Did an available control of this name go down this frame? Is one held?
    static bool pressedNow(InputName name);
    static bool heldNow(InputName name);
    InputName controlName() { return controlName_.of(control); }

    void update() override;
    void onEnable() override;
    void onDisable() override;
    static void reflect(TypeBuilder<TouchControl>& t);

  private:
    InputNameCache controlName_;
    bool held_ = false;
    uint64_t pressedFrame_ = 0;  // frame in which it last went down (0: never)
};

}  // namespace canopy
