/*
 * Finds the window module on disk next to the running executable, or in ../lib/canopy from there,
 * and maps it with dlopen. A function-local flag remembers success, so later calls return at once,
 * while a failed call leaves it unset and the next call searches again.
 */
#include "app/window_module.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace canopy {

namespace fs = std::filesystem;

bool loadWindowModule(std::string& error) {
#ifndef CANOPY_WINDOW_MODULE
    error = kNoWindowModule;
    return false;
#else
    static bool loaded = false;
    static std::string lastError;
    if (loaded) return true;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        error = "cannot find the program's own folder: " + ec.message();
        return false;
    }
    const fs::path dir = self.parent_path();
    lastError.clear();
    for (const fs::path& p :
         {dir / CANOPY_WINDOW_MODULE, dir / ".." / "lib" / "canopy" / CANOPY_WINDOW_MODULE}) {
        // A missing candidate is skipped silently, so lastError stays empty only when neither path
        // exists. If both exist and fail to load, the second one's message is reported.
        if (!fs::exists(p, ec)) continue;
        // Kept loaded for the rest of the process: its drivers registered themselves.
        if (dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL)) return loaded = true;
        const char* why = dlerror();
        lastError = p.string() + ": " + (why ? why : "cannot be loaded");
    }
    error = lastError.empty()
                ? std::string("the window module ") + CANOPY_WINDOW_MODULE + " is not beside " + self.string()
                : lastError;
    return false;
#endif
}

}  // namespace canopy
