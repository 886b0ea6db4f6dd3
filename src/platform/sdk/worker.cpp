#include "platform/sdk/worker.hpp"

#include <cmath>
#include <stdexcept>
#include <vector>

namespace canopy::sdk {

namespace {
// Frame times are sums of 1/60 and delays like 0.5 do not add up exactly; a report due within this
// much after `now` counts as due, so "0.5 s later" lands on frame 30 and not frame 31.
constexpr double kDueSlack = 1e-9;
}  // namespace

SdkWorker::SdkWorker() : thread_([this] { run(); }) {}

SdkWorker::~SdkWorker() {
    std::map<Key, Item> dropped;  // destroyed outside the lock: captures may hold anything
    {
        std::lock_guard lock(m_);
        stop_ = true;
        dropped.swap(queue_);
    }
    workerCv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

SdkWorker::Owner SdkWorker::newOwner() {
    std::lock_guard lock(m_);
    return nextOwner_++;
}

void SdkWorker::schedule(Owner owner, double delay, std::function<void()> report) {
    if (!report) return;
    if (!std::isfinite(delay) || delay < 0) delay = 0;
    std::lock_guard lock(m_);
    if (stop_) return;
    queue_.emplace(Key{now_ + delay, nextSeq_++}, Item{owner, std::move(report)});
    // A report scheduled by a callback during a pump may already be due.
    if (pumping_) workerCv_.notify_all();
}

void SdkWorker::pump(double now) {
    if (onWorkerThread()) throw std::logic_error("SdkWorker::pump called from a service callback");
    std::unique_lock lock(m_);
    doneCv_.wait(lock, [&] { return !pumping_ || stop_; });
    if (stop_) return;
    target_ = std::isfinite(now) && now > now_ ? now : now_;
    // Nothing due: move the clock here instead of waking the worker just to do the same (most
    // frames have no report, and a thread hand-off per frame costs more than the frame).
    if (queue_.empty() || queue_.begin()->first.first > target_ + kDueSlack) {
        now_ = target_;
        return;
    }
    pumping_ = true;
    workerCv_.notify_all();
    doneCv_.wait(lock, [&] { return !pumping_ || stop_; });
    if (error_) {
        auto e = std::exchange(error_, nullptr);
        lock.unlock();
        std::rethrow_exception(e);
    }
}

void SdkWorker::cancel(Owner owner) {
    std::vector<Item> dropped;  // destroyed outside the lock
    std::unique_lock lock(m_);
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->second.owner == owner) {
            dropped.push_back(std::move(it->second));
            it = queue_.erase(it);
        } else {
            ++it;
        }
    }
    if (!onWorkerThread()) doneCv_.wait(lock, [&] { return running_ != owner; });
    lock.unlock();
}

double SdkWorker::now() const {
    std::lock_guard lock(m_);
    return now_;
}

bool SdkWorker::onWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

std::size_t SdkWorker::pending() const {
    std::lock_guard lock(m_);
    return queue_.size();
}

void SdkWorker::run() {
    std::unique_lock lock(m_);
    for (;;) {
        workerCv_.wait(lock, [&] { return stop_ || pumping_; });
        if (stop_) break;
        auto it = queue_.begin();
        if (it == queue_.end() || it->first.first > target_ + kDueSlack) {
            now_ = target_;
            pumping_ = false;
            doneCv_.notify_all();
            continue;
        }
        if (it->first.first > now_) now_ = it->first.first;
        Item item = std::move(it->second);
        queue_.erase(it);
        running_ = item.owner;
        lock.unlock();
        try {
            item.report();
        } catch (...) {
            std::lock_guard relock(m_);
            if (!error_) error_ = std::current_exception();
        }
        item.report = nullptr;  // release captured state outside the lock
        lock.lock();
        running_ = 0;
        doneCv_.notify_all();
    }
    pumping_ = false;
    doneCv_.notify_all();
}

}  // namespace canopy::sdk
