#pragma once
// The layout check: `canopy --check-layout [--size WxH]` plays the layout tour
// (content/ui/layout_plan.scn, a scenario script) without a window and, at each of its
// `screenshot "LABEL.png"` moments, lays the interface out at the given window size (default: each
// of 1280x720, 1920x1080, 800x600 and 720x1280) and reports, one line each, every control that
// takes input now (those of the topmost modal panel while one is open) and overlaps another, lies
// under the banner's strip or extends past the window, and every shown text that, set as the
// painter sets it (wrapped, shrunk down to the smallest size), is wider or taller than its box or
// runs past the window or covers another shown text of its layer. Exit status 0 when clean, 1 with problems,
// 2 when the tour itself fails (a step that did not do what it expects).
#include <string>
#include <vector>

#include "app/cli.hpp"
#include "app/window/ad_screens.hpp"
#include "platform/render/text_fit.hpp"
#include "platform/render/ui_layout.hpp"

namespace canopy::window {

// The controls that take input now (those of the topmost modal panel while one is open: buttons,
// sliders, toggles, the stick and hold buttons), laid out in `safe`, in drawing order.
std::vector<render::UiNode> inputControls(Engine& e, const render::UiRect& safe, float uiScale);

// The problems of the interface as it stands, laid out in a w x h window with the banner as the
// ads screens see it. Each line names the place (`where`), the control's path and the fault.
std::vector<std::string> layoutProblems(Engine& e, const AdScreenState& ads, float w, float h, float uiScale,
                                        const std::string& where);

// The shown texts (every tree, modal or not) that do not fit their boxes or the w x h window or cover
// another text of their layer (the screen's, or one modal panel's), set with
// `measure` as the painter sets them. One line each, naming the place, the text's path and the fault.
std::vector<std::string> textProblems(Engine& e, const AdScreenState& ads, float w, float h, float uiScale,
                                      const render::TextMeasure& measure, const std::string& where);

int runCheckLayout(const CliOptions& o);

}  // namespace canopy::window
