#pragma once
// When the kept shadow maps are drawn. The sun's box stands round the eye and follows it in whole
// steps: a step along each way the eye is a whole step off (a camera shaking on a step's edge does
// not flip between two boxes; an eye that jumped farther is met by a box round it). What stands
// still is cast into the kept map of the box once, under a key over the box and every still
// caster's mesh and placement; each frame only the characters are drawn again.
//
// Drawing a map whole costs one frame several milliseconds, so the box the eye is heading into
// (the neighbour on the side it leaves by if it goes on as in the last frame) is drawn ahead into a
// spare map, a slice of its casters a frame, faster as the step comes nearer. When the box steps
// there under the key the spare was begun with, its last casters (if any) are drawn and the two
// maps swap; the map left behind stays spare, ready for an eye that turns back. A key that matches
// neither (the eye jumped or turned late, a caster moved meanwhile) draws the kept map whole.
// No GL here: the renderer draws what this decides.
#include <cstddef>
#include <cstdint>

#include <vector>

#include "platform/render/culling.hpp"
#include "platform/render/mat4.hpp"

namespace canopy::render {

// Texels [x0, x1) x [y0, y1) of a shadow map; none when x0 >= x1 or y0 >= y1.
struct TexelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};
// The texels of a `size`-texel map drawn through `lightVP` (orthographic) that anything within the
// box round `spheres` can cover, a texel to spare each side, clamped to the map.
TexelRect shadowTexels(const std::vector<Sphere>& spheres, const Mat4& lightVP, int size);

class ShadowSchedule {
  public:
    static constexpr float kStep = 4;          // metres between the box's places
    static constexpr std::size_t kSlices = 4;  // frames a spare map is drawn over

    // Moves the box with the eye (once a frame); returns its centre for this frame.
    Vec3 follow(Vec3 eye);
    // The box's place nearest to `eye` (where it stands after a jump).
    static Vec3 nearestStep(Vec3 eye);

    // This frame's share of a spare map's casters, [begin, end) of their list.
    struct Slice {
        std::size_t begin = 0, end = 0;
    };

    enum class Kept { Keep, Swap, Redraw };
    // What to do with the kept map for the key of this frame's box and still casters. Swap: the spare
    // map is of exactly that; draw `rest` of its casters into it (this frame's casters of the box in
    // their own order; often none) and exchange the two. Redraw: draw every still caster into the
    // kept map.
    Kept kept(uint64_t key, Slice& rest);

    // The box to draw a spare map for this frame, if any (into `focus`): the neighbour the box steps
    // to if the eye goes on as in the last frame; none while it stands still.
    bool ahead(Vec3& focus);
    // That box's key and number of still casters this frame. True when its spare map must be begun
    // (the renderer clears it): none is kept or under way for this box under this key. Its casters
    // are drawn over the next frames in an order of their own (not the items' order, which changes).
    bool beginSpare(Vec3 focus, uint64_t key, std::size_t casters);
    // The casters of the spare map to draw this frame; empty once all are drawn.
    Slice nextSlice();

    // The maps' contents are gone (resized): the next frame draws the kept map whole.
    void forget();

  private:
    bool set_ = false;
    Vec3 focus_;
    Vec3 lastEye_, motion_;             // the eye, and how far it moved in the last frame
    std::size_t framesLeft_ = kSlices;  // before the eye leaves its box on its course (1..kSlices)
    uint64_t keptKey_ = 0;
    bool keptValid_ = false;
    Vec3 keptFocus_;  // the box the kept map was drawn for
    struct Spare {
        bool valid = false;  // begun (complete once drawn == count)
        Vec3 focus;
        uint64_t key = 0;
        std::size_t drawn = 0, count = 0;
    } spare_;
};

}  // namespace canopy::render
