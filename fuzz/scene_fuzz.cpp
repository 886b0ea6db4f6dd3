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
    // The folder (the fuzzed scene and links to the content, which stays) goes when the run ends
    // (libFuzzer ends by exit()), not left in the temporary folder.
    static const struct RemovedAtExit {
        std::filesystem::path dir;
        ~RemovedAtExit() {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    } removed{dir};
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
