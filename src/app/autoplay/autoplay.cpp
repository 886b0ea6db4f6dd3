// The autoplay mode: `canopy --headless --autoplay [--die] [--seed N] [--data-dir DIR]` plays a fresh
// install from the splash screen to the game's completion through the bot (bot.hpp) and prints the
// account of the run. Exit status 0 when the game was completed, 1 when the bot got stuck (the last
// line names the level, the task and the position) or the content is broken.
#include <cstdio>
#include <exception>

#include "app/autoplay/bot.hpp"
#include "app/cli.hpp"
#include "app/game_host.hpp"

namespace canopy {

namespace {

int runAutoplay(const CliOptions& o) {
    HostOptions ho = hostOptionsFor(o, HostUse::Bot, false);
    ho.keepRecords = true;  // the bot follows every analytics event (the soak keeps only the latest)
    GameHost host(ho);
    Engine& e = host.engine();
    std::printf("autoplay: seed %u%s, %s\n", o.seed, o.die ? ", dying once per level run" : "",
                o.dataDir.empty() ? "a fresh store" : "the store in the given data directory");
    std::string err;
    if (host.contentFailed()) return 1;
    if (!e.loadSceneNow(0, &err)) {
        std::fprintf(stderr, "autoplay: cannot load the first scene: %s\n", err.c_str());
        return host.finish(1);
    }
    autoplay::Options opts;
    opts.seed = o.seed;
    opts.die = o.die;
    autoplay::Bot bot(host, opts, stdout);
    bot.notice();
    try {
        for (long long frame = 0; !bot.finished(); ++frame) {
            if (!host.inBackground() && frame % autoplay::kThinkEvery == 0) bot.think();
            if (bot.finished()) break;
            host.stepFrame();
            if (host.contentFailed()) {
                std::printf("autoplay: stopped: the game's content is broken (see above)\n");
                return 1;
            }
            bot.notice();
        }
    } catch (const std::exception& ex) {
        std::printf("autoplay: an exception escaped: %s\n", ex.what());
        bot.printSummary();
        return host.finish(1);
    }
    bot.printSummary();
    if (!bot.completed()) {
        std::printf("autoplay: FAILED: %s\n", bot.failure().c_str());
        return host.finish(1);
    }
    std::printf("autoplay: the game was completed\n");
    return host.finish(0);
}

[[maybe_unused]] const bool registered = (registerMode("autoplay", &runAutoplay), true);

}  // namespace
}  // namespace canopy
