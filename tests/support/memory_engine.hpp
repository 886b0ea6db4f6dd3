#pragma once
// An engine on the built-in content over an in-memory store: the base of tests that build their own
// objects. The store is declared first, so it outlives the engine that writes to it.
#include <memory>
#include <string>
#include <utility>

#include "platform/engine.hpp"
#include "platform/store/settings_store.hpp"

namespace canopy::fixtures {

struct MemoryEngine {
    SettingsStore store = SettingsStore::inMemory();
    std::unique_ptr<Engine> e;

    // `bakedDir`: the engine's folder of baked data (none when empty).
    explicit MemoryEngine(std::string bakedDir = {}) {
        EngineConfig cfg;
        cfg.store = &store;
        cfg.contentDir = CANOPY_CONTENT_DIR;
        cfg.bakedDir = std::move(bakedDir);
        e = std::make_unique<Engine>(cfg);
    }
};

}  // namespace canopy::fixtures
