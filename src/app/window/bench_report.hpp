#pragma once
// The window benchmark's figures: frame times in milliseconds, and the process's resident memory.
#include <string>
#include <vector>

namespace canopy::window {

// The q-quantile (0..1) of `v` by nearest rank; 0 for an empty sample.
double percentile(std::vector<double> v, double q);
// This process's resident set in MiB (VmRSS), 0 where /proc cannot tell.
double residentMb();

struct BenchFigures {
    std::vector<double> frameMs;  // every frame, in order
    double warmupMs = 1000;       // frames that end within this much wall time are the warm-up
    std::vector<double> yardstickMs, gameSampleMs;  // the yardstick and the game frames it was measured on
    long yardstickTriangles = 0;                    // mean triangles of the sampled frames
    double resident = 0;
    // CPU time a frame (mean over the timed frames): the main thread's, which submits the draws, and
    // the other threads' (the driver's rasterisers). Unlike wall time, barely moved by a busy machine.
    double mainCpuMs = 0, otherCpuMs = 0;
};

// The report: "frames N, p50 X ms, p99 Y ms, max-after-warmup Z ms, resident R MB" and, when the
// yardstick was measured, a second line with its median and the game's ratio to it; when CPU times
// were taken, a line "cpu a frame: main thread X ms, other threads Y ms".
std::string benchReport(const BenchFigures& f);

}  // namespace canopy::window
