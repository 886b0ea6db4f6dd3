/*
 * Reads the content folder into four maps keyed by asset name, from which scenes look assets up.
 * Clips and materials come from one list file each, prefabs and animators from one file per asset.
 * Problems are appended to the caller's error list and loading goes on with the next entry or
 * file, so a failed load can still leave usable assets. content::Fields carries an entry together
 * with its file and place, so that messages can point to it.
 */
#include "platform/core/assets.hpp"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/core/content_json.hpp"

namespace canopy {

namespace fs = std::filesystem;

// Scans in order, so the first of two states with the same name is the one found.
const AnimatorState* AnimatorController::state(const std::string& n) const {
    for (auto& s : states)
        if (s.name == n) return &s;
    return nullptr;
}

// The pointer stays valid while other clips are added, because std::map does not move its
// elements. Storing the same name again changes the clip behind the pointer.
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
    std::string text, err;
    // Parsing is skipped when reading fails, so a file adds one message here, from the step that
    // failed.
    if (!content::readFile(p.string(), text, err) || !content::parse(p.string(), text, out, err)) {
        errors.push_back(err);
        return false;
    }
    return true;
}

// Calls f(entry, fields) for each entry of the file's list; an entry whose fields fail is skipped.
template <class F>
void eachEntry(const nlohmann::json& j, const fs::path& file, const char* listKey,
               std::vector<std::string>& errors, F&& f) {
    const nlohmann::json* list = content::member(j, listKey);
    if (!list || !list->is_array()) {
        errors.push_back(file.string() + ": needs a \"" + listKey + "\" list");
        return;
    }
    const std::string name = file.string();
    for (std::size_t i = 0; i < list->size(); ++i) {
        const nlohmann::json& e = (*list)[i];
        // The place is written as a path with a zero-based index: the third clip is "/clips/2".
        content::Fields fields{e, name, std::string("/") + listKey + "/" + std::to_string(i), errors};
        // Checked before the callback, which can then read fields without testing the entry's
        // type.
        if (!e.is_object()) {
            fields.fail("", "expected an object");
            continue;
        }
        f(fields);
    }
}

// Reads [r, g, b] or [r, g, b, a].
bool readColor(content::Fields& fl, Color& out) {
    const nlohmann::json* c = content::member(fl.obj, "color");
    // The colour is optional; without it `out` keeps what it held, opaque white for a new
    // Material.
    if (!c) return true;
    bool ok = c->is_array() && (c->size() == 3 || c->size() == 4);
    // Alpha starts at 1, so [0.2, 0.4, 0.6] gives (0.2, 0.4, 0.6, 1).
    float v[4] = {1, 1, 1, 1};
    // Stops at the first element that is not a number or that floatOf() gives no value for. `out`
    // is written after the loop, so a bad colour leaves it untouched.
    for (std::size_t i = 0; ok && i < c->size(); ++i) {
        std::optional<float> f = (*c)[i].is_number() ? floatOf((*c)[i].get<double>()) : std::nullopt;
        ok = f.has_value();
        if (ok) v[i] = *f;
    }
    if (!ok) return fl.fail("/color", "expected a colour [r, g, b] or [r, g, b, a]"), false;
    out = {v[0], v[1], v[2], v[3]};
    return true;
}

// An animator file: {"entry", "states": [...], "transitions": [...], "events": [...]}.
bool readAnimator(const nlohmann::json& aj, const std::string& file, AnimatorController& a,
                  std::vector<std::string>& errors) {
    content::Fields top{aj, file, "", errors};
    if (!aj.is_object()) return top.fail("", "an animator must be one object"), false;
    top.text("entry", a.entry);
    // Gives null both for a missing list and for a value that is not a list. A missing optional
    // list is no error; the other cases are reported and make the table fail.
    auto list = [&](const char* key, bool required) -> const nlohmann::json* {
        const nlohmann::json* l = content::member(aj, key);
        if (!l && required) top.fail(std::string("/") + key, "missing (expected a list)");
        if (l && !l->is_array()) top.fail(std::string("/") + key, "expected a list"), l = nullptr;
        return l;
    };
    auto each = [&](const nlohmann::json* l, const char* key, auto&& f) {
        if (!l) return;
        for (std::size_t i = 0; i < l->size(); ++i) {
            content::Fields fl{(*l)[i], file, std::string("/") + key + "/" + std::to_string(i), errors};
            if (!(*l)[i].is_object())
                fl.fail("", "expected an object");
            else
                f(fl);
            // Each entry has its own Fields, so its result must be carried into `top`. One bad
            // entry thus rejects the whole animator, whereas a bad clip or material is left out
            // alone.
            top.ok = top.ok && fl.ok;
        }
    };
    // States are read before the other lists, because transitions and events are checked against
    // a.states by name.
    each(list("states", true), "states", [&](content::Fields& fl) {
        AnimatorState st;
        if (fl.text("name", st.name, true) && fl.number("length", st.length) && fl.flag("loop", st.loop) &&
            fl.text("next", st.next))
            a.states.push_back(st);
    });
    each(list("transitions", false), "transitions", [&](content::Fields& fl) {
        AnimatorTransition tr;
        // The chain stops at the first field that fails, so the later fields of that entry are not
        // read.
        if (!(fl.text("from", tr.from) && fl.text("to", tr.to, true) && fl.text("trigger", tr.trigger) &&
              fl.text("bool", tr.boolName) && fl.flag("value", tr.boolValue) && fl.text("int", tr.intName) &&
              fl.whole("equals", tr.intValue)))
            return;
        if (!a.state(tr.to)) return fl.fail("/to", "transition to unknown state \"" + tr.to + "\"");
        a.transitions.push_back(tr);
    });
    each(list("events", false), "events", [&](content::Fields& fl) {
        AnimatorEvent ev;
        if (!(fl.text("state", ev.state, true) && fl.number("time", ev.time) && fl.text("op", ev.op, true) &&
              fl.text("arg", ev.arg)))
            return;
        if (!a.state(ev.state)) return fl.fail("/state", "event on unknown state \"" + ev.state + "\"");
        a.events.push_back(ev);
    });
    // A table without an entry state starts in its first listed one: states "idle" and "run" give
    // "idle".
    if (a.entry.empty() && !a.states.empty()) a.entry = a.states.front().name;
    return top.ok;
}
}  // namespace

bool Assets::load(const std::string& contentDir, std::vector<std::string>& errors) {
    // The caller's list may already hold messages. The result depends on new ones alone: 2 before
    // and 2 after is a success, 2 before and 3 after is not.
    std::size_t before = errors.size();
    fs::path root(contentDir);
    nlohmann::json j;
    // A missing file is not an error, so content may leave out the tables it does not use.
    if (fs::exists(root / "clips.json") && readFile(root / "clips.json", j, errors))
        eachEntry(j, root / "clips.json", "clips", errors, [&](content::Fields& fl) {
            AudioClip c;
            // A later clip with the same name replaces the earlier one.
            if (fl.text("name", c.name, true) && fl.number("length", c.length)) clips_[c.name] = c;
        });
    if (fs::exists(root / "materials.json") && readFile(root / "materials.json", j, errors))
        eachEntry(j, root / "materials.json", "materials", errors, [&](content::Fields& fl) {
            Material m;
            if (fl.text("name", m.name, true) && readColor(fl, m.color) && fl.text("texture", m.texture))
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
            // The parsed tree is moved into shared read-only storage, so copies of a Prefab share
            // it instead of duplicating it.
            p.data = std::make_shared<const nlohmann::json>(std::move(pj));
            // std::move is just a cast, so p.name is still whole when it is used as the key; the
            // assignment empties it afterwards.
            prefabs_[p.name] = std::move(p);
        }
    if (fs::is_directory(root / "animators"))
        for (auto& f : fs::directory_iterator(root / "animators")) {
            if (f.path().extension() != ".json") continue;
            nlohmann::json aj;
            if (!readFile(f.path(), aj, errors)) continue;
            AnimatorController a;
            a.name = f.path().stem().string();
            a.file = f.path().string();
            // The table is built in a local and stored after it passes, so a failed one does not
            // replace an animator already registered under that name.
            if (readAnimator(aj, f.path().string(), a, errors)) animators_[a.name] = std::move(a);
        }
    return errors.size() == before;
}

}  // namespace canopy
