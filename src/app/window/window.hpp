#pragma once
// The desktop window: an SDL2 window with an OpenGL 3.3 core context, Dear ImGui, the renderer,
// the interface painter and the ads screens, and everything that lives as long as they do. It
// draws frames of a host's game and shows them; it never steps the game (the loop does).
#include <SDL.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/window/ad_screens.hpp"
#include "app/window/combat_view.hpp"
#include "platform/render/gl.hpp"
#include "platform/render/renderer.hpp"
#include "platform/render/scene_view.hpp"
#include "platform/render/ui_draw.hpp"
#include "platform/render/ui_draw_gl.hpp"

namespace canopy {
class GameHost;
}

namespace canopy::window {

// The UI font's files in the order tried: CANOPY_FONT, else DejaVu Sans (bold first) from the XDG
// data directories; when none exists ImGui's own small font stands in.
std::vector<std::string> fontCandidates();

// CANOPY_WINDOW_SHOT=FILE.png:SECONDS (QA): one frame saved once the host's clock reaches SECONDS.
struct ShotRequest {
    std::string file;
    double at = -1;  // negative: none
    static ShotRequest fromEnvironment();
};

// CANOPY_FRAME_PHASES (measuring): each frame waits for the GPU (glFinish) after the scene, after the
// interface is built and after it is drawn, and adds up how long each phase took; the means go to
// stderr when the window closes. The waits slow the frame and keep the interface from sharing the
// scene's pass on a software rasteriser, so the figures show shares, not the frame time.
struct FramePhases {
    bool on = false;
    long frames = 0;
    double sceneMs = 0, uiBuildMs = 0, uiDrawMs = 0;
    // Waits for the GPU and returns the milliseconds since the last call (0 the first time).
    double lap();
    std::string report() const;

  private:
    std::chrono::steady_clock::time_point last_{};
};

class Window {
  public:
    Window() = default;
    ~Window() { close(); }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Opens the window, its GL context, ImGui and the renderer; false with `err` on the first
    // thing that fails (what is already up is taken down by close()). `visible` false: hidden.
    bool open(int w, int h, bool fullscreen, bool vsync, bool visible, std::string& err);
    void close();

    SDL_Window* handle() const { return win_; }
    void drawableSize(int& w, int& h) const { SDL_GL_GetDrawableSize(win_, &w, &h); }
    bool fullscreen() const { return (SDL_GetWindowFlags(win_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; }
    void setFullscreen(bool on) { SDL_SetWindowFullscreen(win_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0); }

    // Draws one frame of the host's game: the scene, the UI and the ads screens. Returns what the
    // UI reported (pointer over UI, panels).
    render::UiFrameResult drawFrame(GameHost& host, bool interactive);
    // Saves the frame last drawn (the back buffer) as a PNG.
    bool screenshot(const std::string& path, std::string& err);
    // Shows the frame. An offscreen surface's swap waits for nothing, and a loop that outruns the
    // rasteriser queues frame after frame (gigabytes within a minute on software GL): at most one
    // frame stays in flight.
    void present();
    // A line at the bottom of the window until `hostTime + seconds`.
    void setStatus(const std::string& s, double hostTime, double seconds = 4) {
        statusLine = s;
        statusUntil = hostTime + seconds;
    }
    // The game cannot run on broken content: the window shows what is wrong (the same lines as
    // stderr and the diagnostic log) until the player closes it (at once when `wait` is false).
    // Returns exit status 1.
    int showContentErrors(const std::vector<std::string>& errors, bool wait = true);

    render::Renderer renderer;
    render::UiPainter painter;
    render::MotionTracker motion;
    CombatView combat;
    AdScreens ads;
    std::function<void()> overlay;  // drawn over everything with ImGui (the settings panel)
    // The interface takes the pointer from SDL's mouse state even when no window has the mouse's
    // focus. The offscreen driver never gives a window that focus, so ImGui's backend never reads
    // the mouse there; a run that moves the mouse itself (random input) sets this.
    bool mouseFromState = false;
    std::string statusLine;
    double statusUntil = 0;
    FramePhases phases;
    render::RenderStats lastStats;  // of the last frame's 3D pass (none under a cover)

  private:
    SDL_Window* win_ = nullptr;
    SDL_GLContext ctx_ = nullptr;
    render::UiGl uiGl_;          // draws ImGui's lists
    GLsync inFlight_ = nullptr;  // the last presented frame's fence
    bool sdlUp_ = false, imguiUp_ = false, backendsUp_ = false;
};

}  // namespace canopy::window
