/*
 * Reduces recorded frame times to the benchmark's text: percentile() supplies the medians and
 * tails, and benchReport() adds the optional lines only when their figures were taken.
 * residentMb() reads memory separately; the report prints whatever the caller stored.
 */
#include "app/window/bench_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace canopy::window {

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // Ten samples at 0.5 give rank 5, the fifth smallest. The clamp below lifts rank 0, from q =
    // 0, to the first.
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

double residentMb() {
    std::ifstream f("/proc/self/status");
    std::string key;
    while (f >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            f >> kb;
            return kb / 1024;
        }
        // Skips the rest of the line so that its values are not read as keys.
        f.ignore(1 << 12, '\n');
    }
    return 0;
}

std::string benchReport(const BenchFigures& f) {
    double elapsed = 0, maxAfter = 0;
    for (double ms : f.frameMs) {
        elapsed += ms;
        // A frame is judged by when it ends: after frames of 600 and 500 ms, the second already
        // counts.
        if (elapsed > f.warmupMs) maxAfter = std::max(maxAfter, ms);
    }
    char line[256];
    std::snprintf(line, sizeof line,
                  "frames %zu, p50 %.1f ms, p99 %.1f ms, max-after-warmup %.1f ms, resident %.0f MB\n",
                  f.frameMs.size(), percentile(f.frameMs, 0.5), percentile(f.frameMs, 0.99), maxAfter,
                  f.resident);
    std::string out = line;
    if (!f.yardstickMs.empty()) {
        const double y = percentile(f.yardstickMs, 0.5), g = percentile(f.gameSampleMs, 0.5);
        std::snprintf(
            line, sizeof line,
            "yardstick: %ld triangles in one draw call, p50 %.1f ms; game frame p50 %.1f ms, ratio %.2f\n",
            f.yardstickTriangles, y, g, y > 0 ? g / y : 0.0);
        out += line;
    }
    if (f.mainCpuMs > 0) {
        std::snprintf(line, sizeof line, "cpu a frame: main thread %.1f ms, other threads %.1f ms\n",
                      f.mainCpuMs, f.otherCpuMs);
        out += line;
    }
    return out;
}

}  // namespace canopy::window
