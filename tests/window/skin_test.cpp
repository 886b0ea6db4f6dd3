// The characters' skinned models: the committed files load, carry a clip for every state their
// animator plays, rest on their bind pose, cross-fade between clips, and a broken file is refused;
// the shadow pass's indexed corners draw the same triangles.
#ifdef CANOPY_WINDOW
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/render/skin_loader.hpp"
#include "platform/render/skinned_draw.hpp"

namespace canopy {
namespace {

using render::SkinnedModel;

const std::string kModels = std::string(CANOPY_CONTENT_DIR) + "/models/";

SkinnedModel load(const std::string& name) {
    SkinnedModel m;
    std::string err;
    EXPECT_TRUE(render::loadSkinnedModel(kModels + name + ".gltf", m, err)) << err;
    return m;
}

float maxDiff(const std::vector<render::Mat4>& a, const std::vector<render::Mat4>& b) {
    float d = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        for (int k = 0; k < 16; ++k) d = std::max(d, std::fabs(a[i].m[k] - b[i].m[k]));
    return d;
}

TEST(SkinnedModels, EveryAnimatorStateHasItsClipAndTheRestPoseIsTheBindPose) {
    const std::pair<const char*, const char*> characters[] = {
        {"gorilla", "Gorilla"}, {"barbarian", "Barbarian"}, {"tiger", "Tiger"}};
    for (const auto& [model, animator] : characters) {
        SCOPED_TRACE(model);
        const SkinnedModel m = load(model);
        ASSERT_FALSE(m.vertices.empty());
        std::ifstream f(std::string(CANOPY_CONTENT_DIR) + "/animators/" + animator + ".json");
        const auto states = nlohmann::json::parse(f).at("states");
        for (const auto& s : states) {
            const std::string name = s.at("name");
            EXPECT_GE(m.clipIndex(name), 0) << "no clip for the state " << name;
        }
        EXPECT_GE(m.clipIndex("hit"), 0);
        for (const render::Clip& c : m.clips) EXPECT_GT(c.duration, 0) << c.name;

        // Weights add up to one, bones are in range, and the rest pose skins every vertex to itself.
        for (const render::SkinVertex& v : m.vertices) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum += v.weights[k];
                EXPECT_LT(v.joints[k], static_cast<float>(m.boneNode.size()));
            }
            ASSERT_NEAR(sum, 1.f, 1e-4f);
        }
        std::vector<render::Transform> rest;
        std::vector<render::Mat4> palette;
        render::sampleClip(m, -1, 0, rest);
        render::paletteOf(m, rest, palette);
        EXPECT_LT(maxDiff(palette, std::vector<render::Mat4>(palette.size())), 1e-4f);
        // Standing on the ground, facing +z: feet at the origin, the model longer forward than back
        // (head or muzzle ahead).
        EXPECT_NEAR(m.boundsMin.y, 0, 0.05f);
        EXPECT_GT(m.boundsMax.y, 1.2f);
    }
}

TEST(SkinnedModels, StatesChooseTheirClipsAndMotionWalksOrRuns) {
    const SkinnedModel g = load("gorilla"), b = load("barbarian"), t = load("tiger");
    struct Case {
        const SkinnedModel* m;
        const char* state;
        float speed;
        const char* want;
    } cases[] = {
        {&g, "Attack1_2", 0, "attack1_2"}, {&g, "Drumming", 0, "drumming"},
        {&g, "Idle", 2, "walk"},           {&g, "", 6, "run"},
        {&g, "Idle", 0, "idle"},           {&g, "Jump", 0, "idle"},
        {&b, "cutting", 0, "cutting"},     {&b, "attack", 3, "attack"},
        {&b, "idle", 1, "walk"},           {&t, "sit", 0, "sit"},
        {&t, "stretch", 0, "stretch"},     {&t, "idle", 5, "run"},
        {&t, "death", 0, "death"},
    };
    for (const Case& c : cases) {
        const render::ClipChoice ch = render::chooseClip(*c.m, c.state, 0.1f, c.speed, 10);
        ASSERT_GE(ch.clip, 0) << c.state;
        EXPECT_EQ(c.m->clips[static_cast<std::size_t>(ch.clip)].key, c.want) << c.m->name << " " << c.state;
    }
    // A state's time runs its clip (the blow lands with the animator's event); death settles.
    const render::ClipChoice hook = render::chooseClip(g, "Attack1_1", 0.3f, 0, 10);
    EXPECT_FLOAT_EQ(hook.time, 0.3f);
    const render::ClipChoice dead = render::chooseClip(g, "Death", 9, 0, 10);
    EXPECT_FALSE(dead.loop);
    EXPECT_FLOAT_EQ(dead.time, g.clips[static_cast<std::size_t>(dead.clip)].duration);
}

TEST(SkinnedModels, AStateChangeCrossFadesFromTheClipBefore) {
    const SkinnedModel g = load("gorilla");
    auto clipPalette = [&](const char* clip, float time) {
        std::vector<render::Transform> pose;
        std::vector<render::Mat4> p;
        render::sampleClip(g, g.clipIndex(clip), time, pose);
        render::paletteOf(g, pose, p);
        return p;
    };
    render::CharacterPoser poser;
    std::vector<render::Mat4> p;
    poser.pose(7, g, "Idle", 0.5f, 0, -1, 100.0, p);
    EXPECT_LT(maxDiff(p, clipPalette("Idle", 0.5f)), 1e-4f);
    // The frame the state changes still shows the idle pose, the fade's middle shows neither
    // clip, and once it is over the new clip alone.
    poser.pose(7, g, "Drumming", 0, 0, -1, 100.0, p);
    EXPECT_LT(maxDiff(p, clipPalette("Idle", 0.5f)), 1e-4f);
    const float half = render::CharacterPoser::kFadeSeconds / 2;
    poser.pose(7, g, "Drumming", half, 0, -1, 100.0 + half, p);
    EXPECT_GT(maxDiff(p, clipPalette("Drumming", half)), 1e-3f);
    EXPECT_GT(maxDiff(p, clipPalette("Idle", 0.5f + half)), 1e-3f);
    poser.pose(7, g, "Drumming", 0.5f, 0, -1, 100.5, p);
    EXPECT_LT(maxDiff(p, clipPalette("Drumming", 0.5f)), 1e-4f);
    // A blow shows a flinch over whatever plays, gone once it is over.
    poser.pose(7, g, "Drumming", 0.6f, 0, 0.15f, 100.6, p);
    EXPECT_GT(maxDiff(p, clipPalette("Drumming", 0.6f)), 1e-3f);
    poser.pose(7, g, "Drumming", 0.7f, 0, 0.5f, 100.7, p);
    EXPECT_LT(maxDiff(p, clipPalette("Drumming", 0.7f)), 1e-4f);
    // A state first seen well into it (frames not drawn meanwhile) shows its own clip at once.
    poser.pose(7, g, "Eat", 0.6f, 0, -1, 100.8, p);
    EXPECT_LT(maxDiff(p, clipPalette("Eat", 0.6f)), 1e-4f);
    // A second change in the middle of a fade starts from the pose as drawn, not from either clip:
    // the frame it comes in shows what the frame before did, and the next step is a small one.
    std::vector<render::Mat4> mid, next;
    poser.pose(9, g, "Idle", 0.5f, 0, -1, 300.0, p);
    poser.pose(9, g, "Drumming", 0, 0, -1, 300.0, p);
    poser.pose(9, g, "Drumming", half, 0, -1, 300.0 + half, mid);
    poser.pose(9, g, "Roar", 0, 0, -1, 300.0 + half, p);
    EXPECT_LT(maxDiff(p, mid), 1e-4f);
    poser.pose(9, g, "Roar", 0.01f, 0, -1, 300.01 + half, next);
    EXPECT_LT(maxDiff(next, mid), 0.02f);
    poser.pose(9, g, "Roar", 0.5f, 0, -1, 300.5 + half, p);
    EXPECT_LT(maxDiff(p, clipPalette("Roar", 0.5f)), 1e-4f);
    // A change of gait under one state (moving while idle) fades over the clock.
    poser.pose(8, g, "Idle", 5, 0, -1, 200.0, p);
    poser.pose(8, g, "Idle", 5.1f, 2, -1, 200.1, p);
    EXPECT_GT(maxDiff(p, clipPalette("Walk", std::fmod(200.1f, 1.0f))), 1e-3f);
    poser.pose(8, g, "Idle", 5.5f, 2, -1, 200.5, p);
    EXPECT_LT(maxDiff(p, clipPalette("Walk", std::fmod(200.5f, 1.0f))), 1e-3f);
}

TEST(SkinnedModels, MissingOrBrokenFilesAreRefusedWithTheirPath) {
    const auto dir = std::filesystem::temp_directory_path() / "canopy_skin_test";
    std::filesystem::create_directories(dir);
    const std::pair<const char*, const char*> files[] = {
        {"garbage.gltf", "this is not a model"},
        {"empty.gltf", R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": []}], "scene": 0})"},
        {"static.gltf", R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
            "nodes": [{"mesh": 0}], "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
            "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                           "min": [0, 0, 0], "max": [1, 1, 0]}],
            "bufferViews": [{"buffer": 0, "byteLength": 36}],
            "buffers": [{"byteLength": 36, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}]})"},
    };
    for (const auto& [name, text] : files) std::ofstream(dir / name) << text;
    SkinnedModel m;
    m.name = "kept";
    for (const char* name : {"missing.gltf", "garbage.gltf", "empty.gltf", "static.gltf"}) {
        std::string err;
        const std::string path = (dir / name).string();
        EXPECT_FALSE(render::loadSkinnedModel(path, m, err)) << name;
        EXPECT_NE(err.find(path), std::string::npos) << err;
        EXPECT_EQ(m.name, "kept");
    }
    std::filesystem::remove_all(dir);
}

TEST(SkinnedModels, DepthCornersDrawTheSameTrianglesAndKeepCornersMovedByOtherBonesApart) {
    auto same = [](const render::SkinVertex& a, const render::SkinVertex& b) {
        bool eq = a.px == b.px && a.py == b.py && a.pz == b.pz;
        for (int k = 0; k < 4; ++k) eq = eq && a.joints[k] == b.joints[k] && a.weights[k] == b.weights[k];
        return eq;
    };
    std::vector<render::SkinVertex> corners;
    std::vector<uint32_t> indices;
    for (const char* name : {"gorilla", "barbarian", "tiger"}) {
        SCOPED_TRACE(name);
        const SkinnedModel m = load(name);
        render::depthCorners(m.vertices, corners, indices);
        ASSERT_EQ(indices.size(), m.vertices.size());
        for (std::size_t i = 0; i < indices.size(); ++i) {
            ASSERT_LT(indices[i], corners.size());
            ASSERT_TRUE(same(corners[indices[i]], m.vertices[i])) << "corner " << i;
        }
        EXPECT_LT(corners.size() * 2, m.vertices.size());  // flat faces share their corners
    }
    // Two faces folded along an edge: its corners are shared, except where a bone weighs otherwise.
    render::SkinVertex a{}, b{}, c{}, d{};
    a.weights[0] = b.weights[0] = c.weights[0] = d.weights[0] = 1;
    b.px = 1, c.py = 1, d.pz = 1;
    a.ny = 1, b.ny = 1, c.ny = 1;  // normals differ between the faces: not part of a corner
    render::SkinVertex b2 = b;
    b2.joints[0] = 1;
    render::depthCorners({a, b, c, c, b, d, a, b2, d}, corners, indices);
    EXPECT_EQ(corners.size(), 5u);
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 3, 0, 4, 3}));
}

TEST(SkinnedModels, EveryPosedCornerLiesInTheBoxRoundItsPosedBoneSpheres) {
    // Any palette the poser can make (turned, moved, scaled unevenly, even sheared) and a placement.
    for (const char* name : {"gorilla", "tiger"}) {
        SCOPED_TRACE(name);
        const SkinnedModel m = load(name);
        const std::vector<render::Sphere> bones = render::boneSpheres(m.vertices);
        ASSERT_FALSE(bones.empty());
        for (int pose = 0; pose < 3; ++pose) {
            std::vector<render::Mat4> palette;
            for (std::size_t j = 0; j < bones.size(); ++j) {
                const float a = static_cast<float>(j * 7 + pose * 3);
                render::Mat4 b = render::Mat4::trs(
                    {std::sin(a) * 0.4f, std::cos(a * 1.3f) * 0.3f, 0.1f * pose},
                    Quat::euler({a * 20, a * 33, a * 11}), {1 + 0.3f * std::sin(a), 1, 0.8f});
                b.at(0, 1) += 0.2f * pose;  // a shear
                palette.push_back(b);
            }
            const render::Mat4 world = render::Mat4::translate({40, 2, -7}) *
                                       render::Mat4::rotateY(0.7f * pose) *
                                       render::Mat4::scale({1.2f, 1.2f, 1.2f});
            std::vector<render::Sphere> posed;
            render::posedSpheres(bones, palette, world, posed);
            Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
            for (const render::Sphere& s : posed) {
                lo = {std::min(lo.x, s.centre.x - s.radius), std::min(lo.y, s.centre.y - s.radius),
                      std::min(lo.z, s.centre.z - s.radius)};
                hi = {std::max(hi.x, s.centre.x + s.radius), std::max(hi.y, s.centre.y + s.radius),
                      std::max(hi.z, s.centre.z + s.radius)};
            }
            for (const render::SkinVertex& v : m.vertices) {  // skinned as the shaders do
                Vec3 p;
                for (int k = 0; k < 4; ++k)
                    p = p + palette[static_cast<std::size_t>(v.joints[k])].point({v.px, v.py, v.pz}) *
                                v.weights[k];
                p = world.point(p);
                ASSERT_TRUE(p.x >= lo.x && p.y >= lo.y && p.z >= lo.z && p.x <= hi.x && p.y <= hi.y &&
                            p.z <= hi.z);
            }
        }
    }
    // Weights that do not add up to one give no bounds at all.
    render::SkinVertex half{};
    half.weights[0] = 0.5f;
    EXPECT_TRUE(render::boneSpheres({half, half, half}).empty());
}

}  // namespace
}  // namespace canopy
#endif
