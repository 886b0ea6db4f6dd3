#pragma once
// Navigation mesh for the level: built once at scene load from static geometry, queried by creatures
// for paths, snapping and constrained motion.
//
// The mesh is a grid of Recast tiles built in parallel (watershed regions; tiles keep the build
// fast and immune to regions with many holes) and joined into one Detour mesh. Paths are searched
// with an A* that follows Detour's findPath rules exactly but over precomputed adjacency, then
// straightened with Detour's funnel (findStraightPath); snapping, sliding and ray casts are
// Detour's own queries.
//
// Blockers (gates, barricades, ...) are baked into the mesh as ordinary walkable polygons that carry
// a "blocked" flag while the blocker is on. Each blocker's footprint is marked with its own Recast
// area id during the build, so no polygon straddles a blocker boundary; after the build every
// marked polygon is assigned to the blockers whose volume contains it, and switching a blocker only
// rewrites those polygons' flags (dtNavMesh::setPolyFlags). The query filter excludes flagged
// polygons, so toggling never needs a rebuild. Overlapping blockers are handled: a polygon stays
// blocked while any blocker covering it is on.
//
// A NavMesh is not thread-safe: queries reuse internal search state and scratch buffers (which is
// also what keeps them allocation-free). Use one NavMesh per thread or serialise access.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/math.hpp"
#include "platform/nav/nav_cache.hpp"

class dtNavMesh;
class dtNavMeshQuery;
class dtQueryFilter;

namespace canopy {

// Static triangle soup: walkable surfaces and obstacles alike. Walkability is decided by slope, so
// the winding matters: a triangle's front (the side it is walkable from) is the direction of
// cross(b - a, c - a). The helpers below produce correctly wound triangles.
struct NavGeometry {
    std::vector<Vec3> vertices;
    std::vector<int> indices;  // three per triangle

    void addTriangle(Vec3 a, Vec3 b, Vec3 c);
    // Triangles given by their corners, three a triangle, added in order (as addTriangle would).
    void addTriangles(std::span<const Vec3> corners);
    // Quad a-b-c-d (convex, planar), front side is cross(b - a, c - a).
    void addQuad(Vec3 a, Vec3 b, Vec3 c, Vec3 d);
    // Horizontal, upward-facing rectangle centred on `center`, rotated about y by `yawDegrees`.
    void addGround(Vec3 center, float halfSizeX, float halfSizeZ, float yawDegrees = 0);
    // Closed box with outward faces, rotated about y by `yawDegrees` (same convention as
    // Quat::euler({0, yaw, 0})). Its top may become an (unreachable) walkable island.
    void addBox(Vec3 center, Vec3 halfExtents, float yawDegrees = 0);
    size_t triangleCount() const { return indices.size() / 3; }
};

// A blocker volume: the walkable surface inside it is part of the mesh, but closed to queries while
// the blocker is on. The volume bounds agent centres, so enlarge it by the agent radius if the
// agent's body must stay out as well. Ids are the caller's and must be unique.
struct NavArea {
    int id = 0;
    Vec3 center;
    Vec3 halfExtents;
    float yawDegrees = 0;
    bool enabled = true;  // state right after the build
};

struct NavBuildSettings {
    float cellSize = 0.3f;        // m, horizontal voxel size
    float cellHeight = 0.2f;      // m, vertical voxel size
    float agentRadius = 0.5f;     // m
    float agentHeight = 2.0f;     // m
    float agentMaxClimb = 0.5f;   // m, step height
    float agentMaxSlope = 45.0f;  // degrees
    // Square tiles of this size (m) are built in parallel; 0 or a size covering the whole level gives
    // a single tile. Tile borders cut polygons, so very small tiles make searches slower.
    float tileSize = 48.0f;
    int buildThreads = 0;                 // 0: up to 8, as the machine allows
    float maxEdgeLength = 12.0f;          // m, 0 = unlimited; long edges are split for better path costs
    float maxSimplificationError = 1.3f;  // cells
    float minRegionSize = 8.0f;           // cells (side of a square); smaller isolated islands are dropped
    float mergeRegionSize = 20.0f;        // cells (side of a square)
    float detailSampleDistance = 6.0f;    // cells; < 0.9 cells disables height detail sampling
    float detailSampleMaxError = 1.0f;    // cells of cellHeight
    // Query-side: how far a point may be from the mesh to be snapped onto it.
    float snapRadius = 2.0f;  // m, horizontal
    float snapHeight = 2.5f;  // m, above or below
};

// Where a mover's last move on a mesh left it: the point and the polygon under it, with the mesh's
// build serial and blocker version at the time (a record from another mesh or state is not used).
struct NavStanding {
    Vec3 at;
    std::uint64_t poly = 0;  // 0: nothing kept
    std::uint32_t version = 0;
    std::uint32_t serial = 0;
};

class NavMesh {
  public:
    // Returns null and fills *error (when given) with what went wrong and where. With a cache, tiles
    // built before from the same inputs are taken from it, and fresh tiles are stored in it; the
    // result is the same mesh either way.
    // `previous` (with a cache): a mesh an earlier build returned. When it was built from the same
    // inputs (the cache's key) it is returned again instead of a new mesh of the same tiles, as a
    // fresh build leaves it: the blockers switched as given, the settings' snap distances these,
    // nothing kept from its queries. Its version moves on (never back), so followers plan again.
    // Otherwise it is freed before anything is built.
    static std::unique_ptr<NavMesh> build(const NavGeometry& geometry, const std::vector<NavArea>& blockers,
                                          const NavBuildSettings& settings, std::string* error,
                                          NavBakeCache* cache = nullptr,
                                          std::unique_ptr<NavMesh> previous = {});
    ~NavMesh();
    NavMesh(const NavMesh&) = delete;
    NavMesh& operator=(const NavMesh&) = delete;

    // Straight path from `start` to `end`, both snapped onto the open mesh (within snapRadius
    // horizontally and snapHeight vertically). outCorners receives the corners including the snapped
    // start and end. Returns false (outCorners emptied) when an end can't be snapped or the end is not
    // reachable; a partial path counts as no path. Allocation-free once outCorners has the capacity.
    bool findPath(Vec3 start, Vec3 end, std::vector<Vec3>& outCorners) const;

    // Nearest point of the open mesh within `radius` horizontally (and snapHeight vertically).
    bool sampleNearest(Vec3 p, float radius, Vec3& out) const;

    // Moves from `from` towards `to` sliding along the mesh boundary (walls, obstacles, blockers that
    // are on). Returns where the mover ends up, on the mesh surface. If `from` can't be snapped onto
    // the mesh, returns `from` unchanged.
    //
    // `standing`, when given, is the mover's own record of where its last move left it. A move that
    // starts exactly there (nothing else moved the mover) on an unchanged mesh starts from the kept
    // polygon instead of searching for it; every move rewrites the record.
    Vec3 moveAlongSurface(Vec3 from, Vec3 to, NavStanding* standing = nullptr) const;

    // Walks a straight line on the mesh from `from` towards `to`. Returns true when the line is
    // stopped by the mesh boundary before reaching `to`; *hit (when given) gets the stop point.
    // An unsnappable `from` counts as a hit at `from`.
    bool raycast(Vec3 from, Vec3 to, Vec3* hit = nullptr) const;

    // Opens or closes a blocker: rewrites the flags of its polygons, no rebuild. Returns false for an
    // unknown id.
    bool setBlockerEnabled(int id, bool blocks);
    bool isBlockerEnabled(int id) const;
    // Bumped by every effective blocker change, so followers know when to re-plan.
    uint32_t version() const;

    int polygonCount() const;
    int tileCount() const;
    const NavBuildSettings& settings() const;

    // Direct access for tools and benchmarks: the Detour mesh, the filter every wrapper query uses
    // (polygon flags are kept in sync with the blockers), the query object (its search state is
    // shared with this wrapper) and a node pool size large enough for any search on this mesh.
    const dtNavMesh* rawMesh() const;
    const dtQueryFilter& rawFilter() const;
    const dtNavMeshQuery* rawQuery() const;
    int rawMaxNodes() const;

    struct Impl;

  private:
    explicit NavMesh(std::unique_ptr<Impl> impl);
    // An earlier build of the same inputs, as a fresh build would leave it (see build).
    static std::unique_ptr<NavMesh> madeReady(std::unique_ptr<NavMesh> self,
                                              const std::vector<NavArea>& blockers,
                                              const NavBuildSettings& settings);
    std::unique_ptr<Impl> impl_;
};

}  // namespace canopy
