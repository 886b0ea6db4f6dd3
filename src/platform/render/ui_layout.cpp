/*
 * Turns the UI trees into one flat list of rectangles in drawing order. layoutUi() finds and sorts
 * the roots, gets a scale for each from canvasScale() and hands them to one Builder, whose place()
 * walks a tree depth first. Nodes collect in a base list or, from a modal panel down, in that
 * panel's own layer. After the last tree the layers are sorted by opening order and appended to
 * the base list.
 */
#include "platform/render/ui_layout.hpp"

#include <algorithm>
#include <cmath>

namespace canopy::render {

namespace {

// A panel keeps this share of its parent free around it when it has to shrink.
constexpr float kFitShare = 0.96f;

// One builder serves all the roots of a layout: base and layers grow from root to root, while refW
// and refH must be set anew before each root's place().
struct Builder {
    float refW = 1920, refH = 1080;
    struct Layer {
        GameObject* panel;
        const Panel* info;
        std::vector<UiNode> nodes;
    };
    std::vector<UiNode> base;
    std::vector<Layer> layers;

    void place(GameObject& o, const UiRect& parent, float scale, int depth, int layer) {
        // An inactive object drops its whole subtree, while one without a RectTransform passes its
        // parent's rectangle on to its children.
        if (!o.activeInHierarchy()) return;
        auto* rt = o.getComponent<RectTransform>();
        UiRect r = parent;
        if (rt && depth > 0) {
            bool stretch = rt->width >= refW && rt->height >= refH && rt->x == 0 && rt->y == 0;
            if (!stretch) {
                // With a parent 1920 wide from 0, anchor 0.5, x 100, width 200 and scale 0.5, the
                // centre is 960 + 50 = 1010 and the sides are 960 and 1060.
                float cx = parent.x0 + rt->anchor.x * parent.width() + rt->x * scale;
                float cy = parent.y0 + rt->anchor.y * parent.height() + rt->y * scale;
                float hw = rt->width * scale * 0.5f, hh = rt->height * scale * 0.5f;
                r = {cx - hw, cy - hh, cx + hw, cy + hh};
            }
        }
        auto* panel = o.getComponent<Panel>();
        if (panel && !panel->enabled()) panel = nullptr;
        if (panel && r.width() > 0 && r.height() > 0) {
            // A panel as large as its parent shrinks as well: k is then 0.96. One 1200 wide in a
            // parent 1000 wide gets 960 / 1200 = 0.8, if its height asks for no less.
            const float k = std::min(
                {1.f, parent.width() * kFitShare / r.width(), parent.height() * kFitShare / r.height()});
            if (k < 1) {
                const float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
                const float hw = r.width() * k / 2, hh = r.height() * k / 2;
                r = {cx - hw, cy - hh, cx + hw, cy + hh};
                scale *= k;
            }
        }
        if (panel && panel->modal) {
            // A modal panel inside another gets its own layer too, so its nodes leave the outer
            // panel's list.
            layer = static_cast<int>(layers.size());
            layers.push_back({&o, panel, {}});
        }
        UiNode n{&o, r, depth, scale, layer};
        (layer < 0 ? base : layers[static_cast<std::size_t>(layer)].nodes).push_back(n);
        auto nodesOf = [&]() -> std::vector<UiNode>& {  // re-fetched: placing children adds layers
            return layer < 0 ? base : layers[static_cast<std::size_t>(layer)].nodes;
        };
        // Counted after the object's own node went in, so what follows from here are its
        // descendants in this layer.
        const std::size_t from = nodesOf().size();
        for (GameObject* c : o.children()) place(*c, r, scale, depth + 1, layer);
        stackMessages(nodesOf(), from, depth + 1);
    }

    // Messages that share one slot (sibling texts without children, authored at the same place and
    // size) and show at once are stacked downwards in hierarchy order, so that each reads.
    static void stackMessages(std::vector<UiNode>& nodes, std::size_t from, int depth) {
        // A text with children does not qualify: stacking moves a node's own rectangle, and its
        // children would have been placed already.
        auto isMessage = [](const UiNode& n) {
            return n.object->getComponent<Text>() && n.object->children().empty() &&
                   !n.object->getComponent<Button>();
        };
        auto same = [](const UiRect& a, const UiRect& b) {
            return std::abs(a.x0 - b.x0) < 0.5f && std::abs(a.y0 - b.y0) < 0.5f &&
                   std::abs(a.x1 - b.x1) < 0.5f && std::abs(a.y1 - b.y1) < 0.5f;
        };
        std::vector<std::pair<UiRect, int>> slots;  // a slot's authored place and how many show in it
        for (std::size_t i = from; i < nodes.size(); ++i) {
            UiNode& n = nodes[i];
            if (n.depth != depth || !isMessage(n)) continue;
            auto slot = std::find_if(slots.begin(), slots.end(),
                                     [&](const auto& s) { return same(s.first, n.rect); });
            if (slot == slots.end()) {
                slots.push_back({n.rect, 1});
                continue;
            }
            // The slot keeps the first text's place, so three texts 40 high at y 100 end up at
            // 100, 140 and 180.
            const float down = n.rect.height() * static_cast<float>(slot->second++);
            n.rect.y0 += down;
            n.rect.y1 += down;
        }
    }
};

}  // namespace

float canvasScale(float w, float h, float uiScale, float refW, float refH, float match) {
    if (w <= 0 || h <= 0 || refW <= 0 || refH <= 0) return 0;
    match = std::clamp(match, 0.f, 1.f);
    // A weighted geometric mean: at half width, full height and match 0.5 it gives sqrt(0.5 * 1),
    // about 0.71.
    const float s = std::exp(std::log(w / refW) * (1 - match) + std::log(h / refH) * match);
    return s * std::clamp(uiScale, 0.5f, 2.f);
}

UiLayout layoutUi(Engine& e, float screenW, float screenH, float uiScale) {
    return layoutUi(e, UiRect{0, 0, screenW, screenH}, uiScale);
}

UiLayout layoutUi(Engine& e, const UiRect& safe, float uiScale) {
    UiLayout l;
    l.safe = safe;
    std::vector<GameObject*> roots;
    for (RectTransform* rt : e.findObjectsOfType<RectTransform>()) {
        GameObject* o = &rt->gameObject();
        // Looks past parents without a RectTransform: place() walks through those, so an object
        // below them would otherwise be laid out twice.
        bool nested = false;  // walked from an ancestor's tree
        for (GameObject* p = o->parent(); p && !nested; p = p->parent())
            nested = p->getComponent<RectTransform>() != nullptr;
        if (!nested) roots.push_back(o);
    }
    auto order = [](GameObject* o) {
        const Canvas* c = o->getComponent<Canvas>();
        return c ? c->sortingOrder : 0;
    };
    std::stable_sort(roots.begin(), roots.end(), [&](GameObject* a, GameObject* b) {
        if (order(a) != order(b)) return order(a) < order(b);
        return (a->sceneId() == 0) < (b->sceneId() == 0);  // persistent trees over the scene's
    });
    Builder b;
    bool first = true;
    for (GameObject* r : roots) {
        const Canvas* c = r->getComponent<Canvas>();
        b.refW = c ? c->referenceWidth : 1920.f;
        b.refH = c ? c->referenceHeight : 1080.f;
        const float s = canvasScale(safe.width(), safe.height(), uiScale, b.refW, b.refH,
                                    c ? c->matchWidthOrHeight : 0.5f);
        if (first) l.scale = s, first = false;
        b.place(*r, safe, s, 0, -1);
    }
    // The open modal panels in the order they opened; those of one frame in drawing order.
    std::vector<std::size_t> idx(b.layers.size());
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    // Sorting indices leaves the layers in creation order, which the stable sort keeps for equal
    // openOrder().
    std::stable_sort(idx.begin(), idx.end(), [&](std::size_t x, std::size_t y) {
        return b.layers[x].info->openOrder() < b.layers[y].info->openOrder();
    });
    l.nodes = std::move(b.base);
    for (std::size_t i : idx) {
        Builder::Layer& layer = b.layers[i];
        UiModal m{layer.panel, layer.info, l.nodes.size(), 0};
        const int at = static_cast<int>(l.modals.size());
        for (UiNode& n : layer.nodes) {
            // Until here the number was the creation index; now it is the place in l.modals.
            n.layer = at;
            l.nodes.push_back(n);
        }
        m.last = l.nodes.size();
        l.modals.push_back(m);
    }
    return l;
}

// The pointer leads into l.nodes and lasts as long as that vector stays unchanged.
const UiNode* findNode(const UiLayout& l, const GameObject* o) {
    for (const UiNode& n : l.nodes)
        if (n.object == o) return &n;
    return nullptr;
}

}  // namespace canopy::render
