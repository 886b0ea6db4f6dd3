#pragma once
// Draws the UI trees with Dear ImGui's draw lists in their stacking order (see ui_layout.hpp) and
// turns the mouse into the engine's UI calls: Button.press() on a click, Slider.setValue() while
// dragged, Toggle.setIsOn() on a click. The topmost active graphic under the mouse takes the click
// (an Image blocks what lies under it, as panels do); while a modal panel is open it alone takes the
// mouse, and everything else waits under its dimming. Sprites are drawn as simple vector icons by
// name; an Image's colour tints its sprite (white shows the sprite's own colours).
#include <functional>
#include <string>

#include "platform/core/handle.hpp"
#include "platform/render/ui_layout.hpp"
#include "platform/ui/focus.hpp"

struct ImFont;
struct ImDrawList;
struct ImVec2;

namespace canopy::render {

struct UiFrameResult {
    bool pointerOverUi = false;  // the mouse is over a graphic that takes clicks
    bool panelCovers = false;    // a large panel is up: the game's own controls are blocked
    int pressed = 0;             // buttons pressed this frame
    GameObject* held = nullptr;  // the control the mouse holds down now
    UiRect heldRect;             // its rectangle
    // A menu is up (a modal panel, or a screen without the on-screen stick: the menus, the splash):
    // the arrows, Enter and Escape (a pad's stick, A and B) drive the interface, not the gorilla.
    bool menuFocus = false;
};

// The key or pad button that works an on-screen control, drawn on it as a small key cap (a key's
// name) or a round pad button (its letter).
struct ControlGlyph {
    std::string label;  // empty: none
    bool pad = false;
};

class UiPainter {
  public:
    // Font used for every text (set after the font atlas is built); nullptr: ImGui's default.
    ImFont* font = nullptr;
    float uiScale = 1;
    bool interactive = true;  // false: draw only (screenshots of scripted runs)
    bool transitions = true;  // false: panels show at once, without their fade or slide
    // Where the UI trees lay out: the window less the banner's strip. Empty: the whole screen.
    UiRect safeArea;
    // Controls that the driver holds for as long as the mouse is down on them (on-screen sticks and
    // hold buttons); their Button is not pressed again on release.
    std::function<bool(GameObject&)> isHoldControl;
    // The glyph of an on-screen control by its control name ("run", "attack", ..., "move" for the
    // stick, "pause" for the pause button); unset or an empty label: none is drawn (touch in use).
    std::function<ControlGlyph(const std::string& control)> glyphFor;

    // Keyboard and gamepad focus among the controls of the last frame (the topmost modal panel's
    // alone while one is open). The window moves it and presses through these, between frames.
    FocusNavigator focus;
    // Arrows: a focused slider takes left and right as steps of a tenth; otherwise focus moves.
    // Either way the focus shows from now on.
    void navigate(FocusMove m);
    // Enter / A: presses the focused button or flips the focused toggle (what a click would do);
    // false when nothing has focus.
    bool pressFocused();
    // Escape / B: presses the way back out of the topmost panel (its Close, Back, No, Later, No
    // thanks, Decline or Resume button, a Back beside a Next excepted; on a screen without a panel,
    // one of those or Exit); false when there is none. A popup of up to three buttons opens with
    // the focus on it.
    bool back();

    // Draws every UI tree onto `dl` and handles the mouse (from ImGui's IO). Call between
    // ImGui::NewFrame() and ImGui::Render().
    UiFrameResult frame(Engine& e, ImDrawList* dl, float screenW, float screenH);

    // Whether frame() would paint an opaque, square-cornered backdrop over the whole screen (as the
    // splash does), so that nothing drawn before the UI can show. Engine state as for frame().
    bool coversScreen(Engine& e, float screenW, float screenH) const;

    // Draws a named sprite icon into a rectangle (exposed for the ad screens).
    static void drawSprite(ImDrawList* dl, const std::string& sprite, const UiRect& r, Color tint,
                           float time);
    // The interface's parts, for screens the window draws itself (the settings): a button's face in
    // `base` (square ones round), a slider's bar at `t` (0..1) with its knob, a tick box, a panel's
    // backing with its light rim. `scale` is pixels per reference unit.
    static void drawButtonFace(ImDrawList* dl, const UiRect& r, Color base, float scale);
    static void drawSliderBar(ImDrawList* dl, const UiRect& r, float t, bool over, float scale);
    static void drawToggleBox(ImDrawList* dl, const UiRect& r, bool on, float scale);
    static void drawPanelBack(ImDrawList* dl, const UiRect& r, Color c, float scale, bool rim = true);
    // A control's key cap or pad button at its lower right corner (also the ad screen's close).
    void drawGlyph(ImDrawList* dl, const ControlGlyph& g, const UiRect& control, float scale) const;
    // The keyboard focus's pulsing ring around a control (`time` in seconds drives the pulse).
    static void drawFocusRingAt(ImDrawList* dl, const UiRect& r, float scale, float time);
    // Text centred in a rectangle, wrapped to its width and shrunk to fit its height.
    void drawText(ImDrawList* dl, const std::string& text, const UiRect& r, float sizePx, Color color,
                  bool shadow = true) const;

  private:
    UiRect safeAreaOr(float screenW, float screenH) const;
    // Where a node is drawn: its place, or for a stick's knob that place moved by the stick's value.
    static UiRect knobPlace(const UiLayout& layout, const UiNode& n);
    // A tutorial hand keeps, at this layout's scale, the offset it has in the 1920x1080 reference
    // layout from the control it was placed beside; `target` is that control's centre here. False
    // when no control lies near it (the hand stays where it was laid out).
    static bool pointHand(const UiLayout& layout, const UiLayout& reference, const UiNode& hand,
                          UiRect& place, ImVec2& target);
    // Turns the vertices drawn since `fromVertex` about `centre`.
    static void rotateSince(ImDrawList* dl, int fromVertex, ImVec2 centre, float radians);
    // Fades (and slides) the vertices drawn since `fromVertex` by how far the panel has appeared.
    static void applyTransition(ImDrawList* dl, int fromVertex, PanelTransition t, float appear, float scale);
    // Gathers the focus candidates among nodes [from, to) and says whether a menu is up.
    void gatherFocus(const UiLayout& layout, std::size_t from, std::size_t to, UiFrameResult& res);
    // The active, interactable button that leads back out of a panel, or nullptr.
    static GameObject* backButton(GameObject& panel);
    void drawFocusRing(ImDrawList* dl, const UiLayout& layout, float time) const;
    Handle pressedTarget_;  // the control the mouse went down on
    Handle backPanel_;      // the topmost modal panel of the last frame (empty: none)

    Handle dragSlider_;
};

}  // namespace canopy::render
