#pragma once
// Navigation inside the engine: the level's navigation mesh, built from the scene's static geometry
// when a scene loads, path queries, navigation agents and blocker areas.
//
// What the mesh is built from (scene content):
//   * NavMeshSurface marks a root of static geometry. Every solid collider (not a trigger, no
//     rigid body) on that object or below it that is active when the scene loads becomes geometry:
//     the tops of boxes are walkable ground, their sides are walls. Spheres and capsules count as
//     their bounding boxes; a height field gives its raised triangles as they are. Rotations other
//     than about the vertical axis are not honoured.
//   * NavMeshObstacle is a blocker area (a box in its object's frame, yaw only): the ground inside it
//     stays in the mesh but is closed to paths and agents while the obstacle's component is enabled
//     and its object is active in the hierarchy. Switching the object (or an ancestor) off opens the
//     way at once, without a rebuild. Obstacles must exist when the scene loads (active or not);
//     at most 62 per scene.
// Paths snap both ends onto the open mesh within 2 m horizontally (and 2.5 m vertically).
//
// A scene without any NavMeshSurface has no mesh: path queries fail, agents stand still.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine.hpp"
#include "platform/nav/nav_agent.hpp"
#include "platform/nav/navmesh.hpp"
#include "platform/physics/height_field.hpp"

namespace canopy {

class NavWorld;

class NavMeshSurface : public Component {
  public:
    // Agent size and the build's cell sizes for this scene (the first surface found decides).
    float agentRadius = 0.5f;
    float agentHeight = 2.0f;
    float agentMaxClimb = 0.5f;
    float agentMaxSlope = 45.f;
    float cellSize = 0.3f;
    float cellHeight = 0.2f;
    static void reflect(TypeBuilder<NavMeshSurface>& t);
};

class NavMeshObstacle : public Component {
  public:
    Vec3 center;              // in the object's frame
    Vec3 size = Vec3::one();  // full edge lengths, scaled by the object's scale

    bool blocking() const;  // closed right now
    void onEnable() override;
    void onDisable() override;
    static void reflect(TypeBuilder<NavMeshObstacle>& t);

  private:
    friend class NavWorld;
    int areaId_ = 0;            // 0: not part of the current mesh
    uint32_t buildSerial_ = 0;  // the mesh build the id belongs to
};

// A path between two points, as corners from the snapped start to the snapped end. Reuse one object
// for repeated queries: once its storage has grown, a query allocates nothing.
struct NavMeshPath {
    std::vector<Vec3> corners;
    void clear() { corners.clear(); }
};

// Moves its object along mesh paths: follows the corners at `speed`, turns towards the direction of
// travel at `angularSpeed` (degrees/s) and stops `stoppingDistance` short of the end. Steps with
// scaled time, so it freezes while the time scale is 0. A new destination or a blocker change plans
// again; a plan that finds no path keeps the previous path.
class NavMeshAgent : public Component {
  public:
    float speed = 3.5f;
    float angularSpeed = 120.f;
    float stoppingDistance = 0.f;

    bool SetDestination(Vec3 target);  // false when it planned at once and found no path
    Vec3 destination() const { return motion_.destination(); }
    void setDestinationProp(Vec3 target) { SetDestination(target); }
    bool isStopped() const { return motion_.isStopped(); }
    void setStopped(bool on);
    void Stop() { setStopped(true); }
    void Resume() { setStopped(false); }
    void ResetPath() { motion_.resetPath(); }
    void Warp(Vec3 position);
    bool hasPath() const { return motion_.hasPath(); }
    // Path length still to walk: 0 without a destination, a very large number (infinity) while a
    // destination has no path.
    float remainingDistance() const;
    bool arrived() const { return motion_.arrived(); }
    const std::vector<Vec3>& pathCorners() const { return motion_.corners(); }

    void update() override;
    static void reflect(TypeBuilder<NavMeshAgent>& t);

  private:
    NavAgentMotion motion_;
    bool hasDestination_ = false;
    bool pending_ = false;  // a destination set while there was no mesh
    Vec3 pendingTarget_;
};

class NavWorld : public EngineSystem {
  public:
    NavWorld();
    ~NavWorld() override;

    void sceneLoaded(int sceneId) override;

    // Builds the mesh now from the loaded scenes (tests and tools; a scene load does this itself).
    bool rebuild();
    const NavMesh* mesh() const { return mesh_.get(); }
    NavMesh* mesh() { return mesh_.get(); }
    // Milliseconds the last build took, and what went wrong with it (empty when it worked).
    double lastBuildMilliseconds() const { return buildMs_; }
    const std::string& lastBuildError() const { return buildError_; }
    uint32_t buildSerial() const { return serial_; }

    // Path from `from` to `to` with both ends snapped onto the open mesh; when both ends snap to the
    // same spot the path is that one corner. Leaves `path` empty and returns false when an end cannot
    // be snapped or the end is not reachable.
    bool CalculatePath(Vec3 from, Vec3 to, NavMeshPath& path) const;
    // Moves on whenever the answer of a path query may change: a new build, a blocker switched. The
    // same two points asked again while it stands get the same path.
    std::uint64_t pathState() const {
        return (std::uint64_t{serial_} << 32) | (mesh_ ? mesh_->version() : 0);
    }
    // Nearest point of the open mesh within `radius` horizontally.
    bool SamplePosition(Vec3 p, float radius, Vec3& out) const;
    // Where a mover going from `from` towards `to` ends up, sliding along walls and closed blockers.
    // Without a mesh, or when `from` is off the mesh, returns `to` (the mover is not held).
    // `standing`: the mover's record of its last move (see NavMesh::moveAlongSurface).
    // Both this and SamplePosition put a point over a height field's raised ground on its surface
    // (and so do agents): the mesh follows such ground only to within about a voxel (cellHeight),
    // feet would float.
    Vec3 moveAlongSurface(Vec3 from, Vec3 to, NavStanding* standing = nullptr) const;

    // Puts a point over a height field's raised ground on its surface (elsewhere leaves it).
    void putOnGround(Vec3& p) const;

    // A height field the mesh was built from, as it stood then, and the triangles it gave the
    // mesh's geometry (three corners each, in the order they were added). The next build takes
    // them again for a field equal in every bit (layout, floor, water, heights) at the same offset.
    struct Ground {
        physics::HeightField field;
        Vec3 offset;
        std::vector<Vec3> triangles;
    };

    // The navigation of the current engine, or null when none is installed.
    static NavWorld* current();

  private:
    friend class NavMeshObstacle;
    void setBlocker(NavMeshObstacle& o, bool blocks);

    std::unique_ptr<NavMesh> mesh_;
    std::unique_ptr<NavMesh> spareMesh_;  // the mesh of an earlier build, while there is none
    std::vector<Ground> grounds_;
    // Grounds of earlier builds that this one did not meet, newest last, kept for the next builds.
    static constexpr std::size_t kSpareGrounds = 4;
    std::vector<Ground> spareGrounds_;
    std::unique_ptr<NavBakeCache> cache_;  // tiles of earlier builds (scenes load many times a run)
    double buildMs_ = 0;
    std::string buildError_;
    uint32_t serial_ = 0;
    // The last build's geometry size: the next build reserves it (most loads are of the same level).
    std::size_t lastVertices_ = 0, lastIndices_ = 0;
};

}  // namespace canopy
