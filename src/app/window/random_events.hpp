#pragma once
// `canopy --window --random-input`: a player who presses keys and clicks at random. The events go
// through SDL's own queue, so the window takes them as it takes a player's: the event pump turns
// them into the game's input, the interface sees the clicks, and a recording holds what followed.
// Events come at rates per second of the host's clock (clicks about 3 a second, key changes 6, the
// focus lost now and then), so a slow frame rate gives the same player, only coarser. How long
// each frame lasts still comes from the clock, as for a player: a recording holds what happened.
#include <SDL.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/core/engine.hpp"
#include "platform/render/ui_layout.hpp"

namespace canopy::window {

class RandomEvents {
  public:
    RandomEvents(uint32_t seed, SDL_Window* win);
    // Pushes this frame's events (called once per pass of the loop, before the events are pumped;
    // also while the window is away, so that it comes back). Most clicks land on one of the
    // controls that take input now (laid out in `safe` at `uiScale`, as the window draws them;
    // the one clicked least so far), the rest anywhere.
    void push(Engine& e, const render::UiRect& safe, float uiScale, double hostTime);

    // After a frame: a quit the random player asked for starts a new session at the menu (the
    // replay holds the load), as the soak's player does, so the run lasts its whole duration.
    void afterFrame(Engine& e);

  private:
    void key(SDL_Keycode k, bool down);
    void click(bool down, Engine& e, const render::UiRect& safe, float uiScale);

    // Whether an event of `perSecond` comes within `dt` seconds.
    bool comes(double perSecond, double dt);

    std::mt19937 rng_;
    double lastTime_ = 0;
    SDL_Window* win_;
    std::vector<SDL_Keycode> keys_;  // every key bound to a control, bar fullscreen
    std::vector<SDL_Keycode> held_;
    std::map<std::string, int> clicks_;  // clicks so far by control path
    bool mouseDown_ = false;
    int x_ = 0, y_ = 0;
    int awayFor_ = 0;  // passes left before the window takes the focus back
};

}  // namespace canopy::window
