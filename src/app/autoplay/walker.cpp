#include "app/autoplay/walker.hpp"

#include <algorithm>
#include <cmath>

#include "app/autoplay/eye.hpp"

namespace canopy::autoplay {

namespace {

constexpr float kCornerReach = 0.9f;  // a corner this close counts as passed
constexpr float kRunMinStretch = 4.f;
constexpr float kRunMaxAngle = 0.2f;  // radians between facing and the way to go
constexpr double kNoHeadway = 1.5;    // seconds without getting closer before a sidestep
constexpr double kSidestepTime = 0.6;
constexpr float kHeadway = 0.3f;

float angleBetween(Vec3 a, Vec3 b) {
    a = normalize(flat(a));
    b = normalize(flat(b));
    const float c = std::clamp(dot(a, b), -1.f, 1.f);
    return std::acos(c);
}

}  // namespace

void Walker::reset() {
    started_ = false;
    sidesteps_ = 0;
    sidestepUntil_ = 0;
}

Vec3 Walker::stickFor(Vec3 direction, Vec3 cameraForward) {
    Vec3 d = normalize(flat(direction));
    Vec3 f = normalize(flat(cameraForward));
    if (lengthSq(f) < 1e-6f) f = {0, 0, 1};
    const Vec3 right{f.z, 0, -f.x};
    return {dot(d, right), dot(d, f), 0};
}

namespace {

// Where the walker stands on the route: the index of the corner it walks towards next, found from
// the route segment nearest to it (a route drawn a moment ago starts behind it).
std::size_t nextCorner(Vec3 pos, std::span<const Vec3> route) {
    if (route.size() < 2) return 0;
    std::size_t best = 1;
    float bestD = 1e30f;
    for (std::size_t i = 0; i + 1 < route.size(); ++i) {
        const Vec3 a = flat(route[i]), b = flat(route[i + 1]), p = flat(pos);
        const Vec3 ab = b - a;
        const float l2 = lengthSq(ab);
        const float t = l2 > 1e-6f ? std::clamp(dot(p - a, ab) / l2, 0.f, 1.f) : 1.f;
        const float d = length(p - (a + ab * t));
        if (d <= bestD + 0.05f) {  // later segments win ties
            bestD = d;
            best = i + 1;
        }
    }
    return best;
}

}  // namespace

float Walker::remaining(Vec3 pos, std::span<const Vec3> route, std::size_t next, Vec3 goal) {
    std::size_t k = next;
    while (k < route.size() && flatDistance(route[k], pos) <= kCornerReach) ++k;
    float sum = 0;
    Vec3 at = pos;
    for (; k < route.size(); ++k) {
        sum += flatDistance(at, route[k]);
        at = route[k];
    }
    return sum + flatDistance(at, goal);
}

Vec3 Walker::pickCorner(Vec3 pos, std::span<const Vec3> route, std::size_t next, Vec3 goal) {
    for (std::size_t k = next; k < route.size(); ++k)
        if (flatDistance(route[k], pos) > kCornerReach) return route[k];
    return goal;
}

Steering Walker::step(Vec3 pos, Vec3 facing, Vec3 cameraForward, std::span<const Vec3> route, Vec3 goal,
                      float tolerance, bool mayRun, double now) {
    Steering s;
    const float toGoal = flatDistance(pos, goal);
    if (toGoal <= tolerance) {
        s.arrived = true;
        return s;
    }
    // Headway is measured along the route, which may lead away from the goal for a while.
    const std::size_t next = nextCorner(pos, route);
    const float left = remaining(pos, route, next, goal);
    if (!started_ || left < best_ - kHeadway) {
        if (started_ && left < best_ - 2 * kHeadway) sidesteps_ = 0;
        started_ = true;
        best_ = left;
        bestAt_ = now;
    }
    s.move = true;
    if (now < sidestepUntil_) {
        s.axis = stickFor(sidestepDir_, cameraForward);
        return s;
    }
    if (now - bestAt_ > kNoHeadway) {
        // No headway: step aside, alternating sides, then try again.
        ++sidesteps_;
        const Vec3 d = normalize(flat(goal - pos));
        const Vec3 side = (sidesteps_ % 2) ? Vec3{d.z, 0, -d.x} : Vec3{-d.z, 0, d.x};
        sidestepDir_ = normalize(side - d * 0.3f);
        sidestepUntil_ = now + kSidestepTime;
        bestAt_ = now + kSidestepTime;
        s.axis = stickFor(sidestepDir_, cameraForward);
        return s;
    }
    const Vec3 corner = pickCorner(pos, route, next, goal);
    const Vec3 way = flat(corner - pos);
    const float stretch = length(way);
    float mag = 1.f;
    if (toGoal < 1.5f) mag = std::clamp(toGoal / 1.5f, 0.35f, 1.f);
    s.axis = stickFor(way, cameraForward) * mag;
    s.run = mayRun && stretch > kRunMinStretch && toGoal > kRunMinStretch + 1 &&
            angleBetween(facing, way) < kRunMaxAngle;
    return s;
}

}  // namespace canopy::autoplay
