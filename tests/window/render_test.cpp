// The renderer's logic that runs without a GL context: the benchmark's figures, view culling.
#ifdef CANOPY_WINDOW
#include <gtest/gtest.h>

#include "app/window/bench_report.hpp"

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

}  // namespace
}  // namespace canopy
#endif  // CANOPY_WINDOW
