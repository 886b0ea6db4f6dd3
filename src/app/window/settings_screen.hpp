#pragma once
// The F1 settings screen, drawn in the game's own look (a dark jungle panel, green buttons, the
// interface's sliders and tick boxes) over everything else, and worked with the mouse, the keys or a
// pad alike: the arrows (stick, pad) move the focus, left and right step a slider, Enter (A) ticks a
// box or presses a button; Escape and F1 close it (the caller does that).
//
// The screen shows and changes items the caller makes for it each frame; it keeps only where the
// focus is and which slider the mouse drags. It never touches the game.
#include <functional>
#include <string>
#include <vector>

#include "platform/render/ui_draw.hpp"
#include "platform/ui/focus.hpp"

namespace canopy::window {

struct SettingsItem {
    enum class Kind { Slider, Toggle, Key, Button };
    Kind kind = Kind::Button;
    std::string label;
    std::string text;  // slider: its value shown; key: the keys; button: its face
    float value = 0, minValue = 0, maxValue = 1, step = 0.1f;  // slider
    bool on = false;                                           // toggle: ticked; key: waiting for its new key
    std::function<void(float)> set;  // slider: the new value; toggle: 1 or 0; others: pressed
};

class SettingsScreen {
  public:
    // Lays the items out (sliders and toggles in one column, keys in two, buttons in a row at the
    // bottom), draws them with `hint` under them and handles the mouse. `time` drives the focus ring.
    void draw(ImDrawList* dl, const render::UiPainter& painter, float screenW, float screenH,
              std::vector<SettingsItem> items, const std::string& hint, float time);
    // Keys and pad, between frames, on the items last drawn.
    void navigate(FocusMove m);
    void activate();

  private:
    std::vector<SettingsItem> items_;
    std::vector<FocusRect> rects_;  // each item's control, as last drawn
    int focus_ = 0;
    int dragging_ = -1;  // the slider the mouse holds
    bool focusShown_ = false;
};

}  // namespace canopy::window
