#pragma once
// Character motion along NavMesh paths, independent of any scene or component system.
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/math.hpp"
#include "platform/nav/navmesh.hpp"

namespace canopy {

// Moves a character along a NavMesh path: follows the straight-path corners at `speed`, turns
// (yaw only) towards the direction of travel at `angularSpeed`, and stops `stoppingDistance` short
// of the end. Re-plans when the destination changes or the mesh's blockers change; when a re-plan
// finds no path the previous path is kept.
class NavAgentMotion {
  public:
    float speed = 3.5f;             // m/s
    float angularSpeed = 360.0f;    // degrees/s
    float stoppingDistance = 0.0f;  // m

    // Plans at once when the agent's position is known (after warp() or a step()), otherwise on
    // the next step(). Returns false when it planned and found no path.
    bool setDestination(const NavMesh& mesh, Vec3 destination);
    // Tells the agent where it is without moving it (e.g. after a teleport); drops the current path
    // progress and re-plans on the next step.
    void warp(Vec3 position);
    void stop() { stopped_ = true; }
    void resume() { stopped_ = false; }
    void resetPath();

    bool isStopped() const { return stopped_; }
    bool hasPath() const { return hasPath_; }
    Vec3 destination() const { return destination_; }
    // Path length still to walk; infinity while there is no path.
    float remainingDistance() const { return hasPath_ ? remaining_ : std::numeric_limits<float>::infinity(); }
    // Has a path and is within stoppingDistance of its end.
    bool arrived() const;
    const std::vector<Vec3>& corners() const { return corners_; }

    void step(const NavMesh& mesh, Vec3& position, Quat& rotation, float dt);

  private:
    bool plan(const NavMesh& mesh, Vec3 from);
    float pathLengthFrom(Vec3 position) const;

    std::vector<Vec3> corners_;
    std::vector<Vec3> scratch_;
    size_t next_ = 0;  // index of the corner being walked to
    Vec3 destination_;
    Vec3 position_;
    float remaining_ = 0;
    const NavMesh* plannedOn_ = nullptr;
    uint32_t plannedVersion_ = 0;
    bool hasDestination_ = false;
    bool needsPlan_ = false;
    bool positionKnown_ = false;
    bool hasPath_ = false;
    bool stopped_ = false;
};

}  // namespace canopy
