/*
 * Chooses which control holds the focus from rectangles and object handles alone. Each
 * setCandidates call replaces the list and keeps or reassigns the focus; move then hands the
 * rectangles and the focused index to nextFocus, which steps through readingOrder or scores the
 * controls lying that way. Focus is stored as a handle, not an index, so it survives a list that
 * arrives in a different order.
 */
#include "platform/ui/focus.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace canopy {

std::vector<int> readingOrder(const std::vector<FocusRect>& rects) {
    std::vector<int> idx(rects.size());
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<int>(i);
    // Rows first: sort by centre height, then cut a new row where a centre lies more than half the
    // smaller height below the row's first; within a row by centre from the left.
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return rects[a].cy() < rects[b].cy(); });
    // Fixed row numbers, indexed by control, give the second sort a consistent order, which a
    // direct comparison with a height tolerance would not.
    std::vector<int> row(rects.size(), 0);
    int r = 0;
    for (std::size_t k = 1, first = 0; k < idx.size(); ++k) {
        const FocusRect &head = rects[idx[first]], &here = rects[idx[k]];
        const float half = std::min(head.y1 - head.y0, here.y1 - here.y0) / 2;
        // Measured from the row's first control, not the previous one, so small steps cannot chain
        // into one long row. With heights of 20 and centres at 100, 108 and 112, half is 10: 108
        // joins the row and 112 starts the next.
        if (here.cy() - head.cy() > half) ++r, first = k;
        row[idx[k]] = r;
    }
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) {
        if (row[a] != row[b]) return row[a] < row[b];
        return rects[a].cx() < rects[b].cx();
    });
    return idx;
}

int nextFocus(const std::vector<FocusRect>& rects, int current, FocusMove move) {
    if (rects.empty()) return -1;
    const std::vector<int> order = readingOrder(rects);
    if (current < 0 || current >= static_cast<int>(rects.size())) return order.front();
    if (move == FocusMove::Next || move == FocusMove::Previous) {
        const auto at = static_cast<int>(std::find(order.begin(), order.end(), current) - order.begin());
        const int n = static_cast<int>(order.size());
        // Previous adds n - 1 instead of subtracting 1, which keeps the sum from going negative:
        // from position 0 of 4, 3 % 4 gives the last.
        return order[static_cast<std::size_t>((at + (move == FocusMove::Next ? 1 : n - 1)) % n)];
    }
    const FocusRect& from = rects[static_cast<std::size_t>(current)];
    int best = current;
    float bestScore = std::numeric_limits<float>::max();
    for (std::size_t i = 0; i < rects.size(); ++i) {
        if (static_cast<int>(i) == current) continue;
        const float dx = rects[i].cx() - from.cx(), dy = rects[i].cy() - from.cy();
        float along = 0, across = 0;
        switch (move) {
            case FocusMove::Up:
                along = -dy, across = dx;
                break;
            case FocusMove::Down:
                along = dy, across = dx;
                break;
            case FocusMove::Left:
                along = -dx, across = dy;
                break;
            default:
                along = dx, across = dy;
                break;
        }
        // That way: the centre a quarter of the control's own size beyond its centre (a neighbour
        // in the same row, a little higher, is not "up").
        const bool vertical = move == FocusMove::Up || move == FocusMove::Down;
        const float extent = vertical ? from.y1 - from.y0 : from.x1 - from.x0;
        if (along <= std::max(0.5f, extent / 4)) continue;
        // A control 100 away and straight ahead scores 100 and beats one 60 away but 30 aside,
        // which scores 120. On a tie the lower index stays.
        const float score = along + 2 * std::fabs(across);
        if (score < bestScore) bestScore = score, best = static_cast<int>(i);
    }
    return best;
}

int FocusNavigator::indexOf(Handle h) const {
    for (std::size_t i = 0; i < candidates_.size(); ++i)
        if (!h.empty() && candidates_[i].object == h) return static_cast<int>(i);
    return -1;
}

void FocusNavigator::setCandidates(std::vector<Candidate> candidates) {
    candidates_ = std::move(candidates);
    if (indexOf(focused_) >= 0) return;
    std::vector<FocusRect> rects;
    for (const Candidate& c : candidates_) rects.push_back(c.rect);
    focused_ = {};
    // Walking in reading order makes the first preferred control win when several are marked.
    for (int i : readingOrder(rects))
        if (candidates_[static_cast<std::size_t>(i)].preferred) {
            focused_ = candidates_[static_cast<std::size_t>(i)].object;
            return;
        }
    if (!candidates_.empty())
        focused_ = candidates_[static_cast<std::size_t>(readingOrder(rects).front())].object;
}

bool FocusNavigator::move(FocusMove m) {
    std::vector<FocusRect> rects;
    for (const Candidate& c : candidates_) rects.push_back(c.rect);
    const int from = indexOf(focused_);
    const int to = nextFocus(rects, from, m);
    // With nothing focused, from is -1 and nextFocus returns the first control whatever the
    // direction; with no candidates, to is -1 and the focus is left alone.
    if (to < 0 || to == from) return false;
    focused_ = candidates_[static_cast<std::size_t>(to)].object;
    return true;
}

}  // namespace canopy
