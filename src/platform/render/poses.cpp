/*
 * Turns an animator state name into limb angles, and those angles into matrices for a model's
 * parts. The lowercased name is tested against groups of words in a fixed order and the first
 * match decides the motion; fields it does not set stay zero. The second step rotates each limb
 * about its joint, with head and arms also following the body's bend. Nothing is kept between
 * calls, so equal inputs give equal poses.
 */
#include "platform/render/poses.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace canopy::render {

namespace {

bool has(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

}  // namespace

Pose poseFor(const std::string& state, float stateTime, float speed, float time) {
    std::string s = state;
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    Pose p;
    const float breathe = 0.03f * std::sin(time * 2.f);
    // Must come before the eating test, because "death" contains "eat".
    if (has(s, "death") || has(s, "dead") || has(s, "die")) {
        p.label = "death";
        p.lying = std::clamp(stateTime / 0.8f, 0.f, 1.f);
        p.armL = p.armR = -0.6f * p.lying;
        return p;
    }
    if (has(s, "attack") || has(s, "punch") || has(s, "hit")) {
        p.label = "attack";
        // Two and a half swings a second. Half a sine wave starts and ends at 0, so the arm does
        // not jump when the phase wraps: at 0.2 s the phase is 0.5 and the swing is full.
        float ph = std::fmod(stateTime * 2.5f, 1.f);
        float swing = std::sin(ph * 3.14159265f);
        p.armR = -1.9f * swing;
        p.armL = -0.5f * swing;
        p.body = 0.25f * swing;
        return p;
    }
    if (has(s, "eat") || has(s, "drink")) {
        p.label = has(s, "eat") ? "eat" : "drink";
        float bend = std::clamp(stateTime / 0.5f, 0.f, 1.f);
        p.body = 0.7f * bend;
        p.head = 0.35f * bend + 0.12f * std::sin(time * 8.f);
        p.armR = -0.9f * bend + (p.label == "eat" ? 0.4f * std::sin(time * 6.f) : 0.f);
        return p;
    }
    if (has(s, "roar") || has(s, "howl") || has(s, "drum")) {
        p.label = "roar";
        float beat = std::sin(time * 14.f);
        p.armL = -1.6f + 0.35f * beat;
        p.armR = -1.6f - 0.35f * beat;
        p.body = -0.15f;
        p.head = -0.3f;
        return p;
    }
    // Name or speed is enough: "idle" at speed 5 runs, and "run" at speed 0 still runs on the
    // spot.
    bool run = has(s, "run") || has(s, "sprint") || speed > 4.5f;
    bool walk = run || has(s, "walk") || has(s, "move") || speed > 0.3f;
    if (walk) {
        p.label = run ? "run" : "walk";
        float rate = run ? 11.f : 6.5f;
        float amp = run ? 0.75f : 0.45f;
        float ph = time * rate;
        p.legL = amp * std::sin(ph);
        p.legR = -p.legL;
        // Diagonal legs move together, as in a trot: back left with front right.
        p.legBL = -p.legL;
        p.legBR = p.legL;
        p.armL = -p.legL * 0.8f;
        p.armR = -p.legR * 0.8f;
        // The absolute value lifts the model twice in each leg cycle, once for each step.
        p.bob = std::fabs(std::sin(ph)) * (run ? 0.09f : 0.04f);
        p.body = run ? 0.2f : 0.05f;
        p.tail = 0.3f * std::sin(ph * 0.5f);
        return p;
    }
    p.label = "idle";
    p.body = breathe;
    p.armL = p.armR = breathe;
    p.tail = 0.25f * std::sin(time * 1.3f);
    return p;
}

Mat4 limbTransform(const Model& model, Limb limb, const Pose& pose) {
    // Pivots: where each limb joins the body. Quadrupeds (tiger) have their legs under the body.
    const bool quad = model.name == "tiger";
    // Read from the right: the pivot is moved to the origin, the rotation applied, and the pivot
    // moved back, so the joint itself stays put.
    auto about = [](Vec3 pivot, const Mat4& r) {
        return Mat4::translate(pivot) * r * Mat4::translate(-pivot);
    };
    // The tiger takes a fifth of the bend: 0.7 becomes 0.14.
    Mat4 bodyBend = about({0, quad ? 0.9f : 0.85f, 0}, Mat4::rotateX(quad ? pose.body * 0.2f : pose.body));
    switch (limb) {
        case Limb::None:
            return Mat4::identity();
        case Limb::Body:
            return bodyBend;
        case Limb::Head:
            return bodyBend * about({0, quad ? 1.2f : 1.65f, quad ? 0.9f : 0.15f}, Mat4::rotateX(pose.head));
        case Limb::ArmL:
            return bodyBend * about({-0.6f, 1.5f, 0.1f}, Mat4::rotateX(pose.armL));
        case Limb::ArmR:
            return bodyBend * about({0.6f, 1.5f, 0.1f}, Mat4::rotateX(pose.armR));
        case Limb::LegL:
            // Legs leave out the body bend, so they stay in place while the upper body leans.
            return about({-0.25f, quad ? 0.8f : 0.7f, quad ? 0.6f : 0}, Mat4::rotateX(pose.legL));
        case Limb::LegR:
            return about({0.25f, quad ? 0.8f : 0.7f, quad ? 0.6f : 0}, Mat4::rotateX(pose.legR));
        case Limb::LegBL:
            return about({-0.25f, 0.8f, -0.6f}, Mat4::rotateX(pose.legBL));
        case Limb::LegBR:
            return about({0.25f, 0.8f, -0.6f}, Mat4::rotateX(pose.legBR));
        case Limb::Tail:
            return about({0, 1.0f, -0.9f}, Mat4::rotateY(pose.tail));
    }
    return Mat4::identity();
}

}  // namespace canopy::render
