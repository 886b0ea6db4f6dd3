// Scene and prefab loading from arbitrary text, beside the game's content: every input either loads
// or is rejected with a message naming a file; nothing crashes, leaks or hangs.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/scene_loader.hpp"
#include "platform/engine.hpp"
#include "platform/store/settings_store.hpp"
#include "removed_at_exit.hpp"

using namespace canopy;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The game's own content (prefabs, animators, tables, the scenes' include files) beside the fuzzed
    // scene, so that an input can reach every prefab and include the game has.
    static const std::filesystem::path dir = [] {
        namespace fs = std::filesystem;
        const fs::path content = CANOPY_CONTENT_DIR;
        auto d = fs::temp_directory_path() / ("canopy-scene-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(d / "scenes");
        std::ofstream(d / "build.json") << R"({"scenes": ["Fuzz"]})";
        std::error_code ec;
        for (const char* entry : {"prefabs", "animators", "clips.json", "materials.json"})
            fs::create_symlink(content / entry, d / entry, ec);
        for (const auto& f : fs::directory_iterator(content / "scenes", ec))
            if (f.is_directory())
                fs::create_directory_symlink(f.path(), d / "scenes" / f.path().filename(), ec);
        return d;
    }();
    static const RemovedAtExit removed{dir};  // the fuzzed scene and links to the content (which stays)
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
        if (err.find(".json") == std::string::npos) {
            std::fprintf(stderr, "rejection without the file name: %s\n", err.c_str());
            __builtin_trap();
        }
        return 0;
    }
    for (int i = 0; i < 3; ++i) e.tick(1.0 / 60);
    return 0;
}
