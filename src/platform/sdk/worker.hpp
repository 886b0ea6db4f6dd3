#pragma once
// The simulated outside services' own thread, run on simulated time.
//
// Every report of a simulated service (ad loads, full-screen events, rewards, start-up completion,
// push messages, review results) is scheduled here with a due time and delivered on this worker's
// thread, never inside the caller's call. Time only moves when the driver pumps:
//
//     worker.pump(now);   // once per frame, now = unscaled seconds since start
//
// pump() blocks until every report due at or before `now` has been delivered, in due order, ties in
// the order they were scheduled. Reports scheduled by a callback while the pump runs are delivered in
// the same pump when they are due by `now`. So a headless run is deterministic: a report due at t is
// delivered in the pump of the first frame whose now >= t.
//
// While a report is delivered, now() reads its due time; between pumps it reads the last pumped time.
// A delay is counted from now(), so a callback that schedules "at once" is delivered in the same pump.
//
// Hazards: a callback must not wait for the main thread (the main thread is blocked in pump) and must
// not call pump(). An exception thrown by a callback does not stop the others: pump() rethrows the
// first one after the due reports have been delivered.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace canopy::sdk {

class SdkWorker {
  public:
    // Identifies who scheduled a report, so that a service going away can take its reports back.
    using Owner = std::uint64_t;

    SdkWorker();
    // Stops and joins the thread; undelivered reports are dropped. Never destroy it from a callback.
    ~SdkWorker();
    SdkWorker(const SdkWorker&) = delete;
    SdkWorker& operator=(const SdkWorker&) = delete;

    Owner newOwner();

    // Any thread. Due time = now() + max(delay, 0).
    void schedule(Owner owner, double delay, std::function<void()> report);

    // Driver thread only. Times before the current one are treated as the current one.
    void pump(double now);

    // Drops the owner's undelivered reports; when one of them is being delivered on another thread,
    // waits until it returns.
    void cancel(Owner owner);

    double now() const;
    bool onWorkerThread() const;
    std::thread::id threadId() const { return thread_.get_id(); }
    std::size_t pending() const;

  private:
    struct Item {
        Owner owner;
        std::function<void()> report;
    };
    using Key = std::pair<double, std::uint64_t>;  // due time, scheduling order

    void run();

    mutable std::mutex m_;
    std::condition_variable workerCv_;  // the worker waits for a pump or stop
    std::condition_variable doneCv_;    // pump and cancel wait for the worker
    std::map<Key, Item> queue_;
    std::uint64_t nextSeq_ = 0;
    Owner nextOwner_ = 1;
    double now_ = 0;
    double target_ = 0;
    bool pumping_ = false;
    bool stop_ = false;
    Owner running_ = 0;  // owner of the report being delivered, 0 when none
    std::exception_ptr error_;
    std::thread thread_;
};

}  // namespace canopy::sdk
