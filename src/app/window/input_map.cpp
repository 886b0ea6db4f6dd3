/*
 * Merges keyboard, mouse, pad and on-screen pointer state into the engine's Input, and names the
 * key or button to show for a control. InputMapper::apply turns the held state into one movement
 * axis plus press and release calls, made only when a control's state changes. controlGlyph is
 * separate from that and works from the bindings alone.
 */
#include "app/window/input_map.hpp"

#include <algorithm>
#include <cmath>

namespace canopy::window {

const std::vector<std::string>& InputMapper::engineControls() {
    static const std::vector<std::string> names = {"run", "attack", "drumming", "action", "pick", "drop"};
    return names;
}

// A key bound to two controls yields the one listed first in controlNames; an unbound key yields
// an empty string.
std::string InputMapper::controlForKey(const std::string& key) const {
    for (const std::string& c : DesktopSettings::controlNames()) {
        auto it = bindings_.find(c);
        if (it == bindings_.end()) continue;
        if (std::find(it->second.begin(), it->second.end(), key) != it->second.end()) return c;
    }
    return {};
}

// Sources are combined with "or", so a control stays held until its last key, pad button and
// pointer lets go.
bool InputMapper::controlHeld(const std::string& control) const {
    if (padControls.count(control) || pointerControls.count(control)) return true;
    auto it = bindings_.find(control);
    if (it == bindings_.end()) return false;
    for (const std::string& k : it->second)
        if (keys_.count(k)) return true;
    return false;
}

void InputMapper::apply(Input& in, bool blocked) {
    float x = 0, y = 0;
    if (!blocked) {
        // Opposite directions held together cancel to 0.
        x = (controlHeld("right") ? 1.f : 0.f) - (controlHeld("left") ? 1.f : 0.f);
        y = (controlHeld("up") ? 1.f : 0.f) - (controlHeld("down") ? 1.f : 0.f);
        // The stronger of keys and pad wins on each axis separately; an active pointer stick then
        // overrides both.
        if (std::fabs(padX) > std::fabs(x)) x = padX;
        if (std::fabs(padY) > std::fabs(y)) y = padY;
        if (pointerStick) x = pointerX, y = pointerY;
        // Keeps diagonals no faster than straight movement: (1, 1) has length 1.414 and becomes
        // about (0.707, 0.707). Shorter vectors keep their length, so a half-tilted stick stays
        // half.
        float len = std::sqrt(x * x + y * y);
        if (len > 1) x /= len, y /= len;
    }
    in.axis = {x, y, 0};
    const bool moving = x != 0 || y != 0;
    if (moving)
        in.press("stick");
    else if (in.isHeld("stick"))
        in.release("stick");
    for (const std::string& c : engineControls()) {
        // Blocking makes want false, so controls still held are released instead of sticking.
        bool want = !blocked && controlHeld(c);
        if (want && !in.isHeld(c))
            in.press(c);
        else if (!want && in.isHeld(c))
            in.release(c);
    }
}

namespace {

// The pad button that holds a control, for its glyph: the inverse of padControl.
const char* padGlyph(const std::string& control) {
    if (control == "attack") return "A";
    if (control == "action") return "B";
    if (control == "pick") return "X";
    if (control == "drop") return "Y";
    if (control == "run") return "RB";
    if (control == "drumming") return "LB";
    if (control == "move") return "L";
    if (control == "pause") return "Start";
    return "";
}

// A key's name as short as a key cap needs.
std::string capLabel(std::string key) {
    // The side is dropped, so "Left Shift" becomes "Shift". The space in the prefix keeps the
    // arrow keys "Left" and "Right" and the "Mouse Left" name intact.
    if (key.rfind("Left ", 0) == 0 || key.rfind("Right ", 0) == 0) key = key.substr(key.find(' ') + 1);
    if (key == "Mouse Left") return "LMB";
    if (key == "Mouse Right") return "RMB";
    if (key == "Escape") return "Esc";
    if (key == "Return") return "Enter";
    return key;
}

}  // namespace

render::ControlGlyph controlGlyph(const Bindings& b, const std::string& name, bool pad) {
    const std::string control = name == "stick" ? "move" : name;  // the stick's own control name
    if (control == "close") return {pad ? "B" : "Esc", pad};      // a full-screen ad's close button
    if (pad) return {padGlyph(control), true};
    // Only a control's first key is shown; without one the label is empty.
    auto first = [&](const std::string& c) {
        auto it = b.find(c);
        return it == b.end() || it->second.empty() ? std::string() : it->second.front();
    };
    if (control == "move") {
        // The four movement keys in one cap when each is one letter ("WASD"), else the up key's.
        std::string keys;
        for (const char* c : {"up", "left", "down", "right"}) keys += first(c);
        return {keys.size() == 4 ? keys : capLabel(first("up")), false};
    }
    return {capLabel(first(control)), false};
}

}  // namespace canopy::window
