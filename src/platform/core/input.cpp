#include "platform/core/input.hpp"

#include <mutex>

namespace canopy {

namespace {

// Every control name ever interned, with its id. Names are few (the controls of the game), so the
// table only grows; several engines (tests on threads) may intern at once.
struct Names {
    std::mutex mutex;
    std::unordered_map<std::string, std::uint32_t> ids;
};

Names& names() {
    static Names n;
    return n;
}

}  // namespace

InputName::InputName(std::string_view name) {
    Names& n = names();
    std::lock_guard lock(n.mutex);
    auto [it, added] = n.ids.try_emplace(std::string(name), static_cast<std::uint32_t>(n.ids.size()));
    id_ = it->second;
}

void InputFlags::note(const std::string& name, bool* flag) {
    const std::uint32_t id = InputName(name).id();
    if (byId_.size() <= id) byId_.resize(id + 1, nullptr);
    byId_[id] = flag;
}

void InputFlags::reindex() {
    byId_.clear();
    for (auto& [name, flag] : map_) note(name, &flag);
}

void Input::press(const std::string& n) {
    if (!isHeld(n)) pressed[n] = true;
    held[n] = true;
}

void Input::release(const std::string& n) {
    if (isHeld(n)) released[n] = true;
    held[n] = false;
}

void Input::endFrame() {
    for (auto& [k, v] : pressed) v = false;
    for (auto& [k, v] : released) v = false;
}

}  // namespace canopy
