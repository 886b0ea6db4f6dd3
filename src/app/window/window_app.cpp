/*
 * Runs the desktop window in three modes that share one pattern: settle the size, open a Window,
 * build a GameHost around the command line's options, then hand control on. Play loads the first
 * scene and passes everything to a WindowLoop; script runs give each file a window and host of its
 * own and save pictures on request; the benchmark opens a level, drives it with fixed input and
 * prints timings. The window is declared before the host and the helpers that refer to it, so it
 * is destroyed after them. A bad option returns 2, a window that does not open returns 1 in play
 * and in the benchmark.
 */
#include "app/window/window_app.hpp"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/game_host.hpp"
#include "app/script/script_parser.hpp"
#include "app/script/script_runner.hpp"
#include "app/window/audio_mixer.hpp"
#include "app/window/bench_report.hpp"
#include "app/window/window.hpp"
#include "app/window/window_loop.hpp"
#include "platform/animal/mobile_joystick.hpp"
#include "platform/animal/touch_control.hpp"
#include "platform/diag.hpp"
#include "platform/render/gl.hpp"
#include "platform/render/yardstick.hpp"
#include "platform/sdk/sdk_services.hpp"

namespace canopy::window {

namespace fs = std::filesystem;

// Splits at the first x or X and writes w and h only when the whole text passes, so a caller's
// defaults survive a failure. "1280x720" splits at index 4 into "1280" and "720"; "640x" fails
// because nothing follows the x, and "1x2x3" because "2x3" is not all digits.
bool parseSize(const std::string& text, int& w, int& h) {
    auto x = text.find_first_of("xX");
    if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return false;
    // At most five digits get through, which keeps std::stoi below from overflowing or throwing;
    // signs, spaces and empty parts are refused here too.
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

// Tries the video subsystem for real and takes it down again. SDL counts initialisations per
// subsystem, so the quit undoes just this one and leaves a video system that was already up
// running.
bool displayAvailable(std::string* why) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (why) *why = SDL_GetError();
        return false;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

namespace {

// The arguments in /proc/self/cmdline end in NUL bytes, hence the '\0' delimiter. An option
// matches as a whole argument; where the file cannot be opened the loop does not run and the
// answer is false.
bool commandLineHas(const char* option) {
    std::ifstream f("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(f, arg, '\0'))
        if (arg == option) return true;
    return false;
}

}  // namespace

int runWindow(const CliOptions& o) {
    std::vector<std::string> warnings;
    // Random input plays with the default settings and leaves the player's own file alone.
    const std::string settingsPath = o.randomInput ? std::string() : DesktopSettings::defaultPath();
    DesktopSettings ds = DesktopSettings::load(settingsPath, warnings);
    for (auto& w : warnings) {
        std::fprintf(stderr, "canopy: %s\n", w.c_str());
        diag::line("desktop settings: " + w);
    }
    // The remembered size is the starting point and --size replaces it.
    int w = ds.width, h = ds.height;
    if (!o.size.empty() && !parseSize(o.size, w, h)) {
        std::fprintf(stderr, "canopy: --size needs WxH (from 320x240), got %s\n", o.size.c_str());
        return 2;
    }
    // The options leave no trace of --windowed (it only clears the fullscreen flag), so look at the
    // command line itself: --windowed or --size overrides a remembered fullscreen window.
    bool fullscreen = o.fullscreen || (ds.fullscreen && o.size.empty() && !commandLineHas("--windowed"));

    // Declared ahead of the host, the mixer and the loop: locals go in reverse order, so the
    // loop's parts can still clear the callbacks they put on the window when they are destroyed.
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
        // glGetString gives unsigned bytes and may return null; the "?" keeps a std::string from
        // being built from a null pointer.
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
    // Marks the objects that are held down rather than clicked. FramePart::holdPointerControls
    // reads the same two components from the held object, so a new kind of hold control has to be
    // added in both places.
    win.painter.isHoldControl = [](GameObject& o) {
        return o.getComponent<TouchControl>() != nullptr || o.getComponent<MobileJoystick>() != nullptr;
    };

    // Random input gets a fresh store (or --data-dir), never the player's progress, and opens no
    // addresses it happens to click.
    HostOptions ho = hostOptionsFor(o, o.randomInput ? HostUse::Bot : HostUse::Play, true);
    ho.recordAddressesOnly = o.randomInput;
    GameHost host(std::move(ho));
    Engine& e = host.engine();
    // Checked before anything asks the engine for a scene. The window is already open, so the
    // errors can be shown in it; a first-frame run does not wait for the player to close it.
    if (host.contentFailed()) return win.showContentErrors(host.contentErrors(), !o.exitAfterFirstFrame);
    // A negative index means the name is not in the build list. Refusing it now spares the loop
    // from waiting out its 120 seconds for a scene that cannot come.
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
    // Missing sound does not stop the game: the reason is reported and the unopened mixer still
    // goes to the loop.
    std::string why;
    if (!audio.open(why)) {
        std::fprintf(stderr, "canopy: %s; playing without sound\n", why.c_str());
        diag::line("audio: " + why + "; playing without sound");
    } else {
        const char* driver = SDL_GetCurrentAudioDriver();
        diag::line("audio: driver " + std::string(driver ? driver : "?") + ", 44100 Hz stereo");
    }
    if (!e.loadSceneNow(0, &err)) {
        std::fprintf(stderr, "canopy: cannot load the first scene: %s\n", err.c_str());
        return win.showContentErrors(host.contentErrors(), !o.exitAfterFirstFrame);
    }
    // The settings move into the loop, so ds must not be read after this. An empty path (random
    // input) goes along and makes SettingsPart::save() do nothing.
    WindowLoop loop(o, win, host, audio, settingsPath, std::move(ds));
    return loop.run();
}

int runWindowScripts(const CliOptions& o) {
    // Scripts use a fixed default size and do not read the player's settings, so pictures keep
    // their size from one machine to another unless --size says otherwise.
    int w = 1280, h = 720;
    if (!o.size.empty() && !parseSize(o.size, w, h)) {
        std::fprintf(stderr, "canopy: --size needs WxH (from 320x240), got %s\n", o.size.c_str());
        return 2;
    }
    const char* shotDirEnv = std::getenv("CANOPY_SCREENSHOT_DIR");
    const std::string shotDir = shotDirEnv && *shotDirEnv ? shotDirEnv : "";
    // The callback builds a new window and a new host per call, so nothing in them carries over
    // from one script to the next.
    return runScriptFiles(o.scripts, [&](const std::string& file, const script::ParseResult& parsed) {
        ScriptOutcome out;
        Window win;
        std::string err;
        // The window stays hidden unless CANOPY_SHOW_WINDOW is set; its mere presence counts, even
        // with an empty value.
        if (!win.open(w, h, false, false, std::getenv("CANOPY_SHOW_WINDOW") != nullptr, err)) {
            std::printf("%s: no window: %s\n", file.c_str(), err.c_str());
            out.failed = 1;
            return out;
        }
        win.painter.interactive = false;
        // A script's pictures show its panels as they stand, never halfway through appearing: a
        // screenshot may come a frame after the step that opened one.
        win.painter.transitions = false;
        // The desktop's look without a touch screen: key caps (pad buttons with CANOPY_PAD_GLYPHS)
        // on the on-screen controls; CANOPY_FOCUS_SHOWN shows the keyboard focus as after a key (QA).
        const bool padGlyphs = std::getenv("CANOPY_PAD_GLYPHS") != nullptr;
        win.painter.glyphFor = [padGlyphs](const std::string& control) {
            return controlGlyph(DesktopSettings::defaultBindings(), control, padGlyphs);
        };
        win.painter.focus.setVisible(std::getenv("CANOPY_FOCUS_SHOWN") != nullptr);
        // CANOPY_SETTINGS_OPEN: the pictures show the settings screen open over the game (QA); its
        // changes go nowhere.
        AudioMixer quiet;
        InputMapper keys;
        // SettingsPart keeps references to the window, the mixer and the input mapper, so it is
        // declared after them and destroyed before them. It reads CANOPY_SETTINGS_OPEN itself to
        // start open, and its empty path keeps it from saving.
        std::optional<SettingsPart> settings;
        if (std::getenv("CANOPY_SETTINGS_OPEN")) settings.emplace("", DesktopSettings{}, win, quiet, keys);
        GameHost host(hostOptionsFor(o, HostUse::Script, true));
        ScriptRunner runner(host, file, o.verbose);
        int shotsFailed = 0;
        // Captures locals by reference, which holds because the runner and the variables it
        // touches live in the same call.
        runner.screenshot = [&](const std::string& name) {
            std::string path = name;
            // A relative name goes under CANOPY_SCREENSHOT_DIR: "a.png" with /tmp/out becomes
            // /tmp/out/a.png. An absolute name is kept as it is, and so is a relative one when no
            // directory is set.
            if (fs::path(name).is_relative() && !shotDir.empty()) path = (fs::path(shotDir) / name).string();
            // Draw, save, then present: the picture is read from the back buffer, whose contents
            // are no longer certain after the swap.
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
        // Failed pictures are added after the run, so a script whose steps all passed still counts
        // as failed when a picture could not be written.
        out.failed += shotsFailed;
        return out;
    });
}

// The benchmark's player: walks and runs in a loop of turns, stops to punch, over and over.
void benchInput(Input& in, int frame) {
    // Frame numbers become seconds at 60 a second and wrap every six, so the input depends on the
    // frame alone and not on the machine's speed. Frame 390 is 6.5 s, which gives t = 0.5.
    const double t = std::fmod(frame / 60.0, 6.0);
    in.axis = t < 2.5   ? Vec3{0, 1, 0}
              : t < 3.5 ? Vec3{0.6f, 0.8f, 0}
              : t < 5   ? Vec3{}
                        : Vec3{-0.5f, 0.85f, 0};
    // Run is held for the first 1.2 s of the loop. The isHeld tests make one press and one release
    // out of a condition that stays true for many frames.
    if (t < 1.2 && !in.isHeld("run")) in.press("run");
    if (t >= 1.2 && in.isHeld("run")) in.release("run");
    // During the stop from 3.5 to 5 s a punch begins every 0.4 s, near 3.5, 3.9, 4.3 and 4.7, and
    // is held for kFixedStep seconds; the release in between lets the next one count as a new
    // press.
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
    // Set up after win.open(), because it needs the GL context that call brings up.
    render::Yardstick yardstick;
    if (!yardstick.init(err)) {
        std::fprintf(stderr, "canopy: --bench-frames: %s\n", err.c_str());
        return 1;
    }
    // A fresh store in a temporary folder, the level's scene opened as the level select does.
    GameHost host(hostOptionsFor(o, HostUse::Script, true));
    ScriptRunner runner(host, "bench", false);
    // The level is opened through the script language: store the level number, load the scene, run
    // one frame. The script's output goes to stderr, apart from the report on stdout.
    const std::string setup =
        "prefs.set currentLevel int " + std::to_string(o.level) + "\nscene.load Gameplay\nframes 1\n";
    const ScriptOutcome opened = runner.run(script::parseScript(setup, "bench"), stderr);
    if (opened.failed || opened.malformed) {
        std::fprintf(stderr, "canopy: --bench-frames: level %d did not open\n", o.level);
        return 1;
    }
    Engine& e = host.engine();
    // In play the splash covers the screen before any level, and the renderer builds what scenes
    // need under it; the level is opened here without the splash, so that is done here.
    render::MotionTracker untouched;  // the window's own tracker sees the frames as in play
    win.renderer.prepare(render::buildSceneView(e, untouched));
    // The frames count from the first one that shows the scene (not the loading cover).
    for (int i = 0; i < 600; ++i) {
        // The cover test takes the window's size in window units, not drawable pixels. After 600
        // steps the wait ends and the measuring starts regardless.
        int uw = 0, uh = 0;
        SDL_GetWindowSize(win.handle(), &uw, &uh);
        if (!win.painter.coversScreen(e, static_cast<float>(uw), static_cast<float>(uh))) break;
        host.stepFrame();
    }
    BenchFigures fig;
    std::vector<float> triangles;
    long triangleSum = 0;
    // Turns a CPU clock into milliseconds: 2 s and 5,000,000 ns give 2005.
    auto cpuMs = [](clockid_t clock) {
        timespec t{};
        clock_gettime(clock, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
    };
    double mainCpu = 0, allCpu = 0;
    // CANOPY_BENCH_LOG=FILE: a line a frame, to find what the slow ones did.
    std::FILE* log = nullptr;
    if (const char* path = std::getenv("CANOPY_BENCH_LOG"); path && *path) {
        log = std::fopen(path, "w");
        if (!log) std::fprintf(stderr, "canopy: --bench-frames: cannot write %s\n", path);
    }
    if (log)
        std::fputs(
            "# frame wall_ms main_cpu_ms other_cpu_ms draws triangles shadow spare_casters copied_texels "
            "grass_vertices\n",
            log);
    for (int i = 0; i < o.benchFrames; ++i) {
        // The thread clock covers this thread and the process clock all threads, so their
        // difference is the work done elsewhere: 14 ms in all with 9 ms here leaves 5 ms for the
        // others.
        const double main0 = cpuMs(CLOCK_THREAD_CPUTIME_ID), all0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        const auto start = std::chrono::steady_clock::now();
        benchInput(e.input, i);
        host.stepFrame();
        win.drawFrame(host, false);
        win.present();
        gl::Finish();  // an offscreen swap may not wait for the picture
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // The time is taken before the log line and the yardstick, so neither counts towards the
        // frame.
        fig.frameMs.push_back(ms);
        const double mainMs = cpuMs(CLOCK_THREAD_CPUTIME_ID) - main0,
                     allMs = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - all0;
        mainCpu += mainMs;
        allCpu += allMs;
        if (log) {
            const render::RenderStats& s = win.lastStats;
            // Whether there was a shadow pass comes first; s.kept is looked at only when there was
            // one.
            const char* shadow = !s.shadowPass                                  ? "off"
                                 : s.kept == render::ShadowSchedule::Kept::Keep ? "keep"
                                 : s.kept == render::ShadowSchedule::Kept::Swap ? "swap"
                                                                                : "redraw";
            std::fprintf(log, "%d %.3f %.3f %.3f %d %d %s %d %d %d\n", i, ms, mainMs, allMs - mainMs,
                         s.drawCalls, s.triangles, shadow, s.spareCasters, s.copiedTexels, s.grassVertices);
        }
        // Samples frames 15, 45, 75 and so on. A run of 15 frames or fewer takes no sample, which
        // the check for an empty list after the loop allows for.
        if (i % 30 == 15) {
            // The yardstick on this frame: its triangles, drawn again with nothing but depth.
            triangles.clear();
            win.renderer.captureTriangles(&triangles);
            // Draws the same moment again, as the host has not stepped since. Capture is switched
            // off right after, so later timed frames do not pay for it.
            win.drawFrame(host, false);
            win.renderer.captureTriangles(nullptr);
            yardstick.upload(triangles);
            int dw = 0, dh = 0;
            win.drawableSize(dw, dh);
            const render::CameraView cam = render::pickCamera(e);
            const render::Mat4 vp =
                cam.projection(static_cast<float>(dw) / static_cast<float>(std::max(dh, 1))) * cam.view();
            double best = 1e9;
            // The best of three draws is kept, since other load on the machine can only make a
            // draw slower.
            for (int k = 0; k < 3; ++k) best = std::min(best, yardstick.draw(vp, dw, dh));
            fig.yardstickMs.push_back(best);
            // Stored together with the yardstick's time, so both lists match index by index.
            fig.gameSampleMs.push_back(ms);
            // A triangle takes nine floats, three corners of three coordinates: 900 floats are 100
            // triangles.
            triangleSum += static_cast<long>(triangles.size() / 9);
        }
    }
    if (log) std::fclose(log);
    if (!fig.yardstickMs.empty())
        fig.yardstickTriangles = triangleSum / static_cast<long>(fig.yardstickMs.size());
    // With no frames the means stay at their defaults instead of dividing by zero.
    if (o.benchFrames > 0) {
        fig.mainCpuMs = mainCpu / o.benchFrames;
        fig.otherCpuMs = (allCpu - mainCpu) / o.benchFrames;
    }
    fig.resident = residentMb();
    std::printf("%s", benchReport(fig).c_str());
    return 0;
}

namespace {
// The comma expression calls registerMode three times during static initialisation and yields
// true. The constant exists for that side effect, and nothing reads it.
[[maybe_unused]] const bool registered =
    (registerMode("window", &runWindow), registerMode("window-script", &runWindowScripts),
     registerMode("window-bench", &runWindowBench), true);
}  // namespace

}  // namespace canopy::window
