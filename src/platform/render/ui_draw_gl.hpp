#pragma once
// Draws Dear ImGui's draw lists with OpenGL 3.3, cheaply on a software rasteriser. Most of the
// interface is flat colour (only text samples the font atlas), and a software rasteriser pays for
// every texture lookup and every blended pixel. So each command's triangles are drawn in runs:
// text with the textured program, flat shapes with a program that never samples, and fully opaque
// flat shapes without blending. The order of the triangles is kept, and every run gives the same
// pixels the textured, blended program would (the atlas's white texel is exactly 1, and blending a
// fully opaque colour gives that colour), so the picture is the same.
#include <cstdint>
#include <string>
#include <vector>

#include <imgui.h>

namespace canopy::render {

// How one stretch of a command's triangles is drawn, from the most general to the cheapest.
enum class UiRunKind : uint8_t { Textured, Flat, Opaque };

struct UiRun {
    UiRunKind kind;
    unsigned firstIndex;  // into the command's indices
    unsigned indexCount;
};

// Splits a command's triangles into runs (appended to `out`). A run shorter than `minTriangles`
// is drawn as part of its neighbour, with the more general of their programs, so that a few
// triangles never cost a draw call of their own. (`whiteU`, `whiteV`) is the atlas's white texel.
void splitUiRuns(const ImDrawList& list, const ImDrawCmd& cmd, float whiteU, float whiteV,
                 unsigned minTriangles, std::vector<UiRun>& out);

// Rewrites every flat convex fan among `count` indices in place: ImGui fills a convex shape as a
// fan of triangles from its first corner, long slivers across the whole shape, and a software
// rasteriser shades every 4x4 block that a triangle's edge crosses once per triangle, so long
// shared edges cost work beyond the shape's area. The same polygon is cut into ears instead (short
// edges, then ever larger ones), the same number of triangles covering the same pixels. A fan is a run of
// triangles (a, b, c), (a, c, d), ... of one colour and one atlas texel whose corners turn one way; anything
// else is left as it is. `vtx` is the command's first vertex; `polygon` is scratch space.
void reshapeFans(const ImDrawVert* vtx, ImDrawIdx* idx, unsigned count, std::vector<ImDrawIdx>& polygon);

class UiGl {
  public:
    UiGl() = default;
    ~UiGl() { shutdown(); }
    UiGl(const UiGl&) = delete;
    UiGl& operator=(const UiGl&) = delete;

    // With a current context and ImGui's font atlas built (fonts added): compiles the programs,
    // uploads the atlas and tells ImGui this backend draws large meshes. False with `err`.
    bool init(std::string& err);
    void shutdown();
    // Draws the frame's lists over what is in the framebuffer (the draw data's display size times
    // its framebuffer scale). The GL state it changes is put back afterwards.
    void draw(const ImDrawData& data);

  private:
    struct Program {
        unsigned id = 0;
        int proj = -1;
    };
    Program textured_, flat_;
    unsigned vao_ = 0, vbo_ = 0, ibo_ = 0, font_ = 0;
    std::vector<UiRun> runs_;  // reused every frame
    std::vector<ImDrawIdx> indices_, polygon_;
};

}  // namespace canopy::render
