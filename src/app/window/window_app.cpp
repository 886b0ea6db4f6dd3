#include "app/window/window_app.hpp"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/game_host.hpp"
#include "app/log_file.hpp"
#include "app/replay.hpp"
#include "app/script/script_parser.hpp"
#include "app/script/script_runner.hpp"
#include "app/window/ad_screens.hpp"
#include "app/window/audio_mixer.hpp"
#include "app/window/bench_report.hpp"
#include "app/window/combat_view.hpp"
#include "app/window/input_map.hpp"
#include "platform/animal/mobile_joystick.hpp"
#include "platform/animal/touch_control.hpp"
#include "platform/core/xdg.hpp"
#include "platform/diag.hpp"
#include "platform/render/gl.hpp"
#include "platform/render/png.hpp"
#include "platform/render/renderer.hpp"
#include "platform/render/scene_view.hpp"
#include "platform/render/ui_draw.hpp"
#include "platform/render/yardstick.hpp"
#include "platform/sdk/sdk_services.hpp"
#include "platform/ui/ui.hpp"

namespace canopy::window {

namespace fs = std::filesystem;

bool parseSize(const std::string& text, int& w, int& h) {
    auto x = text.find_first_of("xX");
    if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return false;
    auto digits = [](const std::string& s) {
        return !s.empty() && s.size() < 6 &&
               std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    std::string a = text.substr(0, x), b = text.substr(x + 1);
    if (!digits(a) || !digits(b)) return false;
    int ww = std::stoi(a), hh = std::stoi(b);
    if (ww < 320 || hh < 240 || ww > 16384 || hh > 16384) return false;
    w = ww, h = hh;
    return true;
}

bool displayAvailable(std::string* why) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (why) *why = SDL_GetError();
        return false;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

namespace {

std::vector<std::string> fontCandidates();

// The game's icon (the same picture as the installed dist/ icon: a leaf on jungle green), drawn
// at `size` pixels for the window manager.
void setWindowIcon(SDL_Window* win) {
    constexpr int size = 64;
    std::vector<uint32_t> px(size * size);
    const float k = 256.f / size;  // the picture is drawn on a 256-unit square
    auto segment = [](float x, float y, float x0, float y0, float x1, float y1) {
        const float dx = x1 - x0, dy = y1 - y0;
        const float t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.f, 1.f);
        return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy));
    };
    for (int j = 0; j < size; ++j)
        for (int i = 0; i < size; ++i) {
            const float x = (i + 0.5f) * k, y = (j + 0.5f) * k;
            uint32_t c = 0;
            const float qx = std::max(std::fabs(x - 128) - 76, 0.f),
                        qy = std::max(std::fabs(y - 128) - 76, 0.f);
            if (std::hypot(qx, qy) <= 44) c = 0xff2b4d1e;  // ABGR: #1e4d2b
            const float a = 40 * 3.14159265f / 180, ux = (x - 128) * std::cos(a) - (y - 128) * std::sin(a),
                        uy = (x - 128) * std::sin(a) + (y - 128) * std::cos(a);
            if ((ux / 92) * (ux / 92) + (uy / 44) * (uy / 44) <= 1) c = 0xff43c17a;  // #7ac143
            if (segment(x, y, 58, 187, 198, 69) <= 4.5f) c = 0xff1f6b2f;             // #2f6b1f
            if (segment(x, y, 58, 187, 36, 206) <= 4.5f) c = 0xff43c17a;
            px[static_cast<std::size_t>(j * size + i)] = c;
        }
    SDL_Surface* icon =
        SDL_CreateRGBSurfaceWithFormatFrom(px.data(), size, size, 32, size * 4, SDL_PIXELFORMAT_ABGR8888);
    if (!icon) return;
    SDL_SetWindowIcon(win, icon);
    SDL_FreeSurface(icon);
}

// Everything that lives as long as the window.
class Window {
  public:
    ~Window() { close(); }

    bool open(int w, int h, bool fullscreen, bool vsync, bool visible, std::string& err) {
        SDL_SetHint(SDL_HINT_VIDEO_HIGHDPI_DISABLED, "0");
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
            // Game controllers are optional; try without them.
            if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
                return err = std::string("SDL: ") + SDL_GetError(), false;
        }
        sdlUp_ = true;
        // Without a display SDL may fall back to its invisible drivers; only an explicit request
        // (SDL_VIDEODRIVER=offscreen, screenshot runs) plays in a window nobody can see.
        const char* driver = SDL_GetCurrentVideoDriver();
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        if (driver && (std::string(driver) == "offscreen" || std::string(driver) == "dummy") &&
            !(asked && std::string(asked) == driver))
            return err = std::string("no display (only the ") + driver + " video driver is available)", false;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        if (!visible) flags |= SDL_WINDOW_HIDDEN;
        win_ = SDL_CreateWindow("Canopy", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
        if (!win_) return err = std::string("cannot open the window: ") + SDL_GetError(), false;
        SDL_SetWindowMinimumSize(win_, 320, 240);
        setWindowIcon(win_);
        ctx_ = SDL_GL_CreateContext(win_);
        if (!ctx_) return err = std::string("no OpenGL 3.3 core context: ") + SDL_GetError(), false;
        SDL_GL_MakeCurrent(win_, ctx_);
        if (vsync && SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
        if (!vsync) SDL_GL_SetSwapInterval(0);
        const char* missing = nullptr;
        if (!gl::load([](const char* n) { return SDL_GL_GetProcAddress(n); }, &missing))
            return err = std::string("OpenGL entry point missing: ") + (missing ? missing : "?"), false;

        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        imguiUp_ = true;
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        for (const std::string& path : fontCandidates()) {
            if (fs::exists(path)) {
                painter.font = io.Fonts->AddFontFromFileTTF(path.c_str(), 48.f);
                if (painter.font) break;
            }
        }
        if (!painter.font) painter.font = io.Fonts->AddFontDefault();
        ImGui_ImplSDL2_InitForOpenGL(win_, ctx_);
        ImGui_ImplOpenGL3_Init("#version 330 core");
        backendsUp_ = true;
        if (!renderer.init(err, defaultCacheDir())) return false;
        return true;
    }

    void close() {
        if (backendsUp_) {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplSDL2_Shutdown();
            backendsUp_ = false;
        }
        if (imguiUp_) {
            ImGui::DestroyContext();
            imguiUp_ = false;
        }
        if (inFlight_) gl::DeleteSync(inFlight_), inFlight_ = nullptr;
        renderer.~Renderer();
        new (&renderer) render::Renderer();
        if (ctx_) SDL_GL_DeleteContext(ctx_), ctx_ = nullptr;
        if (win_) SDL_DestroyWindow(win_), win_ = nullptr;
        if (sdlUp_) SDL_Quit(), sdlUp_ = false;
    }

    void drawableSize(int& w, int& h) const { SDL_GL_GetDrawableSize(win_, &w, &h); }

    // Draws one frame of the host's game: the scene, the UI and the ads screens. Returns what the
    // UI reported (pointer over UI, panels).
    render::UiFrameResult drawFrame(GameHost& host, bool interactive) {
        int w = 0, h = 0;
        drawableSize(w, h);
        Engine& e = host.engine();
        render::SceneView view = render::buildSceneView(e, motion);
        combat.apply(e, view, host.hostTime());
        // Under an opaque full-screen backdrop (the splash) the scene cannot show: it is not drawn,
        // which also spares start-up the first use of its shaders. The UI lays out in window points.
        int uw = 0, uh = 0;
        SDL_GetWindowSize(win_, &uw, &uh);
        if (uw <= 0 || uh <= 0) uw = w, uh = h;
        ads.update(host.hostTime());
        painter.safeArea = AdScreens::safeArea(ads.state(), static_cast<float>(uw), static_cast<float>(uh));
        if (painter.coversScreen(e, static_cast<float>(uw), static_cast<float>(uh))) {
            gl::Viewport(0, 0, w, h);
            gl::ClearColor(0, 0, 0, 1);
            gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        } else {
            renderer.draw(view, w, h, static_cast<float>(host.hostTime()));
        }

        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        ImDrawList* dl = ImGui::GetBackgroundDrawList();  // under the settings panel
        // The backend lays out in window points; the draw list is in those points too.
        ImGuiIO& io = ImGui::GetIO();
        float pw = io.DisplaySize.x, ph = io.DisplaySize.y;
        if (pw <= 0 || ph <= 0) pw = static_cast<float>(w), ph = static_cast<float>(h);
        const bool adUp = ads.state().fullScreen.has_value();
        const bool wasInteractive = painter.interactive;
        painter.interactive = wasInteractive && interactive && !adUp;
        render::UiFrameResult ui = painter.frame(e, dl, pw, ph);
        painter.interactive = wasInteractive;
        if (ads.draw(dl, painter, pw, ph, host.hostTime(), interactive)) ui.panelCovers = true;
        // While the store's writes fail the player is told so, over any other status.
        if (host.progressNotSaved()) setStatus(GameHost::kProgressNotSaved, host.hostTime(), 1);
        if (!statusLine.empty() && host.hostTime() < statusUntil) {
            render::UiRect r{pw * 0.25f, ph * 0.9f, pw * 0.75f, ph * 0.97f};
            dl->AddRectFilled({r.x0, r.y0}, {r.x1, r.y1}, IM_COL32(0, 0, 0, 150), r.height() * 0.3f);
            painter.drawText(dl, statusLine, r, r.height() * 0.45f, {1, 1, 1, 1}, false);
        }
        if (overlay) overlay();
        ImGui::Render();
        gl::Viewport(0, 0, w, h);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        return ui;
    }

    bool screenshot(const std::string& path, std::string& err) {
        int w = 0, h = 0;
        drawableSize(w, h);
        png::Image img;
        img.width = w;
        img.height = h;
        img.rgba.resize(static_cast<std::size_t>(w) * h * 4);
        gl::PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl::ReadBuffer(GL_BACK);
        gl::ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
        // GL rows run bottom to top; the picture's run top to bottom. The frame is opaque.
        const std::size_t stride = static_cast<std::size_t>(w) * 4;
        for (int y = 0; y < h / 2; ++y)
            std::swap_ranges(img.rgba.begin() + static_cast<long>(stride * y),
                             img.rgba.begin() + static_cast<long>(stride * (y + 1)),
                             img.rgba.begin() + static_cast<long>(stride * (h - 1 - y)));
        for (std::size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
        std::error_code ec;
        if (fs::path(path).has_parent_path()) fs::create_directories(fs::path(path).parent_path(), ec);
        return png::write(path, img, err);
    }

    // Shows the frame. An offscreen surface's swap waits for nothing, and a loop that outruns the
    // rasteriser queues frame after frame (gigabytes within a minute on software GL): at most one
    // frame stays in flight.
    void present() {
        SDL_GL_SwapWindow(win_);
        if (inFlight_) {
            gl::ClientWaitSync(inFlight_, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000);
            gl::DeleteSync(inFlight_);
        }
        inFlight_ = gl::FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    }
    void setStatus(const std::string& s, double hostTime, double seconds = 4) {
        statusLine = s;
        statusUntil = hostTime + seconds;
    }

    SDL_Window* win_ = nullptr;
    SDL_GLContext ctx_ = nullptr;
    render::Renderer renderer;
    render::UiPainter painter;
    render::MotionTracker motion;
    CombatView combat;
    AdScreens ads;
    std::function<void()> overlay;  // the desktop settings panel, when open
    std::string statusLine;
    double statusUntil = 0;

  private:
    GLsync inFlight_ = nullptr;  // the last presented frame's fence
    bool sdlUp_ = false, imguiUp_ = false, backendsUp_ = false;
};

// The UI font: CANOPY_FONT, else DejaVu Sans (bold first) from the XDG data directories; without
// one ImGui's own small font stands in.
std::vector<std::string> fontCandidates() {
    std::vector<std::string> out;
    if (const char* f = std::getenv("CANOPY_FONT"); f && *f) out.push_back(f);
    for (const fs::path& d : xdg::dataDirs())
        for (const char* name : {"DejaVuSans-Bold.ttf", "DejaVuSans.ttf"})
            out.push_back((d / "fonts" / "truetype" / "dejavu" / name).string());
    return out;
}

std::string keyName(SDL_Keycode k) {
    const char* n = SDL_GetKeyName(k);
    return n ? n : "";
}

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
    for (const char* n : names)
        for (Button* b : e.findObjectsOfType<Button>())
            if (b->gameObject().name == n && b->interactable && b->press()) return true;
    return false;
}

void padButton(InputMapper& m, SDL_GameControllerButton b, bool down, Engine& e) {
    const char* control = nullptr;
    switch (b) {
        case SDL_CONTROLLER_BUTTON_A:
            control = "attack";
            break;
        case SDL_CONTROLLER_BUTTON_B:
            control = "action";
            break;
        case SDL_CONTROLLER_BUTTON_X:
            control = "pick";
            break;
        case SDL_CONTROLLER_BUTTON_Y:
            control = "drop";
            break;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            control = "run";
            break;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            control = "drumming";
            break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            control = "up";
            break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            control = "down";
            break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            control = "left";
            break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            control = "right";
            break;
        case SDL_CONTROLLER_BUTTON_START:
            if (down) pressNamedButton(e, {"ResumeBtn", "PauseBtn"});
            return;
        default:
            return;
    }
    if (down)
        m.padControls.insert(control);
    else
        m.padControls.erase(control);
}

bool commandLineHas(const char* option) {
    std::ifstream f("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(f, arg, '\0'))
        if (arg == option) return true;
    return false;
}

// The game cannot run on broken content: the window shows what is wrong (the same lines as stderr
// and the diagnostic log) until the player closes it (at once when `wait` is false). Exit status 1.
int showContentErrors(Window& win, const std::vector<std::string>& errors, bool wait = true) {
    bool open = wait;
    while (open) {
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            ImGui_ImplSDL2_ProcessEvent(&ev);  // the window's own events (resize, focus)
            if (ev.type == SDL_QUIT || (ev.type == SDL_KEYDOWN && (ev.key.keysym.sym == SDLK_ESCAPE ||
                                                                   ev.key.keysym.sym == SDLK_RETURN)))
                open = false;
        }
        int w = 0, h = 0;
        win.drawableSize(w, h);
        gl::Viewport(0, 0, w, h);
        gl::ClearColor(0.08f, 0.05f, 0.05f, 1);
        gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        ImGuiIO& io = ImGui::GetIO();
        ImGui::SetNextWindowPos({io.DisplaySize.x * 0.05f, io.DisplaySize.y * 0.05f});
        ImGui::SetNextWindowSize({io.DisplaySize.x * 0.9f, io.DisplaySize.y * 0.9f});
        ImGui::Begin("content errors", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                         ImGuiWindowFlags_NoMove);
        const float scale = std::clamp(std::min(io.DisplaySize.x, io.DisplaySize.y) / 1800.f, 0.3f, 0.6f);
        ImGui::SetWindowFontScale(scale * 1.4f);
        ImGui::TextWrapped("The game cannot start: its content is broken");
        ImGui::SetWindowFontScale(scale);
        ImGui::Separator();
        for (const std::string& e : errors) ImGui::TextWrapped("%s", e.c_str());
        ImGui::Separator();
        ImGui::TextWrapped(
            "The same lines are in the diagnostic log. Close the window (or press Escape) to quit.");
        ImGui::End();
        ImGui::Render();
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        win.present();
        if (std::getenv("CANOPY_ERROR_SCREEN_SHOT")) {  // QA: save the screen once and close
            std::string serr;
            if (!win.screenshot(std::getenv("CANOPY_ERROR_SCREEN_SHOT"), serr))
                std::fprintf(stderr, "canopy: %s\n", serr.c_str());
            open = false;
        }
        SDL_Delay(16);
    }
    return 1;
}

}  // namespace

int runWindow(const CliOptions& o) {
    std::vector<std::string> warnings;
    const std::string settingsPath = DesktopSettings::defaultPath();
    DesktopSettings ds = DesktopSettings::load(settingsPath, warnings);
    for (auto& w : warnings) {
        std::fprintf(stderr, "canopy: %s\n", w.c_str());
        diag::line("desktop settings: " + w);
    }
    int w = ds.width, h = ds.height;
    if (!o.size.empty() && !parseSize(o.size, w, h)) {
        std::fprintf(stderr, "canopy: --size needs WxH (from 320x240), got %s\n", o.size.c_str());
        return 2;
    }
    // The options leave no trace of --windowed (it only clears the fullscreen flag), so look at the
    // command line itself: --windowed or --size overrides a remembered fullscreen window.
    bool fullscreen = o.fullscreen || (ds.fullscreen && o.size.empty() && !commandLineHas("--windowed"));

    Window win;
    std::string err;
    if (!win.open(w, h, fullscreen, ds.vsync, true, err)) {
        win.close();
        diag::line("window: cannot open: " + err);
        std::fprintf(stderr,
                     "canopy: cannot open the window: %s\n"
                     "To run without a window: canopy --headless --autoplay (the bot plays a fresh game),\n"
                     "canopy --headless --script FILE (a scenario script) or canopy --check-content.\n",
                     err.c_str());
        return 1;
    }
    {
        auto glText = [](GLenum name) {
            const auto* t = reinterpret_cast<const char*>(gl::GetString(name));
            return std::string(t ? t : "?");
        };
        int dw = 0, dh = 0;
        win.drawableSize(dw, dh);
        const char* driver = SDL_GetCurrentVideoDriver();
        diag::line("window: video driver " + std::string(driver ? driver : "?") + ", " + std::to_string(dw) +
                   "x" + std::to_string(dh) + (fullscreen ? " fullscreen" : " windowed") + ", OpenGL " +
                   glText(GL_VERSION) + " on " + glText(GL_RENDERER) + " (" + glText(GL_VENDOR) + ")");
    }
    win.painter.uiScale = ds.uiScale;
    win.painter.isHoldControl = [](GameObject& o) {
        return o.getComponent<TouchControl>() != nullptr || o.getComponent<MobileJoystick>() != nullptr;
    };

    GameHost host(hostOptionsFor(o, HostUse::Play, true));
    Engine& e = host.engine();
    if (host.contentFailed()) return showContentErrors(win, host.contentErrors(), !o.exitAfterFirstFrame);
    if (!o.firstFrameScene.empty() && e.buildIndexOf(o.firstFrameScene) < 0) {
        std::fprintf(stderr, "canopy: --exit-after-first-frame: no scene named \"%s\" in the build list\n",
                     o.firstFrameScene.c_str());
        return 2;
    }
    if (SdkServices* s = SdkServices::current()) {
        std::string aerr;
        if (!s->applyAdsOptions(o.adsOptions, aerr)) {
            std::fprintf(stderr, "canopy: %s\n", aerr.c_str());
            return 2;
        }
        s->ads.setOnScreenDuration(5);  // a watchable ad in the window
    }
    AudioMixer audio;
    audio.master = ds.masterVolume;
    std::string why;
    if (!audio.open(why)) {
        std::fprintf(stderr, "canopy: %s; playing without sound\n", why.c_str());
        diag::line("audio: " + why + "; playing without sound");
    } else {
        const char* driver = SDL_GetCurrentAudioDriver();
        diag::line("audio: driver " + std::string(driver ? driver : "?") + ", 44100 Hz stereo");
    }
    InputMapper input(ds.bindings);

    // F1: the desktop settings panel (UI scale, volume, vsync, fullscreen, key bindings).
    bool settingsOpen = std::getenv("CANOPY_SETTINGS_OPEN") != nullptr;  // QA: start with it open
    std::string rebinding;  // the control waiting for its new key
    win.overlay = [&] {
        if (!settingsOpen) return;
        ImGuiIO& io = ImGui::GetIO();
        ImGui::SetNextWindowPos({io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f}, ImGuiCond_Always,
                                {0.5f, 0.5f});
        ImGui::SetNextWindowSize(
            {std::min(760.f, io.DisplaySize.x * 0.9f), std::min(640.f, io.DisplaySize.y * 0.9f)});
        ImGui::Begin("Desktop settings (F1 closes)", nullptr,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize);
        ImGui::SetWindowFontScale(0.42f);
        if (ImGui::SliderFloat("UI scale", &ds.uiScale, 0.5f, 2.f, "%.2f")) win.painter.uiScale = ds.uiScale;
        if (ImGui::SliderFloat("Volume", &ds.masterVolume, 0.f, 1.f, "%.2f")) audio.master = ds.masterVolume;
        if (ImGui::Checkbox("Vertical sync", &ds.vsync)) SDL_GL_SetSwapInterval(ds.vsync ? 1 : 0);
        bool fs = (SDL_GetWindowFlags(win.win_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        if (ImGui::Checkbox("Fullscreen (F11, Alt+Enter)", &fs))
            SDL_SetWindowFullscreen(win.win_, fs ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        ImGui::Separator();
        ImGui::TextUnformatted(
            rebinding.empty()
                ? "Key bindings: click a control, then press a key or a mouse button."
                : ("Press the new key for \"" + rebinding + "\" (Escape keeps the old one)").c_str());
        if (ImGui::BeginTable("bindings", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) {
            for (const std::string& c : DesktopSettings::controlNames()) {
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                ImGui::TextUnformatted(c.c_str());
                ImGui::TableSetColumnIndex(1);
                std::string keys;
                for (const std::string& k : ds.bindings[c]) keys += (keys.empty() ? "" : ", ") + k;
                if (rebinding == c) keys = "...";
                if (ImGui::Button(
                        (keys.empty() ? std::string("(none)") : keys).append("##").append(c).c_str()))
                    rebinding = c;
            }
            ImGui::EndTable();
        }
        if (ImGui::Button("Reset the bindings")) {
            ds.bindings = DesktopSettings::defaultBindings();
            input.setBindings(ds.bindings);
        }
        ImGui::End();
    };
    auto bindTo = [&](const std::string& key) {
        if (key != "Escape") {
            for (auto& [c, keys] : ds.bindings)
                keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
            ds.bindings[rebinding] = {key};
            input.setBindings(ds.bindings);
            win.setStatus("\"" + rebinding + "\" is now " + key, host.hostTime(), 2);
        }
        rebinding.clear();
    };

    if (!e.loadSceneNow(0, &err)) {
        std::fprintf(stderr, "canopy: cannot load the first scene: %s\n", err.c_str());
        return showContentErrors(win, host.contentErrors(), !o.exitAfterFirstFrame);
    }
    std::vector<SDL_GameController*> pads;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_IsGameController(i))
            if (auto* p = SDL_GameControllerOpen(i)) pads.push_back(p);

    // CANOPY_WINDOW_SHOT=FILE.png:SECONDS saves one frame of play after that much host time (QA).
    std::string shotFile;
    double shotAt = -1;
    if (const char* ws = std::getenv("CANOPY_WINDOW_SHOT")) {
        std::string v = ws;
        auto colon = v.rfind(':');
        if (colon != std::string::npos) {
            shotFile = v.substr(0, colon);
            shotAt = std::atof(v.c_str() + colon + 1);
        }
    }
    bool running = true, suspended = false, pointerOverUi = false, blocked = false;
    int status = 0;
    auto last = std::chrono::steady_clock::now();
    auto saveSettings = [&] {
        if (!(SDL_GetWindowFlags(win.win_) & SDL_WINDOW_FULLSCREEN_DESKTOP))
            SDL_GetWindowSize(win.win_, &ds.width, &ds.height);
        ds.fullscreen = (SDL_GetWindowFlags(win.win_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        std::string serr;
        if (!ds.save(settingsPath, serr))
            std::fprintf(stderr, "canopy: desktop settings: %s\n", serr.c_str());
    };
    auto toggleFullscreen = [&] {
        bool fs = (SDL_GetWindowFlags(win.win_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(win.win_, fs ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    };
    auto setSuspended = [&](bool on) {
        if (on == suspended) return;
        suspended = on;
        if (auto* r = replay::Recorder::current()) r->focus(!on);
        audio.setPaused(on);
        input.releaseAll();
        input.padControls.clear();
        input.apply(e.input, true);
        if (!on) last = std::chrono::steady_clock::now();  // the time away is not game time
    };

    while (running) {
        SDL_Event ev;
        bool gotEvent = suspended ? SDL_WaitEventTimeout(&ev, 200) : SDL_PollEvent(&ev);
        while (gotEvent) {
            ImGui_ImplSDL2_ProcessEvent(&ev);
            switch (ev.type) {
                case SDL_QUIT:
                    running = false;
                    break;
                case SDL_WINDOWEVENT:
                    if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
                        ev.window.event == SDL_WINDOWEVENT_MINIMIZED)
                        setSuspended(true);
                    else if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
                             ev.window.event == SDL_WINDOWEVENT_RESTORED)
                        setSuspended(false);
                    break;
                case SDL_KEYDOWN: {
                    const SDL_Keycode k = ev.key.keysym.sym;
                    if (!rebinding.empty()) {
                        if (!ev.key.repeat) bindTo(keyName(k));
                        break;
                    }
                    if (k == SDLK_F1) {
                        if (!ev.key.repeat) {
                            settingsOpen = !settingsOpen;
                            input.releaseAll();
                            if (!settingsOpen) saveSettings();
                        }
                        break;
                    }
                    if (settingsOpen) break;
                    const bool alt = (ev.key.keysym.mod & KMOD_ALT) != 0;
                    if ((k == SDLK_RETURN && alt) || input.controlForKey(keyName(k)) == "fullscreen") {
                        if (!ev.key.repeat) toggleFullscreen();
                        break;
                    }
                    if (input.controlForKey(keyName(k)) == "pause") {
                        if (!ev.key.repeat) pressNamedButton(e, {"ResumeBtn", "PauseBtn"});
                        break;
                    }
                    if (k == SDLK_EQUALS || k == SDLK_MINUS) {
                        if (ev.key.keysym.mod & KMOD_CTRL) {
                            ds.uiScale =
                                std::clamp(ds.uiScale + (k == SDLK_EQUALS ? 0.1f : -0.1f), 0.5f, 2.f);
                            win.painter.uiScale = ds.uiScale;
                            char buf[64];
                            std::snprintf(buf, sizeof buf, "UI scale %.0f%%", ds.uiScale * 100);
                            win.setStatus(buf, host.hostTime(), 1.5);
                            break;
                        }
                    }
                    input.keyDown(keyName(k));
                    break;
                }
                case SDL_KEYUP:
                    input.keyUp(keyName(ev.key.keysym.sym));
                    break;
                case SDL_MOUSEBUTTONDOWN:
                    if (!rebinding.empty() && !ImGui::GetIO().WantCaptureMouse) {
                        bindTo(mouseName(ev.button.button));
                        break;
                    }
                    if (!pointerOverUi && !settingsOpen) input.keyDown(mouseName(ev.button.button));
                    break;
                case SDL_MOUSEBUTTONUP:
                    input.keyUp(mouseName(ev.button.button));
                    break;
                case SDL_CONTROLLERDEVICEADDED:
                    if (auto* p = SDL_GameControllerOpen(ev.cdevice.which)) pads.push_back(p);
                    break;
                case SDL_CONTROLLERAXISMOTION: {
                    float v = ev.caxis.value / 32767.f;
                    if (std::fabs(v) < 0.2f) v = 0;
                    if (ev.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) input.padX = v;
                    if (ev.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) input.padY = -v;
                    if (ev.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
                        if (v > 0.5f)
                            input.padControls.insert("run");
                        else
                            input.padControls.erase("run");
                    }
                    break;
                }
                case SDL_CONTROLLERBUTTONDOWN:
                case SDL_CONTROLLERBUTTONUP:
                    padButton(input, static_cast<SDL_GameControllerButton>(ev.cbutton.button),
                              ev.type == SDL_CONTROLLERBUTTONDOWN, e);
                    break;
                default:
                    break;
            }
            gotEvent = SDL_PollEvent(&ev);
        }
        if (!running) break;
        if (suspended) continue;  // in the background: no frames, no sound

        auto now = std::chrono::steady_clock::now();
        double dt = std::chrono::duration<double>(now - last).count();
        last = now;
        dt = std::clamp(dt, 1.0 / 1000, 0.1);  // a stall is not a leap in game time

        if (win.ads.skipRequested) {
            if (win.ads.closable() || win.ads.remaining(host.hostTime()) <= 0.05) {
                // The player closed the ad (a rewarded one at its end): its remaining on-screen
                // time passes without game frames.
                double left = win.ads.remaining(host.hostTime());
                if (left > 0.002) host.step(left - 0.001);
            } else if (SdkServices* sdk = SdkServices::current()) {
                sdk->ads.closeShowingNow();  // a rewarded ad closed before its end pays nothing
                if (auto* r = replay::Recorder::current()) r->adClosed();
            }
            win.ads.skipRequested = false;
        }
        input.apply(e.input, blocked || settingsOpen);
        const std::string frameScene =
            o.exitAfterFirstFrame && e.activeScene() ? e.activeScene()->name : std::string();
        const bool awaitedFrame = isAwaitedFirstFrame(o, frameScene);
        host.step(dt);
        if (host.contentFailed()) {
            status = showContentErrors(win, host.contentErrors(), !o.exitAfterFirstFrame);
            break;
        }
        audio.update(e);
        render::UiFrameResult ui = win.drawFrame(host, !settingsOpen);
        pointerOverUi = ui.pointerOverUi;
        blocked = ui.panelCovers;
        // The mouse on the on-screen controls: hold buttons are held, the stick follows the pointer.
        input.pointerControls.clear();
        input.pointerStick = false;
        if (ui.held) {
            if (auto* tc = ui.held->getComponent<TouchControl>()) input.pointerControls.insert(tc->control);
            if (ui.held->getComponent<MobileJoystick>() && ui.heldRect.width() > 0) {
                ImVec2 m = ImGui::GetIO().MousePos;
                float r = ui.heldRect.width() / 2;
                float dx = (m.x - (ui.heldRect.x0 + r)) / r,
                      dy = -(m.y - (ui.heldRect.y0 + ui.heldRect.height() / 2)) / r;
                float len = std::sqrt(dx * dx + dy * dy);
                if (len > 1) dx /= len, dy /= len;
                input.pointerStick = true;
                input.pointerX = dx;
                input.pointerY = dy;
            }
        }
        if (pointerOverUi) input.keyUp("Mouse Left");
        if (shotAt >= 0 && host.hostTime() >= shotAt) {
            std::string serr;
            if (!win.screenshot(shotFile, serr)) std::fprintf(stderr, "canopy: %s\n", serr.c_str());
            shotAt = -1;
        }
        win.present();
        if (e.services.app.quitRequested) running = false;
        if (awaitedFrame) {
            // An offscreen surface's swap may not wait for the picture: finish it before the clock.
            gl::Finish();
            reportStartup(frameScene, "window");
            running = false;
        } else if (o.exitAfterFirstFrame && host.hostTime() > 120) {
            std::fprintf(stderr,
                         "canopy: --exit-after-first-frame: the scene \"%s\" did not come within 120 s\n",
                         o.firstFrameScene.c_str());
            running = false;
            status = 1;
        }
    }
    saveSettings();
    for (auto* p : pads) SDL_GameControllerClose(p);
    return status;
}

int runWindowScripts(const CliOptions& o) {
    int w = 1280, h = 720;
    if (!o.size.empty() && !parseSize(o.size, w, h)) {
        std::fprintf(stderr, "canopy: --size needs WxH (from 320x240), got %s\n", o.size.c_str());
        return 2;
    }
    const char* shotDirEnv = std::getenv("CANOPY_SCREENSHOT_DIR");
    const std::string shotDir = shotDirEnv && *shotDirEnv ? shotDirEnv : "";
    return runScriptFiles(o.scripts, [&](const std::string& file, const script::ParseResult& parsed) {
        ScriptOutcome out;
        Window win;
        std::string err;
        if (!win.open(w, h, false, false, std::getenv("CANOPY_SHOW_WINDOW") != nullptr, err)) {
            std::printf("%s: no window: %s\n", file.c_str(), err.c_str());
            out.failed = 1;
            return out;
        }
        win.painter.interactive = false;
        // A script's pictures show its panels as they stand, never halfway through appearing: a
        // screenshot may come a frame after the step that opened one.
        win.painter.transitions = false;
        GameHost host(hostOptionsFor(o, HostUse::Script, true));
        ScriptRunner runner(host, file, o.verbose);
        int shotsFailed = 0;
        runner.screenshot = [&](const std::string& name) {
            std::string path = name;
            if (fs::path(name).is_relative() && !shotDir.empty()) path = (fs::path(shotDir) / name).string();
            win.drawFrame(host, false);
            std::string serr;
            if (!win.screenshot(path, serr)) {
                std::printf("%s: screenshot failed: %s\n", file.c_str(), serr.c_str());
                shotsFailed++;
            } else if (o.verbose) {
                std::printf("%s: saved %s\n", file.c_str(), path.c_str());
            }
            win.present();
        };
        out = runner.run(parsed, stdout);
        out.failed += shotsFailed;
        return out;
    });
}

// The benchmark's player: walks and runs in a loop of turns, stops to punch, over and over.
void benchInput(Input& in, int frame) {
    const double t = std::fmod(frame / 60.0, 6.0);
    in.axis = t < 2.5   ? Vec3{0, 1, 0}
              : t < 3.5 ? Vec3{0.6f, 0.8f, 0}
              : t < 5   ? Vec3{}
                        : Vec3{-0.5f, 0.85f, 0};
    if (t < 1.2 && !in.isHeld("run")) in.press("run");
    if (t >= 1.2 && in.isHeld("run")) in.release("run");
    const bool punch = t >= 3.5 && t < 5 && std::fmod(t - 3.5, 0.4) < GameHost::kFixedStep;
    if (punch) in.press("attack");
    if (!punch && in.isHeld("attack")) in.release("attack");
}

int runWindowBench(const CliOptions& o) {
    int w = 1280, h = 720;
    if (!o.size.empty() && !parseSize(o.size, w, h)) {
        std::fprintf(stderr, "canopy: --size needs WxH (from 320x240), got %s\n", o.size.c_str());
        return 2;
    }
    Window win;
    std::string err;
    if (!win.open(w, h, false, false, std::getenv("CANOPY_SHOW_WINDOW") != nullptr, err)) {
        std::fprintf(stderr, "canopy: --bench-frames: no window: %s\n", err.c_str());
        return 1;
    }
    win.painter.interactive = false;
    render::Yardstick yardstick;
    if (!yardstick.init(err)) {
        std::fprintf(stderr, "canopy: --bench-frames: %s\n", err.c_str());
        return 1;
    }
    // A fresh store in a temporary folder, the level's scene opened as the level select does.
    GameHost host(hostOptionsFor(o, HostUse::Script, true));
    ScriptRunner runner(host, "bench", false);
    const std::string setup =
        "prefs.set currentLevel int " + std::to_string(o.level) + "\nscene.load Gameplay\nframes 1\n";
    const ScriptOutcome opened = runner.run(script::parseScript(setup, "bench"), stderr);
    if (opened.failed || opened.malformed) {
        std::fprintf(stderr, "canopy: --bench-frames: level %d did not open\n", o.level);
        return 1;
    }
    Engine& e = host.engine();
    // The frames count from the first one that shows the scene (not the loading cover).
    for (int i = 0; i < 600; ++i) {
        int uw = 0, uh = 0;
        SDL_GetWindowSize(win.win_, &uw, &uh);
        if (!win.painter.coversScreen(e, static_cast<float>(uw), static_cast<float>(uh))) break;
        host.stepFrame();
    }
    BenchFigures fig;
    std::vector<float> triangles;
    long triangleSum = 0;
    for (int i = 0; i < o.benchFrames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        benchInput(e.input, i);
        host.stepFrame();
        win.drawFrame(host, false);
        win.present();
        gl::Finish();  // an offscreen swap may not wait for the picture
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        fig.frameMs.push_back(ms);
        if (i % 30 == 15) {
            // The yardstick on this frame: its triangles, drawn again with nothing but depth.
            triangles.clear();
            win.renderer.captureTriangles(&triangles);
            win.drawFrame(host, false);
            win.renderer.captureTriangles(nullptr);
            yardstick.upload(triangles);
            int dw = 0, dh = 0;
            win.drawableSize(dw, dh);
            const render::CameraView cam = render::pickCamera(e);
            const render::Mat4 vp =
                cam.projection(static_cast<float>(dw) / static_cast<float>(std::max(dh, 1))) * cam.view();
            double best = 1e9;
            for (int k = 0; k < 3; ++k) best = std::min(best, yardstick.draw(vp, dw, dh));
            fig.yardstickMs.push_back(best);
            fig.gameSampleMs.push_back(ms);
            triangleSum += static_cast<long>(triangles.size() / 9);
        }
    }
    if (!fig.yardstickMs.empty())
        fig.yardstickTriangles = triangleSum / static_cast<long>(fig.yardstickMs.size());
    fig.resident = residentMb();
    std::printf("%s", benchReport(fig).c_str());
    return 0;
}

namespace {
[[maybe_unused]] const bool registered =
    (registerMode("window", &runWindow), registerMode("window-script", &runWindowScripts),
     registerMode("window-bench", &runWindowBench), true);
}  // namespace

}  // namespace canopy::window
