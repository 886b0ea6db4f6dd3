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
};

template <>
struct Codec<Binding> {
    static Value toValue(const Binding& b);
    static bool fromValue(const Value& v, Binding& out, const RefResolver* r, std::string& err);
};

void fireAll(const std::vector<Binding>& bindings, const Value* dynamic = nullptr);

}  // namespace canopy
