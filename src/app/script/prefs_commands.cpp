// Scenario commands and queries of the settings store: prefs.clear, prefs.set, prefs.delete;
// prefs.int, prefs.float, prefs.string, prefs.has, prefs.keys.
#include <climits>
#include <variant>

#include "app/game_host.hpp"
#include "app/script/script_runner.hpp"

namespace canopy {
namespace {

using namespace script;

// Built when the prefs.set line is parsed and kept inside its action until the line runs, so it
// owns its strings instead of viewing the script text.
struct PrefsWrite {
    std::string key;
    std::variant<int, float, std::string> value;  // the alternative is the type
};

// Parse function shared by the four queries that take a key. It insists on exactly one word, which
// is what lhs() passes for a row declaring 1 argument word, and it rejects an empty key.
std::string key(const Args& a) { return a.soleName("name"); }

const CommandRow kPrefsCommands[] = {
    command(
        "prefs.clear", "prefs.clear",
        [](const Args& a) {
            a.count(0);
            // command() hands the parse result to the run function, so a command without arguments
            // still has to return some value; the run function ignores it.
            return 0;
        },
        [](ScriptRunner& r, int, std::string&) {
            r.host().store().deleteAll();
            return true;
        }),
    command(
        "prefs.set", "prefs.set KEY int|float|string VALUE",
        [](const Args& a) {
            a.count(3);
            PrefsWrite p{a.name(0, "key"), {}};
            const Token& type = a[1];
            // The type has to be a bare word: a quoted "int" falls through to the unknown type
            // error.
            if (!type.quoted && type.raw == "int") {
                const long long v = a.integer(2, "int value");
                // Checked while still a long long, so 2147483648 is reported instead of being
                // changed by the cast to int.
                if (v < INT_MIN || v > INT_MAX) fail("int value " + show(a[2]) + " is out of range");
                p.value = static_cast<int>(v);
            } else if (!type.quoted && type.raw == "float") {
                p.value = a.number32(2, "float value");
            } else if (!type.quoted && type.raw == "string") {
                // A word such as ab"c d" is not quoted as a whole, so its text would keep the
                // quote marks. An empty value written as "" is accepted.
                if (!a[2].quoted && a[2].raw.find('"') != std::string_view::npos)
                    fail("bad string value " + show(a[2]) + ": quote the whole word");
                p.value = a[2].text;
            } else {
                fail("unknown settings type " + show(type) + " (expected int, float or string)");
            }
            return p;
        },
        [](ScriptRunner& r, const PrefsWrite& p, std::string&) {
            SettingsStore& s = r.host().store();
            if (auto* i = std::get_if<int>(&p.value))
                s.setInt(p.key, *i);
            else if (auto* f = std::get_if<float>(&p.value))
                s.setFloat(p.key, *f);
            else
                s.setString(p.key, std::get<std::string>(p.value));
            return true;
        }),
    command(
        "prefs.delete", "prefs.delete KEY", [](const Args& a) { return a.soleName("key"); },
        [](ScriptRunner& r, const std::string& k, std::string&) {
            r.host().store().deleteKey(k);
            return true;
        }),
};
// Has to follow the array: initialisation within a file goes from top to bottom, and the tables
// keep pointers to these rows.
CANOPY_SCRIPT_COMMANDS(kPrefsCommands);

const QueryRow kPrefsQueries[] = {
    query("prefs.int", "prefs.int KEY", 1, key,
          [](ScriptRunner& r, const std::string& k, Value& out, std::string&) {
              out = r.host().store().getInt(k, 0);
              return true;
          }),
    query("prefs.float", "prefs.float KEY", 1, key,
          [](ScriptRunner& r, const std::string& k, Value& out, std::string&) {
              out = r.host().store().getFloat(k, 0.f);
              return true;
          }),
    query("prefs.string", "prefs.string KEY", 1, key,
          [](ScriptRunner& r, const std::string& k, Value& out, std::string&) {
              out = r.host().store().getString(k, "");
              return true;
          }),
    query("prefs.has", "prefs.has KEY", 1, key,
          [](ScriptRunner& r, const std::string& k, Value& out, std::string&) {
              out = r.host().store().hasKey(k);
              return true;
          }),
    query("prefs.keys",
          [](ScriptRunner& r, Value& out, std::string&) {
              ValueList l;
              for (auto& k : r.host().store().keys()) l.push_back(k);
              out = l;
              return true;
          }),
};
CANOPY_SCRIPT_QUERIES(kPrefsQueries);

}  // namespace
}  // namespace canopy
