// Bakes derived content when the game is built: every scene of the build list is loaded the way a
// fresh game loads it, and what its load would otherwise make at run time (the navigation tiles and
// the grounds' heights) is written under DIR (DIR/nav/<digest>.nav, DIR/ground/<digest>.ground).
// The game reads DIR before building anything; a scene whose inputs changed since the bake is
// simply built at load, as without a bake.
//
//   canopy_bake DIR
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/game_host.hpp"
#include "platform/nav/nav_world.hpp"
#include "platform/physics/height_field_collider.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: canopy_bake DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::error_code ec;
    std::filesystem::remove_all(dir + "/nav", ec);  // only this bake's files are left behind
    std::filesystem::remove_all(dir + "/ground", ec);
    setenv("CANOPY_CACHE_DIR", dir.c_str(), 1);
    setenv("CANOPY_BAKED_DIR", "", 1);
    canopy::HostOptions opts;
    opts.temporaryStore = true;
    canopy::GameHost host(opts);
    canopy::Engine& e = host.engine();
    int meshes = 0;
    for (std::size_t i = 0; i < e.buildList().size(); ++i) {
        std::string err;
        if (!e.loadSceneNow(static_cast<int>(i), &err)) {
            std::fprintf(stderr, "canopy_bake: scene %s: %s\n", e.buildList()[i].c_str(), err.c_str());
            return 1;
        }
        const canopy::NavWorld* nav = canopy::NavWorld::current();
        if (nav && !nav->lastBuildError().empty()) {
            std::fprintf(stderr, "canopy_bake: %s\n", nav->lastBuildError().c_str());
            return 1;
        }
        if (nav && nav->mesh()) ++meshes;
        // The grounds the load worked out (a few are kept at a time: written after every scene).
        if (!canopy::HeightFieldCollider::bakeKept(dir, &err)) {
            std::fprintf(stderr, "canopy_bake: %s\n", err.c_str());
            return 1;
        }
    }
    std::printf("canopy_bake: %d navigation mesh%s and %zu ground%s baked into %s\n", meshes,
                meshes == 1 ? "" : "es", canopy::HeightFieldCollider::groundsWorkedOut(),
                canopy::HeightFieldCollider::groundsWorkedOut() == 1 ? "" : "s", dir.c_str());
    return 0;
}
