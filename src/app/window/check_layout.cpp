/*
 * Plays a scripted tour of the interface and prints the layout faults found at its screenshot
 * moments. runCheckLayout hooks the script runner's screenshot callback; the hook brings the ad
 * state up to the host's clock, then has layoutProblems and textProblems lay the current interface
 * out afresh for each window size. The first works on the nodes inputControls selects, the second
 * on texts measured through TextRuler, whose ImGui context has to outlive the measuring function.
 * The lines found are counted, and that count decides between exit status 0 and 1.
 */
#include "app/window/check_layout.hpp"

#include <imgui.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/game_host.hpp"
#include "app/script/script_parser.hpp"
#include "app/script/script_runner.hpp"
#include "app/window/window.hpp"
#include "app/window/window_app.hpp"
#include "platform/animal/touch_control.hpp"
#include "platform/ui/ui.hpp"

namespace canopy::window {

namespace {

namespace fs = std::filesystem;

// Half a pixel of slack: rectangles that only touch are neither overlapping nor outside.
constexpr float kSlack = 0.5f;

// The first component found decides, in this order: an object with a disabled Button counts as
// taking no input even if it also carries a Slider.
bool takesInput(GameObject& o) {
    if (auto* b = o.getComponent<Button>()) return b->enabled() && b->interactable;
    if (auto* s = o.getComponent<Slider>()) return s->enabled();
    if (auto* t = o.getComponent<Toggle>()) return t->enabled();
    if (auto* c = o.getComponent<TouchControl>()) return c->enabled();  // the stick, hold buttons
    return false;
}

// Walks up from b's parent, so an object is not its own ancestor.
bool isAncestor(const GameObject* a, const GameObject* b) {
    for (const GameObject* p = b->parent(); p; p = p->parent())
        if (p == a) return true;
    return false;
}

// Two rectangles must share more than kSlack on both axes. With a.x1 at 100, a neighbour starting
// at 99.6 passes (100.1 is not below 100), while one starting at 99.4 overlaps (99.9 is).
bool overlap(const render::UiRect& a, const render::UiRect& b) {
    return a.x0 + kSlack < b.x1 && b.x0 + kSlack < a.x1 && a.y0 + kSlack < b.y1 && b.y0 + kSlack < a.y1;
}

std::string path(GameObject& o) { return o.path(); }

}  // namespace

std::vector<render::UiNode> inputControls(Engine& e, const render::UiRect& safe, float uiScale) {
    render::UiLayout l = render::layoutUi(e, safe, uiScale);
    const render::UiModal* top = l.top();
    // first and last bound a half-open range of indexes into l.nodes; with no modal open the range
    // is the whole list.
    const std::size_t from = top ? top->first : 0, to = top ? top->last : l.nodes.size();
    std::vector<render::UiNode> out;
    for (std::size_t i = from; i < to; ++i)
        if (takesInput(*l.nodes[i].object)) out.push_back(l.nodes[i]);
    return out;
}

std::vector<std::string> layoutProblems(Engine& e, const AdScreenState& ads, float w, float h, float uiScale,
                                        const std::string& where) {
    std::vector<std::string> out;
    const std::vector<render::UiNode> nodes = inputControls(e, AdScreens::safeArea(ads, w, h), uiScale);
    // Pointers into nodes, which is const and lives to the end of the function, so they stay
    // valid.
    std::vector<const render::UiNode*> controls;
    for (const render::UiNode& n : nodes) controls.push_back(&n);
    if (std::getenv("CANOPY_LAYOUT_DEBUG"))
        for (const render::UiNode* n : controls)
            std::printf("  %s [%.0f %.0f %.0f %.0f]\n", n->object->path().c_str(), n->rect.x0, n->rect.y0,
                        n->rect.x1, n->rect.y1);
    const render::UiRect strip = AdScreens::stripRect(ads, w, h);
    // A strip without height means there is no banner to lie under.
    const bool banner = strip.height() > 0;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const render::UiNode& n = *controls[i];
        const render::UiRect& r = n.rect;
        // Tested against the whole window, not the safe area the controls were laid out in. In a
        // window 1280 wide, a right edge at 1280.4 passes and one at 1280.6 is reported.
        if (r.x0 < -kSlack || r.y0 < -kSlack || r.x1 > w + kSlack || r.y1 > h + kSlack)
            out.push_back(where + ": " + path(*n.object) + " extends past the window");
        if (banner && overlap(r, strip))
            out.push_back(where + ": " + path(*n.object) + " lies under the banner strip");
        // Starting at i + 1 compares a pair once and never a control with itself.
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            const render::UiNode& m = *controls[j];
            // A control nested inside another is expected to cover part of it, so such pairs are
            // not compared.
            if (isAncestor(n.object, m.object) || isAncestor(m.object, n.object)) continue;
            if (overlap(r, m.rect))
                out.push_back(where + ": " + path(*n.object) + " overlaps " + path(*m.object));
        }
    }
    return out;
}

std::vector<std::string> textProblems(Engine& e, const AdScreenState& ads, float w, float h, float uiScale,
                                      const render::TextMeasure& measure, const std::string& where) {
    std::vector<std::string> out;
    // Has to live as long as shown, which keeps pointers into its nodes.
    const render::UiLayout l = render::layoutUi(e, AdScreens::safeArea(ads, w, h), uiScale);
    struct Inked {
        const render::UiNode* node;
        render::UiRect rect;
    };
    std::vector<Inked> shown;  // where each text's lines are drawn
    for (const render::UiNode& n : l.nodes) {
        const auto* t = n.object->getComponent<Text>();
        if (!t || !t->enabled() || t->text.empty()) continue;
        const float start = render::textStartPx(n, *t);
        // A text whose starting size is under one pixel is left out of all the checks below.
        if (start < 1) continue;
        const render::UiRect box = render::textBox(n.rect, l.safe);
        const render::TextFit fit = render::fitText(t->text, box.width(), box.height(), start, measure);
        // The fitted text is taken as centred in its box: in a box from x 100 to 300, a text 80
        // wide is inked from 160 to 240.
        const float cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
        const render::UiRect inked{cx - fit.width / 2, cy - fit.height() / 2, cx + fit.width / 2,
                                   cy + fit.height() / 2};
        const std::string name = where + ": text " + path(*n.object) + " \"" + t->text + "\"";
        // Width is judged first, and height only when the width fits, so a text gets at most one
        // of these two lines. The height limit never drops below one line of the fitted size, plus
        // 5% and the slack: a box 20 high with text fitted at 24 allows 24 * 1.05 + 0.5 = 25.7.
        if (fit.width > box.width() + kSlack)
            out.push_back(name + " is wider than its box");
        else if (fit.height() > std::max(box.height(), fit.size) * 1.05f + kSlack)
            out.push_back(name + " is taller than its box");
        if (inked.x0 < -kSlack || inked.y0 < -kSlack || inked.x1 > w + kSlack || inked.y1 > h + kSlack)
            out.push_back(name + " runs past the window");
        // Texts that measure no width cover nothing and stay out of the overlap pass.
        if (fit.width > 0) shown.push_back({&n, inked});
    }
    // Texts of one layer (the screen's, or one modal panel's) that cover each other.
    for (std::size_t i = 0; i < shown.size(); ++i)
        for (std::size_t j = i + 1; j < shown.size(); ++j)
            if (shown[i].node->layer == shown[j].node->layer && overlap(shown[i].rect, shown[j].rect))
                out.push_back(where + ": text " + path(*shown[i].node->object) + " overlaps text " +
                              path(*shown[j].node->object));
    return out;
}

namespace {

// Measures texts with the window's font (ImGui's own when none is installed), without a window.
class TextRuler {
  public:
    TextRuler() {
        // The context must exist before GetIO can be called.
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Keeps ImGui from reading or writing its settings file.
        io.IniFilename = nullptr;
        // Stops at the first candidate that both exists and loads; a file that fails to load
        // leaves font_ null and the search goes on.
        for (const std::string& p : fontCandidates())
            if (fs::exists(p) && (font_ = io.Fonts->AddFontFromFileTTF(p.c_str(), 48.f))) break;
        if (!font_) font_ = io.Fonts->AddFontDefault();
        // The atlas is built by hand because no renderer does it here, and CalcTextSizeA needs the
        // glyph widths.
        io.Fonts->Build();
    }
    ~TextRuler() { ImGui::DestroyContext(); }
    // The destructor destroys the context, so a copy would destroy it a second time.
    TextRuler(const TextRuler&) = delete;
    TextRuler& operator=(const TextRuler&) = delete;
    // The returned function holds the bare font pointer, which dies with the context: it must not
    // be used after this TextRuler is gone. No width limit and a wrap width of 0 make it measure
    // the line unwrapped.
    render::TextMeasure measure() const {
        ImFont* f = font_;
        return [f](float size, const std::string& line) {
            return f->CalcTextSizeA(size, FLT_MAX, 0, line.c_str()).x;
        };
    }

  private:
    ImFont* font_ = nullptr;
};

}  // namespace

int runCheckLayout(const CliOptions& o) {
    std::vector<std::pair<int, int>> sizes;
    if (!o.size.empty()) {
        int w = 0, h = 0;
        if (!parseSize(o.size, w, h)) {
            std::fprintf(stderr, "canopy: --size needs WxH (from 320x240), got %s\n", o.size.c_str());
            return 2;
        }
        sizes.push_back({w, h});
    } else {
        sizes = {{1280, 720}, {1920, 1080}, {800, 600}, {720, 1280}};
    }
    GameHost host(hostOptionsFor(o, HostUse::Script, false));
    const std::string plan = (fs::path(host.options().contentDir) / "ui" / "layout_plan.scn").string();
    std::ifstream in(plan, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "canopy: --check-layout: cannot read the layout tour %s\n", plan.c_str());
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    const script::ParseResult parsed = script::parseScript(text.str(), plan);
    ScriptRunner runner(host, plan, o.verbose);
    AdScreens ads;
    const TextRuler ruler;
    const render::TextMeasure measure = ruler.measure();
    int problems = 0, moments = 0;
    // Called from within runner.run below. It captures locals by reference, so they must stay
    // alive until the run ends.
    runner.screenshot = [&](const std::string& name) {
        ++moments;
        // The banner's state must be current before measuring, since both the safe area and the
        // strip derive from it.
        ads.update(host.hostTime());
        const Scene* scene = host.engine().activeScene();
        // The label is the file name without folder or extension: "shop.png" gives "shop".
        std::string label = fs::path(name).stem().string();
        if (o.verbose)
            std::printf("%s: banner %s\n", label.c_str(), ads.state().bannerVisible ? "shown" : "hidden");
        // The sizes are passed as numbers to the layout, so one moment of the tour serves them all
        // without being replayed.
        for (auto [w, h] : sizes) {
            const std::string where = std::to_string(w) + "x" + std::to_string(h) + " " +
                                      (scene ? scene->name : std::string("?")) + " [" + label + "]";
            const auto fw = static_cast<float>(w), fh = static_cast<float>(h);
            std::vector<std::string> found = layoutProblems(host.engine(), ads.state(), fw, fh, 1, where);
            for (std::string& p : textProblems(host.engine(), ads.state(), fw, fh, 1, measure, where))
                found.push_back(std::move(p));
            for (const std::string& p : found) {
                std::printf("%s\n", p.c_str());
                ++problems;
            }
        }
    };
    const ScriptOutcome outcome = runner.run(parsed, stderr);
    // A failed tour outranks any problems already printed, since moments after the failure may not
    // have been reached.
    if (outcome.malformed || outcome.failed > 0) {
        std::fprintf(stderr, "canopy: --check-layout: the layout tour %s failed (%d step(s))\n", plan.c_str(),
                     outcome.failed);
        return 2;
    }
    std::printf("layout: %d moment(s) at %zu size(s), %d problem(s)\n", moments, sizes.size(), problems);
    // Problems are counted per moment and size, so one fault seen at all four default sizes in one
    // moment adds four.
    return problems ? 1 : 0;
}

namespace {
// The initialiser runs registerMode during static initialisation; the comma expression exists to
// give the constant a value.
[[maybe_unused]] const bool registered = (registerMode("window-check-layout", &runCheckLayout), true);
}  // namespace

}  // namespace canopy::window
