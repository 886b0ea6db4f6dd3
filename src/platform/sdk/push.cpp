/*
 * Delivers tokens, messages and dependency-check results to callbacks through jobs on an
 * SdkWorker. Subscriptions, the current token and the check status live in a State that the
 * service shares with its queued jobs and guards with a mutex. A job takes what it needs under
 * that lock and calls the handlers after releasing it. The destructor cancels the work scheduled
 * under this service's owner id.
 */
#include "platform/sdk/push.hpp"

#include <mutex>
#include <utility>
#include <vector>

namespace canopy::sdk {

// Jobs capture the shared_ptr to this struct instead of the service, so the data they touch stays
// valid as long as the job exists. Both handler maps draw ids from nextId, so one id never names
// both a token and a message subscription.
struct PushMessaging::State {
    SdkWorker::Owner owner = 0;
    mutable std::mutex m;
    Subscription nextId = 1;
    std::map<Subscription, TokenHandler> tokenHandlers;
    std::map<Subscription, MessageHandler> messageHandlers;
    DependencyStatus status = DependencyStatus::Available;
    std::optional<DependencyStatus> result;
    std::optional<std::string> token;
};

std::string_view dependencyStatusName(DependencyStatus status) {
    switch (status) {
        case DependencyStatus::Available:
            return "Available";
        case DependencyStatus::UnavailableDisabled:
            return "UnavailableDisabled";
        case DependencyStatus::UnavailableInvalid:
            return "UnavailableInvalid";
        case DependencyStatus::UnavailableMissing:
            return "UnavailableMissing";
        case DependencyStatus::UnavailablePermission:
            return "UnavailablePermission";
        case DependencyStatus::UnavailableUpdateRequired:
            return "UnavailableUpdateRequired";
        case DependencyStatus::UnavailableUpdating:
            return "UnavailableUpdating";
        case DependencyStatus::UnavailableOther:
            return "UnavailableOther";
    }
    return "UnavailableOther";
}

PushMessaging::PushMessaging(SdkWorker& worker, std::optional<std::string> token)
    : worker_(worker), state_(std::make_shared<State>()) {
    state_->owner = worker_.newOwner();
    state_->token = std::move(token);
}

PushMessaging::~PushMessaging() { worker_.cancel(state_->owner); }

PushMessaging::Subscription PushMessaging::onTokenReceived(TokenHandler handler) {
    std::lock_guard lock(state_->m);
    const Subscription id = state_->nextId++;
    // Copied, not moved, because the next test still reads handler.
    state_->tokenHandlers[id] = handler;
    if (state_->token && handler) {
        // Registration: the new subscriber hears the current token, if it is still subscribed then.
        auto st = state_;
        // The job carries the token as it was at subscription but looks the handler up again by
        // id, so an unsubscribe() made before it runs keeps the handler from being called.
        worker_.schedule(st->owner, 0, [st, id, token = *st->token] {
            TokenHandler h;
            {
                std::lock_guard lock(st->m);
                auto it = st->tokenHandlers.find(id);
                if (it == st->tokenHandlers.end()) return;
                // The handler is copied so that it can run without the lock. It may then call
                // unsubscribe() or token(), which lock the same non-recursive mutex and would
                // deadlock otherwise.
                h = it->second;
            }
            h(token);
        });
    }
    return id;
}

PushMessaging::Subscription PushMessaging::onMessageReceived(MessageHandler handler) {
    std::lock_guard lock(state_->m);
    const Subscription id = state_->nextId++;
    state_->messageHandlers[id] = std::move(handler);
    return id;
}

void PushMessaging::unsubscribe(Subscription id) {
    std::lock_guard lock(state_->m);
    // The caller need not say which kind of subscription it holds: erasing an id that a map lacks
    // does nothing, so an unknown id is harmless too.
    state_->tokenHandlers.erase(id);
    state_->messageHandlers.erase(id);
}

void PushMessaging::checkDependencies(std::function<void(DependencyStatus)> onComplete) {
    std::lock_guard lock(state_->m);
    auto st = state_;
    // The status is captured now, so a setDependencyStatus() made after this call affects later
    // checks but not this one.
    worker_.schedule(st->owner, 0, [st, status = st->status, onComplete = std::move(onComplete)] {
        {
            std::lock_guard lock(st->m);
            st->result = status;
        }
        // The result is stored before this call, so the callback can already read it through
        // result().
        if (onComplete) onComplete(status);
    });
}

std::optional<DependencyStatus> PushMessaging::result() const {
    std::lock_guard lock(state_->m);
    return state_->result;
}

void PushMessaging::setDependencyStatus(DependencyStatus status) {
    std::lock_guard lock(state_->m);
    state_->status = status;
}

void PushMessaging::injectToken(std::string token) {
    std::lock_guard lock(state_->m);
    state_->token = token;
    auto st = state_;
    worker_.schedule(st->owner, 0, [st, token = std::move(token)] {
        std::vector<TokenHandler> handlers;
        {
            std::lock_guard lock(st->m);
            // The handlers are gathered when the job runs, not when the token is injected, so
            // subscriptions removed in between are left out. Empty handlers are skipped, since
            // calling an empty std::function throws.
            for (const auto& [id, h] : st->tokenHandlers)
                if (h) handlers.push_back(h);
        }
        for (const auto& h : handlers) h(token);
    });
}

void PushMessaging::injectMessage(PushMessage message) {
    auto st = state_;
    worker_.schedule(st->owner, 0, [st, message = std::move(message)] {
        std::vector<MessageHandler> handlers;
        {
            std::lock_guard lock(st->m);
            for (const auto& [id, h] : st->messageHandlers)
                if (h) handlers.push_back(h);
        }
        for (const auto& h : handlers) h(message);
    });
}

std::optional<std::string> PushMessaging::token() const {
    std::lock_guard lock(state_->m);
    return state_->token;
}

}  // namespace canopy::sdk
