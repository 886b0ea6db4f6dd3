/*
 * Paints the interface into an ImGui draw list and turns mouse, keyboard and pad input into
 * presses, toggles and slider values on the same graphics. frame() lays the UI out, hands the
 * focus candidates to the navigator, resolves the mouse against the nodes from last to first and
 * then draws them first to last, so what is painted on top is also hit first. navigate(),
 * pressFocused() and back() work on the focus list and panel handle the latest frame() stored, so
 * they depend on a frame having run. Objects remembered between frames are kept as handles and
 * resolved again on use, because they may be gone by then.
 */
#include "platform/render/ui_draw.hpp"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/anim/animator.hpp"
#include "platform/animal/mobile_joystick.hpp"
#include "platform/animal/touch_control.hpp"
#include "platform/core/engine.hpp"
#include "platform/render/text_fit.hpp"

namespace canopy::render {

namespace {

// alphaMul scales only the alpha, and the product is clamped with the rest, so a factor above 1
// cannot spill into another channel.
ImU32 col(Color c, float alphaMul = 1) {
    // The added half rounds to the nearest byte instead of cutting off: 0.5 gives 127.5 + 0.5 =
    // 128, and 1.2 is clamped to 255.
    auto b = [](float v) { return static_cast<int>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
    return IM_COL32(b(c.r), b(c.g), b(c.b), b(c.a * alphaMul));
}
Color lighter(Color c, float k) {
    return {c.r + (1 - c.r) * k, c.g + (1 - c.g) * k, c.b + (1 - c.b) * k, c.a};
}
Color darker(Color c, float k) { return {c.r * (1 - k), c.g * (1 - k), c.b * (1 - k), c.a}; }
// The alpha is not looked at, so a see-through white counts as white as well.
bool isWhite(Color c) { return c.r > 0.99f && c.g > 0.99f && c.b > 0.99f; }
bool endsWith(const std::string& s, const char* suf) {
    std::string t(suf);
    // The length test has to come first: both sizes are unsigned, so the subtraction would wrap
    // round for a string shorter than the suffix.
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}
// Searching backwards from position 0 can match only at the very start, so the rest of the string
// is not scanned.
bool startsWith(const std::string& s, const char* pre) { return s.rfind(pre, 0) == 0; }

// The face of a button without a picture whose Image was left white; see frame().
const Color kButton{0.2f, 0.55f, 0.22f, 1};

// Channel by channel, alpha included, so a white tint gives the first colour back unchanged.
Color times(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }
Color mix(Color a, Color b, float k) {
    return {a.r + (b.r - a.r) * k, a.g + (b.g - a.g) * k, a.b + (b.b - a.b) * k, a.a + (b.a - a.a) * k};
}

// The bar pictures: a plain fill in the bar's own colour, tinted by the Image's colour.
struct BarSprite {
    const char* name;
    // Multiplied by the Image's colour in frame(); the plain "bar" is white here and so shows the
    // Image's colour alone.
    Color own;
};
constexpr BarSprite kBarSprites[] = {
    {"bar_water", {0.3f, 0.6f, 1, 1}},
    {"bar_banana", {1, 0.8f, 0.2f, 1}},
    {"bar_heart", {0.9f, 0.2f, 0.2f, 1}},
    {"bar", {1, 1, 1, 1}},
};
// Compares whole names, so the order of the table does not matter and "bar" does not catch
// "bar_water". The result points into the constant table and stays valid; null means the sprite is
// not a bar picture.
const BarSprite* barSprite(const std::string& sprite) {
    for (const BarSprite& b : kBarSprites)
        if (sprite == b.name) return &b;
    return nullptr;
}

// The warning colour a flashing bar pulses towards.
const Color kWarning{1, 0.12f, 0.08f, 1};

// A UI graphic's Animator without a controller of its own stands for the interface's attention
// animation (a vitals warning, a button that wants a press): while it is switched on the graphic
// pulses. Returns 0..1 (about 2.5 times a second), or -1 when the graphic is still.
float attentionPulse(GameObject& o, float time) {
    auto* a = o.getComponent<Animator>();
    // The -1 lies outside the range of the wave below, so callers can test for pulse >= 0 and
    // still treat 0 as a pulsing graphic at its low point.
    if (!a || !a->enabled() || a->controller) return -1;
    return 0.5f + 0.5f * std::sin(time * 2 * 3.14159265f * 2.5f);
}

// Two discs over a triangle that points down. The discs reach 0.25 + 0.28 = 0.53 of s to each
// side, which meets the triangle's corners at 0.52 without a visible step.
void heart(ImDrawList* dl, ImVec2 c, float s, ImU32 color) {
    dl->AddCircleFilled({c.x - s * 0.25f, c.y - s * 0.1f}, s * 0.28f, color, 20);
    dl->AddCircleFilled({c.x + s * 0.25f, c.y - s * 0.1f}, s * 0.28f, color, 20);
    dl->AddTriangleFilled({c.x - s * 0.52f, c.y - s * 0.02f}, {c.x + s * 0.52f, c.y - s * 0.02f},
                          {c.x, c.y + s * 0.48f}, color);
}

// Screen y grows downwards, so the tip at c.y - 0.45 * s is the top of the drop and the disc its
// round bottom.
void drop(ImDrawList* dl, ImVec2 c, float s, ImU32 color) {
    dl->AddCircleFilled({c.x, c.y + s * 0.14f}, s * 0.3f, color, 20);
    dl->AddTriangleFilled({c.x - s * 0.28f, c.y + s * 0.05f}, {c.x + s * 0.28f, c.y + s * 0.05f},
                          {c.x, c.y - s * 0.45f}, color);
}

// Lays 14 overlapping discs along an arc. The radius swells from 0.05 of s at the ends to about
// 0.14 in the middle, which gives the pointed tips.
void banana(ImDrawList* dl, ImVec2 c, float s, ImU32 color) {
    const int n = 14;
    for (int i = 0; i < n; ++i) {
        float t = static_cast<float>(i) / (n - 1);
        float a = 3.6f + t * 1.9f;
        float r = s * 0.38f;
        // From 3.6 to 5.5 radians the sine is negative, and subtracting it puts the discs below
        // the arc's centre, so the fruit hangs like a smile.
        ImVec2 p{c.x + std::cos(a) * r + s * 0.1f, c.y - std::sin(a) * r - s * 0.12f};
        dl->AddCircleFilled(p, s * (0.05f + 0.09f * std::sin(t * 3.14159f)), color, 10);
    }
}

// The buttons that lead back out of a panel, in the order they are looked for; on a screen without
// a panel the way out of the screen comes last.
constexpr const char* kBackButtons[] = {"CloseBtn",    "BackBtn",    "NoBtn",     "LaterBtn", "Later",
                                        "NoThanksBtn", "DeclineBtn", "ResumeBtn", "ExitBtn"};
// backButton() tries the indexes 0 to 7, so this count relies on ExitBtn being the last of the
// nine entries. A new name goes in before it and raises this number by one.
constexpr std::size_t kPanelBackButtons = 8;  // ExitBtn only where no panel is open

// An active, interactable button of that name; a Back beside a Next steps through choices (the
// quality dialog's arrows) and is no way out.
bool isWayOut(const GameObject& o, std::string_view name) {
    auto* b = o.getComponent<Button>();
    if (!b || !b->interactable || !o.activeInHierarchy() || o.name != name) return false;
    // The test covers whichever name was asked for, not just BackBtn: an active NextBtn under the
    // same parent rules the button out.
    if (const GameObject* p = o.parent())
        for (const GameObject* c : p->children())
            if (c->name == "NextBtn" && c->activeInHierarchy()) return false;
    return true;
}

// A control the keyboard and pad can focus: an active, interactable button, slider or toggle that
// is not one of the gorilla's on-screen controls.
bool focusable(GameObject& o) {
    if (o.getComponent<TouchControl>() || o.getComponent<MobileJoystick>()) return false;
    // The first enabled component settles the matter: an enabled button that is not interactable
    // ends here with false, even if the object also carries a slider or toggle.
    if (auto* b = o.getComponent<Button>(); b && b->enabled()) return b->interactable;
    if (auto* sl = o.getComponent<Slider>(); sl && sl->enabled()) return sl->interactable;
    auto* t = o.getComponent<Toggle>();
    return t && t->enabled();
}

}  // namespace

// Rebuilds the navigator's candidates from the nodes in [from, to), which frame() narrows to the
// topmost panel when one is open. It also sets res.menuFocus and remembers the panel that back()
// will act on.
void UiPainter::gatherFocus(const UiLayout& layout, std::size_t from, std::size_t to, UiFrameResult& res) {
    std::vector<FocusNavigator::Candidate> cands;
    bool stick = false;
    // Walks all nodes and not just the given range, because a stick outside an open panel has to
    // be noticed too.
    for (std::size_t i = 0; i < layout.nodes.size(); ++i) {
        const UiNode& n = layout.nodes[i];
        if (auto* j = n.object->getComponent<MobileJoystick>(); j && j->enabled()) stick = true;
        // A graphic less than a pixel wide or high cannot be seen, so the focus must not land on
        // it.
        if (i < from || i >= to || n.rect.width() < 1 || n.rect.height() < 1) continue;
        // Controls meant to be held are left out, since pressFocused() gives one press and cannot
        // hold. The isHoldControl callback is optional.
        if (!focusable(*n.object) || (isHoldControl && isHoldControl(*n.object))) continue;
        cands.push_back({n.object->handle(), {n.rect.x0, n.rect.y0, n.rect.x1, n.rect.y1}});
    }
    // A popup's focus starts on its way back out: one with a few buttons (a question, the pause
    // panel), not a chooser such as the level selection.
    int buttons = 0;
    // Only buttons count towards the limit of three; sliders and toggles do not, so a settings
    // panel with many sliders and one way out still starts on that way out.
    for (const FocusNavigator::Candidate& c : cands)
        if (GameObject* o = detail::resolveObject(c.object); o && o->getComponent<Button>()) ++buttons;
    // If the way out is not among the candidates, for instance because its rectangle is too small,
    // no candidate becomes preferred.
    if (layout.top() && buttons <= 3)
        if (GameObject* way = backButton(*layout.top()->panel))
            for (FocusNavigator::Candidate& c : cands) c.preferred = c.object == way->handle();
    focus.setCandidates(std::move(cands));
    // True while a panel is open or when no enabled stick is in the layout. With a stick and no
    // panel it is false, and frame() then draws no focus ring.
    res.menuFocus = layout.top() != nullptr || !stick;
    // Kept as a handle because back() runs later, when the panel may be gone. An empty handle
    // sends back() to the screen's own candidates.
    backPanel_ = layout.top() ? layout.top()->panel->handle() : Handle{};
}

// Moves the focus, except that Left and Right on a focused slider change its value instead; Up and
// Down still leave the slider.
void UiPainter::navigate(FocusMove m) {
    // Has to be read before the ring is switched on: a first arrow key only reveals where the
    // focus is, and the next one moves it. Next and Previous move at once.
    const bool wasShown = focus.visible();
    focus.setVisible(true);
    GameObject* o = detail::resolveObject(focus.focused());
    if (auto* sl = o ? o->getComponent<Slider>() : nullptr;
        sl && (m == FocusMove::Left || m == FocusMove::Right)) {
        // A tenth of the range per press. Whole-number sliders round that and take at least 1, so
        // a range of 0 to 3 steps by 1 and not by 0, while 0 to 25 gives 2.5 and steps by 3.
        float step = (sl->maxValue - sl->minValue) / 10;
        if (sl->wholeNumbers) step = std::max(1.f, std::round(step));
        sl->setValue(sl->value() + (m == FocusMove::Left ? -step : step));
        return;
    }
    if (wasShown || m == FocusMove::Next || m == FocusMove::Previous) focus.move(m);
}

// Returns whether something took the press: a button reports the result of its own press(), a
// toggle flips and counts as pressed, and anything else, a slider included, gives false.
bool UiPainter::pressFocused() {
    focus.setVisible(true);
    GameObject* o = detail::resolveObject(focus.focused());
    // The focus dates from an earlier frame, so the object may have been destroyed or switched off
    // since.
    if (!o || !o->activeInHierarchy()) return false;
    if (auto* b = o->getComponent<Button>()) return b->press();
    if (auto* t = o->getComponent<Toggle>()) {
        t->setIsOn(!t->isOn());
        return true;
    }
    return false;
}

// Finds the panel's way out, or null. The names form the outer loop, so their order in
// kBackButtons beats the position in the tree: a CloseBtn deep inside wins over a BackBtn near the
// top.
GameObject* UiPainter::backButton(GameObject& panel) {
    for (std::size_t k = 0; k < kPanelBackButtons; ++k) {
        GameObject* found = nullptr;
        // A lambda cannot name itself, so it receives itself as the first argument. An inactive
        // object ends its whole branch, and once something is found the remaining calls return at
        // once.
        auto walk = [&](auto& self, GameObject& o) -> void {
            if (found || !o.activeInHierarchy()) return;
            if (isWayOut(o, kBackButtons[k])) found = &o;
            for (GameObject* c : o.children()) self(self, *c);
        };
        walk(walk, panel);
        if (found) return found;
    }
    return nullptr;
}

bool UiPainter::back() {
    // While the remembered panel exists, only its own way out counts. A panel without one gives
    // false, and the buttons of the screen behind it are not tried.
    if (GameObject* panel = detail::resolveObject(backPanel_)) {
        GameObject* way = backButton(*panel);
        return way && way->getComponent<Button>()->press();
    }
    // Without a panel all nine names are tried, ExitBtn last, but only among the focus candidates.
    // A button whose press() returns false does not end the search.
    for (const char* want : kBackButtons)
        for (const FocusNavigator::Candidate& c : focus.candidates())
            if (GameObject* o = detail::resolveObject(c.object); o && isWayOut(*o, want))
                if (o->getComponent<Button>()->press()) return true;
    return false;
}

void UiPainter::drawFocusRing(ImDrawList* dl, const UiLayout& layout, float time) const {
    GameObject* o = detail::resolveObject(focus.focused());
    // The focused object may be missing from this frame's layout, and then no ring is drawn.
    if (const UiNode* n = o ? findNode(layout, o) : nullptr) drawFocusRingAt(dl, n->rect, n->scale, time);
}

void UiPainter::drawFocusRingAt(ImDrawList* dl, const UiRect& r, float scale, float time) {
    // At least 3 pixels, so that the ring stays visible in small windows.
    const float g = std::max(3.f, 6 * scale);
    // Swings between 0.5 and 1, so the ring dims but does not vanish.
    const float pulse = 0.75f + 0.25f * std::sin(time * 6);
    const ImU32 ring = col({1, 0.88f, 0.25f, pulse});
    const ImU32 halo = col({0, 0, 0, 0.45f * pulse});
    // The same 2 pixel test as in drawButtonFace(), so a control drawn round gets a round ring.
    if (std::fabs(r.width() - r.height()) < 2) {
        const ImVec2 c{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
        // The halo goes first and is wider: centred at 1.6 g with a thickness of 1.4 g it spans
        // 0.9 g to 2.3 g, while the ring covers 0.5 g to 1.5 g. A dark edge is left outside the
        // ring, which sets it off from a bright background.
        dl->AddCircle(c, r.width() / 2 + g * 1.6f, halo, 48, g * 1.4f);
        dl->AddCircle(c, r.width() / 2 + g, ring, 48, g);
    } else {
        const float round = std::min(r.width(), r.height()) * 0.18f + g;
        dl->AddRect({r.x0 - g * 1.6f, r.y0 - g * 1.6f}, {r.x1 + g * 1.6f, r.y1 + g * 1.6f}, halo, round, 0,
                    g * 1.4f);
        dl->AddRect({r.x0 - g, r.y0 - g}, {r.x1 + g, r.y1 + g}, ring, round, 0, g);
    }
}

void UiPainter::drawGlyph(ImDrawList* dl, const ControlGlyph& g, const UiRect& control, float scale) const {
    // At the control's lower right corner, overlapping its edge, readable at any size.
    const float h = std::max(20.f, std::min(control.height() * 0.36f, 44 * scale));
    ImFont* f = font ? font : ImGui::GetFont();
    const float textW = f->CalcTextSizeA(h * 0.62f, FLT_MAX, 0, g.label.c_str()).x;
    // A pad label of one character gets a cap as wide as it is high, which the rounding of h / 2
    // below turns into a circle. Longer labels widen the cap by their own text.
    const float w = g.pad && g.label.size() <= 1 ? h : std::max(h, textW + h * 0.5f);
    const float x1 = control.x1 + h * 0.15f, y1 = control.y1 + h * 0.1f;
    const UiRect cap{x1 - w, y1 - h, x1, y1};
    Color face{0.95f, 0.93f, 0.86f, 1}, ink{0.12f, 0.12f, 0.1f, 1};
    if (g.pad) {
        // The face buttons wear their usual colours; the rest are dark.
        if (g.label == "A")
            face = {0.3f, 0.75f, 0.3f, 1};
        else if (g.label == "B")
            face = {0.85f, 0.25f, 0.2f, 1};
        else if (g.label == "X")
            face = {0.25f, 0.5f, 0.9f, 1};
        else if (g.label == "Y")
            face = {0.95f, 0.78f, 0.15f, 1};
        else
            face = {0.2f, 0.2f, 0.22f, 1};
        ink = {1, 1, 1, 1};
    }
    // The shadow is the same shape a tenth of the height lower, and has to be drawn before the
    // face that covers most of it.
    dl->AddRectFilled({cap.x0, cap.y0 + h * 0.1f}, {cap.x1, cap.y1 + h * 0.1f}, col({0, 0, 0, 0.45f}),
                      h * 0.3f);
    dl->AddRectFilled({cap.x0, cap.y0}, {cap.x1, cap.y1}, col(face), g.pad ? h * 0.5f : h * 0.22f);
    dl->AddRect({cap.x0, cap.y0}, {cap.x1, cap.y1}, col(darker(face, 0.45f)), g.pad ? h * 0.5f : h * 0.22f, 0,
                std::max(1.f, h * 0.06f));
    // A cap widened for its text leaves at least textW + 0.3 h between these margins, so the label
    // measured above fits across without being shrunk.
    drawText(dl, g.label, {cap.x0 + h * 0.1f, cap.y0, cap.x1 - h * 0.1f, cap.y1}, h * 0.62f, ink, false);
}

// Draws from back to front: shadow, face, rim. The colour arrives with its hover, pressed or
// disabled shade already mixed in by frame().
void UiPainter::drawButtonFace(ImDrawList* dl, const UiRect& r, Color base, float sc) {
    const float round = std::min(r.width(), r.height()) * 0.18f;
    if (std::fabs(r.width() - r.height()) < 2) {  // square controls are round
        ImVec2 cc{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
        dl->AddCircleFilled({cc.x, cc.y + r.height() * 0.04f}, r.width() / 2, col({0, 0, 0, 0.3f * base.a}),
                            40);
        dl->AddCircleFilled(cc, r.width() / 2, col(base, 0.8f), 40);
        dl->AddCircle(cc, r.width() / 2 - 1, col(lighter(base, 0.4f)), 40, std::max(1.f, 3 * sc));
        return;
    }
    dl->AddRectFilled({r.x0, r.y0 + r.height() * 0.06f}, {r.x1, r.y1 + r.height() * 0.06f},
                      col({0, 0, 0, 0.35f}), round);
    // A rounded face, a brighter upper half and a light rim.
    dl->AddRectFilled({r.x0, r.y0}, {r.x1, r.y1}, col(darker(base, 0.08f)), round * 0.5f);
    // Painted over the upper half of the full face. Only the top corners are rounded, so the two
    // shades meet in a straight line across the middle.
    dl->AddRectFilled({r.x0, r.y0}, {r.x1, r.y0 + r.height() * 0.5f}, col(lighter(base, 0.12f)), round * 0.5f,
                      ImDrawFlags_RoundCornersTop);
    dl->AddRect({r.x0, r.y0}, {r.x1, r.y1}, col(lighter(base, 0.35f)), round * 0.5f, 0,
                std::max(1.f, 3 * sc));
}

// t is expected within 0..1 and is not clamped here. Fill and knob both end at r.x0 + width * t,
// the inverse of how frame() turns the mouse position into a value, so a dragged knob stays under
// the pointer.
void UiPainter::drawSliderBar(ImDrawList* dl, const UiRect& r, float t, bool over, float sc) {
    const float cy = (r.y0 + r.y1) / 2, h = std::max(4.f, r.height() * 0.3f);
    dl->AddRectFilled({r.x0, cy - h / 2}, {r.x1, cy + h / 2}, col({0, 0, 0, 0.5f}), h / 2);
    dl->AddRectFilled({r.x0, cy - h / 2}, {r.x0 + r.width() * t, cy + h / 2}, col({0.4f, 0.8f, 0.3f, 1}),
                      h / 2);
    // Half the height is the radius, so the knob fills the control's height and at either end of
    // the range sticks out by half its width.
    const float knob = r.height() * 0.5f;
    dl->AddCircleFilled({r.x0 + r.width() * t, cy}, knob * (over ? 1.1f : 1.f), col({1, 1, 1, 1}), 24);
    dl->AddCircle({r.x0 + r.width() * t, cy}, knob, col({0.2f, 0.5f, 0.2f, 1}), 24, 2 * sc);
}

void UiPainter::drawToggleBox(ImDrawList* dl, const UiRect& r, bool on, float sc) {
    const float s = std::min(r.width(), r.height());
    // The box is a square at the left end, centred in height; the rest of a wide toggle stays
    // free.
    const UiRect box{r.x0, (r.y0 + r.y1) / 2 - s / 2, r.x0 + s, (r.y0 + r.y1) / 2 + s / 2};
    dl->AddRectFilled({box.x0, box.y0}, {box.x1, box.y1}, col({0, 0, 0, 0.5f}), s * 0.2f);
    dl->AddRect({box.x0, box.y0}, {box.x1, box.y1}, col({1, 1, 1, 0.9f}), s * 0.2f, 0, 2 * sc);
    if (on) {
        // The tick's corners as fractions of the box: a short stroke down from a to b, then a long
        // one up to c.
        ImVec2 a{box.x0 + s * 0.22f, box.y0 + s * 0.52f}, b{box.x0 + s * 0.42f, box.y0 + s * 0.72f},
            c{box.x0 + s * 0.8f, box.y0 + s * 0.28f};
        dl->AddLine(a, b, col({0.5f, 1, 0.4f, 1}), s * 0.12f);
        dl->AddLine(b, c, col({0.5f, 1, 0.4f, 1}), s * 0.12f);
    }
}

void UiPainter::drawPanelBack(ImDrawList* dl, const UiRect& r, Color c, float sc, bool rim) {
    // Scaled 24 pixels, or 18 percent of the shorter side if that is less: at scale 1 a panel 100
    // high gets 18, one 300 high gets 24. This keeps thin strips from turning into pills.
    const float rad = std::min(24 * sc, std::min(r.width(), r.height()) * 0.18f);
    dl->AddRectFilled({r.x0, r.y0}, {r.x1, r.y1}, col(c), rad);
    if (rim)
        dl->AddRect({r.x0, r.y0}, {r.x1, r.y1}, col({0.6f, 0.8f, 0.45f, 0.7f * c.a}), rad, 0,
                    std::max(1.f, 3 * sc));
}

// Picks the picture by its exact name, apart from the skin_ prefix. Shapes are sized by the
// shorter side and centred, so most keep their proportions in a rectangle that is not square. Many
// pictures have fixed colours and take only the tint's alpha.
void UiPainter::drawSprite(ImDrawList* dl, const std::string& sprite, const UiRect& r, Color tint,
                           float time) {
    ImVec2 c{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
    float s = std::min(r.width(), r.height());
    const float a = tint.a;
    // The alpha comes from the tint alone; the one given with the base colour is ignored.
    auto tinted = [&](Color base) { return col({base.r * tint.r, base.g * tint.g, base.b * tint.b, a}); };
    if (sprite == "icon_heart") {
        heart(dl, c, s, tinted({0.92f, 0.2f, 0.25f, 1}));
    } else if (sprite == "icon_water") {
        drop(dl, c, s, tinted({0.3f, 0.65f, 1, 1}));
    } else if (sprite == "icon_banana") {
        banana(dl, c, s, tinted({1, 0.85f, 0.2f, 1}));
    } else if (sprite == "joystick_back") {
        dl->AddCircleFilled(c, s * 0.5f, col({0, 0, 0, 0.25f * a}), 48);
        dl->AddCircle(c, s * 0.5f, col({1, 1, 1, 0.5f * a}), 48, s * 0.02f);
    } else if (sprite == "joystick_handle") {
        dl->AddCircleFilled(c, s * 0.5f, col({1, 1, 1, 0.6f * a}), 32);
    } else if (sprite == "pause") {
        dl->AddCircleFilled(c, s * 0.48f, col({0, 0, 0, 0.45f * a}), 32);
        dl->AddRectFilled({c.x - s * 0.18f, c.y - s * 0.2f}, {c.x - s * 0.05f, c.y + s * 0.2f},
                          col({1, 1, 1, a}), s * 0.03f);
        dl->AddRectFilled({c.x + s * 0.05f, c.y - s * 0.2f}, {c.x + s * 0.18f, c.y + s * 0.2f},
                          col({1, 1, 1, a}), s * 0.03f);
    } else if (sprite == "howl") {
        dl->AddCircleFilled(c, s * 0.48f, col({0.45f, 0.2f, 0.1f, 0.85f * a}), 32);
        // Three arcs of radius 0.16, 0.26 and 0.36 of s that open to the right like sound waves.
        // PathStroke() also clears the path, so it has to follow each arc; otherwise the arcs
        // would be joined into one line.
        for (int i = 0; i < 3; ++i)
            dl->PathArcTo(c, s * (0.16f + 0.1f * i), -0.9f, 0.9f, 12),
                dl->PathStroke(col({1, 0.9f, 0.6f, a}), 0, s * 0.04f);
    } else if (sprite == "task_hint") {
        float pulse = 1 + 0.05f * std::sin(time * 5);
        dl->AddCircleFilled(c, s * 0.45f * pulse, col({1, 0.8f, 0.2f, 0.95f * a}), 32);
        dl->AddCircleFilled({c.x, c.y - s * 0.06f}, s * 0.16f, col({1, 1, 0.85f, a}), 20);
        dl->AddRectFilled({c.x - s * 0.08f, c.y + s * 0.08f}, {c.x + s * 0.08f, c.y + s * 0.22f},
                          col({0.4f, 0.3f, 0.1f, a}), 2);
    } else if (sprite == "ad_badge") {
        // A video advertisement's badge: an orange tile with a film strip and a white play mark.
        dl->AddCircleFilled(c, s * 0.48f, col({0.95f, 0.4f, 0.08f, a}), 40);
        dl->AddCircle(c, s * 0.48f, col({1, 0.8f, 0.3f, a}), 40, std::max(1.f, s * 0.04f));
        const ImVec2 f0{c.x - s * 0.27f, c.y - s * 0.19f}, f1{c.x + s * 0.27f, c.y + s * 0.19f};
        dl->AddRectFilled(f0, f1, col({0.15f, 0.08f, 0.05f, a}), s * 0.04f);
        // Five holes along the top and bottom edge of the strip, starting at 0.05, 0.16, 0.27,
        // 0.38 and 0.49 of s from its left end.
        for (int i = 0; i < 5; ++i) {
            const float x = f0.x + s * (0.05f + 0.11f * static_cast<float>(i));
            dl->AddRectFilled({x, f0.y + s * 0.03f}, {x + s * 0.05f, f0.y + s * 0.07f},
                              col({1, 1, 1, 0.8f * a}));
            dl->AddRectFilled({x, f1.y - s * 0.07f}, {x + s * 0.05f, f1.y - s * 0.03f},
                              col({1, 1, 1, 0.8f * a}));
        }
        dl->AddTriangleFilled({c.x - s * 0.07f, c.y - s * 0.09f}, {c.x - s * 0.07f, c.y + s * 0.09f},
                              {c.x + s * 0.1f, c.y}, col({1, 1, 1, a}));
    } else if (startsWith(sprite, "skin_") || sprite == "gorilla") {
        // A gorilla head and shoulders in the skin's colour.
        Color fur = tint;
        // The shoulders reach 0.3 + 0.36 = 0.66 of s below the centre, past the edge of a square
        // tile, so they are clipped to it. The pop below has to stay paired with this push, or
        // later graphics would be clipped as well.
        dl->PushClipRect({r.x0, r.y0}, {r.x1, r.y1}, true);
        dl->AddRectFilled({r.x0, r.y0}, {r.x1, r.y1}, col({0.15f, 0.3f, 0.15f, 0.9f * a}), s * 0.08f);
        // Back to front: shoulders, head, face, then the eyes, each covering part of what came
        // before.
        dl->AddCircleFilled({c.x, c.y + s * 0.3f}, s * 0.36f, col(darker(fur, 0.1f)), 40);
        dl->AddCircleFilled({c.x, c.y - s * 0.06f}, s * 0.24f, col(fur), 40);
        dl->AddCircleFilled({c.x, c.y + s * 0.0f}, s * 0.14f, col({0.2f, 0.17f, 0.16f, a}), 30);
        dl->AddCircleFilled({c.x - s * 0.07f, c.y - s * 0.1f}, s * 0.025f, col({1, 1, 1, a}), 10);
        dl->AddCircleFilled({c.x + s * 0.07f, c.y - s * 0.1f}, s * 0.025f, col({1, 1, 1, a}), 10);
        dl->PopClipRect();
    } else if (sprite == "tutorial_hand") {
        // A pointing hand: palm, fingertip up, pulsing.
        float k = 1 + 0.08f * std::sin(time * 6);
        ImU32 skin = tinted({1, 0.86f, 0.7f, 1}), edge = col({0.3f, 0.2f, 0.1f, a});
        // The finger points straight up. frame() counts on that when it works out the angle that
        // turns the hand towards its control.
        dl->AddRectFilled({c.x - s * 0.08f * k, c.y - s * 0.42f * k}, {c.x + s * 0.08f * k, c.y}, skin,
                          s * 0.08f);
        dl->AddCircleFilled({c.x, c.y + s * 0.12f * k}, s * 0.24f * k, skin, 24);
        dl->AddCircle({c.x, c.y + s * 0.12f * k}, s * 0.24f * k, edge, 24, std::max(1.f, s * 0.03f));
    } else if (sprite == "tutorial_intro") {
        dl->AddRectFilled({r.x0, r.y0}, {r.x1, r.y1}, col({0.08f, 0.2f, 0.1f, 0.85f * a}), s * 0.2f);
        dl->AddRect({r.x0, r.y0}, {r.x1, r.y1}, col({0.55f, 0.8f, 0.35f, a}), s * 0.2f, 0,
                    std::max(1.f, s * 0.04f));
        // Six segments make these discs hexagons, one near each end of the plate.
        for (float fx : {0.06f, 0.94f})
            dl->AddCircleFilled({r.x0 + r.width() * fx, c.y}, s * 0.22f, col({0.3f, 0.6f, 0.2f, a}), 6);
    } else if (sprite == "lock") {
        dl->AddRectFilled({c.x - s * 0.25f, c.y - s * 0.05f}, {c.x + s * 0.25f, c.y + s * 0.35f},
                          col({0.9f, 0.75f, 0.2f, a}), s * 0.05f);
        // With y growing downwards, the angles from pi to two pi run over the top, which makes the
        // shackle of the lock.
        dl->PathArcTo({c.x, c.y - s * 0.05f}, s * 0.17f, 3.14159f, 6.2832f, 16);
        dl->PathStroke(col({0.9f, 0.75f, 0.2f, a}), 0, s * 0.07f);
    } else if (sprite == "coin" || sprite == "icon_coin") {
        dl->AddCircleFilled(c, s * 0.45f, col({1, 0.8f, 0.15f, a}), 32);
        dl->AddCircle(c, s * 0.33f, col({0.8f, 0.55f, 0.05f, a}), 32, s * 0.05f);
    } else {
        // Unknown picture: a tinted rounded tile.
        dl->AddRectFilled({r.x0, r.y0}, {r.x1, r.y1}, col(tint, 0.85f), s * 0.15f);
        dl->AddRect({r.x0, r.y0}, {r.x1, r.y1}, col(lighter(tint, 0.4f)), s * 0.15f, 0,
                    std::max(1.f, s * 0.03f));
    }
}

// Centres the text in r both ways, starting from sizePx as the wanted size; fitText() supplies the
// lines and the size that are really drawn.
void UiPainter::drawText(ImDrawList* dl, const std::string& text, const UiRect& r, float sizePx, Color color,
                         bool shadow) const {
    if (text.empty() || sizePx < 1) return;
    ImFont* f = font ? font : ImGui::GetFont();
    // The measuring function uses the same font as the drawing below, with no wrapping of its own,
    // so the lines come out as wide as they were judged to be.
    const TextFit fit =
        fitText(text, r.width(), r.height(), sizePx, [f](float size, const std::string& line) {
            return f->CalcTextSizeA(size, FLT_MAX, 0, line.c_str()).x;
        });
    const std::vector<std::string>& lines = fit.lines;
    const float size = fit.size;
    // Lines stand 1.1 times the size apart: two lines at size 20 make a block of 44, whose top
    // lies 22 above the middle of r.
    float total = static_cast<float>(lines.size()) * size * 1.1f;
    float y = (r.y0 + r.y1) / 2 - total / 2;
    for (const std::string& line : lines) {
        ImVec2 sz = f->CalcTextSizeA(size, FLT_MAX, 0, line.c_str());
        float x = (r.x0 + r.x1) / 2 - sz.x / 2;
        // The shadow is drawn under the text and fades with it, so half-transparent text does not
        // keep a full shadow.
        if (shadow)
            dl->AddText(f, size, {x + size * 0.06f, y + size * 0.07f}, col({0, 0, 0, 0.55f * color.a}),
                        line.c_str());
        dl->AddText(f, size, {x, y}, col(color), line.c_str());
        y += size * 1.1f;
    }
}

// Gives the place where a node is drawn: its own rectangle, unless its direct parent carries an
// enabled stick; then it is shifted by the stick's current axis. The layout itself is not changed.
UiRect UiPainter::knobPlace(const UiLayout& layout, const UiNode& n) {
    GameObject* stick = n.object->parent();
    auto* joy = stick ? stick->getComponent<MobileJoystick>() : nullptr;
    if (!joy || !joy->enabled()) return n.rect;
    const UiNode* base = findNode(layout, stick);
    if (!base) return n.rect;
    // The knob travels to the rim of the stick's ring: x right, y forward (up the screen).
    const Vec3 a = joy->axis();
    // The travel that brings the knob's edge to the ring's edge: a ring 200 wide and a knob of 80
    // leave 60. A knob larger than its ring stays where it is.
    const float reach = std::max(0.f, (base->rect.width() - n.rect.width()) / 2);
    // An axis longer than 1 is scaled back onto the circle: (1, 1) has length 1.41, so with a
    // reach of 60 the knob moves about 42 each way and not 60. Shorter axes move it in proportion.
    const float len = std::sqrt(a.x * a.x + a.y * a.y), k = len > 1 ? reach / len : reach;
    const float dx = a.x * k, dy = -a.y * k;
    return {n.rect.x0 + dx, n.rect.y0 + dy, n.rect.x1 + dx, n.rect.y1 + dy};
}

// Works out where a tutorial hand belongs in this window and which point it should aim at. On
// false neither output is set, and frame() draws the hand unturned at its own rectangle.
bool UiPainter::pointHand(const UiLayout& layout, const UiLayout& reference, const UiNode& hand,
                          UiRect& place, ImVec2& target) {
    // The control the hand was authored beside: the nearest one in the reference layout (a
    // 1920x1080 window), not larger than half of it, within kReach of the hand.
    constexpr float kReach = 400;
    const UiNode* refHand = findNode(reference, hand.object);
    if (!refHand) return false;
    const float hx = (refHand->rect.x0 + refHand->rect.x1) / 2,
                hy = (refHand->rect.y0 + refHand->rect.y1) / 2;
    const UiNode* best = nullptr;
    // Distances are compared squared, which saves the root. Starting from the reach makes it the
    // limit: a control must lie closer than 400 to be taken.
    float bestD = kReach * kReach;
    for (const UiNode& n : reference.nodes) {
        GameObject* o = n.object;
        if (!o->getComponent<Button>() && !o->getComponent<TouchControl>() &&
            !o->getComponent<MobileJoystick>())
            continue;
        if (n.rect.width() > reference.safe.width() / 2 || n.rect.height() > reference.safe.height() / 2)
            continue;
        const float dx = (n.rect.x0 + n.rect.x1) / 2 - hx, dy = (n.rect.y0 + n.rect.y1) / 2 - hy;
        if (dx * dx + dy * dy < bestD) bestD = dx * dx + dy * dy, best = &n;
    }
    const UiNode* now = best ? findNode(layout, best->object) : nullptr;
    // The control found in the reference also has to be laid out in this window.
    if (!now) return false;
    // Here: the same offset from the control, at this layout's scale, kept on screen.
    const float k = hand.scale / std::max(1e-3f, refHand->scale);
    const float cx = (now->rect.x0 + now->rect.x1) / 2, cy = (now->rect.y0 + now->rect.y1) / 2;
    const float bx = (best->rect.x0 + best->rect.x1) / 2, by = (best->rect.y0 + best->rect.y1) / 2;
    const float hw = hand.rect.width() / 2, hh = hand.rect.height() / 2;
    // std::clamp needs its lower bound not above the upper one. The inner max ensures that when
    // the hand is wider than the safe area, and the hand then sits against the left edge.
    const float x = std::clamp(cx + (hx - bx) * k, layout.safe.x0 + hw,
                               std::max(layout.safe.x0 + hw, layout.safe.x1 - hw));
    const float y = std::clamp(cy + (hy - by) * k, layout.safe.y0 + hh,
                               std::max(layout.safe.y0 + hh, layout.safe.y1 - hh));
    place = {x - hw, y - hh, x + hw, y + hh};
    // The centre of the control itself, not of the moved hand, so the angle stays right after the
    // hand was pushed back on screen.
    target = {cx, cy};
    return true;
}

// Turns what was drawn since fromVertex by editing the vertices in place, so the caller has to
// note the buffer's size before drawing. With y growing downwards a positive angle turns
// clockwise: a quarter turn takes a point above the centre to its right.
void UiPainter::rotateSince(ImDrawList* dl, int fromVertex, ImVec2 centre, float radians) {
    const float c = std::cos(radians), s = std::sin(radians);
    for (int v = fromVertex; v < dl->VtxBuffer.Size; ++v) {
        ImVec2& p = dl->VtxBuffer[v].pos;
        const float x = p.x - centre.x, y = p.y - centre.y;
        p = {centre.x + x * c - y * s, centre.y + x * s + y * c};
    }
}

UiRect UiPainter::safeAreaOr(float screenW, float screenH) const {
    // A safe area without width or height counts as not set, and the whole screen is used.
    if (safeArea.width() > 0 && safeArea.height() > 0) return safeArea;
    return {0, 0, screenW, screenH};
}

// Fades, and for Slide also shifts, the vertices drawn since fromVertex. appear has to lie within
// 0..1, since a larger value could push the alpha out of its byte.
void UiPainter::applyTransition(ImDrawList* dl, int fromVertex, PanelTransition t, float appear,
                                float scale) {
    if (t == PanelTransition::None) return;
    // Starts 80 scaled pixels too low and shrinks to nothing: at appear = 0.75 the panel still
    // sits 20 below its place.
    const float rise = t == PanelTransition::Slide ? (1 - appear) * 80 * scale : 0;
    for (int v = fromVertex; v < dl->VtxBuffer.Size; ++v) {
        ImDrawVert& vert = dl->VtxBuffer[v];
        const auto a = static_cast<float>((vert.col >> IM_COL32_A_SHIFT) & 0xFF) * appear;
        // Only the alpha byte is replaced, rounded to the nearest step: an alpha of 200 at appear
        // = 0.5 becomes 100.
        vert.col = (vert.col & ~IM_COL32_A_MASK) | (static_cast<ImU32>(a + 0.5f) << IM_COL32_A_SHIFT);
        vert.pos.y += rise;
    }
}

// Tells whether one opaque graphic hides the whole safe area. It makes its own layout, so it does
// not need frame() to have run, but its tests have to follow the way frame() draws a plain Image.
bool UiPainter::coversScreen(Engine& e, float screenW, float screenH) const {
    if (screenW <= 0 || screenH <= 0) return false;
    const UiRect safe = safeAreaOr(screenW, screenH);
    UiLayout layout = layoutUi(e, safe, uiScale);
    for (const UiNode& n : layout.nodes) {
        // The plain-panel case of frame(): an enabled Image that is no button, sprite or bar, drawn
        // as one filled rectangle without rounding (full size) and fully opaque, also while its
        // panel appears. Outside the safe area there is only the banner (or black).
        GameObject* o = n.object;
        if (n.layer >= 0 && transitions &&
            layout.modals[static_cast<std::size_t>(n.layer)].info->appearance(e.time().unscaledTime) < 1)
            continue;
        auto* img = o->getComponent<Image>();
        if (!img || !img->enabled() || o->getComponent<Button>() || !img->sprite.empty()) continue;
        if (endsWith(o->name, "Bar") || img->fillAmount() < 0.999f) continue;
        // Tests the byte that would be drawn, not the float: an alpha of 0.999 rounds to 255 and
        // counts as opaque.
        if (((col(img->color) >> IM_COL32_A_SHIFT) & 0xFF) != 0xFF) continue;
        const UiRect& r = n.rect;
        // One rectangle has to cover it alone; two halves side by side do not add up.
        if (r.x0 <= safe.x0 && r.y0 <= safe.y0 && r.x1 >= safe.x1 && r.y1 >= safe.y1) return true;
    }
    return false;
}

// The order matters: focus and mouse are dealt with before drawing, so a press or a slider change
// made here already shows in what this frame paints.
UiFrameResult UiPainter::frame(Engine& e, ImDrawList* dl, float screenW, float screenH) {
    UiFrameResult res;
    UiLayout layout = layoutUi(e, safeAreaOr(screenW, screenH), uiScale);
    const double now = e.time().unscaledTime;
    const float time = static_cast<float>(now);
    ImGuiIO& io = ImGui::GetIO();
    // Without interaction the mouse is parked far outside, where no graphic can contain it. The
    // comparisons with -1e5 below recognise that, as well as the position ImGui reports when there
    // is no mouse.
    const ImVec2 mouse = interactive ? io.MousePos : ImVec2(-1e6f, -1e6f);

    // The topmost graphic under the mouse; while a modal panel is open only its own graphics take
    // the mouse, and the rest of the screen takes it too, for nothing.
    const UiModal* top = layout.top();
    const std::size_t from = top ? top->first : 0;
    const std::size_t to = top ? top->last : layout.nodes.size();
    gatherFocus(layout, from, to, res);
    if (interactive && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0) && mouse.x > -1e5f)
        focus.setVisible(false);  // the player points with the mouse
    const UiNode* hit = nullptr;
    // Counts down with an unsigned index: the test comes before the decrement, so to - 1 is
    // visited first and from last, and an empty range ends at once.
    for (std::size_t i = to; i-- > from;) {
        const UiNode& n = layout.nodes[i];
        GameObject* o = n.object;
        auto* img = o->getComponent<Image>();
        // A nearly invisible Image lets the mouse through unless it carries a control, so
        // transparent touch areas still work. Text alone is no target.
        bool target = (img && img->enabled() && img->color.a > 0.01f) || o->getComponent<Button>() ||
                      o->getComponent<Slider>() || o->getComponent<Toggle>();
        if (target && n.rect.contains(mouse.x, mouse.y)) {
            hit = &n;
            break;
        }
    }
    // The control that answers a graphic: its own, or its nearest parent's (a label on a button).
    auto controlOf = [](GameObject* o) -> GameObject* {
        for (GameObject* p = o; p; p = p->parent())
            if (p->getComponent<Button>() || p->getComponent<Slider>() || p->getComponent<Toggle>()) return p;
        return nullptr;
    };
    GameObject* hot = hit ? controlOf(hit->object) : nullptr;
    res.pointerOverUi = hit != nullptr || (top && mouse.x > -1e5f);
    if (top) res.panelCovers = true;

    if (interactive && io.MouseClicked[0]) {
        // The press is only remembered here and carried out on release, so the player can still
        // slide off a button to cancel it. Pressing beside any control clears what was remembered.
        pressedTarget_ = hot ? hot->handle() : Handle{};
        const Slider* sl = hot ? hot->getComponent<Slider>() : nullptr;
        dragSlider_ = sl && sl->interactable ? hot->handle() : Handle{};
    }
    if (!io.MouseDown[0]) dragSlider_ = {};
    // Runs in the frame of the click too, so a click on the bar moves the knob there at once. The
    // drag goes on when the pointer leaves the slider, until the button is up.
    if (GameObject* s = detail::resolveObject(dragSlider_)) {
        auto* sl = s->getComponent<Slider>();
        const UiNode* n = findNode(layout, s);
        if (sl && n && n->rect.width() > 0) {
            // The share of the width left of the mouse: a slider from x = 100, 200 wide, with the
            // mouse at 150 gives 0.25, which in a range of 0 to 10 sets 2.5.
            float t = std::clamp((mouse.x - n->rect.x0) / n->rect.width(), 0.f, 1.f);
            sl->setValue(sl->minValue + t * (sl->maxValue - sl->minValue));
        }
    }
    if (interactive && io.MouseReleased[0]) {
        GameObject* down = detail::resolveObject(pressedTarget_);
        const bool holds = down && isHoldControl && isHoldControl(*down);
        // Counts only if the pointer is still on the control where the press began. A hold control
        // gets no press here, as it is reported through res.held while it is down.
        if (down && down == hot && !holds) {
            if (auto* b = down->getComponent<Button>()) {
                // Only presses the button accepted are counted, and toggles are not among them.
                if (b->press()) res.pressed++;
            } else if (auto* tg = down->getComponent<Toggle>()) {
                tg->setIsOn(!tg->isOn());
            }
        }
        pressedTarget_ = {};
    }
    // Reported as long as the mouse button is down, even after the pointer has slid off the
    // control. The release above cleared the target, so nothing is held in that frame.
    if (interactive && io.MouseDown[0])
        if (GameObject* h = detail::resolveObject(pressedTarget_); h && h->activeInHierarchy())
            if (const UiNode* n = findNode(layout, h)) {
                res.held = h;
                res.heldRect = n->rect;
            }

    // The tutorial's pointing hands point at their controls wherever this window puts them.
    UiLayout reference;
    bool handsUp = false;
    for (const UiNode& n : layout.nodes)
        if (auto* img = n.object->getComponent<Image>();
            img && img->enabled() && img->sprite == "tutorial_hand")
            handsUp = true;
    // A second full layout, so it is made only while a hand is showing.
    if (handsUp) reference = layoutUi(e, UiRect{0, 0, 1920, 1080}, 1);

    const bool debug = std::getenv("CANOPY_UI_DEBUG") != nullptr;
    int vtxStart = 0;  // the first vertex of the modal panel being drawn
    for (std::size_t i = 0; i < layout.nodes.size(); ++i) {
        const UiNode& n = layout.nodes[i];
        const UiModal* modal = n.layer >= 0 ? &layout.modals[static_cast<std::size_t>(n.layer)] : nullptr;
        // Stays at 1 outside panels and with transitions switched off, which also keeps
        // applyTransition() below from running.
        const float appear = modal && transitions ? modal->info->appearance(now) : 1.f;
        if (modal && i == modal->first) {
            // The dimming goes under the topmost panel only: what waits below it stays dimmed once.
            if (modal == top && modal->info->dim > 0)
                dl->AddRectFilled({0, 0}, {screenW, screenH}, col({0, 0, 0, modal->info->dim * appear}));
            // Taken after the dimming was added, so the transition does not touch it: the dimming
            // has its own share of appear already and must not slide with the panel.
            vtxStart = dl->VtxBuffer.Size;
        }
        GameObject* o = n.object;
        const float sc = n.scale;
        if (debug)
            std::fprintf(stderr, "ui %s [%.0f %.0f %.0f %.0f]\n", o->path().c_str(), n.rect.x0, n.rect.y0,
                         n.rect.x1, n.rect.y1);
        // Used for drawing only; the mouse test above went by the unmoved rectangle.
        const UiRect r = knobPlace(layout, n);
        ImVec2 aim;
        auto* img = o->getComponent<Image>();
        auto* btn = o->getComponent<Button>();
        if (img && img->enabled()) {
            Color c = img->color;
            const float area = r.width() * r.height();
            // An Image that is no button counts as a covering panel from 15 percent of the screen
            // on: 75000 square pixels of a 1000 by 500 window.
            if (c.a > 0.3f && area >= screenW * screenH * 0.15f && !btn) res.panelCovers = true;
            if (btn) {
                bool usable = btn->interactable;
                bool over = hot == o;
                // Shown pressed only while the pointer is on the button and the press began there,
                // the same condition under which a release triggers it.
                bool down = over && io.MouseDown[0] && detail::resolveObject(pressedTarget_) == o;
                if (!img->sprite.empty()) {
                    Color t = usable ? c : Color{c.r * 0.5f, c.g * 0.5f, c.b * 0.5f, c.a};
                    UiRect rr = r;
                    if (down) {
                        // A pressed picture shrinks by 4 percent of its width on each side, since
                        // it has no face to darken.
                        float k = r.width() * 0.04f;
                        rr = {r.x0 + k, r.y0 + k, r.x1 - k, r.y1 - k};
                    }
                    drawSprite(dl, img->sprite, rr, over ? lighter(t, 0.15f) : t, time);
                } else {
                    Color base = isWhite(c) ? kButton : c;
                    if (!usable) base = {0.35f, 0.35f, 0.35f, base.a};
                    if (over && usable) base = lighter(base, 0.12f);
                    if (down) base = darker(base, 0.2f);
                    drawButtonFace(dl, r, base, sc);
                }
            } else if (const BarSprite* bs = barSprite(img->sprite);
                       bs || (img->sprite.empty() && c.a > 0.001f &&
                              (endsWith(o->name, "Bar") || img->fillAmount() < 0.999f))) {
                // A bar: its picture's own colour tinted by the Image's colour (white shows the
                // picture as it is), filled from the left; a warning flashes it.
                Color fillColor = bs ? times(bs->own, c) : c;
                const float pulse = attentionPulse(*o, time);
                // The fill's own alpha is passed on as the target's, so the flash changes the
                // colour but not how see-through the bar is. At the peak 85 percent of the way to
                // the warning colour is reached.
                if (pulse >= 0)
                    fillColor =
                        mix(fillColor, {kWarning.r, kWarning.g, kWarning.b, fillColor.a}, pulse * 0.85f);
                const float fill = img->fillAmount();
                float w = r.width() * fill;
                // Less than half a pixel of fill is not drawn, so an empty bar leaves no coloured
                // sliver at its left end.
                if (w > 0.5f) {
                    dl->AddRectFilled({r.x0, r.y0}, {r.x0 + w, r.y1}, col(fillColor), r.height() * 0.3f);
                    dl->AddRectFilled({r.x0 + 2 * sc, r.y0 + 2 * sc},
                                      {r.x0 + std::max(0.f, w - 2 * sc), r.y0 + r.height() * 0.4f},
                                      col(lighter(fillColor, 0.35f), 0.7f), r.height() * 0.2f);
                }
                // Drawn round the full bar and outside the fill's test, so the warning shows even
                // when the bar is empty.
                if (pulse >= 0) {
                    const float g = r.height() * 0.18f;
                    dl->AddRect({r.x0 - g, r.y0 - g}, {r.x1 + g, r.y1 + g},
                                col(kWarning, 0.35f + 0.65f * pulse), r.height() * 0.4f, 0, std::max(2.f, g));
                }
                if (endsWith(o->name, "Bar")) {
                    // The fill as a rounded percentage, 0.456 giving 46, in a box at the bar's
                    // right end. An Image that is here only for being partly filled gets no
                    // number.
                    std::string num = std::to_string(static_cast<int>(std::lround(fill * 100)));
                    UiRect tr{r.x1 - r.height() * 2.4f, r.y0, r.x1 - r.height() * 0.2f, r.y1};
                    drawText(dl, num, tr, r.height() * 0.8f, {1, 1, 1, 1});
                }
            } else if (UiRect place; img->sprite == "tutorial_hand" && handsUp &&
                                     pointHand(layout, reference, n, place, aim)) {
                // The fingertip (drawn pointing up) turned towards the control.
                const int from = dl->VtxBuffer.Size;
                drawSprite(dl, img->sprite, place, c, time);
                const ImVec2 centre{(place.x0 + place.x1) / 2, (place.y0 + place.y1) / 2};
                // With these arguments atan2 measures clockwise from straight up: a control
                // directly to the right gives a quarter turn, one directly above gives none.
                rotateSince(dl, from, centre, std::atan2(aim.x - centre.x, centre.y - aim.y));
            } else if (!img->sprite.empty()) {
                // A skin picture wears its material's colour.
                if (startsWith(img->sprite, "skin_"))
                    if (const Material* m = e.assets().material(img->sprite.substr(5)))
                        c = {m->color.r * c.r, m->color.g * c.g, m->color.b * c.b, c.a};
                // The material's name is what follows the five characters of skin_. If no such
                // material is found, c is still the Image's own colour.
                drawSprite(dl, img->sprite, r, c, time);
            } else if (c.a > 0.001f) {
                // Two percent of slack, so that a backdrop marginally short of the safe area still
                // gets square corners and no rim.
                const bool full =
                    r.width() >= layout.safe.width() * 0.98f && r.height() >= layout.safe.height() * 0.98f;
                if (full)
                    dl->AddRectFilled({r.x0, r.y0}, {r.x1, r.y1}, col(c));
                else
                    drawPanelBack(dl, r, c, sc, r.width() > 200 * sc && c.a > 0.3f);
            }
        }
        if (auto* sl = o->getComponent<Slider>(); sl && sl->enabled()) {
            // Equal limits would divide by zero, so such a slider shows its knob at the left end.
            float t = sl->maxValue > sl->minValue
                          ? (sl->value() - sl->minValue) / (sl->maxValue - sl->minValue)
                          : 0;
            // The knob stays enlarged during a drag even when the pointer has left the slider.
            drawSliderBar(dl, r, t, hot == o || detail::resolveObject(dragSlider_) == o, sc);
        }
        if (auto* tg = o->getComponent<Toggle>(); tg && tg->enabled()) {
            drawToggleBox(dl, r, tg->isOn(), sc);
        }
        if (auto* tx = o->getComponent<Text>(); tx && tx->enabled()) {
            drawText(dl, tx->text, textBox(r, layout.safe), textStartPx(n, *tx), tx->color);
        }
        if (auto* lock = o->getComponent<LockBadge>(); lock && lock->enabled() && lock->locked()) {
            // 34 percent of the shorter side, set into the upper right corner: a tile 100 wide and
            // high gets a lock of 34, about 5 pixels from both edges.
            const float ls = std::min(r.width(), r.height()) * 0.34f;
            drawSprite(dl, "lock",
                       {r.x1 - ls * 1.15f, r.y0 + ls * 0.15f, r.x1 - ls * 0.15f, r.y0 + ls * 1.15f},
                       {1, 1, 1, 1}, time);
        }
        // Key hints belong to the controls of the screen itself; graphics inside a panel get none.
        // glyphFor is optional, and an empty label from it means there is nothing to show.
        if (glyphFor && !modal) {
            std::string control;
            if (auto* tc = o->getComponent<TouchControl>(); tc && tc->enabled())
                control = tc->control;
            else if (auto* j = o->getComponent<MobileJoystick>(); j && j->enabled())
                control = "move";
            else if (o->name == "PauseBtn" && btn)
                control = "pause";
            if (!control.empty())
                if (ControlGlyph g = glyphFor(control); !g.label.empty()) drawGlyph(dl, g, r, sc);
        }
        // Runs after the panel's last node, when all its vertices are in the buffer. Earlier it
        // would miss part of the panel, later it would catch graphics of the next one.
        if (modal && i + 1 == modal->last && appear < 1)
            applyTransition(dl, vtxStart, modal->info->transition, appear, n.scale);
    }
    // Drawn last, so the ring lies on top of everything and a panel's fade or slide does not touch
    // it.
    if (focus.visible() && res.menuFocus) drawFocusRing(dl, layout, time);
    return res;
}

}  // namespace canopy::render
