#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/core/content_json.hpp"
#include "platform/core/scene_plan.hpp"

namespace canopy {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<const nlohmann::json> docOf(const std::string& text) {
    nlohmann::json j;
    std::string err;
    if (!content::parse("test.json", text, j, err)) return nullptr;
    return std::make_shared<const nlohmann::json>(std::move(j));
}

// Every scene, included list and prefab the game ships is built from its plan (a file without one
// is built from its JSON: the same objects, made slower, so nothing else would notice).
TEST(ContentPlan, EveryShippedSceneListAndPrefabHasAPlan) {
    const std::string root = CANOPY_CONTENT_DIR;
    int files = 0;
    for (const auto& f : fs::recursive_directory_iterator(root)) {
        const fs::path p = f.path();
        if (p.extension() != ".json") continue;
        const fs::path rel = fs::relative(p, root);
        const std::string top = rel.begin()->string();
        plan::Kind kind;
        if (top == "prefabs")
            kind = plan::Kind::Prefab;
        else if (top == "scenes")
            kind = std::distance(rel.begin(), rel.end()) == 2 ? plan::Kind::Scene : plan::Kind::List;
        else
            continue;
        std::string text, err;
        ASSERT_TRUE(content::readFile(p.string(), text, err)) << err;
        const auto doc = docOf(text);
        ASSERT_NE(doc, nullptr) << p;
        EXPECT_NE(plan::of(doc, kind), nullptr) << rel << " has no plan";
        ++files;
    }
    EXPECT_GT(files, 10);
}

// Any fault in an object entry, wherever it sits among the members, leaves the file without a plan.
TEST(ContentPlan, AnyFaultInAnObjectLeavesNoPlan) {
    const char* good = R"({"name": "A", "tag": "T", "layer": 2, "active": false, "position": [1, 2, 3],
        "rotation": [0, 90, 0], "scale": [1, 1, 1], "comment": "kept out of the plan",
        "components": [{"type": "BoxCollider", "size": [1, 1, 1]}],
        "children": [{"name": "B"}, {"include": "more.json"}]})";
    ASSERT_NE(plan::of(docOf(good), plan::Kind::Prefab), nullptr);
    const char* faulty[] = {
        R"({"name": 5})",
        R"({"name": "A", "zzz": 1})",
        R"({"aaa": 1, "name": "A"})",
        R"({"tag": ["T"]})",
        R"({"layer": 2.5})",
        R"({"position": [1, 2]})",
        R"({"rotation": "up"})",
        R"({"active": 1})",
        R"({"components": [{"type": "NoSuchType"}]})",
        R"({"components": [{"type": "BoxCollider", "noSuchField": 1}]})",
        R"({"children": [{"name": 1}]})",
        R"({"overrides": {"Child": {}}})",
        R"({"overrides": {"Child:NoSuchType": {}}})",
    };
    for (const char* text : faulty) EXPECT_EQ(plan::of(docOf(text), plan::Kind::Prefab), nullptr) << text;
}

}  // namespace
}  // namespace canopy
