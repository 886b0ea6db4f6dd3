#include "platform/nav/navmesh.hpp"

#include "platform/nav/nav_graph.hpp"

#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <system_error>
#include <thread>

namespace canopy {

namespace {

constexpr unsigned short kFlagWalk = 0x01;
constexpr unsigned short kFlagBlocked = 0x02;
// Recast area ids 1..62 are handed to blockers; 63 is plain walkable ground.
constexpr int kFirstBlockerArea = 1;
constexpr int kLastBlockerArea = RC_WALKABLE_AREA - 1;
constexpr int kMaxGridSide = 4096;
constexpr int kMaxVisited = 64;
constexpr float kDegToRad = 3.14159265358979f / 180.f;

Quat yawRotation(float yawDegrees) { return Quat::axisAngle(Vec3::up(), yawDegrees * kDegToRad); }

bool finite(float v) { return std::isfinite(v); }
bool finite(Vec3 v) { return finite(v.x) && finite(v.y) && finite(v.z); }

// rcCalcBounds over the vertices as they are (the same comparisons, so the same bits, signed zeros
// included), without a flat copy.
void boundsOf(const std::vector<Vec3>& vs, float bmin[3], float bmax[3]) {
    float lo[3] = {vs[0].x, vs[0].y, vs[0].z}, hi[3] = {lo[0], lo[1], lo[2]};
    for (size_t i = 1; i < vs.size(); ++i) {
        const float v[3] = {vs[i].x, vs[i].y, vs[i].z};
        for (int k = 0; k < 3; ++k) {
            lo[k] = lo[k] < v[k] ? lo[k] : v[k];
            hi[k] = hi[k] > v[k] ? hi[k] : v[k];
        }
    }
    for (int k = 0; k < 3; ++k) bmin[k] = lo[k], bmax[k] = hi[k];
}

std::string fmtVec(Vec3 v) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%g, %g, %g)", v.x, v.y, v.z);
    return buf;
}

// Keeps the last Recast error so that a failed build can say why.
class BuildContext : public rcContext {
  public:
    BuildContext() : rcContext(true) { enableTimer(false); }
    std::string lastError;

  protected:
    void doLog(const rcLogCategory category, const char* msg, const int len) override {
        if (category == RC_LOG_ERROR) lastError.assign(msg, static_cast<size_t>(len));
    }
};

struct RecastDeleter {
    void operator()(rcHeightfield* p) const { rcFreeHeightField(p); }
    void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); }
    void operator()(rcContourSet* p) const { rcFreeContourSet(p); }
    void operator()(rcPolyMesh* p) const { rcFreePolyMesh(p); }
    void operator()(rcPolyMeshDetail* p) const { rcFreePolyMeshDetail(p); }
};
template <class T>
using RcPtr = std::unique_ptr<T, RecastDeleter>;

struct BlockerShape {
    Quat rotation;
    Quat inverse;
    float minX, maxX, minY, maxY, minZ, maxZ;  // world AABB
};

BlockerShape shapeOf(const NavArea& a) {
    BlockerShape s;
    s.rotation = yawRotation(a.yawDegrees);
    s.inverse = s.rotation.conjugate();
    Vec3 ex = s.rotation.rotate({a.halfExtents.x, 0, 0});
    Vec3 ez = s.rotation.rotate({0, 0, a.halfExtents.z});
    float rx = std::fabs(ex.x) + std::fabs(ez.x);
    float rz = std::fabs(ex.z) + std::fabs(ez.z);
    s.minX = a.center.x - rx;
    s.maxX = a.center.x + rx;
    s.minZ = a.center.z - rz;
    s.maxZ = a.center.z + rz;
    s.minY = a.center.y - a.halfExtents.y;
    s.maxY = a.center.y + a.halfExtents.y;
    return s;
}

bool aabbOverlap(const BlockerShape& a, const BlockerShape& b, float margin) {
    return a.minX - margin <= b.maxX && b.minX - margin <= a.maxX && a.minZ - margin <= b.maxZ &&
           b.minZ - margin <= a.maxZ && a.minY - margin <= b.maxY && b.minY - margin <= a.maxY;
}

// How far `p` lies outside the blocker box (0 inside), with separate horizontal/vertical slack.
float outsideDistance(const NavArea& a, const BlockerShape& s, Vec3 p, float slackXZ, float slackY) {
    Vec3 l = s.inverse.rotate(p - a.center);
    float dx = std::max(0.f, std::fabs(l.x) - a.halfExtents.x - slackXZ);
    float dy = std::max(0.f, std::fabs(l.y) - a.halfExtents.y - slackY);
    float dz = std::max(0.f, std::fabs(l.z) - a.halfExtents.z - slackXZ);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool droppedBlockerFloor(const rcCompactHeightfield& chf) {
    for (int y = 0; y < chf.height; ++y)
        for (int x = 0; x < chf.width; ++x) {
            const rcCompactCell& c = chf.cells[x + y * chf.width];
            for (unsigned i = c.index, n = c.index + c.count; i < n; ++i) {
                const unsigned char area = chf.areas[i];
                if (area == RC_NULL_AREA || area == RC_WALKABLE_AREA || chf.spans[i].reg != 0) continue;
                const rcCompactSpan& s = chf.spans[i];
                for (int dir = 0; dir < 4; ++dir) {
                    if (rcGetCon(s, dir) == RC_NOT_CONNECTED) continue;
                    const int ni =
                        static_cast<int>(
                            chf.cells[(x + rcGetDirOffsetX(dir)) + (y + rcGetDirOffsetY(dir)) * chf.width]
                                .index) +
                        rcGetCon(s, dir);
                    if (chf.spans[ni].reg != 0) return true;
                }
            }
        }
    return false;
}

// Digest of every input the tile builder reads. The blockers' on/off state is applied after the
// build and is left out; the query-side snap distances are left out too.
NavBakeKey bakeKey(const NavGeometry& g, const std::vector<NavArea>& blockers, const NavBuildSettings& s) {
    NavBakeHasher h;
    const float build[] = {s.cellSize,
                           s.cellHeight,
                           s.agentRadius,
                           s.agentHeight,
                           s.agentMaxClimb,
                           s.agentMaxSlope,
                           s.tileSize,
                           s.maxEdgeLength,
                           s.maxSimplificationError,
                           s.minRegionSize,
                           s.mergeRegionSize,
                           s.detailSampleDistance,
                           s.detailSampleMaxError};
    h.bytes(build, sizeof build);
    h.value(g.vertices.size());
    h.bytes(g.vertices.data(), g.vertices.size() * sizeof(Vec3));
    h.value(g.indices.size());
    h.bytes(g.indices.data(), g.indices.size() * sizeof(int));
    h.value(blockers.size());
    for (const NavArea& a : blockers) {
        h.value(a.id);
        h.value(a.center);
        h.value(a.halfExtents);
        h.value(a.yawDegrees);
    }
    return h.key();
}

bool fail(std::string* error, std::string msg) {
    if (error) *error = "NavMesh::build: " + std::move(msg);
    return false;
}

// The settings and the geometry's counts: checked for every build.
bool validateSettings(const NavGeometry& g, const NavBuildSettings& s, std::string* error) {
    struct Positive {
        const char* name;
        float value;
        bool zeroOk;
    };
    const Positive fields[] = {
        {"cellSize", s.cellSize, false},
        {"cellHeight", s.cellHeight, false},
        {"agentRadius", s.agentRadius, true},
        {"agentHeight", s.agentHeight, false},
        {"agentMaxClimb", s.agentMaxClimb, true},
        {"maxEdgeLength", s.maxEdgeLength, true},
        {"maxSimplificationError", s.maxSimplificationError, true},
        {"minRegionSize", s.minRegionSize, true},
        {"mergeRegionSize", s.mergeRegionSize, true},
        {"detailSampleDistance", s.detailSampleDistance, true},
        {"detailSampleMaxError", s.detailSampleMaxError, true},
        {"snapRadius", s.snapRadius, false},
        {"tileSize", s.tileSize, true},
        {"snapHeight", s.snapHeight, false},
    };
    for (const Positive& f : fields) {
        if (!finite(f.value) || f.value < 0 || (!f.zeroOk && f.value == 0))
            return fail(error, "settings." + std::string(f.name) + " must be finite and " +
                                   (f.zeroOk ? "non-negative" : "positive") + ", got " +
                                   std::to_string(f.value));
    }
    if (!finite(s.agentMaxSlope) || s.agentMaxSlope < 0 || s.agentMaxSlope >= 90)
        return fail(error, "settings.agentMaxSlope must be in [0, 90) degrees, got " +
                               std::to_string(s.agentMaxSlope));

    if (s.buildThreads < 0) return fail(error, "settings.buildThreads must be >= 0");
    if (g.vertices.empty() || g.indices.empty()) return fail(error, "geometry has no triangles");
    if (g.indices.size() % 3 != 0)
        return fail(error,
                    "geometry index count " + std::to_string(g.indices.size()) + " is not a multiple of 3");
    return true;
}

// Every vertex, index and blocker: checked before tiles are built. Tiles found in the cache were
// stored by a build whose inputs passed these checks, under a key that digests every input they
// read, so a build from the cache skips them (the level's geometry is checked at every load).
bool validateInputs(const NavGeometry& g, const std::vector<NavArea>& blockers, std::string* error) {
    for (size_t i = 0; i < g.vertices.size(); ++i)
        if (!finite(g.vertices[i]))
            return fail(error,
                        "geometry vertex " + std::to_string(i) + " is not finite: " + fmtVec(g.vertices[i]));
    for (size_t i = 0; i < g.indices.size(); ++i) {
        int v = g.indices[i];
        if (v < 0 || static_cast<size_t>(v) >= g.vertices.size())
            return fail(error, "geometry index " + std::to_string(i) + " (triangle " + std::to_string(i / 3) +
                                   ") is " + std::to_string(v) + ", out of range for " +
                                   std::to_string(g.vertices.size()) + " vertices");
    }
    for (size_t i = 0; i < blockers.size(); ++i) {
        const NavArea& a = blockers[i];
        std::string where = "blocker " + std::to_string(i) + " (id " + std::to_string(a.id) + ")";
        if (!finite(a.center) || !finite(a.yawDegrees))
            return fail(error, where + " has a non-finite center or yaw");
        if (!finite(a.halfExtents) || a.halfExtents.x <= 0 || a.halfExtents.y <= 0 || a.halfExtents.z <= 0)
            return fail(error, where + " needs positive finite halfExtents, got " + fmtVec(a.halfExtents));
        for (size_t j = 0; j < i; ++j)
            if (blockers[j].id == a.id)
                return fail(error, where + " repeats the id of blocker " + std::to_string(j));
    }
    return true;
}

}  // namespace

struct NavMesh::Impl {
    struct Blocker {
        int id;
        bool enabled;
        std::vector<int> polys;  // indices into blockerPolys
    };

    NavBuildSettings settings;
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    dtQueryFilter filter;
    int polyCount = 0;
    int tileCount = 0;
    int maxNodes = 0;
    std::vector<Blocker> blockers;
    std::vector<dtPolyRef> blockerPolys;  // every polygon that some blocker covers
    std::vector<uint16_t> closedBy;       // per blockerPolys entry: enabled blockers covering it
    uint32_t version = 0;
    bool keyed = false;  // built with a cache: `key` digests every input of the build
    NavBakeKey key;

    // Path search graph (with its node pool) and query scratch. Queries are const but reuse these;
    // see the thread-safety note in the header.
    mutable nav::PolyGraph graph;
    mutable std::vector<dtPolyRef> path;
    mutable std::vector<float> straight;
    mutable std::array<dtPolyRef, kMaxVisited> visited{};

    ~Impl() {
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
    }

    Blocker* findBlocker(int id) {
        for (Blocker& b : blockers)
            if (b.id == id) return &b;
        return nullptr;
    }

    // The last few snaps, each with the point (bit for bit), radius and blocker version it was made
    // for. A snap depends on nothing else: the tiles never change after the build and every change
    // of polygon flags moves `version` on, so an entry of an older version is never used again.
    // Path queries snap the same points again and again (a target that stands still, a mover at rest).
    struct Snap {
        float key[4];  // point and radius
        uint32_t version;
        bool ok;
        dtPolyRef ref;
        float out[3];
    };
    static constexpr int kSnaps = 4;
    mutable std::array<Snap, kSnaps> snaps{};
    mutable int snapsUsed = 0;
    mutable int nextSnap = 0;

    bool snap(Vec3 p, float radius, dtPolyRef& ref, float out[3]) const {
        if (!finite(p) || !finite(radius) || radius <= 0) return false;
        const float key[4] = {p.x, p.y, p.z, radius};
        for (int i = 0; i < snapsUsed; ++i) {
            const Snap& s = snaps[i];
            if (s.version != version || std::memcmp(s.key, key, sizeof key) != 0) continue;
            ref = s.ref;
            dtVcopy(out, s.out);
            return s.ok;
        }
        Snap& s = snaps[nextSnap];
        nextSnap = (nextSnap + 1) % kSnaps;
        snapsUsed = std::max(snapsUsed, nextSnap == 0 ? kSnaps : nextSnap);
        std::memcpy(s.key, key, sizeof key);
        s.version = version;
        s.ok = snapUncached(p, radius, ref, out);
        s.ref = ref;
        dtVcopy(s.out, out);
        return s.ok;
    }

    // A short move that ends inside the polygon it starts in, seen from above. Detour's move along
    // the surface then stops at once, at the end point, with that polygon as the only one visited,
    // and its height there is the first detail triangle of the polygon that takes the point; both
    // are answered here by the same tests without the search's set-up and the polygon looked up
    // again. False leaves the move to Detour (a start or end not finite, an unknown polygon, an end
    // outside). On true, `height` is set when a detail triangle took the point (false: the point
    // lies on a detail edge, or the polygon is an off-mesh link; Detour's height query decides).
    // Hazard: this restates what the Detour we link does. A test holds it to Detour's own answers
    // (MovesEndWhereDetoursOwnMoveEnds), so a Detour that answers otherwise fails there.
    bool moveWithin(dtPolyRef ref, const float start[3], const float end[3], float& height,
                    bool& heightFound) const {
        const dtMeshTile* tile = nullptr;
        const dtPoly* poly = nullptr;
        if (!dtVisfinite(start) || !dtVisfinite(end) ||
            dtStatusFailed(mesh->getTileAndPolyByRef(ref, &tile, &poly)))
            return false;
        const int nv = poly->vertCount;
        float verts[DT_VERTS_PER_POLYGON * 3];
        for (int i = 0; i < nv; ++i) dtVcopy(&verts[i * 3], &tile->verts[poly->verts[i] * 3]);
        if (!dtPointInPolygon(end, verts, nv)) return false;
        heightFound = false;
        if (poly->getType() == DT_POLYTYPE_OFFMESH_CONNECTION) return true;
        const dtPolyDetail& pd = tile->detailMeshes[poly - tile->polys];
        for (int j = 0; j < pd.triCount && !heightFound; ++j) {
            const unsigned char* t = &tile->detailTris[(pd.triBase + j) * 4];
            const float* v[3];
            for (int k = 0; k < 3; ++k)
                v[k] = t[k] < nv ? &tile->verts[poly->verts[t[k]] * 3]
                                 : &tile->detailVerts[(pd.vertBase + (t[k] - nv)) * 3];
            heightFound = dtClosestHeightPointTriangle(end, v[0], v[1], v[2], height);
        }
        return true;
    }

    bool snapUncached(Vec3 p, float radius, dtPolyRef& ref, float out[3]) const {
        const float center[3] = {p.x, p.y, p.z};
        const float extents[3] = {radius, settings.snapHeight, radius};
        ref = 0;
        dtVcopy(out, center);
        dtStatus st = query->findNearestPoly(center, extents, &filter, &ref, out);
        if (dtStatusFailed(st) || ref == 0) return false;
        // The search box is square; the contract is a horizontal disc.
        float dx = out[0] - p.x, dz = out[2] - p.z;
        if (dx * dx + dz * dz > radius * radius) return false;
        return std::fabs(out[1] - p.y) <= settings.snapHeight;
    }
};

namespace {

// Builds the Detour data of one tile. Shared inputs are read-only, so tiles build in parallel.
class TileBuilder {
  public:
    const NavBuildSettings& s;
    rcConfig base;  // cell sizes, agent limits, border; bmin/bmax/width/height are per tile
    float origin[3];
    float tileWorld[2];  // tile extent in x and z (without border)
    int tileCells[2];
    const std::vector<float>& verts;
    const std::vector<int>& indices;
    std::vector<unsigned char> triAreas;
    std::vector<float> triBounds;  // minX, maxX, minZ, maxZ per triangle
    const std::vector<NavArea>& blockers;
    const std::vector<BlockerShape>& shapes;
    const std::vector<unsigned char>& blockerArea;
    float heightShift;

    struct Result {
        unsigned char* data = nullptr;
        int size = 0;
        std::string error;
    };

    Result build(int tx, int tz) const {
        Result out;
        BuildContext ctx;
        std::string where = "tile (" + std::to_string(tx) + ", " + std::to_string(tz) + "): ";
        auto recastFailed = [&](const char* step) {
            out.error = where + step + " failed";
            if (!ctx.lastError.empty()) out.error += ": " + ctx.lastError;
            return std::move(out);
        };

        rcConfig cfg = base;
        const float pad = static_cast<float>(cfg.borderSize) * cfg.cs;
        cfg.bmin[0] = origin[0] + static_cast<float>(tx) * tileWorld[0] - pad;
        cfg.bmin[1] = origin[1];
        cfg.bmin[2] = origin[2] + static_cast<float>(tz) * tileWorld[1] - pad;
        cfg.bmax[0] = origin[0] + static_cast<float>(tx + 1) * tileWorld[0] + pad;
        cfg.bmax[2] = origin[2] + static_cast<float>(tz + 1) * tileWorld[1] + pad;
        cfg.width = tileCells[0] + 2 * cfg.borderSize;
        cfg.height = tileCells[1] + 2 * cfg.borderSize;

        std::vector<int> tris;
        std::vector<unsigned char> areas;
        const size_t nt = indices.size() / 3;
        for (size_t t = 0; t < nt; ++t) {
            const float* b = &triBounds[t * 4];
            if (b[0] > cfg.bmax[0] || b[1] < cfg.bmin[0] || b[2] > cfg.bmax[2] || b[3] < cfg.bmin[2])
                continue;
            tris.insert(tris.end(), {indices[t * 3], indices[t * 3 + 1], indices[t * 3 + 2]});
            areas.push_back(triAreas[t]);
        }
        if (tris.empty()) return out;

        RcPtr<rcHeightfield> solid(rcAllocHeightfield());
        if (!solid ||
            !rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
            return recastFailed("creating the heightfield");
        if (!rcRasterizeTriangles(&ctx, verts.data(), static_cast<int>(verts.size() / 3), tris.data(),
                                  areas.data(), static_cast<int>(areas.size()), *solid, cfg.walkableClimb))
            return recastFailed("rasterizing triangles");
        rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
        rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
        rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

        RcPtr<rcCompactHeightfield> chf(rcAllocCompactHeightfield());
        if (!chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf))
            return recastFailed("building the compact heightfield");
        solid.reset();
        if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf))
            return recastFailed("eroding the walkable area");

        bool anyBlocker = false;
        for (size_t i = 0; i < blockers.size(); ++i) {
            const BlockerShape& sh = shapes[i];
            if (sh.minX > cfg.bmax[0] || sh.maxX < cfg.bmin[0] || sh.minZ > cfg.bmax[2] ||
                sh.maxZ < cfg.bmin[2])
                continue;
            anyBlocker = true;
            const NavArea& a = blockers[i];
            float quad[12];
            const float sx[4] = {-1, 1, 1, -1}, sz[4] = {-1, -1, 1, 1};
            for (int k = 0; k < 4; ++k) {
                Vec3 c = a.center + sh.rotation.rotate({sx[k] * a.halfExtents.x, 0, sz[k] * a.halfExtents.z});
                quad[k * 3 + 0] = c.x;
                quad[k * 3 + 1] = c.y;
                quad[k * 3 + 2] = c.z;
            }
            rcMarkConvexPolyArea(&ctx, quad, 4, sh.minY, sh.maxY, blockerArea[i], *chf);
        }

        // Watershed partitioning: the best polygons, and unlike the faster partitions it keeps area
        // boundaries, which blockers rely on. Tiles keep its cost in check.
        auto buildRegions = [&](int minRegionArea) {
            return rcBuildDistanceField(&ctx, *chf) &&
                   rcBuildRegions(&ctx, *chf, cfg.borderSize, minRegionArea, cfg.mergeRegionArea);
        };
        if (!buildRegions(cfg.minRegionArea)) return recastFailed("building regions");
        // Recast's small-region filter can drop a small region that borders a larger one (when the
        // larger one was traced first, e.g. a region in its hole). A blocker's floor must not vanish
        // like that, so redo the regions unfiltered if a dropped blocker span touches a kept region.
        if (cfg.minRegionArea > 0 && anyBlocker && droppedBlockerFloor(*chf) && !buildRegions(0))
            return recastFailed("building regions");

        RcPtr<rcContourSet> cset(rcAllocContourSet());
        if (!cset || !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset))
            return recastFailed("building contours");
        if (cset->nconts == 0) return out;
        RcPtr<rcPolyMesh> pmesh(rcAllocPolyMesh());
        if (!pmesh || !rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh))
            return recastFailed("building the polygon mesh");
        cset.reset();
        if (pmesh->npolys == 0) return out;
        if (pmesh->nverts >= 0xffff) {
            out.error = where + "polygon mesh has " + std::to_string(pmesh->nverts) +
                        " vertices (limit 65534); lower tileSize or raise cellSize";
            return out;
        }
        RcPtr<rcPolyMeshDetail> dmesh(rcAllocPolyMeshDetail());
        if (!dmesh || !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist,
                                             cfg.detailSampleMaxError, *dmesh))
            return recastFailed("building the detail mesh");
        chf.reset();

        for (int i = 0; i < pmesh->npolys; ++i) pmesh->flags[i] = kFlagWalk;
        // Undo the half-cell grid offset (see NavMesh::build); the detail mesh carries one more cell.
        for (int i = 0; i < dmesh->nverts; ++i) dmesh->verts[i * 3 + 1] -= cfg.ch + heightShift;

        dtNavMeshCreateParams params{};
        params.verts = pmesh->verts;
        params.vertCount = pmesh->nverts;
        params.polys = pmesh->polys;
        params.polyAreas = pmesh->areas;
        params.polyFlags = pmesh->flags;
        params.polyCount = pmesh->npolys;
        params.nvp = pmesh->nvp;
        params.detailMeshes = dmesh->meshes;
        params.detailVerts = dmesh->verts;
        params.detailVertsCount = dmesh->nverts;
        params.detailTris = dmesh->tris;
        params.detailTriCount = dmesh->ntris;
        params.walkableHeight = s.agentHeight;
        params.walkableRadius = s.agentRadius;
        params.walkableClimb = s.agentMaxClimb;
        params.tileX = tx;
        params.tileY = tz;
        rcVcopy(params.bmin, pmesh->bmin);
        rcVcopy(params.bmax, pmesh->bmax);
        params.bmin[1] -= heightShift;
        params.bmax[1] -= heightShift;
        params.cs = cfg.cs;
        params.ch = cfg.ch;
        params.buildBvTree = true;
        if (!dtCreateNavMeshData(&params, &out.data, &out.size)) {
            out.error = where + "creating Detour tile data failed (" + std::to_string(pmesh->npolys) +
                        " polygons, " + std::to_string(pmesh->nverts) + " vertices)";
            out.data = nullptr;
        }
        return out;
    }
};

int ilog2Ceil(unsigned v) {
    int bits = 0;
    while ((1u << bits) < v) ++bits;
    return bits;
}

}  // namespace

NavMesh::NavMesh(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NavMesh::~NavMesh() = default;

std::unique_ptr<NavMesh> NavMesh::build(const NavGeometry& geometry, const std::vector<NavArea>& blockers,
                                        const NavBuildSettings& s, std::string* error, NavBakeCache* cache,
                                        std::unique_ptr<NavMesh> previous) {
    if (error) error->clear();
    if (!validateSettings(geometry, s, error)) return nullptr;
    NavBakeKey key;
    std::shared_ptr<const NavBakedTiles> baked;
    if (cache) {
        key = bakeKey(geometry, blockers, s);
        baked = cache->find(key);
    }
    if (previous && cache && previous->impl_->keyed && previous->impl_->key == key)
        return madeReady(std::move(previous), blockers, s);
    previous.reset();
    if (!baked && !validateInputs(geometry, blockers, error)) return nullptr;

    std::vector<float> verts;  // flat x, y, z: filled only when tiles are built (not on a cache hit)
    const int nv = static_cast<int>(geometry.vertices.size());
    const int nt = static_cast<int>(geometry.indices.size() / 3);

    rcConfig cfg{};
    cfg.cs = s.cellSize;
    cfg.ch = s.cellHeight;
    cfg.walkableSlopeAngle = s.agentMaxSlope;
    cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / s.cellHeight));
    cfg.walkableClimb = static_cast<int>(std::floor(s.agentMaxClimb / s.cellHeight));
    cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / s.cellSize));
    cfg.maxEdgeLen = static_cast<int>(s.maxEdgeLength / s.cellSize);
    cfg.maxSimplificationError = s.maxSimplificationError;
    cfg.minRegionArea = static_cast<int>(s.minRegionSize * s.minRegionSize);
    cfg.mergeRegionArea = static_cast<int>(s.mergeRegionSize * s.mergeRegionSize);
    cfg.maxVertsPerPoly = DT_VERTS_PER_POLYGON;
    cfg.detailSampleDist = s.detailSampleDistance < 0.9f ? 0 : s.cellSize * s.detailSampleDistance;
    cfg.detailSampleMaxError = s.cellHeight * s.detailSampleMaxError;

    float bmin[3], bmax[3];
    boundsOf(geometry.vertices, bmin, bmax);
    // Recast puts a surface at the top of its voxel, i.e. up to one cell above the geometry (a full
    // cell for surfaces on a cell boundary). Starting the voxel grid half a cell low and shifting the
    // result back by half a cell makes the error symmetric (|error| <= cellHeight / 2), and exact for
    // surfaces at heights that are multiples of cellHeight above the lowest vertex.
    const float heightShift = 0.5f * cfg.ch;
    bmin[1] -= heightShift;
    bmax[1] += cfg.ch;
    rcVcopy(cfg.bmax, bmax);
    int gridW = 0, gridH = 0;
    rcCalcGridSize(bmin, bmax, cfg.cs, &gridW, &gridH);
    if (gridW < 1 || gridH < 1) {
        fail(error, "geometry has no horizontal extent");
        return nullptr;
    }
    if (gridW > kMaxGridSide || gridH > kMaxGridSide) {
        fail(error, "geometry spans " + std::to_string(gridW) + " x " + std::to_string(gridH) +
                        " cells at cellSize " + std::to_string(s.cellSize) + " (limit " +
                        std::to_string(kMaxGridSide) + " per side); raise cellSize");
        return nullptr;
    }
    int tileCells[2] = {gridW, gridH};
    if (s.tileSize > 0) {
        const int cells = std::max(16, static_cast<int>(s.tileSize / s.cellSize));
        if (cells < std::max(gridW, gridH)) tileCells[0] = tileCells[1] = cells;
    }
    const int tilesX = (gridW + tileCells[0] - 1) / tileCells[0];
    const int tilesZ = (gridH + tileCells[1] - 1) / tileCells[1];
    const bool tiled = tilesX * tilesZ > 1;
    cfg.borderSize = tiled ? cfg.walkableRadius + 3 : 0;
    cfg.tileSize = tiled ? tileCells[0] : 0;

    // Blockers get area ids such that blockers that touch or overlap never share one; otherwise their
    // polygons could merge and one blocker's switch would move the other's floor too.
    std::vector<BlockerShape> shapes;
    std::vector<unsigned char> blockerArea(blockers.size());
    shapes.reserve(blockers.size());
    for (const NavArea& a : blockers) shapes.push_back(shapeOf(a));
    const float touchMargin = 2 * s.cellSize + s.agentRadius;
    for (size_t i = 0; i < blockers.size(); ++i) {
        std::array<bool, RC_WALKABLE_AREA> used{};
        for (size_t j = 0; j < i; ++j)
            if (aabbOverlap(shapes[i], shapes[j], touchMargin)) used[blockerArea[j]] = true;
        int area = kFirstBlockerArea;
        while (area <= kLastBlockerArea && used[area]) ++area;
        if (area > kLastBlockerArea) {
            fail(error, "blocker " + std::to_string(i) + " (id " + std::to_string(blockers[i].id) +
                            ") touches more than " + std::to_string(kLastBlockerArea) + " other blockers");
            return nullptr;
        }
        blockerArea[i] = static_cast<unsigned char>(area);
    }

    TileBuilder builder{
        s,
        cfg,
        {bmin[0], bmin[1], bmin[2]},
        {static_cast<float>(tileCells[0]) * cfg.cs, static_cast<float>(tileCells[1]) * cfg.cs},
        {tileCells[0], tileCells[1]},
        verts,
        geometry.indices,
        {},
        {},
        blockers,
        shapes,
        blockerArea,
        heightShift};
    // Build the tiles, in parallel when there are several, unless an earlier build of the same
    // inputs is in the cache.
    const int tileCount = tilesX * tilesZ;
    std::vector<TileBuilder::Result> results(static_cast<size_t>(tileCount));
    if (baked && baked->tiles.size() > results.size()) {
        baked.reset();  // not this build's tiles after all: build them
        if (!validateInputs(geometry, blockers, error)) return nullptr;
    }
    if (baked) {
        for (size_t t = 0; t < baked->tiles.size(); ++t) {
            const auto& blob = baked->tiles[t];
            results[t].size = static_cast<int>(blob.size());
            results[t].data = static_cast<unsigned char*>(dtAlloc(blob.size(), DT_ALLOC_PERM));
            if (!results[t].data) {
                results[t].error = "out of memory copying a cached tile";
                break;
            }
            std::memcpy(results[t].data, blob.data(), blob.size());
        }
    } else {
        // The vertices as Recast reads them, which triangles are walkable and where each lies: read
        // only by the tile builder, so a cache hit skips them.
        verts.reserve(geometry.vertices.size() * 3);
        for (Vec3 v : geometry.vertices) verts.insert(verts.end(), {v.x, v.y, v.z});
        builder.triAreas.assign(static_cast<size_t>(nt), RC_NULL_AREA);
        {
            BuildContext ctx;
            rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts.data(), nv, geometry.indices.data(),
                                    nt, builder.triAreas.data());
        }
        builder.triBounds.resize(static_cast<size_t>(nt) * 4);
        for (int t = 0; t < nt; ++t) {
            float* b = &builder.triBounds[static_cast<size_t>(t) * 4];
            b[0] = b[2] = FLT_MAX;
            b[1] = b[3] = -FLT_MAX;
            for (int k = 0; k < 3; ++k) {
                const float* v = &verts[static_cast<size_t>(geometry.indices[t * 3 + k]) * 3];
                b[0] = std::min(b[0], v[0]);
                b[1] = std::max(b[1], v[0]);
                b[2] = std::min(b[2], v[2]);
                b[3] = std::max(b[3], v[2]);
            }
        }

        std::atomic<int> nextTile{0};
        auto worker = [&] {
            for (int t; (t = nextTile.fetch_add(1)) < tileCount;)
                results[t] = builder.build(t % tilesX, t / tilesX);
        };
        unsigned hw = std::max(1u, std::thread::hardware_concurrency());
        int threads = s.buildThreads > 0 ? s.buildThreads : static_cast<int>(std::min(hw, 8u));
        threads = std::clamp(threads, 1, tileCount);
        std::vector<std::thread> pool;
        for (int i = 1; i < threads; ++i) {
            try {
                pool.emplace_back(worker);
            } catch (const std::system_error&) {
                break;  // fewer threads is fine
            }
        }
        worker();
        for (std::thread& t : pool) t.join();
        if (cache && std::all_of(results.begin(), results.end(),
                                 [](const TileBuilder::Result& r) { return r.error.empty(); })) {
            auto fresh = std::make_shared<NavBakedTiles>();
            for (const TileBuilder::Result& r : results)
                if (r.data) fresh->tiles.emplace_back(r.data, r.data + r.size);
            cache->store(key, std::move(fresh));
        }
    }
    auto freeResults = [&] {
        for (TileBuilder::Result& r : results) dtFree(r.data);
    };
    int maxTilePolys = 0, totalPolys = 0;
    for (const TileBuilder::Result& r : results) {
        if (!r.error.empty()) {
            fail(error, r.error);
            freeResults();
            return nullptr;
        }
        if (!r.data) continue;
        const int polys = reinterpret_cast<const dtMeshHeader*>(r.data)->polyCount;
        maxTilePolys = std::max(maxTilePolys, polys);
        totalPolys += polys;
    }
    if (totalPolys == 0) {
        freeResults();
        fail(error, "no walkable surface (" + std::to_string(nt) +
                        " triangles; check winding, slope limit and agent size)");
        return nullptr;
    }

    dtNavMeshParams navParams{};
    rcVcopy(navParams.orig, bmin);
    navParams.tileWidth = builder.tileWorld[0];
    navParams.tileHeight = builder.tileWorld[1];
    navParams.maxTiles = tileCount;
    navParams.maxPolys = maxTilePolys;
    const int refBits =
        ilog2Ceil(static_cast<unsigned>(tileCount)) + ilog2Ceil(static_cast<unsigned>(maxTilePolys));
    if (refBits > 22) {
        freeResults();
        fail(error, std::to_string(tileCount) + " tiles of up to " + std::to_string(maxTilePolys) +
                        " polygons do not fit 32-bit polygon references; change tileSize or cellSize");
        return nullptr;
    }

    auto impl = std::make_unique<Impl>();
    impl->settings = s;
    impl->mesh = dtAllocNavMesh();
    if (!impl->mesh || dtStatusFailed(impl->mesh->init(&navParams))) {
        freeResults();
        fail(error, "initialising the Detour mesh failed");
        return nullptr;
    }
    for (TileBuilder::Result& r : results) {
        if (!r.data) continue;
        if (dtStatusFailed(impl->mesh->addTile(r.data, r.size, DT_TILE_FREE_DATA, 0, nullptr))) {
            freeResults();  // tiles added so far belong to the mesh and were nulled out below
            fail(error, "adding a tile to the Detour mesh failed");
            return nullptr;
        }
        r.data = nullptr;  // owned by the mesh now
        ++impl->tileCount;
    }
    impl->polyCount = totalPolys;
    // Detour's own searches (rawQuery) need a node per polygon and side it is entered from; this is
    // enough for every polygon plus those on tile borders, within Detour's limit.
    impl->maxNodes = std::clamp(totalPolys * 2 + 64, 256, 65535);
    impl->query = dtAllocNavMeshQuery();
    if (!impl->query || dtStatusFailed(impl->query->init(impl->mesh, impl->maxNodes))) {
        fail(error, "initialising the Detour query failed");
        return nullptr;
    }
    impl->filter.setIncludeFlags(kFlagWalk);
    impl->filter.setExcludeFlags(kFlagBlocked);
    impl->graph.build(*impl->mesh);
    impl->path.resize(static_cast<size_t>(impl->graph.size()));
    impl->straight.resize((impl->path.size() + 2) * 3);

    // Assign every blocker-marked polygon to the blockers whose volume holds its centre. Where
    // blockers overlap, the overlap carries only the last one's area id, so all blockers are tested.
    impl->blockers.reserve(blockers.size());
    for (const NavArea& a : blockers) impl->blockers.push_back({a.id, false, {}});
    const float slackXZ = 1.5f * s.cellSize;
    const float slackY = s.agentMaxClimb + 2 * s.cellHeight;
    const dtNavMesh* nav = impl->mesh;
    for (int t = 0; t < nav->getMaxTiles() && !blockers.empty(); ++t) {
        const dtMeshTile* tile = nav->getTile(t);
        if (!tile || !tile->header) continue;
        const dtPolyRef base = nav->getPolyRefBase(tile);
        for (int p = 0; p < tile->header->polyCount; ++p) {
            const dtPoly& poly = tile->polys[p];
            const unsigned char area = poly.getArea();
            if (poly.getType() != DT_POLYTYPE_GROUND || area == RC_WALKABLE_AREA) continue;
            Vec3 centroid;
            for (int k = 0; k < poly.vertCount; ++k) {
                const float* v = &tile->verts[poly.verts[k] * 3];
                centroid += Vec3{v[0], v[1], v[2]};
            }
            centroid = centroid / static_cast<float>(std::max<int>(1, poly.vertCount));
            const int index = static_cast<int>(impl->blockerPolys.size());
            impl->blockerPolys.push_back(base | static_cast<dtPolyRef>(p));
            bool assigned = false;
            size_t best = blockers.size();
            float bestDist = FLT_MAX;
            for (size_t b = 0; b < blockers.size(); ++b) {
                float d = outsideDistance(blockers[b], shapes[b], centroid, slackXZ, slackY);
                if (d == 0) {
                    impl->blockers[b].polys.push_back(index);
                    assigned = true;
                } else if (blockerArea[b] == area && d < bestDist) {
                    best = b;
                    bestDist = d;
                }
            }
            if (!assigned && best < blockers.size()) impl->blockers[best].polys.push_back(index);
        }
    }
    impl->closedBy.assign(impl->blockerPolys.size(), 0);

    impl->keyed = cache != nullptr;
    impl->key = key;
    std::unique_ptr<NavMesh> navMesh(new NavMesh(std::move(impl)));
    for (const NavArea& a : blockers)
        if (a.enabled) navMesh->setBlockerEnabled(a.id, true);
    navMesh->impl_->version = 0;
    return navMesh;
}

std::unique_ptr<NavMesh> NavMesh::madeReady(std::unique_ptr<NavMesh> self,
                                            const std::vector<NavArea>& blockers, const NavBuildSettings& s) {
    Impl& m = *self->impl_;
    // The same key: the same blockers (ids and volumes) in the same order, so the same polygons.
    for (Impl::Blocker& b : m.blockers)
        if (b.enabled) self->setBlockerEnabled(b.id, false);
    for (const NavArea& a : blockers)
        if (a.enabled) self->setBlockerEnabled(a.id, true);
    m.settings = s;  // the snap distances and thread count are not in the key
    m.snapsUsed = 0;
    m.nextSnap = 0;
    ++m.version;
    return self;
}

bool NavMesh::findPath(Vec3 start, Vec3 end, std::vector<Vec3>& outCorners) const {
    outCorners.clear();
    const Impl& m = *impl_;
    dtPolyRef startRef, endRef;
    float startPt[3], endPt[3];
    if (!m.snap(start, m.settings.snapRadius, startRef, startPt) ||
        !m.snap(end, m.settings.snapRadius, endRef, endPt))
        return false;
    const int count = m.graph.findCorridor(m.graph.indexOf(startRef), m.graph.indexOf(endRef), startPt, endPt,
                                           m.filter.getIncludeFlags(), m.filter.getExcludeFlags(),
                                           m.path.data(), static_cast<int>(m.path.size()));
    if (count == 0) return false;
    int corners = 0;
    const int maxCorners = static_cast<int>(m.straight.size() / 3);
    dtStatus st = m.query->findStraightPath(startPt, endPt, m.path.data(), count, m.straight.data(), nullptr,
                                            nullptr, &corners, maxCorners);
    if (dtStatusFailed(st) || dtStatusDetail(st, DT_BUFFER_TOO_SMALL) || corners < 1) return false;
    for (int i = 0; i < corners; ++i) {
        const float* v = &m.straight[static_cast<size_t>(i) * 3];
        outCorners.push_back({v[0], v[1], v[2]});
    }
    // Start and end coincide: still report both.
    if (corners == 1) outCorners.push_back({endPt[0], endPt[1], endPt[2]});
    return true;
}

bool NavMesh::sampleNearest(Vec3 p, float radius, Vec3& out) const {
    dtPolyRef ref;
    float pt[3];
    if (!impl_->snap(p, radius, ref, pt)) return false;
    out = {pt[0], pt[1], pt[2]};
    return true;
}

Vec3 NavMesh::moveAlongSurface(Vec3 from, Vec3 to, NavStanding* standing) const {
    const Impl& m = *impl_;
    dtPolyRef ref;
    float pos[3];
    if (standing && standing->poly != 0 && standing->version == m.version && standing->at.x == from.x &&
        standing->at.y == from.y && standing->at.z == from.z && finite(to)) {
        ref = static_cast<dtPolyRef>(standing->poly);
        pos[0] = from.x, pos[1] = from.y, pos[2] = from.z;
    } else if (!finite(to) || !m.snap(from, m.settings.snapRadius, ref, pos)) {
        if (standing) standing->poly = 0;
        return from;
    }
    // Detour resolves a move by searching the polygons around it, so one long move can come out on
    // the far side of an obstacle. Long moves are therefore taken in steps of at most about an agent
    // diameter from wherever the previous step stopped; a step that makes no progress ends the move.
    const float maxStep = std::max(2 * m.settings.agentRadius, 4 * m.settings.cellSize);
    const float total = std::hypot(to.x - pos[0], to.z - pos[2]);
    const int maxSteps = std::min(4096, static_cast<int>(std::ceil(total / maxStep)) + 1);
    for (int k = 0; k < maxSteps; ++k) {
        const Vec3 here{pos[0], pos[1], pos[2]};
        const Vec3 target = moveTowards(here, to, maxStep);
        const float endPt[3] = {target.x, target.y, target.z};
        float result[3];
        float h;
        bool heightFound = false;
        if (m.moveWithin(ref, pos, endPt, h, heightFound)) {
            dtVcopy(result, endPt);
            if (heightFound || dtStatusSucceed(m.query->getPolyHeight(ref, result, &h))) result[1] = h;
        } else {
            int visited = 0;
            dtStatus st = m.query->moveAlongSurface(ref, pos, endPt, &m.filter, result, m.visited.data(),
                                                    &visited, kMaxVisited);
            if (dtStatusFailed(st) || visited == 0) break;
            ref = m.visited[visited - 1];
            if (dtStatusSucceed(m.query->getPolyHeight(ref, result, &h))) result[1] = h;
        }
        dtVcopy(pos, result);
        if (target == to) break;
        const float dx = result[0] - here.x, dz = result[2] - here.z;
        if (dx * dx + dz * dz < 1e-8f) break;
    }
    if (standing) {
        standing->at = {pos[0], pos[1], pos[2]};
        standing->poly = ref;
        standing->version = m.version;
    }
    return {pos[0], pos[1], pos[2]};
}

bool NavMesh::raycast(Vec3 from, Vec3 to, Vec3* hit) const {
    const Impl& m = *impl_;
    dtPolyRef ref;
    float startPt[3];
    if (!finite(to) || !m.snap(from, m.settings.snapRadius, ref, startPt)) {
        if (hit) *hit = from;
        return true;
    }
    const float endPt[3] = {to.x, to.y, to.z};
    float t = 0, normal[3];
    int visited = 0;
    dtStatus st =
        m.query->raycast(ref, startPt, endPt, &m.filter, &t, normal, m.visited.data(), &visited, kMaxVisited);
    if (dtStatusFailed(st)) {
        if (hit) *hit = {startPt[0], startPt[1], startPt[2]};
        return true;
    }
    if (t > 1) return false;  // FLT_MAX: reached `to`
    if (hit) {
        Vec3 s{startPt[0], startPt[1], startPt[2]};
        *hit = s + (to - s) * t;
    }
    return true;
}

bool NavMesh::setBlockerEnabled(int id, bool blocks) {
    Impl::Blocker* b = impl_->findBlocker(id);
    if (!b) return false;
    if (b->enabled == blocks) return true;
    b->enabled = blocks;
    for (int p : b->polys) {
        uint16_t& closed = impl_->closedBy[p];
        closed = static_cast<uint16_t>(closed + (blocks ? 1 : -1));
        const unsigned short flags = closed > 0 ? (kFlagWalk | kFlagBlocked) : kFlagWalk;
        impl_->mesh->setPolyFlags(impl_->blockerPolys[p], flags);
        impl_->graph.setFlags(impl_->graph.indexOf(impl_->blockerPolys[p]), flags);
    }
    ++impl_->version;
    return true;
}

bool NavMesh::isBlockerEnabled(int id) const {
    Impl::Blocker* b = impl_->findBlocker(id);
    return b && b->enabled;
}

uint32_t NavMesh::version() const { return impl_->version; }
int NavMesh::polygonCount() const { return impl_->polyCount; }
int NavMesh::tileCount() const { return impl_->tileCount; }
const NavBuildSettings& NavMesh::settings() const { return impl_->settings; }
const dtNavMesh* NavMesh::rawMesh() const { return impl_->mesh; }
const dtQueryFilter& NavMesh::rawFilter() const { return impl_->filter; }
const dtNavMeshQuery* NavMesh::rawQuery() const { return impl_->query; }
int NavMesh::rawMaxNodes() const { return impl_->maxNodes; }

// ---------------------------------------------------------------------------------------------

void NavGeometry::addTriangle(Vec3 a, Vec3 b, Vec3 c) {
    const int base = static_cast<int>(vertices.size());
    vertices.push_back(a);
    vertices.push_back(b);
    vertices.push_back(c);
    indices.push_back(base);
    indices.push_back(base + 1);
    indices.push_back(base + 2);
}

void NavGeometry::addTriangles(std::span<const Vec3> corners) {
    const std::size_t base = vertices.size(), at = indices.size();
    vertices.insert(vertices.end(), corners.begin(), corners.end());
    indices.resize(at + corners.size());
    std::iota(indices.begin() + static_cast<std::ptrdiff_t>(at), indices.end(), static_cast<int>(base));
}

void NavGeometry::addQuad(Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
    int base = static_cast<int>(vertices.size());
    vertices.insert(vertices.end(), {a, b, c, d});
    indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

void NavGeometry::addGround(Vec3 center, float halfSizeX, float halfSizeZ, float yawDegrees) {
    Quat q = yawRotation(yawDegrees);
    auto corner = [&](float sx, float sz) { return center + q.rotate({sx * halfSizeX, 0, sz * halfSizeZ}); };
    // cross(b - a, c - a) points up for this order.
    addQuad(corner(-1, -1), corner(-1, 1), corner(1, 1), corner(1, -1));
}

void NavGeometry::addBox(Vec3 center, Vec3 h, float yawDegrees) {
    Quat q = yawRotation(yawDegrees);
    const Vec3 ax[3] = {q.rotate({h.x, 0, 0}), q.rotate({0, h.y, 0}), q.rotate({0, 0, h.z})};
    // Each face: outward axis n and tangents u, v with cross(u, v) = n, so the quad
    // n-u-v, n+u-v, n+u+v, n-u+v faces outward.
    struct Face {
        int n, u, v;
        float sign;
    };
    const Face faces[6] = {{0, 1, 2, 1},  {0, 2, 1, -1}, {1, 2, 0, 1},
                           {1, 0, 2, -1}, {2, 0, 1, 1},  {2, 1, 0, -1}};
    for (const Face& f : faces) {
        Vec3 n = center + ax[f.n] * f.sign;
        Vec3 u = ax[f.u], v = ax[f.v];
        addQuad(n - u - v, n + u - v, n + u + v, n - u + v);
    }
}

}  // namespace canopy
