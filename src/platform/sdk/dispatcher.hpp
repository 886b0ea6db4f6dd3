#pragma once
// Main-thread dispatcher: routines queued from any thread run on the main thread, in the order queued.
//
// enqueue() may be called from any thread and returns at once. drain() is called by the main thread
// once per frame: it takes every routine queued so far and runs them in order, outside the lock, so a
// routine may enqueue more; those run at the next drain. A drain called from inside a routine does
// nothing. A routine that throws does not stop the others: drain() rethrows the first exception
// after the batch has run.
#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace canopy::sdk {

class MainThreadDispatcher {
  public:
    using Routine = std::function<void()>;

    void enqueue(Routine routine);
    // Returns how many routines ran.
    std::size_t drain();
    std::size_t pending() const;

  private:
    mutable std::mutex m_;
    std::deque<Routine> queue_;
    bool draining_ = false;  // guarded by m_
    // queue_.size(), written under m_: a frame with nothing queued looks without the lock.
    std::atomic<std::size_t> queued_{0};
};

}  // namespace canopy::sdk
