// The gameplay world's scenery as laid out in the content: flat surfaces that lie over one another
// keep a visible distance (nothing shares a plane, so nothing flickers), and the fallen trees lie
// beside the way through the ridge, not across it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/engine.hpp"
#include "platform/nav/nav_world.hpp"
#include "platform/ui/ui.hpp"
#include "support/gameplay_scene.hpp"

namespace canopy {
namespace {

// The top face of a flat MeshRenderer: planes and water grids (10 x 10 units) and boxes turned
// only about the vertical, as an axis-aligned rectangle at a height.
struct Flat {
    std::string path;
    float minX, maxX, minZ, maxZ, y;
};

bool flatTop(const GameObject& o, const MeshRenderer& mr, Flat& out) {
    const Vec3 up = o.rotation().rotate(Vec3::up());
    if (up.y < 0.9999f) return false;  // tilted: no flat top to compare
    const Vec3 p = o.position(), s = o.lossyScale();
    float hx = 0, hz = 0, top = p.y;
    if (mr.mesh == "plane" || mr.mesh == "water" || mr.mesh == "terrain") {
        hx = std::fabs(s.x) * 5, hz = std::fabs(s.z) * 5;
    } else if (mr.mesh == "cube") {
        hx = std::fabs(s.x) * 0.5f, hz = std::fabs(s.z) * 0.5f, top += std::fabs(s.y) * 0.5f;
    } else {
        return false;
    }
    // A yaw turns the rectangle: take the bounds of its turned corners.
    const Vec3 ax = o.rotation().rotate({hx, 0, 0}), az = o.rotation().rotate({0, 0, hz});
    const float ex = std::fabs(ax.x) + std::fabs(az.x), ez = std::fabs(ax.z) + std::fabs(az.z);
    out = {o.path(), p.x - ex, p.x + ex, p.z - ez, p.z + ez, top};
    return true;
}

TEST(WorldScenery, StackedFlatSurfacesKeepTheirDistance) {
    fixtures::GameplayScene g;
    ASSERT_TRUE(g.loaded()) << g.loadError;
    std::vector<Flat> flats;
    for (MeshRenderer* mr : g.e->findObjectsOfType<MeshRenderer>()) {
        Flat f;
        if (flatTop(mr->gameObject(), *mr, f)) flats.push_back(f);
    }
    ASSERT_GT(flats.size(), 10u);
    // Two centimetres stay apart in the depth buffer as far as the fog lets anything be seen; water
    // only ever rises from its authored height, so it keeps at least that distance too.
    const float kApart = 0.019f;
    for (std::size_t i = 0; i < flats.size(); ++i)
        for (std::size_t j = i + 1; j < flats.size(); ++j) {
            const Flat &a = flats[i], &b = flats[j];
            const float ox = std::min(a.maxX, b.maxX) - std::max(a.minX, b.minX);
            const float oz = std::min(a.maxZ, b.maxZ) - std::max(a.minZ, b.minZ);
            if (ox <= 0.01f || oz <= 0.01f) continue;  // side by side, or touching at an edge
            EXPECT_GE(std::fabs(a.y - b.y), kApart)
                << a.path << " at " << a.y << " and " << b.path << " at " << b.y;
        }
}

// Distance in the ground plane from a point to a segment.
float flatDistance(Vec3 p, Vec3 a, Vec3 b) {
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float len2 = dx * dx + dz * dz;
    float t = len2 > 0 ? ((p.x - a.x) * dx + (p.z - a.z) * dz) / len2 : 0;
    t = std::clamp(t, 0.f, 1.f);
    const float qx = a.x + dx * t - p.x, qz = a.z + dz * t - p.z;
    return std::sqrt(qx * qx + qz * qz);
}

TEST(WorldScenery, FallenTreesLieClearOfTheWayThroughTheRidge) {
    fixtures::GameplayScene g;
    ASSERT_TRUE(g.loaded()) << g.loadError;
    NavWorld* nav = g.e->system<NavWorld>();
    ASSERT_NE(nav->mesh(), nullptr);
    GameObject* trees = g.e->objectAtPath("Level/TreesBlocker");
    ASSERT_NE(trees, nullptr);
    trees->setActive(false);  // a tree knocked down: the way is open
    const Vec3 from = g.e->objectAtPath("Level/PathTargets/Target3_Gate")->position();
    const Vec3 to = g.e->objectAtPath("ZonesLevel1/Mountain")->position();
    NavMeshPath path;
    ASSERT_TRUE(nav->CalculatePath(from, to, path));
    ASSERT_GE(path.corners.size(), 2u);

    GameObject* logs = g.e->objectAtPath("Scenery/FallenLogs");
    ASSERT_NE(logs, nullptr);
    int checked = 0;
    for (MeshRenderer* mr : logs->getComponentsInChildren<MeshRenderer>(true)) {
        // A cylinder (height 2, diameter 1) lying down: its axis in the ground plane.
        const GameObject& o = mr->gameObject();
        const Vec3 s = o.lossyScale();
        const Vec3 half = o.rotation().rotate(Vec3::up()) * s.y;
        const float radius = 0.5f * std::max(s.x, s.z);
        const Vec3 a = o.position() - half, b = o.position() + half;
        // Every point of the way, walked in half-metre steps, keeps a gorilla's width from the log.
        for (std::size_t i = 0; i + 1 < path.corners.size(); ++i) {
            const Vec3 p0 = path.corners[i], p1 = path.corners[i + 1];
            const int steps = std::max(1, static_cast<int>(length(p1 - p0) / 0.5f));
            for (int k = 0; k <= steps; ++k) {
                const Vec3 p = p0 + (p1 - p0) * (static_cast<float>(k) / static_cast<float>(steps));
                EXPECT_GT(flatDistance(p, a, b), radius + 1.0f) << o.path() << " near " << p.x << " " << p.z;
            }
        }
        // Lying on the ground: touching it, not floating over it.
        EXPECT_NEAR(o.position().y, radius, 0.05f) << o.path();
        checked++;
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace canopy
