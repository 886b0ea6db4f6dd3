/*
 * Runs the interactive game: every pass queues synthetic input, pumps SDL's events, steps the host
 * by the wall time gone by and draws. The settings part, the event pump and the frame part share
 * one InputMapper and the window; events fill the mapper, and the frame part applies it to the
 * engine just before a step. What a drawn frame reports (pointer over the interface, menu focus, a
 * covering panel) goes back to the pump and the next step, so input is judged by the picture the
 * player last saw. A suspended window skips stepping and drawing until focus returns.
 */
#include "app/window/window_loop.hpp"

#include <imgui.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "app/game_host.hpp"
#include "app/replay.hpp"
#include "app/window/audio_mixer.hpp"
#include "app/window/window.hpp"
#include "platform/animal/mobile_joystick.hpp"
#include "platform/animal/touch_control.hpp"
#include "platform/sdk/sdk_services.hpp"
#include "platform/ui/ui.hpp"

namespace canopy::window {

namespace {

// Bindings are stored under these SDL names, so the same text serves for looking a key up, binding
// it and showing it.
std::string keyName(SDL_Keycode k) {
    const char* n = SDL_GetKeyName(k);
    return n ? n : "";
}

// Gives mouse buttons names in the same form as keys, so one can be bound like a key; button 4
// becomes "Mouse 4". FramePart releases "Mouse Left" by that exact text, so the two must stay
// alike.
std::string mouseName(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return "Mouse Left";
        case SDL_BUTTON_RIGHT:
            return "Mouse Right";
        case SDL_BUTTON_MIDDLE:
            return "Mouse Middle";
        default:
            return "Mouse " + std::to_string(button);
    }
}

// Presses the first active, interactable button among the named objects.
bool pressNamedButton(Engine& e, std::initializer_list<const char*> names) {
    // The order of the names is the priority: with {"ResumeBtn", "PauseBtn"} a resume button that
    // accepts the press wins and the pause button is not tried. A button whose press() returns
    // false is passed over.
    for (const char* n : names)
        for (Button* b : e.findObjectsOfType<Button>())
            if (b->gameObject().name == n && b->interactable && b->press()) return true;
    return false;
}

// The engine or window control a pad button holds; null for none.
const char* padControl(SDL_GameControllerButton b) {
    // Back and Start are absent because padButton deals with them before it gets here.
    switch (b) {
        case SDL_CONTROLLER_BUTTON_A:
            return "attack";
        case SDL_CONTROLLER_BUTTON_B:
            return "action";
        case SDL_CONTROLLER_BUTTON_X:
            return "pick";
        case SDL_CONTROLLER_BUTTON_Y:
            return "drop";
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            return "run";
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            return "drumming";
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return "up";
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return "down";
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return "left";
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return "right";
        default:
            return nullptr;
    }
}

// What a key does in a menu: the arrows (and the keys bound to moving, by their `control`) move the
// focus, Tab walks it, Enter or Space presses, Escape or Backspace backs out.
struct MenuKey {
    // Empty when the key moves nothing. It can be set together with press or back, so callers test
    // it first.
    std::optional<FocusMove> move;
    bool press = false, back = false;
};
MenuKey menuKeyOf(SDL_Keycode k, const std::string& control, bool shift) {
    MenuKey m;
    if (k == SDLK_UP || control == "up")
        m.move = FocusMove::Up;
    else if (k == SDLK_DOWN || control == "down")
        m.move = FocusMove::Down;
    else if (k == SDLK_LEFT || control == "left")
        m.move = FocusMove::Left;
    else if (k == SDLK_RIGHT || control == "right")
        m.move = FocusMove::Right;
    else if (k == SDLK_TAB)
        m.move = shift ? FocusMove::Previous : FocusMove::Next;
    // Worked out apart from the move: with Space bound to "up" both move and press are set, and
    // the callers' order makes it a move.
    m.press = k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_SPACE;
    m.back = k == SDLK_ESCAPE || k == SDLK_BACKSPACE;
    return m;
}

// The focus move a pad button makes in a menu: the pad's arrows, the shoulders through in order.
std::optional<FocusMove> padMove(SDL_GameControllerButton b) {
    // A and B give no move; the callers test them afterwards as press and back.
    switch (b) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return FocusMove::Up;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return FocusMove::Down;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return FocusMove::Left;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return FocusMove::Right;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            return FocusMove::Previous;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            return FocusMove::Next;
        default:
            return std::nullopt;
    }
}

}  // namespace

// ---- settings ----

SettingsPart::SettingsPart(std::string path, DesktopSettings ds, Window& win, AudioMixer& audio,
                           InputMapper& input)
    : path_(std::move(path)), ds_(std::move(ds)), win_(win), audio_(audio), input_(input) {
    open_ = std::getenv("CANOPY_SETTINGS_OPEN") != nullptr;  // QA: start with it open
    // Hands the loaded values to the parts that use them. Later changes have to do the same, since
    // the painter, the mixer and the mapper hold their own copies.
    win_.painter.uiScale = ds_.uiScale;
    audio_.master = ds_.masterVolume;
    input_.setBindings(ds_.bindings);
    win_.overlay = [this] { drawPanel(); };
}

// The overlay captures this object, and the window lives longer; left in place it would call into
// a destroyed panel.
SettingsPart::~SettingsPart() { win_.overlay = nullptr; }

// Held keys are let go in both directions, so a key held while the panel opens does not keep
// acting on the game. The file is written on closing, not on each change.
void SettingsPart::toggle() {
    open_ = !open_;
    input_.releaseAll();
    if (!open_) save();
}

// Ends a rebinding that a key row of the panel began by setting rebinding_. Escape changes
// nothing, but the waiting ends either way.
void SettingsPart::bindTo(const std::string& key, double hostTime) {
    if (key != "Escape") {
        // The key is first taken from whatever control has it, so it drives one control alone.
        // With "E" and "F" on action, giving "E" to attack leaves action with "F".
        for (auto& [c, keys] : ds_.bindings)
            keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
        // Replaces the control's whole list, so its former keys are dropped.
        ds_.bindings[rebinding_] = {key};
        input_.setBindings(ds_.bindings);
        win_.setStatus("\"" + rebinding_ + "\" is now " + key, hostTime, 2);
    }
    rebinding_.clear();
}

// Keeps the scale between 50% and 200%: a step of 0.1 from 1.95 stops at 2. The change reaches the
// file at the next save.
void SettingsPart::nudgeUiScale(float delta, double hostTime) {
    ds_.uiScale = std::clamp(ds_.uiScale + delta, 0.5f, 2.f);
    win_.painter.uiScale = ds_.uiScale;
    char buf[64];
    std::snprintf(buf, sizeof buf, "UI scale %.0f%%", ds_.uiScale * 100);
    win_.setStatus(buf, hostTime, 1.5);
}

namespace {

// How a control reads on the settings screen.
const char* controlLabel(const std::string& c) {
    static const std::pair<const char*, const char*> names[] = {
        {"up", "Forward"}, {"down", "Back"},     {"left", "Left"},     {"right", "Right"},
        {"run", "Run"},    {"attack", "Attack"}, {"action", "Action"}, {"pick", "Pick up"},
        {"drop", "Drop"},  {"drumming", "Drum"}, {"pause", "Pause"},   {"fullscreen", "Fullscreen"},
    };
    for (const auto& [k, v] : names)
        if (c == k) return v;
    // An unlisted control shows its own name. The pointer then leads into c, so it is valid only
    // while that string lives.
    return c.c_str();
}

// Rounds instead of cutting off, so a float a hair under 0.55 still reads 55%.
std::string percent(float v) { return std::to_string(static_cast<int>(std::lround(v * 100))) + "%"; }

}  // namespace

// The window calls this through its overlay while it draws. The rows are built anew from the
// current values each time, so a change made elsewhere, such as by Ctrl and +, shows without
// further work.
void SettingsPart::drawPanel() {
    if (!open_) return;
    using Kind = SettingsItem::Kind;
    std::vector<SettingsItem> items;
    items.push_back({Kind::Slider, "Interface size", percent(ds_.uiScale), ds_.uiScale, 0.5f, 2.f, 0.1f,
                     false, [this](float v) {
                         ds_.uiScale = std::clamp(v, 0.5f, 2.f);
                         win_.painter.uiScale = ds_.uiScale;
                     }});
    items.push_back({Kind::Slider, "Volume", percent(ds_.masterVolume), ds_.masterVolume, 0, 1, 0.05f, false,
                     [this](float v) { audio_.master = ds_.masterVolume = std::clamp(v, 0.f, 1.f); }});
    // Toggles hand their new state over as a float, and more than 0.5 means on. The swap interval
    // changes at once, without reopening the window.
    items.push_back({Kind::Toggle, "Vertical sync", "", 0, 0, 1, 0, ds_.vsync, [this](float v) {
                         ds_.vsync = v > 0.5f;
                         SDL_GL_SetSwapInterval(ds_.vsync ? 1 : 0);
                     }});
    // Reads the window's live state, because the fullscreen key changes it without touching
    // ds_.fullscreen, which is brought up to date in save().
    items.push_back({Kind::Toggle, "Fullscreen (F11)", "", 0, 0, 1, 0, win_.fullscreen(),
                     [this](float v) { win_.setFullscreen(v > 0.5f); }});
    for (const std::string& c : DesktopSettings::controlNames()) {
        std::string keys;
        // Joins the keys with commas: "W" and "Up" become "W, Up". The lookup with [] adds an
        // empty list for a control that has none, which then shows as "(none)".
        for (const std::string& k : ds_.bindings[c]) keys += (keys.empty() ? "" : ", ") + k;
        const bool waiting = rebinding_ == c;
        // The callback copies c, since it runs after this turn of the loop. It only marks the
        // control as waiting; the next key or mouse button reaches bindTo through the event pump.
        items.push_back({Kind::Key, controlLabel(c),
                         waiting        ? "Press a key"
                         : keys.empty() ? "(none)"
                                        : keys,
                         0, 0, 1, 0, waiting, [this, c](float) { rebinding_ = c; }});
    }
    items.push_back({Kind::Button, "", "Reset keys", 0, 0, 1, 0, false, [this](float) {
                         ds_.bindings = DesktopSettings::defaultBindings();
                         input_.setBindings(ds_.bindings);
                     }});
    items.push_back({Kind::Button, "", "Close", 0, 0, 1, 0, false, [this](float) { toggle(); }});
    const std::string hint =
        rebinding_.empty()
            ? "Arrows or the stick move, Enter or A changes, Esc, B or F1 closes. Ctrl + and Ctrl - resize."
            : "Press the new key or mouse button for \"" + std::string(controlLabel(rebinding_)) +
                  "\" (Escape keeps the old one)";
    ImGuiIO& io = ImGui::GetIO();
    // The foreground list lies over ImGui's windows. The rows are moved in, so items is not to be
    // used after this call.
    screen_.draw(ImGui::GetForegroundDrawList(), win_.painter, io.DisplaySize.x, io.DisplaySize.y,
                 std::move(items), hint, static_cast<float>(ImGui::GetTime()));
}

// Passes no control name, so only the fixed keys work here; a letter bound to moving does not move
// the focus, unlike in EventPump::menuKey. Returns whether the key was used.
bool SettingsPart::key(SDL_Keycode k, bool shift) {
    const MenuKey mk = menuKeyOf(k, "", shift);
    if (mk.move)
        navigate(*mk.move);
    else if (mk.press)
        activate();
    else if (mk.back)
        toggle();
    return mk.move || mk.press || mk.back;
}

void SettingsPart::save() {
    if (path_.empty()) return;
    // The size is taken only from a normal window; in fullscreen the last windowed size stays
    // stored, ready for when the player leaves it.
    if (!win_.fullscreen()) SDL_GetWindowSize(win_.handle(), &ds_.width, &ds_.height);
    ds_.fullscreen = win_.fullscreen();
    std::string err;
    if (!ds_.save(path_, err)) std::fprintf(stderr, "canopy: desktop settings: %s\n", err.c_str());
}

// ---- events ----

EventPump::EventPump(Window& win, GameHost& host, AudioMixer& audio, InputMapper& input,
                     SettingsPart& settings)
    : win_(win), host_(host), audio_(audio), input_(input), settings_(settings) {
    // Opens the pads already connected at the start; those plugged in later come through
    // SDL_CONTROLLERDEVICEADDED.
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_IsGameController(i))
            if (auto* p = SDL_GameControllerOpen(i)) pads_.push_back(p);
    win_.painter.glyphFor = [this](const std::string& control) { return glyphFor(control); };
}

EventPump::~EventPump() {
    win_.painter.glyphFor = nullptr;
    // SDL counts the opens of a controller, so one close per entry balances them even if a pad was
    // opened twice.
    for (auto* p : pads_) SDL_GameControllerClose(p);
}

// Once a finger has touched the screen the controls carry no glyphs, and nothing here resets that.
// Otherwise the last device used picks between key caps and pad buttons.
render::ControlGlyph EventPump::glyphFor(const std::string& control) const {
    if (touchUsed_) return {};
    return controlGlyph(input_.bindings(), control, padLast_);
}

// Looks up what the key is bound to, so the player's own movement keys move the focus as well as
// the arrows. False lets the key go on to the game.
bool EventPump::menuKey(SDL_Keycode k, const std::string& name, bool shift) {
    const MenuKey mk = menuKeyOf(k, input_.controlForKey(name), shift);
    if (mk.move)
        win_.painter.navigate(*mk.move);
    else if (mk.press)
        win_.painter.pressFocused();
    else if (mk.back)
        win_.painter.back();
    return mk.move || mk.press || mk.back;
}

bool EventPump::pump() {
    SDL_Event ev;
    // While suspended it waits up to 200 ms for an event; the loop draws nothing then and would
    // otherwise spin. After the first event the rest are drained without waiting.
    bool got = suspended_ ? SDL_WaitEventTimeout(&ev, 200) : SDL_PollEvent(&ev);
    while (got) {
        ImGui_ImplSDL2_ProcessEvent(&ev);
        handle(ev);
        got = SDL_PollEvent(&ev);
    }
    return running_;
}

void EventPump::handle(const SDL_Event& ev) {
    switch (ev.type) {
        case SDL_QUIT:
            running_ = false;
            break;
        case SDL_WINDOWEVENT:
            // Losing focus and being minimised often come as a pair; setSuspended ignores the
            // second.
            if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST || ev.window.event == SDL_WINDOWEVENT_MINIMIZED)
                setSuspended(true);
            else if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
                     ev.window.event == SDL_WINDOWEVENT_RESTORED)
                setSuspended(false);
            break;
        case SDL_KEYDOWN:
            keyDown(ev.key);
            break;
        case SDL_KEYUP:
            // Releases skip the checks that presses go through, so a key pressed in the game and
            // let go over a panel does not stay held.
            input_.keyUp(keyName(ev.key.keysym.sym));
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (settings_.rebinding() && !ImGui::GetIO().WantCaptureMouse) {
                settings_.bindTo(mouseName(ev.button.button), host_.hostTime());
                break;
            }
            // pointerOverUi_ comes from the last frame drawn; a press it misjudges is taken back
            // in holdPointerControls.
            if (!pointerOverUi_ && !settings_.isOpen()) input_.keyDown(mouseName(ev.button.button));
            break;
        case SDL_MOUSEBUTTONUP:
            input_.keyUp(mouseName(ev.button.button));
            break;
        case SDL_CONTROLLERDEVICEADDED:
            // For this event SDL's which is a device index, the number SDL_GameControllerOpen
            // expects.
            if (auto* p = SDL_GameControllerOpen(ev.cdevice.which)) pads_.push_back(p);
            break;
        case SDL_CONTROLLERAXISMOTION:
            // About half of the full 32767, so a drifting stick does not switch the glyphs to pad
            // buttons.
            if (std::abs(ev.caxis.value) > 16000) padLast_ = true;
            padAxis(ev.caxis);
            break;
        case SDL_FINGERDOWN:
            touchUsed_ = true;
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            padLast_ = true;
            [[fallthrough]];
        case SDL_CONTROLLERBUTTONUP:
            padButton(static_cast<SDL_GameControllerButton>(ev.cbutton.button),
                      ev.type == SDL_CONTROLLERBUTTONDOWN);
            break;
        default:
            break;
    }
}

// Offers the key to one taker after another: a rebinding, the settings, fullscreen, an ad, pause,
// the interface size, the menu and at last the game. Whoever takes it returns, so moving a check
// changes what a key does under the screens above it.
void EventPump::keyDown(const SDL_KeyboardEvent& key) {
    const SDL_Keycode k = key.keysym.sym;
    const std::string name = keyName(k);
    if (settings_.rebinding()) {
        // Repeats are ignored but still swallowed: the Enter that started the rebinding, if held
        // down, would otherwise bind itself.
        if (!key.repeat) settings_.bindTo(name, host_.hostTime());
        return;
    }
    if (k == SDLK_F1) {
        if (!key.repeat) settings_.toggle();
        return;
    }
    if (settings_.isOpen()) {
        // Arrows may repeat, Escape may not: the Escape that cancelled a rebinding would close the
        // whole panel if it were held a moment longer.
        if (!key.repeat || k != SDLK_ESCAPE) settings_.key(k, (key.keysym.mod & KMOD_SHIFT) != 0);
        return;
    }
    padLast_ = false;
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
    // Stands before the ad check, so the window can change size during an ad. Ignoring repeats
    // keeps a held key from flipping it back and forth.
    if ((k == SDLK_RETURN && alt) || input_.controlForKey(name) == "fullscreen") {
        if (!key.repeat) win_.setFullscreen(!win_.fullscreen());
        return;
    }
    if (win_.ads.state().fullScreen) {
        // A full-screen ad covers the game: Escape is its close button, nothing reaches what lies under.
        if (!key.repeat && (k == SDLK_ESCAPE || k == SDLK_BACKSPACE)) win_.ads.skipRequested = true;
        return;
    }
    // Returns for repeats too, so the pause key does not reach the mapper as a held key.
    if (input_.controlForKey(name) == "pause") {
        // In a menu it backs out of the topmost panel first (Resume out of the pause panel).
        if (!key.repeat && !(menuFocus_ && win_.painter.back()))
            pressNamedButton(host_.engine(), {"ResumeBtn", "PauseBtn"});
        return;
    }
    if ((k == SDLK_EQUALS || k == SDLK_MINUS) && (key.keysym.mod & KMOD_CTRL)) {
        settings_.nudgeUiScale(k == SDLK_EQUALS ? 0.1f : -0.1f, host_.hostTime());
        return;
    }
    // Keys the menu has no use for fall through to the mapper, where FramePart::step decides
    // whether input is blocked.
    if (menuFocus_ && menuKey(k, name, (key.keysym.mod & KMOD_SHIFT) != 0)) return;
    input_.keyDown(name);
}

void EventPump::padAxis(const SDL_ControllerAxisEvent& axis) {
    float v = axis.value / 32767.f;
    // The dead zone: a raw 6000 is about 0.18 and counts as a stick at rest.
    if (std::fabs(v) < 0.2f) v = 0;
    const bool settings = settings_.isOpen();
    if ((menuFocus_ || settings) &&
        (axis.axis == SDL_CONTROLLER_AXIS_LEFTX || axis.axis == SDL_CONTROLLER_AXIS_LEFTY)) {
        // A push past half way moves the focus once; the stick has to come back before the next.
        int& side = axis.axis == SDL_CONTROLLER_AXIS_LEFTX ? stickX_ : stickY_;
        // The gap between 0.3 and 0.5 keeps the last side, so a trembling stick does not move
        // twice: 0.6 moves, 0.4 and 0.6 again do nothing, 0.1 resets. A swing from 0.6 to -0.6
        // moves again, as the side differs.
        const int now = v > 0.5f ? 1 : v < -0.5f ? -1 : std::fabs(v) < 0.3f ? 0 : side;
        if (now != side && now != 0) {
            const bool x = axis.axis == SDL_CONTROLLER_AXIS_LEFTX;
            const FocusMove m = x ? (now > 0 ? FocusMove::Right : FocusMove::Left)
                                  : (now > 0 ? FocusMove::Down : FocusMove::Up);  // SDL's y is down
            if (settings)
                settings_.navigate(m);
            else
                win_.painter.navigate(m);
        }
        side = now;
        // Clears the walking direction, so a stick that was pushed when the menu opened does not
        // go on moving the player.
        input_.padX = input_.padY = 0;
        return;
    }
    if (axis.axis == SDL_CONTROLLER_AXIS_LEFTX) input_.padX = v;
    // SDL's y grows downwards and the mapper's upwards, hence the sign.
    if (axis.axis == SDL_CONTROLLER_AXIS_LEFTY) input_.padY = -v;
    if (axis.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
        if (v > 0.5f)
            input_.padControls.insert("run");
        else
            input_.padControls.erase("run");
    }
}

// The same idea as keyDown: settings button, ad, open settings, Start, menu and then the game, the
// first that applies taking the button.
void EventPump::padButton(SDL_GameControllerButton b, bool down) {
    if (b == SDL_CONTROLLER_BUTTON_BACK) {  // the pad's settings button
        if (down) settings_.toggle();
        return;
    }
    if (win_.ads.state().fullScreen) {  // B is the ad's close button; nothing else reaches the game
        if (down && b == SDL_CONTROLLER_BUTTON_B) win_.ads.skipRequested = true;
        return;
    }
    if (settings_.isOpen()) {
        if (!down) return;
        if (const std::optional<FocusMove> m = padMove(b))
            settings_.navigate(*m);
        else if (b == SDL_CONTROLLER_BUTTON_A)
            settings_.activate();
        else if (b == SDL_CONTROLLER_BUTTON_B)
            settings_.toggle();
        return;
    }
    if (b == SDL_CONTROLLER_BUTTON_START) {
        if (down) pressNamedButton(host_.engine(), {"ResumeBtn", "PauseBtn"});
        return;
    }
    // Only presses go to the menu. A release falls through to the erase below, so a control held
    // since before the menu opened is still let go.
    if (menuFocus_ && down) {
        if (const std::optional<FocusMove> m = padMove(b)) return win_.painter.navigate(*m);
        if (b == SDL_CONTROLLER_BUTTON_A) return static_cast<void>(win_.painter.pressFocused());
        if (b == SDL_CONTROLLER_BUTTON_B) return static_cast<void>(win_.painter.back());
    }
    const char* control = padControl(b);
    if (!control) return;
    if (down)
        input_.padControls.insert(control);
    else
        input_.padControls.erase(control);
}

// Leaving and returning both clear the held input, so nothing pressed before the switch is still
// held after it.
void EventPump::setSuspended(bool on) {
    if (on == suspended_) return;
    suspended_ = on;
    if (auto* r = replay::Recorder::current()) r->focus(!on);
    audio_.setPaused(on);
    input_.releaseAll();
    input_.padControls.clear();
    // Applied right here with input blocked, because no step runs while suspended and the engine
    // would keep its held controls until the return.
    input_.apply(host_.engine().input, true);
    // The loop fetches this through takeResumed() and restarts its clock, so the time away does
    // not turn into one long step.
    if (!on) resumed_ = true;
}

// ---- frames ----

FramePart::FramePart(Window& win, GameHost& host, AudioMixer& audio, InputMapper& input,
                     const SettingsPart& settings)
    : win_(win), host_(host), audio_(audio), input_(input), settings_(settings) {}

// The event handlers only set skipRequested; the ad is closed here, at the start of the next step.
// The request is cleared on both paths, so one press closes one ad.
void FramePart::closeSkippedAd() {
    if (!win_.ads.skipRequested) return;
    if (win_.ads.closable() || win_.ads.remaining(host_.hostTime()) <= 0.05) {
        // The player closed the ad (a rewarded one at its end): its remaining on-screen time passes
        // without game frames.
        double left = win_.ads.remaining(host_.hostTime());
        // Stops 1 ms short of the ad's end and leaves the rest to the normal step that follows:
        // with 3 s left it steps 2.999 s. The 0.002 limit keeps the step above 1 ms.
        if (left > 0.002) host_.step(left - 0.001);
    } else if (SdkServices* sdk = SdkServices::current()) {
        sdk->ads.closeShowingNow();  // a rewarded ad closed before its end pays nothing
        if (auto* r = replay::Recorder::current()) r->adClosed();
    }
    win_.ads.skipRequested = false;
}

void FramePart::step(double dt) {
    closeSkippedAd();
    // Applied before the host steps, so the step sees this pass's events. blocked_ comes from the
    // last frame drawn, when a panel covered the game.
    input_.apply(host_.engine().input, blocked_ || settings_.isOpen());
    host_.step(dt);
}

render::UiFrameResult FramePart::draw() {
    audio_.update(host_.engine());
    render::UiFrameResult ui = win_.drawFrame(host_, !settings_.isOpen());
    blocked_ = ui.panelCovers;
    holdPointerControls(ui);
    // Taken between drawing and presenting, while the back buffer still holds the frame. Setting
    // shotAt_ to -1 makes it a single picture, even after a failure.
    if (shotAt_ >= 0 && host_.hostTime() >= shotAt_) {
        std::string err;
        if (!win_.screenshot(shotFile_, err)) std::fprintf(stderr, "canopy: %s\n", err.c_str());
        shotAt_ = -1;
    }
    win_.present();
    return ui;
}

// The mouse on the on-screen controls: hold buttons are held, the stick follows the pointer.
void FramePart::holdPointerControls(const render::UiFrameResult& ui) {
    // Built anew from each frame's report, so a control is let go as soon as the interface stops
    // reporting it as held.
    input_.pointerControls.clear();
    input_.pointerStick = false;
    if (ui.held) {
        if (auto* tc = ui.held->getComponent<TouchControl>()) input_.pointerControls.insert(tc->control);
        // A rectangle without width would give a radius of zero to divide by.
        if (ui.held->getComponent<MobileJoystick>() && ui.heldRect.width() > 0) {
            ImVec2 m = ImGui::GetIO().MousePos;
            float r = ui.heldRect.width() / 2;
            // Measures from the centre in units of half the width, with up as positive. A stick at
            // x0 = 100 and 200 wide has its centre at 200, so a pointer at 250 gives 0.5.
            float dx = (m.x - (ui.heldRect.x0 + r)) / r,
                  dy = -(m.y - (ui.heldRect.y0 + ui.heldRect.height() / 2)) / r;
            float len = std::sqrt(dx * dx + dy * dy);
            // Outside the circle only the direction counts: (3, 4) has length 5 and becomes (0.6,
            // 0.8).
            if (len > 1) dx /= len, dy /= len;
            input_.pointerStick = true;
            input_.pointerX = dx;
            input_.pointerY = dy;
        }
    }
    // The press was judged by the frame before; if this one finds the pointer over the interface,
    // the mouse button is let go so that the click does not also act in the game.
    if (ui.pointerOverUi) input_.keyUp("Mouse Left");
}

// ---- the loop ----

WindowLoop::WindowLoop(const CliOptions& o, Window& win, GameHost& host, AudioMixer& audio,
                       std::string settingsPath, DesktopSettings ds)
    : o_(o),
      win_(win),
      host_(host),
      settings_(std::move(settingsPath), std::move(ds), win, audio, input_),
      events_(win, host, audio, input_, settings_),
      frame_(win, host, audio, input_, settings_),
      last_(std::chrono::steady_clock::now()) {
    if (ShotRequest shot = ShotRequest::fromEnvironment(); shot.at >= 0)
        frame_.screenshotAt(shot.file, shot.at);
    if (o.randomInput) {
        random_.emplace(o.seed, win.handle());
        win.mouseFromState = true;
    }
    // Words of the form SECONDS:KEY parted by spaces, such as "2.5:Return 4:quit". A word without
    // a colon is skipped, and a key name that contains a space cannot be written.
    if (const char* keys = std::getenv("CANOPY_WINDOW_KEYS")) {
        std::istringstream in(keys);
        for (std::string word; in >> word;)
            if (auto colon = word.find(':'); colon != std::string::npos)
                keyScript_.emplace_back(std::atof(word.substr(0, colon).c_str()), word.substr(colon + 1));
    }
}

bool WindowLoop::pushScriptedKeys() {
    // Entries go out in the order written, and one that is not due holds back those after it, so
    // the times should rise. Several due ones go out in the same pass.
    while (keyNext_ < keyScript_.size() && host_.hostTime() >= keyScript_[keyNext_].first) {
        const std::string& name = keyScript_[keyNext_++].second;
        if (name == "quit") return false;
        // Zeroed, so repeat is 0 and the handlers take it as a fresh press. The press and its
        // release enter SDL's queue together and run through pump() like real keys.
        SDL_Event ev{};
        ev.key.keysym.sym = SDL_GetKeyFromName(name.c_str());
        ev.key.keysym.scancode = SDL_GetScancodeFromKey(ev.key.keysym.sym);
        ev.key.windowID = SDL_GetWindowID(win_.handle());
        for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
            ev.type = type;
            ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            SDL_PushEvent(&ev);
        }
    }
    return true;
}

double WindowLoop::nextStep() {
    auto now = std::chrono::steady_clock::now();
    double dt = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    // A pass of 0.25 s steps the game 0.1 s, and the rest is dropped instead of made up later. The
    // lower bound keeps a very fast pass from stepping by next to nothing.
    return std::clamp(dt, 1.0 / 1000, 0.1);  // a stall is not a leap in game time
}

int WindowLoop::run() {
    Engine& e = host_.engine();
    int status = 0;
    for (bool running = true; running;) {
        // Random and scripted input is queued before the pump, so it is handled in the same pass.
        if (random_) random_->push(e, win_.painter.safeArea, win_.painter.uiScale, host_.hostTime());
        if (!pushScriptedKeys()) break;
        if (!events_.pump()) break;
        // The wait inside pump() keeps this from being a busy loop.
        if (events_.suspended()) continue;  // in the background: no frames, no sound
        if (events_.takeResumed())
            last_ = std::chrono::steady_clock::now();  // the time away is not game time

        // Read before the step, so the frame is judged by the scene that was active when the pass
        // began, even if the step loads another.
        const std::string frameScene =
            o_.exitAfterFirstFrame && e.activeScene() ? e.activeScene()->name : std::string();
        const bool awaitedFrame = isAwaitedFirstFrame(o_, frameScene);
        frame_.step(nextStep());
        // Content can also fail in the middle of a run; the loop then ends without drawing that
        // state.
        if (host_.contentFailed()) {
            status = win_.showContentErrors(host_.contentErrors(), !o_.exitAfterFirstFrame);
            break;
        }
        const render::UiFrameResult ui = frame_.draw();
        // Kept for the next pump(), which decides by them whether clicks and keys belong to the
        // interface or to the game.
        events_.setPointerOverUi(ui.pointerOverUi);
        events_.setMenuFocus(ui.menuFocus);
        if (random_) random_->afterFrame(e);
        if (e.services.app.quitRequested) running = false;
        // The duration limits random runs alone, and it counts the host's clock, not the wall's.
        if (random_ && host_.hostTime() >= o_.duration) running = false;
        if (awaitedFrame) {
            // An offscreen surface's swap may not wait for the picture: finish it before the clock.
            gl::Finish();
            reportStartup(frameScene, "window");
            running = false;
        } else if (o_.exitAfterFirstFrame && host_.hostTime() > 120) {
            std::fprintf(stderr,
                         "canopy: --exit-after-first-frame: the scene \"%s\" did not come within 120 s\n",
                         o_.firstFrameScene.c_str());
            running = false;
            status = 1;
        }
    }
    // Reached from each way out of the loop, breaks included, so a resized window is remembered
    // even if the settings panel was not opened.
    settings_.save();
    return status;
}

}  // namespace canopy::window
