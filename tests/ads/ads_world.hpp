#pragma once
// A small game run for the ads tests: an engine with an in-memory store, the simulated outside
// services made current, and a step that drives them as the host does (pump, background hold, the
// ads SDK's main-thread executor, then the frame).
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "ads/ads_manager.hpp"
#include "ads/main_thread_handle_work.hpp"
#include "frontend/generic_popup.hpp"
#include "platform/engine.hpp"
#include "platform/sdk/main_thread_dispatcher.hpp"
#include "platform/sdk/sdk_services.hpp"
#include "platform/store/settings_store.hpp"

namespace canopy::adstest {

struct AdsWorld {
    SettingsStore store = SettingsStore::inMemory();
    std::unique_ptr<Engine> engine;
    std::unique_ptr<SdkServices> services;
    double now = 0;

    explicit AdsWorld(bool devBuild = false) {
        EngineConfig cfg;
        cfg.store = &store;
        cfg.contentDir = CANOPY_CONTENT_DIR;
        engine = std::make_unique<Engine>(cfg);
        engine->services.app.devBuild = devBuild;
        services = std::make_unique<SdkServices>();
        services->makeCurrent();
    }
    ~AdsWorld() {
        services.reset();
        engine.reset();
    }

    void step(double dt = 1.0 / 60) {
        now += dt;
        services->pump(now);
        if (services->holdsBackground()) return;
        services->beforeFrame();
        engine->tick(dt);
    }
    void run(double seconds) {
        const long n = std::lround(seconds * 60);
        for (long i = 0; i < n; ++i) step();
    }

    // The persistent dispatcher object with MainThreadHandleWork.
    GameObject& dispatcher() {
        GameObject& o = engine->createObject("MainThreadDispatcher");
        o.addComponent<MainThreadDispatcher>();
        o.addComponent<MainThreadHandleWork>();
        return o;
    }

    // An ads manager whose settings `configure` sets before its creation runs.
    AdsManager& manager(const std::function<void(AdsManager&)>& configure = {}) {
        GameObject& o = engine->createObject("AdsManager");
        o.setActive(false);
        AdsManager& m = o.addComponent<AdsManager>();
        m.nextSceneName = "Splash";  // stays put unless a test says otherwise
        m.PrivacyPolicyLink = "https://canopy-games.example/privacy-policy";
        m.BannerID = "canopy/banner";
        m.InterstitialID = "canopy/interstitial";
        m.RewardedVideoID = "canopy/rewarded";
        if (configure) configure(m);
        o.setActive(true);
        return m;
    }

    // A popup service with one record named `name` (panel, heading, description, OK button) and
    // `decorations` objects shown with it.
    GenericPopup& popups(const std::vector<std::string>& names = {"popup"}, int decorations = 0) {
        GameObject& root = engine->createObject("Popups");
        root.setActive(false);
        GenericPopup& g = root.addComponent<GenericPopup>();
        for (std::size_t i = 0; i < names.size(); ++i) {
            GameObject& panel = engine->createObject("Panel" + std::to_string(i), &root);
            Popup p;
            p.popupName = names[i];
            p.panel = &panel;
            p.heading = &engine->createObject("Heading", &panel).addComponent<Text>();
            p.description = &engine->createObject("Description", &panel).addComponent<Text>();
            p.btn_ok = &engine->createObject("OkBtn", &panel).addComponent<Button>();
            for (int d = 0; d < decorations; ++d) {
                GameObject& deco = engine->createObject("Deco" + std::to_string(d), &root);
                deco.setActive(false);
                p.additionalObjs.push_back(&deco);
            }
            g.popups.push_back(p);
        }
        root.setActive(true);
        return g;
    }

    std::size_t logCount(const std::string& line) const {
        std::size_t n = 0;
        for (const auto& l : engine->services.log.lines()) n += l == line;
        return n;
    }
    bool logged(const std::string& line) const { return logCount(line) > 0; }
};

}  // namespace canopy::adstest
