// Scenario commands of the player's controls: input.axis X Y (the movement stick's value) and
// input.press / input.release NAME (an on-screen control held or let go). They write the engine's
// input state, which the frame then hands to the on-screen controls and the character controller;
// a control that is hidden at that moment does not act.
#include <string>

#include "app/game_host.hpp"
#include "app/script/script_runner.hpp"

namespace canopy {

using namespace script;

namespace {

bool registerInputCommands() {
    auto& m = scriptCommandHandlers();
    m["input.axis"] = [](GameHost& host, const Command& c, std::string& err) {
        const auto* a = std::get_if<cmd::InputAxis>(&c.args);
        if (!a) return err = "input.axis: expects X Y", false;
        host.engine().input.axis = Vec3{a->x, a->y, 0};
        return true;
    };
    auto button = [](GameHost& host, const Command& c, std::string& err) {
        const auto* a = std::get_if<cmd::InputButton>(&c.args);
        if (!a) return err = c.word + ": expects a control name", false;
        const std::string name(toString(a->control));
        if (a->pressed)
            host.engine().input.press(name);
        else
            host.engine().input.release(name);
        return true;
    };
    m["input.press"] = button;
    m["input.release"] = button;
    return true;
}

[[maybe_unused]] const bool registered = registerInputCommands();

}  // namespace
}  // namespace canopy
