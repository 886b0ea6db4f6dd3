// Every driver starts its host from the command line through hostOptionsFor: a script runs as the
// scenario contract says whatever the command line, a player's launch keeps the player's store.
#include <gtest/gtest.h>

#include "app/cli.hpp"
#include "app/game_host.hpp"

namespace canopy {
namespace {

// One CliOptions with seed 7 and dev on serves every row, so a row that expects seed 1 or dev off
// shows that the use overrode the command line and not that nothing was given.
TEST(HostOptions, EachUseTakesWhatItShouldFromTheCommandLine) {
    CliOptions cli;
    cli.seed = 7;
    cli.dev = true;
    struct Case {
        HostUse use;
        bool window;
        bool dataDirGiven;
        unsigned seed;
        bool dev, temporaryStore, logFile, scripted;
    };
    // Play keeps a lasting store with or without a data directory. Script and Bot fall back to a
    // temporary store only when no directory is given, and CheckContent takes a temporary one even
    // when it is.
    const Case cases[] = {
        {HostUse::Play, true, false, 7, true, false, true, false},
        {HostUse::Play, false, true, 7, true, false, true, false},
        {HostUse::Script, true, false, 1, false, true, false, true},
        {HostUse::Script, false, true, 1, false, false, false, true},
        {HostUse::Bot, false, false, 7, true, true, false, false},
        {HostUse::Bot, false, true, 7, true, false, false, false},
        {HostUse::CheckContent, false, true, 7, false, true, false, false},
    };
    for (const Case& c : cases) {
        // The options are reused from row to row, so the directory is set both ways here;
        // otherwise one row's value would leak into the next.
        cli.dataDir = c.dataDirGiven ? "somewhere" : "";
        const HostOptions ho = hostOptionsFor(cli, c.use, c.window);
        const std::string what = std::to_string(static_cast<int>(c.use)) +
                                 (c.window ? " window" : " headless") + (c.dataDirGiven ? " --data-dir" : "");
        EXPECT_EQ(ho.headless, !c.window) << what;
        EXPECT_EQ(ho.seed, c.seed) << what;
        EXPECT_EQ(ho.devBuild, c.dev) << what;
        EXPECT_EQ(ho.temporaryStore, c.temporaryStore) << what;
        EXPECT_EQ(!ho.logFile.empty(), c.logFile) << what;
        EXPECT_EQ(ho.scripted, c.scripted) << what;
        // CheckContent must drop the given directory, while the other uses pass it through
        // unchanged.
        EXPECT_EQ(ho.dataDir, c.use == HostUse::CheckContent ? "" : cli.dataDir) << what;
    }
}

}  // namespace
}  // namespace canopy
