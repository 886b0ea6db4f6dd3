// How the interface's triangles are drawn: split into draws (text with the atlas, flat colour without
// it, fully opaque flat colour without blending; order kept, short runs folded into a neighbour) and
// convex fans cut into ears (the same polygon, the same pixels).
#ifdef CANOPY_WINDOW
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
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
        // A run made textured by a short one after it joins the textured run before it.
        {repeat('t', 20) + repeat('f', 20) + "tt" + repeat('o', 20), "t:42 o:20"},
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

// A fan over `corners` as ImGui fills a convex shape (from the first corner), each vertex in
// `colour`; with `tail`, one more triangle that chains onto it like the fan's own but reaches a vertex
// of another colour (the first triangle of the shape's soft edge).
struct Fan {
    std::vector<ImDrawVert> vtx;
    std::vector<ImDrawIdx> idx;
    Fan(const std::vector<ImVec2>& corners, ImU32 colour, bool tail = true) {
        for (const ImVec2& p : corners) vtx.push_back({p, {kWhiteU, kWhiteV}, colour});
        const auto n = static_cast<ImDrawIdx>(corners.size());
        for (ImDrawIdx i = 2; i < n; ++i) idx.insert(idx.end(), {0, static_cast<ImDrawIdx>(i - 1), i});
        if (tail) {
            vtx.push_back(
                {{corners.back().x + 1, corners.back().y}, {kWhiteU, kWhiteV}, IM_COL32(0, 0, 0, 0)});
            idx.insert(idx.end(), {0, static_cast<ImDrawIdx>(n - 1), n});
        }
    }
};

std::vector<ImVec2> circle(int n, float r) {
    std::vector<ImVec2> out;
    for (int i = 0; i < n; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
        out.push_back({100 + r * std::cos(a), 100 + r * std::sin(a)});
    }
    return out;
}

float area(const std::vector<ImDrawVert>& v, const ImDrawIdx* t) {
    const ImVec2 a = v[t[0]].pos, b = v[t[1]].pos, c = v[t[2]].pos;
    return ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
}

TEST(UiDrawFans, ConvexFlatFansBecomeEarsOfTheSamePolygonAndNothingElseChanges) {
    // A circle and a rounded bar (corners clustered at its ends).
    std::vector<ImVec2> bar;
    for (const ImVec2& p : circle(24, 10)) bar.push_back({p.x < 100 ? p.x - 150 : p.x + 150, p.y});
    for (const std::vector<ImVec2>& corners : {circle(40, 90), circle(5, 30), bar}) {
        Fan f(corners, IM_COL32(200, 100, 50, 204));
        const std::vector<ImDrawIdx> before = f.idx;
        std::vector<ImDrawIdx> scratch;
        render::reshapeFans(f.vtx.data(), f.idx.data(), static_cast<unsigned>(f.idx.size()), scratch);
        const std::size_t fanIdx = (corners.size() - 2) * 3;
        ASSERT_EQ(f.idx.size(), before.size());
        // The fringe after the fan is untouched.
        EXPECT_EQ(std::vector<ImDrawIdx>(f.idx.begin() + static_cast<long>(fanIdx), f.idx.end()),
                  std::vector<ImDrawIdx>(before.begin() + static_cast<long>(fanIdx), before.end()));
        // A triangulation of the same polygon: every outline edge once, every inner edge twice, the
        // same turn and total area; and its inner edges are shorter in all than the fan's.
        auto edges = [&](const std::vector<ImDrawIdx>& ix, float& inner) {
            std::map<std::pair<int, int>, int> e;
            float signedArea = 0;
            for (std::size_t t = 0; t < fanIdx; t += 3) {
                signedArea += area(f.vtx, &ix[t]);
                EXPECT_GT(area(f.vtx, &ix[t]), 0);
                for (int k = 0; k < 3; ++k) {
                    const int a = ix[t + static_cast<std::size_t>(k)],
                              b = ix[t + static_cast<std::size_t>((k + 1) % 3)];
                    e[{std::min(a, b), std::max(a, b)}]++;
                }
            }
            inner = 0;
            const int n = static_cast<int>(corners.size());
            for (const auto& [ab, count] : e) {
                const bool outline = ab.second - ab.first == 1 || (ab.first == 0 && ab.second == n - 1);
                EXPECT_EQ(count, outline ? 1 : 2) << ab.first << "-" << ab.second;
                if (!outline)
                    inner += std::hypot(f.vtx[ab.first].pos.x - f.vtx[ab.second].pos.x,
                                        f.vtx[ab.first].pos.y - f.vtx[ab.second].pos.y) /
                             2;
            }
            return signedArea;
        };
        float innerBefore = 0, innerAfter = 0;
        EXPECT_NEAR(edges(f.idx, innerAfter), edges(before, innerBefore), 1e-2f);
        if (corners.size() > 5) {
            EXPECT_LT(innerAfter, innerBefore * 0.8f) << corners.size();
        }
    }

    // Left alone: shapes that are not convex (an arrow; a star in one stroke, which turns one way but
    // twice round), one whose first corner differs in colour, and quads of two triangles (text).
    Fan arrow({{0, 0}, {10, 5}, {20, 0}, {10, 20}, {0, 20}}, IM_COL32(255, 255, 255, 255), false);
    std::vector<ImVec2> points = circle(5, 40), star;
    for (int i = 0; i < 5; ++i) star.push_back(points[static_cast<std::size_t>(i * 2 % 5)]);
    Fan starFan(star, IM_COL32(255, 255, 255, 255), false);
    Fan shaded(circle(12, 20), IM_COL32(255, 255, 255, 255), false);
    shaded.vtx[0].col = IM_COL32(255, 0, 0, 255);  // its first corner, the one every triangle shares
    Fan quad({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, IM_COL32(255, 255, 255, 255), false);
    for (Fan* f : {&arrow, &starFan, &shaded, &quad}) {
        const std::vector<ImDrawIdx> before = f->idx;
        std::vector<ImDrawIdx> scratch;
        render::reshapeFans(f->vtx.data(), f->idx.data(), static_cast<unsigned>(f->idx.size()), scratch);
        EXPECT_EQ(f->idx, before);
    }
}

}  // namespace
}  // namespace canopy
#endif
