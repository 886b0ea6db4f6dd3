// `canopy --replay FILE --window`: a recorded run shown in the window as it was played, at the
// recorded pace. The recording is the only input: the window's keys and mouse go nowhere (Escape
// or closing the window stops the replay).
#include <SDL.h>
#include <imgui_impl_sdl.h>

#include <chrono>
#include <cstdio>

#include "app/cli.hpp"
#include "app/game_host.hpp"
#include "app/replay.hpp"
#include "app/window/audio_mixer.hpp"
#include "app/window/window.hpp"
#include "app/window/window_app.hpp"

namespace canopy::window {

namespace {

// Whether the viewer asked the replay to stop.
bool viewerStops() {
    bool stop = false;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        ImGui_ImplSDL2_ProcessEvent(&ev);  // the window's own events (resize, focus)
        if (ev.type == SDL_QUIT || (ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_ESCAPE)) stop = true;
    }
    return stop;
}

int runWindowReplay(const CliOptions& o) {
    int w = 1280, h = 720;
    if (!o.size.empty() && !parseSize(o.size, w, h)) {
        std::fprintf(stderr, "canopy: --size needs WxH (from 320x240), got %s\n", o.size.c_str());
        return 2;
    }
    int status = 0;
    auto playback = replay::Playback::open(o.replay, status);
    if (!playback) return status;
    Window win;
    std::string err;
    if (!win.open(w, h, o.fullscreen, false, true, err)) {
        std::fprintf(stderr, "canopy: --replay --window: cannot open the window: %s\n", err.c_str());
        return 1;
    }
    win.painter.interactive = false;
    AudioMixer audio;
    std::string why;
    if (!audio.open(why)) std::fprintf(stderr, "canopy: %s; the replay plays without sound\n", why.c_str());
    GameHost& host = playback->host();
    win.setStatus("Replay (Escape stops it)", host.hostTime(), 3);
    ShotRequest shot = ShotRequest::fromEnvironment();

    // The recorded steps' seconds are the pace: a step is shown no earlier than its time came in
    // the recorded run (counted from the replay's start), later when drawing takes longer.
    const auto start = std::chrono::steady_clock::now();
    while (!viewerStops()) {
        if (!playback->step()) return playback->finish();
        audio.update(host.engine());
        win.drawFrame(host, false);
        if (shot.at >= 0 && host.hostTime() >= shot.at) {
            if (!win.screenshot(shot.file, err)) std::fprintf(stderr, "canopy: %s\n", err.c_str());
            shot.at = -1;
        }
        win.present();
        const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(host.hostTime()));
        const auto now = std::chrono::steady_clock::now();
        if (due > now)
            SDL_Delay(static_cast<Uint32>(
                std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count()));
    }
    std::printf("replay: %s: stopped by the viewer after %zu steps\n", o.replay.c_str(),
                playback->stepsRun());
    return 0;
}

[[maybe_unused]] const bool registered = (registerMode("window-replay", &runWindowReplay), true);

}  // namespace

}  // namespace canopy::window
