// Scenario commands of the player's controls: input.axis X Y (the movement stick's value) and
// input.press / input.release NAME (an on-screen control held or let go). They write the engine's
// input state, which the frame then hands to the on-screen controls and the character controller;
// a control that is hidden at that moment does not act.
#include <string>

#include "app/game_host.hpp"
#include "app/script/script_runner.hpp"

namespace canopy {
namespace {

using namespace script;

// The on-screen controls, by the names the engine's input state knows them.
constexpr std::string_view kControls[] = {"run", "attack", "drumming", "action", "pick", "drop", "stick"};

std::string control(const Args& a) {
    a.count(1);
    return std::string(a.keyword(0, "control", kControls, [](std::string_view c) { return c; }));
}

const CommandRow kInputCommands[] = {
    command(
        "input.axis", "input.axis X Y",
        [](const Args& a) {
            a.count(2);
            return Vec3{a.number32(0, "X"), a.number32(1, "Y"), 0};
        },
        [](ScriptRunner& r, Vec3 axis, std::string&) {
            r.host().engine().input.axis = axis;
            return true;
        }),
    command("input.press", "input.press NAME", control,
            [](ScriptRunner& r, const std::string& name, std::string&) {
                r.host().engine().input.press(name);
                return true;
            }),
    command("input.release", "input.release NAME", control,
            [](ScriptRunner& r, const std::string& name, std::string&) {
                r.host().engine().input.release(name);
                return true;
            }),
};
CANOPY_SCRIPT_COMMANDS(kInputCommands);

}  // namespace
}  // namespace canopy
