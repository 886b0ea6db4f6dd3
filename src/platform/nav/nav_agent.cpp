/*
 * Keeps a destination and a corner path, and moves a caller-owned position and rotation along it
 * in each step. Planning happens at once if a position is known, otherwise in the next step, which
 * also plans again when the mesh object or its version differs from the one last planned on. The
 * mesh is passed in on each call; the stored pointer serves only for comparison.
 */
#include "platform/nav/nav_agent.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace canopy {

namespace {
constexpr float kDegToRad = 3.14159265358979f / 180.f;
constexpr float kTwoPi = 6.28318530717959f;
// How far the character may be above/below its path when its height is re-read from the mesh.
constexpr float kSurfaceProbe = 0.25f;
}  // namespace

bool NavAgentMotion::setDestination(const NavMesh& mesh, Vec3 destination) {
    // Compared before destination_ is overwritten. The squared tolerance of 1e-8 means 0.1 mm, so
    // setting the same target every frame does not search again.
    const bool changed =
        !hasDestination_ || lengthSq(destination - destination_) > 1e-8f || plannedOn_ != &mesh;
    destination_ = destination;
    hasDestination_ = true;
    if (!changed && hasPath_ && !needsPlan_ && plannedVersion_ == mesh.version()) return true;
    // There is no start point to search from yet, so true here means postponed, not that a path
    // exists.
    if (!positionKnown_) {
        plannedOn_ = &mesh;
        needsPlan_ = true;
        return true;
    }
    return plan(mesh, position_);
}

void NavAgentMotion::warp(Vec3 position) {
    position_ = position;
    positionKnown_ = true;
    if (hasDestination_) needsPlan_ = true;
}

// Forgets path and destination but keeps the known position and the stopped state.
void NavAgentMotion::resetPath() {
    corners_.clear();
    next_ = 0;
    hasPath_ = false;
    hasDestination_ = false;
    needsPlan_ = false;
    remaining_ = 0;
}

bool NavAgentMotion::arrived() const { return hasPath_ && remaining_ <= stoppingDistance + 1e-3f; }

bool NavAgentMotion::plan(const NavMesh& mesh, Vec3 from) {
    plannedOn_ = &mesh;
    // Recorded before the search, so a failed one is not repeated every step but only after the
    // mesh, its version or the destination changes.
    plannedVersion_ = mesh.version();
    needsPlan_ = false;
    if (!mesh.findPath(from, destination_, scratch_)) return false;  // keep following the old path
    std::swap(corners_, scratch_);
    // Corner 0 is the snapped start; walking to it first brings an off-mesh agent onto the mesh and
    // costs nothing otherwise.
    next_ = 0;
    hasPath_ = true;
    remaining_ = pathLengthFrom(from);
    return true;
}

float NavAgentMotion::pathLengthFrom(Vec3 position) const {
    if (next_ >= corners_.size()) return 0;
    float total = distance(position, corners_[next_]);
    for (size_t i = next_ + 1; i < corners_.size(); ++i) total += distance(corners_[i - 1], corners_[i]);
    return total;
}

void NavAgentMotion::step(const NavMesh& mesh, Vec3& position, Quat& rotation, float dt) {
    position_ = position;
    positionKnown_ = true;
    if (hasDestination_ && (needsPlan_ || plannedOn_ != &mesh || plannedVersion_ != mesh.version()))
        plan(mesh, position);
    if (!hasPath_) return;
    remaining_ = pathLengthFrom(position);
    // Written as negated comparisons so that NaN is rejected along with zero and negative values.
    if (stopped_ || !(dt > 0) || !(speed > 0)) return;

    // At speed 3.5 and dt 0.1 the step is 0.35; with 0.5 remaining and a stopping distance of 0.2
    // it shrinks to 0.3. Within the stopping distance it is zero or negative and the loop is
    // skipped.
    float budget = std::min(speed * dt, remaining_ - stoppingDistance);
    Vec3 p = position;
    Vec3 heading;
    while (budget > 0 && next_ < corners_.size()) {
        Vec3 d = corners_[next_] - p;
        float len = length(d);
        if (len > 1e-6f) heading = d;
        // Distance left over at a corner is spent on the next segment, so corners do not slow the
        // agent.
        if (len <= budget) {
            p = corners_[next_++];
            budget -= len;
        } else {
            p += d * (budget / len);
            budget = 0;
        }
    }
    if (lengthSq(heading) == 0) return;
    // Straight segments cut across polygons; take the height from the surface under the new spot.
    Vec3 onMesh;
    if (mesh.sampleNearest(p, kSurfaceProbe, onMesh)) p.y = onMesh.y;
    position = p;
    position_ = p;
    remaining_ = pathLengthFrom(p);

    if (heading.x * heading.x + heading.z * heading.z < 1e-10f) return;
    Vec3 f = rotation.rotate(Vec3::forward());
    float current = std::atan2(f.x, f.z);
    float wanted = std::atan2(heading.x, heading.z);
    // Wraps the difference to the shorter way round: from 170 to -170 degrees is a turn of +20,
    // not -340.
    float turn = std::remainder(wanted - current, kTwoPi);
    float maxTurn = angularSpeed * kDegToRad * dt;
    if (std::fabs(turn) > maxTurn) turn = std::copysign(maxTurn, turn);
    // Rebuilt from yaw alone, which drops any pitch or roll the rotation had.
    rotation = Quat::axisAngle(Vec3::up(), current + turn);
}

}  // namespace canopy
