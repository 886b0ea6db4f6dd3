// The renderer's logic that runs without a GL context: the benchmark's figures, view culling, the
// part of the screen the sky is drawn on.
#ifdef CANOPY_WINDOW
#include <gtest/gtest.h>

#include "app/window/bench_report.hpp"
#include "platform/render/culling.hpp"
#include "platform/render/renderer.hpp"
#include "platform/render/scene_view.hpp"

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

}  // namespace
}  // namespace canopy
#endif  // CANOPY_WINDOW
