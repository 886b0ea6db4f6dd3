#pragma once
// The window's loop: the game behind the window, frame after frame, in three parts with one job
// each, and the loop that runs them and owns the clock.
//
//   SettingsPart  the F1 settings panel's state and the player's persisted desktop settings
//   EventPump     SDL events turned into the game's input (held keys and buttons, the pad, the
//                 pause and fullscreen keys), the recorder's lines (window focus) and the loop's
//                 state (quit, in the background)
//   FramePart     steps the game by the caller's seconds with that input, then draws the frame,
//                 reads back what the mouse does on the interface, and shows it
//   WindowLoop    pump, step, draw until the player quits; the steady clock's seconds since the
//                 last frame (clamped: a stall is not a leap in game time) are the step
//
// Order within a frame: events, then the step, then the drawing. What the interface reports
// (pointer over a control, a panel covering the game) is read by the next frame's events and step.
#include <SDL.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/cli.hpp"
#include "app/window/desktop_settings.hpp"
#include "app/window/input_map.hpp"
#include "app/window/random_events.hpp"
#include "app/window/settings_screen.hpp"
#include "platform/render/ui_draw.hpp"

namespace canopy {
class GameHost;
}

namespace canopy::window {

class AudioMixer;
class Window;

// The F1 settings: UI scale, volume, vsync, fullscreen and key bindings (a screen in the game's own
// look, see settings_screen.hpp), read from the player's
// desktop.json at start and written back when the panel closes and when the game ends.
class SettingsPart {
  public:
    // `ds` is what was loaded from `path`; it is put into effect on the window, mixer and input.
    // An empty `path`: the settings are this run's only and nothing is written.
    SettingsPart(std::string path, DesktopSettings ds, Window& win, AudioMixer& audio, InputMapper& input);
    ~SettingsPart();  // the panel leaves the window
    SettingsPart(const SettingsPart&) = delete;
    SettingsPart& operator=(const SettingsPart&) = delete;

    const DesktopSettings& settings() const { return ds_; }
    bool isOpen() const { return open_; }
    // F1: opens or closes the panel; the keys held go up, and closing saves.
    void toggle();
    // Whether a control waits for its new key (the next key or mouse button goes to bindTo).
    bool rebinding() const { return !rebinding_.empty(); }
    // Binds the waiting control to `key` alone (Escape keeps the old binding) and says so.
    void bindTo(const std::string& key, double hostTime);
    // Ctrl + / Ctrl -: the interface scale up or down a tenth (50% to 200%), said on the status line.
    void nudgeUiScale(float delta, double hostTime);
    // The settings screen (the window's overlay); nothing while closed.
    void drawPanel();
    // Keys and pad on the open screen: the arrows move the focus (left and right step a slider),
    // Enter or Space changes the focused setting, Escape or Backspace closes. False for other keys.
    bool key(SDL_Keycode k, bool shift);
    void navigate(FocusMove m) { screen_.navigate(m); }
    void activate() { screen_.activate(); }
    // Writes desktop.json with the window's present size and fullscreen state (nothing without a path).
    void save();

  private:
    std::string path_;
    DesktopSettings ds_;
    Window& win_;
    AudioMixer& audio_;
    InputMapper& input_;
    bool open_ = false;
    std::string rebinding_;  // the control waiting for its new key
    SettingsScreen screen_;
};

// SDL's events, one frame's worth at a time.
class EventPump {
  public:
    EventPump(Window& win, GameHost& host, AudioMixer& audio, InputMapper& input, SettingsPart& settings);
    ~EventPump();
    EventPump(const EventPump&) = delete;
    EventPump& operator=(const EventPump&) = delete;

    // Handles every waiting event; in the background it waits up to 0.2 s for one first. False
    // once the player closed the window.
    bool pump();
    // The window lost focus or was minimised: no frames, no sound, every control let go.
    bool suspended() const { return suspended_; }
    // True once after the window came back from the background (the time away is not game time).
    bool takeResumed() { return std::exchange(resumed_, false); }
    // From the last frame's drawing: the pointer is over the interface (a click there is not a
    // game control).
    void setPointerOverUi(bool on) { pointerOverUi_ = on; }
    // From the last frame's drawing: a menu is up, so the arrows, Enter and Escape (the pad's
    // stick or pad, A and B) move and press the interface's focus instead of playing.
    void setMenuFocus(bool on) { menuFocus_ = on; }
    // The key cap or pad button drawn on an on-screen control: the first key bound to it, or its
    // pad button once the pad was the last thing used; none once a touch screen was used.
    render::ControlGlyph glyphFor(const std::string& control) const;

  private:
    void handle(const SDL_Event& ev);
    void keyDown(const SDL_KeyboardEvent& key);
    void padAxis(const SDL_ControllerAxisEvent& axis);
    void padButton(SDL_GameControllerButton b, bool down);
    // A menu's focus keys; false for a key that is not one of them.
    bool menuKey(SDL_Keycode k, const std::string& name, bool shift);
    void setSuspended(bool on);

    Window& win_;
    GameHost& host_;
    AudioMixer& audio_;
    InputMapper& input_;
    SettingsPart& settings_;
    std::vector<SDL_GameController*> pads_;
    bool running_ = true, suspended_ = false, resumed_ = false, pointerOverUi_ = false;
    bool menuFocus_ = false, padLast_ = false, touchUsed_ = false;
    int stickX_ = 0, stickY_ = 0;  // the left stick's side in menus (-1, 0, 1), moving focus once a push
};

// One frame of the game: the step and the drawing.
class FramePart {
  public:
    FramePart(Window& win, GameHost& host, AudioMixer& audio, InputMapper& input,
              const SettingsPart& settings);

    // Runs `dt` seconds of the caller's clock with the player's input (none while a panel covers
    // the game or the settings are open). An ad the player closed is dealt with first.
    void step(double dt);
    // Plays the frame's sounds, draws the frame and shows it; the mouse's hold on the on-screen
    // controls (a held button, the dragged stick) becomes input for the next step. Returns what
    // the interface reported.
    render::UiFrameResult draw();
    // Saves the next frame drawn at or after `hostTime` to `file` (QA: CANOPY_WINDOW_SHOT).
    void screenshotAt(std::string file, double hostTime) {
        shotFile_ = std::move(file);
        shotAt_ = hostTime;
    }

  private:
    void closeSkippedAd();
    void holdPointerControls(const render::UiFrameResult& ui);

    Window& win_;
    GameHost& host_;
    AudioMixer& audio_;
    InputMapper& input_;
    const SettingsPart& settings_;
    bool blocked_ = false;  // the last frame's interface covered the game
    std::string shotFile_;
    double shotAt_ = -1;
};

// The player's game in the window, until the player quits (or the game does). With
// --random-input the player is RandomEvents, for --duration seconds of the host's clock.
class WindowLoop {
  public:
    // The first scene is loaded already; `ds` was read from `settingsPath` ("": not persisted).
    WindowLoop(const CliOptions& o, Window& win, GameHost& host, AudioMixer& audio, std::string settingsPath,
               DesktopSettings ds);
    // Returns the exit status: 0, or 1 when the content broke or the awaited first frame never came.
    int run();

  private:
    double nextStep();  // seconds of the steady clock since the last call, clamped

    const CliOptions& o_;
    Window& win_;
    GameHost& host_;
    InputMapper input_;
    SettingsPart settings_;
    EventPump events_;
    FramePart frame_;
    std::optional<RandomEvents> random_;
    // CANOPY_WINDOW_KEYS="SECONDS:KEY ..." (QA): each key (an SDL key name, "Return", "Down") goes
    // down and up through SDL's queue once the host's clock passes its time, as a player's would;
    // the key "quit" ends the run there. Returns false once it has.
    bool pushScriptedKeys();
    std::vector<std::pair<double, std::string>> keyScript_;
    std::size_t keyNext_ = 0;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace canopy::window
