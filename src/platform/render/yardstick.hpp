#pragma once
// A measuring stick for the renderer: a frame's world-space triangles drawn with one trivial shader
// (flat colour, depth test) in one draw call. What the game's frame costs beyond this is the price
// of its shading, passes and draw calls. Needs a current GL context from init() to destruction.
#include <string>
#include <vector>

#include "platform/render/mat4.hpp"

namespace canopy::render {

class Yardstick {
  public:
    Yardstick() = default;
    ~Yardstick();
    Yardstick(const Yardstick&) = delete;
    Yardstick& operator=(const Yardstick&) = delete;

    bool init(std::string& error);
    // Uploads `positions` (x, y, z per vertex, three vertices a triangle) once.
    void upload(const std::vector<float>& positions);
    // Clears the current framebuffer and draws what was uploaded; waits for the picture. Returns the
    // milliseconds it took.
    double draw(const Mat4& viewProj, int width, int height);

  private:
    unsigned program_ = 0, vao_ = 0, vbo_ = 0;
    int count_ = 0, viewProjLoc_ = -1;
};

}  // namespace canopy::render
