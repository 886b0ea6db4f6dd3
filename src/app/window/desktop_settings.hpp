#pragma once
// The desktop player's own settings, kept apart from the game's settings store: window size and
// mode, vsync, UI scale and key bindings, in $XDG_CONFIG_HOME/canopy/desktop.json (or
// ~/.config/canopy/desktop.json). A missing file gives the defaults; a bad file or a bad entry is
// reported (file and entry named) and the defaults stand in for what could not be read. Nothing the
// player wrote is lost: a file that does not parse is moved aside (desktop.json.broken-<time>), one
// with a bad entry is copied there before the next save replaces it.
#include <map>
#include <string>
#include <vector>

namespace canopy::window {

// Control names: the engine's on-screen controls (run attack drumming action pick drop) and the
// window's own (up down left right pause fullscreen). Keys are SDL key names ("W", "Left Shift",
// "Escape", "F11"); the mouse buttons are "Mouse Left", "Mouse Right", "Mouse Middle".
using Bindings = std::map<std::string, std::vector<std::string>>;

struct DesktopSettings {
    int width = 1280, height = 720;
    bool fullscreen = false;
    bool vsync = true;
    float uiScale = 1;
    float masterVolume = 1;
    Bindings bindings = defaultBindings();
    // The player's file could not be moved or copied aside: save() leaves it alone.
    bool keepFile = false;

    static Bindings defaultBindings();
    static const std::vector<std::string>& controlNames();

    // The settings file's path from the environment; empty when neither XDG_CONFIG_HOME nor HOME is set.
    static std::string defaultPath();
    // Reads `path`; problems go to `warnings` (one line each) and leave the defaults in place.
    static DesktopSettings load(const std::string& path, std::vector<std::string>& warnings);
    bool save(const std::string& path, std::string& error) const;
};

}  // namespace canopy::window
