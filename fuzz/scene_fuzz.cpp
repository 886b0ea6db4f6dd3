// Scene and prefab loading from arbitrary text: every input either loads or is rejected with a
// message naming the file; nothing crashes, leaks or hangs.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/scene_loader.hpp"
#include "platform/engine.hpp"
#include "platform/store/settings_store.hpp"

using namespace canopy;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("canopy-scene-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d / "scenes");
        std::ofstream(d / "build.json") << R"({"scenes": ["Fuzz"]})";
        return d;
    }();
    {
        std::ofstream out(dir / "scenes" / "Fuzz.json", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    SettingsStore store = SettingsStore::inMemory();
    EngineConfig cfg;
    cfg.store = &store;
    cfg.contentDir = dir.string();
    Engine e(cfg);
    std::string err;
    if (!e.loadSceneNow(0, &err)) {
        if (err.find("Fuzz.json") == std::string::npos) {
            std::fprintf(stderr, "rejection without the file name: %s\n", err.c_str());
            __builtin_trap();
        }
        return 0;
    }
    for (int i = 0; i < 3; ++i) e.tick(1.0 / 60);
    return 0;
}
