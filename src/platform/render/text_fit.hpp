#pragma once
// How a Text is set in its box: word-wrapped to the box's width and shrunk until its lines fit the
// box's height and its longest word the width. The painter draws what this returns and the layout
// check measures it, so both agree on every line.
#include <functional>
#include <string>
#include <vector>

#include "platform/render/ui_layout.hpp"

namespace canopy::render {

// Width in pixels of one line set at `sizePx`.
using TextMeasure = std::function<float(float sizePx, const std::string& line)>;

struct TextFit {
    std::vector<std::string> lines;
    float size = 0;   // pixels per line (lines are 1.1 sizes apart)
    float width = 0;  // the widest line
    float height() const { return static_cast<float>(lines.size()) * size * 1.1f; }
};

// The smallest size a text is shrunk to; below it a text that still does not fit overflows.
constexpr float kMinTextPx = 10;

// Sets `text` (a '\n' breaks the line) in a box `boxW` x `boxH` pixels from `sizePx` down. A run of
// punctuation alone (" .", " :") stays with the word before it, and a short last line is avoided
// by shrinking a little more.
TextFit fitText(const std::string& text, float boxW, float boxH, float sizePx, const TextMeasure& measure);

// The box a Text is set in: its laid-out rectangle, narrowed to `screen` less a small margin at
// each side, so that a box authored for a wide window still fits a narrow one.
UiRect textBox(const UiRect& r, const UiRect& screen);

// The size a laid-out Text starts from: its font size (32 unset) at the node's scale; a button's
// label no larger than half the button's height.
float textStartPx(const UiNode& n, const Text& t);

}  // namespace canopy::render
