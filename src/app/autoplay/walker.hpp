#pragma once
// Steering for the autoplay bot: turns "walk there along these corners" into what a thumb does on
// the movement stick and the run button.
//
// The stick is camera-relative (forward is the camera's forward on the ground), so the wanted world
// direction is projected onto the camera's axes every frame. The run button makes the gorilla run
// straight ahead whatever the stick says, so it is held only on straight stretches that the gorilla
// already faces, and let go before corners. A walk that makes no headway for a while sidesteps
// (alternating sides) and then tries again; too many sidesteps in a row mean it is stuck.
#include <cstddef>
#include <span>

#include "platform/math.hpp"

namespace canopy::autoplay {

struct Steering {
    bool move = false;  // finger on the stick
    Vec3 axis;          // stick value: x right, y forward
    bool run = false;   // hold the run button
    bool arrived = false;
};

class Walker {
  public:
    // Forgets the progress record (a new goal).
    void reset();
    // One frame. `route`: corners from about here to the goal (may be empty: straight at the goal).
    Steering step(Vec3 pos, Vec3 facing, Vec3 cameraForward, std::span<const Vec3> route, Vec3 goal,
                  float tolerance, bool mayRun, double now);
    // Steers towards a point without a route and without running (fights, the last metre).
    static Vec3 stickFor(Vec3 direction, Vec3 cameraForward);

    int sidesteps() const { return sidesteps_; }
    bool stuck() const { return sidesteps_ >= 8; }

  private:
    // `next`: the corner the walker walks towards next (nextCorner in walker.cpp).
    static Vec3 pickCorner(Vec3 pos, std::span<const Vec3> route, std::size_t next, Vec3 goal);
    static float remaining(Vec3 pos, std::span<const Vec3> route, std::size_t next, Vec3 goal);

    bool started_ = false;
    double bestAt_ = 0;  // when the best distance to the goal was last improved
    float best_ = 0;     // shortest way left so far
    double sidestepUntil_ = 0;
    int sidesteps_ = 0;
    Vec3 sidestepDir_;
};

}  // namespace canopy::autoplay
