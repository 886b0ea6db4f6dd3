#pragma once
// The window driver (the renderer, the window loop and its audio) is a module of its own, loaded
// only when a window opens: a headless run never maps the window, GL, UI or audio libraries.
#include <string>

namespace canopy {

// Loads the window module once (from the program's own folder, else ../lib/canopy beside it); its
// drivers then register their modes. False with `error` when this build has no window or the module
// cannot be loaded. A program that links the window driver in has it without loading anything.
bool loadWindowModule(std::string& error);
// The error of a build without the window.
inline constexpr const char* kNoWindowModule = "this build has no window";

}  // namespace canopy
