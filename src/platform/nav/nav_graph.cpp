/*
 * Turns a Detour mesh into flat arrays once, then answers corridor queries with an A* over them.
 * build() gives the polygons of filled tiles consecutive indices and stores their outgoing edges
 * in one array cut into ranges. findCorridor() works on those indices, so references go through
 * indexOf() first. Searches share the node records and the heap, so two searches on one graph must
 * not overlap.
 */
#include "platform/nav/nav_graph.hpp"

#include <DetourCommon.h>

#include <cmath>

namespace canopy::nav {

namespace {
constexpr float kHeuristicScale = 0.999f;  // as Detour: keeps the estimate strictly below the cost

float dist(const float* a, const float* b) {
    const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
}  // namespace

// The first pass must number every tile before the second starts, because a link can lead into a
// later tile and indexOf() needs that tile's base. The mesh is kept by pointer and must outlive
// later indexOf() calls.
void PolyGraph::build(const dtNavMesh& mesh) {
    mesh_ = &mesh;
    tileBase_.assign(static_cast<size_t>(mesh.getMaxTiles()), -1);
    refs_.clear();
    flags_.clear();
    for (int t = 0; t < mesh.getMaxTiles(); ++t) {
        const dtMeshTile* tile = mesh.getTile(t);
        if (!tile || !tile->header) continue;
        tileBase_[t] = static_cast<int>(refs_.size());
        const dtPolyRef base = mesh.getPolyRefBase(tile);
        for (int p = 0; p < tile->header->polyCount; ++p) {
            refs_.push_back(base | static_cast<dtPolyRef>(p));
            flags_.push_back(tile->polys[p].flags);
        }
    }

    edgeStart_.assign(refs_.size() + 1, 0);
    edges_.clear();
    for (size_t i = 0; i < refs_.size(); ++i) {
        edgeStart_[i] = static_cast<int>(edges_.size());
        const dtMeshTile* tile = nullptr;
        const dtPoly* poly = nullptr;
        mesh.getTileAndPolyByRefUnsafe(refs_[i], &tile, &poly);
        // edgeStart_ is already set, so skipping leaves an empty range: off-mesh connections keep
        // an index but get no edges.
        if (poly->getType() != DT_POLYTYPE_GROUND) continue;
        for (unsigned l = poly->firstLink; l != DT_NULL_LINK; l = tile->links[l].next) {
            const dtLink& link = tile->links[l];
            const int to = indexOf(link.ref);
            if (to < 0) continue;
            const dtMeshTile* toTile = nullptr;
            const dtPoly* toPoly = nullptr;
            mesh.getTileAndPolyByRefUnsafe(link.ref, &toTile, &toPoly);
            if (toPoly->getType() != DT_POLYTYPE_GROUND) continue;
            // The portal is the owning edge, or for a link across a tile border the part of it that
            // the neighbour shares; computed exactly as Detour does.
            const float* v0 = &tile->verts[poly->verts[link.edge] * 3];
            const float* v1 = &tile->verts[poly->verts[(link.edge + 1) % poly->vertCount] * 3];
            float left[3], right[3];
            // bmin and bmax count 255ths of the edge: 0 and 51 give its first fifth.
            if (link.side != 0xff && (link.bmin != 0 || link.bmax != 255)) {
                dtVlerp(left, v0, v1, link.bmin * (1.0f / 255.0f));
                dtVlerp(right, v0, v1, link.bmax * (1.0f / 255.0f));
            } else {
                dtVcopy(left, v0);
                dtVcopy(right, v1);
            }
            Edge e;
            for (int k = 0; k < 3; ++k) e.mid[k] = (left[k] + right[k]) * 0.5f;
            e.to = to;
            // Sides 0 to 7 fold in pairs into states 0 to 3, so side 6 gives state 3. Internal
            // links share state 0 with sides 0 and 1.
            e.state = link.side != 0xff ? link.side >> 1 : 0;
            edges_.push_back(e);
        }
    }
    edgeStart_[refs_.size()] = static_cast<int>(edges_.size());
    // Stamp 0 matches no search, since findCorridor() raises search_ to at least 1 first.
    nodes_.assign(refs_.size() * kStates, Node{0, 0, -1, -1, -1, 0});
    heap_.clear();
    heap_.reserve(nodes_.size());
    search_ = 0;
}

int PolyGraph::indexOf(dtPolyRef ref) const {
    if (!mesh_ || !mesh_->isValidPolyRef(ref)) return -1;
    unsigned salt = 0, tile = 0, poly = 0;
    mesh_->decodePolyId(ref, salt, tile, poly);
    if (tile >= tileBase_.size() || tileBase_[tile] < 0) return -1;
    // With a tile base of 40, polygon 3 of that tile has index 43.
    return tileBase_[tile] + static_cast<int>(poly);
}

// Shifts costlier parents down into the hole and writes the entry once at the end. heapIndex must
// follow every move, because findCorridor() uses it to find an open node whose cost drops.
void PolyGraph::heapUp(int at, HeapEntry entry) {
    while (at > 0) {
        const int parent = (at - 1) / 2;
        if (heap_[parent].total <= entry.total) break;
        heap_[at] = heap_[parent];
        nodes_[heap_[at].node].heapIndex = at;
        at = parent;
    }
    heap_[at] = entry;
    nodes_[entry.node].heapIndex = at;
}

void PolyGraph::heapPush(int node, float total) {
    heap_.push_back({});  // capacity is the node count: never reallocates
    heapUp(static_cast<int>(heap_.size()) - 1, {total, node});
}

// Moves the hole at the top down to a leaf along the smaller children, then lets the last entry
// rise from there: the same order of operations as Detour's open list, so ties resolve alike.
int PolyGraph::heapPop() {
    const int top = heap_[0].node;
    nodes_[top].heapIndex = -1;
    const HeapEntry last = heap_.back();
    heap_.pop_back();
    const int count = static_cast<int>(heap_.size());
    if (count == 0) return top;
    int at = 0;
    for (int child = 1; child < count; child = at * 2 + 1) {
        if (child + 1 < count && heap_[child].total > heap_[child + 1].total) ++child;
        heap_[at] = heap_[child];
        nodes_[heap_[at].node].heapIndex = at;
        at = child;
    }
    heapUp(at, last);
    return top;
}

int PolyGraph::findCorridor(int start, int goal, const float* startPos, const float* goalPos,
                            unsigned short include, unsigned short exclude, dtPolyRef* path, int maxPath) {
    const int polys = size();
    if (start < 0 || goal < 0 || start >= polys || goal >= polys || maxPath < 1) return 0;
    // A new stamp makes all nodes of earlier searches stale without clearing them.
    if (++search_ == 0) {  // stamp wrapped: forget every node
        for (Node& n : nodes_) n.stamp = 0;
        search_ = 1;
    }
    heap_.clear();
    auto position = [&](const Node& n) { return n.posEdge < 0 ? startPos : edges_[n.posEdge].mid; };

    Node& s = nodes_[start * kStates];  // state 0
    s = {0, dist(startPos, goalPos) * kHeuristicScale, -1, -1, -1, search_};
    heapPush(start * kStates, s.total);

    int reached = -1;
    while (!heap_.empty()) {
        const int best = heapPop();
        const Node& b = nodes_[best];
        const int bestPoly = best / kStates;
        // Tested on removal, not on insertion, as a cheaper way to the goal may still turn up
        // while it is open. When start equals goal, this ends at once with a corridor of one.
        if (bestPoly == goal) {
            reached = best;
            break;
        }
        const int parentPoly = b.parent >= 0 ? b.parent / kStates : -1;
        const float* bestPos = position(b);
        const float bestG = b.g;
        for (int e = edgeStart_[bestPoly], end = edgeStart_[bestPoly + 1]; e < end; ++e) {
            const Edge& edge = edges_[e];
            const int poly = edge.to;
            if (poly == parentPoly) continue;
            const unsigned short f = flags_[poly];
            // Only polygons being entered are tested, so the start's own flags do not matter.
            if ((f & include) == 0 || (f & exclude) != 0) continue;
            const int n = poly * kStates + edge.state;
            Node& nb = nodes_[n];
            const bool fresh = nb.stamp != search_;
            // A node keeps the midpoint it was first reached through: reopening leaves posEdge
            // alone, so old and new costs refer to the same point.
            const float* pos = fresh ? edge.mid : position(nb);
            float g, total;
            if (poly == goal) {
                // The last leg to goalPos is part of the real cost here, leaving nothing to
                // estimate.
                g = bestG + dist(bestPos, pos) + dist(pos, goalPos);
                total = g;
            } else {
                g = bestG + dist(bestPos, pos);
                total = g + dist(pos, goalPos) * kHeuristicScale;
            }
            if (fresh) {
                nb = {g, total, best, -1, e, search_};
                heapPush(n, total);
            } else if (total < nb.total) {  // open or closed: reopen with the better cost
                nb.g = g;
                nb.total = total;
                nb.parent = best;
                if (nb.heapIndex >= 0)
                    heapUp(nb.heapIndex, {total, n});
                else
                    heapPush(n, total);
            }
        }
    }
    if (reached < 0) return 0;

    int length = 0;
    for (int n = reached; n >= 0; n = nodes_[n].parent) ++length;
    // A corridor that is too long is refused whole, before anything is written to path.
    if (length > maxPath) return 0;
    int at = length;
    // Parents lead from goal to start, so the array is filled from its end: a length of 3 writes
    // path[2], path[1], path[0].
    for (int n = reached; n >= 0; n = nodes_[n].parent) path[--at] = refs_[n / kStates];
    return length;
}

}  // namespace canopy::nav
