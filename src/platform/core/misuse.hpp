#pragma once
// Engine calls made where they cannot work (the wrong phase of a frame, an unregistered type, a name
// registered twice) are programming errors: they stop the program at once with a message that says
// what was wrong and which call to use instead, rather than corrupting memory or failing later.
#include <string_view>

namespace canopy {

// Prints "canopy: engine misuse: <message>" to standard error and aborts. Always on (release too).
[[noreturn]] void misuse(std::string_view message);

}  // namespace canopy
