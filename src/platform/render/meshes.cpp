/*
 * Makes the renderer's built-in shapes and models in code. Builder collects loose triangles, each
 * with its own three vertices and one flat normal, and the make functions feed it to form the
 * primitives. The model functions hold no geometry: they list parts that name a primitive and
 * place, colour and tag it. primitives() and models() build their tables on first use and then
 * leave them unchanged, while madeMeshes() grows as madeModel is asked for new names. A part's
 * mesh name is the link between the two halves, and primitiveMesh resolves it.
 */
#include "platform/render/meshes.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>

namespace canopy::render {

namespace {

constexpr float kPi = 3.14159265358979f;

// Triangles may be given in either winding. tri() works out which way each one faces and swaps two
// corners if that is inward, so the stored order and normal agree. For that, centre has to lie on
// the inner side of the faces and not in the plane of one, where the test gives 0 and the triangle
// stays as given.
struct Builder {
    MeshData mesh;
    Vec3 centre;          // triangles face away from this point
    bool faceUp = false;  // planes: triangles face +y
    Color tint{1, 1, 1, 1};

    void tri(Vec3 a, Vec3 b, Vec3 c, Color col) {
        Vec3 n = normalize(cross(b - a, c - a));
        Vec3 mid = (a + b + c) / 3.f;
        bool flip = faceUp ? n.y < 0 : dot(n, mid - centre) < 0;
        if (flip) {
            std::swap(b, c);
            n = -n;
        }
        for (Vec3 p : {a, b, c}) mesh.vertices.push_back({p.x, p.y, p.z, n.x, n.y, n.z, col.r, col.g, col.b});
    }
    void tri(Vec3 a, Vec3 b, Vec3 c) { tri(a, b, c, tint); }
    // The corners must run round the outline, in either direction, because the split is along a-c;
    // a crossed order would give two overlapping triangles.
    void quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
        tri(a, b, c);
        tri(a, c, d);
    }
};

// A cheap, repeatable hash noise in 0..1.
float hash2(int x, int z) {
    // Unsigned arithmetic wraps on overflow, where int would be undefined, and copes with negative
    // inputs. The low 16 bits divided by 65535 can reach both 0 and 1; hash2(0, 0) is exactly 0.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(z) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xffff) / 65535.f;
}

MeshData makeCube() {
    Builder b;
    const float h = 0.5f;
    Vec3 p[8] = {{-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h},
                 {-h, -h, h},  {h, -h, h},  {h, h, h},  {-h, h, h}};
    b.quad(p[0], p[1], p[2], p[3]);
    b.quad(p[5], p[4], p[7], p[6]);
    b.quad(p[4], p[0], p[3], p[7]);
    b.quad(p[1], p[5], p[6], p[2]);
    b.quad(p[3], p[2], p[6], p[7]);
    b.quad(p[4], p[5], p[1], p[0]);
    return b.mesh;
}

// A surface of revolution around y: rings of (radius, y), closed at the ends when radius is 0.
MeshData lathe(const std::vector<std::pair<float, float>>& profile, int segments, Vec3 centre) {
    Builder b;
    b.centre = centre;
    for (std::size_t r = 0; r + 1 < profile.size(); ++r) {
        auto [r0, y0] = profile[r];
        auto [r1, y1] = profile[r + 1];
        for (int s = 0; s < segments; ++s) {
            float a0 = 2 * kPi * s / segments, a1 = 2 * kPi * (s + 1) / segments;
            Vec3 p00{r0 * std::cos(a0), y0, r0 * std::sin(a0)}, p01{r0 * std::cos(a1), y0, r0 * std::sin(a1)};
            Vec3 p10{r1 * std::cos(a0), y1, r1 * std::sin(a0)}, p11{r1 * std::cos(a1), y1, r1 * std::sin(a1)};
            // Each band between two rings is a strip of quads cut into two triangles. Where a ring
            // has radius 0, one of the two would have two equal corners and no normal, so it is
            // dropped: a sphere of 5 rings and 8 segments has 3 * 16 + 2 * 8 = 64 triangles. The
            // threshold is above 0 because sin(pi) in floats misses 0 by a rounding error.
            if (r0 > 1e-5f) b.tri(p00, p01, p11);
            if (r1 > 1e-5f) b.tri(p00, p11, p10);
        }
    }
    return b.mesh;
}

// Goes from the bottom pole (t = 0, y = -0.5) to the top one. The diameter is 1, so a part's scale
// on a sphere is its full size on each axis.
MeshData makeSphere(int rings, int segments) {
    std::vector<std::pair<float, float>> prof;
    for (int i = 0; i <= rings; ++i) {
        float t = kPi * i / rings;
        prof.push_back({0.5f * std::sin(t), -0.5f * std::cos(t)});
    }
    return lathe(prof, segments, {});
}

// Radius 0.5 but 2 high, from -1 to 1, so a part's y scale is half its length: the tree's trunk,
// at y = 2.2 with scale 2.2, stands from 0 to 4.4. The points at radius 0 close the ends with flat
// discs.
MeshData makeCylinder(int segments) { return lathe({{0, -1}, {0.5f, -1}, {0.5f, 1}, {0, 1}}, segments, {}); }

// The two quarter circles are centred at y = -0.5 and 0.5, and the step from the last point of one
// to the first point of the other forms the straight side. It is 2 high like the cylinder, so a y
// scale is again half the length.
MeshData makeCapsule() {
    std::vector<std::pair<float, float>> prof;
    for (int i = 0; i <= 4; ++i) {
        float t = kPi / 2 * i / 4;
        prof.push_back({0.5f * std::sin(t), -0.5f - 0.5f * std::cos(t)});
    }
    for (int i = 0; i <= 4; ++i) {
        float t = kPi / 2 + kPi / 2 * i / 4;
        prof.push_back({0.5f * std::sin(t), 0.5f - 0.5f * std::cos(t)});
    }
    return lathe(prof, 12, {});
}

// A faceted boulder: a coarse sphere with its vertices pushed in and out, filling the unit box
// centred at the origin (it stands in for box-shaped blockers).
MeshData makeRock() {
    const int rings = 5, segs = 7;
    std::vector<std::vector<Vec3>> ring(rings + 1, std::vector<Vec3>(segs));
    for (int i = 0; i <= rings; ++i)
        for (int s = 0; s < segs; ++s) {
            float t = kPi * i / rings, a = 2 * kPi * s / segs + (i % 2) * 0.4f;
            // At a pole all seven vertices stand for one point, so they must not get different
            // factors. Elsewhere the factor is 0.8 to 1.15.
            float j = (i == 0 || i == rings) ? 1.f : 0.8f + 0.35f * hash2(i * 13 + 5, s * 7 + 2);
            float flat = i == rings ? 0.9f : 1.f;  // a flatter bottom to sit on
            ring[i][s] = {0.5f * std::sin(t) * std::cos(a) * j * 1.15f,
                          -0.5f * std::cos(t) * flat * (i ? j : 1),
                          0.5f * std::sin(t) * std::sin(a) * j * 1.15f};
            // The widest rings can reach 0.5 * 0.95 * 1.15 * 1.15 = 0.63 sideways, past the box
            // the rock has to fit; clamping presses such bulges flat against its sides.
            ring[i][s].x = std::clamp(ring[i][s].x, -0.5f, 0.5f);
            ring[i][s].z = std::clamp(ring[i][s].z, -0.5f, 0.5f);
            ring[i][s].y = std::clamp(ring[i][s].y, -0.5f, 0.5f);
        }
    Builder b;
    for (int i = 0; i < rings; ++i)
        for (int s = 0; s < segs; ++s) {
            int n = (s + 1) % segs;
            Color c{0.92f + 0.16f * hash2(i, s), 0.92f + 0.16f * hash2(i, s), 0.9f + 0.16f * hash2(s, i), 1};
            if (i > 0) b.tri(ring[i][s], ring[i][n], ring[i + 1][n], c);
            if (i + 1 < rings) b.tri(ring[i][s], ring[i + 1][n], ring[i + 1][s], c);
        }
    return b.mesh;
}

// centre sits 0.3 up, inside the cone. In the base's plane at y = 0 it would give a dot product of
// 0 for the base triangles, and tri() could not tell which way to turn them.
MeshData makeCone() { return lathe({{0, 0}, {0.5f, 0}, {0, 1}}, 10, {0, 0.3f, 0}); }

// height is asked for corners, 0 to n on both axes, and color for cells, 0 to n - 1. A corner is
// asked for again by each triangle that touches it, so height has to give the same answer every
// time or the surface splits open. The second triangle of a cell is slightly darker, even on a
// white grid.
MeshData makeGrid(int n, const std::function<float(int, int)>& height,
                  const std::function<Color(int, int)>& color) {
    Builder b;
    b.faceUp = true;
    const float size = 10, step = size / n;
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            auto p = [&](int i, int k) { return Vec3{-5 + i * step, height(i, k), -5 + k * step}; };
            Color c = color(x, z);
            b.tri(p(x, z), p(x + 1, z), p(x + 1, z + 1), c);
            Color c2{c.r * 0.96f, c.g * 0.98f, c.b * 0.96f, 1};
            b.tri(p(x, z), p(x + 1, z + 1), p(x, z + 1), c2);
        }
    return b.mesh;
}

// A hill over the unit square (x, z in -0.5..0.5): a rounded rise to 1 at its crest with a knobbly
// top, its rim sunk to -0.06 so that it meets a floor at 0 along a slope, never flat on it. Grass
// low down, earth and stone where it is steep or high (vertex colours, tinted by the renderer).
MeshData makeHill(int n) {
    Builder b;
    b.faceUp = true;
    auto height = [&](int i, int k) {
        const float u = static_cast<float>(i) / n - 0.5f, v = static_cast<float>(k) / n - 0.5f;
        // r is 0 in the middle and 1 at the middle of each side. With n = 9 no vertex falls on the
        // centre; the nearest four are at r = 0.157, where bump is about 0.95.
        const float r = std::min(1.f, std::sqrt(u * u + v * v) * 2.f);
        const float bump = (1 - r * r) * (1 - r * r);
        const float knobs = 1.f + 0.22f * (hash2(i * 3 + 1, k * 5 + 2) - 0.5f) * (1 - r);
        return (i == 0 || k == 0 || i == n || k == n) ? -0.06f : bump * knobs * 1.06f - 0.06f;
    };
    auto p = [&](int i, int k) {
        return Vec3{static_cast<float>(i) / n - 0.5f, height(i, k), static_cast<float>(k) / n - 0.5f};
    };
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < n; ++i) {
            const float h = (height(i, k) + height(i + 1, k + 1)) * 0.5f;
            const float v = hash2(i * 7 + 11, k * 3 + 5);
            const Color grass{0.78f + 0.2f * v, 0.95f + 0.1f * v, 0.75f + 0.15f * v, 1};
            const Color earth{1.25f, 0.95f, 0.7f, 1};
            // Both triangles of a cell share one choice. Earth starts above a mean height of 0.55
            // where v is 0 and 0.8 where it is 1, so the border with the grass is ragged.
            const Color c = h > 0.55f + 0.25f * v ? earth : grass;
            b.tri(p(i, k), p(i + 1, k), p(i + 1, k + 1), c);
            b.tri(p(i, k), p(i + 1, k + 1), p(i, k + 1), c);
        }
    return b.mesh;
}

// A river's channel along x over the unit length (z in -0.5..0.5): banks falling from 0 at both
// edges to a bed at -1 in the middle, earth above the water line (-0.15) and dark silt below it.
MeshData makeChannel() {
    Builder b;
    b.faceUp = true;
    const float zs[] = {-0.5f, -0.42f, -0.3f, -0.15f, 0.f, 0.15f, 0.3f, 0.42f, 0.5f};
    const float ys[] = {0.f, -0.1f, -0.35f, -0.8f, -1.f, -0.8f, -0.35f, -0.1f, 0.f};
    const int segments = 24;
    for (int s = 0; s < segments; ++s)
        for (int j = 0; j + 1 < 9; ++j) {
            const float x0 = static_cast<float>(s) / segments - 0.5f,
                        x1 = static_cast<float>(s + 1) / segments - 0.5f;
            // A little wander of the bank line keeps it from reading as a ruled edge.
            auto wob = [&](int si, int jj) {
                // The outer edges stay straight at z = -0.5 and 0.5. The shift depends only on the
                // corner's own indices, so neighbouring segments agree on it, and at 0.02 either
                // way it can't make points cross that are at least 0.08 apart.
                return (jj == 0 || jj == 8) ? 0.f : 0.04f * (hash2(si, jj) - 0.5f);
            };
            const Vec3 a{x0, ys[j], zs[j] + wob(s, j)}, c{x1, ys[j], zs[j] + wob(s + 1, j)};
            const Vec3 bb{x0, ys[j + 1], zs[j + 1] + wob(s, j + 1)},
                d{x1, ys[j + 1], zs[j + 1] + wob(s + 1, j + 1)};
            const float mid = (ys[j] + ys[j + 1]) * 0.5f;
            // Decided strip by strip: the outer one on each bank has its middle at -0.05 and is
            // earth, the next at -0.225 and is already silt.
            const Color col = mid > -0.15f ? Color{1.1f, 0.95f, 0.75f, 1} : Color{0.6f, 0.6f, 0.55f, 1};
            b.tri(a, c, d, col);
            b.tri(a, d, bb, col);
        }
    return b.mesh;
}

MeshData makeQuad() {
    Builder b;
    // With centre behind it at z = 1, the quad faces -z, towards a viewer who looks along +z.
    b.centre = {0, 0, 1};
    b.quad({-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0});
    return b.mesh;
}

// Built once, on the first call, and constant afterwards, so pointers into it stay good for the
// rest of the run. Model parts refer to these keys by name, so renaming one means changing those
// parts too.
const std::map<std::string, std::unique_ptr<MeshData>>& primitives() {
    static const auto table = [] {
        std::map<std::string, std::unique_ptr<MeshData>> t;
        auto put = [&](const char* n, MeshData m) { t[n] = std::make_unique<MeshData>(std::move(m)); };
        put("cube", makeCube());
        put("sphere", makeSphere(8, 12));
        put("cylinder", makeCylinder(12));
        // Coarse foliage and bark: many of them stand in every view.
        put("blob", makeSphere(5, 8));
        put("blob_far", makeSphere(3, 6));
        put("trunk", makeCylinder(7));
        put("blade", lathe({{0.5f, 0}, {0, 1}}, 3, {0, 0.3f, 0}));
        put("capsule", makeCapsule());
        put("cone", makeCone());
        put("rock_mesh", makeRock());
        put("quad", makeQuad());
        put("hill", makeHill(9));
        put("channel", makeChannel());
        put("plane", makeGrid(
                         1, [](int, int) { return 0.f; },
                         [](int, int) {
                             return Color{1, 1, 1, 1};
                         }));
        put("terrain", makeGrid(
                           24,
                           [](int x, int z) {
                               // Heights are asked for corner indices up to 24, the grid's size,
                               // so these numbers must change together. The rim is held at 0 and
                               // the inside varies by 0.006 either way.
                               bool edge = x == 0 || z == 0 || x == 24 || z == 24;
                               return edge ? 0.f : (hash2(x, z) - 0.5f) * 0.012f;
                           },
                           [](int x, int z) {
                               float v = hash2(x * 7 + 3, z * 5 + 1);
                               float w = hash2(x / 3, z / 3);
                               return Color{0.80f + 0.25f * v, 0.9f + 0.2f * w, 0.75f + 0.2f * v, 1};
                           }));
        put("water", makeGrid(
                         16, [](int, int) { return 0.f; },
                         [](int, int) {
                             return Color{1, 1, 1, 1};
                         }));
        return t;
    }();
    return table;
}

// --- composed models ---

Mat4 at(Vec3 pos, Vec3 size, Vec3 eulerDeg = {}) { return Mat4::trs(pos, Quat::euler(eulerDeg), size); }

ModelPart part(const char* mesh, Mat4 m, ColorRole role = ColorRole::Main, Limb limb = Limb::None,
               Color c = {1, 1, 1, 1}) {
    return ModelPart{mesh, m, role, c, limb};
}
ModelPart fixed(const char* mesh, Mat4 m, Color c, Limb limb = Limb::None) {
    return ModelPart{mesh, m, ColorRole::Fixed, c, limb};
}

// Stands on y = 0 (the foot, 0.16 high, is centred at 0.08) and faces +z. Paired parts are placed
// once for s = -1, tagged left, and once for s = 1, tagged right; a sideways tilt has to carry s
// as well, as the arm's 6 degrees do, to come out mirrored.
Model gorilla() {
    Model g{"gorilla", {}, true};
    auto& p = g.parts;
    const Color eye{0.95f, 0.9f, 0.8f, 1}, pupil{0.05f, 0.03f, 0.02f, 1};
    p.push_back(part("sphere", at({0, 1.15f, 0}, {1.15f, 1.05f, 0.85f}), ColorRole::Main, Limb::Body));
    p.push_back(part("sphere", at({0, 1.45f, -0.05f}, {1.25f, 0.6f, 0.8f}), ColorRole::Main,
                     Limb::Body));  // shoulders
    p.push_back(
        part("sphere", at({0, 1.1f, 0.3f}, {0.7f, 0.75f, 0.35f}), ColorRole::Skin, Limb::Body));  // chest
    p.push_back(part("sphere", at({0, 1.82f, 0.22f}, {0.55f, 0.55f, 0.55f}), ColorRole::Main, Limb::Head));
    p.push_back(
        part("sphere", at({0, 2.02f, 0.12f}, {0.38f, 0.3f, 0.4f}), ColorRole::Main, Limb::Head));  // crest
    p.push_back(
        part("sphere", at({0, 1.76f, 0.44f}, {0.42f, 0.36f, 0.22f}), ColorRole::Skin, Limb::Head));  // face
    p.push_back(
        part("cube", at({0, 1.9f, 0.47f}, {0.44f, 0.08f, 0.12f}), ColorRole::Shade, Limb::Head));  // brow
    for (float s : {-1.f, 1.f}) {
        p.push_back(fixed("sphere", at({s * 0.1f, 1.82f, 0.54f}, {0.08f, 0.08f, 0.05f}), eye, Limb::Head));
        p.push_back(fixed("sphere", at({s * 0.1f, 1.82f, 0.57f}, {0.04f, 0.04f, 0.03f}), pupil, Limb::Head));
        p.push_back(fixed("sphere", at({s * 0.06f, 1.7f, 0.56f}, {0.05f, 0.04f, 0.04f}), pupil,
                          Limb::Head));  // nostril
        Limb arm = s < 0 ? Limb::ArmL : Limb::ArmR;
        p.push_back(part("capsule", at({s * 0.68f, 1.05f, 0.12f}, {0.32f, 0.42f, 0.32f}, {0, 0, s * 6}),
                         ColorRole::Main, arm));
        p.push_back(part("sphere", at({s * 0.74f, 0.22f, 0.16f}, {0.3f, 0.22f, 0.34f}), ColorRole::Skin,
                         arm));  // hand
        Limb leg = s < 0 ? Limb::LegL : Limb::LegR;
        p.push_back(
            part("capsule", at({s * 0.3f, 0.42f, -0.08f}, {0.36f, 0.28f, 0.36f}), ColorRole::Shade, leg));
        p.push_back(part("sphere", at({s * 0.3f, 0.08f, 0.04f}, {0.3f, 0.16f, 0.42f}), ColorRole::Skin,
                         leg));  // foot
    }
    return g;
}

Model tiger() {
    Model t{"tiger", {}, true};
    auto& p = t.parts;
    const Color orange{0.95f, 0.5f, 0.12f, 1}, stripe{0.08f, 0.05f, 0.04f, 1}, white{0.95f, 0.92f, 0.85f, 1};
    // Turned 90 degrees about x, the capsule's long axis lies along z, so it reaches from -0.85 to
    // 0.85 between tail and head.
    p.push_back(fixed("capsule", at({0, 0.95f, 0}, {0.62f, 0.85f, 0.62f}, {90, 0, 0}), orange, Limb::Body));
    p.push_back(fixed("sphere", at({0, 0.8f, 0.1f}, {0.5f, 0.4f, 1.4f}), white, Limb::Body));  // belly
    for (int i = 0; i < 4; ++i)
        p.push_back(fixed("cube", at({0, 1.22f, -0.55f + i * 0.34f}, {0.64f, 0.1f, 0.08f}, {0, 0, 0}), stripe,
                          Limb::Body));
    p.push_back(fixed("sphere", at({0, 1.25f, 1.05f}, {0.55f, 0.5f, 0.55f}), orange, Limb::Head));
    p.push_back(fixed("sphere", at({0, 1.12f, 1.3f}, {0.32f, 0.24f, 0.25f}), white, Limb::Head));    // muzzle
    p.push_back(fixed("sphere", at({0, 1.18f, 1.43f}, {0.09f, 0.07f, 0.06f}), stripe, Limb::Head));  // nose
    for (float s : {-1.f, 1.f}) {
        p.push_back(fixed("cone", at({s * 0.2f, 1.45f, 1.0f}, {0.16f, 0.2f, 0.1f}), orange, Limb::Head));
        p.push_back(fixed("sphere", at({s * 0.13f, 1.33f, 1.3f}, {0.08f, 0.07f, 0.05f}),
                          Color{0.9f, 0.8f, 0.1f, 1}, Limb::Head));
        p.push_back(fixed("cylinder", at({s * 0.22f, 0.4f, 0.6f}, {0.18f, 0.4f, 0.18f}), orange,
                          s < 0 ? Limb::LegL : Limb::LegR));
        p.push_back(fixed("cylinder", at({s * 0.22f, 0.4f, -0.6f}, {0.2f, 0.4f, 0.2f}), orange,
                          s < 0 ? Limb::LegBL : Limb::LegBR));
    }
    p.push_back(
        fixed("capsule", at({0, 1.05f, -1.25f}, {0.1f, 0.45f, 0.1f}, {-60, 0, 0}), orange, Limb::Tail));
    p.push_back(fixed("sphere", at({0, 1.3f, -1.6f}, {0.13f, 0.13f, 0.13f}), stripe, Limb::Tail));
    return t;
}

Model barbarian() {
    Model b{"barbarian", {}, true};
    auto& p = b.parts;
    const Color skin{0.85f, 0.62f, 0.45f, 1}, leather{0.42f, 0.26f, 0.14f, 1}, fur{0.55f, 0.45f, 0.3f, 1};
    const Color metal{0.6f, 0.62f, 0.66f, 1}, horn{0.92f, 0.88f, 0.75f, 1}, hair{0.55f, 0.25f, 0.08f, 1};
    p.push_back(
        part("capsule", at({0, 1.25f, 0}, {0.62f, 0.38f, 0.42f}), ColorRole::Main, Limb::Body));    // tunic
    p.push_back(fixed("cylinder", at({0, 0.98f, 0}, {0.66f, 0.06f, 0.46f}), leather, Limb::Body));  // belt
    p.push_back(fixed("sphere", at({0, 1.55f, 0}, {0.78f, 0.32f, 0.5f}), fur, Limb::Body));  // fur collar
    p.push_back(fixed("sphere", at({0, 1.82f, 0.02f}, {0.36f, 0.4f, 0.36f}), skin, Limb::Head));
    p.push_back(fixed("sphere", at({0, 1.7f, 0.14f}, {0.3f, 0.25f, 0.2f}), hair, Limb::Head));  // beard
    p.push_back(fixed("sphere", at({0, 1.95f, 0}, {0.4f, 0.22f, 0.4f}), metal, Limb::Head));    // helmet
    for (float s : {-1.f, 1.f}) {
        p.push_back(
            fixed("cone", at({s * 0.22f, 2.0f, 0}, {0.1f, 0.28f, 0.1f}, {0, 0, -s * 35}), horn, Limb::Head));
        Limb arm = s < 0 ? Limb::ArmL : Limb::ArmR;
        p.push_back(fixed("capsule", at({s * 0.42f, 1.22f, 0}, {0.17f, 0.3f, 0.17f}), skin, arm));
        Limb leg = s < 0 ? Limb::LegL : Limb::LegR;
        p.push_back(fixed("capsule", at({s * 0.15f, 0.45f, 0}, {0.2f, 0.28f, 0.2f}), leather, leg));
    }
    // The axe in the right hand.
    p.push_back(
        fixed("cylinder", at({0.46f, 0.85f, 0.25f}, {0.05f, 0.4f, 0.05f}, {70, 0, 0}), leather, Limb::ArmR));
    p.push_back(fixed("cube", at({0.46f, 0.75f, 0.6f}, {0.05f, 0.3f, 0.22f}, {70, 0, 0}), metal, Limb::ArmR));
    return b;
}

Model tree() {
    Model t{"tree", {}, false};
    const Color bark{0.4f, 0.27f, 0.16f, 1}, leaf{0.16f, 0.45f, 0.15f, 1}, leaf2{0.22f, 0.55f, 0.18f, 1};
    // Blob scales are full sizes but trunk scales are half lengths. The trunk ends at 4.4 and the
    // main blob spans 4.0 to 6.4, so the trunk's top is hidden in the crown.
    t.parts.push_back(fixed("trunk", at({0, 2.2f, 0}, {0.55f, 2.2f, 0.55f}), bark));
    t.parts.push_back(fixed("trunk", at({0.5f, 3.6f, 0}, {0.22f, 0.9f, 0.22f}, {0, 0, -40}), bark));
    t.parts.push_back(part("blob", at({0, 5.2f, 0}, {3.6f, 2.4f, 3.6f}), ColorRole::Main));
    t.parts.push_back(fixed("blob", at({1.3f, 4.6f, 0.6f}, {2.4f, 1.8f, 2.4f}), leaf2));
    t.parts.push_back(fixed("blob", at({-1.1f, 4.8f, -0.7f}, {2.6f, 1.9f, 2.6f}), leaf));
    t.parts.push_back(fixed("blob", at({0.2f, 6.3f, -0.2f}, {2.2f, 1.5f, 2.2f}), leaf2));
    return t;
}

// A taller tree with a narrow crown of stacked blobs.
Model tallTree() {
    Model t{"tree_tall", {}, false};
    const Color bark{0.36f, 0.25f, 0.15f, 1}, leaf{0.14f, 0.4f, 0.16f, 1}, leaf2{0.2f, 0.5f, 0.2f, 1};
    t.parts.push_back(fixed("trunk", at({0, 2.8f, 0}, {0.45f, 2.8f, 0.45f}), bark));
    t.parts.push_back(part("blob", at({0, 5.0f, 0}, {3.0f, 3.0f, 3.0f}), ColorRole::Main));
    t.parts.push_back(fixed("blob", at({0.5f, 6.4f, 0.3f}, {2.2f, 2.4f, 2.2f}), leaf));
    t.parts.push_back(fixed("blob", at({-0.4f, 7.3f, -0.2f}, {1.7f, 2.0f, 1.7f}), leaf2));
    t.parts.push_back(fixed("blob", at({-0.9f, 4.4f, 0.8f}, {1.6f, 1.4f, 1.6f}), leaf));
    return t;
}

// A broad tree: a wide, flat crown on a leaning trunk.
Model broadTree() {
    Model t{"tree_broad", {}, false};
    const Color bark{0.44f, 0.3f, 0.18f, 1}, leaf{0.2f, 0.47f, 0.14f, 1};
    t.parts.push_back(fixed("trunk", at({0.15f, 2.4f, 0}, {0.5f, 2.4f, 0.5f}, {0, 0, -6}), bark));
    t.parts.push_back(fixed("trunk", at({-0.6f, 4.2f, 0.2f}, {0.2f, 0.9f, 0.2f}, {0, 0, 45}), bark));
    t.parts.push_back(part("blob", at({0.3f, 5.3f, 0}, {5.0f, 1.6f, 4.4f}), ColorRole::Main));
    t.parts.push_back(fixed("blob", at({-1.2f, 5.0f, 0.6f}, {2.8f, 1.3f, 2.6f}), leaf));
    t.parts.push_back(part("blob", at({1.2f, 5.9f, -0.4f}, {2.6f, 1.1f, 2.4f}), ColorRole::Shade));
    return t;
}

// A fern: long flat fronds fanning out from the ground.
Model fern() {
    Model t{"fern", {}, false};
    // Seven fronds, 360 / 7 = 51.4 degrees apart. The translate on the right acts first, in the
    // blob's own unit space, so 0.42 becomes 0.42 * 1.6 = 0.67 along the frond, and the rotation
    // swings it from near one end rather than about its middle. The palm's fronds work the same
    // way.
    for (int i = 0; i < 7; ++i)
        t.parts.push_back(part(
            "blob_far",
            at({0, 0.35f, 0}, {0.35f, 0.08f, 1.6f}, {-28, i * 51.4f, 0}) * Mat4::translate({0, 0, 0.42f}),
            i % 2 ? ColorRole::Main : ColorRole::Shade));
    return t;
}

Model palm() {
    Model t{"palm", {}, false};
    const Color bark{0.5f, 0.36f, 0.2f, 1};
    // Each piece is 1.16 long and sits 1.1 above the last, so they overlap by 0.06 while the trunk
    // thins from 0.35 to 0.23 and drifts sideways by 0.08 a piece.
    for (int i = 0; i < 5; ++i)
        t.parts.push_back(
            fixed("trunk", at({i * 0.08f, 0.6f + i * 1.1f, 0}, {0.35f - i * 0.03f, 0.58f, 0.35f - i * 0.03f}),
                  bark));
    for (int i = 0; i < 6; ++i)
        t.parts.push_back(part("blob", at({0.4f, 6, 0}, {0.6f, 0.12f, 3.2f}, {20, i * 60.f, 0}) *
                                           Mat4::translate({0, 0, 0.45f})));
    return t;
}

Model bush() {
    Model t{"bush", {}, false};
    t.parts.push_back(part("blob", at({0, 0.5f, 0}, {1.6f, 1.1f, 1.5f})));
    t.parts.push_back(part("blob", at({0.6f, 0.4f, 0.3f}, {1.0f, 0.8f, 1.0f}), ColorRole::Shade));
    t.parts.push_back(part("blob", at({-0.5f, 0.45f, -0.3f}, {1.1f, 0.85f, 1.0f}), ColorRole::Shade));
    return t;
}

Model rock() {
    Model r{"rock", {}, false};
    r.parts.push_back(part("rock_mesh", Mat4::identity()));
    r.parts.push_back(
        part("rock_mesh", at({0.22f, 0.18f, -0.1f}, {0.55f, 0.6f, 0.6f}, {20, 70, 10}), ColorRole::Shade));
    return r;
}

// A ridge of boulders filling the unit box of a long wall (along x, or along z for ridge_z): rocks
// of varied height and depth side by side, overlapping a little so that no gap shows through.
Model ridge(bool alongZ) {
    Model r{alongZ ? "ridge_z" : "ridge", {}, false};
    const int n = 18;
    for (int i = 0; i < n; ++i) {
        const float h = 0.72f + 0.28f * hash2(i * 5 + 1, 3), d = 0.85f + 0.15f * hash2(i * 3 + 7, 11);
        const float along = -0.5f + (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
        // Rocks stand 1 / 18 = 0.056 apart but are 1.5 / 18 = 0.083 wide, so before they are
        // turned each covers a third of its neighbour's width.
        const float wide = 1.5f / static_cast<float>(n);
        // The y centre rises with h, so that a rock's base stays at -0.5 whatever its height.
        const Vec3 pos = alongZ ? Vec3{0, -0.5f + h * 0.5f, along} : Vec3{along, -0.5f + h * 0.5f, 0};
        const Vec3 size = alongZ ? Vec3{d, h, wide} : Vec3{wide, h, d};
        r.parts.push_back(part("rock_mesh", at(pos, size, {0, (hash2(i, 17) - 0.5f) * 30.f, 0}),
                               i % 3 == 1 ? ColorRole::Shade : ColorRole::Main));
    }
    return r;
}

Model banana() {
    Model b{"banana", {}, false};
    for (int i = 0; i < 3; ++i) {
        // Three capsules on an arc of radius 0.3 about (0, 0.6), each tilted by its own angle: the
        // middle one is at (0, 0.3), the outer ones at x = -0.15 and 0.15, y = 0.34.
        float a = -30.f + i * 30.f;
        float rad = a * kPi / 180.f;
        b.parts.push_back(part("capsule", at({0.3f * std::sin(rad), 0.3f - 0.3f * std::cos(rad) + 0.3f, 0},
                                             {0.12f, 0.14f, 0.12f}, {0, 0, a})));
    }
    b.parts.push_back(fixed("cylinder", at({-0.17f, 0.52f, 0}, {0.04f, 0.05f, 0.04f}, {0, 0, -30}),
                            Color{0.35f, 0.25f, 0.1f, 1}));
    return b;
}

Model plank() {
    Model p{"plank", {}, false};
    p.parts.push_back(part("cube", at({0, 0.06f, 0}, {1.8f, 0.12f, 0.4f})));
    p.parts.push_back(part("cube", at({0, 0.125f, 0}, {1.7f, 0.01f, 0.05f}), ColorRole::Shade));
    return p;
}

Model bridge() {
    Model b{"bridge", {}, false};
    const Color rope{0.7f, 0.6f, 0.4f, 1}, post{0.35f, 0.22f, 0.12f, 1};
    // Boards 0.7 deep at steps of 1.0 leave gaps of 0.3, and i % 3 - 1 turns them by -2, 0 and 2
    // degrees in rotation.
    for (int i = 0; i < 14; ++i)
        b.parts.push_back(part("cube",
                               at({0, 0, -6.5f + i * 1.0f}, {2.4f, 0.12f, 0.7f}, {0, (i % 3 - 1) * 2.f, 0}),
                               i % 2 ? ColorRole::Main : ColorRole::Shade));
    for (float s : {-1.f, 1.f}) {
        b.parts.push_back(fixed("cylinder", at({s * 1.25f, 1.0f, 0}, {0.05f, 7.f, 0.05f}, {90, 0, 0}), rope));
        for (float z : {-7.f, 7.f})
            b.parts.push_back(fixed("cylinder", at({s * 1.25f, 0.6f, z}, {0.18f, 0.7f, 0.18f}), post));
    }
    return b;
}

const std::map<std::string, std::unique_ptr<Model>>& models() {
    static const auto table = [] {
        std::map<std::string, std::unique_ptr<Model>> t;
        for (Model m : {gorilla(), tiger(), barbarian(), tree(), tallTree(), broadTree(), palm(), bush(),
                        fern(), rock(), ridge(false), ridge(true), banana(), plank(), bridge()}) {
            const std::string name = m.name;  // the move below must not empty the key
            t[name] = std::make_unique<Model>(std::move(m));
        }
        // Added last, so a primitive with the name of a composed model would replace it; the two
        // sets of names must stay apart, as rock and rock_mesh do. Each primitive becomes a model
        // of one untransformed part, so modelFor finds both kinds.
        for (auto& [name, mesh] : primitives()) {
            (void)mesh;
            t[name] = std::make_unique<Model>(
                Model{name, {ModelPart{name, Mat4::identity(), ColorRole::Main, {}, Limb::None}}, false});
        }
        return t;
    }();
    return table;
}

}  // namespace

// For an empty mesh this and boundsMax both return the default Vec3, which looks the same as a
// mesh of one point, so test for vertices first where that matters. Each call walks the whole
// mesh.
Vec3 MeshData::boundsMin() const {
    if (vertices.empty()) return {};
    Vec3 r{vertices[0].px, vertices[0].py, vertices[0].pz};
    for (auto& v : vertices) r = {std::min(r.x, v.px), std::min(r.y, v.py), std::min(r.z, v.pz)};
    return r;
}
Vec3 MeshData::boundsMax() const {
    if (vertices.empty()) return {};
    Vec3 r{vertices[0].px, vertices[0].py, vertices[0].pz};
    for (auto& v : vertices) r = {std::max(r.x, v.px), std::max(r.y, v.py), std::max(r.z, v.pz)};
    return r;
}

namespace {
struct MadeMesh {
    MeshData mesh;
    Model model;
};
// Entries are only added, and each is its own allocation, so pointers handed out stay good as the
// table grows. There is no lock, so a call that may add to it must not overlap with other uses.
std::map<std::string, std::unique_ptr<MadeMesh>>& madeMeshes() {
    static std::map<std::string, std::unique_ptr<MadeMesh>> table;
    return table;
}
}  // namespace

// make runs only the first time a name is asked for; later calls get the first result whatever
// they pass, so a name has to stand for one shape. It must differ from the primitives' names too:
// primitiveMesh looks at those first and would give the part the built-in mesh.
const Model* madeModel(const std::string& name, const std::function<MeshData()>& make) {
    auto& t = madeMeshes();
    auto it = t.find(name);
    if (it == t.end()) {
        auto m = std::make_unique<MadeMesh>();
        m->mesh = make();
        m->model = Model{name, {ModelPart{name, Mat4::identity(), ColorRole::Main, {}, Limb::None}}, false};
        it = t.emplace(name, std::move(m)).first;
    }
    return &it->second->model;
}

// Null for a name that is neither built in nor made so far; a made mesh can be found here once
// madeModel has returned.
const MeshData* primitiveMesh(const std::string& name) {
    auto it = primitives().find(name);
    if (it != primitives().end()) return it->second.get();
    auto made = madeMeshes().find(name);
    return made == madeMeshes().end() ? nullptr : &made->second->mesh;
}

// Knows the composed models and the primitives but not what madeModel makes, so a caller of that
// has to keep the pointer it got. Null for an unknown name.
const Model* modelFor(const std::string& name) {
    auto it = models().find(name);
    return it == models().end() ? nullptr : it->second.get();
}

std::vector<std::string> primitiveMeshNames() {
    std::vector<std::string> out;
    for (auto& [name, mesh] : primitives()) out.push_back(name);
    return out;
}

// models() holds the primitives as well, so names that have a mesh of their own are skipped. That
// test sees made meshes too: one made under a composed model's name would drop that model from the
// list.
std::vector<std::string> composedModelNames() {
    std::vector<std::string> out;
    for (auto& [name, m] : models())
        if (!primitiveMesh(name)) out.push_back(name);
    return out;
}

}  // namespace canopy::render
