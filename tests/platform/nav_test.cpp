/*
 * Checks navigation mesh building, queries and agent movement on small scenes made in code: flat
 * ground, boxes, a wall with a doorway and a bumpy hill. Most scenes go through buildOrFail into a
 * NavMesh, which is then asked for paths, snapped points, surface moves and rays. The answers are
 * held against plain geometry (insideDepth) or against raw Detour calls on the same mesh
 * (detourPath, detourMove). Blockers are switched on the finished mesh, so a query's expected
 * answer depends on the switches made before it in that test. The agent tests advance
 * NavAgentMotion by a thirtieth of a second per step and watch position, remaining distance and
 * arrival.
 */
#include <DetourNavMeshQuery.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/nav/nav_agent.hpp"
#include "platform/nav/navmesh.hpp"

namespace canopy {
namespace {

constexpr float kPi = 3.14159265358979f;

// An upright box given by its centre, its half extents and a turn about the vertical axis in
// degrees. groundWith passes the same numbers to addBox, so insideDepth measures against the very
// obstacle the mesh was built from.
struct Box {
    Vec3 center, half;
    float yaw;
};

// Horizontal distance by which `p` is inside the box footprint (negative: outside).
float insideDepth(const Box& b, Vec3 p) {
    // Turning the offset back by the yaw brings the point into the box's own axes, where the
    // footprint is a plain rectangle. The height plays no part in the result.
    Vec3 l = Quat::axisAngle(Vec3::up(), -b.yaw * kPi / 180.f).rotate(p - b.center);
    // The smaller of the two margins decides. With half extents 3 and 4 and no yaw, a point 5 m
    // along x gives min(3 - 5, 4 - 0) = -2, so it is 2 m outside. Diagonally off a corner this is
    // the larger of the two overshoots, not the straight distance to the corner.
    return std::min(b.half.x - std::fabs(l.x), b.half.z - std::fabs(l.z));
}

// Every mesh-level behaviour is checked on one tile and on tiles small enough that their borders
// cut through the obstacles, doorways and blockers of the scenes below.
struct Layout {
    const char* name;
    // Zero builds the mesh as a single tile; a positive value is the tile's side in metres.
    float tileSize;
};
constexpr Layout kLayouts[] = {{"single tile", 0}, {"7 m tiles", 7}};

NavBuildSettings withTiles(const Layout& layout) {
    NavBuildSettings s;
    s.tileSize = layout.tileSize;
    return s;
}

// Adds a test failure with the build's own error text when no mesh comes back, but still returns
// the null pointer. An EXPECT does not end the test, so callers assert on the result before using
// it.
std::unique_ptr<NavMesh> buildOrFail(const NavGeometry& g, const std::vector<NavArea>& blockers = {},
                                     const NavBuildSettings& s = {}) {
    std::string error;
    auto mesh = NavMesh::build(g, blockers, s, &error);
    EXPECT_NE(mesh, nullptr) << error;
    return mesh;
}

NavGeometry groundWith(const std::vector<Box>& boxes, float halfSize = 20) {
    NavGeometry g;
    g.addGround({0, 0, 0}, halfSize, halfSize);
    for (const Box& b : boxes) g.addBox(b.center, b.half, b.yaw);
    return g;
}

// A wall along x = 0 splitting the ground in two, with a 3 m doorway at |z| < 1.5.
NavGeometry wallWithDoor() {
    // Each wall piece is centred 11.75 m out with a half length of 10.25 m, so it spans |z| from
    // 1.5 to 22. That is 2 m past the ground's edge at 20, which leaves the doorway as the sole
    // way between the halves.
    NavGeometry g;
    g.addGround({0, 0, 0}, 20, 20);
    g.addBox({0, 1.5f, -11.75f}, {0.5f, 1.5f, 10.25f});
    g.addBox({0, 1.5f, 11.75f}, {0.5f, 1.5f, 10.25f});
    return g;
}
constexpr Vec3 kWest{-10, 0, 0};
constexpr Vec3 kEast{10, 0, 0};

// Sums the legs between neighbouring corners; an empty list or a single corner gives 0.
float pathLength(const std::vector<Vec3>& c) {
    float l = 0;
    for (size_t i = 1; i < c.size(); ++i) l += distance(c[i - 1], c[i]);
    return l;
}

TEST(NavMeshGeometry, HelpersWindFacesOutward) {
    NavGeometry g;
    g.addGround({1, 0, 2}, 5, 3, 20);
    const Vec3 boxCenter{3, 1, -2};
    g.addBox(boxCenter, {1, 2, 3}, 37);
    // Two triangles for the ground and twelve for the box's six faces. The loop below tells them
    // apart by index alone, so the ground has to be added first.
    ASSERT_EQ(g.triangleCount(), 2u + 12u);
    for (size_t t = 0; t < g.triangleCount(); ++t) {
        Vec3 a = g.vertices[g.indices[t * 3]], b = g.vertices[g.indices[t * 3 + 1]],
             c = g.vertices[g.indices[t * 3 + 2]];
        // The cross product of two edges points to the side from which the corners run
        // counter-clockwise, so its direction shows the winding.
        Vec3 n = cross(b - a, c - a);
        if (t < 2) {
            EXPECT_GT(normalize(n).y, 0.999f) << "ground triangle " << t;
        } else {
            // For a convex box, the line from its centre to a face triangle's centroid points
            // outward. A positive dot product with the normal therefore means the face is wound
            // outward, whatever the yaw.
            Vec3 out = (a + b + c) / 3.f - boxCenter;
            EXPECT_GT(dot(n, out), 0) << "box triangle " << t << " faces inward";
        }
    }
}

TEST(NavMeshBuild, RejectsBadInputWithReason) {
    NavGeometry ground;
    ground.addGround({0, 0, 0}, 10, 10);
    NavGeometry badIndex = ground;
    // Each broken geometry is a copy of the good ground with one thing spoiled, so the error can
    // have one cause. Here the fifth index points far past the last vertex.
    badIndex.indices[4] = 99;
    NavGeometry ragged = ground;
    // Two triangles use six indices; a seventh leaves an incomplete triangle.
    ragged.indices.push_back(0);
    NavGeometry nanVertex = ground;
    nanVertex.vertices[2].y = std::numeric_limits<float>::quiet_NaN();
    NavGeometry wallOnly;  // rises 10 m over 1 m: far too steep
    wallOnly.addQuad({0, 0, 0}, {0, 10, 1}, {10, 10, 1}, {10, 0, 0});
    NavBuildSettings zeroCell;
    zeroCell.cellSize = 0;
    NavBuildSettings steep;
    steep.agentMaxSlope = 95;
    NavGeometry huge;
    huge.addGround({0, 0, 0}, 5000, 5000);
    const std::vector<NavArea> dupIds = {{3, {0, 0, 0}, {1, 1, 1}}, {3, {5, 0, 5}, {1, 1, 1}}};
    // A half height of 0 gives the volume no thickness, and the error has to name the blocker by
    // its id, 4.
    const std::vector<NavArea> flatBlocker = {{4, {0, 0, 0}, {1, 0, 1}}};

    struct Case {
        const char* name;
        // A reference, so that the scenes are not copied into the table. The empty geometry is a
        // temporary, but binding it inside the braces of the array keeps it alive as long as the
        // array itself.
        const NavGeometry& geometry;
        std::vector<NavArea> blockers;
        NavBuildSettings settings;
        // A part of the error text that points to the cause; the rest of the wording is left open.
        const char* mention;
    };
    const Case cases[] = {
        {"empty", NavGeometry{}, {}, {}, "no triangles"},
        {"index out of range", badIndex, {}, {}, "index 4"},
        {"ragged indices", ragged, {}, {}, "multiple of 3"},
        {"NaN vertex", nanVertex, {}, {}, "vertex 2"},
        {"nothing walkable", wallOnly, {}, {}, "no walkable"},
        {"zero cell size", ground, {}, zeroCell, "cellSize"},
        {"slope out of range", ground, {}, steep, "agentMaxSlope"},
        {"grid too large", huge, {}, {}, "raise cellSize"},
        {"duplicate blocker id", ground, dupIds, {}, "repeats the id"},
        {"degenerate blocker", ground, flatBlocker, {}, "id 4"},
    };
    // With a cache the checks of the geometry come after the look-up (a cached build skips them):
    // the same error either way.
    NavBakeCache cache;
    for (const Case& c : cases) {
        std::string error, cached;
        EXPECT_EQ(NavMesh::build(c.geometry, c.blockers, c.settings, &error), nullptr) << c.name;
        EXPECT_NE(error.find(c.mention), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(NavMesh::build(c.geometry, c.blockers, c.settings, &cached, &cache), nullptr) << c.name;
        // The whole message is compared here, not just the part in `mention`, so both routes must
        // word the error identically.
        EXPECT_EQ(cached, error) << c.name;
    }
}

TEST(NavMeshPath, GoesAroundObstacleBox) {
    // At yaw 90 the third box's 8 m half length lies along x. It fills x from -8 to 8, leaving 2 m
    // to the start and to the goal, and the path has to run along its full length.
    const Box boxes[] = {
        {{0, 1, 0}, {3, 1, 4}, 0},
        {{0, 1, 0}, {3, 1, 4}, 30},
        {{0, 2, 0}, {1, 2, 8}, 90},  // long wall across the straight line
    };
    for (const Layout& layout : kLayouts)
        for (const Box& box : boxes) {
            SCOPED_TRACE(std::string(layout.name) + ", box yaw " + std::to_string(box.yaw));
            auto mesh = buildOrFail(groundWith({box}), {}, withTiles(layout));
            if (layout.tileSize > 0) {
                EXPECT_GT(mesh->tileCount(), 1);
            }
            ASSERT_TRUE(mesh);
            std::vector<Vec3> corners;
            ASSERT_TRUE(mesh->findPath(kWest, kEast, corners));
            // A straight path has just its two ends, so a third corner shows that the path bends.
            ASSERT_GT(corners.size(), 2u);
            EXPECT_LT(distance(corners.front(), kWest), 0.05f);
            EXPECT_LT(distance(corners.back(), kEast), 0.05f);
            // The straight line is 20 m long, so the way round must measure more than 20.5 m.
            EXPECT_GT(pathLength(corners), distance(kWest, kEast) + 0.5f);
            // Negative depth means outside, so each corner must clear the box by more than 0.3 m
            // along at least one of its axes. A path hugging the box itself would give about 0 and
            // fail.
            for (Vec3 c : corners) EXPECT_LT(insideDepth(box, c), -0.3f) << "corner inside the box";
            // Every segment stays clear of the box, not just the corners.
            for (size_t i = 1; i < corners.size(); ++i)
                for (float t = 0; t <= 1; t += 0.02f)
                    ASSERT_LT(insideDepth(box, lerp(corners[i - 1], corners[i], t)), 0) << "segment " << i;

            // Same query again: same result, output storage reused.
            const Vec3* storage = corners.data();
            // The copy is needed because the next call overwrites `corners`. The pointer taken
            // before it then shows whether the vector had to allocate again.
            std::vector<Vec3> first = corners;
            ASSERT_TRUE(mesh->findPath(kWest, kEast, corners));
            EXPECT_EQ(corners.data(), storage);
            EXPECT_EQ(corners, first);

            // The box top is a walkable island nobody can climb onto: no path, output cleared.
            EXPECT_FALSE(mesh->findPath(kWest, box.center + Vec3{0, box.half.y, 0}, corners));
            EXPECT_TRUE(corners.empty());
        }
}

// Raw Detour: snap both ends, findPath, findStraightPath. Empty when Detour finds no full path.
std::vector<Vec3> detourPath(const NavMesh& mesh, dtNavMeshQuery& q, Vec3 a, Vec3 b) {
    // Detour takes half extents per axis and searches a box, where NavMesh snaps within a disc.
    // The caller passes points already sampled on the mesh, so the difference does not show.
    const float extents[3] = {mesh.settings().snapRadius, mesh.settings().snapHeight,
                              mesh.settings().snapRadius};
    const float pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
    float sa[3], sb[3];
    dtPolyRef ra = 0, rb = 0;
    q.findNearestPoly(pa, extents, &mesh.rawFilter(), &ra, sa);
    q.findNearestPoly(pb, extents, &mesh.rawFilter(), &rb, sb);
    // A path found by the search cannot hold more polygons than the query has nodes, so this
    // buffer is long enough for any result.
    std::vector<dtPolyRef> polys(static_cast<size_t>(mesh.rawMaxNodes()));
    int n = 0;
    dtStatus st =
        q.findPath(ra, rb, sa, sb, &mesh.rawFilter(), polys.data(), &n, static_cast<int>(polys.size()));
    // Detour also reports success when the goal cannot be reached, with a path to the closest
    // polygon it found and the partial flag set. That has to count as no path here, as do ends
    // that snapped to nothing (reference 0).
    if (!ra || !rb || dtStatusFailed(st) || dtStatusDetail(st, DT_PARTIAL_RESULT)) return {};
    // Three floats per corner, with room for the two ends besides one corner for each polygon.
    std::vector<float> straight((polys.size() + 2) * 3);
    int corners = 0;
    q.findStraightPath(sa, sb, polys.data(), n, straight.data(), nullptr, nullptr, &corners,
                       static_cast<int>(straight.size() / 3));
    std::vector<Vec3> out;
    for (int i = 0; i < corners; ++i)
        out.push_back({straight[i * 3], straight[i * 3 + 1], straight[i * 3 + 2]});
    // When both ends fall on the same spot Detour gives one corner. Doubling it keeps a start and
    // an end in the result, so its size can be compared with that of findPath.
    if (corners == 1) out.push_back(out.front());
    return out;
}

TEST(NavMeshPath, MatchesDetourFindPathOnALevel) {
    // findPath runs its own search over a copy of the polygon graph; it must give Detour's answers,
    // also across tile borders and with blockers switched.
    uint32_t seed = 99;
    // A small generator with a fixed seed, so the numbers drawn are the same on each run. The seed
    // wraps at 32 bits; its top 24 bits, divided by 2^24, give a fraction from 0 up to but not
    // including 1. From seed 99 the first step gives 1178692198, whose top bits are 4604266, a
    // fraction of about 0.274. So rnd(0.3, 3) starts at about 1.04.
    auto rnd = [&](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.f;
    };
    NavGeometry g;
    g.addGround({0, 0, 0}, 40, 40);
    for (int i = 0; i < 60; ++i) {
        // The half height is used as the centre's height in the next line, which stands the box on
        // the ground.
        Vec3 h{rnd(0.3f, 3), rnd(0.5f, 2), rnd(0.3f, 3)};
        g.addBox({rnd(-38, 38), h.y, rnd(-38, 38)}, h, rnd(0, 180));
    }
    std::vector<NavArea> blockers;
    for (int i = 0; i < 6; ++i)
        blockers.push_back({i, {rnd(-30, 30), 0, rnd(-30, 30)}, {3, 1, 1.5f}, rnd(0, 180)});
    for (float tileSize : {0.f, 7.f, 20.f}) {
        SCOPED_TRACE("tileSize " + std::to_string(tileSize));
        NavBuildSettings settings;
        settings.tileSize = tileSize;
        auto mesh = buildOrFail(g, blockers, settings);
        ASSERT_TRUE(mesh);
        dtNavMeshQuery* q = dtAllocNavMeshQuery();
        // The reference query gets the same node limit as the mesh reports. With a smaller pool
        // Detour could run out of nodes and return a partial path where a full one exists.
        ASSERT_TRUE(dtStatusSucceed(q->init(mesh->rawMesh(), mesh->rawMaxNodes())));
        int found = 0;
        std::vector<Vec3> corners;
        for (int i = 0; i < 400; ++i) {
            // Half way through, blockers 0, 2 and 4 are switched off on the live mesh. Both
            // searches must follow: Detour through the shared raw mesh and filter, findPath
            // through its own copy of the graph.
            if (i == 200)
                for (int b = 0; b < 6; b += 2) mesh->setBlockerEnabled(b, false);
            Vec3 a, b;
            // Points that land in a box or on closed floor have no mesh within 0.1 m and are
            // skipped. The second point is drawn only if the first one succeeded, so skipped pairs
            // use up fewer random numbers.
            if (!mesh->sampleNearest({rnd(-38, 38), 0, rnd(-38, 38)}, 0.1f, a) ||
                !mesh->sampleNearest({rnd(-38, 38), 0, rnd(-38, 38)}, 0.1f, b))
                continue;
            std::vector<Vec3> expected = detourPath(*mesh, *q, a, b);
            bool ok = mesh->findPath(a, b, corners);
            // The two must agree on failure as well: a path where Detour finds none is as wrong as
            // a missing one.
            ASSERT_EQ(ok, !expected.empty()) << "pair " << i;
            if (!ok) continue;
            ++found;
            ASSERT_EQ(corners.size(), expected.size()) << "pair " << i;
            for (size_t c = 0; c < corners.size(); ++c) ASSERT_LT(distance(corners[c], expected[c]), 1e-4f);
        }
        // Without this the test could pass with nearly every pair skipped or unreachable.
        EXPECT_GT(found, 100);
        // The query came from Detour's allocator, so it goes back through Detour's own free
        // function and not through delete.
        dtFreeNavMeshQuery(q);
    }
}

TEST(NavMeshBlocker, TogglingClosesAndOpensTheWayWithoutRebuild) {
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        // Blocker 7 reaches 2 m to either side of the doorway's middle, more than the 1.5 m to the
        // walls, so no strip of floor stays open beside it. Blocker 9 stands on open ground away
        // from the door.
        auto mesh = buildOrFail(wallWithDoor(), {{7, {0, 0, 0}, {1.5f, 1, 2}}, {9, {10, 0, 10}, {2, 1, 2}}},
                                withTiles(layout));
        ASSERT_TRUE(mesh);
        std::vector<Vec3> corners;
        EXPECT_TRUE(mesh->isBlockerEnabled(7));
        EXPECT_FALSE(mesh->findPath(kWest, kEast, corners)) << "door blocker on";
        EXPECT_TRUE(mesh->findPath(kWest, {-3, 0, 5}, corners)) << "same side stays reachable";

        const uint32_t v0 = mesh->version();
        ASSERT_TRUE(mesh->setBlockerEnabled(7, false));
        // The version has to rise with a switch, as that is how a holder of an older path can tell
        // that it may be out of date.
        EXPECT_GT(mesh->version(), v0);
        ASSERT_TRUE(mesh->findPath(kWest, kEast, corners)) << "door blocker off";
        for (size_t i = 1; i < corners.size(); ++i)  // through the doorway, not around the wall
            if ((corners[i - 1].x < 0) != (corners[i].x < 0)) {
                // The fraction of the segment at which it meets the plane x = 0. From x = -2 to x
                // = 6 it is 2 / 8 = 0.25, and the point at that fraction must lie between the two
                // wall ends.
                float t = -corners[i - 1].x / (corners[i].x - corners[i - 1].x);
                EXPECT_LT(std::fabs(lerp(corners[i - 1], corners[i], t).z), 1.5f);
            }

        // An unrelated blocker does not touch the door.
        EXPECT_TRUE(mesh->setBlockerEnabled(9, false));
        EXPECT_TRUE(mesh->findPath(kWest, kEast, corners));
        EXPECT_TRUE(mesh->setBlockerEnabled(7, true));
        EXPECT_FALSE(mesh->findPath(kWest, kEast, corners));
        EXPECT_TRUE(mesh->setBlockerEnabled(9, true));
        EXPECT_FALSE(mesh->findPath(kWest, kEast, corners));

        // An id that no blocker has is refused, and asking for its state answers false, the same
        // as for a blocker that is off.
        EXPECT_FALSE(mesh->setBlockerEnabled(12345, false));
        EXPECT_FALSE(mesh->isBlockerEnabled(12345));
    }
}

TEST(NavMeshBlocker, OverlappingBlockersKeepTheWayClosedWhileAnyIsOn) {
    // Both cover the whole doorway; their overlap is marked with only one of their area ids.
    std::vector<NavArea> blockers = {{1, {0, 0, -0.25f}, {1.5f, 1, 2}, 0},
                                     {2, {0, 0, 0.5f}, {1.5f, 1, 2}, 15}};
    // The mesh is built with one blocker on and one off, so the floor they share starts from a
    // mixed state.
    blockers[1].enabled = false;
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        auto mesh = buildOrFail(wallWithDoor(), blockers, withTiles(layout));
        ASSERT_TRUE(mesh);
        struct Case {
            bool first, second, open;
        };
        // The rows run in order on one mesh, so each also tests the change from the row before.
        // The last repeats the first, to see that the way closes again after it has been open.
        const Case cases[] = {{true, false, false},
                              {true, true, false},
                              {false, true, false},
                              {false, false, true},
                              {true, false, false}};
        std::vector<Vec3> corners;
        for (const Case& c : cases) {
            mesh->setBlockerEnabled(1, c.first);
            mesh->setBlockerEnabled(2, c.second);
            EXPECT_EQ(mesh->findPath(kWest, kEast, corners), c.open) << c.first << c.second;
        }
    }
}

TEST(NavMeshBlocker, ManyBlockersEachSwitchOnlyTheirOwnFloor) {
    // More blockers than Recast has area ids, packed closely so neighbours must differ.
    std::vector<NavArea> blockers;
    // Ninety blockers in a grid 3 m apart, each 2 m wide, which leaves 1 m of plain floor between
    // neighbours. Since j stays below 100, i * 100 + j gives no id twice.
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 9; ++j)
            blockers.push_back({i * 100 + j, {-13.5f + i * 3.f, 0, -12 + j * 3.f}, {1, 1, 1}, 0, false});
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        auto mesh = buildOrFail(groundWith({}), blockers, withTiles(layout));
        ASSERT_TRUE(mesh);
        Vec3 out;
        // All blockers start off, so each centre must be on open floor. The 0.3 m radius is well
        // short of the 1 m to the blocker's side, so once it is on, the sample cannot pass by
        // finding the floor next to it.
        for (const NavArea& b : blockers) ASSERT_TRUE(mesh->sampleNearest(b.center, 0.3f, out)) << b.id;
        for (const NavArea& b : blockers) {
            mesh->setBlockerEnabled(b.id, true);
            for (const NavArea& other : blockers) {
                bool reachable = mesh->sampleNearest(other.center, 0.3f, out);
                // With one blocker on, its own centre must be the one centre that fails; any other
                // that fails would be sharing its switch.
                ASSERT_EQ(reachable, other.id != b.id) << "on: " << b.id << ", probed: " << other.id;
            }
            // Switched off again before the next round, which expects a single closed blocker.
            mesh->setBlockerEnabled(b.id, false);
        }
    }
}

TEST(NavMeshSnap, WithinTwoMetresHorizontallyOnly) {
    auto mesh = buildOrFail(groundWith({}));
    ASSERT_TRUE(mesh);
    // The walkable edge sits inside the ground's edge (agent radius); find where it is.
    Vec3 edge;
    ASSERT_TRUE(mesh->sampleNearest({20, 0, 0}, 2, edge));
    // The exact edge depends on the agent's radius and on the cell size, so it is measured and
    // merely checked to be plausible. The cases below are placed relative to it.
    ASSERT_GT(edge.x, 18.5f);
    ASSERT_LT(edge.x, 20);
    Vec3 corner;
    ASSERT_TRUE(mesh->sampleNearest({20, 0, 20}, 2, corner));

    struct Case {
        const char* name;
        Vec3 point;
        bool snaps;
    };
    // The corner rows tell a disc from a box: 1.6 m on both axes is 2.26 m away and must fail
    // though each axis is under 2 m, while 1.3 m on both is 1.84 m away and must snap.
    const Case cases[] = {
        {"on the mesh", {3, 0, 4}, true},
        {"above, within range", {3, 1.5f, 4}, true},
        {"far above", {3, 6, 4}, false},
        {"1.9 m beyond the edge", {edge.x + 1.9f, 0, 0}, true},
        {"2.1 m beyond the edge", {edge.x + 2.1f, 0, 0}, false},
        {"beyond the corner, inside the 2 m box but not the disc", corner + Vec3{1.6f, 0, 1.6f}, false},
        {"beyond the corner, within the disc", corner + Vec3{1.3f, 0, 1.3f}, true},
        {"not finite", {std::numeric_limits<float>::quiet_NaN(), 0, 0}, false},
    };
    std::vector<Vec3> corners;
    for (const Case& c : cases) {
        Vec3 out;
        EXPECT_EQ(mesh->sampleNearest(c.point, 2, out), c.snaps) << c.name;
        if (c.snaps) {
            // Height is left out of this distance; the rows above the mesh test the vertical limit
            // separately.
            EXPECT_LE(std::hypot(out.x - c.point.x, out.z - c.point.z), 2.0f) << c.name;
        }
        // findPath snaps both ends the same way.
        EXPECT_EQ(mesh->findPath({-5, 0, -5}, c.point, corners), c.snaps) << c.name;
        // The same point serves once as the goal and once as the start, since either end failing
        // to snap must fail the path.
        EXPECT_EQ(mesh->findPath(c.point, {-5, 0, -5}, corners), c.snaps) << c.name;
        if (c.snaps) {
            ASSERT_GE(corners.size(), 2u);
            EXPECT_LE(std::hypot(corners.front().x - c.point.x, corners.front().z - c.point.z), 2.0f);
        }
    }
}

TEST(NavMeshSnap, TheSameSpotAskedAgainFollowsTheRadiusAndTheBlockers) {
    auto mesh = buildOrFail(groundWith({}), {{1, {0, 0, 0}, {3, 1, 3}, 0, false}});
    ASSERT_TRUE(mesh);
    Vec3 edge;
    ASSERT_TRUE(mesh->sampleNearest({20, 0, 0}, 2, edge));
    // 1.5 m off the edge lies between the two radii asked below: within 2 m, outside 1 m.
    const Vec3 beyond = edge + Vec3{1.5f, 0, 0};
    struct Step {
        const char* name;
        bool blockerOn;
        Vec3 point;
        float radius;
        bool snaps;
    };
    // Each spot is asked more than once, in between other questions and blocker switches.
    const Step steps[] = {
        {"open floor", false, {0, 0, 0}, 0.3f, true},
        {"beyond the edge, wide", false, beyond, 2, true},
        {"beyond the edge, narrow", false, beyond, 1, false},
        {"closed floor", true, {0, 0, 0}, 0.3f, false},
        {"beyond the edge, wide again", true, beyond, 2, true},
        {"open floor again", false, {0, 0, 0}, 0.3f, true},
        {"beyond the edge, narrow again", false, beyond, 1, false},
        {"closed floor again", true, {0, 0, 0}, 0.3f, false},
    };
    std::vector<Vec3> corners;
    for (const Step& s : steps) {
        mesh->setBlockerEnabled(1, s.blockerOn);
        // The repeat follows with nothing changed in between, so an answer remembered from the
        // first time must be as good as a fresh one.
        for (int again = 0; again < 2; ++again) {
            Vec3 out;
            EXPECT_EQ(mesh->sampleNearest(s.point, s.radius, out), s.snaps) << s.name;
            if (s.snaps) {
                EXPECT_LE(std::hypot(out.x - s.point.x, out.z - s.point.z), s.radius) << s.name;
            }
        }
        // The closed floor reaches 3 m from the origin to each side, farther than the 2 m that
        // findPath snaps, so the goal cannot slip to open floor beside it.
        EXPECT_EQ(mesh->findPath({-5, 0, -5}, {0, 0, 0}, corners), !s.blockerOn) << s.name;
    }
}

TEST(NavMeshSurface, MoveAlongSurfaceDoesNotEnterObstacles) {
    const Box box{{0, 1, 0}, {3, 1, 4}, 30};
    auto mesh = buildOrFail(groundWith({box}));
    ASSERT_TRUE(mesh);
    // Small steps (as a character walks) and one long push, from several sides, aimed through the box.
    for (float angle = 0; angle < 360; angle += 45) {
        Vec3 dir{std::sin(angle * kPi / 180), 0, std::cos(angle * kPi / 180)};
        // Start and target face each other on a circle of 9 m radius, so the straight way passes
        // through the box's centre.
        Vec3 from = dir * 9.f, target = dir * -9.f;
        Vec3 p = from;
        // Sixty steps of 0.3 m add up to the 18 m between start and target, so a walker that could
        // pass through the box would come out on the far side.
        for (int i = 0; i < 60; ++i) {
            p = mesh->moveAlongSurface(p, moveTowards(p, target, 0.3f));
            ASSERT_LT(insideDepth(box, p), -0.3f) << "angle " << angle << " step " << i;
            ASSERT_NEAR(p.y, 0, 0.25f);
        }
        Vec3 q = mesh->moveAlongSurface(from, target);
        EXPECT_LT(insideDepth(box, q), -0.3f) << "angle " << angle;
        // The push may slide along the box but must end less than 9 m from its start, the distance
        // to the box's centre.
        EXPECT_LT(distance(q, from), 9.f) << "went past the box, angle " << angle;
    }
    Vec3 hit;
    EXPECT_TRUE(mesh->raycast({-9, 0, 0}, {9, 0, 0}, &hit));
    EXPECT_LT(insideDepth(box, hit), 0);
    // The box's corners are 5 m from its centre, so a ray at z = -10 meets nothing, and false
    // means no hit.
    EXPECT_FALSE(mesh->raycast({-9, 0, -10}, {9, 0, -10}));
    // Unsnappable start: returned unchanged.
    EXPECT_EQ(mesh->moveAlongSurface({50, 0, 50}, {0, 0, 0}), (Vec3{50, 0, 50}));
}

// Detour's own move for the same steps: snap (or start on the kept polygon), then at most an agent
// diameter at a time along the surface, each step ending on its polygon's height.
Vec3 detourMove(const NavMesh& mesh, const dtNavMeshQuery& q, Vec3 from, Vec3 to, std::uint64_t kept = 0) {
    const NavBuildSettings& s = mesh.settings();
    const float at[3] = {from.x, from.y, from.z}, extents[3] = {s.snapRadius, s.snapHeight, s.snapRadius};
    auto ref = static_cast<dtPolyRef>(kept);
    float pos[3] = {from.x, from.y, from.z};
    // A kept polygon skips the snap and the move starts from `from` itself. Otherwise both tests
    // are needed, because Detour reports success with reference 0 when it finds no polygon in
    // range.
    if (!kept && (dtStatusFailed(q.findNearestPoly(at, extents, &mesh.rawFilter(), &ref, pos)) || ref == 0))
        return from;
    const float maxStep = std::max(2 * s.agentRadius, 4 * s.cellSize);
    // An upper limit on the pieces, with one to spare: 2.5 m in pieces of at most 1 m gives 3 + 1
    // = 4. The loop normally leaves earlier, on reaching the target or on getting stuck.
    const int steps = static_cast<int>(std::ceil(std::hypot(to.x - pos[0], to.z - pos[2]) / maxStep)) + 1;
    for (int k = 0; k < steps; ++k) {
        const Vec3 here{pos[0], pos[1], pos[2]};
        const Vec3 target = moveTowards(here, to, maxStep);
        const float end[3] = {target.x, target.y, target.z};
        float result[3], h;
        dtPolyRef visited[64];
        int count = 0;
        if (dtStatusFailed(
                q.moveAlongSurface(ref, pos, end, &mesh.rawFilter(), result, visited, &count, 64)) ||
            count == 0)
            break;
        // Detour lists the polygons in the order they were crossed, so the last one holds the end
        // point and is where the next piece must start.
        ref = visited[count - 1];
        // Detour's surface move does not put its result on the surface's height, so the height is
        // asked for separately. If that fails, the height from the move stands.
        if (dtStatusSucceed(q.getPolyHeight(ref, result, &h))) result[1] = h;
        std::copy(result, result + 3, pos);
        if (target == to) break;
        // Less than 0.1 mm gained (1e-8 is the square of 1e-4 m) means the walker is pressed
        // against a border, and more pieces would not help.
        if ((result[0] - here.x) * (result[0] - here.x) + (result[2] - here.z) * (result[2] - here.z) < 1e-8f)
            break;
    }
    return {pos[0], pos[1], pos[2]};
}

// A walker's short steps (mostly within one polygon) and longer pushes over flat ground, around
// boxes and over a bumpy hill (detail triangles of many heights), on one tile and across tile
// borders, end exactly where Detour's own move and height query put them.
TEST(NavMeshSurface, MovesEndWhereDetoursOwnMoveEnds) {
    NavGeometry g = groundWith({{{6, 1, 6}, {2, 1, 3}, 20}, {{-8, 0.5f, 4}, {1, 0.5f, 1}, 0}});
    auto height = [](float x, float z) { return 0.6f * std::sin(x * 0.9f) * std::cos(z * 0.7f) + 0.02f * x; };
    for (int i = 0; i < 12; ++i)
        for (int k = 0; k < 12; ++k) {
            // Corner (a, b) of a grid with 1.5 m spacing, from -18 to 0 on both axes. The hill
            // thus covers one quarter of the ground, clear of the first box and overlapping the
            // second one's surroundings.
            auto v = [&](int a, int b) {
                const float x = -18.f + 1.5f * static_cast<float>(a),
                            z = -18.f + 1.5f * static_cast<float>(b);
                return Vec3{x, 0.05f + height(x, z), z};
            };
            // The corners go round so that the quad faces up: its first edge runs along +z and the
            // next along +x, whose cross product points to +y. Wound the other way, the hill would
            // face down.
            g.addQuad(v(i, k), v(i, k + 1), v(i + 1, k + 1), v(i + 1, k));
        }
    uint32_t seed = 5;
    auto rnd = [&](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.f;
    };
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        auto mesh = buildOrFail(g, {}, withTiles(layout));
        ASSERT_TRUE(mesh);
        int uphill = 0;
        for (int walk = 0; walk < 12; ++walk) {
            SCOPED_TRACE(walk);
            // One walker snaps at every move, the other keeps its polygon from move to move.
            Vec3 p{rnd(-17, 17), 0, rnd(-17, 17)}, pk = p;
            // Carries the polygon, and the position it belongs to, from one move to the next; a
            // new one for each walk, so nothing is left over from the last.
            NavStanding standing;
            for (int i = 0; i < 80; ++i) {
                SCOPED_TRACE(i);
                // Every tenth move is a long push of 1 to 6 m, which can cross several polygons;
                // the others are the short steps of a walker.
                const float len = i % 10 == 9 ? rnd(1, 6) : rnd(0.02f, 0.3f);
                const float a = rnd(0, 2 * kPi);
                const Vec3 step = Vec3{std::sin(a), 0, std::cos(a)} * len;
                const Vec3 want = detourMove(*mesh, *mesh->rawQuery(), p, p + step);
                ASSERT_EQ(mesh->moveAlongSurface(p, p + step), want);
                // Read before the call under test, which may change `standing`. The kept polygon
                // counts only while the walker is still exactly where it was recorded; otherwise
                // the reference snaps afresh.
                const std::uint64_t kept = standing.poly != 0 && standing.at == pk ? standing.poly : 0;
                const Vec3 wantKept = detourMove(*mesh, *mesh->rawQuery(), pk, pk + step, kept);
                ASSERT_EQ(mesh->moveAlongSurface(pk, pk + step, &standing), wantKept);
                // Counts moves that change the height by more than a millimetre.
                uphill += std::fabs(want.y - p.y) > 1e-3f;
                p = want;
                pk = wantKept;
            }
        }
        EXPECT_GT(uphill, 100);  // the walks went over the hill, not only the flat ground
    }
}

TEST(NavMeshSurface, MoveAlongSurfaceStopsAtAnEnabledBlocker) {
    auto mesh = buildOrFail(wallWithDoor(), {{7, {0, 0, 0}, {1.5f, 1, 2}}});
    ASSERT_TRUE(mesh);
    for (bool on : {true, false}) {
        mesh->setBlockerEnabled(7, on);
        Vec3 p{-5, 0, 0};
        // Forty steps of 0.3 m make 12 m, from x = -5 to about 7 when the door is open, which
        // clears the 5 m asked for below.
        for (int i = 0; i < 40; ++i) p = mesh->moveAlongSurface(p, p + Vec3{0.3f, 0, 0});
        if (on) {  // the blocked floor matches the volume to within the contour simplification error
            EXPECT_LT(p.x, -1.5f + 0.45f);
        } else {
            EXPECT_GT(p.x, 5.f);
        }
    }
}

// Steps an agent until it arrives; returns the number of steps, or -1.
int walk(NavAgentMotion& agent, const NavMesh& mesh, Vec3& pos, Quat& rot, int maxSteps,
         const Box* avoid = nullptr) {
    // Starts at infinity so that the first comparison passes. After that the remaining distance
    // may not grow by more than a millimetre from one step to the next, which would show the agent
    // turning back or taking a longer path.
    float lastRemaining = std::numeric_limits<float>::infinity();
    for (int i = 0; i < maxSteps; ++i) {
        agent.step(mesh, pos, rot, 1 / 30.f);
        if (avoid) {
            EXPECT_LT(insideDepth(*avoid, pos), -0.3f) << "step " << i;
        }
        EXPECT_LE(agent.remainingDistance(), lastRemaining + 1e-3f) << "step " << i;
        lastRemaining = agent.remainingDistance();
        if (agent.arrived()) return i + 1;
    }
    return -1;
}

TEST(NavMeshAgent, ReachesTargetAroundObstacle) {
    const Box box{{0, 1, 0}, {3, 1, 4}, 30};
    auto mesh = buildOrFail(groundWith({box}));
    ASSERT_TRUE(mesh);
    for (float stopping : {0.f, 1.5f}) {
        SCOPED_TRACE("stoppingDistance " + std::to_string(stopping));
        NavAgentMotion agent;
        agent.stoppingDistance = stopping;
        EXPECT_FALSE(agent.hasPath());
        EXPECT_TRUE(std::isinf(agent.remainingDistance()));
        Vec3 pos = kWest;
        Quat rot = Quat::identity();
        agent.setDestination(*mesh, kEast);  // position unknown yet: planned on the first step
        EXPECT_TRUE(std::isinf(agent.remainingDistance()));

        std::vector<Vec3> corners;
        ASSERT_TRUE(mesh->findPath(kWest, kEast, corners));
        const float length = pathLength(corners);
        // The steps needed at full speed, plus a tenth and five more for turns and the start. At a
        // speed of 3, for instance, a step is 0.1 m, so 21.5 m takes 215 steps and the limit is
        // 236 + 5 = 241.
        const int bound = static_cast<int>(length / (agent.speed / 30.f) * 1.1f) + 5;
        int steps = walk(agent, *mesh, pos, rot, bound, &box);
        ASSERT_GT(steps, 0) << "did not arrive within " << bound << " steps";
        // The agent halts short of the goal by its stopping distance, so that distance itself is
        // expected and not zero.
        EXPECT_NEAR(distance(pos, kEast), stopping, 0.05f);
        EXPECT_TRUE(agent.hasPath());
        // Facing the last leg of the path.
        Vec3 leg = normalize(corners.back() - corners[corners.size() - 2]);
        // A dot product of 0.99 allows about 8 degrees between the agent's facing and the last
        // leg.
        EXPECT_GT(dot(rot.rotate(Vec3::forward()), leg), 0.99f);

        // Further steps keep it there.
        Vec3 before = pos;
        for (int i = 0; i < 10; ++i) agent.step(*mesh, pos, rot, 1 / 30.f);
        EXPECT_LT(distance(before, pos), 1e-4f);
    }
}

TEST(NavMeshAgent, ReplansOnNewDestinationAndHonoursStop) {
    const Box box{{0, 1, 0}, {3, 1, 4}, 0};
    auto mesh = buildOrFail(groundWith({box}));
    ASSERT_TRUE(mesh);
    NavAgentMotion agent;
    Vec3 pos = kWest;
    Quat rot;
    // Giving the agent its position first lets setDestination plan at once and report the result,
    // where without it planning waits for the first step.
    agent.warp(pos);
    ASSERT_TRUE(agent.setDestination(*mesh, kEast));
    ASSERT_TRUE(agent.hasPath());
    EXPECT_GT(agent.remainingDistance(), 20.f);
    for (int i = 0; i < 30; ++i) agent.step(*mesh, pos, rot, 1 / 30.f);

    agent.stop();
    Vec3 frozen = pos;
    for (int i = 0; i < 10; ++i) agent.step(*mesh, pos, rot, 1 / 30.f);
    EXPECT_EQ(pos, frozen);
    EXPECT_TRUE(agent.isStopped());
    agent.resume();

    const Vec3 second{-8, 0, 12};
    ASSERT_TRUE(agent.setDestination(*mesh, second));
    EXPECT_EQ(agent.destination(), second);
    // The old path to the east would be far longer, so a value close to the straight distance
    // shows that the new plan has replaced it.
    EXPECT_LT(agent.remainingDistance(), distance(pos, second) + 0.5f);
    ASSERT_GT(walk(agent, *mesh, pos, rot, 400, &box), 0);
    EXPECT_LT(distance(pos, second), 0.05f);

    // An unreachable destination keeps the previous path (and position).
    EXPECT_FALSE(agent.setDestination(*mesh, {0, 2, 0}));
    EXPECT_TRUE(agent.hasPath());
}

TEST(NavMeshAgent, ReplansWhenABlockerOpens) {
    auto mesh = buildOrFail(wallWithDoor(), {{7, {0, 0, 0}, {1.5f, 1, 2}}});
    ASSERT_TRUE(mesh);
    NavAgentMotion agent;
    Vec3 pos = kWest;
    Quat rot;
    agent.warp(pos);
    // The closed door makes planning fail, yet the agent must remember the destination: nothing
    // below sets it again.
    EXPECT_FALSE(agent.setDestination(*mesh, kEast));
    EXPECT_FALSE(agent.hasPath());
    EXPECT_TRUE(std::isinf(agent.remainingDistance()));
    for (int i = 0; i < 10; ++i) agent.step(*mesh, pos, rot, 1 / 30.f);
    EXPECT_EQ(pos, kWest);

    // Opening the door is the only change. The next step has to notice it and plan to the
    // destination that was refused earlier.
    mesh->setBlockerEnabled(7, false);
    ASSERT_GT(walk(agent, *mesh, pos, rot, 250), 0);
    EXPECT_LT(distance(pos, kEast), 0.05f);
}

}  // namespace
}  // namespace canopy
