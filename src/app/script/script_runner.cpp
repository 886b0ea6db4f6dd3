/*
 * Runs parsed scenario scripts against a game host and turns what it reads from the live scene
 * into passed and failed checks. Commands call back into the runner: evaluate reads the left side
 * through resolve and readPath, or through a query, compares it with the literal on the right, and
 * report counts the result. A command that returns false marks its line as malformed and ends the
 * script, while a check that does not hold only adds a failure. runScriptFiles runs a readable
 * file in a forked child and collects its counts through a pipe.
 */
#include "app/script/script_runner.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/cli.hpp"
#include "app/game_host.hpp"
#include "platform/anim/animator.hpp"
#include "platform/engine.hpp"
#include "platform/text.hpp"

namespace canopy {

using namespace script;

// The handle is looked up anew on each call, so a value read earlier counts as none once its
// object or component no longer resolves.
bool resolvesToNone(const Value& v) {
    if (v.isNone()) return true;
    if (v.isObject()) return !detail::resolveObject(std::get<ObjectHandle>(v.v).h);
    if (v.isComponent()) return !detail::resolveComponent(std::get<ComponentHandle>(v.v).h);
    return false;
}

// Brings the right side of a check into the form valuesEqual compares. A colour becomes a list of
// four, so it can only equal a list of that length, channel by channel.
Value literalToValue(const Literal& l) {
    return std::visit(
        [](auto&& x) -> Value {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, None>)
                return {};
            else if constexpr (std::is_same_v<T, Word>)
                return x.text;
            else if constexpr (std::is_same_v<T, Rgba>)
                return ValueList{x.r, x.g, x.b, x.a};
            else
                return Value(x);
        },
        l);
}

namespace {

constexpr double kFrame = GameHost::kFixedStep;

// The type of the expected value picks the rule, so the sides are not interchangeable: an integer
// 2 equals a wanted true, but true does not equal a wanted 2. A pair of types without a rule is
// unequal, not an error, so `!=` holds for it.
bool valuesEqual(const Value& got, const Value& want, double tol) {
    // None is settled first, so a missing value never equals a wanted false or 0, and no dead
    // reference reaches toText below.
    if (want.isNone()) return resolvesToNone(got);
    if (resolvesToNone(got)) return false;
    if (want.isBool()) {
        if (got.isBool()) return std::get<bool>(got.v) == std::get<bool>(want.v);
        if (got.isInt()) return (std::get<long long>(got.v) != 0) == std::get<bool>(want.v);
        return false;
    }
    if (want.isNumber()) {
        if (got.isNumber()) return std::fabs(got.number() - want.number()) <= tol;
        if (got.isBool()) return (std::get<bool>(got.v) ? 1.0 : 0.0) == want.number();
        if (got.isString()) {
            auto f = parseFloat(got.str());
            return f && std::fabs(*f - want.number()) <= tol;
        }
        return false;
    }
    // The tolerance applies per axis, not to the distance: with 0.1, an offset of 0.09 on all
    // three axes passes although the points are about 0.156 apart.
    if (want.isVec3()) {
        Vec3 w = std::get<Vec3>(want.v), g{};
        if (got.isVec3())
            g = std::get<Vec3>(got.v);
        else
            return false;
        return std::fabs(g.x - w.x) <= tol && std::fabs(g.y - w.y) <= tol && std::fabs(g.z - w.z) <= tol;
    }
    if (want.isString()) {
        if (got.isString()) return got.str() == want.str();
        if (got.isObject() || got.isComponent()) return toText(got) == want.str();
        if (got.isNumber() || got.isBool()) return toText(got) == want.str();
        return false;
    }
    if (want.isList() && got.isList()) {
        if (want.list().size() != got.list().size()) return false;
        for (std::size_t i = 0; i < want.list().size(); ++i)
            if (!valuesEqual(got.list()[i], want.list()[i], tol)) return false;
        return true;
    }
    return false;
}

}  // namespace

void ScriptRunner::frame() { host_.step(kFrame); }

long long ScriptRunner::framesFor(const Duration& d) {
    if (d.unit == Duration::Unit::Frames) return d.frames;
    return static_cast<long long>(std::llround(d.seconds / kFrame - 1e-6));
}

double ScriptRunner::secondsOf(const Duration& d) {
    return d.unit == Duration::Unit::Frames ? static_cast<double>(d.frames) * kFrame : d.seconds;
}

// Follows segments from `from` up to but not including `to`, replacing cur at each step. `child`
// and an animator's `bool` consume a second segment, so i also moves inside the loop. False means
// the path cannot be read as written; something merely absent reads as none and succeeds.
bool ScriptRunner::readPath(Value cur, const std::vector<std::string>& path, std::size_t from, std::size_t to,
                            Value& out, std::string& err) {
    for (std::size_t i = from; i < to; ++i) {
        const std::string& seg = path[i];
        // Must come before the handle cases, which use the resolved pointers without a null test.
        // It also ends the walk at the first missing link, so a misspelled field behind a missing
        // object reads as none instead of giving an error.
        if (resolvesToNone(cur)) {
            out = {};
            return true;
        }
        if (cur.isObject()) {
            GameObject* o = detail::resolveObject(std::get<ObjectHandle>(cur.v).h);
            if (seg == "active")
                cur = o->activeSelf();
            else if (seg == "activeInHierarchy")
                cur = o->activeInHierarchy();
            else if (seg == "name")
                cur = o->name.str();
            else if (seg == "tag")
                cur = o->tag;
            else if (seg == "layer")
                cur = o->layer;
            else if (seg == "position")
                cur = o->position();
            else if (seg == "localPosition")
                cur = o->localPosition();
            else if (seg == "rotation")
                cur = o->eulerAngles();
            else if (seg == "parent")
                cur = o->parent() ? Value(ObjectHandle{o->parent()->handle()}) : Value();
            else if (seg == "childCount")
                cur = o->childCount();
            else if (seg == "child") {
                if (i + 1 >= to) return err = "\"child\" needs an index", false;
                auto n = parseInt(path[++i]);
                if (!n) return err = "\"child\" needs an index, got \"" + path[i] + "\"", false;
                // An index out of range reads as none, so a script can check that a child is
                // absent: with 3 children, 2 is the last and 3 or -1 gives none.
                GameObject* ch = *n >= 0 && *n < o->childCount() ? o->child(static_cast<int>(*n)) : nullptr;
                cur = ch ? Value(ObjectHandle{ch->handle()}) : Value();
            } else if (const TypeInfo* t = Registry::get().find(seg)) {
                Component* c = o->getComponent(t);
                cur = c ? Value(ComponentHandle{c->handle()}) : Value();
            } else {
                return err = "a scene object has no field \"" + seg + "\"", false;
            }
            continue;
        }
        if (cur.isComponent()) {
            Component* c = detail::resolveComponent(std::get<ComponentHandle>(cur.v).h);
            if (seg == "enabled") {
                cur = c->enabled();
                continue;
            }
            if (seg == "object" || seg == "gameObject") {
                cur = ObjectHandle{c->gameObject().handle()};
                continue;
            }
            if (seg == "bool" && dynamic_cast<Animator*>(c)) {
                if (i + 1 >= to) return err = "\"bool\" needs a parameter name", false;
                cur = static_cast<Animator*>(c)->GetBool(path[++i]);
                continue;
            }
            // Comes before the object fields below, so a component that declares its own `name` or
            // `position` hides the object's.
            const FieldInfo* f = c->type().field(seg);
            if (f) {
                cur = f->get(*c);
                continue;
            }
            // Object fields are offered on components too (GameManager.FailedPanel.active reads a
            // referenced object; a component reference reads through to its object).
            if (seg == "active" || seg == "activeInHierarchy" || seg == "name" || seg == "tag" ||
                seg == "position" || seg == "parent" || seg == "childCount" || seg == "child") {
                // Swaps the component for its object and steps back, so the loop's increment lands
                // on the same segment and the object branch reads it. At i = 0 the unsigned index
                // wraps and the increment returns it to 0. A name added to this condition needs a
                // case in that branch too.
                cur = ObjectHandle{c->gameObject().handle()};
                --i;
                continue;
            }
            return err = c->type().name + " has no field \"" + seg + "\"", false;
        }
        if (cur.isList()) {
            auto n = parseInt(seg);
            if (!n) return err = "a list needs an index, got \"" + seg + "\"", false;
            if (*n < 0 || *n >= static_cast<long long>(cur.list().size()))
                cur = Value();
            else {
                // Copied out first, because assigning to cur replaces the list that holds the
                // element.
                Value next = cur.list()[static_cast<std::size_t>(*n)];
                cur = std::move(next);
            }
            continue;
        }
        if (cur.isVec3()) {
            Vec3 p = std::get<Vec3>(cur.v);
            if (seg == "x")
                cur = p.x;
            else if (seg == "y")
                cur = p.y;
            else if (seg == "z")
                cur = p.z;
            else
                return err = "a vector has no field \"" + seg + "\"", false;
            continue;
        }
        if (cur.isMap()) {
            const Value* v = cur.find(seg);
            // A missing key is an error, unlike a list index past the end, so a misspelled key is
            // reported and not read as none.
            if (!v) return err = "no field \"" + seg + "\"", false;
            Value next = *v;
            cur = std::move(next);
            continue;
        }
        return err = "cannot read \"" + seg + "\" of " + toText(cur), false;
    }
    out = std::move(cur);
    return true;
}

// Finds the starting object or component, then lets readPath follow the first pathLen segments.
// Finding nothing succeeds with none, but an unknown type name is an error, noticed for an object
// path only when the object exists.
bool ScriptRunner::resolve(const Target& t, std::size_t pathLen, Value& out, std::string& err, int sceneId) {
    Value base;
    if (t.kind == Target::Kind::ObjectPath) {
        GameObject* o = engine().objectAtPath(t.name);
        if (o && sceneId != -1 && o->sceneId() != sceneId) o = nullptr;
        if (!o) {
            out = {};
            if (pathLen == 0 && t.componentName.empty()) return true;
            return readPath(Value(), t.fieldPath, 0, pathLen, out, err);
        }
        base = ObjectHandle{o->handle()};
        if (!t.componentName.empty()) {
            const TypeInfo* type = Registry::get().find(t.componentName);
            if (!type) return err = "unknown component type \"" + t.componentName + "\"", false;
            Component* c = o->getComponent(type);
            base = c ? Value(ComponentHandle{c->handle()}) : Value();
        }
    } else {
        const TypeInfo* type = Registry::get().find(t.name);
        if (!type) return err = "unknown component type \"" + t.name + "\"", false;
        int seen = 0;
        for (Component* c : engine().allComponents()) {
            if (!c || !c->type().isA(type) || c->gameObject().isDestroying()) continue;
            if (sceneId != -1 && c->gameObject().sceneId() != sceneId) continue;
            if (!t.filterField.empty()) {
                bool match = false;
                if (t.filterField == "name") {
                    match = c->gameObject().name == t.filterValue;
                } else {
                    const FieldInfo* f = c->type().field(t.filterField);
                    // A candidate without the field ends the whole search with an error; it is not
                    // skipped. With no candidates the field name goes unchecked.
                    if (!f) return err = type->name + " has no field \"" + t.filterField + "\"", false;
                    Value v = f->get(*c);
                    Value want = t.filterValue;
                    // The filter is text and is converted to suit the field's current value. For
                    // an enum field read as a string, a whole number in range picks the name at
                    // that position: with three names, 2 wants the third, while 3 and 1.5 are
                    // compared as text.
                    if (auto n = parseFloat(t.filterValue)) {
                        if (v.isNumber() || v.isBool())
                            want = *n;
                        else if (v.isString() && !f->enumNames.empty() && *n >= 0 &&
                                 *n < double(f->enumNames.size()) && *n == std::floor(*n))
                            want = std::string(f->enumNames[static_cast<std::size_t>(*n)]);
                    } else if (t.filterValue == "true" || t.filterValue == "false") {
                        if (v.isBool()) want = t.filterValue == "true";
                    }
                    match = valuesEqual(v, want, 1e-4);
                }
                if (!match) continue;
            }
            // Only components that passed the tests above are counted, from 0, so index 1 takes
            // the second match. With too few matches base stays empty and the read gives none.
            if (seen++ == t.index) {
                base = ComponentHandle{c->handle()};
                break;
            }
        }
    }
    return readPath(base, t.fieldPath, 0, pathLen, out, err);
}

bool ScriptRunner::evaluate(const Check& check, Value& got, bool& holds, std::string& err) {
    if (auto* t = std::get_if<Target>(&check.lhs)) {
        if (!resolve(*t, t->fieldPath.size(), got, err)) return false;
    } else {
        if (!std::get<Query>(check.lhs).read(*this, got, err)) return false;
    }
    Value want = literalToValue(check.rhs.value);
    double tol = check.rhs.tolerance.value_or(1e-4);
    switch (check.op) {
        case CompareOp::Eq:
            holds = valuesEqual(got, want, tol);
            break;
        case CompareOp::Ne:
            holds = !valuesEqual(got, want, tol);
            break;
        case CompareOp::Lt:
        case CompareOp::Le:
        case CompareOp::Gt:
        case CompareOp::Ge: {
            if (!want.isNumber()) return err = "an order comparison needs a number on the right", false;
            Value g = got;
            if (g.isString()) {
                if (auto f = parseFloat(g.str())) g = *f;
            }
            // A left side that is not a number, none included, fails all four comparisons, so `<`
            // and `>=` can both be false for one value.
            if (!g.isNumber()) {
                holds = false;
                break;
            }
            // Strict comparisons must clear the tolerance and inclusive ones are widened by it,
            // which keeps `<` the opposite of `>=`. At 0.0001, 4.99995 < 5 does not hold and
            // 5.00005 <= 5 does.
            double a = g.number(), b = want.number();
            holds = check.op == CompareOp::Lt   ? a < b - tol
                    : check.op == CompareOp::Le ? a <= b + tol
                    : check.op == CompareOp::Gt ? a > b + tol
                                                : a >= b - tol;
            break;
        }
        case CompareOp::Contains:
        case CompareOp::NotContains: {
            // A list needs an element equal to the wanted value, a string needs its text somewhere
            // inside. Other left sides, none included, contain nothing, so the negated form holds
            // for them.
            bool found = false;
            if (got.isList()) {
                for (auto& e : got.list())
                    if (valuesEqual(e, want, tol)) found = true;
            } else if (got.isString()) {
                found = got.str().find(want.isString() ? want.str() : toText(want)) != std::string::npos;
            }
            holds = check.op == CompareOp::Contains ? found : !found;
            break;
        }
    }
    return true;
}

void ScriptRunner::report(bool holds, const Value& got) {
    const Command& c = *current_;
    if (holds) {
        outcome_.passed++;
        if (verbose_) std::fprintf(out_, "%s:%d: PASS %s\n", file_.c_str(), c.line, c.text.c_str());
    } else {
        outcome_.failed++;
        std::fprintf(out_, "%s:%d: FAIL %s (got %s)\n", file_.c_str(), c.line, c.text.c_str(),
                     toText(got).c_str());
    }
}

void ScriptRunner::note(const std::string& text) {
    if (verbose_) std::fprintf(out_, "%s:%d: note: %s\n", file_.c_str(), current_->line, text.c_str());
}

// Stops at the first command that returns false. outcome_ is not reset here, so a second run on
// the same runner adds to the earlier counts.
ScriptOutcome ScriptRunner::run(const ParseResult& parsed, std::FILE* out) {
    out_ = out;
    for (const Command& c : parsed.commands) {
        std::string err;
        current_ = &c;
        // Reset for each command, so that a line set through reportErrorAt by an earlier one does
        // not carry over.
        errorLine_ = c.line;
        if (!c.run(*this, err)) {
            std::fprintf(out_, "%s:%d: malformed: %s\n", file_.c_str(), errorLine_, err.c_str());
            outcome_.malformed = true;
            return outcome_;
        }
    }
    // Reported only after the parsed commands have run, so their results are still printed and
    // counted.
    if (parsed.error) {
        std::fprintf(out_, "%s\n", parsed.error->describe().c_str());
        outcome_.malformed = true;
    }
    return outcome_;
}

namespace {

// The text of a script; false with `why` when the path is not a regular file that can be read (a
// folder or a pipe would otherwise read as an empty script that passes).
bool readScriptFile(const std::string& file, std::string& text, std::string& why) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::status(file, ec);
    if (ec || !fs::exists(st))
        return why = "cannot open: " + (ec ? ec.message() : std::string("No such file or directory")), false;
    if (fs::is_directory(st)) return why = "cannot run a folder as a script", false;
    if (!fs::is_regular_file(st)) return why = "cannot run it as a script: not a regular file", false;
    // Cleared so that a number left by an earlier call is not given as the reason; EACCES stands
    // in when opening sets none.
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) return why = std::string("cannot open: ") + std::strerror(errno ? errno : EACCES), false;
    std::stringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return why = "cannot read it", false;
    text = ss.str();
    return true;
}

}  // namespace

int runScriptFiles(const std::vector<std::string>& files, const ScriptFileRun& runOne) {
    int passed = 0, failed = 0;
    bool malformed = false;
    bool progressLost = false;  // a run's settings store could not write what it was given
    for (const std::string& file : files) {
        std::string text, why;
        if (!readScriptFile(file, text, why)) {
            std::printf("%s: %s\n", file.c_str(), why.c_str());
            malformed = true;
            continue;
        }
        ParseResult parsed = parseScript(text, file);
        // Output still in the buffer would be copied into the child by fork and printed twice.
        std::fflush(stdout);
        int fds[2];
        if (pipe(fds) != 0) return 2;
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const ScriptOutcome o = runOne(file, parsed);
            // _exit does not flush stdio, so the child's report lines must leave the buffer here.
            std::fflush(stdout);
            int msg[3] = {o.passed, o.failed, o.malformed ? 1 : 0};
            ssize_t w = write(fds[1], msg, sizeof msg);
            (void)w;
            close(fds[1]);
            // The status carries only lost progress. Failed checks travel in the message, so a
            // child with failures can still exit with 0.
            _exit(GameHost::progressLostAtExit() ? 1 : 0);  // the host has said what was lost
        }
        // The parent must give up its own write end before reading, or read would never see the
        // end of the pipe when a child dies without writing.
        close(fds[1]);
        int msg[3] = {0, 0, 0};
        ssize_t got = read(fds[0], msg, sizeof msg);
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        // The child ended before sending its counts, so the file adds one failure and the checks
        // it had passed are not counted.
        if (got != sizeof msg) {
            std::printf("%s: the run ended abnormally (%s %d)\n", file.c_str(),
                        WIFSIGNALED(status) ? "signal" : "status",
                        WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
            failed++;
            continue;
        }
        passed += msg[0];
        failed += msg[1];
        malformed = malformed || msg[2];
        progressLost = progressLost || (WIFEXITED(status) && WEXITSTATUS(status) == 1);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    // Malformed outranks failed: 5 passed, 2 failed and one unreadable file give 2. Lost progress
    // gives 1 even when no check failed.
    if (malformed) return 2;
    return failed || progressLost ? 1 : 0;
}

int runScriptFiles(const CliOptions& o) {
    return runScriptFiles(o.scripts, [&](const std::string& file, const ParseResult& parsed) {
        // Created inside the callback, and so in the child. The runner keeps a reference to the
        // host, so the host is declared first and destroyed last; both are gone before the child
        // chooses its exit status.
        GameHost host(hostOptionsFor(o, HostUse::Script, false));
        ScriptRunner runner(host, file, o.verbose);
        return runner.run(parsed, stdout);
    });
}

}  // namespace canopy

namespace canopy {
namespace {

using namespace script;

const CommandRow kCheckCommands[] = {
    command(
        "expect", "expect LHS OP RHS", [](const Args& a) { return a.check(); },
        [](ScriptRunner& r, const Check& check, std::string& err) {
            Value got;
            bool holds = false;
            if (!r.evaluate(check, got, holds, err)) return false;
            r.report(holds, got);
            return true;
        }),
    command(
        "await", "await LHS OP RHS within DURATION",
        [](const Args& a) {
            // Searching from the end for an unquoted word keeps a quoted "within" in the compared
            // text from being taken for the keyword.
            auto words = a.words();
            auto it = std::find_if(words.rbegin(), words.rend(),
                                   [](const Token& t) { return !t.quoted && t.raw == "within"; });
            if (it == words.rend()) fail("await needs 'within DURATION' at the end");
            // The distance to rend() counts the words up to and including `within`, so one less is
            // its index. With five words and `within` at index 3, the distance is 4, at is 3 and
            // at + 2 equals 5; the check takes words 0 to 2, the duration word 4.
            const std::size_t at = static_cast<std::size_t>(words.rend() - it) - 1;
            if (at + 2 != a.size()) fail("expected one duration after 'within'");
            return std::pair{a.first(at).check(), a.duration(at + 1)};
        },
        [](ScriptRunner& r, const std::pair<Check, Duration>& a, std::string& err) {
            // The first check comes before any frame, so a condition that already holds passes
            // without moving the game. Then frames and checks alternate: 0.5 s allows 30 frames
            // and 31 checks, and a duration of 0 checks once. The last value read is the one
            // reported.
            const long long n = ScriptRunner::framesFor(a.second);
            Value got;
            bool holds = false;
            if (!r.evaluate(a.first, got, holds, err)) return false;
            for (long long i = 0; i < n && !holds; ++i) {
                r.frame();
                if (!r.evaluate(a.first, got, holds, err)) return false;
            }
            r.report(holds, got);
            return true;
        }),
};
CANOPY_SCRIPT_COMMANDS(kCheckCommands);

}  // namespace
}  // namespace canopy
