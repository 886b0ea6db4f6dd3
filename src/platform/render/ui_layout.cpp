#include "platform/render/ui_layout.hpp"

#include <algorithm>

namespace canopy::render {

namespace {

void place(GameObject& o, const UiRect& parent, float scale, int depth, std::vector<UiNode>& out) {
    if (!o.activeInHierarchy()) return;
    auto* rt = o.getComponent<RectTransform>();
    UiRect r = parent;
    if (rt && depth > 0) {
        bool stretch = rt->width >= 1920 && rt->height >= 1080 && rt->x == 0 && rt->y == 0;
        if (!stretch) {
            float cx = parent.x0 + rt->anchor.x * parent.width() + rt->x * scale;
            float cy = parent.y0 + rt->anchor.y * parent.height() + rt->y * scale;
            float hw = rt->width * scale * 0.5f, hh = rt->height * scale * 0.5f;
            r = {cx - hw, cy - hh, cx + hw, cy + hh};
        }
    }
    out.push_back({&o, r, depth});
    for (GameObject* c : o.children()) place(*c, r, scale, depth + 1, out);
}

}  // namespace

float canvasScale(float screenW, float screenH, float uiScale) {
    float s = std::min(screenW / 1920.f, screenH / 1080.f);
    return s * std::clamp(uiScale, 0.5f, 2.f);
}

UiLayout layoutUi(Engine& e, float screenW, float screenH, float uiScale) {
    UiLayout l;
    l.scale = canvasScale(screenW, screenH, uiScale);
    std::vector<GameObject*> roots;
    for (RectTransform* rt : e.findObjectsOfType<RectTransform>()) {
        GameObject* o = &rt->gameObject();
        bool nested = false;  // walked from an ancestor's tree
        for (GameObject* p = o->parent(); p && !nested; p = p->parent())
            nested = p->getComponent<RectTransform>() != nullptr;
        if (nested) continue;
        roots.push_back(o);
    }
    // The scene's canvases first, the persistent ones (popups) over them.
    std::stable_sort(roots.begin(), roots.end(),
                     [](GameObject* a, GameObject* b) { return (a->sceneId() == 0) < (b->sceneId() == 0); });
    const UiRect screen{0, 0, screenW, screenH};
    for (GameObject* r : roots) place(*r, screen, l.scale, 0, l.nodes);
    return l;
}

const UiNode* findNode(const UiLayout& l, const GameObject* o) {
    for (const UiNode& n : l.nodes)
        if (n.object == o) return &n;
    return nullptr;
}

}  // namespace canopy::render
