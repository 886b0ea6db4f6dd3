/*
 * Draws key, mouse and focus events from one seeded generator and puts them on SDL's queue. Each
 * push() measures the time since the last pass; while the focus is away it only counts down,
 * otherwise it ends or starts a click, then may change a key and drop the focus. What is pressed
 * stays in mouseDown_ and held_, so that a later pass can release it. afterFrame() acts on the
 * engine itself, once the frame is done.
 */
#include "app/window/random_events.hpp"

#include <algorithm>
#include <cmath>

#include "app/replay.hpp"
#include "app/window/check_layout.hpp"
#include "app/window/desktop_settings.hpp"

namespace canopy::window {

RandomEvents::RandomEvents(uint32_t seed, SDL_Window* win) : rng_(seed), win_(win) {
    // The default bindings: a random-input run plays with the defaults, never the player's own.
    for (const auto& [control, names] : DesktopSettings::defaultBindings()) {
        if (control == "fullscreen") continue;  // a window that changes size mid-run tells nothing more
        for (const std::string& n : names) {
            const SDL_Keycode k = SDL_GetKeyFromName(n.c_str());
            // A name that SDL does not know as a key is left out, so keys_ can end up empty;
            // push() checks for that before it picks one.
            if (k != SDLK_UNKNOWN) keys_.push_back(k);
        }
    }
}

void RandomEvents::key(SDL_Keycode k, bool down) {
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.windowID = SDL_GetWindowID(win_);
    ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.key.keysym.sym = k;
    ev.key.keysym.scancode = SDL_GetScancodeFromKey(k);
    SDL_PushEvent(&ev);
}

void RandomEvents::click(bool down, Engine& e, const render::UiRect& safe, float uiScale) {
    if (down) {
        int w = 0, h = 0;
        SDL_GetWindowSize(win_, &w, &h);
        render::UiRect area{0, 0, static_cast<float>(w), static_cast<float>(h)};
        const std::vector<render::UiNode> controls =
            inputControls(e, safe.width() > 0 ? safe : area, uiScale);
        // Four presses in five go to a control when there is one; otherwise `area` stays the whole
        // window.
        if (!controls.empty() && std::uniform_real_distribution<double>(0, 1)(rng_) < 0.8) {
            // The control clicked least so far (the first of them from a random start), so that
            // the player goes through every panel rather than round the same few.
            const std::size_t start =
                std::uniform_int_distribution<std::size_t>(0, controls.size() - 1)(rng_);
            std::size_t pick = start;
            for (std::size_t i = 0; i < controls.size(); ++i) {
                const std::size_t k = (start + i) % controls.size();
                // Strictly less, so a tie keeps the earlier one. With counts 1, 0, 0, 3 and a
                // start at 2, control 2 stays picked although control 1 has no clicks either.
                if (clicks_[controls[k].object->path()] < clicks_[controls[pick].object->path()]) pick = k;
            }
            clicks_[controls[pick].object->path()]++;
            area = controls[pick].rect;
        }
        auto within = [&](float a, float b, int limit) {
            // Whole points inside the rectangle and the window: 10.2 to 20.7 gives 11 to 19. A
            // rectangle too thin for that gives the single point `lo`.
            const int lo = std::clamp(static_cast<int>(std::ceil(a)), 0, std::max(limit - 1, 0));
            const int hi = std::clamp(static_cast<int>(std::floor(b)) - 1, lo, std::max(limit - 1, 0));
            return std::uniform_int_distribution<int>(lo, hi)(rng_);
        };
        x_ = within(area.x0, area.x1, w);
        y_ = within(area.y0, area.y1, h);
        // Where the mouse is: SDL's mouse state, which a warp moves (see Window::mouseFromState).
        SDL_WarpMouseInWindow(win_, x_, y_);
    }
    SDL_Event ev{};
    ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    ev.button.windowID = SDL_GetWindowID(win_);
    ev.button.button = SDL_BUTTON_LEFT;
    ev.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.button.clicks = 1;
    // A release repeats the place of its press, since x_ and y_ change only on a press.
    ev.button.x = x_;
    ev.button.y = y_;
    SDL_PushEvent(&ev);
    mouseDown_ = down;
}

bool RandomEvents::comes(double perSecond, double dt) {
    // The chance of at least one event in `dt` at a steady rate, so two short frames together give
    // the same chance as one long one. At 3 a second and 1/60 s it is 1 - exp(-0.05), about 0.049.
    return std::uniform_real_distribution<double>(0, 1)(rng_) < 1 - std::exp(-perSecond * dt);
}

void RandomEvents::push(Engine& e, const render::UiRect& safe, float uiScale, double hostTime) {
    const double dt = std::max(hostTime - lastTime_, 0.0);
    lastTime_ = hostTime;
    if (awayFor_ > 0) {
        // Set to 3, this gives two silent passes and a third that pushes the focus gain; random
        // input starts again on the pass after.
        if (--awayFor_ == 0) {
            SDL_Event ev{};
            ev.type = SDL_WINDOWEVENT;
            ev.window.windowID = SDL_GetWindowID(win_);
            ev.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
            SDL_PushEvent(&ev);
        }
        return;
    }
    if (mouseDown_)
        click(false, e, safe, uiScale);  // a click lasts one frame
    else if (comes(3, dt))
        click(true, e, safe, uiScale);
    if (!keys_.empty() && comes(6, dt)) {
        const SDL_Keycode k = keys_[std::uniform_int_distribution<std::size_t>(0, keys_.size() - 1)(rng_)];
        auto it = std::find(held_.begin(), held_.end(), k);
        if (it != held_.end()) {
            key(k, false);
            // The key picked changes state: a held one is released, another is pressed while fewer
            // than three are down.
            held_.erase(it);
        } else if (held_.size() < 3) {
            key(k, true);
            held_.push_back(k);
        }
    }
    if (comes(0.2, dt)) {
        SDL_Event ev{};
        ev.type = SDL_WINDOWEVENT;
        ev.window.windowID = SDL_GetWindowID(win_);
        ev.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
        SDL_PushEvent(&ev);
        awayFor_ = 3;
    }
}

void RandomEvents::afterFrame(Engine& e) {
    if (!e.services.app.quitRequested) return;
    const int menu = e.buildIndexOf("MainMenu");
    if (menu < 0) return;  // no menu to come back to: the quit stands
    e.services.app.quitRequested = false;
    e.loadScene(menu);
    // No input event explains this load, so a running recording is told of it.
    if (auto* r = replay::Recorder::current()) r->load(menu);
}

}  // namespace canopy::window
