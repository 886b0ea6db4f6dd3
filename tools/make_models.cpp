// Writes the characters' skinned models (content/models/NAME.gltf + NAME.bin, glTF 2.0): simple
// stylised low-poly bodies built from ellipsoids and tapered limbs, a skeleton, skin weights that
// blend across the joints and keyframed clips named after the animator states they show.
//
//   canopy_make_models OUT_DIR
//
// The models are built in the game's model space (x right, y up, z forward, feet at the origin)
// and written the glTF way (right-handed, the model facing +z): x is mirrored on the way out and
// back in the loader, so a designer's export that follows glTF's conventions drops in unchanged.
// A material named "main", "shade" or "skin" takes its colour from the game at run time (the
// renderer's colour, its darker shade, the gorilla's bare skin); any other keeps its own colour.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/math.hpp"

using canopy::Quat;
using canopy::Vec3;
using nlohmann::json;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDeg = kPi / 180.f;

// Bones are stored parents first, and a bone's place in the list is its number throughout:
// vertices name it as a joint, and write() gives bone i the glTF node i + 1, because node 0 holds
// the mesh. The first bone has to be the root, since write() hangs the root's movement and the
// skin's skeleton on it. A rest pose has joint positions but no rotations.
struct Bone {
    std::string name;
    int parent = -1;
    Vec3 head;  // the joint, in model space, at rest
};

struct Material {
    std::string name;
    float r = 1, g = 1, b = 1;
};

// A corner of one triangle, never shared with a neighbour. Slot 0 holds the bone the part belongs
// to and slots 1 to 3 take the bones it blends towards. Unused slots keep joint 0 with weight 0,
// which has no effect. tri() takes each blend's share out of slot 0, so the four weights add up to
// 1.
struct SkinVertex {
    Vec3 p, n;
    int joints[4] = {0, 0, 0, 0};
    float weights[4] = {1, 0, 0, 0};
};

// How a part's vertices follow the bones: all to `bone`, blended over `radius` towards the bone
// beyond each joint (half and half at the joint itself).
struct Blend {
    // A number in the bones list, filled by Builder::toward(), so the other bone has to exist
    // before the part is made.
    int bone = -1;
    Vec3 joint;
    Vec3 dir;  // pointing from the part towards the other bone's side
    // Measured along `dir` in model units. A radius of 0.12 means that vertices more than 0.12
    // before the joint follow their own bone entirely.
    float radius = 0.1f;
};

struct Clip {
    std::string name;
    // In seconds. The pose function works in seconds too, so the times written inside a pose have
    // to be changed along with the length.
    float length = 1;
    // The number of steps, not of keys: write() stores samples + 1 keys, so 12 steps over 1 second
    // give 13 keys 1/12 s apart. A movement faster than two steps or so is lost between the keys.
    int samples = 12;
    // Makes write() store the pose of time 0 again as the last key, so the clip joins up with its
    // own start. The flag itself does not go into the glTF. A clip that has to end in a different
    // pose from its start, such as a death, needs it false.
    bool loop = true;
    // Fills the bones' rotations (Euler degrees, order z x y) and the root's offset at time t.
    std::function<void(float t, std::map<std::string, Vec3>& rot, Vec3& rootMove)> pose;
};

// Gathers one character. Bones come first, because parts and blends look them up by name as they
// are made and an unknown name ends the program; materials come before the parts that take their
// numbers. ellipsoid(), limb() and box() differ in the corners they compute, and all pass their
// faces to tri(), which adds the skin weights. Clips are kept as functions and run later by
// write().
class Builder {
  public:
    std::vector<Bone> bones;
    std::vector<Material> materials;
    // Triangle t owns vertices 3t, 3t + 1 and 3t + 2, and its material is entry t of
    // triangleMaterial. write() computes its indices from that, so the two lists have to grow
    // together, as they do in tri().
    std::vector<SkinVertex> vertices;   // three per triangle (flat shaded)
    std::vector<int> triangleMaterial;  // one per triangle
    std::vector<Clip> clips;

    // An empty parent makes a root. Any other parent has to have been added already, or find()
    // stops the program.
    int bone(const std::string& name, const std::string& parent, Vec3 head) {
        bones.push_back({name, parent.empty() ? -1 : find(parent), head});
        return static_cast<int>(bones.size()) - 1;
    }
    // Ends the whole program on an unknown name, so a misspelt bone in a part or a blend cannot
    // give a half-skinned model. Names used inside a clip's pose do not pass through here: write()
    // looks up the bones it knows, and a rotation under another name is silently dropped.
    int find(const std::string& name) const {
        for (std::size_t i = 0; i < bones.size(); ++i)
            if (bones[i].name == name) return static_cast<int>(i);
        std::fprintf(stderr, "make_models: no bone %s\n", name.c_str());
        std::exit(1);
    }
    // Asking again for a known name gives back the first entry, and the colour passed the second
    // time is ignored.
    int material(const std::string& name, float r = 1, float g = 1, float b = 1) {
        for (std::size_t i = 0; i < materials.size(); ++i)
            if (materials[i].name == name) return static_cast<int>(i);
        materials.push_back({name, r, g, b});
        return static_cast<int>(materials.size()) - 1;
    }

    // An ellipsoid of `slices` x `stacks` faces; `stripe` (a material) colours every other ring
    // band along the ellipsoid's local z axis when set.
    void ellipsoid(Vec3 centre, Vec3 radii, Vec3 eulerDeg, int mat, const std::string& boneName,
                   std::vector<Blend> blends = {}, int slices = 9, int stacks = 6, int stripe = -1) {
        const Quat q = Quat::euler(eulerDeg);
        auto at = [&](int i, int j) {
            // j runs from the pole at local +y (j = 0) to the one at -y (j = stacks), and i runs
            // round the local y axis. The point is scaled by the radii before it is turned, so the
            // radii are along the ellipsoid's own axes.
            const float th = kPi * static_cast<float>(j) / static_cast<float>(stacks);
            const float ph = 2 * kPi * static_cast<float>(i) / static_cast<float>(slices);
            Vec3 local{std::sin(th) * std::cos(ph) * radii.x, std::cos(th) * radii.y,
                       std::sin(th) * std::sin(ph) * radii.z};
            return centre + q.rotate(local);
        };
        for (int j = 0; j < stacks; ++j)
            for (int i = 0; i < slices; ++i) {
                int m = mat;
                // Every third slice takes the stripe colour, leaving out the first and last stacks
                // round the poles. With 12 slices and 7 stacks, slices 0, 3, 6 and 9 are dark in
                // stacks 1 to 5, which gives bands running from near one pole to near the other.
                if (stripe >= 0 && (i % 3 == 0) && j > 0 && j < stacks - 1) m = stripe;
                Vec3 a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
                // At the poles one side of the four-cornered patch shrinks to a point: a and b
                // meet at the top, c and d at the bottom. The triangle that would have no area is
                // left out there, so 9 slices by 6 stacks make 9 x 10 = 90 triangles rather than
                // 108. The order of the corners does not matter, as tri() sorts it out from the
                // centre.
                if (j > 0) tri(a, c, b, m, boneName, blends, centre);
                if (j < stacks - 1) tri(a, d, c, m, boneName, blends, centre);
            }
    }

    // A tapered tube from `a` (radius ra) to `b` (radius rb) with flat caps, `sides` faces round.
    void limb(Vec3 a, Vec3 b, float ra, float rb, int mat, const std::string& boneName,
              std::vector<Blend> blends = {}, int sides = 7, int stripe = -1, int rings = 3) {
        // The ends have to differ, or there is no axis to normalise.
        Vec3 axis = canopy::normalize(b - a);
        // `side` needs a reference direction that is not parallel to the axis, since their cross
        // product would then have no length. A limb within about 26 degrees of vertical uses x
        // instead of y, as legs and hanging arms do. `up` then completes the frame and is already
        // of unit length.
        Vec3 side = std::fabs(axis.y) < 0.9f ? canopy::normalize(canopy::cross(axis, Vec3{0, 1, 0}))
                                             : canopy::normalize(canopy::cross(axis, Vec3{1, 0, 0}));
        Vec3 up = canopy::cross(side, axis);
        auto ring = [&](float t, int i) {
            const float ang = 2 * kPi * static_cast<float>(i) / static_cast<float>(sides);
            // The radius changes evenly along the limb: from 0.22 to 0.17, the row at t = 1/3 has
            // 0.203.
            const float r = ra + (rb - ra) * t;
            return a + (b - a) * t + (side * std::cos(ang) + up * std::sin(ang)) * r;
        };
        // The cuts along the length give the skin rows of vertices to bend at. With the default 3,
        // the gorilla's upper arm is about 0.55 long and its second last row lies 0.18 before the
        // elbow, outside the 0.12 blend. The end row is thus shared half and half with the forearm
        // and the others stay with the arm.
        for (int k = 0; k < rings; ++k) {
            const float t0 = static_cast<float>(k) / static_cast<float>(rings),
                        t1 = static_cast<float>(k + 1) / static_cast<float>(rings);
            // Odd rings are striped, so 3 rings have one dark band in the middle and 2 rings are
            // dark in the second half. The caps below keep the main colour.
            const int m = stripe >= 0 && k % 2 == 1 ? stripe : mat;
            for (int i = 0; i < sides; ++i) {
                Vec3 p0 = ring(t0, i), p1 = ring(t0, i + 1), p2 = ring(t1, i + 1), p3 = ring(t1, i);
                // The middle of this ring on the axis is a point inside the part, which tri()
                // needs to tell outside from inside. The caps use the middle of the whole limb, so
                // their normals point out along the axis.
                const Vec3 mid = a + (b - a) * ((t0 + t1) / 2);
                tri(p0, p1, p2, m, boneName, blends, mid);
                tri(p0, p2, p3, m, boneName, blends, mid);
            }
        }
        for (int i = 0; i < sides; ++i) {
            tri(a, ring(0, i + 1), ring(0, i), mat, boneName, blends, (a + b) / 2.f);
            tri(b, ring(1, i), ring(1, i + 1), mat, boneName, blends, (a + b) / 2.f);
        }
    }

    // A box of half extents `half` whose top face is scaled by `taper`.
    void box(Vec3 centre, Vec3 half, Vec3 eulerDeg, int mat, const std::string& boneName, float taper = 1,
             std::vector<Blend> blends = {}) {
        const Quat q = Quat::euler(eulerDeg);
        auto c = [&](float x, float y, float z) {
            // The taper narrows x and z of the upper corners and leaves the height alone. 0.85 on
            // a half width of 0.12 gives 0.102 at the top.
            const float s = y > 0 ? taper : 1;
            return centre + q.rotate(Vec3{x * half.x * s, y * half.y, z * half.z * s});
        };
        Vec3 v[8] = {c(-1, -1, -1), c(1, -1, -1), c(1, 1, -1), c(-1, 1, -1),
                     c(-1, -1, 1),  c(1, -1, 1),  c(1, 1, 1),  c(-1, 1, 1)};
        // Each row lists the corners of one side in order round its edge, so that cutting along
        // the first and third corners gives two triangles that cover it. Which way round they go
        // is settled in tri().
        const int f[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 4, 7, 3},
                             {1, 2, 6, 5}, {3, 7, 6, 2}, {0, 1, 5, 4}};
        for (const auto& q4 : f) {
            tri(v[q4[0]], v[q4[1]], v[q4[2]], mat, boneName, blends, centre);
            tri(v[q4[0]], v[q4[2]], v[q4[3]], mat, boneName, blends, centre);
        }
    }

    // A blend from the limb's own bone towards `other` around `joint`.
    Blend toward(const std::string& other, Vec3 joint, Vec3 dir, float radius = 0.12f) const {
        // The direction is normalised so that the distance tri() measures along it is in model
        // units and can be compared with the radius. A zero direction has no meaning here.
        return {find(other), joint, canopy::normalize(dir), radius};
    }

  private:
    // A face of a convex part around `inside`: its normal points away from it, and the corners are
    // ordered so that cross(b - a, c - a) is that normal.
    void tri(Vec3 a, Vec3 b, Vec3 c, int mat, const std::string& boneName, const std::vector<Blend>& blends,
             Vec3 inside) {
        // The length of this product is twice the triangle's area. Slivers are dropped before
        // anything is stored, because their normal could not be worked out, and neither list grows
        // for them.
        Vec3 n = canopy::cross(b - a, c - a);
        if (canopy::lengthSq(n) < 1e-12f) return;
        // Both changes belong together: swapping two corners turns the winding and the sign of the
        // normal follows it. This holds for convex parts with `inside` within them, where the
        // face's centre seen from there lies on the outer side. write() relies on the corner order
        // when it reverses it for the mirror.
        if (canopy::dot(n, (a + b + c) / 3.f - inside) < 0) std::swap(b, c), n = n * -1.f;
        n = canopy::normalize(n);
        const int self = find(boneName);
        // The three corners get the same normal, which is what gives the flat facets, and so no
        // vertex can be shared between faces.
        for (Vec3 p : {a, b, c}) {
            SkinVertex v;
            v.p = p;
            v.n = n;
            v.joints[0] = self;
            float own = 1;
            int k = 1;
            for (const Blend& bl : blends) {
                // Beyond the joint: half on each side, falling off to none `radius` before it.
                float s = canopy::dot(p - bl.joint, bl.dir) / bl.radius;
                // Shifted by one so that 0 is `radius` before the joint and 1 is the joint itself,
                // then smoothed and halved. For a radius of 0.12, a corner 0.03 before the joint
                // gives s = 0.75 and a weight of about 0.42, leaving 0.58 to its own bone. From
                // the joint onwards it stays at 0.5.
                s = std::fmin(std::fmax(s + 1, 0.f), 1.f);
                const float w = 0.5f * s * s * (3 - 2 * s);
                // A blend that does not reach this corner uses up no slot, and a fourth one that
                // does would find none left. Two blends at full strength already take the whole
                // weight from the part's own bone, so more than two should not overlap at one
                // place. The parts below have at most two.
                if (w <= 0 || k >= 4) continue;
                v.joints[k] = bl.bone;
                v.weights[k] = w;
                own -= w;
                ++k;
            }
            v.weights[0] = own;
            vertices.push_back(v);
        }
        triangleMaterial.push_back(mat);
    }
};

// `length` is the period in seconds and `phase` is a fraction of a turn: 0.25 gives the cosine, a
// quarter of a cycle ahead. A wave whose period fits a whole number of times into a looping clip
// meets its own start without a jump.
float wave(float t, float length, float phase = 0) { return std::sin(2 * kPi * (t / length + phase)); }
// 0 -> 1 -> 0 over [a, b] (a smooth bump), 0 outside.
float bump(float t, float a, float b) {
    if (t <= a || t >= b) return 0;
    // Half a sine wave, at its highest in the middle: bump(t, 0.2, 0.7) is 1 at 0.45.
    return std::sin(kPi * (t - a) / (b - a));
}
// 0 before a, 1 after b, smooth between.
float ramp(float t, float a, float b) {
    // Clamping before smoothing holds the value at 0 or 1 outside the interval. A ramp multiplied
    // by 1 minus a later ramp rises, holds and falls again, a form that many clips below use.
    float s = std::fmin(std::fmax((t - a) / (b - a), 0.f), 1.f);
    return s * s * (3 - 2 * s);
}

// --- the gorilla (and the family figures, who wear it too) ---------------------------------

Builder gorilla() {
    // The order of work matters: the skeleton, then materials, then the parts that refer to both,
    // then the clips. The hips are added first because write() treats bone 0 as the root that
    // carries the whole body.
    Builder g;
    g.bone("hips", "", {0, 0.85f, -0.05f});
    g.bone("spine", "hips", {0, 1.1f, 0});
    g.bone("chest", "spine", {0, 1.38f, 0.02f});
    g.bone("head", "chest", {0, 1.72f, 0.12f});
    for (int s : {-1, 1}) {
        // L is the side of negative x in the game's space. The mirror is applied in write(), so
        // nothing here has to allow for it.
        const std::string k = s < 0 ? "L" : "R";
        const float x = static_cast<float>(s);
        g.bone("arm" + k, "chest", {x * 0.6f, 1.56f, 0.04f});
        g.bone("forearm" + k, "arm" + k, {x * 0.7f, 1.02f, 0.1f});
        g.bone("hand" + k, "forearm" + k, {x * 0.74f, 0.42f, 0.14f});
        g.bone("thigh" + k, "hips", {x * 0.28f, 0.85f, -0.05f});
        g.bone("shin" + k, "thigh" + k, {x * 0.3f, 0.46f, 0.02f});
        g.bone("foot" + k, "shin" + k, {x * 0.3f, 0.1f, 0.02f});
    }
    // These are created white because the game gives them their colour. The eyes and pupils below
    // have names of their own and keep the colours set here.
    const int fur = g.material("main"), shade = g.material("shade"), skin = g.material("skin");
    const int eye = g.material("eye", 0.85f, 0.78f, 0.6f), pupil = g.material("pupil", 0.05f, 0.04f, 0.03f);
    // Body: a heavy pelvis, a broad chest and shoulders, a hunch of muscle behind the head.
    g.ellipsoid({0, 0.98f, -0.08f}, {0.42f, 0.3f, 0.36f}, {}, fur, "hips",
                {g.toward("spine", {0, 1.1f, 0}, {0, 1, 0})});
    // The two blends leave a stretch between them that belongs to the spine alone. Corners below
    // 1.04 are half the hips' and the share fades out at 1.16; the chest's share starts at 1.26
    // and reaches half at 1.38. Moving either joint so that the ranges cross would take weight
    // from the spine twice.
    g.ellipsoid({0, 1.22f, 0}, {0.5f, 0.34f, 0.42f}, {}, fur, "spine",
                {g.toward("hips", {0, 1.04f, 0}, {0, -1, 0}), g.toward("chest", {0, 1.38f, 0}, {0, 1, 0})});
    g.ellipsoid({0, 1.52f, 0.0f}, {0.74f, 0.3f, 0.46f}, {}, fur, "chest",
                {g.toward("spine", {0, 1.34f, 0}, {0, -1, 0})});
    g.ellipsoid({0, 1.3f, 0.3f}, {0.38f, 0.3f, 0.16f}, {}, skin, "chest",
                {g.toward("spine", {0, 1.24f, 0}, {0, -1, 0})});
    g.ellipsoid({0, 1.72f, -0.06f}, {0.4f, 0.2f, 0.32f}, {}, shade, "chest");
    for (int s : {-1, 1}) {
        const float x = static_cast<float>(s);
        g.ellipsoid({x * 0.56f, 1.6f, 0.02f}, {0.26f, 0.22f, 0.26f}, {}, shade, "chest");  // shoulder
    }
    // Head: low skull with a crest, bare face and muzzle, heavy brow.
    g.ellipsoid({0, 1.84f, 0.2f}, {0.27f, 0.26f, 0.27f}, {}, fur, "head");
    g.ellipsoid({0, 2.02f, 0.1f}, {0.16f, 0.16f, 0.25f}, {}, fur, "head", {}, 7, 5);   // crest
    g.ellipsoid({0, 1.8f, 0.38f}, {0.21f, 0.2f, 0.12f}, {}, skin, "head");             // face
    g.ellipsoid({0, 1.7f, 0.42f}, {0.17f, 0.12f, 0.13f}, {}, skin, "head", {}, 8, 5);  // muzzle
    g.box({0, 1.92f, 0.44f}, {0.23f, 0.045f, 0.07f}, {-10, 0, 0}, shade, "head");      // brow
    for (int s : {-1, 1}) {
        const float x = static_cast<float>(s);
        g.ellipsoid({x * 0.1f, 1.85f, 0.48f}, {0.05f, 0.045f, 0.03f}, {}, eye, "head", {}, 6, 4);
        g.ellipsoid({x * 0.1f, 1.85f, 0.505f}, {0.025f, 0.025f, 0.015f}, {}, pupil, "head", {}, 5, 3);
        g.ellipsoid({x * 0.26f, 1.86f, 0.18f}, {0.05f, 0.08f, 0.06f}, {}, skin, "head", {}, 5, 4);  // ear
    }
    // Long heavy arms to the knuckles, short legs.
    for (int s : {-1, 1}) {
        const std::string k = s < 0 ? "L" : "R";
        const float x = static_cast<float>(s);
        // Shoulder, elbow and wrist repeat the joint positions given to the arm bones above and
        // have to be changed with them, or the tubes bend beside their joints.
        Vec3 sh{x * 0.6f, 1.56f, 0.04f}, el{x * 0.7f, 1.02f, 0.1f}, wr{x * 0.74f, 0.42f, 0.14f};
        g.limb(sh, el, 0.22f, 0.17f, fur, "arm" + k, {g.toward("forearm" + k, el, el - sh)});
        // The forearm starts where the upper arm ends, with the same radius, and each blends
        // towards the other. Both end rows are then mixed half and half from the same two bones,
        // so no gap opens when the elbow bends.
        g.limb(el, wr, 0.17f, 0.13f, fur, "forearm" + k,
               {g.toward("arm" + k, el, sh - el), g.toward("hand" + k, wr, wr - el, 0.08f)});
        g.box({x * 0.75f, 0.24f, 0.18f}, {0.12f, 0.16f, 0.13f}, {}, skin, "hand" + k, 0.85f);  // knuckles
        Vec3 hip{x * 0.28f, 0.9f, -0.05f}, kn{x * 0.3f, 0.46f, 0.02f}, an{x * 0.3f, 0.12f, 0.02f};
        g.limb(hip, kn, 0.2f, 0.15f, fur, "thigh" + k, {g.toward("shin" + k, kn, kn - hip)});
        g.limb(kn, an, 0.15f, 0.11f, fur, "shin" + k, {g.toward("thigh" + k, kn, hip - kn)});
        g.box({x * 0.3f, 0.06f, 0.1f}, {0.11f, 0.06f, 0.18f}, {}, skin, "foot" + k);
    }

    // The knuckle stance every ground clip starts from: leaning forward onto the long arms.
    auto stance = [](std::map<std::string, Vec3>& r, float lean) {
        // A turn is passed on to the bones below, so the angles add up along the chain. Hips and
        // spine together give the full lean and the head takes it back: for 32 degrees, 19.2 +
        // 12.8 - 32 = 0, and the face stays level. The arms cancel the lean and reach 18 degrees
        // further forward. A positive x angle tips the body forward but swings a hanging limb
        // back.
        r["hips"] = {lean * 0.6f, 0, 0};
        r["spine"] = {lean * 0.4f, 0, 0};
        r["head"] = {-lean, 0, 0};
        for (const char* k : {"L", "R"}) {
            r[std::string("arm") + k] = {-lean - 18, 0, 0};
            r[std::string("thigh") + k] = {-lean * 0.7f, 0, 0};
            r[std::string("shin") + k] = {lean * 0.5f, 0, 0};
            r[std::string("foot") + k] = {lean * 0.2f, 0, 0};
        }
    };
    const float lean = 32;
    // The helpers are captured by value, here and in the clips, because write() runs the poses
    // after this function has returned. A captured reference would point at locals that are gone.
    auto gait = [stance, lean](float t, float length, float amp, float bob, float extraLean,
                               std::map<std::string, Vec3>& r, Vec3& m) {
        stance(r, lean + extraLean);
        const float w = wave(t, length), w2 = wave(t, length, 0.25f);
        // Added to the stance, not assigned, so the limbs swing around the knuckle pose. An arm
        // moves with the opposite leg. For the walk (22 degrees) at a quarter of the cycle, armL
        // is at -50 + 22 = -28 and armR at -72, while thighL is forward at -44.4 and thighR nearly
        // straight at -0.4.
        r["armL"].x += amp * w;
        r["armR"].x -= amp * w;
        // The elbow bends just while its arm is forward of the stance, since the other half of the
        // wave is cut off at 0.
        r["forearmL"] = {-std::fmax(0.f, -w) * amp * 0.5f, 0, 0};
        r["forearmR"] = {-std::fmax(0.f, w) * amp * 0.5f, 0, 0};
        r["thighL"].x -= amp * w;
        r["thighR"].x += amp * w;
        // w2 runs a quarter of a cycle ahead of w, so it is positive while the left thigh is
        // moving forward. The knee therefore bends as the leg is brought through and is back at
        // the stance's bend when it pushes off; the right leg does the same in the other half.
        r["shinL"].x += std::fmax(0.f, w2) * amp * 0.8f;
        r["shinR"].x += std::fmax(0.f, -w2) * amp * 0.8f;
        r["chest"] = {0, 6 * w, 3 * w};
        // The absolute value gives two rises per cycle, one per step: the body is highest as the
        // legs pass each other and lowest when they are furthest apart.
        m = {0, bob * std::fabs(w2), 0};
    };
    g.clips.push_back({"Idle", 2.0f, 12, true, [stance, lean](float t, auto& r, Vec3& m) {
                           stance(r, lean);
                           const float b = wave(t, 2.0f);
                           r["chest"] = {-2 * b, 0, 0};
                           r["head"].y = 10 * wave(t, 2.0f, 0.1f);
                           m = {0, 0.015f * b, 0};
                       }});
    g.clips.push_back(
        {"Walk", 1.0f, 12, true, [gait](float t, auto& r, Vec3& m) { gait(t, 1.0f, 22, 0.04f, 0, r, m); }});
    g.clips.push_back(
        {"Run", 0.7f, 12, true, [gait](float t, auto& r, Vec3& m) { gait(t, 0.7f, 38, 0.1f, 10, r, m); }});
    // The two blows: a right hook (the fist lands at 0.3-0.4 s) and an overhead two-handed smash.
    g.clips.push_back({"Attack1_1", 1.0f, 16, false, [stance, lean](float t, auto& r, Vec3& m) {
                           stance(r, lean * (1 - 0.6f * bump(t, 0.05f, 0.9f)));
                           // The wind-up is at its height at 0.15 s and the blow at 0.45 s, and
                           // they overlap from 0.2 to 0.3 s so that the arm turns over without a
                           // stop. At 0.35 s the blow is at 0.81 and the right arm at about -119
                           // degrees.
                           const float wind = bump(t, 0.0f, 0.3f), hit = bump(t, 0.2f, 0.7f);
                           r["chest"] = {0, 25 * wind - 35 * hit, 0};
                           r["armR"] = {-30 + 50 * wind - 110 * hit, 0, -20 * hit};
                           r["forearmR"] = {-60 * wind - 20 * hit, 0, 0};
                           r["armL"].x += 15 * hit;
                           m = {0, 0, 0.15f * hit};
                       }});
    g.clips.push_back({"Attack1_2", 1.2f, 16, false, [stance, lean](float t, auto& r, Vec3& m) {
                           // The bump raises the arms and the second term holds them up until 0.35
                           // s, when the smash begins. Their sum goes above 1, to 1.64 at 0.35 s,
                           // so the arms and the root's rise below clamp it. The body's lean does
                           // not: there the excess bends the gorilla backwards before the blow.
                           const float up = bump(t, 0.0f, 0.45f) +
                                            ramp(t, 0.15f, 0.35f) * (1 - ramp(t, 0.35f, 0.45f)),
                                       down = bump(t, 0.35f, 1.0f);
                           stance(r, lean * (1 - up) + 45 * down);
                           r["spine"].x -= 20 * up;
                           for (const char* k : {"armL", "armR"})
                               r[k] = {-170 * std::fmin(up, 1.f) - 20 * down, 0, 0};
                           for (const char* k : {"forearmL", "forearmR"})
                               r[k] = {-30 * std::fmin(up, 1.f), 0, 0};
                           m = {0, 0.1f * std::fmin(up, 1.f), 0.2f * down};
                       }});
    auto reachDown = [stance](float t, float length, bool eat, auto& r, Vec3& m) {
        // Goes down in the first half second, stays, and comes up in the last half second. For the
        // 2.5 s clips the full bend lasts from 0.5 to 2.0 s. A clip shorter than 1 s would not
        // reach it.
        const float bend = ramp(t, 0, 0.5f) * (1 - ramp(t, length - 0.5f, length));
        stance(r, 32 + 25 * bend);
        r["head"].x += 25 * bend;
        r["thighL"].x -= 30 * bend;
        r["thighR"].x -= 30 * bend;
        r["shinL"].x += 50 * bend;
        r["shinR"].x += 50 * bend;
        if (eat) {  // sits back and lifts food to the mouth, again and again
            const float chew = 0.5f + 0.5f * wave(t, 0.6f);
            r["armR"] = {(-65 - 12 * chew) * bend, 0, 0};
            r["forearmR"] = {-20 * bend, 0, -75 * bend};  // the fist in, to the mouth
            // Head and spine are assigned here, which discards both the stance's lean and the
            // reach added above for them. The hips keep theirs. In the drinking branch the head is
            // added to instead and stays down.
            r["head"].x = -10 * bend + 6 * chew * bend;
            r["spine"].x = -10 * bend;
            m = {0, -0.25f * bend, 0};
        } else {  // face down to the water, lapping
            r["head"].x += 8 * bend * wave(t, 0.5f);
            r["armL"].x -= 15 * bend;
            r["armR"].x -= 15 * bend;
            m = {0, -0.18f * bend, 0};
        }
    };
    g.clips.push_back(
        {"Eat", 2.5f, 20, false, [reachDown](float t, auto& r, Vec3& m) { reachDown(t, 2.5f, true, r, m); }});
    g.clips.push_back({"Drink", 2.5f, 20, false,
                       [reachDown](float t, auto& r, Vec3& m) { reachDown(t, 2.5f, false, r, m); }});
    auto upright = [stance](float t, float length, std::map<std::string, Vec3>& r) {
        // Returned to the caller, which multiplies its own movements by it, so that they fade in
        // and out with the rearing up. The pose is fully upright from 0.35 s after the start until
        // 0.35 s before the end.
        const float up = ramp(t, 0, 0.35f) * (1 - ramp(t, length - 0.35f, length));
        stance(r, 32 * (1 - up));
        r["spine"].x -= 8 * up;
        r["chest"].x = -6 * up;
        return up;
    };
    g.clips.push_back({"Roar", 2.0f, 20, false, [upright](float t, auto& r, Vec3& m) {
                           const float up = upright(t, 2.0f, r);
                           r["head"].x = -35 * up;
                           r["armL"] = {-20 * up, 0, -35 * up};
                           r["armR"] = {-20 * up, 0, 35 * up};
                           r["forearmL"] = {-30 * up, 0, 0};
                           r["forearmR"] = {-30 * up, 0, 0};
                           r["chest"].y = 6 * up * wave(t, 0.25f);
                           m = {0, 0.05f * up, 0};
                       }});
    g.clips.push_back({"Drumming", 2.2f, 34, false, [upright](float t, auto& r, Vec3& m) {
                           const float up = upright(t, 2.2f, r);
                           // The two arms take this with opposite signs and so strike in turn. The
                           // 34 steps of the clip, about 0.065 s each, give more than three keys
                           // to a beat. With 20 steps the keys would fall every 0.11 s, where this
                           // wave is always 0, and the drumming would vanish.
                           const float beat = wave(t, 0.22f);
                           r["head"].x = -20 * up;
                           r["armL"] = {(-70 - 15 * beat) * up, 0, 0};
                           r["armR"] = {(-70 + 15 * beat) * up, 0, 0};
                           r["forearmL"] = {0, 0, 80 * up};  // the fists in, onto the chest
                           r["forearmR"] = {0, 0, -80 * up};
                           m = {0, 0.05f * up, 0};
                       }});
    g.clips.push_back({"Hit", 0.35f, 8, false, [stance](float t, auto& r, Vec3& m) {
                           const float k = bump(t, 0, 0.35f);
                           stance(r, 32 - 20 * k);
                           // With k at 0 this is the -32 that stance(32) gives the head, so the
                           // clip begins and ends in the plain knuckle stance.
                           r["head"].x = -32 - 25 * k;
                           r["armL"].x += 25 * k;
                           r["armR"].x += 25 * k;
                           m = {0, 0, -0.08f * k};
                       }});
    // Death: rears up, twists and topples onto its side, then lies still.
    g.clips.push_back({"Death", 2.0f, 20, false, [stance](float t, auto& r, Vec3& m) {
                           // The fall is complete at 1.1 s, so the remaining keys hold the same
                           // pose. As the clip does not loop, its last key is the lying body and
                           // not the standing one.
                           const float fall = ramp(t, 0.2f, 1.1f), rear = bump(t, 0, 0.6f);
                           stance(r, 32 * (1 - fall) - 15 * rear);
                           // Reads back the lean that stance() has just set and keeps it, adding
                           // the sideways turn. The call to stance() has to come first.
                           r["hips"] = {r["hips"].x, 0, -88 * fall};
                           r["armL"] = {-30 * fall, 0, -30 * fall};
                           r["armR"] = {-60 * fall, 0, 20 * fall};
                           r["thighL"].x -= 30 * fall;
                           r["head"].z = -20 * fall;
                           // The hips turn about their own joint, which would leave the body lying
                           // at standing height. Lowering the root by 0.42 brings the joint from
                           // 0.85 down to 0.43.
                           m = {0, -0.42f * fall, 0};
                       }});
    return g;
}

// --- the barbarian: his right fist closes round the haft of the axe he carries (the game's axe
// prop, a child of the barbarian, is drawn following the bone nearest to it: that hand) ----------

Builder barbarian() {
    Builder b;
    b.bone("hips", "", {0, 0.98f, 0});
    b.bone("spine", "hips", {0, 1.15f, 0});
    b.bone("chest", "spine", {0, 1.38f, 0});
    b.bone("head", "chest", {0, 1.62f, 0.02f});
    for (int s : {-1, 1}) {
        const std::string k = s < 0 ? "L" : "R";
        const float x = static_cast<float>(s);
        const bool right = s > 0;
        b.bone("arm" + k, "chest", {x * 0.3f, 1.52f, 0});
        // The arms differ: the right elbow and wrist are set forward in the rest pose itself, so
        // the clips turn an arm that is already holding something out. The same angles on both
        // arms do not give the same pose.
        b.bone("forearm" + k, "arm" + k, right ? Vec3{0.38f, 1.16f, 0.06f} : Vec3{-0.36f, 1.2f, 0.02f});
        b.bone("hand" + k, "forearm" + k, right ? Vec3{0.44f, 0.86f, 0.26f} : Vec3{-0.38f, 0.92f, 0.05f});
        b.bone("thigh" + k, "hips", {x * 0.13f, 0.95f, 0});
        b.bone("shin" + k, "thigh" + k, {x * 0.14f, 0.52f, 0.01f});
        b.bone("foot" + k, "shin" + k, {x * 0.14f, 0.1f, 0});
    }
    const int tunic = b.material("main");
    // Called "flesh" and not "skin", because "skin" is one of the names whose colour the game
    // replaces. This one keeps its own.
    const int skin = b.material("flesh", 0.86f, 0.64f, 0.5f), hair = b.material("hair", 0.45f, 0.22f, 0.08f);
    const int leather = b.material("leather", 0.35f, 0.22f, 0.12f),
              fur = b.material("fur", 0.62f, 0.55f, 0.45f);
    const int metal = b.material("metal", 0.66f, 0.68f, 0.72f),
              horn = b.material("horn", 0.92f, 0.88f, 0.75f);
    const int trousers = b.material("trousers", 0.3f, 0.26f, 0.2f);
    const int eyes = b.material("eyes", 0.1f, 0.08f, 0.06f);
    b.ellipsoid({0, 1.02f, 0}, {0.25f, 0.17f, 0.17f}, {}, leather, "hips",
                {b.toward("spine", {0, 1.12f, 0}, {0, 1, 0})});
    // The row of vertices at 1.35 is almost at the chest joint (1.36) and is shared nearly half
    // and half, while the one at 1.21 is out of the blend's reach and follows the spine alone.
    b.limb({0, 1.06f, 0}, {0, 1.5f, 0}, 0.24f, 0.3f, tunic, "spine",
           {b.toward("chest", {0, 1.36f, 0}, {0, 1, 0})}, 8);
    b.ellipsoid({0, 1.44f, 0}, {0.36f, 0.16f, 0.22f}, {}, tunic, "chest");
    b.ellipsoid({0, 1.54f, -0.02f}, {0.4f, 0.1f, 0.25f}, {}, fur, "chest");             // fur collar
    b.limb({0, 0.98f, 0}, {0, 1.04f, 0}, 0.26f, 0.26f, leather, "hips", {}, 8, -1, 1);  // belt
    b.box({0, 1.0f, 0.26f}, {0.06f, 0.05f, 0.02f}, {}, metal, "hips");                  // buckle
    b.ellipsoid({0, 1.76f, 0.03f}, {0.15f, 0.17f, 0.16f}, {}, skin, "head");
    b.ellipsoid({0, 1.68f, 0.1f}, {0.14f, 0.12f, 0.1f}, {}, hair, "head", {}, 7, 5);     // beard
    b.ellipsoid({0, 1.86f, 0.02f}, {0.17f, 0.09f, 0.17f}, {}, metal, "head", {}, 9, 4);  // helmet
    b.ellipsoid({0, 1.8f, 0.18f}, {0.03f, 0.05f, 0.03f}, {}, skin, "head", {}, 5, 3);    // nose
    for (int s : {-1, 1}) {
        const float x = static_cast<float>(s);
        b.limb({x * 0.14f, 1.88f, 0.02f}, {x * 0.3f, 2.06f, 0.04f}, 0.045f, 0.01f, horn, "head", {}, 5, -1,
               2);
        b.ellipsoid({x * 0.06f, 1.79f, 0.165f}, {0.022f, 0.022f, 0.01f}, {}, eyes, "head", {}, 5, 3);
    }
    for (int s : {-1, 1}) {
        const std::string k = s < 0 ? "L" : "R";
        const float x = static_cast<float>(s);
        const bool right = s > 0;
        const Vec3 sh{x * 0.3f, 1.52f, 0};
        // The elbows and wrists have to stay equal to the joints given to the forearm and hand
        // bones above.
        const Vec3 el = right ? Vec3{0.38f, 1.16f, 0.06f} : Vec3{-0.36f, 1.2f, 0.02f};
        const Vec3 wr = right ? Vec3{0.44f, 0.86f, 0.26f} : Vec3{-0.38f, 0.92f, 0.05f};
        b.limb(sh, el, 0.08f, 0.065f, skin, "arm" + k, {b.toward("forearm" + k, el, el - sh, 0.08f)});
        b.limb(el, wr, 0.065f, 0.05f, skin, "forearm" + k, {b.toward("arm" + k, el, sh - el, 0.08f)});
        b.limb(el + Vec3{0, -0.12f, 0}, wr, 0.07f, 0.06f, leather, "forearm" + k, {}, 6, -1, 1);  // bracer
        const Vec3 fist = right ? Vec3{0.46f, 0.8f, 0.32f} : Vec3{-0.39f, 0.86f, 0.06f};
        b.ellipsoid(fist, {0.055f, 0.07f, 0.06f}, {}, skin, "hand" + k, {}, 6, 4);
        Vec3 hip{x * 0.13f, 0.98f, 0}, kn{x * 0.14f, 0.52f, 0.01f}, an{x * 0.14f, 0.12f, 0};
        b.limb(hip, kn, 0.11f, 0.085f, trousers, "thigh" + k, {b.toward("shin" + k, kn, kn - hip, 0.08f)});
        b.limb(kn, an, 0.085f, 0.07f, leather, "shin" + k, {b.toward("thigh" + k, kn, hip - kn, 0.08f)});
        b.box({x * 0.14f, 0.05f, 0.06f}, {0.07f, 0.05f, 0.13f}, {}, leather, "foot" + k);
    }

    // Turns the arms a few degrees away from the body, the right one towards +x and the left one
    // towards -x. The clips that call it first and then assign an arm replace this angle, which is
    // why the walk repeats the -6.
    auto stand = [](std::map<std::string, Vec3>& r) {
        r["armR"] = {0, 0, 4};
        r["armL"] = {0, 0, -6};
    };
    auto gait = [stand](float t, float length, float amp, float bob, float lean, auto& r, Vec3& m) {
        stand(r);
        const float w = wave(t, length), w2 = wave(t, length, 0.25f);
        r["spine"] = {lean, 8 * w, 0};
        r["thighL"] = {-amp * w, 0, 0};
        r["thighR"] = {amp * w, 0, 0};
        r["shinL"] = {std::fmax(0.f, w2) * amp * 1.2f, 0, 0};
        r["shinR"] = {std::fmax(0.f, -w2) * amp * 1.2f, 0, 0};
        // The arms swing against their legs, the right one half as far as the left. In the run (45
        // degrees) that is 36 degrees for the left arm and 18 for the right, which is added to the
        // angle from stand().
        r["armL"] = {amp * 0.8f * w, 0, -6};
        r["armR"].x -= amp * 0.4f * w;
        m = {0, bob * std::fabs(w2), 0};
    };
    b.clips.push_back({"idle", 2.0f, 10, true, [stand](float t, auto& r, Vec3& m) {
                           stand(r);
                           r["chest"] = {-2 * wave(t, 2.0f), 0, 0};
                           r["head"] = {0, 12 * wave(t, 2.0f, 0.2f), 0};
                           m = {0, 0.01f * wave(t, 2.0f), 0};
                       }});
    b.clips.push_back(
        {"walk", 1.0f, 12, true, [gait](float t, auto& r, Vec3& m) { gait(t, 1.0f, 28, 0.04f, 4, r, m); }});
    b.clips.push_back(
        {"run", 0.7f, 12, true, [gait](float t, auto& r, Vec3& m) { gait(t, 0.7f, 45, 0.08f, 14, r, m); }});
    // Chopping a tree: both hands over the right shoulder, down onto the trunk at 0.9 s.
    b.clips.push_back({"cutting", 1.6f, 24, true, [](float t, auto& r, Vec3& m) {
                           // Between 0.7 and 0.9 s the lift falls by exactly as much as the strike
                           // rises, so the two always add up to 1 there and the arms go straight
                           // from one pose to the other. The right arm goes from -160 degrees at
                           // 0.7 s to -50 at 0.9 s. Changing one interval means changing the
                           // other.
                           const float lift = ramp(t, 0.1f, 0.7f) * (1 - ramp(t, 0.7f, 0.9f));
                           const float strike = ramp(t, 0.7f, 0.9f) * (1 - ramp(t, 1.1f, 1.6f));
                           r["spine"] = {-10 * lift + 25 * strike, 35 * lift - 10 * strike, 0};
                           r["armR"] = {-150 * lift - 40 * strike - 10, 0, 10};
                           r["forearmR"] = {-50 * lift - 10 * strike, 0, 0};
                           r["armL"] = {-130 * lift - 50 * strike, 0, 25 * lift + 20 * strike};
                           r["forearmL"] = {-40 * lift, 0, 0};
                           r["thighL"] = {-15, 0, 0};
                           r["shinL"] = {10, 0, 0};
                           m = {0, -0.03f * strike, 0};
                       }});
    // The fight: a wind-up and a sweeping blow that lands at 0.45 s.
    b.clips.push_back({"attack", 1.2f, 24, true, [](float t, auto& r, Vec3& m) {
                           // The same crossfade, here from 0.3 to 0.45 s. The 24 steps are 0.05 s
                           // long, so a key falls at 0.45 s and the full blow is really stored.
                           const float wind = ramp(t, 0.0f, 0.3f) * (1 - ramp(t, 0.3f, 0.45f));
                           const float blow = ramp(t, 0.3f, 0.45f) * (1 - ramp(t, 0.7f, 1.2f));
                           r["spine"] = {10 * blow, 40 * wind - 45 * blow, 0};
                           r["armR"] = {-120 * wind - 80 * blow, 0, 30 * wind - 10 * blow};
                           r["forearmR"] = {-60 * wind, 0, 0};
                           r["armL"] = {-30 * wind + 20 * blow, 0, -10};
                           // Uses the sum, which stays at 1 through the crossfade: the left leg
                           // steps out during the wind-up and holds its place until the blow eases
                           // off from 0.7 s.
                           r["thighL"] = {-25 * (wind + blow), 0, 0};
                           r["shinL"] = {15 * (wind + blow), 0, 0};
                           r["thighR"] = {15 * blow, 0, 0};
                           m = {0, 0, 0.2f * blow};
                       }});
    b.clips.push_back({"hit", 0.35f, 8, false, [stand](float t, auto& r, Vec3& m) {
                           stand(r);
                           const float k = bump(t, 0, 0.35f);
                           r["spine"] = {-20 * k, 0, 0};
                           r["head"] = {-20 * k, 0, 0};
                           r["armL"] = {20 * k, 0, -25 * k};
                           m = {0, 0, -0.1f * k};
                       }});
    // Death: drops to his knees, then falls on his back; the axe falls with him.
    b.clips.push_back({"death", 2.2f, 22, false, [stand](float t, auto& r, Vec3& m) {
                           stand(r);
                           // The fall starts as the kneeling ends, and both stay at 1 afterwards.
                           // The leg angles are therefore sums: the left shin folds to 120 degrees
                           // on his knees and ends at 120 - 110 = 10, nearly straight, when he is
                           // on his back.
                           const float kneel = ramp(t, 0.0f, 0.6f), fall = ramp(t, 0.6f, 1.4f);
                           r["hips"] = {-85 * fall, 0, 0};
                           r["thighL"] = {-80 * kneel + 70 * fall, 0, 0};
                           r["thighR"] = {-70 * kneel + 65 * fall, 0, 0};
                           r["shinL"] = {120 * kneel - 110 * fall, 0, 0};
                           r["shinR"] = {110 * kneel - 100 * fall, 0, 0};
                           r["armL"] = {-40 * fall, 0, -50 * fall};
                           r["armR"] = {-30 * fall, 0, 60 * fall};
                           r["head"] = {-30 * kneel + 20 * fall, 20 * fall, 0};
                           // The root comes down in two stages, 0.45 to the knees and 0.35 more to
                           // the ground, which takes the hips from 0.98 to 0.18.
                           m = {0, -0.45f * kneel - 0.35f * fall, -0.3f * fall};
                       }});
    return b;
}

// --- the tiger: orange with dark stripes, white belly and muzzle ---------------------------

Builder tiger() {
    // The root is at the hindquarters and the spine runs forward from it along z. Turning the hips
    // therefore lifts or lowers the whole front of the animal, and the tail, which hangs from the
    // hips, goes the other way.
    Builder t;
    t.bone("hips", "", {0, 0.92f, -0.55f});
    t.bone("spine", "hips", {0, 0.95f, 0});
    t.bone("chest", "spine", {0, 0.98f, 0.5f});
    t.bone("head", "chest", {0, 1.12f, 0.9f});
    t.bone("jaw", "head", {0, 1.04f, 1.05f});
    t.bone("tail1", "hips", {0, 1.0f, -1.0f});
    t.bone("tail2", "tail1", {0, 0.78f, -1.42f});
    t.bone("tail3", "tail2", {0, 0.68f, -1.8f});
    for (int s : {-1, 1}) {
        const std::string k = s < 0 ? "L" : "R";
        const float x = static_cast<float>(s);
        t.bone("front" + k, "chest", {x * 0.24f, 0.9f, 0.62f});
        t.bone("frontLow" + k, "front" + k, {x * 0.25f, 0.48f, 0.64f});
        t.bone("frontPaw" + k, "frontLow" + k, {x * 0.25f, 0.1f, 0.66f});
        t.bone("back" + k, "hips", {x * 0.24f, 0.9f, -0.6f});
        t.bone("backLow" + k, "back" + k, {x * 0.25f, 0.5f, -0.5f});
        t.bone("backPaw" + k, "backLow" + k, {x * 0.25f, 0.1f, -0.66f});
    }
    const int orange = t.material("fur", 0.93f, 0.5f, 0.12f),
              stripe = t.material("stripe", 0.1f, 0.07f, 0.05f);
    const int white = t.material("belly", 0.95f, 0.92f, 0.85f), nose = t.material("nose", 0.55f, 0.3f, 0.3f);
    const int eye = t.material("eye", 0.9f, 0.8f, 0.1f);
    t.ellipsoid({0, 0.95f, -0.5f}, {0.33f, 0.33f, 0.42f}, {}, orange, "hips",
                {t.toward("spine", {0, 0.95f, -0.15f}, {0, 0, 1})}, 12, 7, stripe);
    // The body runs along z, so the blends do too. Behind z = -0.25 the corners are half the hips'
    // and beyond 0.35 half the chest's; between -0.13 and 0.23 they belong to the spine alone.
    t.ellipsoid(
        {0, 0.95f, 0.05f}, {0.34f, 0.34f, 0.45f}, {}, orange, "spine",
        {t.toward("hips", {0, 0.95f, -0.25f}, {0, 0, -1}), t.toward("chest", {0, 0.97f, 0.35f}, {0, 0, 1})},
        12, 7, stripe);
    t.ellipsoid({0, 0.98f, 0.55f}, {0.36f, 0.38f, 0.38f}, {}, orange, "chest",
                {t.toward("spine", {0, 0.96f, 0.3f}, {0, 0, -1})}, 12, 7, stripe);
    // Longer than the middle ellipsoid of the body, this reaches under both neighbours, and its
    // blends let it bend with them.
    t.ellipsoid(
        {0, 0.76f, 0.05f}, {0.24f, 0.14f, 0.7f}, {}, white, "spine",
        {t.toward("hips", {0, 0.8f, -0.3f}, {0, 0, -1}), t.toward("chest", {0, 0.8f, 0.4f}, {0, 0, 1})});
    // Head: round, ears, white muzzle and cheeks, a dark nose, yellow eyes, striped brow.
    t.ellipsoid({0, 1.16f, 0.98f}, {0.27f, 0.25f, 0.26f}, {}, orange, "head", {}, 10, 6, stripe);
    t.ellipsoid({0, 1.06f, 1.2f}, {0.16f, 0.11f, 0.13f}, {}, white, "head", {}, 8, 5);
    t.ellipsoid({0, 0.98f, 1.16f}, {0.12f, 0.05f, 0.1f}, {}, white, "jaw", {}, 7, 4);
    t.ellipsoid({0, 1.12f, 1.32f}, {0.055f, 0.04f, 0.035f}, {}, nose, "head", {}, 6, 4);
    for (int s : {-1, 1}) {
        const float x = static_cast<float>(s);
        t.ellipsoid({x * 0.2f, 1.36f, 0.94f}, {0.07f, 0.09f, 0.04f}, {}, orange, "head", {}, 6, 4);
        t.ellipsoid({x * 0.11f, 1.22f, 1.19f}, {0.045f, 0.035f, 0.025f}, {}, eye, "head", {}, 6, 4);
        t.ellipsoid({x * 0.19f, 1.06f, 1.08f}, {0.1f, 0.09f, 0.09f}, {}, white, "head", {}, 6,
                    4);  // cheek ruff
    }
    for (int s : {-1, 1}) {
        const std::string k = s < 0 ? "L" : "R";
        const float x = static_cast<float>(s);
        Vec3 fs{x * 0.24f, 0.95f, 0.62f}, fe{x * 0.25f, 0.48f, 0.64f}, fp{x * 0.25f, 0.1f, 0.66f};
        t.limb(fs, fe, 0.14f, 0.1f, orange, "front" + k, {t.toward("frontLow" + k, fe, fe - fs, 0.08f)}, 7,
               stripe);
        t.limb(fe, fp, 0.1f, 0.085f, orange, "frontLow" + k, {t.toward("front" + k, fe, fs - fe, 0.08f)}, 7,
               stripe);
        t.ellipsoid({x * 0.25f, 0.07f, 0.72f}, {0.1f, 0.07f, 0.13f}, {}, white, "frontPaw" + k, {}, 7, 4);
        Vec3 bs{x * 0.24f, 0.95f, -0.6f}, be{x * 0.25f, 0.5f, -0.5f}, bp{x * 0.25f, 0.1f, -0.66f};
        t.limb(bs, be, 0.17f, 0.1f, orange, "back" + k, {t.toward("backLow" + k, be, be - bs, 0.08f)}, 7,
               stripe);
        t.limb(be, bp, 0.1f, 0.085f, orange, "backLow" + k, {t.toward("back" + k, be, bs - be, 0.08f)}, 7,
               stripe);
        t.ellipsoid({x * 0.25f, 0.07f, -0.6f}, {0.1f, 0.07f, 0.13f}, {}, white, "backPaw" + k, {}, 7, 4);
    }
    // t1 and t2 are the joints of the second and third tail bones and have to move with them. t0
    // lies slightly in front of the first one, so that the tail starts inside the body.
    Vec3 t0{0, 1.0f, -0.95f}, t1{0, 0.78f, -1.42f}, t2{0, 0.68f, -1.8f}, t3{0, 0.72f, -2.15f};
    t.limb(t0, t1, 0.07f, 0.06f, orange, "tail1", {t.toward("tail2", t1, t1 - t0, 0.08f)}, 6, stripe, 2);
    t.limb(t1, t2, 0.06f, 0.05f, orange, "tail2", {t.toward("tail1", t1, t0 - t1, 0.08f)}, 6, stripe, 2);
    t.limb(t2, t3, 0.05f, 0.04f, stripe, "tail3", {}, 6, -1, 1);

    auto tailSway = [](float time, float rate, std::map<std::string, Vec3>& r) {
        // Each section swings a little wider than the one before it and 0.8 radians later, so the
        // movement travels towards the tip. `rate` is in radians per second. The three tail bones
        // are assigned whole here, so a clip that wants another angle for one has to set it after
        // this call.
        r["tail1"] = {-10, 18 * std::sin(time * rate), 0};
        r["tail2"] = {-5, 22 * std::sin(time * rate - 0.8f), 0};
        r["tail3"] = {10, 25 * std::sin(time * rate - 1.6f), 0};
    };
    auto gait = [tailSway](float time, float length, float amp, float bob, auto& r, Vec3& m) {
        const float w = wave(time, length), w2 = wave(time, length, 0.25f);
        r["frontL"] = {-amp * w, 0, 0};
        r["frontR"] = {amp * w, 0, 0};
        r["frontLowL"] = {std::fmax(0.f, -w2) * amp, 0, 0};
        r["frontLowR"] = {std::fmax(0.f, w2) * amp, 0, 0};
        // The hind legs use the wave a quarter of a cycle ahead, so the four paws do not move in
        // two pairs. Their lower parts bend while the leg is moving forward, since the two waves
        // are a quarter apart.
        r["backL"] = {amp * w2, 0, 0};
        r["backR"] = {-amp * w2, 0, 0};
        r["backLowL"] = {-std::fmax(0.f, w) * amp * 0.8f, 0, 0};
        r["backLowR"] = {-std::fmax(0.f, -w) * amp * 0.8f, 0, 0};
        // Spine and chest turn by opposite amounts, so the back ripples while the shoulders stay
        // level.
        r["spine"] = {4 * w, 0, 0};
        r["chest"] = {-4 * w, 0, 0};
        r["head"] = {3 * w, 0, 0};
        tailSway(time, 2 * kPi / length, r);
        m = {0, bob * std::fabs(w2), 0};
    };
    t.clips.push_back({"idle", 3.0f, 16, true, [tailSway](float time, auto& r, Vec3& m) {
                           const float b = wave(time, 3.0f);
                           r["chest"] = {-1.5f * b, 0, 0};
                           r["head"] = {4 * b, 15 * wave(time, 3.0f, 0.3f), 0};
                           // One sway takes 1.5 s, which fits twice into the 3 s of the clip, so
                           // the tail joins up at the loop.
                           tailSway(time, 2 * kPi / 1.5f, r);
                           m = {0, 0.01f * b, 0};
                       }});
    t.clips.push_back({"walk", 1.2f, 12, true,
                       [gait](float time, auto& r, Vec3& m) { gait(time, 1.2f, 25, 0.03f, r, m); }});
    t.clips.push_back(
        {"run", 0.8f, 12, true, [gait](float time, auto& r, Vec3& m) { gait(time, 0.8f, 45, 0.12f, r, m); }});
    // Sitting up on its haunches, tail curled round.
    t.clips.push_back({"sit", 4.0f, 16, true, [tailSway](float time, auto& r, Vec3& m) {
                           // Raises the front of the body about the hindquarters.
                           r["hips"] = {-35, 0, 0};
                           r["spine"] = {-5, 0, 0};
                           r["chest"] = {10, 0, 0};
                           r["head"] = {15, 10 * wave(time, 4.0f), 0};
                           for (const char* k : {"L", "R"}) {
                               // The hind leg's angles make up for the raised body: -35 from the
                               // hips, then -55 + 60 + 30, add up to 0, and the paw is parallel to
                               // the ground. If the hips' angle changes, one of these has to take
                               // up the difference.
                               r[std::string("back") + k] = {-55, 0, 0};
                               r[std::string("backLow") + k] = {60, 0, 0};
                               r[std::string("backPaw") + k] = {30, 0, 0};
                               r[std::string("front") + k] = {25, 0, 0};
                               r[std::string("frontLow") + k] = {-10, 0, 0};
                           }
                           tailSway(time, 1.2f, r);
                           // Has to come after tailSway(), which sets all three angles of this
                           // bone; the sideways swing it gave is kept.
                           r["tail1"].x = 30;
                           m = {0, -0.3f, 0};
                       }});
    // Looking round: the head turns left and right, ears up.
    t.clips.push_back({"look", 2.5f, 16, true, [tailSway](float time, auto& r, Vec3& m) {
                           r["head"] = {-10, 50 * wave(time, 2.5f), 0};
                           r["chest"] = {0, 10 * wave(time, 2.5f), 0};
                           tailSway(time, 3, r);
                           m = {};
                       }});
    // A long stretch: front paws forward, chest down, rear up.
    t.clips.push_back({"stretch", 3.5f, 20, true, [tailSway](float time, auto& r, Vec3& m) {
                           const float k = bump(time, 0.2f, 3.3f);
                           // The front goes down about the hindquarters. Hips and chest tip
                           // forward by 20 + 10 degrees and the head takes back the 30, so it
                           // keeps looking ahead.
                           r["hips"] = {20 * k, 0, 0};
                           r["chest"] = {10 * k, 0, 0};
                           r["head"] = {-30 * k, 0, 0};
                           for (const char* s : {"L", "R"}) {
                               r[std::string("front") + s] = {-60 * k, 0, 0};
                               r[std::string("frontLow") + s] = {-20 * k, 0, 0};
                               r[std::string("back") + s] = {-10 * k, 0, 0};
                           }
                           tailSway(time, 1, r);
                           r["tail1"].x = -35 * k;
                           m = {0, -0.15f * k, 0};
                       }});
    // The pounce: crouch, leap, a swipe of the right paw as it lands at 0.35 s.
    t.clips.push_back({"attack", 1.1f, 22, true, [tailSway](float time, auto& r, Vec3& m) {
                           // The crouch is deepest at 0.15 s and the leap highest at 0.4 s, with
                           // an overlap from 0.2 to 0.3 s. The swipe peaks together with the leap.
                           // From 0.6 s all three are 0, and for the last half second just the
                           // tail moves.
                           const float crouch = bump(time, 0.0f, 0.3f), leap = bump(time, 0.2f, 0.6f);
                           const float swipe = bump(time, 0.25f, 0.55f);
                           r["hips"] = {-15 * leap + 10 * crouch, 0, 0};
                           r["chest"] = {-20 * leap, 0, 0};
                           r["head"] = {-10 * leap, 0, 0};
                           r["jaw"] = {35 * leap, 0, 0};
                           r["frontR"] = {-100 * swipe, 0, 15 * swipe};
                           r["frontL"] = {-60 * leap, 0, 0};
                           r["frontLowR"] = {-20 * swipe, 0, 0};
                           for (const char* s : {"L", "R"}) {
                               r[std::string("back") + s] = {-30 * crouch + 35 * leap, 0, 0};
                               r[std::string("backLow") + s] = {40 * crouch, 0, 0};
                           }
                           tailSway(time, 6, r);
                           m = {0, -0.15f * crouch + 0.3f * leap, 0.25f * leap};
                       }});
    t.clips.push_back({"roar", 2.0f, 16, false, [tailSway](float time, auto& r, Vec3& m) {
                           // Opens in 0.3 s, holds until 1.6 s and closes by the end. The shaking
                           // of the head is multiplied by it as well, so it dies away with the
                           // roar.
                           const float k = ramp(time, 0, 0.3f) * (1 - ramp(time, 1.6f, 2.0f));
                           r["head"] = {-25 * k, 6 * k * wave(time, 0.3f), 0};
                           r["jaw"] = {40 * k, 0, 0};
                           r["chest"] = {-8 * k, 0, 0};
                           tailSway(time, 5, r);
                           m = {};
                       }});
    t.clips.push_back({"hit", 0.35f, 8, false, [](float time, auto& r, Vec3& m) {
                           const float k = bump(time, 0, 0.35f);
                           r["chest"] = {-12 * k, 0, 0};
                           r["head"] = {-25 * k, 0, 0};
                           r["jaw"] = {25 * k, 0, 0};
                           m = {0, 0, -0.1f * k};
                       }});
    // Death: the legs give, it rolls onto its side and lies still.
    t.clips.push_back({"death", 2.0f, 20, false, [](float time, auto& r, Vec3& m) {
                           // Complete at 0.9 s; the keys after it repeat the lying pose. The hips
                           // are the root, so their turn rolls the whole body, and lowering it by
                           // 0.55 leaves their joint at 0.37.
                           const float fall = ramp(time, 0.1f, 0.9f);
                           r["hips"] = {0, 0, 85 * fall};
                           r["head"] = {10 * fall, 0, -15 * fall};
                           for (const char* s : {"L", "R"}) {
                               r[std::string("front") + s] = {-25 * fall, 0, 0};
                               r[std::string("back") + s] = {20 * fall, 0, 0};
                           }
                           r["tail1"] = {20 * fall, 0, 0};
                           m = {0, -0.55f * fall, 0};
                       }});
    return t;
}

// --- glTF writing ---------------------------------------------------------------------------

class Writer {
  public:
    // The single binary buffer. Views and accessors are only ever appended, and the numbers the
    // methods return are places in those lists, so nothing may be removed or reordered once a
    // number has been handed out.
    std::vector<uint8_t> bin;
    json accessors = json::array(), views = json::array();

    // For data read per vertex. `count` is in elements, not floats: 300 floats of 3 components are
    // 100. glTF asks for the smallest and largest values of the positions, and these are found per
    // component.
    int floats(const std::vector<float>& v, int comps, const char* type, bool minmax = false) {
        const int view = addView(v.data(), v.size() * sizeof(float), 34962);
        json a = {{"bufferView", view},
                  {"componentType", 5126},
                  {"count", v.size() / static_cast<std::size_t>(comps)},
                  {"type", type}};
        if (minmax) {
            std::vector<float> lo(static_cast<std::size_t>(comps), 1e30f),
                hi(static_cast<std::size_t>(comps), -1e30f);
            for (std::size_t i = 0; i < v.size(); ++i) {
                const std::size_t c = i % static_cast<std::size_t>(comps);
                lo[c] = std::fmin(lo[c], v[i]);
                hi[c] = std::fmax(hi[c], v[i]);
            }
            a["min"] = lo;
            a["max"] = hi;
        }
        accessors.push_back(a);
        return static_cast<int>(accessors.size()) - 1;
    }
    // For keys and their values, which the animation reads and not the vertex stage, so the view
    // gets no target. With `minmax` the list has to be non-empty, of one component and rising,
    // because the first and last values are taken as the limits. The key times are all three.
    int animFloats(const std::vector<float>& v, int comps, const char* type, bool minmax) {
        const int view = addView(v.data(), v.size() * sizeof(float), 0);
        json a = {{"bufferView", view},
                  {"componentType", 5126},
                  {"count", v.size() / static_cast<std::size_t>(comps)},
                  {"type", type}};
        if (minmax) {
            a["min"] = {v.front()};
            a["max"] = {v.back()};
        }
        accessors.push_back(a);
        return static_cast<int>(accessors.size()) - 1;
    }
    // `target` tells the two uses apart: the joints of the vertices or the indices of the
    // triangles.
    int shorts(const std::vector<uint16_t>& v, int comps, const char* type, int target) {
        const int view = addView(v.data(), v.size() * sizeof(uint16_t), target);
        accessors.push_back({{"bufferView", view},
                             {"componentType", 5123},
                             {"count", v.size() / static_cast<std::size_t>(comps)},
                             {"type", type}});
        return static_cast<int>(accessors.size()) - 1;
    }
    int matrices(const std::vector<float>& v) {
        const int view = addView(v.data(), v.size() * sizeof(float), 0);
        accessors.push_back(
            {{"bufferView", view}, {"componentType", 5126}, {"count", v.size() / 16}, {"type", "MAT4"}});
        return static_cast<int>(accessors.size()) - 1;
    }

  private:
    // The bytes are copied, so the caller's list can go away afterwards. The buffer is filled up
    // to a multiple of 4 before the offset is noted, since shorts can leave it in between: 9
    // indices take 18 bytes, and the next view starts at 20. The padding is not counted in any
    // view's length.
    int addView(const void* data, std::size_t bytes, int target) {
        while (bin.size() % 4) bin.push_back(0);
        json v = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes}};
        if (target) v["target"] = target;
        const auto* p = static_cast<const uint8_t*>(data);
        bin.insert(bin.end(), p, p + bytes);
        views.push_back(v);
        return static_cast<int>(views.size()) - 1;
    }
};

// Our space to glTF's: x mirrored.
Vec3 out(Vec3 v) { return {-v.x, v.y, v.z}; }
// Goes with the mirrored positions: a mirror in x leaves turns about x alone and reverses those
// about y and z, so a turn of 30 degrees to one side becomes 30 to the other. Mirroring the
// positions but not the rotations would break every clip.
Quat out(Quat q) { return {q.x, -q.y, -q.z, q.w}; }
// Rounds to five decimals, so 0.123456 is stored as 0.12346.
float tidy(float f) { return std::fabs(f) < 5e-7f ? 0.f : std::round(f * 1e5f) / 1e5f; }

// Fills one Writer with vertices, indices, skin matrices and keys in turn, and builds the JSON
// beside it from the accessor numbers it returns. The files are opened at the very end, so a model
// refused for its size leaves earlier files as they were.
bool write(const Builder& b, const std::string& dir, const std::string& name) {
    Writer w;
    json gltf;
    gltf["asset"] = {{"version", "2.0"}, {"generator", "canopy make_models"}};
    // Vertices: one stream, a primitive per material (indices), the winding reversed by the mirror.
    std::vector<float> pos, nrm, wts;
    std::vector<uint16_t> jnt;
    for (const SkinVertex& v : b.vertices) {
        const Vec3 p = out(v.p), n = out(v.n);
        pos.insert(pos.end(), {tidy(p.x), tidy(p.y), tidy(p.z)});
        nrm.insert(nrm.end(), {tidy(n.x), tidy(n.y), tidy(n.z)});
        for (int k = 0; k < 4; ++k) {
            // A number in the skin's joint list and not a node number. The two differ by one,
            // because the list below maps joint i to node i + 1.
            jnt.push_back(static_cast<uint16_t>(v.joints[k]));
            wts.push_back(tidy(v.weights[k]));
        }
    }
    // The indices are 16 bits wide. Since each triangle brings its own three vertices, this allows
    // 21845 triangles per model.
    if (b.vertices.size() > 65535) {
        std::fprintf(stderr, "make_models: %s has too many vertices\n", name.c_str());
        return false;
    }
    const int aPos = w.floats(pos, 3, "VEC3", true), aNrm = w.floats(nrm, 3, "VEC3");
    const int aJnt = w.shorts(jnt, 4, "VEC4", 34962), aWts = w.floats(wts, 4, "VEC4");
    json prims = json::array();
    // The primitives share the same vertex accessors and differ in their indices and material.
    for (std::size_t m = 0; m < b.materials.size(); ++m) {
        std::vector<uint16_t> idx;
        // Triangle 5 gives the indices 15, 17, 16. Mirroring x turns a face inside out, and
        // exchanging the last two corners turns it back, so its front still agrees with the normal
        // that tri() worked out.
        for (std::size_t t = 0; t < b.triangleMaterial.size(); ++t)
            if (b.triangleMaterial[t] == static_cast<int>(m))
                for (int k : {0, 2, 1})
                    idx.push_back(static_cast<uint16_t>(t * 3 + static_cast<std::size_t>(k)));
        // A material that no triangle uses gets no primitive, but stays in the materials list, so
        // the other materials keep their numbers.
        if (idx.empty()) continue;
        prims.push_back(
            {{"attributes", {{"POSITION", aPos}, {"NORMAL", aNrm}, {"JOINTS_0", aJnt}, {"WEIGHTS_0", aWts}}},
             {"indices", w.shorts(idx, 1, "SCALAR", 34963)},
             {"material", m}});
    }
    gltf["meshes"] = {{{"name", name}, {"primitives", prims}}};
    json mats = json::array();
    for (const Material& m : b.materials)
        mats.push_back(
            {{"name", m.name},
             {"pbrMetallicRoughness",
              {{"baseColorFactor", {m.r, m.g, m.b, 1}}, {"metallicFactor", 0}, {"roughnessFactor", 1}}}});
    gltf["materials"] = mats;
    // Nodes: the mesh, then one per bone (rest: a translation from the parent's joint).
    json nodes = json::array();
    nodes.push_back({{"name", name}, {"mesh", 0}, {"skin", 0}});
    std::vector<float> ibm;
    std::vector<int> joints;
    for (std::size_t i = 0; i < b.bones.size(); ++i) {
        const Bone& bone = b.bones[i];
        // As the rest pose has no rotations, a bone's offset from its parent is just the
        // difference of the two joints. The gorilla's spine is at (0, 0.25, 0.05) from its hips.
        const Vec3 local = out(
            bone.parent < 0 ? bone.head : bone.head - b.bones[static_cast<std::size_t>(bone.parent)].head);
        json n = {{"name", bone.name}, {"translation", {tidy(local.x), tidy(local.y), tidy(local.z)}}};
        json children = json::array();
        for (std::size_t c = 0; c < b.bones.size(); ++c)
            if (b.bones[c].parent == static_cast<int>(i)) children.push_back(c + 1);
        if (!children.empty()) n["children"] = children;
        nodes.push_back(n);
        joints.push_back(static_cast<int>(i) + 1);
        const Vec3 h = out(bone.head);
        // Undoes the bone's rest position, by columns, with the translation in the last four
        // numbers. The plain negative of the joint is enough because nothing is rotated at rest; a
        // rest rotation would need a true inverse here.
        ibm.insert(ibm.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, tidy(-h.x), tidy(-h.y), tidy(-h.z), 1});
    }
    gltf["nodes"] = nodes;
    gltf["skins"] = {{{"joints", joints}, {"skeleton", 1}, {"inverseBindMatrices", w.matrices(ibm)}}};
    // The mesh's node and the root bone's. The other bones are reached as children, so a second
    // bone without a parent would be left out of the scene.
    gltf["scenes"] = {{{"nodes", {0, 1}}}};
    gltf["scene"] = 0;
    // Clips: every bone's rotation and the root's translation, sampled at even steps.
    json anims = json::array();
    for (const Clip& c : b.clips) {
        std::vector<float> times;
        std::vector<std::map<std::string, Vec3>> rots;
        std::vector<Vec3> moves;
        // Runs one past the steps to include the end of the clip. The poses start from an empty
        // map at each key, so nothing carries over from one key to the next.
        for (int s = 0; s <= c.samples; ++s) {
            const float t = c.length * static_cast<float>(s) / static_cast<float>(c.samples);
            std::map<std::string, Vec3> r;
            Vec3 m;
            // The last key of a looping clip keeps its own time but gets the pose of time 0. A
            // tail whose sway does not fit the clip a whole number of times is thus brought back
            // to its start during the last step.
            c.pose(c.loop && s == c.samples ? 0.f : t, r, m);
            times.push_back(tidy(t));
            rots.push_back(r);
            moves.push_back(m);
        }
        const int input = w.animFloats(times, 1, "SCALAR", true);
        json samplers = json::array(), channels = json::array();
        for (std::size_t i = 0; i < b.bones.size(); ++i) {
            bool used = false;
            // A bone that no key mentions gets no channel and stays at rest. Merely reading a
            // bone's angle in a pose puts it into the map and counts as a mention.
            for (const auto& r : rots) used = used || r.count(b.bones[i].name);
            if (!used) continue;
            std::vector<float> q;
            for (const auto& r : rots) {
                auto it = r.find(b.bones[i].name);
                // A bone missing from some of the keys is written with no rotation for them, so
                // that its list has as many entries as there are times.
                const Quat k = out(it == r.end() ? Quat{} : Quat::euler(it->second));
                q.insert(q.end(), {tidy(k.x), tidy(k.y), tidy(k.z), tidy(k.w)});
            }
            samplers.push_back({{"input", input},
                                {"output", w.animFloats(q, 4, "VEC4", false)},
                                {"interpolation", "LINEAR"}});
            channels.push_back(
                {{"sampler", samplers.size() - 1}, {"target", {{"node", i + 1}, {"path", "rotation"}}}});
        }
        std::vector<float> tr;
        for (const Vec3& m : moves) {
            // An animated translation replaces the node's own and is not added to it, so the
            // joint's rest position has to be included. At the start of the gorilla's walk the
            // height is 0.85 + 0.04 = 0.89.
            const Vec3 p = out(b.bones[0].head + m);
            tr.insert(tr.end(), {tidy(p.x), tidy(p.y), tidy(p.z)});
        }
        samplers.push_back(
            {{"input", input}, {"output", w.animFloats(tr, 3, "VEC3", false)}, {"interpolation", "LINEAR"}});
        channels.push_back(
            {{"sampler", samplers.size() - 1}, {"target", {{"node", 1}, {"path", "translation"}}}});
        anims.push_back({{"name", c.name}, {"samplers", samplers}, {"channels", channels}});
    }
    gltf["animations"] = anims;
    // The lists and the buffer's length are copied into the JSON here, after the last accessor has
    // been added. Anything given to the Writer later would be missing from the file.
    gltf["accessors"] = w.accessors;
    gltf["bufferViews"] = w.views;
    gltf["buffers"] = {{{"uri", name + ".bin"}, {"byteLength", w.bin.size()}}};

    // The directory has to exist already, as opening a file does not create one; that failure
    // shows up in the check below. The glTF refers to the buffer by its bare name, so the two
    // files have to stay side by side.
    std::ofstream bin(dir + "/" + name + ".bin", std::ios::binary);
    bin.write(reinterpret_cast<const char*>(w.bin.data()), static_cast<std::streamsize>(w.bin.size()));
    std::ofstream text(dir + "/" + name + ".gltf");
    text << gltf.dump(1) << "\n";
    if (!bin || !text) {
        std::fprintf(stderr, "make_models: cannot write %s/%s\n", dir.c_str(), name.c_str());
        return false;
    }
    std::printf("%s: %zu bones, %zu triangles, %zu clips\n", name.c_str(), b.bones.size(),
                b.vertices.size() / 3, b.clips.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: canopy_make_models OUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = write(gorilla(), dir, "gorilla");
    // The call stands before `&& ok`, so that the model is written even when an earlier one has
    // failed. One failure is still enough for an exit code of 1.
    ok = write(barbarian(), dir, "barbarian") && ok;
    ok = write(tiger(), dir, "tiger") && ok;
    return ok ? 0 : 1;
}
