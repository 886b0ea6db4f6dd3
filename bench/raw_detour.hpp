#pragma once
// Shared by the navigation benchmarks: the work NavMesh::findPath does, on Detour directly (snap
// both ends, A*, straight path), and a percentile of a sample.
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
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

}  // namespace canopy::bench
