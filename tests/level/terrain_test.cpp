// The gameplay world's ground with height: the floor's margins rise into the hills round it, while
// every authored place keeps the flat floor it was laid out on, the gorilla walking up the slopes
// keeps its feet on the ground, and the river runs in a channel of the ground's own, its banks sloping
// down to the water where nothing stands along it.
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

    // The low hills between the clearings keep their tops (1 to 3 m) clear of what stands round them.
    ASSERT_GE(g.field->hills.size(), 8u);
    for (const Vec3& top : g.field->hills) {
        const float h = g.field->heightAt(top.x, top.z) - f.floor;
        EXPECT_GE(h, 1.f) << "the hill at " << top.x << " " << top.z;
        EXPECT_LE(h, 3.f) << "the hill at " << top.x << " " << top.z;
    }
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

// The river's ground: a channel with its banks cut down to the water's edge, the floor cut away
// exactly where the ground leaves it (no hole, no floor over the sunk ground), the water's plane
// never on the ground's, and the way down the bank ending at the water's edge.
TEST(Terrain, TheRiverBanksRunDownToTheWaterAndTheWayEndsAtItsEdge) {
    Ground g;
    GameObject* o = g.e->objectAtPath("World/RiverBanks");
    ASSERT_NE(o, nullptr);
    const HeightFieldCollider* river = o->getComponent<HeightFieldCollider>();
    ASSERT_NE(river, nullptr);
    const physics::HeightField& f = river->ground();
    const float line = river->channelFrom.z, width = river->channelWidth;
    auto inChannel = [&](Vec3 p) { return std::fabs(p.z - line) < width; };

    // Authored places beside the channel keep the floor, but for the stepping stones on the cut
    // banks, which sit on the ground as it is.
    const GameObject* stones = g.e->objectAtPath("Scenery/River/Stones");
    const GameObject* floorBoxes = g.e->objectAtPath("World/Ground");
    std::vector<const GameObject*> all;
    for (const GameObject* root : g.e->activeScene()->roots) everyObject(*root, all);
    int besideRiver = 0, onBank = 0;
    for (const GameObject* a : all) {
        const Vec3 p = a->position();
        if (a == o || underAny(*a, {floorBoxes}) || inChannel(p) || p.y < -2 || p.x < river->floorMin.x ||
            p.x > river->floorMax.x || p.z < river->floorMin.z || p.z > river->floorMax.z)
            continue;
        const float h = river->heightAt(p.x, p.z);
        besideRiver++;
        if (a->parent() == stones) {
            float surface = f.floor;
            f.heightAt(p.x, p.z, surface);
            EXPECT_NEAR(p.y - 0.1f, surface, 0.02f) << a->path();
            onBank += h < f.floor - 0.1f;
        } else {
            EXPECT_EQ(h, f.floor) << a->path() << " at " << p.x << " " << p.z;
        }
    }
    EXPECT_GT(besideRiver, 20);
    EXPECT_GE(onBank, 4);

    // Over every cell the floor's boxes (tops at the floor) cover the floor's ground and nothing else.
    std::vector<physics::Aabb> floors;
    for (const GameObject* b : floorBoxes->children()) {
        const physics::Aabb box = b->getComponent<BoxCollider>()->bounds();
        if (std::fabs(box.max.y - f.floor) < 1e-3f) floors.push_back(box);
    }
    auto covered = [&](float x, float z) {
        for (const physics::Aabb& b : floors)
            if (x > b.min.x && x < b.max.x && z > b.min.z && z < b.max.z) return true;
        return false;
    };
    int sunk = 0;
    Vec3 tri[2][3];
    bool kept[2];
    for (int k = 0; k + 1 < f.rows; ++k)
        for (int i = 0; i + 1 < f.columns; ++i) {
            f.cellTriangles(i, k, tri, kept);
            for (int t = 0; t < 2; ++t) {
                const Vec3 c = (tri[t][0] + tri[t][1] + tri[t][2]) * (1.f / 3);
                if (inChannel(c)) continue;  // the channel's own, under the water or a floor's edge
                EXPECT_NE(covered(c.x, c.z), kept[t])
                    << (kept[t] ? "floor over the bank" : "a hole") << " at " << c.x << " " << c.z;
                sunk += kept[t];
            }
        }
    EXPECT_GT(sunk, 300);

    // The water lies in the channel: no vertex of the ground within 2 cm of its plane, its edges
    // under the banks where those are cut.
    const GameObject* water = g.e->objectAtPath("Scenery/River/Water");
    const float level = water->position().y, edge = std::fabs(water->lossyScale().z) * 5;
    EXPECT_FLOAT_EQ(level, f.waterLevel);
    for (int k = 0; k < f.rows; ++k)
        for (int i = 0; i < f.columns; ++i) {
            const Vec3 v = f.vertex(i, k);
            if (std::fabs(v.z - line) <= edge + 1e-3f) {
                EXPECT_GT(std::fabs(v.y - level), 0.019f) << v.x << " " << v.z;
            }
        }
    for (float x = river->floorMin.x + 1; x < river->floorMax.x; x += 1)
        for (float side : {-1.f, 1.f}) {
            float h;
            if (f.heightAt(x, line + side * edge, h)) {
                EXPECT_GT(h, level + 0.019f) << "the water's edge at " << x;
            }
        }

    // Down the cut banks the way ends at the water's edge, below the floor, and no further.
    for (const char* barrier : {"Level/TreesBlocker", "Level/Blocker"})
        g.e->objectAtPath(barrier)->setActive(false);
    const Vec3 south = g.e->objectAtPath("Level/SpawnPoints/PreBridgePosition")->position();
    const Vec3 north = g.e->objectAtPath("Level/SpawnPoints/AfterBridgePosition")->position();
    NavMeshPath path;
    int banks = 0;
    for (float x : {-20.f, 0.f, 20.f, 100.f, 130.f, 160.f})
        for (float side : {-1.f, 1.f}) {
            const Vec3 from = side < 0 ? south : north;
            const Vec3 water{x, level, line + side * 1.f};  // nearer this side's bank
            ASSERT_TRUE(g.nav->CalculatePath(from, water, path)) << x << " " << side;
            const Vec3 end = path.corners.back();
            EXPECT_GE(std::fabs(end.z - line), width) << "into the water at " << x << " " << side;
            EXPECT_LE(std::fabs(end.z - line), width + 1.f) << "short of the water at " << x << " " << side;
            EXPECT_LT(end.y, f.floor - 0.1f) << "not down the bank at " << x << " " << side;
            // Walked as the controller walks, straight at the water from up the bank.
            Vec3 at{x, f.floor, line + side * (width + 5)};
            NavStanding standing;
            for (int step = 0; step < 100; ++step)
                at = g.nav->moveAlongSurface(at, at - Vec3{0, 0, side * 0.1f}, &standing);
            EXPECT_GE(std::fabs(at.z - line), width) << "walked into the water at " << x << " " << side;
            float h = f.floor;
            EXPECT_TRUE(f.heightAt(at.x, at.z, h)) << "not on the bank at " << x << " " << side;
            EXPECT_NEAR(at.y, h, 1e-4f) << "feet off the bank at " << x << " " << side;
            EXPECT_LT(at.y, f.floor - 0.25f) << "not down the bank at " << x << " " << side;
            banks++;
        }
    EXPECT_EQ(banks, 12);
}

}  // namespace
}  // namespace canopy
