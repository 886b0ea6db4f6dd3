// The gameplay world's ground with height: the floor's margins rise into the hills round it, while
// every authored place keeps the flat floor it was laid out on, the river keeps its channel, and the
// gorilla walking up the slopes keeps its feet on the ground.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/engine.hpp"
#include "platform/nav/nav_world.hpp"
#include "platform/physics/height_field_collider.hpp"
#include "platform/ui/ui.hpp"
#include "support/gameplay_scene.hpp"

namespace canopy {
namespace {

struct Ground : fixtures::GameplayScene {
    HeightFieldCollider* field = nullptr;
    NavWorld* nav = nullptr;
    Ground() {
        EXPECT_TRUE(loaded()) << loadError;
        GameObject* o = e->objectAtPath("World/Terrain");
        field = o ? o->getComponent<HeightFieldCollider>() : nullptr;
        nav = e->system<NavWorld>();
    }
    bool inside(Vec3 p) const {
        return p.x >= field->floorMin.x && p.x <= field->floorMax.x && p.z >= field->floorMin.z &&
               p.z <= field->floorMax.z;
    }
};

bool underAny(const GameObject& o, const std::vector<const GameObject*>& roots) {
    for (const GameObject* p = &o; p; p = p->parent())
        if (std::find(roots.begin(), roots.end(), p) != roots.end()) return true;
    return false;
}

void everyObject(const GameObject& o, std::vector<const GameObject*>& out) {
    out.push_back(&o);
    for (const GameObject* c : o.children()) everyObject(*c, out);
}

TEST(Terrain, AuthoredPlacesStandOnTheFlatFloorAndTheMarginsRise) {
    Ground g;
    ASSERT_NE(g.field, nullptr);
    const physics::HeightField& f = g.field->ground();
    ASSERT_GT(f.columns, 10);

    // Everything laid out in the scene, switched on or not (levels switch their parts on later).
    std::vector<const GameObject*> skip;
    for (const ObjRef& r : g.field->ignore) skip.push_back(r.get());
    skip.push_back(&g.field->gameObject());
    std::vector<const GameObject*> all;
    for (const GameObject* root : g.e->activeScene()->roots) everyObject(*root, all);
    int checked = 0;
    for (const GameObject* o : all) {
        const Vec3 p = o->position();
        if (underAny(*o, skip) || !g.inside(p) || p.y < -2) continue;
        EXPECT_EQ(g.field->heightAt(p.x, p.z), f.floor) << o->path() << " at " << p.x << " " << p.z;
        checked++;
    }
    EXPECT_GT(checked, 300);

    // The margins rise along every edge; the river's strip stays open from bank to bank.
    float west = 0, east = 0, south = 0, north = 0, river = 0;
    for (int k = 0; k < f.rows; ++k)
        for (int i = 0; i < f.columns; ++i) {
            const Vec3 v = f.vertex(i, k);
            if (i == 0) west = std::max(west, v.y);
            if (i == f.columns - 1) east = std::max(east, v.y);
            if (k == 0) south = std::max(south, v.y);
            if (k == f.rows - 1) north = std::max(north, v.y);
            if (v.z >= 96 && v.z <= 102) river = std::max(river, v.y);
        }
    for (float edge : {west, east, south, north}) EXPECT_GT(edge, 2.f);
    EXPECT_EQ(river, f.floor);
}

// Water keeps clear of the rising ground: the ground neither covers it nor comes within 2 cm of its
// plane. (Lake/Shore is kept flat too, by an area of the ground's own: the lake reaches far into the
// western margin.)
TEST(Terrain, NoWaterLiesUnderOrOnTheRisingGround) {
    Ground g;
    ASSERT_NE(g.field, nullptr);
    int surfaces = 0;
    for (MeshRenderer* mr : g.e->findObjectsOfType<MeshRenderer>()) {
        if (mr->mesh != "water") continue;
        // A water grid is 10 x 10 units; walk its surface in half-metre steps.
        const GameObject& o = mr->gameObject();
        const Vec3 p = o.position(), s = o.lossyScale();
        const float ex = std::fabs(s.x) * 5, ez = std::fabs(s.z) * 5;
        for (float x = p.x - ex; x <= p.x + ex; x += 0.5f)
            for (float z = p.z - ez; z <= p.z + ez; z += 0.5f) {
                float h;
                if (!g.field->ground().heightAt(x, z, h)) continue;  // the flat floor's
                ASSERT_LE(h, p.y - 0.019f) << o.path() << " at " << x << " " << z;
            }
        surfaces++;
    }
    EXPECT_GT(surfaces, 3);
}

TEST(Terrain, TheGorillaWalksUpTheSlopesWithItsFeetOnTheGround) {
    Ground g;
    ASSERT_NE(g.field, nullptr);
    ASSERT_NE(g.nav->mesh(), nullptr);
    const physics::HeightField& f = g.field->ground();
    // From every spawn pose, with the level's barriers open.
    for (const char* barrier : {"Level/TreesBlocker", "Level/Blocker"})
        g.e->objectAtPath(barrier)->setActive(false);
    std::vector<Vec3> spawns;
    for (const char* pose :
         {"PreBridgePosition", "WaterBridgePosition", "PostBridgePosition", "AfterBridgePosition"})
        spawns.push_back(g.e->objectAtPath(std::string("Level/SpawnPoints/") + pose)->position());

    // Raised places the navigation reaches, on the ground's height.
    int reached = 0, tried = 0;
    float highest = 0;
    Vec3 highFrom, highPlace;  // the highest place reached, and from where
    NavMeshPath path;
    for (int k = 2; k < f.rows - 2; k += 5)
        for (int i = 2; i < f.columns - 2; i += 5) {
            const Vec3 v = f.vertex(i, k);
            if (v.y < 1.f) continue;
            tried++;
            const auto from = std::find_if(spawns.begin(), spawns.end(),
                                           [&](Vec3 s) { return g.nav->CalculatePath(s, v, path); });
            if (from == spawns.end()) continue;
            const Vec3 end = path.corners.back();
            if (std::hypot(end.x - v.x, end.z - v.z) > 0.5f) continue;
            EXPECT_NEAR(end.y, v.y, 0.5f) << "at " << v.x << " " << v.z;  // the mesh: within a voxel or two
            reached++;
            if (v.y > highest) highest = v.y, highFrom = *from, highPlace = path.corners.back();

            // Walked as the controller walks (short steps along the surface): on the ground all the way.
            Vec3 at = path.corners.front();
            NavStanding standing;
            for (std::size_t c = 1; c < path.corners.size(); ++c) {
                const Vec3 to = path.corners[c];
                for (int step = 0; step < 4000 && std::hypot(to.x - at.x, to.z - at.z) > 0.05f; ++step) {
                    at = g.nav->moveAlongSurface(at, moveTowards(at, to, 0.1f), &standing);
                    float h;
                    if (f.heightAt(at.x, at.z, h)) {
                        ASSERT_NEAR(at.y, h, 0.3f) << "at " << at.x << " " << at.z;
                    }
                }
            }
        }
    std::printf("raised places reached: %d of %d tried, the highest %.2f m\n", reached, tried, highest);
    EXPECT_GT(reached, tried / 2);
    EXPECT_GT(highest, 1.5f);

    // A creature led up the slope by its agent stands on the ground too.
    GameObject& walker = g.e->createObject("Walker");
    walker.setPosition(highFrom);
    auto& agent = walker.addComponent<NavMeshAgent>();
    agent.speed = 6;
    ASSERT_TRUE(agent.SetDestination(highPlace));
    int onSlope = 0;
    for (int frame = 0; frame < 60 * 60 && !agent.arrived(); ++frame) {
        g.run(fixtures::GameplayScene::kDt);
        const Vec3 at = walker.position();
        float h;
        if (f.heightAt(at.x, at.z, h)) {
            ASSERT_NEAR(at.y, h, 1e-4f) << "at " << at.x << " " << at.z;
            onSlope++;
        }
    }
    EXPECT_GT(onSlope, 10);

    // Under ground raised higher than a gorilla the floor is no cave to stand in: the mesh's nearest
    // point there is the ground's surface, not the floor.
    int high = 0;
    for (int k = 0; k < f.rows; ++k)
        for (int i = 0; i < f.columns; ++i) {
            const Vec3 v = f.vertex(i, k);
            if (v.y < f.floor + 2.5f) continue;
            high++;
            Vec3 out;
            if (g.nav->mesh()->sampleNearest({v.x, f.floor, v.z}, 0.3f, out)) {
                EXPECT_GT(out.y, f.floor + 1) << "a cave under " << v.x << " " << v.z;
            }
        }
    EXPECT_GT(high, 50);
}

}  // namespace
}  // namespace canopy
