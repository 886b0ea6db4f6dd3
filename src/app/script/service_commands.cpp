// Scenario commands and queries of the simulated outside services: ads.fill, ads.outcome,
// ads.latency, review.fail, app.packages, and what the networks send: ads.showable, ads.report,
// ads.start, push.token, push.message; events, events.count, ads.requests, ads.request,
// ads.requests.count, ads.showing. Ad formats, outcomes and events are the SDK's own words.
#include "app/script/script_runner.hpp"
#include "platform/sdk/sdk_services.hpp"

namespace canopy {
namespace {

using namespace script;

// Asked for when a command or query runs, not when the tables are built, since the rows exist
// before any run has services. On null the message is already in err, so callers only pass the
// failure on.
SdkServices* services(std::string& err) {
    SdkServices* s = SdkServices::current();
    if (!s) err = "the simulated outside services are not attached to this run";
    return s;
}

// Run and read functions on the services of this run (an error when there are none):
// fn(SdkServices&, const A& args, error) for commands, fn(SdkServices&, Value& out) and
// fn(SdkServices&, const A& args, Value& out) for queries.
template <class Fn>
auto onServices(Fn fn) {
    // The argument is generic so that one wrapper fits whatever type a row's parse function
    // returns. fn is not called without services, and its own false result makes the script line
    // malformed.
    return [fn](ScriptRunner&, const auto& a, std::string& err) {
        SdkServices* s = services(err);
        return s && fn(*s, a, err);
    };
}
template <class Fn>
auto readServices(Fn fn) {
    // fn returns nothing, so missing services are the only error a query can give through this
    // wrapper. A query with nothing to show sets out to none instead.
    return [fn](ScriptRunner&, Value& out, std::string& err) {
        SdkServices* s = services(err);
        if (s) fn(*s, out);
        return s != nullptr;
    };
}
template <class Fn>
auto readServicesWith(Fn fn) {
    // Same contract as readServices, with the parsed arguments passed ahead of the output.
    return [fn](ScriptRunner&, const auto& a, Value& out, std::string& err) {
        SdkServices* s = services(err);
        if (s) fn(*s, a, out);
        return s != nullptr;
    };
}
// Every ad format in the SDK's order, then `all` (none).
using FormatOrAll = std::optional<sdk::AdFormat>;
// The array starts with all entries empty and the loop fills all but the last, which stays empty
// and stands for `all`. With three formats it would hold formats 0, 1, 2 and then the empty entry.
// This needs the enum's values to run from 0 without gaps.
const std::array<FormatOrAll, sdk::kAdFormatCount + 1> kFormatsOrAll = [] {
    std::array<FormatOrAll, sdk::kAdFormatCount + 1> f{};
    for (std::size_t i = 0; i < sdk::kAdFormatCount; ++i) f[i] = static_cast<sdk::AdFormat>(i);
    return f;
}();
std::string_view formatWord(FormatOrAll f) { return f ? sdk::formatName(*f) : "all"; }

// An empty result means the script said `all`; it does not signal a bad word.
FormatOrAll formatOrAll(const Args& a, std::size_t i) {
    return a.keyword(i, "ad format", kFormatsOrAll, formatWord);
}
// One FORMAT of a query: `all` is an error there.
sdk::AdFormat oneFormat(const Args& a, std::string_view query) {
    // Exactly one argument is required, so a caller with more words has to pass only the first, as
    // ads.report does. The dereference below relies on fail not returning.
    a.count(1);
    auto f = formatOrAll(a, 0);
    if (!f) fail(std::string(query) + " needs one ad format, not all");
    return *f;
}

// In these rows the first function turns words into typed arguments and the second applies them to
// the services, so wrong words are found before anything is changed by that line.
const CommandRow kServiceCommands[] = {
    command(
        "ads.fill", "ads.fill FORMAT on|off",
        [](const Args& a) {
            a.count(2);
            return std::pair{formatOrAll(a, 0), a.onOff(1)};
        },
        onServices([](SdkServices& s, const std::pair<FormatOrAll, bool>& a, std::string&) {
            // The empty format selects the call for all formats; dereferencing it would be
            // undefined. ads.outcome follows the same pattern.
            if (a.first)
                s.ads.setFill(*a.first, a.second);
            else
                s.ads.setFillAll(a.second);
            return true;
        })),
    command(
        "ads.outcome", "ads.outcome FORMAT earned|closed|failed",
        [](const Args& a) {
            a.count(2);
            return std::pair{formatOrAll(a, 0),
                             a.keyword(1, "ad outcome", sdk::kShowOutcomes, sdk::outcomeName)};
        },
        onServices([](SdkServices& s, const std::pair<FormatOrAll, sdk::ShowOutcome>& a, std::string&) {
            if (a.first)
                s.ads.setOutcome(*a.first, a.second);
            else
                s.ads.setOutcomeAll(a.second);
            return true;
        })),
    command(
        "ads.latency", "ads.latency DURATION", [](const Args& a) { return a.soleDuration(); },
        onServices([](SdkServices& s, const Duration& d, std::string&) {
            // Uses secondsOf and not framesFor, so a latency shorter than a frame is not rounded
            // away; 30 frames of 1/60 s become 0.5 s.
            s.ads.setLatency(ScriptRunner::secondsOf(d));
            return true;
        })),
    command(
        "review.fail", "review.fail none|request|launch",
        [](const Args& a) {
            a.count(1);
            return a.keyword(0, "review step", sdk::ReviewService::kFailAts, sdk::ReviewService::failAtName);
        },
        onServices([](SdkServices& s, sdk::ReviewService::FailAt at, std::string&) {
            s.review.failAt(at);
            return true;
        })),
    command(
        "app.packages", "app.packages \"ID\" ...",
        [](const Args& a) {
            // The number of ids is not checked, so the command without arguments hands over an
            // empty list.
            std::vector<std::string> ids;
            for (std::size_t i = 0; i < a.size(); ++i) ids.push_back(a.name(i, "package id"));
            return ids;
        },
        onServices([](SdkServices& s, const std::vector<std::string>& ids, std::string&) {
            s.bridge.setInstalledPackages(ids);
            return true;
        })),
};
CANOPY_SCRIPT_COMMANDS(kServiceCommands);

// Network-side events of the simulated services, sent the way the real services send them: at
// the next pump, on the SDK's thread.
const CommandRow kNetworkCommands[] = {
    command(
        "ads.showable", "ads.showable FORMAT on|off",
        [](const Args& a) {
            a.count(2);
            return std::pair{formatOrAll(a, 0), a.onOff(1)};
        },
        onServices([](SdkServices& s, const std::pair<FormatOrAll, bool>& a, std::string&) {
            // `all` is spread over the formats one call at a time here, while a single format
            // passes the test for just one i.
            for (std::size_t i = 0; i < sdk::kAdFormatCount; ++i)
                if (!a.first || *a.first == static_cast<sdk::AdFormat>(i))
                    s.ads.setShowable(static_cast<sdk::AdFormat>(i), a.second);
            return true;
        })),
    command(
        "ads.report", "ads.report FORMAT opened|closed|clicked|impression|paid",
        [](const Args& a) {
            a.count(2);
            // Braces evaluate from left to right, so a wrong format is reported before a wrong
            // event. The event is read at index 1 of the full arguments, not of the shortened
            // copy.
            return std::pair{oneFormat(a.first(1), "ads.report"),
                             a.keyword(1, "ad event", sdk::kAdEvents, sdk::adEventName)};
        },
        onServices([](SdkServices& s, const std::pair<sdk::AdFormat, sdk::AdEvent>& a, std::string& err) {
            // With no ad to report for, the line counts as malformed and the script stops there;
            // it is not a failed check.
            if (!s.ads.report(a.first, a.second))
                return err = "ads.report: there is no " + std::string(sdk::formatName(a.first)) +
                             " ad to report for",
                       false;
            return true;
        })),
    command(
        "ads.start", "ads.start ok|fail",
        [](const Args& a) {
            a.count(1);
            // The result is true for `fail`, matching the setStartFails parameter it ends up in. A
            // quoted "ok" is refused, as only bare keywords count.
            if (!a[0].quoted && (a[0].raw == "ok" || a[0].raw == "fail")) return a[0].raw == "fail";
            fail("expected ok or fail, got " + show(a[0]));
        },
        onServices([](SdkServices& s, bool fails, std::string&) {
            s.ads.setStartFails(fails);
            return true;
        })),
    command(
        "push.token", "push.token \"TOKEN\"", [](const Args& a) { return a.soleName("token"); },
        onServices([](SdkServices& s, const std::string& token, std::string&) {
            s.push.injectToken(token);
            return true;
        })),
    command(
        "push.message", "push.message \"FROM\" \"TEXT\"",
        [](const Args& a) {
            a.count(2);
            sdk::PushMessage m;
            m.from = a.name(0, "sender");
            // The body is the token's text as it stands, while the sender goes through a.name,
            // which is given a label for it.
            m.body = a[1].text;
            return m;
        },
        onServices([](SdkServices& s, const sdk::PushMessage& m, std::string&) {
            s.push.injectMessage(m);
            return true;
        })),
};
CANOPY_SCRIPT_COMMANDS(kNetworkCommands);

// Results go through the same comparison as scene values, so a list can be searched with contains
// and an empty answer equals none.
const QueryRow kServiceQueries[] = {
    query("events", readServices([](SdkServices& s, Value& out) { out = listOf(s.analytics.events()); })),
    query(
        "events.count", "events.count \"NAME\"", 1, [](const Args& a) { return a.soleName("name"); },
        readServicesWith([](SdkServices& s, const std::string& name, Value& out) {
            // The cast gives Value the integer type that valuesEqual reads back, so a count
            // compares as a number.
            out = static_cast<long long>(s.analytics.count(name));
        })),
    query("ads.requests", readServices([](SdkServices& s, Value& out) { out = listOf(s.ads.requests()); })),
    query(
        "ads.request", "ads.request FORMAT", 1, [](const Args& a) { return oneFormat(a, "ads.request"); },
        readServicesWith([](SdkServices& s, sdk::AdFormat f, Value& out) {
            // Without a request for the format the result is none, which lets a script check that
            // nothing was asked for.
            auto line = s.ads.lastRequest(f);
            out = line ? Value(*line) : Value();
        })),
    query(
        "ads.requests.count", "ads.requests.count FORMAT", 1,
        [](const Args& a) { return oneFormat(a, "ads.requests.count"); },
        readServicesWith([](SdkServices& s, sdk::AdFormat f, Value& out) {
            out = static_cast<long long>(s.ads.requestCount(f));
        })),
    query("ads.showing", readServices([](SdkServices& s, Value& out) {
              // Gives the format's word as a string, so it compares with the same word in a
              // script, or none while no ad is showing.
              auto f = s.ads.showing();
              out = f ? Value(std::string(sdk::formatName(*f))) : Value();
          })),
};
CANOPY_SCRIPT_QUERIES(kServiceQueries);

}  // namespace
}  // namespace canopy
