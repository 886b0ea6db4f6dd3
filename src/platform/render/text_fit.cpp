/*
 * Fits a text to a box by wrapping, measuring and shrinking until the lines suit both width and
 * height. The text is split into words once, and each attempt wraps those words at a smaller size,
 * with all widths coming from the caller's measuring function. Two further helpers supply the box
 * and the starting size.
 */
#include "platform/render/text_fit.hpp"

#include <algorithm>
#include <cctype>

namespace canopy::render {

namespace {

struct Words {
    std::vector<std::string> words;
    std::vector<bool> breakAfter;  // a hard line break follows the word
};

// The loop also runs at i == size, so a final empty word may be added. "a\n\nb" gives "a", "" and
// "b" with breaks after the first two, which wraps to a blank line between them.
Words splitWords(const std::string& text) {
    Words w;
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t j = text.find_first_of(" \n", i);
        if (j == std::string::npos) j = text.size();
        std::string word = text.substr(i, j - i);
        const bool punct = !word.empty() && std::all_of(word.begin(), word.end(), [](char ch) {
            return std::ispunct(static_cast<unsigned char>(ch)) != 0;
        });
        if (punct && !w.words.empty() && !w.breakAfter.back())
            w.words.back() += " " + word;
        else
            w.words.push_back(word), w.breakAfter.push_back(false);
        if (j < text.size() && text[j] == '\n') w.breakAfter.back() = true;
        i = j + 1;
    }
    return w;
}

TextFit wrap(const Words& w, float maxW, float size, const TextMeasure& measure) {
    TextFit fit;
    fit.size = size;
    std::string cur;
    for (std::size_t k = 0; k < w.words.size(); ++k) {
        std::string trial = cur.empty() ? w.words[k] : cur + " " + w.words[k];
        // A word too wide for the line still gets a line of its own; fitText sees the excess width
        // and shrinks.
        if (!cur.empty() && measure(size, trial) > maxW) {
            fit.lines.push_back(cur);
            cur = w.words[k];
        } else {
            cur = trial;
        }
        if (w.breakAfter[k]) fit.lines.push_back(cur), cur.clear();
    }
    if (!cur.empty()) fit.lines.push_back(cur);
    for (const std::string& l : fit.lines) fit.width = std::max(fit.width, measure(size, l));
    return fit;
}

}  // namespace

TextFit fitText(const std::string& text, float boxW, float boxH, float sizePx, const TextMeasure& measure) {
    if (text.empty() || sizePx < 1) return {};
    // The floor keeps the shrink ratio above zero for a box without width.
    const float maxW = std::max(8.f, boxW);
    const Words w = splitWords(text);
    TextFit fit;
    float size = sizePx;
    for (int attempt = 0; attempt < 12; ++attempt) {
        fit = wrap(w, maxW, size, measure);
        // Allows 5% over: two lines at 20 px are 44 high and pass in a box of 42, whose limit is
        // 44.1.
        const bool tallEnough = fit.height() <= std::max(boxH, size) * 1.05f;
        if (size <= kMinTextPx) break;
        if (fit.width > maxW) {
            // A word longer than the line: take its width down to the box in one step.
            size = std::max(kMinTextPx, size * std::min(0.95f, maxW / fit.width));
            continue;
        }
        if (tallEnough) break;
        size = std::max(kMinTextPx, size * 0.85f);
    }
    // A line more for a short last line: shrink up to a fifth instead when that keeps it off.
    if (fit.lines.size() > 1 && fit.lines.back().size() <= 6)
        for (float k = 0.95f; k >= 0.8f; k -= 0.05f)
            if (TextFit fewer = wrap(w, maxW, size * k, measure);
                fewer.lines.size() < fit.lines.size() && fewer.width <= maxW) {
                // Sizes are tried from the largest down, so the first success shrinks least.
                fit = std::move(fewer);
                break;
            }
    return fit;
}

UiRect textBox(const UiRect& r, const UiRect& screen) {
    // A 600 px screen gives 12; from 800 px up it stays 16.
    const float margin = std::min(16.f, screen.width() * 0.02f);
    UiRect b = r;
    b.x0 = std::max(b.x0, screen.x0 + margin);
    b.x1 = std::min(b.x1, screen.x1 - margin);
    if (b.x1 <= b.x0) {  // a box wholly off screen keeps its width (nothing to narrow it to)
        b.x0 = r.x0;
        b.x1 = r.x1;
    }
    return b;
}

float textStartPx(const UiNode& n, const Text& t) {
    float size = static_cast<float>(t.fontSize > 0 ? t.fontSize : 32) * n.scale;
    const GameObject* parent = n.object->parent();
    if (parent && parent->getComponent<Button>()) size = std::min(size, n.rect.height() * 0.5f);
    return size;
}

}  // namespace canopy::render
