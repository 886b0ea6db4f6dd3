#pragma once
// Push-messaging service: registration token and incoming messages as events, and the asynchronous
// dependency check that precedes registration.
//
// Every report (check completion, token, message) arrives on the SdkWorker's thread at the next pump
// after the call that caused it, never inside that call. A new token subscriber receives the current
// registration token (if any) the same way, as the real service does on registration.
// Test hooks: setDependencyStatus, injectToken, injectMessage.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sdk/worker.hpp"

namespace canopy::sdk {

enum class DependencyStatus {
    Available,
    UnavailableDisabled,
    UnavailableInvalid,
    UnavailableMissing,
    UnavailablePermission,
    UnavailableUpdateRequired,
    UnavailableUpdating,
    UnavailableOther,
};
std::string_view dependencyStatusName(DependencyStatus status);

struct PushMessage {
    std::string from;  // the sender
    std::string messageId;
    std::string title;
    std::string body;
    std::map<std::string, std::string> data;
};

class PushMessaging {
  public:
    using Subscription = std::uint64_t;
    using TokenHandler = std::function<void(const std::string& token)>;
    using MessageHandler = std::function<void(const PushMessage& message)>;

    // The worker must outlive the service.
    explicit PushMessaging(SdkWorker& worker,
                           std::optional<std::string> token = "canopy-sim-registration-token");
    ~PushMessaging();
    PushMessaging(const PushMessaging&) = delete;
    PushMessaging& operator=(const PushMessaging&) = delete;

    Subscription onTokenReceived(TokenHandler handler);
    Subscription onMessageReceived(MessageHandler handler);
    void unsubscribe(Subscription id);

    // Completes with the configured status; result() holds it from then on.
    void checkDependencies(std::function<void(DependencyStatus)> onComplete);
    std::optional<DependencyStatus> result() const;

    // --- test hooks ---
    void setDependencyStatus(DependencyStatus status);  // what later checks report; default Available
    void injectToken(std::string token);                // becomes the current token; sent to every subscriber
    void injectMessage(PushMessage message);            // sent to every message subscriber
    std::optional<std::string> token() const;

  private:
    struct State;
    SdkWorker& worker_;
    std::shared_ptr<State> state_;
};

}  // namespace canopy::sdk
