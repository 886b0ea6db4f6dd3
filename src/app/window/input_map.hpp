#pragma once
// Keyboard, mouse and gamepad state turned into the engine's controls. Keys are held by name; each
// frame apply() writes the movement axis and presses or releases the engine controls whose bound
// keys went down or up. The "stick" control is held while the axis is off centre. While the game
// is blocked (a panel covers the screen, the window lost focus) every control is let go.
#include <set>
#include <string>

#include "app/window/desktop_settings.hpp"
#include "platform/core/engine.hpp"
#include "platform/render/ui_draw.hpp"

namespace canopy::window {

class InputMapper {
  public:
    explicit InputMapper(Bindings b = DesktopSettings::defaultBindings()) : bindings_(std::move(b)) {}
    void setBindings(Bindings b) { bindings_ = std::move(b); }
    const Bindings& bindings() const { return bindings_; }

    void keyDown(const std::string& key) { keys_.insert(key); }
    void keyUp(const std::string& key) { keys_.erase(key); }
    void releaseAll() { keys_.clear(); }
    bool keyHeld(const std::string& key) const { return keys_.count(key) > 0; }
    // The control bound to a key, or "" (first match in control order).
    std::string controlForKey(const std::string& key) const;
    bool controlHeld(const std::string& control) const;

    // Gamepad: left stick (-1..1, y up) and the controls its buttons hold.
    float padX = 0, padY = 0;
    std::set<std::string> padControls;
    // The mouse on the on-screen controls: a held control, and the stick's value while it is dragged.
    std::set<std::string> pointerControls;
    bool pointerStick = false;
    float pointerX = 0, pointerY = 0;

    // Writes the axis and the engine controls into `in` for the next frame.
    void apply(Input& in, bool blocked);

    // The engine's control names.
    static const std::vector<std::string>& engineControls();

  private:
    Bindings bindings_;
    std::set<std::string> keys_;
};

// The glyph drawn on an on-screen control ("run", ..., "move" for the stick, "pause", "close" for
// a full-screen ad's close button, which Escape or B works): the pad
// button that works it when `pad`, else a key cap with the first key bound to it (short names:
// "Shift", "LMB", "Esc"; the four one-letter movement keys in one cap, "WASD").
render::ControlGlyph controlGlyph(const Bindings& b, const std::string& control, bool pad);

}  // namespace canopy::window
