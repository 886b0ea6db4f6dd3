/*
 * Turns ImGui's finished draw data into OpenGL draw calls, spending as little as it can on each
 * pixel. init() must have succeeded, with a context current, before draw() is of use; shutdown()
 * releases what init() made, and both init() and the destructor call it. For each draw list,
 * draw() uploads the vertices as they are, has reshapeFans() rewrite a copy of the indices,
 * uploads that copy, and then has splitUiRuns() cut each command into runs that choose the program
 * and the blending. The two helpers fit together because a reshaped fan fills exactly its old
 * index slots with triangles of the same look. The caller's GL state is saved before all this and
 * restored after it.
 */
#include "platform/render/ui_draw_gl.hpp"

#include <imgui.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/render/gl.hpp"
#include "platform/render/shaders.hpp"

namespace canopy::render {

namespace {

constexpr const char* kVertex = R"(#version 330 core
layout(location = 0) in vec2 pos;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;
uniform mat4 proj;
out vec2 fragUv;
out vec4 fragColor;
void main() {
    fragUv = uv;
    fragColor = color;
    gl_Position = proj * vec4(pos, 0.0, 1.0);
}
)";
constexpr const char* kTextured = R"(#version 330 core
in vec2 fragUv;
in vec4 fragColor;
uniform sampler2D atlas;
layout(location = 0) out vec4 outColor;
void main() { outColor = fragColor * texture(atlas, fragUv); }
)";
// Colour stays at location 2 so that this program can share the vertex array with the textured
// one; the uv attribute at location 1 is simply not read.
constexpr const char* kFlatVertex = R"(#version 330 core
layout(location = 0) in vec2 pos;
layout(location = 2) in vec4 color;
uniform mat4 proj;
out vec4 fragColor;
void main() {
    fragColor = color;
    gl_Position = proj * vec4(pos, 0.0, 1.0);
}
)";
constexpr const char* kFlat = R"(#version 330 core
in vec4 fragColor;
layout(location = 0) out vec4 outColor;
void main() { outColor = fragColor; }
)";

// Textured draws everything, Flat what does not sample, Opaque what also needs no blending.
UiRunKind moreGeneral(UiRunKind a, UiRunKind b) { return a < b ? a : b; }

// The GL state the interface's draw changes, as it was before.
struct SavedState {
    GLint program = 0, vao = 0, arrayBuffer = 0, texture = 0, activeTexture = 0;
    GLint srcRgb = 0, dstRgb = 0, srcAlpha = 0, dstAlpha = 0, eqRgb = 0, eqAlpha = 0;
    GLint viewport[4] = {}, scissor[4] = {};
    GLboolean blend = 0, cull = 0, depth = 0, stencil = 0, scissorTest = 0;

    void save() {
        gl::GetIntegerv(GL_CURRENT_PROGRAM, &program);
        gl::GetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
        gl::GetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
        gl::GetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
        // The texture binding belongs to a texture unit, so unit 0 is selected before it is read,
        // after the caller's active unit has been noted.
        gl::ActiveTexture(GL_TEXTURE0);
        gl::GetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        gl::GetIntegerv(GL_BLEND_SRC_RGB, &srcRgb);
        gl::GetIntegerv(GL_BLEND_DST_RGB, &dstRgb);
        gl::GetIntegerv(GL_BLEND_SRC_ALPHA, &srcAlpha);
        gl::GetIntegerv(GL_BLEND_DST_ALPHA, &dstAlpha);
        gl::GetIntegerv(GL_BLEND_EQUATION_RGB, &eqRgb);
        gl::GetIntegerv(GL_BLEND_EQUATION_ALPHA, &eqAlpha);
        gl::GetIntegerv(GL_VIEWPORT, viewport);
        gl::GetIntegerv(GL_SCISSOR_BOX, scissor);
        blend = gl::IsEnabled(GL_BLEND);
        cull = gl::IsEnabled(GL_CULL_FACE);
        depth = gl::IsEnabled(GL_DEPTH_TEST);
        stencil = gl::IsEnabled(GL_STENCIL_TEST);
        scissorTest = gl::IsEnabled(GL_SCISSOR_TEST);
    }
    static void set(GLenum cap, GLboolean on) { on ? gl::Enable(cap) : gl::Disable(cap); }
    void restore() const {
        gl::UseProgram(static_cast<GLuint>(program));
        // The element buffer binding is part of the vertex array object, so it comes back with
        // this and needs no field of its own.
        gl::BindVertexArray(static_cast<GLuint>(vao));
        gl::BindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer));
        // Goes into unit 0, where it was read, so it has to come before the caller's active unit
        // is put back.
        gl::BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
        gl::ActiveTexture(static_cast<GLenum>(activeTexture));
        gl::BlendEquationSeparate(static_cast<GLenum>(eqRgb), static_cast<GLenum>(eqAlpha));
        gl::BlendFuncSeparate(static_cast<GLenum>(srcRgb), static_cast<GLenum>(dstRgb),
                              static_cast<GLenum>(srcAlpha), static_cast<GLenum>(dstAlpha));
        gl::Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        gl::Scissor(scissor[0], scissor[1], scissor[2], scissor[3]);
        set(GL_BLEND, blend);
        set(GL_CULL_FACE, cull);
        set(GL_DEPTH_TEST, depth);
        set(GL_STENCIL_TEST, stencil);
        set(GL_SCISSOR_TEST, scissorTest);
    }
};

}  // namespace

// Works in two passes: the first joins neighbouring triangles of one kind, the second folds short
// runs into their neighbours, compacting `out` in place. Runs stay contiguous and in order
// throughout, so adding up the counts is enough and firstIndex never needs mending.
void splitUiRuns(const ImDrawList& list, const ImDrawCmd& cmd, float whiteU, float whiteV,
                 unsigned minTriangles, std::vector<UiRun>& out) {
    const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
    const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
    // Runs already in `out` belong to the caller; nothing before this point is merged or changed.
    const std::size_t start = out.size();
    for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
        bool flat = true, opaque = true;
        for (unsigned k = 0; k < 3; ++k) {
            const ImDrawVert& v = vtx[idx[i + k]];
            // An exact comparison works because ImGui copies this very uv into the vertices of its
            // solid shapes. All three corners must have it, otherwise the interpolated uv would
            // wander over the atlas.
            flat = flat && v.uv.x == whiteU && v.uv.y == whiteV;
            // One corner below full alpha makes the whole triangle need blending, as in the fading
            // rim of an antialiased shape.
            opaque = opaque && ((v.col >> IM_COL32_A_SHIFT) & 0xFF) == 0xFF;
        }
        // Textured wins even at full vertex alpha, because the atlas's own alpha still shapes the
        // glyph.
        const UiRunKind kind = !flat ? UiRunKind::Textured : opaque ? UiRunKind::Opaque : UiRunKind::Flat;
        if (out.size() > start && out.back().kind == kind)
            out.back().indexCount += 3;
        else
            out.push_back({kind, i, 3});
    }
    // Short runs join the run before them (the first one the run after it).
    const unsigned minIndices = minTriangles * 3;
    // One past the last finished run. It never overtakes r, so writing there cannot destroy a run
    // not yet read.
    std::size_t kept = start;
    for (std::size_t r = start; r < out.size(); ++r) {
        UiRun run = out[r];
        if (kept > start) {
            UiRun& prev = out[kept - 1];
            // Only the first run can be kept while short, as it has nothing before it to join;
            // later short ones are absorbed at once. With a minimum of 48 indices, Opaque 60,
            // Textured 6, Opaque 90 becomes Textured 66, Opaque 90.
            const bool prevShort = kept - 1 == start && prev.indexCount < minIndices;
            if (run.indexCount < minIndices || prevShort || prev.kind == run.kind) {
                prev.kind = moreGeneral(prev.kind, run.kind);
                prev.indexCount += run.indexCount;
                // Made more general, it may now be of the run before it: one draw for both.
                if (kept - 1 > start && out[kept - 2].kind == prev.kind) {
                    // For example Textured 60, Opaque 60, Textured 3: the last turns the middle
                    // one into Textured 63, which then joins the first as Textured 123. One step
                    // back is enough, since kept neighbours otherwise differ in kind.
                    out[kept - 2].indexCount += prev.indexCount;
                    --kept;
                }
                continue;
            }
        }
        out[kept++] = run;
    }
    out.resize(kept);
}

namespace {

// Corners equal in colour and uv interpolate to a constant, so the area may be cut into triangles
// in another way without changing its colour. Positions are left out on purpose.
bool sameLook(const ImDrawVert& a, const ImDrawVert& b) {
    return a.col == b.col && a.uv.x == b.uv.x && a.uv.y == b.uv.y;
}

// Whether the polygon is convex: its corners all turn the same way (straight runs allowed) and it
// goes round once (a star drawn in one stroke turns one way too, but twice round).
bool convex(const ImDrawVert* vtx, const std::vector<ImDrawIdx>& poly) {
    // The direction of the first real bend, 0 until one is found; every later bend must match it.
    int sign = 0;
    float turned = 0;
    const std::size_t n = poly.size();
    for (std::size_t i = 0; i < n; ++i) {
        const ImVec2 p = vtx[poly[i]].pos, q = vtx[poly[(i + 1) % n]].pos, r = vtx[poly[(i + 2) % n]].pos;
        const float ux = q.x - p.x, uy = q.y - p.y, wx = r.x - q.x, wy = r.y - q.y;
        const float cross = ux * wy - uy * wx;
        const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
        if (s != 0 && sign != 0 && s != sign) return false;
        if (s != 0) sign = s;
        // Adds the signed angle turned at q. A square gives four quarter turns, 2 pi in all, while
        // a five-pointed star in one stroke gives five turns of 144 degrees, 4 pi.
        turned += std::atan2(cross, ux * wx + uy * wy);
    }
    // The outer fabs accepts either winding; the tolerance only has to absorb rounding, as the
    // next possible total is a whole turn away.
    return std::fabs(std::fabs(turned) - 2 * 3.14159265f) < 0.01f;
}

}  // namespace

// Scans for the longest fan starting at triangle t, rewrites it if it qualifies, and goes on after
// it. No triangle is added or removed, so index offsets and counts held elsewhere stay valid.
void reshapeFans(const ImDrawVert* vtx, ImDrawIdx* idx, unsigned count, std::vector<ImDrawIdx>& poly) {
    const unsigned triangles = count / 3;
    for (unsigned t = 0; t < triangles;) {
        const ImDrawIdx* first = idx + 3 * t;
        const ImDrawVert& look = vtx[first[0]];
        unsigned end = t + 1;  // one past the fan's last triangle
        if (sameLook(look, vtx[first[1]]) && sameLook(look, vtx[first[2]]))
            while (end < triangles) {
                const ImDrawIdx* next = idx + 3 * end;
                // A fan goes on while the triangle starts at the same corner and its second corner
                // is the third of the triangle before: (0,1,2), (0,2,3), (0,3,4).
                if (next[0] != first[0] || next[1] != idx[3 * end - 1] || !sameLook(look, vtx[next[2]]))
                    break;
                ++end;
            }
        // One or two triangles gain nothing: a quad has a single diagonal however it is cut.
        if (end - t >= 3) {
            // The outline is the first two corners and then each triangle's third, so n triangles
            // give n + 2 corners. It is a copy, which lets the indices be overwritten below.
            poly.assign({first[0], first[1]});
            for (unsigned k = t; k < end; ++k) poly.push_back(idx[3 * k + 2]);
            if (convex(vtx, poly)) {
                // Ears off every other corner, then the same on what is left, down to one triangle.
                ImDrawIdx* out = idx + 3 * t;
                // Each ear writes one triangle and drops one corner. A hexagon 0..5 gives (0,1,2)
                // and (2,3,4), leaving 0,2,4,5; then (0,2,4), leaving 0,4,5, which is the last
                // triangle: four in all, as in the fan.
                while (poly.size() > 3) {
                    std::size_t kept = 0;
                    std::size_t i = 0;
                    for (; i + 2 < poly.size(); i += 2) {
                        *out++ = poly[i], *out++ = poly[i + 1], *out++ = poly[i + 2];
                        poly[kept++] = poly[i];
                    }
                    // Corners after the last full ear are carried over, so the outline stays
                    // closed and in order. Writing into the same vector works because kept never
                    // passes i.
                    for (; i < poly.size(); ++i) poly[kept++] = poly[i];
                    poly.resize(kept);
                }
                *out++ = poly[0], *out++ = poly[1], *out++ = poly[2];
            }
        }
        t = end;
    }
}

bool UiGl::init(std::string& err) {
    // Lets init() be called again without leaking the earlier GL objects.
    shutdown();
    auto link = [&err](Program& p, const char* vs, const char* fs) {
        p.id = linkProgram(vs, fs, err);
        if (!p.id) return false;
        p.proj = gl::GetUniformLocation(p.id, "proj");
        return true;
    };
    if (!link(textured_, kVertex, kTextured) || !link(flat_, kFlatVertex, kFlat)) return false;
    gl::UseProgram(textured_.id);
    // The sampler's unit is stored in the program, so setting it once is enough; draw() binds its
    // textures to unit 0.
    gl::Uniform1i(gl::GetUniformLocation(textured_.id, "atlas"), 0);
    gl::UseProgram(0);

    gl::GenVertexArrays(1, &vao_);
    gl::GenBuffers(1, &vbo_);
    gl::GenBuffers(1, &ibo_);
    gl::BindVertexArray(vao_);
    gl::BindBuffer(GL_ARRAY_BUFFER, vbo_);
    // Bound while vao_ is bound, so the vertex array remembers it. GL_ARRAY_BUFFER is not
    // remembered that way, which is why draw() binds vbo_ itself.
    gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    gl::EnableVertexAttribArray(0);
    gl::EnableVertexAttribArray(1);
    gl::EnableVertexAttribArray(2);
    constexpr auto stride = static_cast<GLsizei>(sizeof(ImDrawVert));
    gl::VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride,
                            reinterpret_cast<const void*>(offsetof(ImDrawVert, pos)));
    gl::VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                            reinterpret_cast<const void*>(offsetof(ImDrawVert, uv)));
    // Normalised: the packed bytes 0..255 reach the shader as 0..1.
    gl::VertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                            reinterpret_cast<const void*>(offsetof(ImDrawVert, col)));
    gl::BindVertexArray(0);

    // The font atlas, as ImGui built it (white where there is no glyph ink, alpha the coverage).
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    GLint previous = 0;
    gl::GetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    gl::GenTextures(1, &font_);
    gl::BindTexture(GL_TEXTURE_2D, font_);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Rows are tightly packed; a row length left over from another upload would skew the atlas.
    gl::PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    gl::BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    // ImGui hands this value back in each text or shape command's TextureId, and draw() casts it
    // back to the GL name.
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(font_)));
    io.BackendRendererName = "canopy";
    // Lets ImGui go past the 65536 vertices that 16-bit indices reach, by giving commands a
    // VtxOffset; draw() honours it as the base vertex.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    return true;
}

// Each name is cleared once deleted, so a second call does nothing. While there is something to
// delete, the GL context must be current.
void UiGl::shutdown() {
    if (textured_.id) gl::DeleteProgram(textured_.id), textured_ = {};
    if (flat_.id) gl::DeleteProgram(flat_.id), flat_ = {};
    if (vao_) gl::DeleteVertexArrays(1, &vao_), vao_ = 0;
    if (vbo_) gl::DeleteBuffers(1, &vbo_), vbo_ = 0;
    if (ibo_) gl::DeleteBuffers(1, &ibo_), ibo_ = 0;
    if (font_) {
        gl::DeleteTextures(1, &font_), font_ = 0;
        // The atlas must not keep the name of a deleted texture. ImGui's context may already be
        // gone when the destructor runs, hence the test.
        if (ImGui::GetCurrentContext()) ImGui::GetIO().Fonts->SetTexID(nullptr);
    }
}

void UiGl::draw(const ImDrawData& data) {
    const int fbW = static_cast<int>(data.DisplaySize.x * data.FramebufferScale.x);
    const int fbH = static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y);
    // A minimised window has a display size of zero, which would also divide by zero in the
    // projection below.
    if (fbW <= 0 || fbH <= 0 || data.TotalVtxCount == 0 || !textured_.id) return;
    SavedState saved;
    saved.save();

    const float l = data.DisplayPos.x, r = data.DisplayPos.x + data.DisplaySize.x;
    const float t = data.DisplayPos.y, b = data.DisplayPos.y + data.DisplaySize.y;
    // Column by column, as GL expects: left and right go to -1 and 1, top and bottom to 1 and -1,
    // because ImGui's y grows downwards. On a 1920 wide display at 0, x = 1920 gives 2 - 1 = 1.
    const float proj[16] = {2 / (r - l),       0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, -1, 0, (r + l) / (l - r),
                            (t + b) / (b - t), 0, 1};
    auto setup = [&] {
        gl::Viewport(0, 0, fbW, fbH);
        gl::Enable(GL_BLEND);
        gl::BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        // Alpha has factors of its own so that an opaque framebuffer stays opaque: a + 1 * (1 - a)
        // = 1.
        gl::BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        gl::Disable(GL_CULL_FACE);
        gl::Disable(GL_DEPTH_TEST);
        gl::Disable(GL_STENCIL_TEST);
        gl::Enable(GL_SCISSOR_TEST);
        // The textured program comes last and so stays in use, which is what `current` assumes
        // after every setup().
        for (const Program* p : {&flat_, &textured_}) {
            gl::UseProgram(p->id);
            gl::UniformMatrix4fv(p->proj, 1, GL_FALSE, proj);
        }
        gl::BindVertexArray(vao_);
        gl::BindBuffer(GL_ARRAY_BUFFER, vbo_);
    };
    setup();
    // These three mirror the GL state so that unchanged state is not set again. They must match
    // what setup() leaves behind, or a needed switch would be skipped.
    const Program* current = &textured_;
    bool blending = true;
    ImTextureID boundTexture = nullptr;

    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    const ImVec2 off = data.DisplayPos, scale = data.FramebufferScale;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        gl::BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list.VtxBuffer.Size) * sizeof(ImDrawVert),
                       list.VtxBuffer.Data, GL_STREAM_DRAW);
        // The draw data is const, so the fans are reshaped in a copy, for all commands before the
        // one upload they share.
        indices_.assign(list.IdxBuffer.Data, list.IdxBuffer.Data + list.IdxBuffer.Size);
        for (const ImDrawCmd& cmd : list.CmdBuffer)
            if (!cmd.UserCallback)
                reshapeFans(list.VtxBuffer.Data + cmd.VtxOffset, indices_.data() + cmd.IdxOffset,
                            cmd.ElemCount, polygon_);
        gl::BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices_.size() * sizeof(ImDrawIdx)),
                       indices_.data(), GL_STREAM_DRAW);
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            if (cmd.UserCallback) {
                if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
                    setup();
                    current = &textured_, blending = true, boundTexture = nullptr;
                } else {
                    cmd.UserCallback(&list, &cmd);
                }
                continue;
            }
            const float x0 = (cmd.ClipRect.x - off.x) * scale.x, y0 = (cmd.ClipRect.y - off.y) * scale.y;
            const float x1 = (cmd.ClipRect.z - off.x) * scale.x, y1 = (cmd.ClipRect.w - off.y) * scale.y;
            // An empty clip shows nothing, and a negative size would be a GL error.
            if (x1 <= x0 || y1 <= y0) continue;
            // GL measures the scissor box from the bottom left, so the clip's lower edge becomes
            // its origin: rows 100 to 300 of 1080 give y = 780 and height 200.
            gl::Scissor(static_cast<int>(x0), static_cast<int>(fbH - y1), static_cast<int>(x1 - x0),
                        static_cast<int>(y1 - y0));
            if (cmd.TextureId != boundTexture) {
                gl::BindTexture(GL_TEXTURE_2D,
                                static_cast<GLuint>(reinterpret_cast<std::intptr_t>(cmd.TextureId)));
                boundTexture = cmd.TextureId;
            }
            runs_.clear();
            // Reads the list's original indices, not the reshaped ones. The kinds still fit, since
            // every triangle of a reshaped fan has the look of the one it replaced.
            splitUiRuns(list, cmd, white.x, white.y, 16, runs_);
            for (const UiRun& run : runs_) {
                const Program* want = run.kind == UiRunKind::Textured ? &textured_ : &flat_;
                if (want != current) gl::UseProgram(want->id), current = want;
                const bool blend = run.kind != UiRunKind::Opaque;
                if (blend != blending) SavedState::set(GL_BLEND, blend), blending = blend;
                // Indices count from the command's first vertex, so VtxOffset is added here; the
                // offset into the index buffer is in bytes.
                gl::DrawElementsBaseVertex(
                    GL_TRIANGLES, static_cast<GLsizei>(run.indexCount),
                    sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                    reinterpret_cast<const void*>((cmd.IdxOffset + run.firstIndex) * sizeof(ImDrawIdx)),
                    static_cast<GLint>(cmd.VtxOffset));
            }
        }
    }
    saved.restore();
}

}  // namespace canopy::render
