/*
 * Issues numbered tickets and lets each be spent on one launch, with the outcome reported later.
 * Both flow calls settle their outcome at once under the lock of the shared State, then schedule a
 * worker job that fills in the ReviewOperation and calls the completion. The caller holds the same
 * operation and can poll it from another thread. The destructor cancels the work scheduled under
 * this service's owner id.
 */
#include "platform/sdk/review.hpp"

#include <set>
#include <utility>

namespace canopy::sdk {

struct ReviewService::State {
    SdkWorker::Owner owner = 0;
    mutable std::mutex m;
    FailAt failAt = FailAt::None;
    // Starts at 1 because ReviewInfo treats an id of 0 as no ticket.
    std::uint64_t nextTicket = 1;
    std::set<std::uint64_t> tickets;  // handed out, not launched yet
    std::size_t requests = 0;
    std::size_t launches = 0;
};

std::string_view reviewErrorName(ReviewError error) {
    switch (error) {
        case ReviewError::None:
            return "None";
        case ReviewError::ServiceUnavailable:
            return "ServiceUnavailable";
        case ReviewError::InvalidRequest:
            return "InvalidRequest";
        case ReviewError::InternalError:
            return "InternalError";
    }
    return "InternalError";
}

ReviewError ReviewOperation::error() const {
    std::lock_guard lock(m_);
    return error_;
}

ReviewInfo ReviewOperation::ticket() const {
    std::lock_guard lock(m_);
    return ticket_;
}

void ReviewOperation::complete(ReviewError error, ReviewInfo ticket) {
    {
        std::lock_guard lock(m_);
        error_ = error;
        ticket_ = ticket;
    }
    // Set last and with release order, to pair with the acquire load in done(): a thread that
    // reads true there also sees the error and ticket stored above.
    done_.store(true, std::memory_order_release);
}

std::string_view ReviewService::failAtName(FailAt at) {
    switch (at) {
        case FailAt::None:
            return "none";
        case FailAt::Request:
            return "request";
        case FailAt::Launch:
            return "launch";
    }
    return "none";
}

std::optional<ReviewService::FailAt> ReviewService::parseFailAt(std::string_view word) {
    // Searching through failAtName() keeps parsing and naming in step, but a new value must also
    // be added to kFailAts to be found. Matching is exact, so "Request" gives nullopt.
    for (FailAt at : kFailAts)
        if (failAtName(at) == word) return at;
    return std::nullopt;
}

ReviewService::ReviewService(SdkWorker& worker) : worker_(worker), state_(std::make_shared<State>()) {
    state_->owner = worker_.newOwner();
}

ReviewService::~ReviewService() { worker_.cancel(state_->owner); }

std::shared_ptr<const ReviewOperation> ReviewService::requestReviewFlow(Completion onComplete) {
    auto op = std::make_shared<ReviewOperation>();
    ReviewError error = ReviewError::None;
    ReviewInfo ticket;
    {
        std::lock_guard lock(state_->m);
        ++state_->requests;
        // The failure setting is read at call time, so changing it before the job runs does not
        // alter this request. A failed request leaves the ticket id at 0 but still counts in
        // requests.
        if (state_->failAt == FailAt::Request) {
            error = ReviewError::ServiceUnavailable;
        } else {
            ticket.id = state_->nextTicket++;
            state_->tickets.insert(ticket.id);
        }
    }
    worker_.schedule(state_->owner, 0, [op, error, ticket, onComplete = std::move(onComplete)] {
        op->complete(error, ticket);
        if (onComplete) onComplete(*op);
    });
    return op;
}

std::shared_ptr<const ReviewOperation> ReviewService::launchReviewFlow(ReviewInfo ticket,
                                                                       Completion onComplete) {
    auto op = std::make_shared<ReviewOperation>();
    ReviewError error = ReviewError::None;
    {
        std::lock_guard lock(state_->m);
        ++state_->launches;
        // erase() both checks and spends the ticket: the first launch with a given id removes one
        // entry, and a second removes none and gets InvalidRequest. As this comes before the
        // failAt test, a forced launch failure uses up the ticket too.
        if (!ticket || state_->tickets.erase(ticket.id) == 0)
            error = ReviewError::InvalidRequest;
        else if (state_->failAt == FailAt::Launch)
            error = ReviewError::InternalError;
    }
    worker_.schedule(state_->owner, 0, [op, error, onComplete = std::move(onComplete)] {
        op->complete(error, {});
        if (onComplete) onComplete(*op);
    });
    return op;
}

void ReviewService::failAt(FailAt step) {
    std::lock_guard lock(state_->m);
    state_->failAt = step;
}

std::size_t ReviewService::requestCount() const {
    std::lock_guard lock(state_->m);
    return state_->requests;
}

std::size_t ReviewService::launchCount() const {
    std::lock_guard lock(state_->m);
    return state_->launches;
}

}  // namespace canopy::sdk
