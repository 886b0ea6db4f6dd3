#pragma once
// Screen placement and stacking of the UI trees. A UI tree is an active object with a RectTransform
// whose parent has none (the scene's "Canvas", the tutorial's, the persistent popups' canvases).
//
// Placement: every root covers the safe area (the window less the banner's strip) and scales its
// reference canvas (its Canvas component, else 1920x1080 matched half by width and half by height)
// to it, times the UI scale. A child's centre is its parent's rectangle at the anchor (0..1, y down)
// plus (x, y) in reference units; a child authored at the full reference size at 0, 0 stretches to
// its parent, so full-screen layers fill windows of any shape. A Panel larger than its parent
// shrinks, with everything in it, to fit inside.
//
// Stacking: the trees in ascending Canvas.sortingOrder (persistent trees over the scene's at equal
// order), each in hierarchy order; then the open modal panels, each with everything in it, in the
// order they opened (the last one opened on top). Nodes come out in drawing order.
//
// Messages sharing a slot (sibling texts authored at the same place and size) that show at once
// stack downwards in hierarchy order instead of covering each other.
#include <vector>

#include "platform/core/engine.hpp"
#include "platform/ui/ui.hpp"

namespace canopy::render {

struct UiRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // pixels, y down
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
    bool contains(float x, float y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    bool overlaps(const UiRect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

struct UiNode {
    GameObject* object = nullptr;
    UiRect rect;
    int depth = 0;    // 0 for a root
    float scale = 1;  // pixels per reference unit here (a shrunk panel's contents are smaller)
    int layer = -1;   // index into UiLayout::modals of the modal panel it belongs to; -1: below them
};

struct UiModal {
    GameObject* panel = nullptr;
    const Panel* info = nullptr;
    std::size_t first = 0, last = 0;  // its nodes, [first, last) of UiLayout::nodes
};

struct UiLayout {
    float scale = 1;              // pixels per reference unit of the first tree
    UiRect safe;                  // where the trees lay out
    std::vector<UiNode> nodes;    // active objects in drawing order (later on top)
    std::vector<UiModal> modals;  // open modal panels, bottom to top
    const UiModal* top() const { return modals.empty() ? nullptr : &modals.back(); }
};

// Pixels per reference unit for a w x h area: the reference canvas's width and height ratios
// blended in log space by `match` (0 width, 1 height), times the UI scale (0.5..2).
float canvasScale(float w, float h, float uiScale, float refW = 1920, float refH = 1080, float match = 0.5f);

// Lays out every UI tree in `safe` (default: the whole screen).
UiLayout layoutUi(Engine& e, float screenW, float screenH, float uiScale);
UiLayout layoutUi(Engine& e, const UiRect& safe, float uiScale);

// The node of an object, or nullptr.
const UiNode* findNode(const UiLayout& l, const GameObject* o);

}  // namespace canopy::render
