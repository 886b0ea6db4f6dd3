#pragma once
// The character controller's on-screen movement stick (the "stick" control and the driver's
// two-axis value) with the run button's running flag.
//
//   startRunning()  (run button pressed)  the game's run button held; running = true; footsteps on
//                                          when `soundOn`.
//   stopRunning()   (run button released) running = false; the run button let go; footsteps off
//                                          when `soundOn`.
//   output()        nothing (0, 0) while the game stops input; full forward (0, 1) while running,
//                   whatever the finger does; otherwise the stick's own value.
//   finger down on the stick: footsteps on (when `soundOn`); finger up: the value returns to zero
//   and, unless the run button is held, footsteps off. Drags are ignored while input is stopped.
// The game side of each of these passes through ControllerHooks.
// A drag is any change of the driver's two-axis value (a held finger follows it every frame).
// Switched off (the touch controls hidden), the stick lets go: its value is zero and running stops.
#include "platform/engine.hpp"

namespace canopy {

class MobileJoystick : public Component {
  public:
    bool soundOn = true;  // footstep calls into the sound manager
    bool running = false;

    void startRunning();
    void stopRunning();
    // The two-axis output (x right, y forward; z unused).
    Vec3 output() const;
    Vec3 axis() const { return axis_; }

    // The first enabled stick on an active object, or null.
    static MobileJoystick* current();

    void onEnable() override;
    void onDisable() override;
    void update() override;
    static void reflect(TypeBuilder<MobileJoystick>& t);

  private:
    void fingerDown();
    void fingerUp();
    Vec3 axis_;
    Vec3 lastDriverAxis_;
};

}  // namespace canopy
