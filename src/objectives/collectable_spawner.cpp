/*
 * Keeps a line drawn from the player to a target with a repeating coroutine that queries the
 * navigation mesh and copies the path's corners to the line. Target, player and line are read
 * afresh on each pass, so a change shows at the next refresh. Once the target has been absent the
 * coroutine is over, and SpawnNewObject must be called to draw again.
 */
#include "objectives/collectable_spawner.hpp"

#include <cstring>

namespace canopy {

Ref<CollectableSpawner> CollectableSpawner::instance;

CollectableSpawner* CollectableSpawner::Instance() {
    // While no guide is cached, each call searches again.
    if (!instance) instance = engine().findObjectOfType<CollectableSpawner>();
    return instance.get();
}

void CollectableSpawner::SpawnNewObject() {
    // The old sequence goes first, or two of them would write to the same line.
    if (isRunning(DrawPathCoroutine)) stopSequence(DrawPathCoroutine);
    DrawPathCoroutine = startSequence(DrawPathToCollectable());
}

// PathUpdateSpeed is read once at the start, so a new value counts only after a restart.
Sequence CollectableSpawner::DrawPathToCollectable() {
    // Made once per sequence and reused by every refresh: the wait and the path's storage.
    const double every = PathUpdateSpeed;
    NavMeshPath path;
    path.corners.reserve(64);
    // The query `path` answers: asked again from the same two points on the same navigation state,
    // the answer is the one kept (a player at rest, a target that stands still).
    struct Asked {
        Vec3 from, to;
        // Null until the first query, so the first pass with a live mesh can't match and does ask.
        const NavWorld* nav = nullptr;
        std::uint64_t state = 0;
        bool found = false;
    } asked;
    // Compares bits, with no tolerance: the smallest move asks again, and a mismatch such as 0.0
    // against -0.0 costs just one extra query.
    auto same = [](Vec3 a, Vec3 b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (;;) {
        Collectable* target = ActiveInstance.get();
        if (!target) co_return;
        GameObject* from = Player.get();
        NavWorld* nav = NavWorld::current();
        if (from && nav) {
            ++queries_;
            const Vec3 start = from->position(), end = target->gameObject().position();
            if (asked.nav != nav || asked.state != nav->pathState() || !same(asked.from, start) ||
                !same(asked.to, end))
                asked = {start, end, nav, nav->pathState(), nav->CalculatePath(start, end, path)};
            // The points are written even when the answer was kept, so a changed PathHeightOffset
            // still shows.
            if (asked.found) {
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
