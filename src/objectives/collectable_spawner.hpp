#pragma once
// The path guide: draws the guidance line along a navigation-mesh path from the player to the
// current target, refreshed every PathUpdateSpeed seconds (scaled time) by one timed sequence.
//
// At most one drawing sequence runs: SpawnNewObject replaces it. The sequence keeps running while
// the line is hidden (hiding is the line's width, switched by ObjectivesManager::setLineRenderer).
// Each refresh asks for a path from `Player` to `ActiveInstance`; when one is found the line gets one
// point per corner, raised by PathHeightOffset; when none is found the line keeps its last points.
// While `Player` is absent the refresh skips the query. The sequence ends when ActiveInstance is
// absent (a target that is only switched off still counts).
#include "objectives/collectable.hpp"
#include "platform/engine.hpp"
#include "platform/nav/nav_world.hpp"

namespace canopy {

class CollectableSpawner : public Component {
  public:
    // The cached path guide; Instance() caches the first active CollectableSpawner when none is.
    static Ref<CollectableSpawner> instance;
    static CollectableSpawner* Instance();

    // ---------------- settings ----------------
    Ref<LineRenderer> Path;          // normally the line on GameManager.LineRenderer
    float PathHeightOffset = 1.25f;  // metres above each corner
    float PathUpdateSpeed = 0.25f;   // seconds between refreshes

    // ---------------- state ----------------
    ObjRef Player;                    // the start point (the player's child 5)
    Ref<Collectable> ActiveInstance;  // the target
    SequenceId DrawPathCoroutine;     // the running DrawPathToCollectable

    // Restarts the drawing for the current ActiveInstance.
    void SpawnNewObject();
    Sequence DrawPathToCollectable();
    // Refreshes made by the running sequences since load, each a path query (for tests and tools;
    // one asked again from the same two points on an unchanged mesh takes the answer it had).
    int queries() const { return queries_; }
    bool drawing() const { return isRunning(DrawPathCoroutine); }

    void onDestroy() override;
    static void reflect(TypeBuilder<CollectableSpawner>& t);

  private:
    int queries_ = 0;
};

}  // namespace canopy
