// The renderer's logic that runs without a GL context: the benchmark's figures, view culling, the
// part of the screen the sky is drawn on.
#ifdef CANOPY_WINDOW
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "app/window/bench_report.hpp"
#include "platform/render/culling.hpp"
#include "platform/render/ground_mesh.hpp"
#include "platform/render/renderer.hpp"
#include "platform/render/scene_view.hpp"
#include "platform/render/shadow_schedule.hpp"
#include "support/gameplay_scene.hpp"

namespace canopy {
namespace {

TEST(BenchReport, PercentilesByNearestRankAndMaxAfterWarmup) {
    struct Case {
        std::vector<double> v;
        double q, want;
    } cases[] = {
        {{}, 0.5, 0}, {{7}, 0.99, 7}, {{4, 1, 3, 2}, 0.5, 2}, {{4, 1, 3, 2}, 0.99, 4}, {{4, 1, 3, 2}, 0.0, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(window::percentile(c.v, c.q), c.want) << c.q;

    // The warm-up is wall time: a slow first frame and the ones inside the first second do not
    // count towards the maximum after it.
    window::BenchFigures f;
    f.frameMs = {900, 80, 30, 60, 20};
    f.resident = 123.4;
    EXPECT_EQ(window::benchReport(f),
              "frames 5, p50 60.0 ms, p99 900.0 ms, max-after-warmup 60.0 ms, resident 123 MB\n");
    f.yardstickMs = {10, 20, 30};
    f.gameSampleMs = {40, 40, 50};
    f.yardstickTriangles = 5000;
    EXPECT_NE(
        window::benchReport(f).find("yardstick: 5000 triangles in one draw call, p50 20.0 ms; game frame p50 "
                                    "40.0 ms, ratio 2.00\n"),
        std::string::npos);
    f.mainCpuMs = 9.5, f.otherCpuMs = 30;
    EXPECT_NE(window::benchReport(f).find("cpu a frame: main thread 9.5 ms, other threads 30.0 ms\n"),
              std::string::npos);
}

TEST(Culling, FrustumKeepsWhatTheViewCanShowAndDropsTheRest) {
    render::CameraView cam;
    cam.eye = {0, 2, 0};  // looking along +z
    cam.farZ = 100;
    const render::Frustum view(cam.projection(16.f / 9.f) * cam.view());
    struct Case {
        Vec3 centre;
        float radius;
        bool visible;
    } cases[] = {
        {{0, 2, 10}, 1, true},     // straight ahead
        {{0, 2, -10}, 1, false},   // behind
        {{0, 2, -0.5f}, 1, true},  // behind, but reaching past the eye
        {{60, 2, 10}, 1, false},   // far to the side
        {{60, 2, 10}, 55, true},   // ... but large enough to reach in
        {{0, 2, 150}, 1, false},   // beyond the far plane
    };
    for (const Case& c : cases)
        EXPECT_EQ(view.intersects({c.centre, c.radius}), c.visible) << c.centre.x << " " << c.centre.z;

    const render::Frustum box(render::Mat4::ortho(-10, 10, -10, 10, 1, 50));
    EXPECT_TRUE(box.intersects({{0, 0, 20}, 1}));  // the box looks along +z from the origin
    EXPECT_FALSE(box.intersects({{15, 0, 20}, 1}));
    EXPECT_FALSE(box.intersects({{0, 0, -20}, 1}));
}

TEST(Culling, ModelBoundsHoldEveryPartWherePlaced) {
    for (const std::string& name : render::composedModelNames()) {
        const render::Model* m = render::modelFor(name);
        const render::Sphere local = render::modelBounds(*m);
        const render::Mat4 world = render::Mat4::trs({5, 0, -3}, Quat::euler({0, 40, 0}), {2, 2, 2});
        const render::Sphere s = render::transformed(local, world);
        for (const render::ModelPart& p : m->parts)
            for (const render::Vertex& v : render::primitiveMesh(p.mesh)->vertices) {
                const Vec3 q = (world * p.local).point({v.px, v.py, v.pz});
                ASSERT_LE(length(q - s.centre), s.radius * 1.0001f + 1e-4f) << name << " " << p.mesh;
            }
    }
}

TEST(SkyRegion, HoldsEveryDirectionHighEnoughAndNothingWhenLookingDown) {
    const float lowest = -0.25f;
    struct Case {
        float pitch;  // degrees, down is positive
        int minCorners, maxCorners;
    } cases[] = {
        {0, 4, 4}, {20, 4, 5}, {-80, 4, 4}, {89, 0, 0}, {40, 3, 5}, {50, 0, 0},
    };
    for (const Case& c : cases) {
        render::CameraView cam;
        cam.rotation = Quat::euler({c.pitch, 30, 0});
        const float aspect = 16.f / 9.f;
        const render::Mat4 inv =
            render::inverse(cam.projection(aspect) * render::Mat4::view({}, cam.rotation));
        float fan[10];
        const int n = render::skyRegion(inv, lowest, fan);
        EXPECT_GE(n, c.minCorners) << c.pitch;
        EXPECT_LE(n, c.maxCorners) << c.pitch;
        // Every screen point looking at least `lowest` high lies inside the fan (convex, either winding).
        auto inside = [&](float x, float y) {
            if (n < 3) return false;
            int sign = 0;
            for (int i = 0; i < n; ++i) {
                const float* a = fan + 2 * i;
                const float* b = fan + 2 * ((i + 1) % n);
                const float side = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
                if (std::fabs(side) < 1e-5f) continue;
                const int s = side > 0 ? 1 : -1;
                if (sign && s != sign) return false;
                sign = s;
            }
            return true;
        };
        for (float y = -1; y <= 1.001f; y += 0.1f)
            for (float x = -1; x <= 1.001f; x += 0.1f) {
                const render::Mat4& m = inv;
                const float w = m.m[3] * x + m.m[7] * y + m.m[11] + m.m[15];
                const Vec3 d{(m.m[0] * x + m.m[4] * y + m.m[8] + m.m[12]) / w,
                             (m.m[1] * x + m.m[5] * y + m.m[9] + m.m[13]) / w,
                             (m.m[2] * x + m.m[6] * y + m.m[10] + m.m[14]) / w};
                if (d.y / length(d) >= lowest) {
                    EXPECT_TRUE(inside(x, y)) << c.pitch << " at " << x << " " << y;
                }
            }
    }
    float whole[10];
    EXPECT_EQ(render::skyRegion(render::Mat4::identity(), -1, whole), 4);
}

// The renderer's side of the kept shadow maps, played without GL: which box each map holds and how
// many casters are drawn each frame. A box's key stands for its casters as they are placed.
struct ShadowRun {
    render::ShadowSchedule s;
    std::size_t casters = 40;
    uint64_t moved = 0;  // added to every box's key: a caster moved
    Vec3 kept, spare;    // the box each map holds
    std::size_t spareDrawn = 0;
    int redraws = 0;
    std::size_t most = 0;  // casters drawn in one frame, after the first
    int heavy = 0;         // frames after the first that draw more than half a map

    uint64_t key(Vec3 f) const {
        auto at = [](float v) { return static_cast<uint64_t>(static_cast<int64_t>(v) + 1000); };
        return ((at(f.x) * 4096 + at(f.y)) * 4096 + at(f.z)) * 31 + moved;
    }
    static bool same(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
    void frame(Vec3 eye, bool first = false) {
        const Vec3 f = s.follow(eye);
        render::ShadowSchedule::Slice rest;
        std::size_t drawn = 0;
        switch (s.kept(key(f), rest)) {
            case render::ShadowSchedule::Kept::Keep:
                break;
            case render::ShadowSchedule::Kept::Swap:
                // The spare held this box, and its slices and the rest draw every caster once.
                EXPECT_TRUE(same(spare, f));
                EXPECT_EQ(spareDrawn + rest.end - rest.begin, casters);
                EXPECT_EQ(rest.end, rest.begin == rest.end ? rest.end : casters);
                drawn += rest.end - rest.begin;
                std::swap(kept, spare);
                spareDrawn = casters;
                break;
            case render::ShadowSchedule::Kept::Redraw:
                ++redraws;
                drawn += casters;
                kept = f;
                break;
        }
        EXPECT_TRUE(same(kept, f)) << "the kept map is of the box in use";
        Vec3 next;
        if (s.ahead(next)) {
            EXPECT_FALSE(same(next, f));
            if (s.beginSpare(next, key(next), casters)) spare = next, spareDrawn = 0;
            const render::ShadowSchedule::Slice slice = s.nextSlice();
            EXPECT_EQ(slice.begin, slice.end == slice.begin ? slice.begin : spareDrawn);
            spareDrawn += slice.end - slice.begin;
            drawn += slice.end - slice.begin;
        }
        if (!first) most = std::max(most, drawn);
        if (!first && drawn > casters / 2) ++heavy;
    }
};

TEST(ShadowSchedule, BoxesAheadAreDrawnInSlicesSoNoFrameDrawsAWholeMap) {
    // Walking straight, and a camera swinging round a turning player (about a metre a frame).
    for (float pace : {0.1f, 0.4f}) {
        ShadowRun run;
        run.frame({1, 1.5f, 1}, true);
        for (int i = 1; i < 300; ++i) run.frame({1 + pace * static_cast<float>(i), 1.5f, 1});
        EXPECT_EQ(run.redraws, 1) << pace;  // the first frame only
        EXPECT_LE(run.most, run.casters / 4) << pace;
    }
    ShadowRun circle;
    circle.frame({6, 1.5f, 0}, true);
    for (int i = 1; i < 400; ++i) {
        const float a = static_cast<float>(i) * 0.15f;
        circle.frame({6 * std::cos(a), 1.5f, 6 * std::sin(a)});
    }
    EXPECT_EQ(circle.redraws, 1);
    // A late change of course can leave a spare only a slice deep when the box steps.
    EXPECT_LE(circle.heavy, 4) << circle.most;

    // Back and forth over a step's edge: the map left behind is swapped back, nothing is drawn anew.
    ShadowRun turn;
    turn.frame({0, 1.5f, 0}, true);
    for (int i = 1; i < 200; ++i) {
        const float t = static_cast<float>(i % 60) / 30.f;
        turn.frame({(t < 1 ? t : 2 - t) * 7.f, 1.5f, 0});
    }
    EXPECT_EQ(turn.redraws, 1);
}

TEST(ShadowSchedule, AMovedCasterOrAJumpDrawsTheKeptMapWhole) {
    ShadowRun run;
    run.frame({0, 1.5f, 0}, true);
    for (int i = 1; i < 30; ++i) run.frame({0.1f * static_cast<float>(i), 1.5f, 0});
    run.moved = 7;  // every box's casters changed: the kept map and the spare under way are stale
    run.frame({3.1f, 1.5f, 0});
    EXPECT_EQ(run.redraws, 2);
    for (int i = 32; i < 60; ++i) run.frame({0.1f * static_cast<float>(i), 1.5f, 0});
    EXPECT_EQ(run.redraws, 2);    // the spare was begun again under the new key and swapped in
    run.frame({100, 1.5f, 100});  // a jump to where no map was drawn
    EXPECT_EQ(run.redraws, 3);
    // Resized maps lose what they held.
    run.s.forget();
    run.frame({100, 1.5f, 100});
    EXPECT_EQ(run.redraws, 4);
}

TEST(ShadowSchedule, TexelsOfSpheresHoldEveryPointInsideTheirBoxAsTheMapDrawsIt) {
    using render::Mat4, render::Sphere, render::TexelRect, render::shadowTexels;
    // A sun box as the renderer's: tilted light, 60 m each way, 512 texels.
    const Quat rot = Quat::lookRotation(normalize(Vec3{0.3f, -1, 0.45f}), Vec3::up());
    const Mat4 lightVP = Mat4::ortho(-60, 60, -60, 60, 1, 200) * Mat4::view({5, 80, -3}, rot);
    const int size = 512;
    const std::vector<Sphere> spheres = {{{2, 1, 3}, 0.8f}, {{6, 2.5f, -1}, 1.5f}, {{3, 0.2f, 0}, 0.05f}};
    const TexelRect r = shadowTexels(spheres, lightVP, size);
    ASSERT_FALSE(r.empty());
    // Corners of the spheres' box (and points inside the spheres) land on texels inside the rect.
    Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
    for (const Sphere& s : spheres) {
        lo = {std::min(lo.x, s.centre.x - s.radius), std::min(lo.y, s.centre.y - s.radius),
              std::min(lo.z, s.centre.z - s.radius)};
        hi = {std::max(hi.x, s.centre.x + s.radius), std::max(hi.y, s.centre.y + s.radius),
              std::max(hi.z, s.centre.z + s.radius)};
    }
    int inside = 0;
    for (int i = 0; i < 2000; ++i) {
        const Sphere& s = spheres[static_cast<std::size_t>(i) % spheres.size()];
        const float a = static_cast<float>(i) * 2.39996f, b = static_cast<float>(i % 97) / 97.f * 3.14159f;
        const Vec3 onSphere =
            s.centre +
            Vec3{std::sin(b) * std::cos(a), std::cos(b), std::sin(b) * std::sin(a)} * s.radius * 0.999f;
        // Blends of points of two spheres stay in the box round them too (a skinned corner is one).
        const Sphere& t = spheres[static_cast<std::size_t>(i + 1) % spheres.size()];
        const float w = static_cast<float>(i % 11) / 10.f;
        for (Vec3 p : {onSphere, onSphere * w + t.centre * (1 - w)}) {
            const Vec3 q = lightVP.point(p);
            const int x = static_cast<int>(std::floor((q.x * 0.5f + 0.5f) * size)),
                      y = static_cast<int>(std::floor((q.y * 0.5f + 0.5f) * size));
            ASSERT_TRUE(x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) << x << "," << y;
            ++inside;
        }
    }
    EXPECT_EQ(inside, 4000);
    // Tight: a sphere of 1 m is about 2 * 512 / 120 texels across, with a texel to spare each side.
    const TexelRect one = shadowTexels({{{0, 0, 0}, 1}}, lightVP, size);
    EXPECT_LE(one.x1 - one.x0, 13);
    EXPECT_LE(one.y1 - one.y0, 13);
    // Nothing to draw, or all of it beside the map: no texels.
    EXPECT_TRUE(shadowTexels({}, lightVP, size).empty());
    EXPECT_TRUE(shadowTexels({{{500, 0, 500}, 2}}, lightVP, size).empty());
}

// Where the ground meets the floor boxes it is drawn as the floor is (white vertex colour, upright
// normal) so no seam of colour shows; a metre and more off the floor (up a hill or down a bank) it
// keeps its facet's normal and its tint; in between it blends. One hill top and one dip in a field
// on gentle 8 m cells (all grass).
TEST(GroundMesh, MeetsTheFloorInTheFloorsColourAndLightAndKeepsItsFacetsOffIt) {
    physics::HeightField f;
    f.cell = 8;
    f.columns = 7;
    f.rows = 5;
    f.heights.assign(35, 0.f);
    f.heights[2 * 7 + 2] = 3.f;    // a hill top
    f.heights[2 * 7 + 5] = -0.4f;  // a dip, as a cut bank's
    const render::MeshData mesh = render::groundMesh(f);
    ASSERT_FALSE(mesh.vertices.empty());
    int onFloor = 0, top = 0, dip = 0;
    for (std::size_t i = 0; i + 2 < mesh.vertices.size(); i += 3) {
        const render::Vertex* v = &mesh.vertices[i];
        const Vec3 face = normalize(cross(Vec3{v[1].px, v[1].py, v[1].pz} - Vec3{v[0].px, v[0].py, v[0].pz},
                                          Vec3{v[2].px, v[2].py, v[2].pz} - Vec3{v[0].px, v[0].py, v[0].pz}));
        for (int q = 0; q < 3; ++q) {
            const render::Vertex& c = v[q];
            const Vec3 n{c.nx, c.ny, c.nz};
            if (c.py > 2.9f) {
                ++top;
                EXPECT_NEAR(distance(n, face), 0, 1e-5f);
                EXPECT_LT(std::fmin(c.r, std::fmin(c.g, c.b)), 0.99f) << "the tint is kept up the hill";
            } else if (c.py < -0.35f) {
                ++dip;
                EXPECT_GT(n.y, face.y + 0.001f);
                EXPECT_LT(n.y, 1 - 1e-5f);
                EXPECT_TRUE(c.b > 0.9f && c.b < 0.999f) << "between the tint and white: " << c.b;
            } else {
                ++onFloor;
                EXPECT_NEAR(distance(n, Vec3{0, 1, 0}), 0, 1e-6f) << c.px << " " << c.pz;
                EXPECT_TRUE(c.r == 1 && c.g == 1 && c.b == 1) << c.px << " " << c.pz;
            }
        }
    }
    EXPECT_EQ(top, 6);  // the tops' six triangles each
    EXPECT_EQ(dip, 6);
    EXPECT_GT(onFloor, 0);
}

// A chunk drawn for the distance covers just what its fine triangles cover, with fewer triangles and
// on the same corners, and keeps their outline edge for edge: where it meets a chunk drawn either way,
// or the cells it draws one by one (a block touching the floor), no crack can open. A rolling field
// with a patch of floor in it, in chunks that leave odd cells over at its edges.
TEST(GroundMesh, FarChunksCoverTheSameGroundOnTheSameOutlineWithFewerTriangles) {
    physics::HeightField f;
    f.cell = 2;
    f.columns = 16;
    f.rows = 14;
    for (int k = 0; k < f.rows; ++k)
        for (int i = 0; i < f.columns; ++i)
            f.heights.push_back(
                i >= 4 && i <= 6 && k >= 3 && k <= 5 ? 0.f : 1.5f + std::sin(i * 0.7f) * std::cos(k * 0.5f));
    struct Edge {
        Vec3 a, b;
    };
    auto key = [](Vec3 p) { return std::tuple{p.x, p.y, p.z}; };
    // Edges used by one triangle only (either way round), and the area covered seen from above.
    auto outline = [&](const render::MeshData& m, float& area) {
        std::map<std::pair<std::tuple<float, float, float>, std::tuple<float, float, float>>, int> uses;
        area = 0;
        for (std::size_t i = 0; i + 2 < m.vertices.size(); i += 3) {
            Vec3 p[3];
            for (int q = 0; q < 3; ++q)
                p[q] = {m.vertices[i + q].px, m.vertices[i + q].py, m.vertices[i + q].pz};
            area += cross(p[1] - p[0], p[2] - p[0]).y / 2;
            for (int q = 0; q < 3; ++q) {
                auto a = key(p[q]), b = key(p[(q + 1) % 3]);
                uses[std::minmax(a, b)]++;
            }
        }
        std::set<std::pair<std::tuple<float, float, float>, std::tuple<float, float, float>>> once;
        for (const auto& [e, n] : uses)
            if (n == 1) once.insert(e);
        return once;
    };
    const std::vector<render::GroundChunk> chunks = render::groundChunks(f, 6);
    ASSERT_EQ(chunks.size(), 9u);
    int fine = 0, far = 0;
    for (const render::GroundChunk& c : chunks) {
        float fineArea = 0, farArea = 0;
        const auto fineOutline = outline(c.mesh, fineArea), farOutline = outline(c.far, farArea);
        EXPECT_NEAR(farArea, fineArea, 1e-3f) << c.centre.x << " " << c.centre.z;
        EXPECT_GT(farArea, 0) << "every triangle faces up";
        EXPECT_TRUE(farOutline == fineOutline) << c.centre.x << " " << c.centre.z;
        std::set<std::tuple<float, float, float>> corners;
        for (const render::Vertex& v : c.mesh.vertices) corners.insert({v.px, v.py, v.pz});
        for (const render::Vertex& v : c.far.vertices)
            ASSERT_TRUE(corners.count({v.px, v.py, v.pz})) << v.px << " " << v.py << " " << v.pz;
        EXPECT_LE(c.far.triangleCount(), c.mesh.triangleCount());
        fine += c.mesh.triangleCount(), far += c.far.triangleCount();
    }
    EXPECT_LT(far * 3, fine * 2);
}

// Grass on the gameplay world's ground with height (the margins rising round the floor, the river's
// banks sunk below it) stands exactly on the ground as drawn (the flat floor where that lies over it)
// and grows neither on water, nor on the steep earth, nor beyond the floor's edge walls. Sampled at
// the centre of every drawn triangle, where its height is its corners' mean.
TEST(GrassGround, TuftsStandOnTheDrawnGroundInsideTheFloorAndOffWaterAndEarth) {
    fixtures::GameplayScene g(1);
    ASSERT_TRUE(g.loaded()) << g.loadError;
    render::MotionTracker motion;
    const render::SceneView sv = render::buildSceneView(*g.e, motion);
    ASSERT_EQ(sv.raised.size(), 2u);  // the margins' ground and the river's
    auto within = [](const std::vector<render::GroundPatch>& patches, Vec3 p, float belowTop) {
        for (const render::GroundPatch& w : patches)
            if (p.x >= w.minX && p.x <= w.maxX && p.z >= w.minZ && p.z <= w.maxZ && p.y <= w.topY + belowTop)
                return true;
        return false;
    };
    int onRaised = 0, onSunk = 0, onFloor = 0, bare = 0, outside = 0;
    for (const render::RaisedGround& r : sv.raised) {
        const render::MeshData mesh = render::groundMesh(*r.field);
        for (std::size_t i = 0; i + 2 < mesh.vertices.size(); i += 3) {
            const render::Vertex* v = &mesh.vertices[i];
            const Vec3 c = Vec3{(v[0].px + v[1].px + v[2].px) / 3, (v[0].py + v[1].py + v[2].py) / 3,
                                (v[0].pz + v[1].pz + v[2].pz) / 3} +
                           r.offset;
            const bool earth = v[0].r == 1.22f && v[0].g == 0.95f;  // the ground's bare-earth tint
            const bool inside = c.x >= r.minX && c.x <= r.maxX && c.z >= r.minZ && c.z <= r.maxZ;
            render::GroundTop top;
            const bool grows = render::grassGroundAt(sv, c.x, c.z, top);
            if (within(sv.waters, c, 1e9f)) {
                EXPECT_FALSE(grows) << "on water at " << c.x << " " << c.z;
            } else if (inside && within(sv.grounds, c, 1e-4f) && !within(sv.grounds, c, -1e-4f)) {
                continue;  // level with the floor's top within rounding: either answer is right
            } else if (inside && within(sv.grounds, c, 0)) {  // the floor covers the ground's sunk foot
                ++onFloor;
                EXPECT_TRUE(grows && !top.raised && top.y == 0) << "on the floor at " << c.x << " " << c.z;
            } else if (!inside || earth) {
                ++(inside ? bare : outside);
                EXPECT_FALSE(grows) << (inside ? "on bare earth at " : "beyond the edge at ") << c.x << " "
                                    << c.z;
            } else {
                ++(c.y > 0 ? onRaised : onSunk);
                ASSERT_TRUE(grows) << "none on the ground at " << c.x << " " << c.z;
                EXPECT_TRUE(top.raised);
                EXPECT_NEAR(top.y, c.y, 1e-3f) << "floating or sunk at " << c.x << " " << c.z;
            }
        }
    }
    EXPECT_GT(onRaised, 1000);
    EXPECT_GT(onSunk, 200);
    EXPECT_GT(onFloor, 100);
    EXPECT_GT(bare, 10);
    EXPECT_GT(outside, 1000);
}

}  // namespace
}  // namespace canopy
#endif  // CANOPY_WINDOW
