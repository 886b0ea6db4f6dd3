#pragma once
// The main-thread dispatcher component: routines queued from any thread (the SDKs' own threads
// included) run on the main thread, in the order they were queued, at the dispatcher's next frame
// update. It wraps the locked queue of sdk::MainThreadDispatcher; the queue is the only locked
// structure between the SDK threads and the game.
//
// One dispatcher serves the process: the first one created publishes its queue and survives scene
// loads; Enqueue() reaches it from any thread without touching the engine. While no dispatcher is
// published, Enqueue() drops the routine and returns false.
//
// Each frame update takes every routine queued so far and runs them outside the lock; routines
// queued while the batch runs wait for the next frame. A routine that throws is logged and does not
// stop the others. The dispatcher runs whatever the time scale (it is a per-frame step, not a
// scaled wait); it does not run while the game is held in the background (no frames then).
#include <cstddef>
#include <functional>
#include <memory>

#include "platform/engine.hpp"
#include "platform/sdk/dispatcher.hpp"

namespace canopy {

class MainThreadDispatcher : public Component {
  public:
    using Routine = std::function<void()>;

    // The published dispatcher (main thread only).
    static Ref<MainThreadDispatcher> instance;

    // Any thread. Queues a routine for the next frame update; false (routine dropped) when no
    // dispatcher is published.
    static bool Enqueue(Routine routine);
    // Any thread: a dispatcher is published.
    static bool Exists();

    void awake() override;
    void update() override;
    void onDestroy() override;
    // Unpublishes too: an engine torn down without destroy callbacks leaves no stale queue behind.
    ~MainThreadDispatcher() override;

    // Runs the queued routines now (the frame update calls this). Main thread. Returns how many ran.
    std::size_t Drain();
    std::size_t Pending() const;

    static void reflect(TypeBuilder<MainThreadDispatcher>& t);

  private:
    std::shared_ptr<sdk::MainThreadDispatcher> queue_;
    bool published_ = false;
};

}  // namespace canopy
