/*
 * Lays out, draws and works a list of settings in a single pass. draw() takes the caller's items,
 * gives each a rectangle, applies the mouse to it and paints it. It keeps the items and
 * rectangles, and navigate() and activate() use them between frames, so both do nothing until
 * items have been drawn. Changes reach the caller through each item's `set`; the focus, the
 * dragged slider and whether the ring shows are what carry over from one list to the next.
 */
#include "app/window/settings_screen.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace canopy::window {

namespace {

// The screen in reference units (scaled to the window like the game's canvases, shrunk to fit).
constexpr float kWide = 1500, kNarrow = 900, kTitle = 110, kRow = 76, kKeyRow = 64, kHeader = 70,
                kButtons = 110, kHint = 60, kPad = 50;
const Color kPanel{0.07f, 0.17f, 0.09f, 1}, kText{1, 1, 1, 1}, kDimText{0.8f, 0.9f, 0.75f, 1},
    kGreen{0.2f, 0.55f, 0.22f, 1}, kWaiting{0.85f, 0.6f, 0.15f, 1};

render::UiRect rect(float x0, float y0, float x1, float y1) { return {x0, y0, x1, y1}; }

}  // namespace

void SettingsScreen::draw(ImDrawList* dl, const render::UiPainter& painter, float screenW, float screenH,
                          std::vector<SettingsItem> items, const std::string& hint, float time) {
    items_ = std::move(items);
    // Item and rectangle share an index, which focus_ and dragging_ also use. The caller should
    // therefore keep the order of the items steady from frame to frame.
    rects_.assign(items_.size(), {});
    int general = 0, keys = 0;
    for (const SettingsItem& it : items_)
        general += it.kind == SettingsItem::Kind::Slider || it.kind == SettingsItem::Kind::Toggle,
            keys += it.kind == SettingsItem::Kind::Key;
    // Keys in two columns on a wide screen, in one on a tall one.
    const int columns = screenW >= screenH ? 2 : 1;
    const float kW = columns == 2 ? kWide : kNarrow;
    // Rounded up, so that a last, part-filled row has its space: 7 keys in two columns take (7 +
    // 1) / 2 = 4 rows.
    const int keyRows = (keys + columns - 1) / columns;
    // Height in reference units. Five sliders or toggles and 7 keys on a wide screen give 110 +
    // 380 + 70 + 256 + 110 + 60 + 50 = 1036.
    const float kH = kTitle + general * kRow + kHeader + keyRows * kKeyRow + kButtons + kHint + kPad;
    float s = render::canvasScale(screenW, screenH, 1);
    // Only ever shrinks, until the panel fits in 96% of both sides. At a scale of 1, a 1500-unit
    // panel on a screen 1200 wide gets 1152 / 1500 = 0.768.
    s *= std::min({1.f, screenW * 0.96f / (kW * s), screenH * 0.96f / (kH * s)});
    const float x0 = (screenW - kW * s) / 2, y0 = (screenH - kH * s) / 2;

    // Everything behind waits under a dimming.
    dl->AddRectFilled({0, 0}, {screenW, screenH}, IM_COL32(0, 0, 0, 170));
    render::UiPainter::drawPanelBack(dl, rect(x0, y0, x0 + kW * s, y0 + kH * s), kPanel, s);
    painter.drawText(dl, "Settings", rect(x0, y0 + 20 * s, x0 + kW * s, y0 + kTitle * s), 64 * s, kText);

    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 m = io.MousePos;
    // The mouse hides the focus ring as soon as it moves; navigate() and activate() bring it back.
    if (io.MouseDelta.x != 0 || io.MouseDelta.y != 0) focusShown_ = false;
    // Comes before the items are handled, so a slider takes no value from a frame in which the
    // button is already up.
    if (!io.MouseDown[0]) dragging_ = -1;
    float y = y0 + kTitle * s;
    int keyIndex = 0, buttons = 0, buttonIndex = 0;
    // Counted ahead of the layout, because the width and the place of each button depend on how
    // many share the row.
    for (const SettingsItem& it : items_) buttons += it.kind == SettingsItem::Kind::Button;
    // Keys and buttons are placed from here, not from `y`, which only sliders and toggles move on.
    const float keysTop = y0 + (kTitle + general * kRow + kHeader) * s;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        SettingsItem& it = items_[i];
        render::UiRect label, control;
        switch (it.kind) {
            case SettingsItem::Kind::Slider:
            case SettingsItem::Kind::Toggle: {
                label = rect(x0 + 70 * s, y, x0 + kW * 0.42f * s, y + kRow * s);
                const float h = it.kind == SettingsItem::Kind::Toggle ? 52 * s : 40 * s;
                const float cy = y + kRow * s / 2, cx = x0 + kW * 0.45f * s;
                control = it.kind == SettingsItem::Kind::Toggle
                              ? rect(cx, cy - h / 2, cx + h, cy + h / 2)
                              : rect(cx, cy - h / 2, x0 + kW * 0.8f * s, cy + h / 2);
                y += kRow * s;
                break;
            }
            case SettingsItem::Kind::Key: {
                // Keys fill row by row: in two columns, key 3 goes to column 1 of row 1.
                const int col = keyIndex % columns, row = keyIndex / columns;
                ++keyIndex;
                const float cw = (kW - 120) / static_cast<float>(columns);  // a column's width
                const float cx = x0 + (60 + static_cast<float>(col) * cw) * s,
                            ky = keysTop + row * kKeyRow * s;
                label = rect(cx + 20 * s, ky, cx + cw * 0.47f * s, ky + kKeyRow * s);
                control = rect(cx + cw * 0.49f * s, ky + 7 * s, cx + (cw - 20) * s, ky + (kKeyRow - 7) * s);
                break;
            }
            case SettingsItem::Kind::Button: {
                // At most 360 units wide, less when the row is crowded. Two buttons on the
                // 900-unit panel get 740 / 2 - 40 = 330 each, and with the gap of 60 the row is
                // 720 wide, centred.
                const float bw = std::min(360.f, (kW - 160) / static_cast<float>(std::max(1, buttons)) - 40) *
                                 s,
                            gap = 60 * s;
                const float total = buttons * bw + (buttons - 1) * gap;
                const float bx = x0 + (kW * s - total) / 2 + buttonIndex++ * (bw + gap);
                const float by = keysTop + keyRows * kKeyRow * s + 20 * s;
                control = rect(bx, by, bx + bw, by + 80 * s);
                break;
            }
        }
        rects_[i] = {control.x0, control.y0, control.x1, control.y1};
        // A dragged slider stays lit when the pointer leaves its bar, and goes on following it.
        const bool over = control.contains(m.x, m.y) ||
                          (it.kind == SettingsItem::Kind::Slider && dragging_ == static_cast<int>(i));
        if (over && io.MouseClicked[0]) {
            focus_ = static_cast<int>(i);
            if (it.kind == SettingsItem::Kind::Slider)
                dragging_ = static_cast<int>(i);
            else if (it.set)
                it.set(it.kind == SettingsItem::Kind::Toggle ? (it.on ? 0.f : 1.f) : 0.f);
        }
        // Runs in the same pass as the click that began the drag, so pressing anywhere on the bar
        // moves the slider there at once.
        if (dragging_ == static_cast<int>(i) && control.width() > 0 && it.set) {
            const float t = std::clamp((m.x - control.x0) / control.width(), 0.f, 1.f);
            float v = it.minValue + t * (it.maxValue - it.minValue);
            // Snaps to a multiple of the step, counted from zero: with a step of 0.1, 0.234
            // becomes 0.2.
            if (it.step > 0) v = std::round(v / it.step) * it.step;
            it.set(v);
        }
        if (label.width() > 0) {
            // Labels sit left in their box: drawText centres, so the box is cut to the text's width.
            ImFont* f = painter.font ? painter.font : ImGui::GetFont();
            const float size = (it.kind == SettingsItem::Kind::Key ? 30 : 36) * s;
            const float w = std::min(label.width(), f->CalcTextSizeA(size, FLT_MAX, 0, it.label.c_str()).x);
            painter.drawText(dl, it.label, rect(label.x0, label.y0, label.x0 + w, label.y1), size,
                             it.kind == SettingsItem::Kind::Key ? kDimText : kText, false);
        }
        switch (it.kind) {
            case SettingsItem::Kind::Slider: {
                // A range without width shows an empty bar instead of dividing by zero.
                const float t =
                    it.maxValue > it.minValue ? (it.value - it.minValue) / (it.maxValue - it.minValue) : 0;
                render::UiPainter::drawSliderBar(dl, control, std::clamp(t, 0.f, 1.f), over, s);
                // The layout above has already moved `y` to the next row, so this slider's own row
                // runs from y - kRow * s to y.
                painter.drawText(dl, it.text, rect(control.x1 + 30 * s, y - kRow * s, x0 + (kW - 40) * s, y),
                                 34 * s, kText, false);
                break;
            }
            case SettingsItem::Kind::Toggle:
                render::UiPainter::drawToggleBox(dl, control, it.on, s);
                break;
            case SettingsItem::Kind::Key:
            case SettingsItem::Kind::Button: {
                Color base = it.kind == SettingsItem::Kind::Key ? Color{0.16f, 0.32f, 0.16f, 1} : kGreen;
                if (it.on) base = kWaiting;
                // Each channel goes 12% of the way to white under the pointer: 0.2 becomes 0.2 +
                // 0.8 * 0.12 = 0.296.
                if (over)
                    base = {base.r + (1 - base.r) * 0.12f, base.g + (1 - base.g) * 0.12f,
                            base.b + (1 - base.b) * 0.12f, 1};
                render::UiPainter::drawButtonFace(dl, control, base, s);
                painter.drawText(dl, it.text,
                                 rect(control.x0 + 10 * s, control.y0, control.x1 - 10 * s, control.y1),
                                 control.height() * 0.56f, kText);
                break;
            }
        }
    }
    if (keys > 0)
        painter.drawText(dl, "Keys", rect(x0, keysTop - kHeader * s, x0 + kW * s, keysTop), 40 * s, kDimText);
    painter.drawText(dl, hint,
                     rect(x0 + 40 * s, y0 + (kH - kHint - 20) * s, x0 + (kW - 40) * s, y0 + (kH - 20) * s),
                     30 * s, kDimText, false);
    // Drawn last, to lie over the controls. The range is checked because focus_ outlives the list
    // it was set on, and the new one may be shorter.
    if (focusShown_ && focus_ >= 0 && focus_ < static_cast<int>(rects_.size())) {
        const FocusRect& f = rects_[static_cast<std::size_t>(focus_)];
        render::UiPainter::drawFocusRingAt(dl, {f.x0, f.y0, f.x1, f.y1}, s, time);
    }
}

void SettingsScreen::navigate(FocusMove m) {
    if (items_.empty()) return;
    focus_ = std::clamp(focus_, 0, static_cast<int>(items_.size()) - 1);
    const bool shown = focusShown_;
    focusShown_ = true;
    SettingsItem& it = items_[static_cast<std::size_t>(focus_)];
    if (it.kind == SettingsItem::Kind::Slider && (m == FocusMove::Left || m == FocusMove::Right)) {
        const float v =
            std::clamp(it.value + (m == FocusMove::Left ? -it.step : it.step), it.minValue, it.maxValue);
        if (it.set) it.set(v);
        // The kept copy moves too, so two steps before the next draw() add up: 0.5, 0.6, 0.7.
        it.value = v;
        return;
    }
    // With the ring hidden, an arrow only reveals it, while Next and Previous also move on.
    // Stepping a slider, above, works at the first press either way.
    if (!shown && m != FocusMove::Next && m != FocusMove::Previous) return;  // first shows where it is
    focus_ = nextFocus(rects_, focus_, m);
}

void SettingsScreen::activate() {
    if (focus_ < 0 || focus_ >= static_cast<int>(items_.size())) return;
    focusShown_ = true;
    SettingsItem& it = items_[static_cast<std::size_t>(focus_)];
    if (!it.set || it.kind == SettingsItem::Kind::Slider) return;
    it.set(it.kind == SettingsItem::Kind::Toggle ? (it.on ? 0.f : 1.f) : 0.f);
    // The kept copy flips as well, so a second press before the next draw() sends the opposite
    // value.
    if (it.kind == SettingsItem::Kind::Toggle) it.on = !it.on;
}

}  // namespace canopy::window
