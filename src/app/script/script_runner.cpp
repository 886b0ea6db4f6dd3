#include "app/script/script_runner.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/cli.hpp"
#include "app/game_host.hpp"
#include "platform/anim/animator.hpp"
#include "platform/engine.hpp"
#include "platform/text.hpp"

namespace canopy {

using namespace script;

std::map<std::string, CommandHandler>& scriptCommandHandlers() {
    static std::map<std::string, CommandHandler> m;
    return m;
}
std::map<QueryKind, QueryHandler>& scriptQueryHandlers() {
    static std::map<QueryKind, QueryHandler> m;
    return m;
}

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

long long framesFor(const Duration& d) {
    if (d.unit == Duration::Unit::Frames) return d.frames;
    return static_cast<long long>(std::llround(d.seconds / kFrame - 1e-6));
}

// Resolves reference text at run time: "@Path" and "@Path:Type" against the loaded scenes.
class RuntimeResolver : public RefResolver {
  public:
    Handle object(std::string_view path, std::string& err) const override {
        if (!path.starts_with("@")) {
            err = "a reference must start with @";
            return {};
        }
        GameObject* o = engine().objectAtPath(path.substr(1));
        if (!o) err = "no object at " + std::string(path);
        return o ? o->handle() : Handle{};
    }
    Handle component(std::string_view path, const TypeInfo* want, std::string& err) const override {
        auto colon = path.rfind(':');
        Handle oh = object(colon == std::string_view::npos ? path : path.substr(0, colon), err);
        GameObject* o = detail::resolveObject(oh);
        if (!o) return {};
        const TypeInfo* t =
            colon == std::string_view::npos ? want : Registry::get().find(path.substr(colon + 1));
        Component* c = o->getComponent(t);
        if (!c) err = "no such component at " + std::string(path);
        return c ? c->handle() : Handle{};
    }
};

bool resolvesToNone(const Value& v) {
    if (v.isNone()) return true;
    if (v.isObject()) return !detail::resolveObject(std::get<ObjectHandle>(v.v).h);
    if (v.isComponent()) return !detail::resolveComponent(std::get<ComponentHandle>(v.v).h);
    return false;
}

bool valuesEqual(const Value& got, const Value& want, double tol) {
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

bool ScriptRunner::readPath(Value cur, const std::vector<std::string>& path, std::size_t from, std::size_t to,
                            Value& out, std::string& err) {
    for (std::size_t i = from; i < to; ++i) {
        const std::string& seg = path[i];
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
                cur = o->name;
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
                GameObject* ch = o->child(static_cast<int>(*n));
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
            const FieldInfo* f = c->type().field(seg);
            if (f) {
                cur = f->get(*c);
                continue;
            }
            // Object fields are offered on components too (GameManager.FailedPanel.active reads a
            // referenced object; a component reference reads through to its object).
            if (seg == "active" || seg == "activeInHierarchy" || seg == "name" || seg == "tag" ||
                seg == "position" || seg == "parent" || seg == "childCount" || seg == "child") {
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

bool ScriptRunner::resolveTarget(const Target& t, std::size_t pathLen, Value& out, std::string& err) {
    Value base;
    if (t.kind == Target::Kind::ObjectPath) {
        GameObject* o = engine().objectAtPath(t.name);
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
            if (!t.filterField.empty()) {
                bool match = false;
                if (t.filterField == "name") {
                    match = c->gameObject().name == t.filterValue;
                } else {
                    const FieldInfo* f = c->type().field(t.filterField);
                    if (!f) return err = type->name + " has no field \"" + t.filterField + "\"", false;
                    Value v = f->get(*c);
                    Value want = t.filterValue;
                    if (auto n = parseFloat(t.filterValue)) {
                        if (v.isNumber() || v.isBool())
                            want = *n;
                        else if (v.isString() && !f->enumNames.empty() && *n >= 0 &&
                                 *n < double(f->enumNames.size()))
                            want = std::string(f->enumNames[static_cast<std::size_t>(*n)]);
                    } else if (t.filterValue == "true" || t.filterValue == "false") {
                        if (v.isBool()) want = t.filterValue == "true";
                    }
                    match = valuesEqual(v, want, 1e-4);
                }
                if (!match) continue;
            }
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
        if (!resolveTarget(*t, t->fieldPath.size(), got, err)) return false;
    } else {
        const Query& q = std::get<Query>(check.lhs);
        SettingsStore& s = host_.store();
        switch (q.kind) {
            case QueryKind::PrefsInt:
                got = s.getInt(q.key, 0);
                break;
            case QueryKind::PrefsFloat:
                got = s.getFloat(q.key, 0.f);
                break;
            case QueryKind::PrefsString:
                got = s.getString(q.key, "");
                break;
            case QueryKind::PrefsHas:
                got = s.hasKey(q.key);
                break;
            case QueryKind::PrefsKeys: {
                ValueList l;
                for (auto& k : s.keys()) l.push_back(k);
                got = l;
                break;
            }
            case QueryKind::Log: {
                ValueList l;
                for (auto& k : engine().services.log.lines()) l.push_back(k);
                got = l;
                break;
            }
            case QueryKind::Audio: {
                ValueList l;
                for (auto& k : engine().services.audio.started) l.push_back(k);
                got = l;
                break;
            }
            case QueryKind::Urls: {
                ValueList l;
                for (auto& k : engine().services.app.urls) l.push_back(k);
                got = l;
                break;
            }
            case QueryKind::Result:
                got = result_;
                break;
            case QueryKind::SceneIndex:
                got = engine().activeScene() ? engine().activeScene()->buildIndex : -1;
                break;
            case QueryKind::SceneName:
                got = engine().activeScene() ? Value(engine().activeScene()->name) : Value();
                break;
            case QueryKind::TimeScale:
                got = engine().time().timeScale;
                break;
            case QueryKind::TimeFrame:
                got = static_cast<long long>(engine().time().frameCount);
                break;
            case QueryKind::Quit:
                got = engine().services.app.quitRequested;
                break;
            default: {
                auto it = scriptQueryHandlers().find(q.kind);
                if (it == scriptQueryHandlers().end()) return err = "not available yet", false;
                if (!it->second(host_, q, got, err)) return false;
            }
        }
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
            if (!g.isNumber()) {
                holds = false;
                break;
            }
            double a = g.number(), b = want.number();
            holds = check.op == CompareOp::Lt   ? a < b - tol
                    : check.op == CompareOp::Le ? a <= b + tol
                    : check.op == CompareOp::Gt ? a > b + tol
                                                : a >= b - tol;
            break;
        }
        case CompareOp::Contains:
        case CompareOp::NotContains: {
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

bool ScriptRunner::exec(const Command& c, std::string& err) {
    Engine& e = engine();
    SettingsStore& s = host_.store();
    auto report = [&](bool holds, const Value& got) {
        if (holds) {
            outcome_.passed++;
            if (verbose_) std::fprintf(out_, "%s:%d: PASS %s\n", file_.c_str(), c.line, c.text.c_str());
        } else {
            outcome_.failed++;
            std::fprintf(out_, "%s:%d: FAIL %s (got %s)\n", file_.c_str(), c.line, c.text.c_str(),
                         toText(got).c_str());
        }
    };
    return std::visit(
        [&](auto&& a) -> bool {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, cmd::Seed>) {
                host_.reseed(static_cast<uint32_t>(a.value));
            } else if constexpr (std::is_same_v<T, cmd::BuildDev>) {
                e.services.app.devBuild = a.on;
                e.services.log.enabled = a.on;
            } else if constexpr (std::is_same_v<T, cmd::PrefsClear>) {
                s.deleteAll();
            } else if constexpr (std::is_same_v<T, cmd::PrefsSet>) {
                if (auto* i = std::get_if<int>(&a.value))
                    s.setInt(a.key, *i);
                else if (auto* f = std::get_if<float>(&a.value))
                    s.setFloat(a.key, *f);
                else
                    s.setString(a.key, std::get<std::string>(a.value));
            } else if constexpr (std::is_same_v<T, cmd::PrefsDelete>) {
                s.deleteKey(a.key);
            } else if constexpr (std::is_same_v<T, cmd::ClockSet>) {
                std::tm tm{};
                tm.tm_year = a.time.year - 1900;
                tm.tm_mon = a.time.month - 1;
                tm.tm_mday = a.time.day;
                tm.tm_hour = a.time.hour;
                tm.tm_min = a.time.minute;
                tm.tm_sec = a.time.second;
                e.services.clock.epochSeconds = static_cast<int64_t>(timegm(&tm));
                e.services.clock.fraction = 0;
            } else if constexpr (std::is_same_v<T, cmd::ClockAdvance>) {
                e.services.clock.advance(a.by.unit == Duration::Unit::Frames ? a.by.frames * kFrame
                                                                             : a.by.seconds);
            } else if constexpr (std::is_same_v<T, cmd::SceneLoad>) {
                std::string lerr;
                bool ok = a.index ? e.loadSceneNow(*a.index, &lerr) : e.loadSceneNow(a.name, &lerr);
                if (!ok) return err = "scene.load: " + lerr, false;
            } else if constexpr (std::is_same_v<T, cmd::Frames>) {
                for (long long i = 0; i < a.count; ++i) frame();
            } else if constexpr (std::is_same_v<T, cmd::Wait>) {
                long long n = framesFor(a.duration);
                for (long long i = 0; i < n; ++i) frame();
            } else if constexpr (std::is_same_v<T, cmd::Set>) {
                const auto& path = a.target.fieldPath;
                std::size_t n = path.size();
                Value val = literalToValue(a.value);
                // Animator bools: TARGET.bool.NAME
                std::size_t containerLen = n - 1;
                bool animBool = n >= 2 && path[n - 2] == "bool";
                if (animBool) containerLen = n - 2;
                Value container;
                if (!resolveTarget(a.target, containerLen, container, err)) return false;
                if (resolvesToNone(container)) return err = "set: the target does not exist", false;
                const std::string& last = path[n - 1];
                if (container.isObject()) {
                    GameObject* o = detail::resolveObject(std::get<ObjectHandle>(container.v).h);
                    if (last == "active" && val.isBool())
                        o->setActive(std::get<bool>(val.v));
                    else if (last == "name" && val.isString())
                        o->name = val.str();
                    else if (last == "tag" && val.isString())
                        o->tag = val.str();
                    else if (last == "position" && val.isVec3())
                        o->setPosition(std::get<Vec3>(val.v));
                    else if (last == "localPosition" && val.isVec3())
                        o->setLocalPosition(std::get<Vec3>(val.v));
                    else if (last == "rotation" && val.isVec3())
                        o->setEulerAngles(std::get<Vec3>(val.v));
                    else
                        return err = "set: cannot set \"" + last + "\" of a scene object to " + toText(val),
                               false;
                    return true;
                }
                if (!container.isComponent())
                    return err = "set: \"" + last + "\" is not on a component", false;
                Component* comp = detail::resolveComponent(std::get<ComponentHandle>(container.v).h);
                if (animBool) {
                    auto* an = dynamic_cast<Animator*>(comp);
                    if (!an || !val.isBool())
                        return err = "set: bool.NAME needs an animator and true/false", false;
                    an->SetBool(last, std::get<bool>(val.v));
                    return true;
                }
                if (last == "enabled") {
                    if (!val.isBool()) return err = "set: enabled needs true or false", false;
                    comp->setEnabled(std::get<bool>(val.v));
                    return true;
                }
                const FieldInfo* f = comp->type().field(last);
                if (!f) return err = "set: " + comp->type().name + " has no field \"" + last + "\"", false;
                if (!f->set) return err = "set: " + comp->type().name + "." + last + " is read only", false;
                RuntimeResolver r;
                std::string cerr;
                if (!f->set(*comp, val, &r, cerr))
                    return err = "set: " + comp->type().name + "." + last + ": " + cerr, false;
            } else if constexpr (std::is_same_v<T, cmd::Call>) {
                Value target;
                if (!resolveTarget(a.target, a.target.fieldPath.size(), target, err)) return false;
                if (resolvesToNone(target)) return err = "call: the target does not exist", false;
                std::vector<Value> args;
                for (auto& l : a.args) args.push_back(literalToValue(l));
                if (target.isObject()) {
                    GameObject* o = detail::resolveObject(std::get<ObjectHandle>(target.v).h);
                    if (a.operation == "SetActive" && args.size() == 1 && args[0].isBool()) {
                        o->setActive(std::get<bool>(args[0].v));
                        result_ = {};
                        return true;
                    }
                    return err = "call: a scene object answers only SetActive true|false", false;
                }
                Component* comp = detail::resolveComponent(std::get<ComponentHandle>(target.v).h);
                const OpInfo* op = comp->type().op(a.operation, static_cast<int>(args.size()));
                if (!op) {
                    if (comp->type().op(a.operation))
                        return err = "call: " + comp->type().name + "." + a.operation +
                                     " takes a different number of arguments",
                               false;
                    return err = "call: " + comp->type().name + " has no operation \"" + a.operation + "\"",
                           false;
                }
                RuntimeResolver r;
                std::string cerr;
                bool ok = false;
                result_ = op->call(*comp, args, &r, cerr, ok);
                if (!ok) return err = "call: " + comp->type().name + "." + a.operation + ": " + cerr, false;
            } else if constexpr (std::is_same_v<T, cmd::Click>) {
                GameObject* o = e.objectAtPath(a.target.name);
                if (!o) return err = "click: no object at @" + a.target.name, false;
                auto* b = o->getComponent<Button>();
                if (!b) return err = "click: @" + a.target.name + " has no Button", false;
                if (!b->press() && verbose_)
                    std::fprintf(out_, "%s:%d: note: @%s is not clickable now\n", file_.c_str(), c.line,
                                 a.target.name.c_str());
            } else if constexpr (std::is_same_v<T, cmd::Place>) {
                Value tv;
                if (!resolveTarget(a.target, a.target.fieldPath.size(), tv, err)) return false;
                GameObject* o =
                    tv.isObject() ? detail::resolveObject(std::get<ObjectHandle>(tv.v).h)
                    : tv.isComponent()
                        ? &detail::resolveComponent(std::get<ComponentHandle>(tv.v).h)->gameObject()
                        : nullptr;
                if (!o || resolvesToNone(tv)) return err = "place: the target does not exist", false;
                Vec3 dest;
                if (auto* p = std::get_if<Vec3>(&a.destination)) {
                    dest = *p;
                } else {
                    Value dv;
                    const Target& dt = std::get<Target>(a.destination);
                    if (!resolveTarget(dt, dt.fieldPath.size(), dv, err)) return false;
                    if (dv.isVec3())
                        dest = std::get<Vec3>(dv.v);
                    else if (dv.isObject() && !resolvesToNone(dv))
                        dest = detail::resolveObject(std::get<ObjectHandle>(dv.v).h)->position();
                    else if (dv.isComponent() && !resolvesToNone(dv))
                        dest = detail::resolveComponent(std::get<ComponentHandle>(dv.v).h)
                                   ->gameObject()
                                   .position();
                    else
                        return err = "place: the destination does not exist", false;
                }
                o->setPosition(dest);
            } else if constexpr (std::is_same_v<T, cmd::Screenshot>) {
                if (screenshot)
                    screenshot(a.file);
                else
                    e.services.log.debug("screenshot " + a.file + " skipped: no window");
            } else if constexpr (std::is_same_v<T, cmd::Expect>) {
                Value got;
                bool holds = false;
                if (!evaluate(a.check, got, holds, err)) return false;
                report(holds, got);
            } else if constexpr (std::is_same_v<T, cmd::Await>) {
                long long n = framesFor(a.within);
                Value got;
                bool holds = false;
                if (!evaluate(a.check, got, holds, err)) return false;
                for (long long i = 0; i < n && !holds; ++i) {
                    frame();
                    if (!evaluate(a.check, got, holds, err)) return false;
                }
                report(holds, got);
            } else {
                auto it = scriptCommandHandlers().find(c.word);
                if (it == scriptCommandHandlers().end()) return err = c.word + ": not available yet", false;
                return it->second(host_, c, err);
            }
            return true;
        },
        c.args);
}

ScriptOutcome ScriptRunner::run(const ParseResult& parsed, std::FILE* out) {
    out_ = out;
    for (const Command& c : parsed.commands) {
        std::string err;
        if (!exec(c, err)) {
            std::fprintf(out_, "%s:%d: malformed: %s\n", file_.c_str(), c.line, err.c_str());
            outcome_.malformed = true;
            return outcome_;
        }
    }
    if (parsed.error) {
        std::fprintf(out_, "%s\n", parsed.error->describe().c_str());
        outcome_.malformed = true;
    }
    return outcome_;
}

int runScriptFiles(const std::vector<std::string>& files, const ScriptFileRun& runOne) {
    int passed = 0, failed = 0;
    bool malformed = false;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::printf("%s: cannot open\n", file.c_str());
            malformed = true;
            continue;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        ParseResult parsed = parseScript(ss.str(), file);
        std::fflush(stdout);
        int fds[2];
        if (pipe(fds) != 0) return 2;
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const ScriptOutcome o = runOne(file, parsed);
            std::fflush(stdout);
            int msg[3] = {o.passed, o.failed, o.malformed ? 1 : 0};
            ssize_t w = write(fds[1], msg, sizeof msg);
            (void)w;
            close(fds[1]);
            _exit(0);
        }
        close(fds[1]);
        int msg[3] = {0, 0, 0};
        ssize_t got = read(fds[0], msg, sizeof msg);
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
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
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    if (malformed) return 2;
    return failed ? 1 : 0;
}

int runScriptFiles(const CliOptions& o) {
    return runScriptFiles(o.scripts, [&](const std::string& file, const ParseResult& parsed) {
        GameHost host(hostOptionsFor(o, HostUse::Script, false));
        ScriptRunner runner(host, file, o.verbose);
        return runner.run(parsed, stdout);
    });
}

}  // namespace canopy
