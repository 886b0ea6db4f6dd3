// Scenario commands and queries of the simulated outside services: ads.fill, ads.outcome,
// ads.latency, review.fail, app.packages; events, events.count, ads.requests, ads.request,
// ads.requests.count, ads.showing.
#include "app/script/service_commands.hpp"

#include "app/game_host.hpp"
#include "app/script/script_runner.hpp"
#include "platform/sdk/sdk_services.hpp"

namespace canopy {

using namespace script;

namespace {

constexpr double kFrame = GameHost::kFixedStep;

SdkServices* services(std::string& err) {
    SdkServices* s = SdkServices::current();
    if (!s) err = "the simulated outside services are not attached to this run";
    return s;
}

std::optional<sdk::AdFormat> toSdk(script::AdFormat f) {
    switch (f) {
        case script::AdFormat::Banner:
            return sdk::AdFormat::Banner;
        case script::AdFormat::Interstitial:
            return sdk::AdFormat::Interstitial;
        case script::AdFormat::Rewarded:
            return sdk::AdFormat::Rewarded;
        case script::AdFormat::RewardedInterstitial:
            return sdk::AdFormat::RewardedInterstitial;
        case script::AdFormat::AppOpen:
            return sdk::AdFormat::AppOpen;
        case script::AdFormat::All:
            return std::nullopt;
    }
    return std::nullopt;
}

sdk::ShowOutcome toSdk(script::AdOutcome o) {
    switch (o) {
        case script::AdOutcome::Earned:
            return sdk::ShowOutcome::Earned;
        case script::AdOutcome::Closed:
            return sdk::ShowOutcome::Closed;
        case script::AdOutcome::Failed:
            return sdk::ShowOutcome::Failed;
    }
    return sdk::ShowOutcome::Earned;
}

ValueList toList(const std::vector<std::string>& items) {
    ValueList l;
    l.reserve(items.size());
    for (const auto& i : items) l.push_back(i);
    return l;
}

}  // namespace

void registerServiceScriptCommands() {
    auto& commands = scriptCommandHandlers();
    auto& queries = scriptQueryHandlers();
    if (commands.count("ads.fill")) return;

    commands["ads.fill"] = [](GameHost&, const Command& c, std::string& err) {
        SdkServices* s = services(err);
        if (!s) return false;
        const auto& a = std::get<cmd::AdsFill>(c.args);
        if (auto f = toSdk(a.format))
            s->ads.setFill(*f, a.fill);
        else
            s->ads.setFillAll(a.fill);
        return true;
    };
    commands["ads.outcome"] = [](GameHost&, const Command& c, std::string& err) {
        SdkServices* s = services(err);
        if (!s) return false;
        const auto& a = std::get<cmd::AdsOutcome>(c.args);
        if (auto f = toSdk(a.format))
            s->ads.setOutcome(*f, toSdk(a.outcome));
        else
            s->ads.setOutcomeAll(toSdk(a.outcome));
        return true;
    };
    commands["ads.latency"] = [](GameHost&, const Command& c, std::string& err) {
        SdkServices* s = services(err);
        if (!s) return false;
        const auto& d = std::get<cmd::AdsLatency>(c.args).latency;
        s->ads.setLatency(d.unit == Duration::Unit::Frames ? static_cast<double>(d.frames) * kFrame
                                                           : d.seconds);
        return true;
    };
    commands["review.fail"] = [](GameHost&, const Command& c, std::string& err) {
        SdkServices* s = services(err);
        if (!s) return false;
        switch (std::get<cmd::ReviewFail>(c.args).step) {
            case ReviewFailure::None:
                s->review.failAt(sdk::ReviewService::FailAt::None);
                break;
            case ReviewFailure::Request:
                s->review.failAt(sdk::ReviewService::FailAt::Request);
                break;
            case ReviewFailure::Launch:
                s->review.failAt(sdk::ReviewService::FailAt::Launch);
                break;
        }
        return true;
    };
    commands["app.packages"] = [](GameHost&, const Command& c, std::string& err) {
        SdkServices* s = services(err);
        if (!s) return false;
        s->bridge.setInstalledPackages(std::get<cmd::AppPackages>(c.args).ids);
        return true;
    };

    queries[QueryKind::Events] = [](GameHost&, const Query&, Value& out, std::string& err) {
        SdkServices* s = services(err);
        if (!s) return false;
        out = toList(s->analytics.events());
        return true;
    };
    queries[QueryKind::EventsCount] = [](GameHost&, const Query& q, Value& out, std::string& err) {
        SdkServices* s = services(err);
        if (!s) return false;
        out = static_cast<long long>(s->analytics.count(q.key));
        return true;
    };
    queries[QueryKind::AdsRequests] = [](GameHost&, const Query&, Value& out, std::string& err) {
        SdkServices* s = services(err);
        if (!s) return false;
        out = toList(s->ads.requests());
        return true;
    };
    queries[QueryKind::AdsRequest] = [](GameHost&, const Query& q, Value& out, std::string& err) {
        SdkServices* s = services(err);
        if (!s) return false;
        auto f = toSdk(q.format);
        if (!f) return err = "ads.request needs one format", false;
        auto line = s->ads.lastRequest(*f);
        out = line ? Value(*line) : Value();
        return true;
    };
    queries[QueryKind::AdsRequestsCount] = [](GameHost&, const Query& q, Value& out, std::string& err) {
        SdkServices* s = services(err);
        if (!s) return false;
        auto f = toSdk(q.format);
        if (!f) return err = "ads.requests.count needs one format", false;
        out = static_cast<long long>(s->ads.requestCount(*f));
        return true;
    };
    queries[QueryKind::AdsShowing] = [](GameHost&, const Query&, Value& out, std::string& err) {
        SdkServices* s = services(err);
        if (!s) return false;
        auto f = s->ads.showing();
        out = f ? Value(std::string(sdk::formatName(*f))) : Value();
        return true;
    };
}

}  // namespace canopy
