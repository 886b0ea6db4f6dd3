/*
 * Reads and writes the desktop player's settings as JSON, taking care not to lose a file it cannot
 * fully understand. load starts from the defaults and overwrites them entry by entry; a file that
 * is unusable as a whole is moved aside, one with bad entries is copied. When neither works, load
 * sets keepFile, and save on that same object then refuses to write. Both take the path from the
 * caller, and an empty path means there is no place for the file.
 */
#include "app/window/desktop_settings.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/core/xdg.hpp"
#include "platform/store/settings_store.hpp"

namespace canopy::window {

namespace fs = std::filesystem;
using nlohmann::json;

// Also the initial value of the bindings member, so controls the file does not mention keep these
// keys. The names here must be among controlNames, because load rejects others.
Bindings DesktopSettings::defaultBindings() {
    return {
        {"up", {"W", "Up"}},
        {"down", {"S", "Down"}},
        {"left", {"A", "Left"}},
        {"right", {"D", "Right"}},
        {"run", {"Left Shift", "Right Shift"}},
        {"attack", {"Mouse Left", "J"}},
        {"action", {"E"}},
        {"pick", {"F"}},
        {"drop", {"G"}},
        {"drumming", {"R"}},
        {"pause", {"Escape"}},
        {"fullscreen", {"F11"}},
    };
}

// The order matters to InputMapper::controlForKey, which walks this list and returns the first
// control bound to a key.
const std::vector<std::string>& DesktopSettings::controlNames() {
    static const std::vector<std::string> names = {"up",   "down",     "left",   "right",
                                                   "run",  "attack",   "action", "pick",
                                                   "drop", "drumming", "pause",  "fullscreen"};
    return names;
}

// An empty result is passed on as it is: load answers it with the defaults and save with an error.
std::string DesktopSettings::defaultPath() {
    const fs::path config = xdg::configHome();
    return config.empty() ? std::string() : (config / "canopy" / "desktop.json").string();
}

namespace {

// Moves the player's file to FILE.broken-<time> (never over another file), so that saving the
// settings later cannot lose what it held. Returns the words for the warning.
std::string moveAside(const std::string& path) {
    // The stamp is taken once, so the attempts differ by suffix: the first name has none, then
    // come -2, -3 and so on up to -100.
    const std::string stamp = SettingsStore::brokenFileStamp(std::chrono::system_clock::now());
    for (int attempt = 1; attempt <= 100; ++attempt) {
        std::string target = path + ".broken-" + stamp + (attempt > 1 ? "-" + std::to_string(attempt) : "");
        std::error_code ec;
        // Renaming can replace an existing file, so a taken name is skipped.
        if (fs::exists(target, ec)) continue;
        fs::rename(path, target, ec);
        // load looks for the words "will not be overwritten" in the returned text to set keepFile;
        // changing them here or below means changing them there.
        if (ec) return "; it could not be moved aside (" + ec.message() + ") and will not be overwritten";
        return "; moved it to " + target;
    }
    return "; it could not be moved aside and will not be overwritten";
}

}  // namespace

DesktopSettings DesktopSettings::load(const std::string& path, std::vector<std::string>& warnings) {
    DesktopSettings s;
    if (path.empty()) return s;
    std::ifstream f(path);
    if (!f) return s;  // first run: defaults
    json j;
    std::string whole;
    try {
        j = json::parse(f);
        // Valid JSON that is not an object, such as a list, is treated like a file that does not
        // parse, since no entry can be looked up in it.
        if (!j.is_object()) whole = path + ": expected an object";
    } catch (const json::exception& e) {
        whole = path + ": not valid JSON (" + e.what() + ")";
    }
    if (!whole.empty()) {
        // Closed before the file is renamed.
        f.close();
        const std::string moved = moveAside(path);
        s.keepFile = moved.find("will not be overwritten") != std::string::npos;
        warnings.push_back(whole + moved + "; using the default desktop settings");
        return s;
    }
    // The caller's list may already hold warnings; this index separates them from the ones added
    // for this file's entries.
    const std::size_t firstWarning = warnings.size();
    // Leaves out untouched when the key is absent or its value is refused, so the default
    // survives. The bounds are inclusive, and the cast to the member's own type drops fractions
    // for int: a width of 1280.7 becomes 1280.
    auto number = [&](const char* key, double lo, double hi, auto& out) {
        if (!j.contains(key)) return;
        const json& v = j[key];
        if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < lo ||
            v.get<double>() > hi) {
            std::ostringstream m;
            m << path << ": \"" << key << "\" must be a number from " << lo << " to " << hi << "; keeping "
              << out;
            warnings.push_back(m.str());
            return;
        }
        out = static_cast<std::decay_t<decltype(out)>>(v.get<double>());
    };
    auto flag = [&](const char* key, bool& out) {
        if (!j.contains(key)) return;
        if (!j[key].is_boolean()) {
            warnings.push_back(path + ": \"" + key + "\" must be true or false");
            return;
        }
        out = j[key].get<bool>();
    };
    number("width", 320, 16384, s.width);
    number("height", 240, 16384, s.height);
    number("uiScale", 0.5, 2, s.uiScale);
    number("masterVolume", 0, 1, s.masterVolume);
    flag("fullscreen", s.fullscreen);
    flag("vsync", s.vsync);
    if (j.contains("bindings")) {
        const json& b = j["bindings"];
        if (!b.is_object()) {
            warnings.push_back(path + ": \"bindings\" must be an object of control name to key names");
        } else {
            // A bad control is skipped with a warning and the others are still read.
            const auto& names = controlNames();
            for (auto& [control, keys] : b.items()) {
                if (std::find(names.begin(), names.end(), control) == names.end()) {
                    warnings.push_back(path + ": bindings: unknown control \"" + control + "\"");
                    continue;
                }
                std::vector<std::string> list;
                // The list is taken whole or not at all: one empty or non-string key name rejects
                // it, and the control keeps its default keys.
                bool ok = keys.is_array();
                if (ok)
                    for (auto& k : keys) {
                        if (!k.is_string() || k.get<std::string>().empty()) {
                            ok = false;
                            break;
                        }
                        list.push_back(k.get<std::string>());
                    }
                if (!ok) {
                    warnings.push_back(path + ": bindings: \"" + control + "\" must be a list of key names");
                    continue;
                }
                // Replaces the default keys rather than adding to them. An empty list is accepted
                // and leaves the control without a key.
                s.bindings[control] = list;
            }
        }
    }
    // An entry that could not be read is replaced when the settings are saved: the file as the
    // player wrote it stays beside it.
    if (warnings.size() > firstWarning) {
        f.close();
        std::string copy =
            path + ".broken-" + SettingsStore::brokenFileStamp(std::chrono::system_clock::now());
        std::error_code ec;
        // An existing copy is never replaced. If the name is taken or copying fails, keepFile
        // makes save leave the player's file alone.
        if (!fs::exists(copy, ec) && fs::copy_file(path, copy, ec))
            warnings[firstWarning] += " (the file as it was is kept as " + copy + ")";
        else
            s.keepFile = true;
    }
    return s;
}

bool DesktopSettings::save(const std::string& path, std::string& error) const {
    // The comma expression sets the error text and then yields false as the return value.
    if (path.empty()) return error = "no place for the desktop settings (set XDG_CONFIG_HOME or HOME)", false;
    if (keepFile) return error = path + " could not be moved aside, so it is left as it is", false;
    json j = {{"width", width},
              {"height", height},
              {"fullscreen", fullscreen},
              {"vsync", vsync},
              {"uiScale", uiScale},
              {"masterVolume", masterVolume},
              {"bindings", json::object()}};
    // A control with an empty list is written too, so it stays unbound after the next load.
    for (auto& [control, keys] : bindings) j["bindings"][control] = keys;
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec)
        return error = "cannot create " + fs::path(path).parent_path().string() + ": " + ec.message(), false;
    // The text goes to a neighbouring file that then replaces the real one, so a write that fails
    // halfway leaves the old settings in place. The inner block closes the stream before the
    // rename.
    const std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp);
        if (!f) return error = "cannot write " + tmp, false;
        f << j.dump(2) << "\n";
        if (!f) return error = "writing " + tmp + " failed", false;
    }
    fs::rename(tmp, path, ec);
    if (ec) return error = "cannot replace " + path + ": " + ec.message(), false;
    return true;
}

}  // namespace canopy::window
