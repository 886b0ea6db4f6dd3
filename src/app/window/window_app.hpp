#pragma once
// The desktop window driver: an SDL2 window with an OpenGL 3.3 core context, the renderer, the UI,
// input, audio and the ads screens around one GameHost.
//
//   canopy                         open the window and play (mode "window")
//   canopy --window --script FILE  run scenario scripts in the window (mode "window-script"); the
//                                  script command `screenshot "FILE.png"` saves the frame shown
//   --windowed | --fullscreen | --size WxH
//
// With SDL_VIDEODRIVER=offscreen it renders through EGL with no display at all.
#include <memory>
#include <string>

#include "app/cli.hpp"
#include "app/window/desktop_settings.hpp"

namespace canopy::window {

// "1280x720" -> width and height; false on anything else (sizes from 320x240 to 16384x16384).
bool parseSize(const std::string& text, int& w, int& h);

// Whether a display can be opened (a video driver other than the dummy ones initialises).
bool displayAvailable(std::string* why = nullptr);

int runWindow(const CliOptions& o);
int runWindowScripts(const CliOptions& o);

}  // namespace canopy::window
