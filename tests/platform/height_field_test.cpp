// Ground with height: what the shapes meet on a height field (its raised part only, solid below the
// surface), rays landing on it, and the collider's bowl with flat ground kept round what stands on it.
#include <gtest/gtest.h>
#include <stdlib.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine.hpp"
#include "platform/physics/height_field_collider.hpp"
#include "platform/physics/world_systems.hpp"
#include "platform/store/settings_store.hpp"
#include "support/memory_engine.hpp"

namespace canopy {
namespace {

using physics::HeightField;
using physics::WorldShape;

// Flat for x <= 2 (the floor's own), then a ramp rising 0.5 a metre: the surface's normal there is
// (-0.447, 0.894, 0).
HeightField ramp() {
    HeightField f;
    f.columns = 7, f.rows = 4, f.cell = 1;
    for (int k = 0; k < f.rows; ++k)
        for (int i = 0; i < f.columns; ++i) f.heights.push_back(std::max(0, i - 2) * 0.5f);
    return f;
}

TEST(HeightFieldShapes, MeetTheRaisedGroundOnlyAndArePushedOutAlongItsNormal) {
    const HeightField f = ramp();
    const float ny = 2 / std::sqrt(5.f), nx = -1 / std::sqrt(5.f);  // the ramp's normal
    struct Case {
        const char* name;
        WorldShape shape;
        Vec3 offset;
        bool meets;
        Vec3 direction;
        float depth;
    };
    // At x = 4.5 the surface stands at 1.25.
    const Case cases[] = {
        {"sphere clear above", WorldShape::makeSphere({4.5f, 1.6f, 1.5f}, 0.3f), {}, false, {}, 0},
        {"sphere grazing",
         WorldShape::makeSphere({4.5f, 1.45f, 1.5f}, 0.3f),
         {},
         true,
         {nx, ny, 0},
         0.3f - 0.2f * ny},
        {"sphere sunk",
         WorldShape::makeSphere({4.5f, 1.0f, 1.5f}, 0.3f),
         {},
         true,
         {nx, ny, 0},
         0.3f + 0.25f * ny},
        {"sphere at the ramp's foot",
         WorldShape::makeSphere({2.5f, 0.3f, 1.5f}, 0.2f),
         {},
         true,
         {nx, ny, 0},
         0.2f - 0.05f * ny},
        {"sphere sunk in the flat part", WorldShape::makeSphere({1.f, -0.1f, 1.5f}, 0.3f), {}, false, {}, 0},
        {"capsule lying across",
         WorldShape::makeCapsule({4.5f, 1.5f, 0.5f}, {4.5f, 1.5f, 2.5f}, 0.3f),
         {},
         true,
         {nx, ny, 0},
         0.3f - 0.25f * ny},
        {"capsule standing clear",
         WorldShape::makeCapsule({4.5f, 1.7f, 1.5f}, {4.5f, 3.f, 1.5f}, 0.3f),
         {},
         false,
         {},
         0},
        {"box with a corner in",
         WorldShape::makeBox({4.5f, 1.4f, 1.5f}, {0.2f, 0.2f, 0.2f}),
         {},
         true,
         {0, 1, 0},
         0.15f},
        {"box clear above", WorldShape::makeBox({4.5f, 1.8f, 1.5f}, {0.2f, 0.2f, 0.2f}), {}, false, {}, 0},
        // At the ramp's foot the only raised vertex is the cell's far one (x = 3): it still counts.
        {"box low at the ramp's foot",
         WorldShape::makeBox({2.5f, 0.15f, 1.5f}, {0.2f, 0.15f, 0.2f}),
         {},
         true,
         {0, 1, 0},
         0.35f},
        {"box on the flat part",
         WorldShape::makeBox({1.5f, 0.1f, 1.5f}, {0.3f, 0.2f, 0.3f}),
         {},
         false,
         {},
         0},
        // Turned 45 degrees, a box over the flat part reaches over the ramp by one corner only
        // (x = 1.9 + 0.6 * sqrt(0.5), where the surface stands half of what is past x = 2).
        {"turned box with a corner over the ramp",
         WorldShape::makeBox({1.9f, 0.05f, 1.5f}, {0.5f, 0.1f, 0.1f}, Quat::axisAngle({0, 1, 0}, 0.7853982f)),
         {},
         true,
         {0, 1, 0},
         0.3f * std::sqrt(0.5f)},
        {"field moved",
         WorldShape::makeSphere({14.5f, 3.0f, 1.5f}, 0.3f),
         {10, 2, 0},
         true,
         {nx, ny, 0},
         0.3f + 0.25f * ny},
    };
    for (const Case& c : cases) {
        WorldShape field;
        field.type = physics::ShapeType::HeightField;
        field.field = &f;
        field.fieldOffset = c.offset;
        EXPECT_EQ(physics::overlaps(c.shape, field), c.meets) << c.name;
        EXPECT_EQ(physics::overlaps(field, c.shape), c.meets) << c.name;
        Vec3 dir;
        float depth = -1;
        EXPECT_EQ(physics::computePenetration(c.shape, field, dir, depth), c.meets) << c.name;
        if (!c.meets) continue;
        EXPECT_NEAR(depth, c.depth, 1e-4f) << c.name;
        EXPECT_LT(length(dir - c.direction), 1e-4f) << c.name;
        // Seen from the ground's side, the push points the other way.
        Vec3 back;
        float backDepth;
        ASSERT_TRUE(physics::computePenetration(field, c.shape, back, backDepth)) << c.name;
        EXPECT_LT(length(back + c.direction), 1e-4f) << c.name;
    }
    // Two grounds never meet.
    WorldShape a;
    a.type = physics::ShapeType::HeightField;
    a.field = &f;
    EXPECT_FALSE(physics::overlaps(a, a));
}

// Every answer of the queries that a sealed field keeps a summary for, as text (bounds bit for
// bit, the off-floor question over every rectangle, shapes over the whole field).
std::string answersOf(const HeightField& f) {
    std::string out;
    const physics::Aabb b = f.bounds();
    for (float v : {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z}) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        out += std::to_string(bits) + " ";
    }
    for (int k0 = 0; k0 <= f.rows; ++k0)
        for (int k1 = k0 - 1; k1 <= f.rows; ++k1)
            for (int i0 = 0; i0 <= f.columns; ++i0)
                for (int i1 = i0 - 1; i1 <= f.columns; ++i1) out += f.offFloorIn(i0, k0, i1, k1) ? '1' : '0';
    WorldShape field;
    field.type = physics::ShapeType::HeightField;
    field.field = &f;
    for (float x = -0.5f; x < 8; x += 0.25f)
        for (float z = -0.5f; z < 5; z += 0.5f) {
            out += physics::overlaps(WorldShape::makeSphere({x, 0.9f, z}, 0.3f), field) ? 's' : '.';
            out +=
                physics::overlaps(WorldShape::makeBox({x, 0.7f, z}, {0.3f, 0.2f, 0.3f}), field) ? 'b' : '.';
            out += physics::overlaps(WorldShape::makeCapsule({x, 0.6f, z}, {x, 1.6f, z + 0.4f}, 0.2f), field)
                       ? 'c'
                       : '.';
        }
    return out;
}

TEST(HeightFieldShapes, ASealedFieldAnswersAsItsHeightsDoAndSeesItsLayoutChange) {
    // A copy is never sealed (its heights live elsewhere), so it answers from the heights alone.
    HeightField sunk = ramp();
    sunk.heights[2 * 7 + 1] = -0.4f;  // one vertex sunk below the floor, inside the flat part
    HeightField flat = ramp();
    for (float& h : flat.heights) h = 0;
    for (const HeightField* base : {&sunk, &flat}) {
        HeightField sealed = *base;
        sealed.seal();
        EXPECT_EQ(answersOf(sealed), answersOf(HeightField(sealed)));
    }
    // What the summary was worked out from changes after seal(): the answers follow.
    struct Case {
        const char* what;
        void (*change)(HeightField& f);
    };
    const Case cases[] = {
        {"the floor", [](HeightField& f) { f.floor = 0.6f; }},
        {"the origin", [](HeightField& f) { f.originX = 1.5f; }},
        {"the cell", [](HeightField& f) { f.cell = 0.5f; }},
        {"a row more",
         [](HeightField& f) {
             for (int i = 0; i < f.columns; ++i) f.heights.push_back(i == 3 ? 0.f : 2.f);
             ++f.rows;
         }},
        {"the rows and columns",
         [](HeightField& f) {
             f.heights.resize(8 * 3);
             f.columns = 8, f.rows = 3;
         }},
    };
    const std::string unchanged = answersOf(ramp());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeightField sealed = ramp();
        sealed.seal();
        EXPECT_EQ(answersOf(sealed), unchanged);
        c.change(sealed);
        const std::string changed = answersOf(HeightField(sealed));
        EXPECT_NE(changed, unchanged);
        EXPECT_EQ(answersOf(sealed), changed);
        sealed.seal();
        EXPECT_EQ(answersOf(sealed), changed);
    }
}

TEST(HeightFieldShapes, TheCellsUnderARectangleAreClampedToTheField) {
    // ramp(): 6 x 3 cells of 1 m from (0, 0), moved to start at (-2, -2) here.
    HeightField f = ramp();
    f.originX = f.originZ = -2;
    struct Case {
        float minX, maxX;
        int i0, i1;
    };
    const Case cases[] = {
        {-2.5f, -2.f, 0, 0}, {-2.5f, -1.5f, 0, 0}, {-1.5f, -0.5f, 0, 1}, {-0.999f, 0.f, 1, 2},
        {-0.f, 0.25f, 2, 2}, {0.999f, 1.f, 2, 3},  {3.5f, 4.f, 5, 5},    {3.9f, 9.f, 5, 5},
    };
    for (const Case& c : cases) {
        int i0 = -1, k0 = -1, i1 = -1, k1 = -1;
        ASSERT_TRUE(f.cellsUnder(c.minX, -1.5f, c.maxX, -0.f, i0, k0, i1, k1)) << c.minX;
        EXPECT_EQ(i0, c.i0) << c.minX;
        EXPECT_EQ(i1, c.i1) << c.maxX;
        EXPECT_EQ(k0, 0);
        EXPECT_EQ(k1, 2);
    }
    int i0, k0, i1, k1;
    EXPECT_FALSE(f.cellsUnder(-3, -3, -2.01f, 0, i0, k0, i1, k1)) << "short of the field";
    EXPECT_FALSE(f.cellsUnder(4.01f, 0, 5, 0, i0, k0, i1, k1)) << "beyond it";
}

TEST(HeightFieldShapes, RaysLandOnTheRaisedSurface) {
    const HeightField f = ramp();
    WorldShape field;
    field.type = physics::ShapeType::HeightField;
    field.field = &f;
    float t = 0;
    Vec3 n;
    ASSERT_TRUE(physics::raycast(field, {4.5f, 5, 1.5f}, {0, -1, 0}, 10, t, &n));
    EXPECT_NEAR(t, 5 - 1.25f, 1e-4f);
    EXPECT_GT(n.y, 0.89f);
    EXPECT_FALSE(physics::raycast(field, {4.5f, 5, 1.5f}, {0, -1, 0}, 3, t, &n));  // too short
    EXPECT_FALSE(physics::raycast(field, {1.f, 5, 1.5f}, {0, -1, 0}, 10, t, &n));  // the flat part
    const physics::Aabb b = physics::computeAabb(field);
    EXPECT_NEAR(b.min.x, 2, 1e-6f);
    EXPECT_NEAR(b.max.y, 2, 1e-6f);
}

// Ground sunk below the floor (a river's bank, where the floor is cut away) is ground as the raised
// part is: met, pushed out of and landed on; and a cell with a sunk corner keeps both its triangles,
// even one whose three corners lie on the floor's height (at an inner corner of the cut floor no
// floor covers it).
TEST(HeightFieldShapes, GroundSunkBelowTheFloorIsGroundToo) {
    HeightField f = ramp();
    for (float& h : f.heights) h = -h;  // a ditch falling 0.5 a metre past x = 2
    const float ny = 2 / std::sqrt(5.f), nx = 1 / std::sqrt(5.f);
    WorldShape field;
    field.type = physics::ShapeType::HeightField;
    field.field = &f;
    Vec3 dir;
    float depth = -1;
    // At x = 4.5 the surface lies at -1.25.
    ASSERT_TRUE(
        physics::computePenetration(WorldShape::makeSphere({4.5f, -1.5f, 1.5f}, 0.3f), field, dir, depth));
    EXPECT_NEAR(depth, 0.3f + 0.25f * ny, 1e-4f);
    EXPECT_LT(length(dir - Vec3{nx, ny, 0}), 1e-4f);
    EXPECT_FALSE(physics::overlaps(WorldShape::makeSphere({4.5f, -0.9f, 1.5f}, 0.3f), field));
    EXPECT_FALSE(physics::overlaps(WorldShape::makeSphere({1.f, -0.1f, 1.5f}, 0.3f), field));  // the floor's
    float t = 0;
    ASSERT_TRUE(physics::raycast(field, {4.5f, 5, 1.5f}, {0, -1, 0}, 10, t, nullptr));
    EXPECT_NEAR(t, 5 + 1.25f, 1e-4f);
    EXPECT_NEAR(physics::computeAabb(field).min.y, -2, 1e-6f);

    HeightField corner;  // one sunk vertex, (2, 0)
    corner.columns = 3, corner.rows = 3, corner.cell = 1;
    corner.heights.assign(9, 0.f);
    corner.heights[2] = -0.5f;
    Vec3 tri[2][3];
    bool kept[2];
    corner.cellTriangles(1, 0, tri, kept);
    EXPECT_TRUE(kept[0] && kept[1]);
    float h = 1;
    EXPECT_TRUE(corner.heightAt(1.2f, 0.8f, h));  // over the triangle with its corners on the floor
    EXPECT_EQ(h, 0.f);
    corner.cellTriangles(0, 1, tri, kept);
    EXPECT_FALSE(kept[0] || kept[1]);
}

struct Bowl : fixtures::MemoryEngine {
    HeightFieldCollider* ground = nullptr;
    explicit Bowl(std::string bakedDir = {}) : MemoryEngine(std::move(bakedDir)) { installWorldSystems(*e); }
    // The ground is worked out when first used: whatever stands in the scene by then keeps flat
    // ground round it.
    void makeGround() {
        GameObject& o = e->createObject("Ground");
        ground = &o.addComponent<HeightFieldCollider>();
        ground->floorMin = {0, 0, 0};
        ground->floorMax = {20, 0, 20};
        ground->cellSize = 1;
        ground->band = 6;
        ground->rise = 3;
        ground->roll = 0;
        ground->flatRadius = 1;
        ground->flatBlend = 2;
    }
};

TEST(HeightFieldColliderBowl, RisesAtTheMarginsAndKeepsFlatGroundRoundWhatStandsThere) {
    Bowl w;
    GameObject& stone = w.e->createObject("Stone");
    stone.setPosition({19, 0, 4});
    w.makeGround();
    const HeightFieldCollider& g = *w.ground;
    EXPECT_EQ(g.heightAt(10, 10), 0);  // the flat middle
    EXPECT_EQ(g.heightAt(14, 10), 0);  // where the margin starts
    EXPECT_NEAR(g.heightAt(20, 10), 3, 1e-5f);
    EXPECT_NEAR(g.heightAt(17, 10), 3 * 0.25f, 1e-5f);  // halfway up: a quarter of the rise
    EXPECT_EQ(g.heightAt(19, 4), 0);                    // where the stone stands, and round it
    EXPECT_EQ(g.heightAt(19.5f, 4.5f), 0);
    EXPECT_GT(g.heightAt(19, 8), 1.f);  // clear of it again
    // The walkable field is the floor; the drawn one reaches no further without a skirt.
    EXPECT_EQ(g.ground().columns, 21);
    EXPECT_EQ(g.drawn().columns, 21);
}

TEST(HeightFieldColliderBowl, ABodySunkIntoTheSlopeIsPushedOutOntoIt) {
    Bowl w;
    w.makeGround();
    (void)w.ground->ground();  // worked out before the bodies come (else they keep it flat)
    GameObject& body = w.e->createObject("Body");
    body.setPosition({19, 1, 10});
    body.addComponent<Rigidbody>();
    body.addComponent<SphereCollider>().radius = 0.5f;
    GameObject& still = w.e->createObject("OnTheFloor");
    still.setPosition({10, 0.2f, 10});
    still.addComponent<Rigidbody>();
    still.addComponent<SphereCollider>().radius = 0.5f;

    w.e->tick(1.0 / 60.0);
    float h = 0;
    ASSERT_TRUE(w.ground->ground().heightAt(body.position().x, body.position().z, h))
        << body.position().x << " " << body.position().y << " " << body.position().z;
    // Out of the ground, just touching it: the slope there rises 0.83 a metre (normal.y 0.77).
    EXPECT_NEAR(body.position().y - h, 0.5f / 0.768f, 0.1f);
    EXPECT_EQ(still.position().y, 0.2f);  // the flat floor is not this ground's
}

// The heights are kept for the process under everything they are worked out from: a ground equal
// in every input reuses them, and a change of any one input gives heights of its own (those the
// collider's own inputs give, point by point), never the ones kept for another.
TEST(HeightFieldColliderBowl, KeptHeightsAreReusedOnlyForEqualInputs) {
    using Change = std::function<void(Bowl&, GameObject & stone)>;
    struct Case {
        const char* name;
        Change change;
        bool changesHeights;
    };
    auto setUp = [](Bowl& w, const Change& change) {
        GameObject& stone = w.e->createObject("Stone");
        stone.setPosition({19, 0, 4});
        w.makeGround();
        if (change) change(w, stone);
    };
    // One engine at a time: what was worked out for the first stays kept when it is gone.
    std::vector<float> kept;
    const HeightField* keptAt = nullptr;
    {
        Bowl base;
        setUp(base, nullptr);
        kept = base.ground->ground().heights;
        keptAt = &base.ground->ground();
    }
    {
        Bowl again;
        setUp(again, nullptr);
        EXPECT_EQ(&again.ground->ground(), keptAt);  // equal inputs: the same heights, not worked out again
    }
    const Case cases[] = {
        {"floorMin", [](Bowl& w, GameObject&) { w.ground->floorMin.y = 0.5f; }, true},
        {"floorMax", [](Bowl& w, GameObject&) { w.ground->floorMax.z = 22; }, true},
        {"cellSize", [](Bowl& w, GameObject&) { w.ground->cellSize = 2; }, true},
        {"band", [](Bowl& w, GameObject&) { w.ground->band = 5; }, true},
        {"rise", [](Bowl& w, GameObject&) { w.ground->rise = 2; }, true},
        {"roll", [](Bowl& w, GameObject&) { w.ground->roll = 0.3f; }, true},
        {"rollLength", [](Bowl& w, GameObject&) { w.ground->roll = 0.3f, w.ground->rollLength = 10; }, true},
        {"skirt", [](Bowl& w, GameObject&) { w.ground->skirt = 4; }, false},  // the drawn field only
        {"shelf", [](Bowl& w, GameObject&) { w.ground->skirt = 4, w.ground->shelf = 2; }, false},
        {"flatRadius", [](Bowl& w, GameObject&) { w.ground->flatRadius = 2; }, true},
        {"flatBlend", [](Bowl& w, GameObject&) { w.ground->flatBlend = 3; }, true},
        {"flatAreas",
         [](Bowl& w, GameObject&) {
             w.ground->flatAreas = {{16, 0, 14}, {20, 0, 18}};
         },
         true},
        {"what stands there",
         [](Bowl&, GameObject& stone) {
             stone.setPosition({19, 0, 12});
         },
         true},
        {"ignore", [](Bowl& w, GameObject& stone) { w.ground->ignore = {ObjRef(&stone)}; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            Bowl base;  // the unchanged ground kept again just before (a few are kept, newest last)
            setUp(base, nullptr);
            ASSERT_EQ(base.ground->ground().heights, kept);
        }
        Bowl w;
        setUp(w, c.change);
        const HeightFieldCollider& g = *w.ground;
        const HeightField& f = g.ground();
        ASSERT_EQ(f.heights.size(), static_cast<std::size_t>(f.columns) * f.rows);
        for (int k = 0; k < f.rows; ++k)
            for (int i = 0; i < f.columns; ++i) {
                const Vec3 v = f.vertex(i, k);
                ASSERT_EQ(v.y, g.heightAt(v.x, v.z)) << i << " " << k;
            }
        EXPECT_EQ(f.heights != kept, c.changesHeights);
    }
}

// A baked ground is read in place of working it out, bit for bit the heights its inputs give; a file
// that does not hold exactly those inputs, complete, with the heights worked out here, is named in
// the log and the ground is worked out as without a bake.
TEST(HeightFieldColliderBake, ABakedGroundIsUsedOnlyWhenItHoldsTheseInputsAndTheirHeights) {
    namespace fs = std::filesystem;
    std::string dir = (fs::temp_directory_path() / "canopy-ground-bake-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    struct Cleanup {
        std::string dir;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } cleanup{dir};
    auto setUp = [](Bowl& w) {
        w.e->createObject("Stone").setPosition({19, 0, 4});
        w.makeGround();
        w.ground->rise = 2.75f;  // inputs of this test's own
    };
    std::vector<float> heights;
    {
        HeightFieldCollider::forgetKept();
        Bowl w;
        setUp(w);
        heights = w.ground->ground().heights;
        std::string err;
        ASSERT_TRUE(HeightFieldCollider::bakeKept(dir, &err)) << err;
    }
    std::vector<fs::path> files;
    for (const auto& f : fs::directory_iterator(dir + "/ground")) files.push_back(f.path());
    ASSERT_EQ(files.size(), 1u);
    std::vector<char> good;
    {
        std::ifstream in(files[0], std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Offsets in the file: magic (8), format (4), the key's size (8) and bytes, the heights' count
    // (8) and bits, the checksum (8).
    const std::size_t keyAt = 20, heightsAt = good.size() - 8 - heights.size() * sizeof(float);
    ASSERT_GT(heightsAt, keyAt);
    auto resum = [](std::vector<char>& b) {
        const std::uint64_t sum = XXH3_64bits(b.data(), b.size() - 8);
        std::memcpy(b.data() + b.size() - 8, &sum, 8);  // little-endian machines
    };
    auto height = [&](std::vector<char>& b, std::size_t i) -> float* {
        return reinterpret_cast<float*>(b.data() + heightsAt + i * sizeof(float));
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<char>&)> damage;
        const char* problem;  // empty: the file is used
    };
    const Case cases[] = {
        {"as baked", nullptr, ""},
        {"a byte flipped", [&](auto& b) { b[heightsAt + 5] ^= 0x10; }, "checksum mismatch"},
        {"cut short", [](auto& b) { b.resize(b.size() / 2); }, "checksum mismatch"},
        {"not a bake", [](auto& b) { b[0] = 'X'; }, "not a baked ground"},
        {"another format",
         [&](auto& b) {
             b[8] = static_cast<char>(b[8] + 1);
             resum(b);
         },
         "made by another version"},
        {"another ground's inputs under this name",
         [&](auto& b) {
             b[keyAt + 3] ^= 0x01;  // the floor's corner, a bit of it
             resum(b);
         },
         "made for another ground"},
        {"one height fewer",
         [&](auto& b) {
             b.erase(b.begin() + static_cast<long>(heightsAt), b.begin() + static_cast<long>(heightsAt + 4));
             b[heightsAt - 8] = static_cast<char>(b[heightsAt - 8] - 1);  // the count, low byte
             resum(b);
         },
         "heights for another grid"},
        {"heights of other height functions off the floor",
         [&](auto& b) {
             for (std::size_t i = 0; i < heights.size(); ++i)
                 if (heights[i] != 0) *height(b, i) = heights[i] * 1.01f;
             resum(b);
         },
         "heights other than worked out here"},
        {"heights of other height functions on the floor",
         [&](auto& b) {
             for (std::size_t i = 0; i < heights.size(); ++i)
                 if (heights[i] == 0) *height(b, i) = -0.f;
             resum(b);
         },
         "heights other than worked out here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> bytes = good;
        if (c.damage) c.damage(bytes);
        {
            std::ofstream out(files[0], std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        HeightFieldCollider::forgetKept();
        const std::size_t workedOut = HeightFieldCollider::groundsWorkedOut();
        Bowl w(dir);
        setUp(w);
        const HeightField& f = w.ground->ground();
        ASSERT_EQ(f.heights.size(), heights.size());
        EXPECT_EQ(std::memcmp(f.heights.data(), heights.data(), heights.size() * sizeof(float)), 0);
        EXPECT_EQ(HeightFieldCollider::groundsWorkedOut() - workedOut, *c.problem ? 1u : 0u);
        std::string logged;
        for (const std::string& line : w.e->services.log.lines()) logged += line + "\n";
        if (*c.problem)
            EXPECT_NE(logged.find(files[0].string() + ": " + c.problem), std::string::npos) << logged;
        else
            EXPECT_EQ(logged.find("baked ground"), std::string::npos) << logged;
    }
}

}  // namespace
}  // namespace canopy
