#include "app/window/input_map.hpp"

#include <algorithm>
#include <cmath>

namespace canopy::window {

const std::vector<std::string>& InputMapper::engineControls() {
    static const std::vector<std::string> names = {"run", "attack", "drumming", "action", "pick", "drop"};
    return names;
}

std::string InputMapper::controlForKey(const std::string& key) const {
    for (const std::string& c : DesktopSettings::controlNames()) {
        auto it = bindings_.find(c);
        if (it == bindings_.end()) continue;
        if (std::find(it->second.begin(), it->second.end(), key) != it->second.end()) return c;
    }
    return {};
}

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
        x = (controlHeld("right") ? 1.f : 0.f) - (controlHeld("left") ? 1.f : 0.f);
        y = (controlHeld("up") ? 1.f : 0.f) - (controlHeld("down") ? 1.f : 0.f);
        if (std::fabs(padX) > std::fabs(x)) x = padX;
        if (std::fabs(padY) > std::fabs(y)) y = padY;
        if (pointerStick) x = pointerX, y = pointerY;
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
        bool want = !blocked && controlHeld(c);
        if (want && !in.isHeld(c))
            in.press(c);
        else if (!want && in.isHeld(c))
            in.release(c);
    }
}

}  // namespace canopy::window
