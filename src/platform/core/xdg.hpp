#pragma once
// The XDG base directories. A variable's value counts only when it is an absolute path: relative
// values are ignored, as the XDG rule says (and so is a relative HOME). Each function gives the
// directory without the game's own folder, or an empty path when neither the variable nor HOME
// gives one; callers then keep what they would write in a temporary directory, never in the
// working directory.
#include <filesystem>
#include <vector>

namespace canopy::xdg {

// $VAR when absolute, else $HOME/underHome when HOME is absolute, else empty.
std::filesystem::path home(const char* var, const char* underHome);

inline std::filesystem::path dataHome() { return home("XDG_DATA_HOME", ".local/share"); }
inline std::filesystem::path stateHome() { return home("XDG_STATE_HOME", ".local/state"); }
inline std::filesystem::path configHome() { return home("XDG_CONFIG_HOME", ".config"); }
inline std::filesystem::path cacheHome() { return home("XDG_CACHE_HOME", ".cache"); }

// The absolute entries of $XDG_DATA_DIRS, or /usr/local/share and /usr/share when it has none.
std::vector<std::filesystem::path> dataDirs();

}  // namespace canopy::xdg
