#pragma once
// Screen placement of the UI trees. A UI tree is an active object with a RectTransform whose parent
// has none (the scene's "Canvas" and the persistent popups' canvases). The root covers the whole
// screen; a child's centre is its parent's rectangle at the anchor (0..1, y down) plus (x, y), in
// units of the 1920x1080 reference canvas. A child authored at the full reference size (1920x1080 at
// 0, 0) stretches to its parent, so full-screen layers fill windows of any shape. The reference
// canvas is scaled to fit the window and then by the UI scale.
#include <vector>

#include "platform/core/engine.hpp"
#include "platform/ui/ui.hpp"

namespace canopy::render {

struct UiRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // pixels, y down
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
    bool contains(float x, float y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

struct UiNode {
    GameObject* object = nullptr;
    UiRect rect;
    int depth = 0;  // 0 for a root
};

struct UiLayout {
    float scale = 1;            // pixels per reference unit
    std::vector<UiNode> nodes;  // active objects in drawing order (parents first; later on top)
};

// Pixels per reference unit for a screen (fit 1920x1080 inside it) times the UI scale.
float canvasScale(float screenW, float screenH, float uiScale);

UiLayout layoutUi(Engine& e, float screenW, float screenH, float uiScale);

// The node of an object, or nullptr.
const UiNode* findNode(const UiLayout& l, const GameObject* o);

}  // namespace canopy::render
