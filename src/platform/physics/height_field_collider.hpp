#pragma once
// The level's ground with height: a bowl round a flat floor. The scene describes the shape; the
// heights are worked out from it when the collider is first used (a scene's navigation build or
// its first physics step; so from where everything stands as authored), over a grid of `cellSize`.
// Fields changed after that are not seen:
//
//   * inside the floor rectangle (floorMin..floorMax, x and z) the ground is flat at the floor's
//     height except within `band` of its edges, where it rises to `rise` at the edge (a quadratic
//     rise: gentle at first, steepest at the edge), rolled by `roll` (a fraction of the height,
//     waves of `rollLength` metres) so the rise reads as hills;
//   * every authored object of the scene keeps flat ground within `flatRadius` of where it stands
//     (of its collider's footprint where it has one near the floor), and the ground climbs back to
//     the bowl over `flatBlend` beyond that; so do the rectangles in `flatAreas` (pairs of corners,
//     x and z) and everything under `ignore` is not counted (the floor itself, the edge walls, the
//     hills outside);
//   * low hills stand inside the floor: `hills` are their tops (x, height over the floor, z), each
//     falling smoothly to the floor over its height times `hillSpread`, flattened round authored
//     objects as the margins are;
//   * a river's channel along the straight line `channelFrom`..`channelTo` (x and z) is carved
//     `channelDepth` under the floor at the line, `channelWidth` to either side, with the floor
//     reaching its rim; its banks are cut down to `bankDrop` under the floor at the rim and rise
//     back to the floor over `bankWidth`, except in the rectangles of `bankKeep` (pairs of corners,
//     x and z), where the floor reaches the rim as before (blended over `flatBlend`). The floor
//     itself (the level's floor boxes) must be cut away wherever the ground leaves it;
//     navigation is given no triangle with a corner under `waterLevel` (the deep water);
//   * beyond the floor the ground holds the edge's height for `shelf` metres (a camera behind
//     someone standing at the edge stays above it), then rises on at the slope it reached at the
//     edge, out to `skirt` metres: drawn only (the edge walls keep everyone inside), so the bowl
//     meets the hills round it.
//
// The collider is the part inside the floor (see HeightField for the flat part, which stays the
// floor's own); the navigation mesh is built from the same triangles. The object's position moves
// the field; rotation and scale are not honoured.
//
// The walkable heights are kept once per process under everything they are worked out from (the
// fields above and the flat ground the scene's objects keep, all as bits): a level loaded again
// with the same ground reuses them instead of working them out again.
//
// The game's build bakes the grounds of its scenes (bakeKept, from the bake tool) into the baked
// folder: DIR/ground/<digest of the inputs>.ground. A ground not kept yet reads its heights from
// the engine's baked folder before working them out. A file is used only when it holds exactly
// these inputs (every bit, compared whole, not by the digest that names it), was made by this
// version of the file and of the height functions, reads back complete (checksum) with as many
// heights as the inputs' grid has, and a spread of its heights, on the floor and off it, are those
// the functions give here. Otherwise the heights are worked out as without a bake (the engine's
// log says why, at debug level).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/physics/height_field.hpp"
#include "platform/physics/physics_world.hpp"

namespace canopy {

class HeightFieldCollider : public Collider {
  public:
    Vec3 floorMin{-10, 0, -10};  // x and z
    Vec3 floorMax{10, 0, 10};
    float cellSize = 2;
    float band = 10;
    float rise = 2;
    float roll = 0.3f;
    float rollLength = 25;
    float skirt = 0;
    float shelf = 0;
    float flatRadius = 3;
    float flatBlend = 5;
    std::vector<Vec3> flatAreas;
    std::vector<ObjRef> ignore;
    std::vector<Vec3> hills;
    float hillSpread = 6;
    Vec3 channelFrom, channelTo;
    float channelWidth = 0;  // none
    float channelDepth = 1;
    float bankWidth = 4;
    float bankDrop = 0;
    std::vector<Vec3> bankKeep;
    float waterLevel = -1e30f;

    physics::LocalShape localShape() const override;
    // The walkable field (inside the floor) and the drawn one (with the skirt).
    const physics::HeightField& ground() const;
    const physics::HeightField& drawn() const;
    // Says what the heights are (equal for equal fields): a drawn copy can be kept under it.
    std::uint64_t shapeKey() const;
    // Height of the ground's shape at (x, z), flat ground round authored objects included.
    float heightAt(float x, float z) const;
    static void reflect(TypeBuilder<HeightFieldCollider>& t);

    // Writes every ground this process keeps into DIR/ground/ (created; one file a ground, written
    // whole under a temporary name first). False with *error set when one could not be written.
    static bool bakeKept(const std::string& dir, std::string* error);
    // How many grounds this process has worked out from their inputs (not reused, not read).
    static std::size_t groundsWorkedOut();
    // Forgets the kept grounds, so the next collider reads or works out its own (tests, tools).
    static void forgetKept();

  private:
    // Everything the heights are worked out from, taken when the collider is first used. The
    // heights are a function of this alone (the functions that work them out see nothing else),
    // and its bits whole are the key they are kept under.
    struct Keep {
        float minX, minZ, maxX, maxZ;
    };
    struct Shape {
        Vec3 floorMin, floorMax;
        float cellSize, band, rise, roll, rollLength, skirt, shelf, flatRadius, flatBlend, hillSpread;
    };
    struct Channel {
        Vec3 from, to;
        float width, depth, bankWidth, bankDrop, waterLevel;
    };
    struct Inputs {
        Shape shape;
        Channel channel;
        std::vector<Vec3> flatAreas, bankKeep, hills;
        std::vector<Keep> keep;  // footprints of what stands near the rising margin
    };

    struct Built;
    struct Kept;
    static Kept& kept();
    // Lays out the grid of the field (`marginCells` beyond the floor on every side): what fill()
    // sets apart from the heights.
    static void layOut(const Inputs& in, physics::HeightField& f, int marginCells);
    // The baked ground of these inputs in `dir`, or null (*why says what was wrong with a file
    // that is there; empty when there is none).
    static std::shared_ptr<Built> readBaked(const std::string& dir, const Inputs& in,
                                            const std::vector<std::byte>& key, std::string* why);
    // These see only their arguments: nothing outside the inputs can shape the heights.
    static float bowl(const Shape& s, float x, float z);
    static float hillsAt(const Inputs& in, float x, float z);
    static float flatness(const Inputs& in, float x, float z);  // 0 on kept-flat ground .. 1 clear of it
    static float channel(const Inputs& in, float x, float z);   // 0 .. below the floor
    static float heightOf(const Inputs& in, float x, float z);
    static void fill(const Inputs& in, physics::HeightField& f, int marginCells);
    static std::vector<std::byte> keyOf(const Inputs& in);

    void build() const;
    void buildDrawn() const;
    void gatherKept(const GameObject& o, const Inputs& in, std::vector<Keep>& keep) const;

    mutable bool drawnBuilt_ = false;
    mutable std::uint64_t key_ = 0;
    mutable Inputs inputs_;
    mutable std::shared_ptr<const Built> built_;  // shared with every collider of equal inputs
    mutable physics::HeightField drawn_;
};

}  // namespace canopy
