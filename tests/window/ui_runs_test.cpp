// How the interface's triangles are split into draws: text with the atlas, flat colour without it,
// fully opaque flat colour without blending; order kept, short runs folded into a neighbour.
#ifdef CANOPY_WINDOW
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "platform/render/ui_draw_gl.hpp"

namespace canopy {
namespace {

using render::UiRun;
using render::UiRunKind;

constexpr float kWhiteU = 0.25f, kWhiteV = 0.5f;

// One triangle per letter: 't' samples a glyph, 'f' is flat and half transparent, 'o' flat and
// opaque; 'e' is flat with one see-through vertex (an anti-aliased edge).
void addTriangles(ImDrawList& l, const std::string& kinds) {
    for (char k : kinds) {
        for (int v = 0; v < 3; ++v) {
            ImDrawVert vert{};
            vert.pos = {static_cast<float>(v), 0};
            vert.uv = k == 't' && v == 1 ? ImVec2{0.7f, 0.1f} : ImVec2{kWhiteU, kWhiteV};
            vert.col =
                k == 'f' || (k == 'e' && v == 2) ? IM_COL32(10, 20, 30, 128) : IM_COL32(10, 20, 30, 255);
            l.IdxBuffer.push_back(static_cast<ImDrawIdx>(l.VtxBuffer.Size));
            l.VtxBuffer.push_back(vert);
        }
    }
}

char letter(UiRunKind k) { return k == UiRunKind::Textured ? 't' : k == UiRunKind::Flat ? 'f' : 'o'; }

// The runs as "kind:triangles" words.
std::string describe(const std::vector<UiRun>& runs) {
    std::string s;
    for (const UiRun& r : runs)
        s += (s.empty() ? "" : " ") + std::string(1, letter(r.kind)) + ":" + std::to_string(r.indexCount / 3);
    return s;
}

std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

TEST(UiDrawRuns, KindsInOrderWithShortRunsFoldedIntoTheirNeighbour) {
    struct Case {
        std::string triangles, want;
        unsigned offset = 0;  // triangles of another command before this one's
    } cases[] = {
        {"", ""},
        {repeat('o', 20), "o:20"},
        {repeat('o', 20) + repeat('f', 20) + repeat('t', 20), "o:20 f:20 t:20"},
        {repeat('f', 10) + repeat('e', 10), "f:20"},  // a see-through vertex makes it flat, not opaque
        // Two glyph triangles inside a long flat shape: drawn with the atlas, with the shape before.
        {repeat('o', 20) + "tt" + repeat('o', 20), "t:22 o:20"},
        // A short first run joins the one after it.
        {"tt" + repeat('o', 20) + repeat('f', 20), "t:22 f:20"},
        {"tfo", "t:3"},
        // Only this command's own triangles count.
        {repeat('o', 20), "o:20", 5},
    };
    for (const Case& c : cases) {
        ImDrawList list(nullptr);
        addTriangles(list, repeat('t', static_cast<int>(c.offset)));
        addTriangles(list, c.triangles);
        ImDrawCmd cmd{};
        cmd.IdxOffset = c.offset * 3;
        cmd.ElemCount = static_cast<unsigned>(c.triangles.size() * 3);
        std::vector<UiRun> runs = {{UiRunKind::Opaque, 0, 3}};  // runs already there stay
        render::splitUiRuns(list, cmd, kWhiteU, kWhiteV, 16, runs);
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(describe(runs), "o:1" + std::string(c.want.empty() ? "" : " ") + c.want) << c.triangles;
        // Every triangle is drawn once, in order, by a program that can draw it.
        unsigned next = 0;
        for (std::size_t r = 1; r < runs.size(); ++r) {
            EXPECT_EQ(runs[r].firstIndex, next) << c.triangles;
            for (unsigned t = runs[r].firstIndex / 3; t < (runs[r].firstIndex + runs[r].indexCount) / 3;
                 ++t) {
                const char k = c.triangles[t];
                const UiRunKind own = k == 't'   ? UiRunKind::Textured
                                      : k == 'o' ? UiRunKind::Opaque
                                                 : UiRunKind::Flat;
                EXPECT_LE(static_cast<int>(runs[r].kind), static_cast<int>(own)) << c.triangles << " @" << t;
            }
            next += runs[r].indexCount;
        }
        EXPECT_EQ(next, cmd.ElemCount) << c.triangles;
    }
}

}  // namespace
}  // namespace canopy
#endif
