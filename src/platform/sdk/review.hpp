#pragma once
// In-app review service: request a review flow (yields a ticket or an error), then launch it with the
// ticket (yields an error code). Both operations are asynchronous: their results arrive on the
// SdkWorker's thread at the next pump, never inside the call. Each call returns an operation that a
// timed sequence can poll (done(), thread-safe) and also takes an optional completion callback.
// Test control: failAt(none | request | launch).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sdk/worker.hpp"

namespace canopy::sdk {

enum class ReviewError { None, ServiceUnavailable, InvalidRequest, InternalError };
std::string_view reviewErrorName(ReviewError error);

// The ticket a successful request hands out; a launch needs one.
struct ReviewInfo {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
};

class ReviewOperation {
  public:
    bool done() const { return done_.load(std::memory_order_acquire); }
    // Valid once done().
    ReviewError error() const;
    bool failed() const { return error() != ReviewError::None; }
    ReviewInfo ticket() const;  // request operations only

  private:
    friend class ReviewService;
    void complete(ReviewError error, ReviewInfo ticket);

    mutable std::mutex m_;
    ReviewError error_ = ReviewError::None;
    ReviewInfo ticket_;
    std::atomic<bool> done_{false};
};

class ReviewService {
  public:
    enum class FailAt { None, Request, Launch };
    static constexpr FailAt kFailAts[] = {FailAt::None, FailAt::Request, FailAt::Launch};
    static std::string_view failAtName(FailAt at);  // none request launch
    static std::optional<FailAt> parseFailAt(std::string_view word);

    // The worker must outlive the service.
    explicit ReviewService(SdkWorker& worker);
    ~ReviewService();
    ReviewService(const ReviewService&) = delete;
    ReviewService& operator=(const ReviewService&) = delete;

    using Completion = std::function<void(const ReviewOperation&)>;
    std::shared_ptr<const ReviewOperation> requestReviewFlow(Completion onComplete = {});
    // A launch without a ticket from a successful request fails with InvalidRequest.
    std::shared_ptr<const ReviewOperation> launchReviewFlow(ReviewInfo ticket, Completion onComplete = {});

    void failAt(FailAt step);
    std::size_t requestCount() const;
    std::size_t launchCount() const;

  private:
    struct State;
    SdkWorker& worker_;
    std::shared_ptr<State> state_;
};

}  // namespace canopy::sdk
