#pragma once
// Animator states shown as simple procedural motion: limb angles for a state name, the time spent
// in it and whether the object is moving. State names are matched by the words they contain (walk,
// run, attack, punch, eat, drink, roar, drum, death/die, idle), case-insensitively.
#include <string>

#include "platform/render/meshes.hpp"

namespace canopy::render {

struct Pose {
    float armL = 0, armR = 0;  // shoulder pitch, radians (negative: forward and up)
    float legL = 0, legR = 0, legBL = 0, legBR = 0;
    float body = 0;     // pitch of the upper body about the hips (positive: bend forward)
    float head = 0;     // head pitch
    float tail = 0;     // tail yaw
    float lying = 0;    // 0 standing .. 1 lying on its side (death)
    float bob = 0;      // vertical offset of the whole model
    std::string label;  // the motion chosen: idle walk run attack eat drink roar death
};

// `speed`: the object's ground speed in units a second (moving objects walk or run even when the
// state names neither).
Pose poseFor(const std::string& state, float stateTime, float speed, float time);

// The local transform that a limb adds for a pose (about the limb's pivot in the given model).
Mat4 limbTransform(const Model& model, Limb limb, const Pose& pose);

}  // namespace canopy::render
