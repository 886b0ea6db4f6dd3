/*
 * Carries work from other threads to the main thread through one shared queue. awake() publishes a
 * component's queue under a process-wide lock, Enqueue() fetches the published pointer and adds to
 * that queue, and update() empties it through Drain(). onDestroy(), or the destructor if that did
 * not run, withdraws the queue, after which Enqueue() returns false.
 */
#include "platform/sdk/main_thread_dispatcher.hpp"

#include <exception>
#include <mutex>

namespace canopy {

Ref<MainThreadDispatcher> MainThreadDispatcher::instance;

namespace {
// The published queue: the one place SDK threads reach the dispatcher through.
std::mutex g_publishLock;
std::shared_ptr<sdk::MainThreadDispatcher> g_published;

std::shared_ptr<sdk::MainThreadDispatcher> published() {
    std::lock_guard lock(g_publishLock);
    return g_published;
}
}  // namespace

bool MainThreadDispatcher::Enqueue(Routine routine) {
    // This copy of the shared_ptr keeps the queue alive through the enqueue even if the dispatcher
    // is destroyed meanwhile, and the publish lock is already released by then.
    auto q = published();
    if (!q) return false;
    q->enqueue(std::move(routine));
    return true;
}

bool MainThreadDispatcher::Exists() { return published() != nullptr; }

void MainThreadDispatcher::awake() {
    {
        std::lock_guard lock(g_publishLock);
        // A later dispatcher keeps a null queue_ and published_ false, so its Drain() and
        // Pending() give 0 and its onDestroy() leaves the first one's queue in place.
        if (g_published) return;  // another dispatcher serves the process
        queue_ = std::make_shared<sdk::MainThreadDispatcher>();
        g_published = queue_;
    }
    published_ = true;
    instance = this;
    engine().dontDestroyOnLoad(&gameObject());
}

void MainThreadDispatcher::update() { Drain(); }

void MainThreadDispatcher::onDestroy() {
    if (!published_) return;
    {
        std::lock_guard lock(g_publishLock);
        if (g_published == queue_) g_published.reset();
    }
    published_ = false;
    if (instance.get() == this) instance.reset();
}

MainThreadDispatcher::~MainThreadDispatcher() {
    if (!published_) return;
    std::lock_guard lock(g_publishLock);
    if (g_published == queue_) g_published.reset();
}

std::size_t MainThreadDispatcher::Drain() {
    if (!queue_) return 0;
    try {
        return queue_->drain();
    } catch (const std::exception& ex) {
        engine().services.log.error(std::string("main-thread dispatcher: a routine failed: ") + ex.what());
    } catch (...) {
        engine().services.log.error("main-thread dispatcher: a routine failed");
    }
    return 0;
}

std::size_t MainThreadDispatcher::Pending() const { return queue_ ? queue_->pending() : 0; }

void MainThreadDispatcher::reflect(TypeBuilder<MainThreadDispatcher>& t) {
    t.prop("pending", &MainThreadDispatcher::Pending);
}

CANOPY_COMPONENT(MainThreadDispatcher)

}  // namespace canopy
