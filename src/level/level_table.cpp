/*
 * Turns levels.json into rows of level set-up and hands out the row for the current level. Reading
 * starts with the "otherwise" row, because each level row begins as a copy of it and then
 * overrides the keys it names. Problems are collected as error lines and do not stop the game: a
 * bad row falls back to the "otherwise" values. Tables are cached per content folder for the whole
 * process behind a mutex, and currentLevelSetup keeps a per-thread shortcut to the last one so
 * that frequent reads avoid the lock.
 */
#include "level/level_table.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/core/content_json.hpp"
#include "platform/engine.hpp"
#include "platform/store/settings_store.hpp"

namespace canopy {

namespace {

// Exclusive upper limit for "objectives": index 10 passes, 11 is an error.
constexpr int kObjectiveCount = 11;
// The error text in readRow repeats these names by hand, so change both together.
constexpr const char* kPoses[] = {"preBridgePosition", "waterBridgePosition", "postBridgePosition",
                                  "afterBridgePosition"};
// A key that readRow learns to read must be added here too, or rows using it are reported and fall
// back. "level" and "comment" are accepted although readRow takes no value from them.
constexpr const char* kKeys[] = {
    "level",      "spawn",      "objectives", "inGameObjects", "compulsaryobjects",
    "hidePlaces", "clearTrees", "taskButton", "healthBar",     "handOverAfter",
    "clock",      "tutorial",   "drains",     "comment"};

// A list of whole numbers in [0, limit) (limit < 0: any number from 0 up).
void readIndices(content::Fields& fl, const char* key, int limit, std::vector<int>& out) {
    // A missing key leaves `out` as it came in, which for a level row is the list copied from
    // "otherwise".
    const nlohmann::json* l = content::member(fl.obj, key);
    if (!l) return;
    const std::string at = std::string("/") + key;
    if (!l->is_array()) return fl.fail(at, "expected a list of whole numbers");
    // Collected in a local list first, so a bad entry leaves `out` unchanged instead of half
    // filled.
    std::vector<int> v;
    for (std::size_t i = 0; i < l->size(); ++i) {
        std::optional<int> n = content::wholeNumber<int>((*l)[i]);
        // With a limit of 11, the list [3, 11] fails at index 1 with "expected a whole number from
        // 0 to 10", and reading of that list stops there.
        if (!n || *n < 0 || (limit >= 0 && *n >= limit)) {
            fl.fail(at + "/" + std::to_string(i),
                    limit >= 0 ? "expected a whole number from 0 to " + std::to_string(limit - 1)
                               : std::string("expected a whole number from 0 up"));
            return;
        }
        v.push_back(*n);
    }
    out = std::move(v);
}

// Checking goes on after an error, so one pass can report several problems in a row. When it
// returns false, `row` may already hold some of the new values, and the caller must discard it.
bool readRow(content::Fields& fl, LevelSetup& row) {
    for (auto& item : fl.obj.items()) {
        const std::string& key = item.key();
        if (std::find_if(std::begin(kKeys), std::end(kKeys), [&](const char* k) { return key == k; }) ==
            std::end(kKeys))
            fl.fail("/" + content::pointerKey(key), "unknown key");
    }
    if (fl.text("spawn", row.spawn) && std::find_if(std::begin(kPoses), std::end(kPoses), [&](const char* p) {
                                           return row.spawn == p;
                                       }) == std::end(kPoses))
        fl.fail("/spawn",
                "expected one of preBridgePosition, waterBridgePosition, postBridgePosition, "
                "afterBridgePosition");
    readIndices(fl, "objectives", kObjectiveCount, row.objectives);
    readIndices(fl, "inGameObjects", -1, row.inGameObjects);
    readIndices(fl, "compulsaryobjects", -1, row.compulsaryobjects);
    fl.flag("hidePlaces", row.hidePlaces);
    fl.flag("clearTrees", row.clearTrees);
    fl.flag("taskButton", row.taskButton);
    fl.flag("healthBar", row.healthBar);
    // The default of -1 means no hand-over, so the member test keeps an absent key from being
    // rejected for it. A negative number written in the file is an error, which means a level row
    // cannot switch off a hand-over inherited from "otherwise".
    if (fl.number("handOverAfter", row.handOverAfter) && content::member(fl.obj, "handOverAfter") &&
        row.handOverAfter < 0)
        fl.fail("/handOverAfter", "expected a number of seconds from 0 up");
    std::string clock;
    if (fl.text("clock", clock)) {
        if (clock == "start")
            row.clock = LevelSetup::Clock::Start;
        else if (clock == "stop")
            row.clock = LevelSetup::Clock::Stop;
        else if (!clock.empty() && clock != "keep")
            fl.fail("/clock", "expected \"start\", \"stop\" or \"keep\"");
    }
    fl.flag("tutorial", row.tutorial);
    fl.flag("drains", row.drains);
    return fl.ok;
}

}  // namespace

// A negative number or one past the last row gets the "otherwise" row; in an empty table that is
// the answer for any number. The reference is valid as long as the table lives.
const LevelSetup& LevelTable::level(int n) const {
    if (n >= 0 && static_cast<std::size_t>(n) < rows_.size()) return rows_[static_cast<std::size_t>(n)];
    return otherwise_;
}

LevelTable LevelTable::read(const std::string& file, std::vector<std::string>& errors) {
    LevelTable t;
    std::string text, err;
    nlohmann::json j;
    // If the file cannot be read or parsed, the result is a table without rows whose "otherwise"
    // row holds the LevelSetup defaults.
    if (!content::readFile(file, text, err) || !content::parse(file, text, j, err)) {
        errors.push_back(err);
        return t;
    }
    content::Fields top{j, file, "", errors};
    if (!j.is_object()) {
        top.fail("", "the level table must be one object");
        return t;
    }
    // Must be read before the levels, which copy it. If it has errors, t.otherwise_ keeps the
    // LevelSetup defaults.
    if (const nlohmann::json* o = content::member(j, "otherwise")) {
        content::Fields fl{*o, file, "/otherwise", errors};
        LevelSetup row;
        if (!o->is_object())
            fl.fail("", "expected an object");
        else if (readRow(fl, row))
            t.otherwise_ = std::move(row);
    }
    const nlohmann::json* list = content::member(j, "levels");
    if (!list || !list->is_array()) {
        top.fail("/levels", "missing (expected a list of levels, one per level number from 0)");
        return t;
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
        const nlohmann::json& e = (*list)[i];
        content::Fields fl{e, file, "/levels/" + std::to_string(i), errors};
        // Keys left out of a level keep the "otherwise" value: if that row has drains on, a level
        // that does not mention "drains" has it on too.
        LevelSetup row = t.otherwise_;
        if (!e.is_object()) {
            fl.fail("", "expected an object");
        } else {
            // "level" states the row's number for the reader; it must be the row's place.
            int n = static_cast<int>(i);
            // A row saying "level": 3 at place 2 is an error. readRow returns the state of the
            // same `fl`, so this failure also sends the row back to "otherwise".
            if (fl.whole("level", n) && n != static_cast<int>(i))
                fl.fail("/level", "level " + std::to_string(n) + " stands at place " + std::to_string(i) +
                                      " (rows go in level order from 0)");
            if (!readRow(fl, row)) row = t.otherwise_;
        }
        // Bad rows are added as well: the place in the list is the level number, and leaving one
        // out would shift the levels after it.
        t.rows_.push_back(std::move(row));
    }
    // An unknown key at the top is reported, but the rows already read are kept.
    for (auto& [key, value] : j.items()) {
        (void)value;
        if (key != "levels" && key != "otherwise" && key != "comment")
            top.fail("/" + content::pointerKey(key), "unknown key");
    }
    return t;
}

std::shared_ptr<const LevelTable> LevelTable::current() {
    static std::mutex m;
    static std::map<std::string, std::shared_ptr<const LevelTable>> tables;
    const std::string& dir = engine().config().contentDir;
    std::shared_ptr<const LevelTable> t;
    {
        // Held during the file read too, so two threads asking for the same folder do not both
        // read it.
        std::lock_guard<std::mutex> lock(m);
        auto it = tables.find(dir);
        if (it != tables.end()) {
            t = it->second;
        } else {
            auto made = std::make_shared<LevelTable>();
            if (!dir.empty()) {
                std::vector<std::string> errors;
                *made = read(dir + "/levels.json", errors);
                // Kept with the table because later engines get it from the cache without reading
                // the file.
                made->errors_ = std::move(errors);
            }
            // A table with errors is cached as well, so a corrected file is not picked up until
            // the process restarts.
            t = tables[dir] = std::move(made);
        }
    }
    // Each engine hears the table's errors once, also when an earlier engine read the file.
    ContentErrors& heard = engine().services.contentErrors;
    // Runs outside the lock on a table that no longer changes. Lines already in this engine's list
    // are skipped, so repeated calls do not log them again.
    for (const std::string& e : t->errors_) {
        if (std::find(heard.lines.begin(), heard.lines.end(), e) != heard.lines.end()) continue;
        engine().services.log.error(e);
        heard.report(e);
    }
    return t;
}

int currentLevelNumber() { return engine().store().getInt("currentLevel", 0); }

const LevelSetup& currentLevelSetup() {
    // Read every frame by the vitals: the last table found on this thread is kept (tables stay in
    // the cache for the whole process, so the pointer stays valid).
    thread_local std::string lastDir;
    thread_local const LevelTable* last = nullptr;
    const std::string& dir = engine().config().contentDir;
    // Goes to the locked cache on this thread's first call and when the content folder differs
    // from the last one.
    if (!last || dir != lastDir) {
        last = LevelTable::current().get();
        lastDir = dir;
    }
    // The level number too, while the store's revision stands.
    thread_local std::uint64_t levelRevision = 0;
    thread_local int level = 0;
    const SettingsStore& store = engine().store();
    // While the revision stays the same, the lookup of "currentLevel" by key is skipped.
    if (store.revision() != levelRevision) {
        level = currentLevelNumber();
        levelRevision = store.revision();
    }
    // The row is picked on each call, so a change of table takes effect even while the level
    // number is unchanged.
    return last->level(level);
}

}  // namespace canopy
