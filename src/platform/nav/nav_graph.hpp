#pragma once
// Polygon adjacency of a built Detour mesh, flattened for a fast corridor search. Internal to the
// navigation layer.
//
// The search is the same A* as Detour's findPath: node positions are the portal midpoints through
// which a polygon is first reached (one node per polygon and tile side it is entered from), an edge
// costs the distance between node positions, the heuristic is the remaining straight distance
// scaled by 0.999, and the open list resolves ties in the same order. It therefore returns the same
// corridors. It exists because Detour's version decodes polygon references, walks link lists and
// recomputes portals for every neighbour it looks at; here all of that is precomputed into flat
// arrays, which makes searches over a level-sized mesh several times faster.
//
// Links never change after the build. Polygon flags do (blockers): the graph keeps its own copy,
// which the owner updates together with the mesh's.
#include <DetourNavMesh.h>

#include <cstdint>
#include <vector>

namespace canopy::nav {

class PolyGraph {
  public:
    void build(const dtNavMesh& mesh);

    // Index of a polygon reference, or -1.
    int indexOf(dtPolyRef ref) const;
    int size() const { return static_cast<int>(refs_.size()); }
    void setFlags(int index, unsigned short flags) { flags_[index] = flags; }

    // Corridor of polygon references from `start` to `goal` (graph indices) through polygons whose
    // flags pass include/exclude. Returns the corridor length, 0 when the goal is unreachable or the
    // corridor exceeds maxPath. Allocation-free.
    int findCorridor(int start, int goal, const float* startPos, const float* goalPos, unsigned short include,
                     unsigned short exclude, dtPolyRef* path, int maxPath);

  private:
    // A polygon entered internally, or across one of the tile sides (a power of two: cheap to split).
    static constexpr int kStates = 4;

    struct Edge {
        float mid[3];  // portal midpoint
        int to;        // neighbour polygon
        int state;     // node state used when entering the neighbour through this edge
    };
    struct Node {
        float g;
        float total;
        int parent;      // node, -1 for the start
        int heapIndex;   // -1 when not in the open list
        int posEdge;     // edge whose portal midpoint is the node position, -1: the start position
        uint32_t stamp;  // == search_ once touched by the current search
    };
    struct HeapEntry {
        float total;
        int node;
    };

    void heapPush(int node, float total);
    void heapUp(int at, HeapEntry entry);
    int heapPop();

    const dtNavMesh* mesh_ = nullptr;
    std::vector<int> tileBase_;          // first polygon index of each tile slot, -1 if empty
    std::vector<dtPolyRef> refs_;        // per polygon
    std::vector<unsigned short> flags_;  // per polygon
    std::vector<int> edgeStart_;         // per polygon + 1: its range in edges_
    std::vector<Edge> edges_;
    std::vector<Node> nodes_;      // node = polygon * kStates + state
    std::vector<HeapEntry> heap_;  // open list, a binary min-heap on total
    uint32_t search_ = 0;
};

}  // namespace canopy::nav
