/*
 * Owns the SDL window, its OpenGL context, the ImGui context and the renderer, and makes each
 * frame from them. open() brings these up in the order they depend on each other and notes what is
 * up; close() uses those notes to take them down again. drawFrame() leaves the scene with the
 * interface over it in the back buffer, and present() swaps it to the screen and keeps the
 * processor from running ahead of the graphics card. showContentErrors() runs a small loop of its
 * own on the same parts in place of the game.
 */
#include "app/window/window.hpp"

#include <imgui.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/game_host.hpp"
#include "platform/core/xdg.hpp"
#include "platform/render/png.hpp"

namespace canopy::window {

namespace fs = std::filesystem;

namespace {

// The game's icon (the same picture as the installed dist/ icon: a leaf on jungle green), drawn
// at `size` pixels for the window manager.
void setWindowIcon(SDL_Window* win) {
    constexpr int size = 64;
    std::vector<uint32_t> px(size * size);
    const float k = 256.f / size;  // the picture is drawn on a 256-unit square
    // Distance from a point to a line segment. `t` is where the nearest point lies along it,
    // clamped to the ends, which gives the strokes round tips.
    auto segment = [](float x, float y, float x0, float y0, float x1, float y1) {
        const float dx = x1 - x0, dy = y1 - y0;
        const float t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.f, 1.f);
        return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy));
    };
    // Later shapes paint over earlier ones: the square, the leaf, its vein, the stalk. Pixels are
    // sampled at their centres, so pixel 0 stands at 2 on the 256-unit square; those outside every
    // shape stay transparent.
    for (int j = 0; j < size; ++j)
        for (int i = 0; i < size; ++i) {
            const float x = (i + 0.5f) * k, y = (j + 0.5f) * k;
            uint32_t c = 0;
            // A rounded square: distances beyond the inner 76 units may reach 44, so it spans 8 to
            // 248 with corners of radius 44.
            const float qx = std::max(std::fabs(x - 128) - 76, 0.f),
                        qy = std::max(std::fabs(y - 128) - 76, 0.f);
            if (std::hypot(qx, qy) <= 44) c = 0xff2b4d1e;  // ABGR: #1e4d2b
            // Turns the point by 40 degrees into the leaf's own axes, where the leaf is a plain
            // ellipse with half-axes of 92 and 44.
            const float a = 40 * 3.14159265f / 180, ux = (x - 128) * std::cos(a) - (y - 128) * std::sin(a),
                        uy = (x - 128) * std::sin(a) + (y - 128) * std::cos(a);
            if ((ux / 92) * (ux / 92) + (uy / 44) * (uy / 44) <= 1) c = 0xff43c17a;  // #7ac143
            if (segment(x, y, 58, 187, 198, 69) <= 4.5f) c = 0xff1f6b2f;             // #2f6b1f
            if (segment(x, y, 58, 187, 36, 206) <= 4.5f) c = 0xff43c17a;
            px[static_cast<std::size_t>(j * size + i)] = c;
        }
    // The surface borrows the pixels instead of copying them, so `px` has to outlive it. If it
    // cannot be made, the window merely goes without this icon.
    SDL_Surface* icon =
        SDL_CreateRGBSurfaceWithFormatFrom(px.data(), size, size, 32, size * 4, SDL_PIXELFORMAT_ABGR8888);
    if (!icon) return;
    SDL_SetWindowIcon(win, icon);
    SDL_FreeSurface(icon);
}

}  // namespace

std::vector<std::string> fontCandidates() {
    std::vector<std::string> out;
    // The player's own choice comes first, because open() takes the first file that exists and
    // loads.
    if (const char* f = std::getenv("CANOPY_FONT"); f && *f) out.push_back(f);
    for (const fs::path& d : xdg::dataDirs())
        for (const char* name : {"DejaVuSans-Bold.ttf", "DejaVuSans.ttf"})
            out.push_back((d / "fonts" / "truetype" / "dejavu" / name).string());
    return out;
}

double FramePhases::lap() {
    // Waits for the graphics card, so that the time includes the drawing and not just the issuing
    // of commands. This stalls the pipeline, which is why drawFrame() calls lap() only when phases
    // are on.
    gl::Finish();
    const auto now = std::chrono::steady_clock::now();
    // The first call has no earlier mark to measure from and gives 0.
    const double ms = last_ == std::chrono::steady_clock::time_point{}
                          ? 0
                          : std::chrono::duration<double, std::milli>(now - last_).count();
    last_ = now;
    return ms;
}

std::string FramePhases::report() const {
    const double n = static_cast<double>(std::max(frames, 1L));
    char line[160];
    std::snprintf(line, sizeof line,
                  "phases over %ld frames: scene %.2f ms, interface built %.2f ms, drawn %.2f ms\n", frames,
                  sceneMs / n, uiBuildMs / n, uiDrawMs / n);
    return line;
}

ShotRequest ShotRequest::fromEnvironment() {
    ShotRequest r;
    if (const char* ws = std::getenv("CANOPY_WINDOW_SHOT")) {
        const std::string v = ws;
        const auto colon = v.rfind(':');
        // The last colon splits the value, so the path may hold colons itself: "a:b.png:2.5" gives
        // the file "a:b.png" and 2.5. Without a colon the request stays empty.
        if (colon != std::string::npos) r.file = v.substr(0, colon), r.at = std::atof(v.c_str() + colon + 1);
    }
    return r;
}

// On failure `err` says why and the result is false. Nothing is undone here: what is already up
// stays noted in the members for close() to take down.
bool Window::open(int w, int h, bool fullscreen, bool vsync, bool visible, std::string& err) {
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
    // SDL reads these attributes when it creates the window and the context, so they have to be
    // set before both.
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
    // -1 asks for adaptive sync, where a late frame is shown at once instead of waiting for the
    // next refresh. Drivers without it refuse, and ordinary sync is used.
    if (vsync && SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
    if (!vsync) SDL_GL_SetSwapInterval(0);
    const char* missing = nullptr;
    // Entry points can be looked up only with the context current, and every gl:: call from here
    // on goes through them.
    if (!gl::load([](const char* n) { return SDL_GL_GetProcAddress(n); }, &missing))
        return err = std::string("OpenGL entry point missing: ") + (missing ? missing : "?"), false;

    phases.on = std::getenv("CANOPY_FRAME_PHASES") != nullptr;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    imguiUp_ = true;
    ImGuiIO& io = ImGui::GetIO();
    // Null names keep ImGui from writing its settings and log files to the working directory.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    for (const std::string& path : fontCandidates()) {
        if (fs::exists(path)) {
            // Loaded large, at 48 pixels, and scaled to the size each text needs.
            painter.font = io.Fonts->AddFontFromFileTTF(path.c_str(), 48.f);
            if (painter.font) break;
        }
    }
    if (!painter.font) painter.font = io.Fonts->AddFontDefault();
    ImGui_ImplSDL2_InitForOpenGL(win_, ctx_);
    backendsUp_ = true;
    if (!uiGl_.init(err)) return false;
    if (!renderer.init(err, defaultCacheDir())) return false;
    return true;
}

void Window::close() {
    if (phases.on && phases.frames > 0) std::fputs(phases.report().c_str(), stderr);
    // Cleared once reported, so the next window counts its frames from the start.
    phases = {};
    if (backendsUp_) {
        // The backend keeps its data in the ImGui context, so it goes before that context does.
        ImGui_ImplSDL2_Shutdown();
        backendsUp_ = false;
    }
    uiGl_.shutdown();
    if (imguiUp_) {
        ImGui::DestroyContext();
        imguiUp_ = false;
    }
    if (inFlight_) gl::DeleteSync(inFlight_), inFlight_ = nullptr;
    // The renderer is a member, but its OpenGL objects must go while the context still exists. So
    // it is destroyed here by hand, and a fresh one is built in its place for the member's own
    // destructor, or another open(), to find.
    renderer.~Renderer();
    new (&renderer) render::Renderer();
    if (ctx_) SDL_GL_DeleteContext(ctx_), ctx_ = nullptr;
    if (win_) SDL_DestroyWindow(win_), win_ = nullptr;
    if (sdlUp_) SDL_Quit(), sdlUp_ = false;
}

render::UiFrameResult Window::drawFrame(GameHost& host, bool interactive) {
    // Starts the clock; the time since the last frame's final lap is thrown away.
    if (phases.on) phases.lap();
    int w = 0, h = 0;
    drawableSize(w, h);
    Engine& e = host.engine();
    render::SceneView view = render::buildSceneView(e, motion);
    combat.apply(e, view, host.hostTime());
    // Under an opaque full-screen backdrop (the splash) the scene cannot show: it is not drawn,
    // which also spares start-up the first use of its shaders. The UI lays out in window points.
    int uw = 0, uh = 0;
    SDL_GetWindowSize(win_, &uw, &uh);
    // Should the window report no size, pixels stand in for points.
    if (uw <= 0 || uh <= 0) uw = w, uh = h;
    ads.update(host.hostTime());
    painter.safeArea = AdScreens::safeArea(ads.state(), static_cast<float>(uw), static_cast<float>(uh));
    // The interface is built while the rasteriser draws the shadow map (CANOPY_FRAME_PHASES: after
    // the scene, to time each apart).
    render::UiFrameResult ui;
    // Tells whether the renderer has already run buildInterface. It must run exactly once a frame,
    // since ImGui's NewFrame and Render come in pairs.
    bool built = false;
    auto buildInterface = [&] {
        built = true;
        ImGui_ImplSDL2_NewFrame();
        // When no window has the mouse, the position is taken from SDL's own state. This has to
        // happen between the backend's NewFrame and ImGui's, which works out the mouse movement
        // from it.
        if (mouseFromState && !SDL_GetMouseFocus()) {
            int mx = 0, my = 0;
            SDL_GetMouseState(&mx, &my);
            ImGui::GetIO().MousePos = ImVec2(static_cast<float>(mx), static_cast<float>(my));
        }
        ImGui::NewFrame();
        ImDrawList* dl = ImGui::GetBackgroundDrawList();  // under the settings panel
        // The backend lays out in window points; the draw list is in those points too.
        ImGuiIO& io = ImGui::GetIO();
        float pw = io.DisplaySize.x, ph = io.DisplaySize.y;
        if (pw <= 0 || ph <= 0) pw = static_cast<float>(w), ph = static_cast<float>(h);
        const bool adUp = ads.state().fullScreen.has_value();
        const bool wasInteractive = painter.interactive;
        // The interface takes no input under a full-screen ad or when the caller says so. The
        // painter's own setting is put back right after the frame.
        painter.interactive = wasInteractive && interactive && !adUp;
        ui = painter.frame(e, dl, pw, ph);
        painter.interactive = wasInteractive;
        // Drawn after the interface and therefore over it; an ad that covers the screen counts as
        // a panel for the caller.
        if (ads.draw(dl, painter, pw, ph, host.hostTime(), interactive)) ui.panelCovers = true;
        // While the store's writes fail the player is told so, over any other status.
        if (host.progressNotSaved()) setStatus(GameHost::kProgressNotSaved, host.hostTime(), 1);
        if (!statusLine.empty() && host.hostTime() < statusUntil) {
            // Over a full-screen ad the line goes below the ad's countdown.
            const float top = adUp ? 0.925f : 0.9f, height = adUp ? 0.065f : 0.07f;
            // The middle half of the width, near the bottom: on a height of 720 the box starts at
            // 648 and is 50.4 high.
            render::UiRect r{pw * 0.25f, ph * top, pw * 0.75f, ph * (top + height)};
            dl->AddRectFilled({r.x0, r.y0}, {r.x1, r.y1}, IM_COL32(0, 0, 0, 150), r.height() * 0.3f);
            painter.drawText(dl, statusLine, r, r.height() * 0.45f, {1, 1, 1, 1}, false);
        }
        // Runs between NewFrame and Render, so it can open ImGui windows of its own.
        if (overlay) overlay();
        ImGui::Render();
    };
    // A frame that skips the scene reports empty figures rather than those of the last scene
    // drawn.
    lastStats = {};
    if (painter.coversScreen(e, static_cast<float>(uw), static_cast<float>(uh))) {
        gl::Viewport(0, 0, w, h);
        gl::ClearColor(0, 0, 0, 1);
        gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        renderer.prepare(view);  // what the scene's first frame would otherwise load
    } else {
        // With phases on the renderer gets an empty function, so that building the interface does
        // not count towards the scene's time.
        lastStats = renderer.draw(view, w, h, static_cast<float>(host.hostTime()),
                                  phases.on ? std::function<void()>() : buildInterface);
    }

    if (phases.on) phases.sceneMs += phases.lap();
    // Covers the backdrop case and timed frames, where the renderer was given nothing to call.
    if (!built) buildInterface();
    if (phases.on) phases.uiBuildMs += phases.lap();
    // Drawing the scene may leave another viewport set, such as the shadow map's, so the whole
    // window is set again.
    gl::Viewport(0, 0, w, h);
    uiGl_.draw(*ImGui::GetDrawData());
    if (phases.on) phases.uiDrawMs += phases.lap(), ++phases.frames;
    return ui;
}

bool Window::screenshot(const std::string& path, std::string& err) {
    int w = 0, h = 0;
    drawableSize(w, h);
    png::Image img;
    img.width = w;
    img.height = h;
    img.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    // Rows are packed without padding, to match the buffer's width times 4 bytes.
    gl::PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl::ReadBuffer(GL_BACK);
    gl::ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
    // GL rows run bottom to top; the picture's run top to bottom. The frame is opaque.
    const std::size_t stride = static_cast<std::size_t>(w) * 4;
    // Swaps each row in the lower half of the buffer with its mirror. At a height of 5, rows 0 and
    // 4, then 1 and 3, change places, and row 2 stays.
    for (int y = 0; y < h / 2; ++y)
        std::swap_ranges(img.rgba.begin() + static_cast<long>(stride * y),
                         img.rgba.begin() + static_cast<long>(stride * (y + 1)),
                         img.rgba.begin() + static_cast<long>(stride * (h - 1 - y)));
    for (std::size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
    std::error_code ec;
    // An error in making the directories is not reported here; writing the file then fails and
    // fills `err`.
    if (fs::path(path).has_parent_path()) fs::create_directories(fs::path(path).parent_path(), ec);
    return png::write(path, img, err);
}

void Window::present() {
    SDL_GL_SwapWindow(win_);
    // Waits until the card has finished the previous frame, so at most one frame is queued behind
    // the one being drawn. The wait ends after a second (the limit is in nanoseconds), so a stuck
    // driver cannot hang the program here for good. The first call has no fence to wait for.
    if (inFlight_) {
        gl::ClientWaitSync(inFlight_, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000);
        gl::DeleteSync(inFlight_);
    }
    inFlight_ = gl::FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

// Without `wait` nothing is shown. The result is 1 either way.
int Window::showContentErrors(const std::vector<std::string>& errors, bool wait) {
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
        drawableSize(w, h);
        gl::Viewport(0, 0, w, h);
        gl::ClearColor(0.08f, 0.05f, 0.05f, 1);
        gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        ImGuiIO& io = ImGui::GetIO();
        ImGui::SetNextWindowPos({io.DisplaySize.x * 0.05f, io.DisplaySize.y * 0.05f});
        ImGui::SetNextWindowSize({io.DisplaySize.x * 0.9f, io.DisplaySize.y * 0.9f});
        ImGui::Begin("content errors", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                         ImGuiWindowFlags_NoMove);
        // Follows the shorter side: at 1280 by 720 it is 720 / 1800 = 0.4, which makes the
        // 48-pixel font about 19 pixels high and the heading 1.4 times that.
        const float scale = std::clamp(std::min(io.DisplaySize.x, io.DisplaySize.y) / 1800.f, 0.3f, 0.6f);
        ImGui::SetWindowFontScale(scale * 1.4f);
        ImGui::TextWrapped("The game cannot start: its content is broken");
        ImGui::SetWindowFontScale(scale);
        ImGui::Separator();
        // Passed through "%s", so that a percent sign in an error is printed and not read as a
        // format.
        for (const std::string& e : errors) ImGui::TextWrapped("%s", e.c_str());
        ImGui::Separator();
        ImGui::TextWrapped(
            "The same lines are in the diagnostic log. Close the window (or press Escape) to quit.");
        ImGui::End();
        ImGui::Render();
        uiGl_.draw(*ImGui::GetDrawData());
        present();
        if (std::getenv("CANOPY_ERROR_SCREEN_SHOT")) {  // QA: save the screen once and close
            std::string serr;
            if (!screenshot(std::getenv("CANOPY_ERROR_SCREEN_SHOT"), serr))
                std::fprintf(stderr, "canopy: %s\n", serr.c_str());
            open = false;
        }
        // Holds the loop to about 60 passes a second even when swapping does not wait for the
        // display.
        SDL_Delay(16);
    }
    return 1;
}

}  // namespace canopy::window
