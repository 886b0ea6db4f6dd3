#pragma once
// Shared by the navigation benchmarks: the work NavMesh::findPath does, on Detour directly (snap
// both ends, A*, straight path), a percentile of a sample, and the times of a run's queries.
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/nav/navmesh.hpp"

namespace canopy::bench {

struct RawDetour {
    dtNavMeshQuery* query = dtAllocNavMeshQuery();
    const dtQueryFilter* filter;
    std::vector<dtPolyRef> path;
    std::vector<float> straight;
    float extents[3];

    explicit RawDetour(const NavMesh& mesh) : filter(&mesh.rawFilter()) {
        query->init(mesh.rawMesh(), mesh.rawMaxNodes());
        path.resize(static_cast<size_t>(mesh.rawMaxNodes()));
        straight.resize(path.size() * 3 + 6);
        extents[0] = extents[2] = mesh.settings().snapRadius;
        extents[1] = mesh.settings().snapHeight;
    }
    ~RawDetour() { dtFreeNavMeshQuery(query); }
    RawDetour(const RawDetour&) = delete;
    RawDetour& operator=(const RawDetour&) = delete;

    // Corners of the straight path, 0 when an end does not snap or the path is partial.
    int run(Vec3 a, Vec3 b) {
        const float pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
        float sa[3], sb[3];
        dtPolyRef ra = 0, rb = 0;
        query->findNearestPoly(pa, extents, filter, &ra, sa);
        query->findNearestPoly(pb, extents, filter, &rb, sb);
        if (!ra || !rb) return 0;
        int n = 0;
        dtStatus st = query->findPath(ra, rb, sa, sb, filter, path.data(), &n, static_cast<int>(path.size()));
        if (dtStatusFailed(st) || dtStatusDetail(st, DT_PARTIAL_RESULT)) return 0;
        int corners = 0;
        query->findStraightPath(sa, sb, path.data(), n, straight.data(), nullptr, nullptr, &corners,
                                static_cast<int>(straight.size() / 3));
        return corners;
    }
};

// The q-quantile (0..1) of a sample.
inline double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

// The time of every query of a run. Percentiles are taken over every query, the failed ones
// (no path, an end off the mesh) included, and given for successes and failures apart too.
struct QueryTimes {
    std::vector<double> all, ok, failed;  // microseconds
    void add(double us, bool success) {
        all.push_back(us);
        (success ? ok : failed).push_back(us);
    }
    double mean() const {
        double sum = 0;
        for (double v : all) sum += v;
        return all.empty() ? 0 : sum / static_cast<double>(all.size());
    }
    // Counters NAME_p50_us, NAME_p99_us (every query), NAME_ok_p99_us, NAME_failed_p99_us and
    // NAME_failed (how many of NAME_queries failed).
    void report(benchmark::State& s, const std::string& name) const {
        if (all.empty()) return;
        s.counters[name + "_p50_us"] = percentile(all, 0.5);
        s.counters[name + "_p99_us"] = percentile(all, 0.99);
        if (!ok.empty()) s.counters[name + "_ok_p99_us"] = percentile(ok, 0.99);
        if (!failed.empty()) s.counters[name + "_failed_p99_us"] = percentile(failed, 0.99);
        s.counters[name + "_queries"] = static_cast<double>(all.size());
        s.counters[name + "_failed"] = static_cast<double>(failed.size());
    }
};

}  // namespace canopy::bench
