#include "objectives/collectable_spawner.hpp"

namespace canopy {

Ref<CollectableSpawner> CollectableSpawner::instance;

CollectableSpawner* CollectableSpawner::Instance() {
    if (!instance) instance = engine().findObjectOfType<CollectableSpawner>();
    return instance.get();
}

void CollectableSpawner::SpawnNewObject() {
    if (isRunning(DrawPathCoroutine)) stopSequence(DrawPathCoroutine);
    DrawPathCoroutine = startSequence(DrawPathToCollectable());
}

Sequence CollectableSpawner::DrawPathToCollectable() {
    // Made once per sequence and reused by every refresh: the wait and the path's storage.
    const double every = PathUpdateSpeed;
    NavMeshPath path;
    path.corners.reserve(64);
    for (;;) {
        Collectable* target = ActiveInstance.get();
        if (!target) co_return;
        GameObject* from = Player.get();
        NavWorld* nav = NavWorld::current();
        if (from && nav) {
            ++queries_;
            if (nav->CalculatePath(from->position(), target->gameObject().position(), path)) {
                if (LineRenderer* line = Path.get()) {
                    const int n = static_cast<int>(path.corners.size());
                    line->setPositionCount(n);
                    for (int i = 0; i < n; ++i)
                        line->setPosition(
                            i, path.corners[static_cast<std::size_t>(i)] + Vec3::up() * PathHeightOffset);
                }
            }
        }
        co_await wait(every);
    }
}

void CollectableSpawner::onDestroy() {
    if (instance.get() == this) instance.reset();
}

void CollectableSpawner::reflect(TypeBuilder<CollectableSpawner>& t) {
    t.field("Path", &CollectableSpawner::Path)
        .field("PathHeightOffset", &CollectableSpawner::PathHeightOffset)
        .field("PathUpdateSpeed", &CollectableSpawner::PathUpdateSpeed)
        .field("Player", &CollectableSpawner::Player)
        .field("ActiveInstance", &CollectableSpawner::ActiveInstance)
        .prop("drawing", &CollectableSpawner::drawing)
        .prop("queries", &CollectableSpawner::queries)
        .op("SpawnNewObject", &CollectableSpawner::SpawnNewObject);
}
CANOPY_COMPONENT(CollectableSpawner)

}  // namespace canopy
