// bare_window: the yardstick of the window start-up benchmark (startup_bench). It does only what any
// SDL2 + OpenGL program must do to show one frame, with the game window's settings: SDL video, a
// 1280x720 resizable high-DPI window, an OpenGL 3.3 core context (double buffered, 24-bit depth), the
// game's default swap interval, one cleared frame presented and finished. It links nothing of the game.
//
// It prints the same report line as `canopy --exit-after-first-frame`:
//   startup: first frame of bare window (window): X ms from process start, Y ms in main
// where "process start" is CANOPY_LAUNCH_NS (CLOCK_MONOTONIC nanoseconds the launcher stamped just
// before spawning) when set, else the kernel's start time of the process (10 ms steps).
#include <SDL.h>
#include <SDL_opengl.h>

#include <time.h>
#include "app/launch_clock.hpp"

#include <cstdio>

namespace {

using canopy::launch::msBetween;
using canopy::launch::msSinceLaunch;

int fail(const char* what) {
    std::fprintf(stderr, "bare_window: %s: %s\n", what, SDL_GetError());
    SDL_Quit();
    return 1;
}

}  // namespace

int main(int, char**) {
    timespec mainStart{};
    clock_gettime(CLOCK_MONOTONIC, &mainStart);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail("SDL_Init");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_Window* win = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 720,
                                       SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!win) return fail("SDL_CreateWindow");
    SDL_GLContext ctx = SDL_GL_CreateContext(win);
    if (!ctx) return fail("SDL_GL_CreateContext");
    SDL_GL_MakeCurrent(win, ctx);
    if (SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);

    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
    }
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(win, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(0.1f, 0.3f, 0.15f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SDL_GL_SwapWindow(win);
    glFinish();  // an offscreen surface's swap may not wait for the picture

    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    bool exact = false;
    const double sinceLaunch = msSinceLaunch(exact);
    std::printf(
        "startup: first frame of bare window (window): %.1f ms from process start%s, %.1f ms in main\n",
        sinceLaunch, exact ? "" : " (kernel start time, 10 ms steps)", msBetween(mainStart, now));
    std::fflush(stdout);

    SDL_GL_DeleteContext(ctx);
    SDL_DestroyWindow(win);
    SDL_Quit();
    return 0;
}
