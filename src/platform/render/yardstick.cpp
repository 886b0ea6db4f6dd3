/*
 * Times how long a list of triangles takes to draw with one fixed shader. init() makes the program
 * and a vertex array tied to an empty buffer, upload() fills that buffer and sets the vertex
 * count, and draw() renders it and returns the elapsed time, so they have to be called in that
 * order.
 */
#include "platform/render/yardstick.hpp"

#include <chrono>

#include "platform/render/gl.hpp"
#include "platform/render/shaders.hpp"

namespace canopy::render {

namespace {
const char* kVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
uniform mat4 uViewProj;
void main() { gl_Position = uViewProj * vec4(aPos, 1.0); }
)";
const char* kFs = R"(#version 330 core
out vec4 fragColor;
void main() { fragColor = vec4(0.4, 0.6, 0.3, 1.0); }
)";
}  // namespace

Yardstick::~Yardstick() {
    // Ids stay 0 until init() creates them, so nothing is deleted after a failed link.
    if (vbo_) gl::DeleteBuffers(1, &vbo_);
    if (vao_) gl::DeleteVertexArrays(1, &vao_);
    if (program_) gl::DeleteProgram(program_);
}

bool Yardstick::init(std::string& error) {
    program_ = linkProgram(kVs, kFs, error);
    if (!program_) return false;
    viewProjLoc_ = gl::GetUniformLocation(program_, "uViewProj");
    gl::GenVertexArrays(1, &vao_);
    gl::GenBuffers(1, &vbo_);
    gl::BindVertexArray(vao_);
    gl::BindBuffer(GL_ARRAY_BUFFER, vbo_);
    gl::EnableVertexAttribArray(0);
    // Ties vbo_ to the vertex array, so upload() need not touch the array again.
    gl::VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
    gl::BindVertexArray(0);
    return true;
}

void Yardstick::upload(const std::vector<float>& positions) {
    gl::BindBuffer(GL_ARRAY_BUFFER, vbo_);
    gl::BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(positions.size() * sizeof(float)),
                   positions.data(), GL_STATIC_DRAW);
    count_ = static_cast<int>(positions.size() / 3);
}

double Yardstick::draw(const Mat4& viewProj, int width, int height) {
    const auto start = std::chrono::steady_clock::now();
    gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl::Viewport(0, 0, width, height);
    gl::Enable(GL_DEPTH_TEST);
    // The depth mask also governs glClear, so it must be on before the clear.
    gl::DepthMask(GL_TRUE);
    gl::Disable(GL_BLEND);
    // The game skips the faces turned away from the eye (its meshes' outward faces are clockwise on
    // screen); so does the yardstick, drawing the same triangles.
    gl::Enable(GL_CULL_FACE);
    gl::FrontFace(GL_CW);
    gl::CullFace(GL_BACK);
    gl::ClearColor(0.7f, 0.8f, 0.8f, 1);
    gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl::UseProgram(program_);
    gl::UniformMatrix4fv(viewProjLoc_, 1, GL_FALSE, viewProj.m);
    gl::BindVertexArray(vao_);
    gl::DrawArrays(GL_TRIANGLES, 0, count_);
    // Waits for the GPU; without it the time would cover little more than issuing the commands.
    gl::Finish();
    gl::Disable(GL_CULL_FACE);
    gl::BindVertexArray(0);
    gl::UseProgram(0);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace canopy::render
