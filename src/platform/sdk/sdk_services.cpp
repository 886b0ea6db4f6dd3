/*
 * Wires the simulated services together, holds the process-wide pointer to the current set, and
 * turns ad settings given as text into calls on the ads SDK. A setting is split into key and
 * value, then handled as a latency, a fill choice or a show outcome. Lists are tried on a scratch
 * instance before they touch the real one. Launch settings are just stored here under their own
 * lock, for later retrieval.
 */
#include "platform/sdk/sdk_services.hpp"

#include <atomic>
#include <cmath>
#include <mutex>

#include "platform/core/engine.hpp"
#include "platform/text.hpp"

namespace canopy {

namespace {
std::atomic<SdkServices*> g_current{nullptr};
std::mutex g_launchLock;
std::vector<std::string> g_launchAdsOptions;  // guarded by g_launchLock

sdk::UrlOpener::Options openerOptions(bool headless) {
    sdk::UrlOpener::Options o;
    o.headless = headless;
    o.extraSchemes = {"fb"};  // the social network app's own links
    return o;
}
}  // namespace

SdkServices::SdkServices(Options options)
    : analytics(std::move(options.analyticsFile), std::move(options.clock)),
      opener(openerOptions(options.headless)) {}

SdkServices::~SdkServices() {
    // A failed exchange overwrites its first argument, so it gets a local copy of this. When
    // another instance is current it stays current, which also lets the scratch object in
    // checkAdsOptions() be destroyed without effect on the running game.
    SdkServices* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

SdkServices* SdkServices::current() { return g_current.load(std::memory_order_acquire); }

void SdkServices::makeCurrent() { g_current.store(this, std::memory_order_release); }

void SdkServices::postLog(std::string line, bool isError) {
    ads.executeOnMainThread([line = std::move(line), isError] {
        // The engine is looked up when the action runs, not when the line is posted; if there is
        // none at that moment, the line is dropped.
        Engine* e = Engine::currentOrNull();
        if (!e) return;
        if (isError)
            e->services.log.error(line);
        else
            e->services.log.debug(line);
    });
}

bool SdkServices::applyAdsOption(std::string_view setting, std::string& error) {
    auto eq = setting.find('=');
    if (eq == std::string_view::npos) {
        error = "--ads " + std::string(setting) +
                ": expected FORMAT=fill|nofill|earned|closed|failed or latency=SECONDS";
        return false;
    }
    std::string_view key = setting.substr(0, eq), value = setting.substr(eq + 1);
    if (key == "latency") {
        std::string v(value);
        // One trailing s is accepted, so latency=0.5s and latency=0.5 both set 0.5.
        if (!v.empty() && v.back() == 's') v.pop_back();
        auto s = parseFloat(v);
        if (!s || *s < 0) {
            error = "--ads " + std::string(setting) + ": the latency must be a number of seconds >= 0";
            return false;
        }
        ads.setLatency(*s);
        return true;
    }
    // Left empty for the key "all", which the branches below take as every format: all=nofill
    // calls setFillAll(false), while banner=nofill calls setFill() for the banner format.
    std::optional<sdk::AdFormat> format;
    if (key != "all") {
        format = sdk::parseAdFormat(key);
        if (!format) {
            error = "--ads " + std::string(setting) + ": unknown format \"" + std::string(key) +
                    "\" (banner interstitial rewarded rewardedInterstitial appOpen all)";
            return false;
        }
    }
    if (value == "fill" || value == "nofill") {
        if (format)
            ads.setFill(*format, value == "fill");
        else
            ads.setFillAll(value == "fill");
        return true;
    }
    if (auto outcome = sdk::parseShowOutcome(value)) {
        if (format)
            ads.setOutcome(*format, *outcome);
        else
            ads.setOutcomeAll(*outcome);
        return true;
    }
    error = "--ads " + std::string(setting) + ": unknown setting \"" + std::string(value) +
            "\" (fill nofill earned closed failed)";
    return false;
}

bool SdkServices::applyAdsOptions(const std::vector<std::string>& settings, std::string& error) {
    if (settings.empty()) return true;
    // Makes the list all or nothing: with banner=fill followed by a misspelt format, the check
    // fails on the second entry and the first is never applied.
    if (!checkAdsOptions(settings, error)) return false;
    for (const auto& s : settings)
        if (!applyAdsOption(s, error)) return false;
    return true;
}

}  // namespace canopy

namespace canopy {

bool SdkServices::checkAdsOptions(const std::vector<std::string>& settings, std::string& error) {
    SdkServices scratch;  // a throw-away set of services to try the settings on
    for (const auto& s : settings)
        if (!scratch.applyAdsOption(s, error)) return false;
    return true;
}

void SdkServices::setLaunchAdsOptions(std::vector<std::string> settings) {
    std::lock_guard lock(g_launchLock);
    g_launchAdsOptions = std::move(settings);
}

std::vector<std::string> SdkServices::launchAdsOptions() {
    std::lock_guard lock(g_launchLock);
    // The copy is made while the lock is held, so the caller can read its list freely while
    // another thread replaces the stored one.
    return g_launchAdsOptions;
}

}  // namespace canopy
