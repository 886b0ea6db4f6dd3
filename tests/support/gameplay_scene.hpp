#pragma once
// A loaded Gameplay scene for tests and benchmarks: an in-memory store with the level (and the skin)
// chosen, an engine on the built-in content with the world systems, the scene loaded and frames of
// the game's fixed step.
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "level/game_manager.hpp"
#include "objectives/objectives_manager.hpp"
#include "platform/engine.hpp"
#include "platform/physics/world_systems.hpp"
#include "platform/store/settings_store.hpp"

namespace canopy::fixtures {

struct GameplayScene {
    static constexpr double kDt = 1.0 / 60.0;

    SettingsStore store = SettingsStore::inMemory();
    std::unique_ptr<Engine> e;
    std::string loadError;  // empty when the scene loaded

    // `level` and `skin`: the store's currentLevel and currentSkin (unset: the store's defaults).
    explicit GameplayScene(std::optional<int> level = {}, std::optional<int> skin = {}) {
        if (level) store.setInt("currentLevel", *level);
        if (skin) store.setInt("currentSkin", *skin);
        EngineConfig cfg;
        cfg.store = &store;
        cfg.contentDir = CANOPY_CONTENT_DIR;
        e = std::make_unique<Engine>(cfg);
        installWorldSystems(*e);
        if (!e->loadSceneNow("Gameplay", &loadError) && loadError.empty())
            loadError = "the scene did not load";
    }
    bool loaded() const { return loadError.empty(); }

    // Whole frames for `seconds` (rounded to the nearest frame).
    void run(double seconds) {
        for (long i = 0; i < std::lround(seconds / kDt); ++i) e->tick(kDt);
    }
    GameObject* player() const {
        ObjectivesManager* om = ObjectivesManager::Instance.get();
        return om ? om->currentPlayer.get() : nullptr;
    }
    GameManager* gm() const { return GameManager::instance.get(); }
    ObjectivesManager* om() const { return ObjectivesManager::Instance.get(); }
};

}  // namespace canopy::fixtures
