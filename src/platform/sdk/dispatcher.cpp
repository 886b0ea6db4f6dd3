/*
 * Passes routines between threads by swapping the whole queue out under the lock and running the
 * batch unlocked, while an atomic length lets idle frames skip the mutex.
 */
#include "platform/sdk/dispatcher.hpp"

#include <exception>
#include <utility>

namespace canopy::sdk {

void MainThreadDispatcher::enqueue(Routine routine) {
    if (!routine) return;
    std::lock_guard lock(m_);
    queue_.push_back(std::move(routine));
    queued_.store(queue_.size(), std::memory_order_release);
}

std::size_t MainThreadDispatcher::drain() {
    // Most frames find nothing queued: they return before the batch exists (an empty deque
    // allocates its storage on construction).
    if (queued_.load(std::memory_order_acquire) == 0) return 0;
    std::deque<Routine> batch;
    {
        std::lock_guard lock(m_);
        if (draining_) return 0;
        if (queue_.empty()) return 0;
        draining_ = true;
        batch.swap(queue_);
        // Stored under the lock, or this 0 could overwrite a concurrent enqueue's count and strand
        // its routine.
        queued_.store(0, std::memory_order_release);
    }
    std::exception_ptr first;
    for (auto& routine : batch) {
        // An exception leaving this loop would skip the reset of draining_, and every later drain
        // would return 0.
        try {
            routine();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    {
        std::lock_guard lock(m_);
        draining_ = false;
    }
    if (first) std::rethrow_exception(first);
    return batch.size();
}

std::size_t MainThreadDispatcher::pending() const {
    std::lock_guard lock(m_);
    return queue_.size();
}

}  // namespace canopy::sdk
