#pragma once
// Keyboard and gamepad focus among the interface's controls. The window hands over the controls
// that can take focus this frame (those of the topmost modal panel alone while one is open, so
// focus never leaves a modal), each with its place on screen; the arrows or the stick move the
// focus to the nearest control that way, Tab (or the shoulder buttons) walks them in reading order.
// All of this is presentation: it changes nothing in the game until a focused control is pressed,
// and then only what a click on it would.
#include <vector>

#include "platform/core/handle.hpp"

namespace canopy {

struct FocusRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // pixels, y down
    float cx() const { return (x0 + x1) / 2; }
    float cy() const { return (y0 + y1) / 2; }
};

enum class FocusMove { Up, Down, Left, Right, Next, Previous };

// The control that focus moves to from `current` (an index into `rects`; -1 for none: the first
// in reading order). Up/Down/Left/Right: the nearest control whose centre lies that way, nearness
// weighing the sideways offset double, so the one straight across wins over a closer one off to
// the side; none that way keeps `current`. Next/Previous: the following or preceding control in
// reading order (rows from the top, left to right within a row), wrapping around. -1 when `rects`
// is empty.
int nextFocus(const std::vector<FocusRect>& rects, int current, FocusMove move);

// Indices of `rects` in reading order: rows from the top (controls whose centres lie within half a
// control's height of each other share a row), left to right within a row.
std::vector<int> readingOrder(const std::vector<FocusRect>& rects);

// Which control holds the focus, from frame to frame.
class FocusNavigator {
  public:
    struct Candidate {
        Handle object;
        FocusRect rect;
        bool preferred = false;  // focus starts here (a popup's way back out: No, Close, Resume)
    };
    // This frame's controls. Focus stays on its control while that is among them; otherwise it goes
    // to the preferred one (so an Enter pressed by habit on a fresh popup takes the harmless way
    // out), else to the first in reading order.
    void setCandidates(std::vector<Candidate> candidates);
    const std::vector<Candidate>& candidates() const { return candidates_; }
    Handle focused() const { return focused_; }
    // Moves the focus; false when it stayed where it was.
    bool move(FocusMove m);
    // Focus is shown once the player navigates with keys or a pad, and hidden again when the mouse
    // moves (the player is pointing instead).
    bool visible() const { return visible_; }
    void setVisible(bool on) { visible_ = on; }

  private:
    int indexOf(Handle h) const;
    std::vector<Candidate> candidates_;
    Handle focused_;
    bool visible_ = false;
};

}  // namespace canopy
