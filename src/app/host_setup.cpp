#include "app/host_setup.hpp"

#include <cstdio>
#include <memory>

#include "app/game_host.hpp"
#include "app/log_file.hpp"
#include "platform/physics/world_systems.hpp"
#include "platform/sdk/sdk_services.hpp"

namespace canopy {

namespace {

// The simulated outside services: pumped with the host's clock every step; a full-screen ad holds
// the game in the background (no game frames run, reports queue); before each game frame the ads
// SDK's main-thread executor runs. The main-thread dispatcher is a persistent component of the
// splash scene and drains in its own frame update.
void attachSdkServices(GameHost& host) {
    SdkServices::Options o;
    o.headless = host.options().headless || host.options().scripted || host.options().recordAddressesOnly;
    if (!host.options().dataDir.empty())
        o.analyticsFile = std::filesystem::path(host.options().dataDir) / "analytics.jsonl";
    else if (!host.options().temporaryStore) {
        // The state directory, else the host's temporary one; with neither, events stay in memory.
        std::string dir = LogFile::defaultDir();
        if (dir.empty()) dir = host.temporaryDir();
        if (!dir.empty()) o.analyticsFile = std::filesystem::path(dir) / "analytics.jsonl";
    }
    Engine* e = &host.engine();
    o.clock = [e] { return e->time().unscaledTime; };  // read by events logged on the main thread
    auto sdk = std::make_shared<SdkServices>(std::move(o));
    sdk->makeCurrent();
    // A normal game keeps only the latest entries of each record, so its memory stays flat.
    const bool keepAll = host.options().scripted || host.options().keepRecords;
    e->services.keepAllRecords(keepAll);
    sdk->keepAllRecords(keepAll);
    if (!sdk->analytics.error().empty()) e->services.log.error(sdk->analytics.error());

    std::string optionError;
    if (!sdk->applyAdsOptions(SdkServices::launchAdsOptions(), optionError)) {
        e->services.log.error(optionError);
        std::fprintf(stderr, "canopy: %s\n", optionError.c_str());
    }

    std::weak_ptr<SdkServices> weak = sdk;
    e->services.app.opener = [weak](const std::string& url) {
        auto s = weak.lock();
        if (!s) return false;
        if (s->opener.open(url)) return true;
        if (Engine* cur = Engine::currentOrNull())
            cur->services.log.error("open address: " + s->opener.error());
        return false;
    };

    GameHost::Service service;
    service.pump = [sdk](double now) { sdk->pump(now); };
    service.holdsBackground = [sdk] { return sdk->holdsBackground(); };
    service.beforeFrame = [sdk] { sdk->beforeFrame(); };
    host.addService(std::move(service));
}

}  // namespace

void setUpHost(GameHost& host) {
    attachSdkServices(host);
    installWorldSystems(host.engine());
}

}  // namespace canopy
