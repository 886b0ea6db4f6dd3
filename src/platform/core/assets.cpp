#include "platform/core/assets.hpp"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace canopy {

namespace fs = std::filesystem;

const AnimatorState* AnimatorController::state(const std::string& n) const {
    for (auto& s : states)
        if (s.name == n) return &s;
    return nullptr;
}

const AudioClip* Assets::clip(const std::string& n) const {
    auto it = clips_.find(n);
    return it == clips_.end() ? nullptr : &it->second;
}
const Material* Assets::material(const std::string& n) const {
    auto it = materials_.find(n);
    return it == materials_.end() ? nullptr : &it->second;
}
const Prefab* Assets::prefab(const std::string& n) const {
    auto it = prefabs_.find(n);
    return it == prefabs_.end() ? nullptr : &it->second;
}
const AnimatorController* Assets::animator(const std::string& n) const {
    auto it = animators_.find(n);
    return it == animators_.end() ? nullptr : &it->second;
}

namespace {
bool readFile(const fs::path& p, nlohmann::json& out, std::vector<std::string>& errors) {
    std::ifstream in(p);
    if (!in) {
        errors.push_back(p.string() + ": cannot open");
        return false;
    }
    try {
        out = nlohmann::json::parse(in);
        return true;
    } catch (const std::exception& e) {
        errors.push_back(p.string() + ": not valid JSON (" + e.what() + ")");
        return false;
    }
}

template <class F>
void eachEntry(const nlohmann::json& j, const fs::path& file, const char* listKey,
               std::vector<std::string>& errors, F&& f) {
    if (!j.is_object() || !j.contains(listKey) || !j[listKey].is_array()) {
        errors.push_back(file.string() + ": needs a \"" + listKey + "\" list");
        return;
    }
    std::size_t i = 0;
    for (auto& e : j[listKey]) {
        try {
            f(e);
        } catch (const std::exception& ex) {
            errors.push_back(file.string() + ": " + listKey + " entry " + std::to_string(i) + ": " +
                             ex.what());
        }
        ++i;
    }
}
}  // namespace

bool Assets::load(const std::string& contentDir, std::vector<std::string>& errors) {
    std::size_t before = errors.size();
    fs::path root(contentDir);
    nlohmann::json j;
    if (fs::exists(root / "clips.json") && readFile(root / "clips.json", j, errors))
        eachEntry(j, root / "clips.json", "clips", errors, [&](const nlohmann::json& e) {
            AudioClip c{e.at("name").get<std::string>(), e.value("length", 1.0f)};
            clips_[c.name] = c;
        });
    if (fs::exists(root / "materials.json") && readFile(root / "materials.json", j, errors))
        eachEntry(j, root / "materials.json", "materials", errors, [&](const nlohmann::json& e) {
            Material m;
            m.name = e.at("name").get<std::string>();
            if (e.contains("color")) {
                auto& c = e["color"];
                m.color = {c.at(0).get<float>(), c.at(1).get<float>(), c.at(2).get<float>(),
                           c.size() > 3 ? c[3].get<float>() : 1.f};
            }
            m.texture = e.value("texture", std::string());
            materials_[m.name] = m;
        });
    if (fs::is_directory(root / "prefabs"))
        for (auto& f : fs::recursive_directory_iterator(root / "prefabs")) {
            if (f.path().extension() != ".json") continue;
            nlohmann::json pj;
            if (!readFile(f.path(), pj, errors)) continue;
            if (!pj.is_object()) {
                errors.push_back(f.path().string() + ": a prefab must be one object");
                continue;
            }
            Prefab p;
            p.name = f.path().stem().string();
            p.file = f.path().string();
            p.data = std::make_shared<const nlohmann::json>(std::move(pj));
            prefabs_[p.name] = std::move(p);
        }
    if (fs::is_directory(root / "animators"))
        for (auto& f : fs::directory_iterator(root / "animators")) {
            if (f.path().extension() != ".json") continue;
            nlohmann::json aj;
            if (!readFile(f.path(), aj, errors)) continue;
            AnimatorController a;
            a.name = f.path().stem().string();
            try {
                a.entry = aj.value("entry", std::string());
                for (auto& s : aj.at("states")) {
                    AnimatorState st;
                    st.name = s.at("name").get<std::string>();
                    st.length = s.value("length", 1.0f);
                    st.loop = s.value("loop", true);
                    st.next = s.value("next", std::string());
                    a.states.push_back(st);
                }
                if (aj.contains("transitions"))
                    for (auto& t : aj["transitions"]) {
                        AnimatorTransition tr;
                        tr.from = t.value("from", std::string());
                        tr.to = t.at("to").get<std::string>();
                        tr.trigger = t.value("trigger", std::string());
                        tr.boolName = t.value("bool", std::string());
                        tr.boolValue = t.value("value", true);
                        tr.intName = t.value("int", std::string());
                        tr.intValue = t.value("equals", 0);
                        if (!a.state(tr.to))
                            throw std::runtime_error("transition to unknown state \"" + tr.to + "\"");
                        a.transitions.push_back(tr);
                    }
                if (aj.contains("events"))
                    for (auto& ev : aj["events"]) {
                        AnimatorEvent e{ev.at("state").get<std::string>(), ev.value("time", 0.0f),
                                        ev.at("op").get<std::string>(), ev.value("arg", std::string())};
                        if (!a.state(e.state))
                            throw std::runtime_error("event on unknown state \"" + e.state + "\"");
                        a.events.push_back(e);
                    }
                if (a.entry.empty() && !a.states.empty()) a.entry = a.states.front().name;
                animators_[a.name] = std::move(a);
            } catch (const std::exception& ex) {
                errors.push_back(f.path().string() + ": " + ex.what());
            }
        }
    return errors.size() == before;
}

}  // namespace canopy
