// Scenario commands on scene objects and components: set (write a field), override (write a field
// of the next loaded scene before its creation), call (run a registered operation), click (press a
// button as a player would), place (move an object).
#include "app/game_host.hpp"
#include "app/script/script_runner.hpp"
#include "platform/anim/animator.hpp"
#include "platform/engine.hpp"

namespace canopy {
namespace {

using namespace script;

// Resolves reference text at run time: "@Path" and "@Path:Type" against the loaded scenes.
class RuntimeResolver : public RefResolver {
  public:
    // On failure the handle is empty and `err` says why; component() relies on both.
    Handle object(std::string_view path, std::string& err) const override {
        if (!path.starts_with("@")) {
            err = "a reference must start with @";
            return {};
        }
        // The engine's lookup takes the path without the leading @, while messages keep it as
        // written.
        GameObject* o = engine().objectAtPath(path.substr(1));
        if (!o) err = "no object at " + std::string(path);
        return o ? o->handle() : Handle{};
    }
    Handle component(std::string_view path, const TypeInfo* want, std::string& err) const override {
        // The last colon splits off the type: "@Canvas/HUD:Button" looks for a Button on
        // @Canvas/HUD. Without a colon the whole text is the object's path and the type the caller
        // wants is used.
        auto colon = path.rfind(':');
        Handle oh = object(colon == std::string_view::npos ? path : path.substr(0, colon), err);
        GameObject* o = detail::resolveObject(oh);
        // object() has already filled `err` here, so it is left alone.
        if (!o) return {};
        const TypeInfo* t =
            colon == std::string_view::npos ? want : Registry::get().find(path.substr(colon + 1));
        Component* c = o->getComponent(t);
        if (!c) err = "no such component at " + std::string(path);
        return c ? c->handle() : Handle{};
    }
};

// The parsed form shared by `set` and `override`. The value stays a literal until writeField turns
// it into a Value, when the write is carried out.
struct FieldWrite {
    Target target;  // fieldPath is never empty
    Literal value;
};

// Parses both commands. Their name for the error message is the first word of the usage text, so
// "set TARGET.FIELD VALUE" gives "set".
FieldWrite fieldWrite(const Args& a) {
    a.atLeast(2);
    FieldWrite s{a.target(0), {}};
    const std::string word(a.usage().substr(0, a.usage().find(' ')));
    // writeField takes the size of the path minus one, which would wrap around for an empty path,
    // so a target without a field must be turned away here.
    if (s.target.fieldPath.empty())
        fail(word + " needs a field: " + show(a[0]) + " has no '.FIELD' (usage: " + std::string(a.usage()) +
             ")");
    // All the words from the second on are read together as one value.
    s.value = a.from(1).value();
    return s;
}

// An override line: written into the next scene.load before creation.
struct Override {
    // Kept whole until the next load, with the target's spelling beside it for messages written
    // then.
    FieldWrite write;
    std::string target;  // as written
};

// Writes TARGET.FIELD = VALUE: scene-object fields, a component's `enabled`, an animator's
// bool.NAME, or a registered field through its checked conversion. `sceneId` other than -1: the
// target must be in that scene, which is not created yet (component settings only). Errors start
// with `who`.
bool writeField(ScriptRunner& r, const FieldWrite& a, const std::string& who, int sceneId, std::string& err) {
    const auto& path = a.target.fieldPath;
    std::size_t n = path.size();
    Value val = literalToValue(a.value);
    // Animator bools: TARGET.bool.NAME
    std::size_t containerLen = n - 1;
    // The path is split into the container and the name to write. For a path of just `speed`, n is
    // 1 and the container is the target itself (length 0). For `bool.Run`, n is 2 and dropping
    // both parts again gives length 0, with `last` being "Run". The test n >= 2 guards the index n
    // - 2, so a lone field called `bool` is treated as an ordinary one.
    bool animBool = n >= 2 && path[n - 2] == "bool";
    if (animBool) containerLen = n - 2;
    Value container;
    if (!r.resolve(a.target, containerLen, container, err, sceneId)) return false;
    const bool beforeCreation = sceneId != -1;
    // This must come before the resolve calls below, whose pointers are used without another null
    // check.
    if (resolvesToNone(container))
        return err = who +
                     (beforeCreation ? ": the loaded scene does not hold it" : ": the target does not exist"),
               false;
    const std::string& last = path[n - 1];
    if (container.isObject() && beforeCreation)
        return err = who + ": only a component's settings can be written before creation, not \"" + last +
                     "\" of a scene object",
               false;
    if (container.isObject()) {
        // Both the name and the type of the value have to match. `active` with a number, or an
        // unknown name, falls through to the error at the end, which shows the value that was
        // refused.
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
            return err = who + ": cannot set \"" + last + "\" of a scene object to " + toText(val), false;
        return true;
    }
    // The path may also lead to a plain value such as a vector or a number. Parts of those cannot
    // be written, so the whole field has to be set.
    if (!container.isComponent()) return err = who + ": \"" + last + "\" is not on a component", false;
    Component* comp = detail::resolveComponent(std::get<ComponentHandle>(container.v).h);
    if (animBool) {
        // The cast yields null for a component of another type, so one test covers both a wrong
        // target and a wrong value.
        auto* an = dynamic_cast<Animator*>(comp);
        if (!an || !val.isBool()) return err = who + ": bool.NAME needs an animator and true/false", false;
        an->SetBool(last, std::get<bool>(val.v));
        return true;
    }
    // Handled before the registered fields, so that the change goes through setEnabled; a
    // registered field of the same name would not be reached.
    if (last == "enabled") {
        if (!val.isBool()) return err = who + ": enabled needs true or false", false;
        comp->setEnabled(std::get<bool>(val.v));
        return true;
    }
    const FieldInfo* f = comp->type().field(last);
    if (!f) return err = who + ": " + comp->type().name + " has no field \"" + last + "\"", false;
    // A field registered without a setter can be read but not written.
    if (!f->set) return err = who + ": " + comp->type().name + "." + last + " is read only", false;
    RuntimeResolver refs;
    std::string cerr;
    // The setter checks and converts the value, using `refs` to turn reference text into handles.
    // Its message covers only the conversion, so the command, type and field are put in front
    // here.
    if (!f->set(*comp, val, &refs, cerr))
        return err = who + ": " + comp->type().name + "." + last + ": " + cerr, false;
    return true;
}

// The target may carry a field path; `call` follows it to the end and runs the operation on what
// it finds there.
struct CallArgs {
    Target target;
    std::string operation;
    std::vector<Literal> args;  // one literal per word
};

// The destination is either fixed coordinates or another target, whose position is looked up only
// when the command runs.
struct PlaceArgs {
    Target target;
    std::variant<Target, Vec3> destination;
};

const CommandRow kObjectCommands[] = {
    command("set", "set TARGET.FIELD VALUE", fieldWrite,
            [](ScriptRunner& r, const FieldWrite& a, std::string& err) {
                // -1 means no particular scene: the write applies now, and scene objects may be
                // written as well as components.
                return writeField(r, a, "set", -1, err);
            }),
    command(
        "override", "override TARGET.FIELD VALUE",
        [](const Args& a) {
            return Override{fieldWrite(a), std::string(a[0].raw)};
        },
        [](ScriptRunner& r, const Override& o, std::string&) {
            // Taken now because the callback runs during a later scene.load, when the runner's
            // current line is no longer this one.
            const int line = r.current().line;
            // Nothing is written yet; the callback waits for scene.load, which gives it the id of
            // the scene being built. It keeps its own copy of `o`, since the parsed line need not
            // last that long, but only a reference to the runner, which has to outlive it.
            r.beforeNextCreation([&r, o, line](int sceneId, std::string& err) {
                const std::string who = "override " + o.target;
                if (writeField(r, o.write, who, sceneId, err)) return true;
                // writeField's own messages start with `who`, but those from resolving the target
                // may not. The test adds the prefix where it is absent and avoids doubling it.
                if (!err.starts_with(who)) err = who + ": " + err;
                // Points the error at the override line rather than at the scene.load that ran it.
                r.reportErrorAt(line);
                return false;
            });
            return true;
        }),
    command(
        "call", "call TARGET OPERATION [ARG ...]",
        [](const Args& a) {
            a.atLeast(2);
            CallArgs c{a.target(0), {}, {}};
            // The operation has to be a bare identifier; a quoted word is refused even if its text
            // would be a valid name.
            if (a[1].quoted || !isIdentifier(a[1].raw)) fail("bad operation name " + show(a[1]));
            c.operation = a[1].text;
            // One word is one argument, so the number of words after the operation is also the
            // count used to look it up.
            for (std::size_t i = 2; i < a.size(); ++i) c.args.push_back(a.scalar(i));
            return c;
        },
        [](ScriptRunner& r, const CallArgs& a, std::string& err) {
            Value target;
            if (!r.resolve(a.target, a.target.fieldPath.size(), target, err)) return false;
            if (resolvesToNone(target)) return err = "call: the target does not exist", false;
            std::vector<Value> args;
            for (auto& l : a.args) args.push_back(literalToValue(l));
            if (target.isObject()) {
                GameObject* o = detail::resolveObject(std::get<ObjectHandle>(target.v).h);
                if (a.operation == "SetActive" && args.size() == 1 && args[0].isBool()) {
                    o->setActive(std::get<bool>(args[0].v));
                    // Clears the value of an earlier call, which the `result` query would
                    // otherwise still report.
                    r.result() = {};
                    return true;
                }
                return err = "call: a scene object answers only SetActive true|false", false;
            }
            Component* comp = detail::resolveComponent(std::get<ComponentHandle>(target.v).h);
            // Operations are found by name and argument count together. The second lookup, by name
            // alone, only chooses the message: wrong number of arguments, or no such operation.
            const OpInfo* op = comp->type().op(a.operation, static_cast<int>(args.size()));
            if (!op) {
                if (comp->type().op(a.operation))
                    return err = "call: " + comp->type().name + "." + a.operation +
                                 " takes a different number of arguments",
                           false;
                return err = "call: " + comp->type().name + " has no operation \"" + a.operation + "\"",
                       false;
            }
            RuntimeResolver refs;
            std::string cerr;
            bool ok = false;
            // The result is stored before `ok` is tested, so a failed call also replaces the
            // previous one.
            r.result() = op->call(*comp, args, &refs, cerr, ok);
            if (!ok) return err = "call: " + comp->type().name + "." + a.operation + ": " + cerr, false;
            return true;
        }),
    command(
        "click", "click @PATH",
        [](const Args& a) {
            a.count(1);
            Target t = a.target(0);
            // Only an object's path is accepted, with no field after it, because the runner looks
            // up the object by that path and finds the Button on it.
            if (t.kind != Target::Kind::ObjectPath || !t.fieldPath.empty())
                fail("click takes an object path like @Canvas/HUD/Pause, got " + show(a[0]));
            return t;
        },
        [](ScriptRunner& r, const Target& target, std::string& err) {
            GameObject* o = engine().objectAtPath(target.name);
            if (!o) return err = "click: no object at @" + target.name, false;
            auto* b = o->getComponent<Button>();
            if (!b) return err = "click: @" + target.name + " has no Button", false;
            // A button that does not take the press is noted and the scenario goes on; only a
            // missing object or a missing Button is an error.
            if (!b->press()) r.note("@" + target.name + " is not clickable now");
            return true;
        }),
    command(
        "place", "place TARGET at TARGET | place TARGET at x y z",
        [](const Args& a) {
            // The number of words decides the form: `place @A at @B` has three, `place @A at 1 2
            // 3` has five. With four, one coordinate is missing.
            if (a.size() != 3 && a.size() != 5) a.wrong();
            if (a[1].quoted || a[1].raw != "at") fail("expected 'at' after the target, got " + show(a[1]));
            PlaceArgs p{a.target(0), {}};
            if (a.size() == 3)
                p.destination = a.target(2);
            else
                p.destination = Vec3{a.number32(2, "x"), a.number32(3, "y"), a.number32(4, "z")};
            return p;
        },
        [](ScriptRunner& r, const PlaceArgs& a, std::string& err) {
            Value tv;
            if (!r.resolve(a.target, a.target.fieldPath.size(), tv, err)) return false;
            GameObject* o = tv.isObject() ? detail::resolveObject(std::get<ObjectHandle>(tv.v).h)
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
                // The destination is resolved with its whole field path, so it can name a vector
                // field as well as an object or a component.
                if (!r.resolve(dt, dt.fieldPath.size(), dv, err)) return false;
                // A vector is used as it is, an object gives its position, and a component gives
                // that of the object it sits on. Objects and components are tested for being gone
                // before they are resolved; a value of another kind, such as a number, ends in the
                // error below.
                if (dv.isVec3())
                    dest = std::get<Vec3>(dv.v);
                else if (dv.isObject() && !resolvesToNone(dv))
                    dest = detail::resolveObject(std::get<ObjectHandle>(dv.v).h)->position();
                else if (dv.isComponent() && !resolvesToNone(dv))
                    dest =
                        detail::resolveComponent(std::get<ComponentHandle>(dv.v).h)->gameObject().position();
                else
                    return err = "place: the destination does not exist", false;
            }
            o->setPosition(dest);
            return true;
        }),
};
CANOPY_SCRIPT_COMMANDS(kObjectCommands);

}  // namespace
}  // namespace canopy
