#pragma once
// A UI binding: a control calls a named operation on a target when it is used, as authored
// ({"target": "@GameManager:GameManager", "op": "onClickPause", "arg": 1}). A target that is an object
// (no ":Type") answers the operation "SetActive". The operation is resolved once, at load.
#include <string>
#include <vector>

#include "platform/core/codecs.hpp"
#include "platform/core/handle.hpp"
#include "platform/core/registry.hpp"
#include "platform/core/value.hpp"

namespace canopy {

struct Binding {
    Handle target;
    bool targetIsObject = false;
    const OpInfo* op = nullptr;
    std::string opName;
    Value arg;
    bool hasArg = false;
    // Calls the operation; `dynamic` is passed when the binding has no authored argument and the
    // operation takes one (a slider's value, a toggle's state). Returns false when the target is gone.
    bool fire(const Value* dynamic = nullptr) const;

    // A binding made in code, to the operation Op of the component `target`
    // (`Binding::to<&SwitchPanels::OnToggleClick>(handle())`), with an authored argument or none.
    template <auto Op>
    static Binding to(Handle target) {
        static_assert(detail::MemberFn<decltype(Op)>::arity <= 1,
                      "a bound operation takes at most one argument");
        (void)detail::OpUse<Op>::noted;
        Binding b;
        b.target = target;
        b.op = &opOf<Op>();
        b.opName = b.op->name;
        return b;
    }
    template <auto Op>
    static Binding to(Handle target, Value arg) {
        Binding b = to<Op>(target);
        b.arg = std::move(arg);
        b.hasArg = true;
        return b;
    }
};

template <>
struct Codec<Binding> {
    static Value toValue(const Binding& b);
    static bool fromValue(const Value& v, Binding& out, const RefResolver* r, std::string& err);
};

void fireAll(const std::vector<Binding>& bindings, const Value* dynamic = nullptr);

}  // namespace canopy
